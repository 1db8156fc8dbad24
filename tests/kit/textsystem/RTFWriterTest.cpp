/*
 * Checks RTFWriter mainly by round trip: an attributed string is written, read back with RTFReader
 * and compared, so a failure may lie on either side. Small helpers build the strings from pieces
 * of text with their attributes, and describe prints the runs when a comparison fails. One test
 * pins the exact bytes of some control words, which a round trip alone would not notice. Others
 * cover what is left out on purpose, the writing of part of a string, and font names that change
 * when a trait is switched on or off.
 */
#include "kit/textsystem/RTFWriter.h"

#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/TextAttachment.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

QVariant font(const char* name, double size)
{
    return QVariant::fromValue(Font::fontWithName(QString::fromUtf8(name), size));
}

QVariant rgb(float r, float g, float b)
{
    return QVariant::fromValue(Color::calibratedRGB(r, g, b));
}

// Starts from a default-constructed style, which already has twelve tab stops. A case that wants
// none has to clear them in its setup function.
QVariant paragraph(const std::function<void(ParagraphStyle&)>& setup)
{
    ParagraphStyle p;
    setup(p);
    return QVariant::fromValue(p);
}

// A text built from (text, attributes) pieces.
MutableAttributedString build(std::initializer_list<std::pair<QString, Attributes>> pieces)
{
    // Pieces are appended in order and each one's attributes cover just its own characters, so an
    // empty set of attributes makes a bare run between styled ones.
    MutableAttributedString s;
    for (const auto& p : pieces)
        s.appendAttributedString(AttributedString(p.first, p.second));
    return s;
}

// Takes the attribute names by address, which lets the tables below refer to the shared constants.
// The pointers are dereferenced unchecked and must not be null.
Attributes with(std::initializer_list<std::pair<const QString*, QVariant>> l)
{
    Attributes a;
    for (const auto& p : l)
        a.insert(*p.first, p.second);
    return a;
}

bool isSevenBit(const QByteArray& b)
{
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // the comparison with 0x80.
    return std::all_of(b.begin(), b.end(), [](char c) { return uchar(c) < 0x80; });
}

// Lists each run as "[location,length: names]". Only the attribute names are printed, so two
// strings that differ just in a value give the same description, and the RTF printed beside it has
// to be consulted.
std::string describe(const AttributedString& s)
{
    std::string out;
    s.enumerateAttributes(Range(0, s.length()), [&](const Attributes& a, Range r, bool*) {
        out += "[" + std::to_string(r.location) + "," + std::to_string(r.length) + ":";
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            out += " " + it.key().toStdString();
        out += "]";
    });
    return out;
}

} // namespace

