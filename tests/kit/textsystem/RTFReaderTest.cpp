/*
 * Feeds RTF to RTFReader and checks the text, the attribute runs and the refusals that come out.
 * Well-formed documents come from fixture files through readFixture, and the typed lookup attr
 * picks single attributes out of the result. Malformed or extreme input is written inline, mostly
 * with the exact text that must survive. Several tests also run plainText on the same bytes,
 * because it must agree with the string of a full read. Character positions are counted by hand
 * from the expected text, so changing a fixture or literal means recounting them.
 */
#include "kit/textsystem/RTFReader.h"

#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

QByteArray fixtureBytes(const char* name)
{
    return qmtest::readFile(qmtest::fixture(QStringLiteral("rtf/") + QString::fromLatin1(name)));
}

// A file that is missing or refused is recorded as a failure and yields an empty string, so the
// caller carries on instead of dereferencing an empty optional.
MutableAttributedString readFixture(const char* name)
{
    const QByteArray bytes = fixtureBytes(name);
    EXPECT_FALSE(bytes.isEmpty()) << name;
    auto s = RTFReader::read(bytes);
    EXPECT_TRUE(s.has_value()) << name;
    return s ? *s : MutableAttributedString();
}

// Returns nothing both when the attribute is absent and when it holds another type. The exact type
// check matters because QVariant::value alone would convert, or hand back a default-constructed T,
// and hide a wrongly typed attribute.
template <typename T>
std::optional<T> attr(const AttributedString& s, const QString& name, qsizetype i)
{
    const QVariant v = s.attributeAtIndex(name, i);
    if (v.isValid() && v.metaType() == QMetaType::fromType<T>())
        return v.value<T>();
    return std::nullopt;
}

} // namespace

TEST(RTFReaderTest, ReadsAPlainTextWithItsFontAndParagraph)
{
    const MutableAttributedString s = readFixture("plain.rtf");
    EXPECT_EQ(s.string(), QStringLiteral("Hello World"));
    EXPECT_EQ(s.runCount(), 1);
    const auto font = attr<Font>(s, FontAttributeName, 0);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontName(), QStringLiteral("Helvetica"));
    EXPECT_DOUBLE_EQ(font->pointSize(), 12.0);
    EXPECT_FALSE(s.attributeAtIndex(ForegroundColorAttributeName, 0).isValid());   // \cf0 is the default
    const auto para = attr<ParagraphStyle>(s, ParagraphStyleAttributeName, 0);
    ASSERT_TRUE(para);
    EXPECT_EQ(para->alignment(), NaturalTextAlignment);
    ASSERT_EQ(para->tabStops().size(), 12);
    // RTF gives tab positions in twentieths of a point, so 28.3 corresponds to 566 and 340.15 to
    // 6803. The default style has its first stop at 28, so these values show that the stops came
    // from the file.
    EXPECT_FLOAT_EQ(para->tabStops()[0].location, 28.3f);
    EXPECT_FLOAT_EQ(para->tabStops()[11].location, 340.15f);
}

