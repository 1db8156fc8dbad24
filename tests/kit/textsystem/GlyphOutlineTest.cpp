#include "kit/textsystem/GlyphOutline.h"

#include <QFont>
#include <QRawFont>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kit;

namespace {

struct OutlineCase {
    const char* name;
    const char* family;
    double pixelSize;
    bool bold;
    bool italic;
    int stretch;
};

QRawFont rawFontFor(const OutlineCase& c)
{
    QFont font(QString::fromLatin1(c.family));
    font.setPixelSize(12);
    font.setBold(c.bold);
    font.setItalic(c.italic);
    if (c.stretch != 100)
        font.setStretch(c.stretch);
    QRawFont raw = QRawFont::fromFont(font);
    raw.setPixelSize(c.pixelSize);
    return raw;
}

// The largest distance between the points of two paths of the same
// elements; infinity when their elements differ.
double largestGap(const QPainterPath& a, const QPainterPath& b)
{
    if (a.elementCount() != b.elementCount())
        return INFINITY;
    double gap = 0;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element p = a.elementAt(i), q = b.elementAt(i);
        if (p.type != q.type)
            return INFINITY;
        gap = std::max({gap, std::abs(p.x - q.x), std::abs(p.y - q.y)});
    }
    return gap;
}

} // namespace

TEST(GlyphOutlineTest, UnhintedOutlinesAreQtsOutlines)
{
    // A face drawn as it is gives its outline read without hinting, which
    // must be Qt's; a style Qt makes up is only in Qt's outline, which is
    // then answered itself: a width other than the face's own always, a
    // slant where DejaVu Sans has no oblique face (fonts-dejavu-core alone).
    const OutlineCase cases[] = {
        {"small", "DejaVu Sans", 9, false, false, 100},
        {"large", "DejaVu Sans", 72.5, false, false, 100},
        {"bold face", "DejaVu Sans", 20, true, false, 100},
        {"serif", "DejaVu Serif", 15, false, false, 100},
        {"mono", "DejaVu Sans Mono", 13, false, false, 100},
        {"slant", "DejaVu Sans", 18, false, true, 100},
        {"width made up", "DejaVu Sans", 18, false, false, 150},
    };
    const QString text = QString::fromUtf8("AaBgQ@&%$0123456789 ,.;{}ßéÅœ€ﬁ→");
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QRawFont raw = rawFontFor(c);
        ASSERT_TRUE(raw.isValid());
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        ASSERT_EQ(glyphs.size(), text.size());
        int drawn = 0;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            SCOPED_TRACE(text.mid(i, 1).toStdString());
            const QPainterPath qt = raw.pathForGlyph(glyphs[i]);
            const QPainterPath ours = unhintedGlyphPath(raw, glyphs[i]);
            drawn += qt.isEmpty() ? 0 : 1;
            // Within 1/2048 of the size: a hundredth of a pixel at most here
            // (a made-up width or slant missed is pixels off).
            EXPECT_LE(largestGap(ours, qt), c.pixelSize / 2048.0 + 1e-9);
            EXPECT_EQ(ours.fillRule(), qt.fillRule());
        }
        EXPECT_GT(drawn, 25);
    }
}

TEST(GlyphOutlineTest, AnInvalidFontOrGlyphGivesNoOutline)
{
    EXPECT_TRUE(unhintedGlyphPath(QRawFont(), 1).isEmpty());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    // Past the font's last glyph, and the blank.
    EXPECT_TRUE(unhintedGlyphPath(raw, 0x7fffffff).isEmpty());
    EXPECT_TRUE(unhintedGlyphPath(raw, raw.glyphIndexesForString(QStringLiteral(" ")).value(0)).isEmpty());
}