TEST(RTFWriterTest, AttributedStringsSurviveWritingAndReading)
{
    const QVariant helv = font("Helvetica", 12);
    const QVariant bold = font("DejaVuSans-Bold", 18);
    // RTF stores font sizes in half-points, so 9.5 is the whole number 19 and can come back
    // exactly.
    const QVariant obl = font("DejaVuSans-Oblique", 9.5);
    const QVariant serif = font("DejaVu Serif", 36);

    struct Case {
        const char* name;
        MutableAttributedString text;
    };
    // The comparison is exact, so new values should be ones that RTF's whole-number units can
    // hold: a grey of 0.2 is 51 of 255, and an indent of 18.5 points is 370 twentieths. Bare
    // pieces after styled ones check that a format is switched off again. Some pairs must stay
    // distinct: explicit black and no colour, a kerning of 0 and none, a default paragraph style
    // and no style.
    const std::vector<Case> cases = {
        {"empty", MutableAttributedString()},
        {"no attributes", build({{QStringLiteral("plain words"), {}}})},
        {"fonts and sizes",
         build({{QStringLiteral("Helvetica "), with({{&FontAttributeName, helv}})},
                {QStringLiteral("bold "), with({{&FontAttributeName, bold}})},
                {QStringLiteral("oblique "), with({{&FontAttributeName, obl}})},
                {QStringLiteral("serif"), with({{&FontAttributeName, serif}})}})},
        {"font then none",
         build({{QStringLiteral("ab"), with({{&FontAttributeName, bold}})}, {QStringLiteral("cd"), {}}})},
        {"colours",
         build({{QStringLiteral("red"), with({{&ForegroundColorAttributeName, rgb(1, 0, 0)}})},
                {QStringLiteral("none"), {}},
                {QStringLiteral("grey on yellow"),
                 with({{&ForegroundColorAttributeName, rgb(0.2f, 0.2f, 0.2f)},
                       {&BackgroundColorAttributeName, rgb(1, 1, 0)}})},
                {QStringLiteral("black"), with({{&ForegroundColorAttributeName, rgb(0, 0, 0)}})}})},
        {"underline, strike and stroke",
         build({{QStringLiteral("u"), with({{&UnderlineStyleAttributeName, 1}})},
                {QStringLiteral("dbl"), with({{&UnderlineStyleAttributeName, 9},
                                               {&UnderlineColorAttributeName, rgb(0, 0, 1)}})},
                {QStringLiteral("thick"), with({{&UnderlineStyleAttributeName, 2}})},
                {QStringLiteral("strike"), with({{&StrikethroughStyleAttributeName, 1}})},
                {QStringLiteral("outline"), with({{&StrokeWidthAttributeName, 3.0}})},
                {QStringLiteral("filled stroke"),
                 with({{&StrokeWidthAttributeName, -2.5}, {&StrokeColorAttributeName, rgb(0, 1, 0)}})},
                {QStringLiteral("plain"), {}}})},
        {"kerning, superscript, baseline, ligatures",
         build({{QStringLiteral("off"), with({{&KernAttributeName, 0.0}})},
                {QStringLiteral("loose"), with({{&KernAttributeName, 1.5}})},
                {QStringLiteral("tight"), with({{&KernAttributeName, -0.75}})},
                {QStringLiteral("default"), {}},
                {QStringLiteral("sup"), with({{&SuperscriptAttributeName, 1}})},
                {QStringLiteral("sup2"), with({{&SuperscriptAttributeName, 2}})},
                {QStringLiteral("sub"), with({{&SuperscriptAttributeName, -1}})},
                {QStringLiteral("raised"), with({{&BaselineOffsetAttributeName, 3.0}})},
                {QStringLiteral("lowered"), with({{&BaselineOffsetAttributeName, -1.5}})},
                {QStringLiteral("nolig"), with({{&LigatureAttributeName, 0}})},
                {QStringLiteral("alllig"), with({{&LigatureAttributeName, 2}})},
                {QStringLiteral("skew"), with({{&ObliquenessAttributeName, 0.25}, {&ExpansionAttributeName, -0.125}})},
                {QStringLiteral("end"), {}}})},
        {"paragraph styles",
         build({{QStringLiteral("default style\n"),
                 with({{&ParagraphStyleAttributeName, QVariant::fromValue(ParagraphStyle::defaultParagraphStyle())}})},
                {QStringLiteral("centred\n"), with({{&ParagraphStyleAttributeName, paragraph([](ParagraphStyle& p) {
                                                         p.setAlignment(CenterTextAlignment);
                                                         // An empty list must come back empty and not turn
                                                         // into the twelve default stops.
                                                         p.setTabStops({});
                                                     })}})},
                {QStringLiteral("no style\n"), {}},
                {QStringLiteral("everything"), with({{&ParagraphStyleAttributeName, paragraph([](ParagraphStyle& p) {
                                                          // Sets the fields to values other than the default
                                                          // so that one lost on the way is noticed. The line
                                                          // break mode is the exception and keeps its default,
                                                          // so this case says nothing about it.
                                                          p.setAlignment(JustifiedTextAlignment);
                                                          p.setHeadIndent(36);
                                                          // Smaller than the head indent of 36, so the offset
                                                          // RTF stores for the first line is negative: 18.5 -
                                                          // 36 = -17.5 points.
                                                          p.setFirstLineHeadIndent(18.5f);
                                                          p.setTailIndent(-12);
                                                          p.setParagraphSpacing(6);
                                                          p.setParagraphSpacingBefore(3);
                                                          p.setLineHeightMultiple(1.5f);
                                                          p.setMinimumLineHeight(10);
                                                          p.setMaximumLineHeight(40);
                                                          p.setLineSpacing(2);
                                                          p.setDefaultTabInterval(36);
                                                          p.setBaseWritingDirection(WritingDirectionRightToLeft);
                                                          // One stop of each of the four types used here,
                                                          // since RTF marks a type with a separate control
                                                          // word ahead of the position.
                                                          p.setTabStops({{LeftTabStopType, 10}, {RightTabStopType, 100},
                                                                         {CenterTabStopType, 200}, {DecimalTabStopType, 300}});
                                                      })}})}})},
        {"positive tail indent and right alignment",
         build({{QStringLiteral("x"), with({{&ParagraphStyleAttributeName, paragraph([](ParagraphStyle& p) {
                                             p.setAlignment(RightTextAlignment);
                                             // The case above has a negative tail indent. This one
                                             // makes sure that a positive value keeps its sign and
                                             // size too.
                                             p.setTailIndent(200);
                                             p.setBaseWritingDirection(WritingDirectionLeftToRight);
                                         })}})}})},
        {"characters that need escapes",
         build({{QString::fromUtf8("back\\slash {braces} tab\there\nnew line café € “q” 中文 α\U0001F600 ")
                     + QChar(0x2028) + QStringLiteral("sep") + QChar(AttachmentCharacter) + QChar(0) + QChar(0x7F)
                     + QStringLiteral("\rcr"),
                 with({{&FontAttributeName, helv}})}})},
        {"a font name outside ASCII",
         build({{QStringLiteral("x"), with({{&FontAttributeName, font("Zapfino Ä", 12)}})}})},
    };
    for (const Case& c : cases) {
        const QByteArray rtf = RTFWriter::write(c.text);
        // Checked for each case, although the texts include accented, Chinese and emoji characters
        // and a font name with an umlaut. All of these have to leave the writer as escapes.
        EXPECT_TRUE(isSevenBit(rtf)) << c.name;
        const auto back = RTFReader::read(rtf);
        ASSERT_TRUE(back.has_value()) << c.name << "\n" << rtf.constData();
        // The text is compared on its own first, so a lost or doubled character shows up as such
        // and not just as a difference in runs.
        EXPECT_EQ(back->string(), c.text.string()) << c.name;
        EXPECT_TRUE(AttributedString(*back) == AttributedString(c.text))
            << c.name << "\nwritten: " << describe(c.text) << "\nread:    " << describe(*back) << "\n"
            << rtf.constData();
    }
}

