// A main bundle of the tag tests' own: display delimiters < and >, stored
// delimiters [ and ], and a short identifier list with English titles.
#pragma once

#include "kit/foundation/Bundle.h"
#include "model/QBID3TagSubstitution.h"
#include "model/WFTracks.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace qmtest {

// A PNG recording the given resolution in dots per inch.
inline QByteArray pngBytes(int width, int height, QColor color = Qt::red, int dpi = 72)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class TagBundleTest : public ::testing::Test {
protected:
    static QByteArray defaultStrings()
    {
        return "\"TAGREPLACEMENT\" = \"<%@>\";\n"
               "\"TAGDEFAULT\" = \"[%@]\";\n"
               "\"ID3TAGS\" = \"TRCK,TPE1,TALB,TIT2,IMAG,XDIM,XMAL\";\n"
               "\"ColumnTRCK\" = \"Track\";\n\"ColumnTPE1\" = \"Artist\";\n\"ColumnTALB\" = \"Album\";\n"
               "\"ColumnTIT2\" = \"Title\";\n\"ColumnIMAG\" = \"Picture\";\n\"ColumnXDIM\" = \"Extra\";\n"
               "\"ColumnXMAL\" = \"Album Title\";\n"
               "\"Untitled\" = \"Untitled\";\n";
    }

    void SetUp() override { useStrings(defaultStrings()); }

    void TearDown() override
    {
        kit::Bundle::setMainBundle(nullptr);
        QBID3TagSubstitution::resetTables();
        WFTracks::resetInstructionalCaches();
    }

    // Points the main bundle at a fresh folder holding these strings (and
    // the sample picture when given).
    void useStrings(const QByteArray& strings, const QByteArray& samplePicture = {})
    {
        tree_.activate();
        const QString root = tree_.path(QStringLiteral("bundle%1").arg(++bundles_));
        qmtest::writeFile(root + "/Info.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>CFBundleName</key><string>quillmark</string></dict></plist>\n");
        qmtest::writeFile(root + "/English.lproj/Localizable.strings", strings);
        if (!samplePicture.isNull())
            qmtest::writeFile(root + "/vrelpreview.gif", samplePicture);
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(root));
        QBID3TagSubstitution::resetTables();
        WFTracks::resetInstructionalCaches();
    }

    qmtest::TempTree tree_;
    int bundles_ = 0;
};

} // namespace qmtest