TEST(RTFReaderTest, ReadsCharacterAndParagraphFormatting)
{
    const MutableAttributedString s = readFixture("styled.rtf");
    const QString expected = QStringLiteral("Red Blue bold\nUnder Out 2 wide up nolig");
    ASSERT_EQ(s.string(), expected);
    // Finds the first, case-sensitive occurrence, so a word used here must not turn up earlier in
    // the text as part of another one.
    auto at = [&](const char* word) { return expected.indexOf(QLatin1String(word)); };

    const auto redFont = attr<Font>(s, FontAttributeName, 0);
    ASSERT_TRUE(redFont);
    EXPECT_EQ(redFont->fontName(), QStringLiteral("Helvetica"));
    EXPECT_DOUBLE_EQ(redFont->pointSize(), 18.0);
    EXPECT_EQ(attr<Color>(s, ForegroundColorAttributeName, 0), Color::calibratedRGB(1, 0, 0));

    const auto boldFont = attr<Font>(s, FontAttributeName, at("Blue"));
    ASSERT_TRUE(boldFont);
    EXPECT_EQ(boldFont->fontName(), QStringLiteral("Helvetica-Bold"));
    EXPECT_TRUE(boldFont->isBold());
    EXPECT_DOUBLE_EQ(boldFont->pointSize(), 18.0);
    EXPECT_EQ(attr<Color>(s, ForegroundColorAttributeName, at("Blue")), Color::calibratedRGB(0, 0, 1));

    const auto first = attr<ParagraphStyle>(s, ParagraphStyleAttributeName, 0);
    const auto mark = attr<ParagraphStyle>(s, ParagraphStyleAttributeName, at("\n"));
    ASSERT_TRUE(first && mark);
    EXPECT_EQ(first->alignment(), CenterTextAlignment);
    // The newline at index 13 belongs to the paragraph it ends, so it carries the same style as
    // "Red" and not that of "Under".
    EXPECT_EQ(*mark, *first);

    const qsizetype under = at("Under");
    const auto second = attr<ParagraphStyle>(s, ParagraphStyleAttributeName, under);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->alignment(), RightTextAlignment);
    EXPECT_FLOAT_EQ(second->headIndent(), 36.0f);
    // The first-line indent is stored as an absolute position, while RTF's \fi is relative to \li:
    // 36 and 18 points correspond to \li720 and \fi-360.
    EXPECT_FLOAT_EQ(second->firstLineHeadIndent(), 18.0f);
    EXPECT_FLOAT_EQ(second->paragraphSpacing(), 6.0f);
    ASSERT_EQ(second->tabStops().size(), 1);

    const auto plainFont = attr<Font>(s, FontAttributeName, under);
    ASSERT_TRUE(plainFont);
    EXPECT_EQ(plainFont->fontName(), QStringLiteral("DejaVuSans"));
    EXPECT_FALSE(plainFont->isBold());
    // Default-coloured text carries no colour attribute at all, rather than an explicit black.
    EXPECT_FALSE(s.attributeAtIndex(ForegroundColorAttributeName, under).isValid());

    struct Expect {
        const char* word;
        const QString* name;
        QVariant value;
    };
    // The names are held by pointer to the attribute constants, and the word doubles as the label
    // of a failure.
    const std::vector<Expect> cases = {
        {"Under", &UnderlineStyleAttributeName, 1},
        {"Out", &StrokeWidthAttributeName, 3.0},
        {"2", &SuperscriptAttributeName, 1},
        {"wide", &KernAttributeName, 2.5},
        {"up", &BaselineOffsetAttributeName, 3.0},
        {"nolig", &LigatureAttributeName, 0},
    };
    for (const Expect& c : cases) {
        EXPECT_EQ(s.attributeAtIndex(*c.name, at(c.word)), c.value) << c.word;
        // The space before each word carries none of them.
        EXPECT_FALSE(s.attributeAtIndex(*c.name, at(c.word) - 1).isValid()) << c.word;
    }
}

TEST(RTFReaderTest, ReadsUnicodeAndCodePageEscapes)
{
    const MutableAttributedString s = readFixture("unicode.rtf");
    // U+1F600 lies outside the 16-bit range and takes two code units in a QString, so its
    // surrogate halves must arrive in order and unbroken.
    const QString expected = QString::fromUtf8("café € \u201Cq\u201D €中日本x α\U0001F600 {br} back\\slash\ttab")
        + QChar(0x2028) + QStringLiteral("line");
    EXPECT_EQ(s.string(), expected);
}

TEST(RTFReaderTest, DecodesTheDocumentAndFontCodePages)
{
    const MutableAttributedString s = readFixture("codepage.rtf");
    EXPECT_EQ(s.string(), QString::fromUtf8("Привет ą\n"));
}

TEST(RTFReaderTest, AnEmbeddedGraphicBecomesOneAttachmentCharacterWithoutAttachment)
{
    const MutableAttributedString s = readFixture("graphic.rtf");
    EXPECT_EQ(s.string(), QStringLiteral("Before ") + AttachmentCharacter + QStringLiteral("After"));
    // "Before " is seven characters long, so index 7 is the attachment character itself. It has
    // the font of its surroundings but no attachment object.
    EXPECT_FALSE(s.attributeAtIndex(AttachmentAttributeName, 7).isValid());
    EXPECT_TRUE(s.attributeAtIndex(FontAttributeName, 7).isValid());
}

TEST(RTFReaderTest, PicturesObjectsBinaryDataAndUnknownDestinationsAreSkipped)
{
    const MutableAttributedString s = readFixture("embedded.rtf");
    EXPECT_EQ(s.string(), QStringLiteral("ABCEFGHI\n"));
    const auto font = attr<Font>(s, FontAttributeName, 0);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontName(), QStringLiteral("Times New Roman"));
    EXPECT_DOUBLE_EQ(font->pointSize(), 10.0);
}