TEST(RTFWriterTest, PicturesAreLeftOutSoTheirLocationsCanBeRestored)
{
    auto attachment = TextAttachment::attachmentWithImage(nullptr);
    MutableAttributedString s(QStringLiteral("ab"));
    // The attachment goes between the two letters, giving "a", the attachment character and "b",
    // hence the length of 3.
    s.insertAttributedString(attributedStringWithAttachment(attachment), 1);
    ASSERT_EQ(s.length(), 3);
    const auto back = RTFReader::read(RTFWriter::write(s));
    ASSERT_TRUE(back.has_value());
    // The writer drops the attachment character together with its picture, so later text moves
    // forward by one: "b" goes from index 2 to 1. Locations noted in the original string do not
    // fit the reread one until the characters are put back.
    EXPECT_EQ(back->string(), QStringLiteral("ab"));

    // An attachment character without an attachment is ordinary text.
    MutableAttributedString bare(QStringLiteral("a") + AttachmentCharacter + QStringLiteral("b"));
    // Here the same character carries no attachment attribute, so it must survive and the text
    // keeps its three characters.
    EXPECT_EQ(RTFReader::read(RTFWriter::write(bare))->string(), bare.string());
}

TEST(RTFWriterTest, WritesTheDialectsFormsAndOnlySevenBits)
{
    MutableAttributedString s;
    s.appendAttributedString(AttributedString(QString::fromUtf8("Hé€中"),
                                              with({{&FontAttributeName, font("Helvetica", 12)},
                                                    {&ForegroundColorAttributeName, rgb(1, 0, 0)}})));
    const QByteArray rtf = RTFWriter::write(s);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
    EXPECT_TRUE(rtf.endsWith("}"));
    EXPECT_TRUE(rtf.contains("{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}"));
    // The table opens with a lone semicolon, an empty entry 0 that stands for the default colour.
    // Red is therefore entry 1, which the \cf1 below selects.
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red255\\green0\\blue0;}"));
    // The size is written in half-points, so 12 points become \fs24.
    EXPECT_TRUE(rtf.contains("\\f0\\fs24"));
    EXPECT_TRUE(rtf.contains("\\cf1"));
    EXPECT_TRUE(rtf.contains("H\\'e9\\'80\\u20013?")) << rtf.constData();
    EXPECT_TRUE(isSevenBit(rtf));
}

