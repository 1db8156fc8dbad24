/*
 * Writes a partly transparent tag to RTF and to a separate alpha string, wraps both in track tag
 * XML, and reads that XML twice. The first read runs with no alpha hook and must give opaque text;
 * the second follows install() and must give the stored alpha. The hook is static state in
 * QBDesignFiles, so the test clears it before the first read and again at the end.
 */
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/graphics/Color.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignFiles.h"
#include "model/WFTrackTag.h"
#include "text/ColorExtensions.h"
#include "text/QBTextModelHooks.h"

#include <gtest/gtest.h>

namespace {

using kit::Color;
using kit::ForegroundColorAttributeName;

// The track tags of an older design carry their transparency in an alpha
// string beside the RTF; with the text layer's hooks in place the reader
// gives the text back its alpha.
TEST(QBTextModelHooks, LegacyTrackTagsGetTheirAlphaBack)
{
    QBDesignFiles::setAlphaStringHook(nullptr);
    kit::MutableAttributedString stored(QStringLiteral("‹TIT2› x"));
    // The range covers the six characters of ‹TIT2› and leaves " x" without a colour.
    stored.addAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::calibratedRGB(1, 0, 0, 0.5f)),
                        kit::Range(0, 6));
    const QString rtf = QString::fromUtf8(kit::RTFWriter::write(stored));
    // The RTF becomes element content and must be escaped; the alpha string travels as an
    // attribute.
    const QByteArray xml = "<TrackTags><TrackTag alpha=\"" + alphaString(stored).toUtf8() + "\">" +
                           escapeString(rtf).toUtf8() + "</TrackTag></TrackTags>";
    const auto parser = QBXMLParser::parse(xml);
    ASSERT_TRUE(parser && parser->root());

    const auto opaque = QBDesignDocument::extractTrackTags(*parser->root());
    ASSERT_EQ(opaque.size(), 1u);
    EXPECT_EQ(opaque[0]->trackTag()->attributeAtIndex(ForegroundColorAttributeName, 0).value<Color>().alphaComponent(),
              1.0f)
        << "RTF alone keeps no alpha";

    QBTextModelHooks::install();
    const auto tags = QBDesignDocument::extractTrackTags(*parser->root());
    ASSERT_EQ(tags.size(), 1u);
    const auto& text = *tags[0]->trackTag();
    // Reading also turns ‹TIT2› into «Title», so the colour is looked up at index 0, which lies
    // inside the tag in both spellings.
    EXPECT_EQ(text.string(), QStringLiteral("«Title» x"));
    const Color color = text.attributeAtIndex(ForegroundColorAttributeName, 0).value<Color>();
    EXPECT_FLOAT_EQ(color.alphaComponent(), 0.5f);
    EXPECT_FLOAT_EQ(color.redComponent(), 1.0f);
    QBDesignFiles::setAlphaStringHook(nullptr);
}

} // namespace