TEST(RTFReaderTest, PlainTextMatchesTheFullReading)
{
    for (const char* name : {"plain.rtf", "styled.rtf", "unicode.rtf", "codepage.rtf", "graphic.rtf", "embedded.rtf"}) {
        const QByteArray bytes = fixtureBytes(name);
        const auto text = RTFReader::plainText(bytes);
        const auto full = RTFReader::read(bytes);
        // Both results are dereferenced below, so a refused fixture has to stop the test here.
        ASSERT_TRUE(text && full) << name;
        EXPECT_EQ(*text, full->string()) << name;
    }
}

TEST(RTFReaderTest, InputThatIsNotRTFOrTooLargeIsRefused)
{
    // The last entry passes its length of 10 explicitly. Without it the QByteArray would end at
    // the leading NUL and merely repeat the empty case. Failures print as hex so that such bytes
    // stay visible.
    for (const QByteArray& bad : {QByteArray(), QByteArray("hello"), QByteArray("{\\rt"), QByteArray("{\\pict}"),
                                  QByteArray("\x00{\\rtf1 a}", 10)})
        EXPECT_FALSE(RTFReader::read(bad).has_value()) << bad.toHex().constData();

    RTFReader::Limits small;
    // The text below is 26 bytes long, over this limit of 16, and both entry points must honour
    // it.
    small.maxInputSize = 16;
    EXPECT_FALSE(RTFReader::read("{\\rtf1 a long enough text}", small).has_value());
    EXPECT_FALSE(RTFReader::plainText("{\\rtf1 a long enough text}", small).has_value());
    // White space ahead of the opening brace is accepted, unlike the NUL byte above.
    EXPECT_TRUE(RTFReader::read(" \r\n{\\rtf1 ok}").has_value());
}

TEST(RTFReaderTest, HostileInputEndsCleanly)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
    };
    // The "b" follows the closing braces of the nested groups, so it appears only if the reader
    // keeps counting depth while it drops the content that lies too deep.
    const QByteArray deep = QByteArray("{\\rtf1 a") + QByteArray(100000, '{') + "lost" + QByteArray(100000, '}')
        + "b}";
    QByteArray manyTabs = "{\\rtf1\\pard";
    for (int i = 0; i < 5000; ++i)
        manyTabs += "\\tx" + QByteArray::number(i * 20);
    manyTabs += " t}";
    const std::vector<Case> cases = {
        {"deep nesting drops what lies too deep", deep, QStringLiteral("ab")},
        {"unclosed deep nesting", QByteArray("{\\rtf1 a") + QByteArray(50000, '{') + "x", QStringLiteral("a")},
        {"huge numbers", "{\\rtf1\\fs999999999999999999999\\li-99999999999999\\cf99999999 x\\u99999999 y z}",
         QStringLiteral("x z")},   // the unusable \\u still takes its fallback "y"
        {"\\bin past the end", "{\\rtf1 a\\bin999999999999 xyz}", QStringLiteral("a")},
        {"\\bin with a negative count", "{\\rtf1 a\\bin-5 b}", QStringLiteral("ab")},
        {"\\bin hides braces", "{\\rtf1 a{\\*\\blob\\bin3 }}{}b}", QStringLiteral("ab")},
        {"huge \\uc skips ten at most", "{\\rtf1\\uc99999999\\u65 0123456789012345X}", QStringLiteral("A012345X")},
        {"truncated hex escape", "{\\rtf1 a\\'4", QStringLiteral("a")},
        {"truncated control word", "{\\rtf1 a\\", QStringLiteral("a")},
        {"over-long keyword", QByteArray("{\\rtf1 a\\") + QByteArray(5000, 'x') + " b}", QStringLiteral("ab")},
        {"stray closing braces end the document", "{\\rtf1 a}}}b", QStringLiteral("a")},
        {"many tabs", manyTabs, QStringLiteral("t")},
        {"a colour table of nothing but separators", "{\\rtf1{\\colortbl" + QByteArray(10000, ';') + "}\\cf9999 c}",
         QStringLiteral("c")},
    };
    for (const Case& c : cases) {
        const auto s = RTFReader::read(c.rtf);
        ASSERT_TRUE(s.has_value()) << c.name;
        EXPECT_EQ(s->string(), c.text) << c.name;
        const auto t = RTFReader::plainText(c.rtf);
        ASSERT_TRUE(t.has_value()) << c.name;
        EXPECT_EQ(*t, c.text) << c.name;
    }
}