TEST(RTFWriterTest, RangesWriteOnlyTheirPart)
{
    MutableAttributedString s(QStringLiteral("0123456789"));
    // Underlines the digits 2, 3 and 4. The range written below takes 3 to 6, so the underline is
    // cut at its start and covers just the first two characters of the result.
    s.addAttribute(UnderlineStyleAttributeName, 1, Range(2, 3));
    const auto back = RTFReader::read(RTFWriter::RTFFromRange(s, Range(3, 4)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->string(), QStringLiteral("3456"));
    EXPECT_EQ(back->attributeAtIndex(UnderlineStyleAttributeName, 1), QVariant(1));
    // Index 2 of the result is the digit 5, the first one past the underline.
    EXPECT_FALSE(back->attributeAtIndex(UnderlineStyleAttributeName, 2).isValid());
    // A length that runs past the end is cut to the text there is: from 8 on, only "89" remains.
    EXPECT_EQ(RTFReader::read(RTFWriter::RTFFromRange(s, Range(8, 50)))->string(), QStringLiteral("89"));
}

// What the reader makes of a file is written and read back the same, also
// when a trait taken off or put on renames a font whose family part has white
// space at its end or a dash (the first and third cases are the RTF fuzz
// target's findings, made small).
TEST(RTFWriterTest, WhatIsReadIsWrittenAndReadBackTheSame)
{
    struct Case {
        const char* name;
        QByteArray rtf;
    };
    // The fonts are mostly made-up names, so the result depends on how a name is split at its
    // dashes and put together again. Taking the italic off "Unknown", a no-break space and
    // "-Italic" leaves a family that ends in white space, for example. The other names put a dash,
    // or a word that merely begins like a trait, inside the family.
    const std::vector<Case> cases = {
        {"a tab before the style, italic taken off", QByteArray("{\\rtf{\\fonttbl\\f0-\t-Oblique}\\f0\\i0\\\n")},
        {"a no-break space before the style, italic taken off",
         QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0 Unknown\\'a0-Italic;}\\f0\\i0 x}")},
        {"a family with a trait's word after one of its dashes, italic taken off",
         QByteArray("{\\rtf1{\\fonttbl\\f0 Odd-Italicish-Oblique;}\\f0 a\\i0 x}")},
        {"a family with a dash, bold put on and taken off",
         QByteArray("{\\rtf1{\\fonttbl\\f0 Odd-Boldface-Italic;}\\f0\\b x\\b0\\i0 y}")},
        {"a family of a dash alone, bold put on", QByteArray("{\\rtf1{\\fonttbl\\f0 -\t-Italic;}\\f0\\b\\i0 x}")},
        {"a tab inside the family, bold put on", QByteArray("{\\rtf1{\\fonttbl\\f0 No\tSuch Face;}\\f0\\b x\\b0 y}")},
        {"an installed family, bold and italic", QByteArray("{\\rtf1{\\fonttbl\\f0 DejaVu Sans;}\\f0\\b\\i x\\b0 y\\i0 z}")},
    };
    for (const Case& c : cases) {
        // The first reading is the reference. No literal result is expected, only that writing and
        // rereading it changes nothing.
        const auto text = RTFReader::read(c.rtf);
        ASSERT_TRUE(text.has_value()) << c.name;
        const QByteArray rtf = RTFWriter::write(*text);
        const auto back = RTFReader::read(rtf);
        ASSERT_TRUE(back.has_value()) << c.name << "\n" << rtf.constData();
        EXPECT_TRUE(AttributedString(*back) == AttributedString(*text))
            << c.name << "\nread:    " << describe(*text) << "\nread back: " << describe(*back) << "\n"
            << rtf.constData();
        // Index 0 exists in each case. In the first one the text is a single newline, because a
        // backslash before a line break is a paragraph mark.
        const Font f = text->attributeAtIndex(FontAttributeName, 0).value<Font>();
        // White space at either end of a font name must be gone after the first reading already,
        // or the name could change again on the next pass.
        EXPECT_EQ(f.fontName(), f.fontName().trimmed()) << c.name;
    }
}
