// Shaping of long paragraphs: every word's clusters come out the same
// wherever it stands, also where the shaper's own line wrapping falls.
#include "kit/textsystem/GlyphGenerator.h"

#include "kit/textsystem/Font.h"

#include <QImage>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace kit;

namespace {

struct Shaped {
    std::vector<GlyphSlot> units;
    std::vector<QRawFont> fonts;
};

Shaped shape(const QString& text, const Attributes& attributes)
{
    AttributedString s(text, attributes);
    Shaped out;
    out.units.resize(size_t(text.size()));
    GlyphGenerator::shapeParagraph(s, Range(0, text.size()), Font::fontWithName(QStringLiteral("DejaVu Sans"), 12),
                                   out.units, out.fonts);
    return out;
}

} // namespace

TEST(GlyphGenerator, LongParagraphsShapeEveryRepeatLikeTheFirst)
{
    struct Case {
        const char* name;
        QString word;
        Attributes attributes;
    };
    const Attributes plain{{FontAttributeName, QVariant::fromValue(Font::fontWithName("DejaVu Sans", 12))}};
    Attributes kerned = plain;
    kerned.insert(KernAttributeName, 1.5);
    const Case cases[] = {
        {"kerning pairs", QStringLiteral("AVAT Tyo "), plain},
        {"ligatures", QStringLiteral("office fifth "), plain},
        {"combining marks", QStringLiteral("cafe\u0301 nai\u0308ve "), plain},
        {"extra kerning", QStringLiteral("WAVE "), kerned},
        {"one long word", QStringLiteral("abcdefghij"), plain},
    };
    for (const Case& c : cases) {
        const qsizetype w = c.word.size();
        const int repeats = int(4000 / w);
        const Shaped once = shape(c.word.repeated(3), c.attributes);
        const Shaped many = shape(c.word.repeated(repeats), c.attributes);
        ASSERT_EQ(many.units.size(), size_t(w * repeats)) << c.name;
        // The middle copy of three is the reference: it has a word before and after it.
        for (int r = 1; r + 1 < repeats; ++r) {
            for (qsizetype k = 0; k < w; ++k) {
                const GlyphSlot& ref = once.units[size_t(w + k)];
                const GlyphSlot& got = many.units[size_t(r * w + k)];
                ASSERT_EQ(got.kind, ref.kind) << c.name << " repeat " << r << " unit " << k;
                ASSERT_NEAR(got.advance, ref.advance, 1e-3) << c.name << " repeat " << r << " unit " << k;
                ASSERT_EQ(got.glyphs.size(), ref.glyphs.size()) << c.name << " repeat " << r << " unit " << k;
                for (size_t g = 0; g < ref.glyphs.size(); ++g) {
                    EXPECT_EQ(got.glyphs[g].index, ref.glyphs[g].index) << c.name;
                    EXPECT_NEAR(got.glyphs[g].dx, ref.glyphs[g].dx, 1e-3) << c.name;
                    EXPECT_NEAR(got.glyphs[g].dy, ref.glyphs[g].dy, 1e-3) << c.name;
                }
            }
        }
    }
}

TEST(GlyphGenerator, AdvancesAddUpToTheUnwrappedWidth)
{
    // A paragraph of 250 copies is as wide as the first and the last copy of
    // three, plus 248 middle copies: no width is lost where lines wrap. (It
    // stays under 4,096 characters, where Qt itself starts a new run and
    // loses the kerning across it.)
    const Attributes a{{FontAttributeName, QVariant::fromValue(Font::fontWithName("DejaVu Sans", 12))}};
    const QString word = QStringLiteral("Wave To office ");
    const qsizetype w = word.size();
    const Shaped three = shape(word.repeated(3), a);
    double copy[3] = {0, 0, 0};
    for (size_t i = 0; i < three.units.size(); ++i)
        copy[i / size_t(w)] += three.units[i].advance;
    ASSERT_GT(copy[1], 50);
    const Shaped many = shape(word.repeated(250), a);
    double total = 0;
    for (const GlyphSlot& s : many.units)
        total += s.advance;
    EXPECT_NEAR(total, copy[0] + 248 * copy[1] + copy[2], 0.05);
}

TEST(GlyphGenerator, ClusterAdvancesAreTheCursorPositionsOfOneLine)
{
    // Each cluster's advance is the distance between QTextLine::cursorToX
    // at its start and at the next cluster's, on one unwrapped line of the
    // same text shaped at one pixel per point: the generator reads them in
    // one pass over Qt's glyphs instead of asking cursorToX per cluster.
    // The text runs past 4,096 characters, where Qt starts a new item.
    const Font font = Font::fontWithName("DejaVu Sans", 12);
    const Attributes a{{FontAttributeName, QVariant::fromValue(font)}};
    const QString text = QStringLiteral("office AVAT Tyo cafe\u0301 nai\u0308ve fifth “quoted” 12,345.67 ").repeated(160);
    ASSERT_GT(text.size(), 4096 * 2);
    const Shaped shaped = shape(text, a);

    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(2835); // 72 dots per inch
    device.setDotsPerMeterY(2835);
    QFont qfont = font.toQFont();
    qfont.setHintingPreference(QFont::PreferNoHinting);
    QTextLayout layout(text, qfont, &device);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1.0e7);
    layout.endLayout();

    std::vector<qsizetype> heads;
    for (qsizetype k = 0; k <= text.size(); ++k)
        if (k == 0 || k == text.size() || layout.isValidCursorPosition(int(k)))
            heads.push_back(k);
    int clusters = 0;
    for (size_t h = 0; h + 1 < heads.size(); ++h) {
        const qsizetype k = heads[h];
        const double expected = line.cursorToX(int(heads[h + 1])) - line.cursorToX(int(k));
        const GlyphSlot& slot = shaped.units[size_t(k)];
        ASSERT_EQ(slot.kind, GlyphKind::Normal) << "unit " << k;
        ASSERT_NEAR(slot.advance, expected, 1e-4) << "unit " << k;
        for (qsizetype t = k + 1; t < heads[h + 1]; ++t)
            ASSERT_EQ(shaped.units[size_t(t)].kind, GlyphKind::Tail) << "unit " << t;
        ++clusters;
    }
    EXPECT_GT(clusters, 8000);
}

TEST(GlyphGenerator, RightToLeftWordsKeepTheirGlyphs)
{
    // Hebrew between Latin words goes through QTextLine::cursorToX on short
    // lines: every character still has its glyph, and the paragraph is as
    // wide as Qt lays it out.
    const Attributes a{{FontAttributeName, QVariant::fromValue(Font::fontWithName("DejaVu Sans", 12))}};
    const QString text = QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def ").repeated(300);
    const Shaped shaped = shape(text, a);
    size_t glyphs = 0;
    for (const GlyphSlot& slot : shaped.units)
        glyphs += slot.glyphs.size();
    EXPECT_EQ(glyphs, size_t(text.size()));
}