TEST(RTFReaderTest, NumbersAreClampedToSaneValues)
{
    // The spaces after the control words only delimit them, so the text is "bigsmallx", with
    // "small" starting at index 3 and "x" at index 8.
    const auto s = RTFReader::read("{\\rtf1{\\fonttbl\\f0\\fnil DejaVuSans;}\\f0\\fs99999999 big\\fs1 small\\pard\\li-99999999\\qc x}");
    ASSERT_TRUE(s.has_value());
    const QVariant big = s->attributeAtIndex(FontAttributeName, 0);
    const QVariant small = s->attributeAtIndex(FontAttributeName, 3);
    // \fs counts half-points. The huge value stops at 1638 points, and \fs1, which would be half a
    // point, is raised to 1.
    EXPECT_DOUBLE_EQ(big.value<Font>().pointSize(), 1638.0);
    EXPECT_DOUBLE_EQ(small.value<Font>().pointSize(), 1.0);
    const ParagraphStyle p = s->attributeAtIndex(ParagraphStyleAttributeName, 8).value<ParagraphStyle>();
    // \li counts twentieths of a point, so -99999999 would be about -5 million points before it is
    // held at -20000.
    EXPECT_FLOAT_EQ(p.headIndent(), -20000.0f);
}

TEST(RTFReaderTest, EveryTruncationOfAFileReadsWithoutFault)
{
    const QByteArray full = fixtureBytes("styled.rtf");
    const QString fullText = RTFReader::read(full)->string();
    // Cuts the file after each byte in turn, from nothing up to the whole, so cuts also fall
    // inside control words, escapes and tables.
    for (qsizetype n = 0; n <= full.size(); ++n) {
        const auto s = RTFReader::read(full.left(n));
        // The signature "{\rtf" takes five bytes. A shorter piece is not recognised as RTF, while
        // from five on a result is required even if it is empty.
        if (n < 5) {
            EXPECT_FALSE(s.has_value()) << n;
            continue;
        }
        ASSERT_TRUE(s.has_value()) << n;
        EXPECT_LE(s->length(), fullText.size()) << n;
    }
}

TEST(RTFReaderTest, ParagraphFormattingAppliesToTheWholeParagraph)
{
    // Set after the paragraph's text, before its mark: RTF applies it to all of it.
    const auto s = RTFReader::read("{\\rtf1 left\\par\\pard centred\\qc\\par\\pard plain}");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->string(), QStringLiteral("left\ncentred\nplain"));
    // No paragraph formatting was given for "left", so no style is stored, which differs from
    // storing a default one.
    EXPECT_FALSE(s->attributeAtIndex(ParagraphStyleAttributeName, 0).isValid());
    const QVariant centred = s->attributeAtIndex(ParagraphStyleAttributeName, 5);
    ASSERT_TRUE(centred.isValid());
    EXPECT_EQ(centred.value<ParagraphStyle>().alignment(), CenterTextAlignment);
    Range r;
    s->attributeAtIndex(ParagraphStyleAttributeName, 5, &r);
    // "left" and its newline fill 0 to 4, so the centred paragraph starts at 5 and takes 7 letters
    // plus its mark, 8 in all. "plain" starts at 13, after \pard has dropped the centring.
    EXPECT_EQ(r, Range(5, 8));
    EXPECT_FALSE(s->attributeAtIndex(ParagraphStyleAttributeName, 13).isValid());
}

TEST(RTFReaderTest, AParagraphMarkOutsideTheTextEndsNoParagraph)
{
    // The \par words in the font table, the ignorable group and \info add no newline. If the one
    // in \info closed the paragraph, "one " would miss the \qc that comes later, and the run would
    // not span all 8 characters.
    const auto s = RTFReader::read("{\\rtf1{\\fonttbl\\f0 Dejavu\\par Sans;}{\\*\\x \\par}\\f0 one {\\info\\par}two\\qc\\par}");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->string(), QStringLiteral("one two\n"));
    Range r;
    const QVariant p = s->attributeAtIndex(ParagraphStyleAttributeName, 0, &r);
    EXPECT_EQ(p.value<ParagraphStyle>().alignment(), CenterTextAlignment);
    EXPECT_EQ(r, Range(0, 8));
    // The name is interrupted by a \par and spelt "Dejavu", yet it still has to resolve to the
    // installed family.
    EXPECT_EQ(s->attributeAtIndex(FontAttributeName, 0).value<Font>().familyName(), QStringLiteral("DejaVu Sans"));
}
