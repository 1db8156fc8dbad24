/*
 * Tests the functions that list the pictures in attributed text by location, put them back at
 * those locations, and size them to the font nearby, along with the search for an attachment
 * character that carries no attachment. Each picture takes up one character, so inserting one
 * moves everything after it, and the expected indexes follow from that. The RTF case joins listing
 * and putting back in one round trip.
 */
#include "text/AttachmentExtensions.h"

#include "kit/textsystem/Font.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextAttachment.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

// The bitmap is at least 1 x 1 while the image's own size stays as asked, so picture(10, 0) has
// real pixels but a height of zero.
std::shared_ptr<Image> picture(float w, float h)
{
    QImage bits(std::max(1, int(w)), std::max(1, int(h)), QImage::Format_ARGB32);
    bits.fill(Qt::red);
    return std::make_shared<Image>(bits, Size(w, h));
}

TextAttachmentPtr attachmentAt(const AttributedString& s, qsizetype i)
{
    return attachmentFromValue(s.attributeAtIndex(AttachmentAttributeName, i));
}

// "a<pic1>bc<pic2>d<bare>" with the bare attachment character carrying none.
MutableAttributedString textWithPictures(std::shared_ptr<Image> p1, std::shared_ptr<Image> p2)
{
    // Filled from the back so that the first insertion does not move the second. With * for the
    // attachment character, "abcd*" becomes "abc*d*" and then "a*bc*d*": pictures at 1 and 4, the
    // bare character at 6.
    MutableAttributedString s(QStringLiteral("abcd") + AttachmentCharacter);
    s.insertAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(p2)), 3);
    s.insertAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(p1)), 1);
    return s;
}

} // namespace

TEST(AttachmentExtensionsTest, PicturesAreIndexedByLocation)
{
    auto p1 = picture(10, 10), p2 = picture(20, 5);
    MutableAttributedString s = textWithPictures(p1, p2);
    ASSERT_EQ(s.string(), QStringLiteral("a") + AttachmentCharacter + QStringLiteral("bc") + AttachmentCharacter
                              + QStringLiteral("d") + AttachmentCharacter);
    const ImageAttachmentsByLocation found = imageAttachmentsIndexedByLocation(s);
    ASSERT_EQ(found.size(), 2u);
    // Compares pointers: the map must hold the very image that was attached, not an equal copy.
    EXPECT_EQ(found.at(1), p1);
    EXPECT_EQ(found.at(4), p2);
    EXPECT_EQ(firstAttachmentIndexWithoutAttachment(s), 6);
    EXPECT_EQ(firstAttachmentIndexWithoutAttachment(MutableAttributedString(QStringLiteral("abc"))), -1);

    // An attachment whose cell has no image is not listed.
    s.insertAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(nullptr)), 0);
    EXPECT_EQ(imageAttachmentsIndexedByLocation(s).size(), 2u);
}

TEST(AttachmentExtensionsTest, PicturesGoBackWhereTheyWereTaken)
{
    auto p1 = picture(10, 10), p2 = picture(20, 5);
    MutableAttributedString s = textWithPictures(p1, p2);
    // A picture at the very start covers location 0. The pictures now stand at 0, 2 and 5, and the
    // bare character at 7.
    s.insertAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(picture(3, 3))), 0);
    const ImageAttachmentsByLocation pics = imageAttachmentsIndexedByLocation(s);
    ASSERT_EQ(pics.size(), 3u);

    // RTF leaves out characters with attachments; the map restores them.
    auto back = RTFReader::read(RTFWriter::write(s));
    ASSERT_TRUE(back.has_value());
    // Of the 8 characters, the three with pictures are gone; the bare attachment character stays,
    // which leaves "abcd*".
    EXPECT_EQ(back->length(), s.length() - 3);
    // The locations count the pictures before them, so they fit only when filled in ascending
    // order: "abcd*" becomes "*abcd*", then "*a*bcd*", then "*a*bc*d*".
    setImageAttachmentsIndexedByLocation(*back, pics);
    EXPECT_EQ(back->string(), s.string());
    for (const auto& [location, image] : pics) {
        ASSERT_TRUE(attachmentAt(*back, location)) << location;
        EXPECT_EQ(attachmentAt(*back, location)->image(), image) << location;
    }
}

TEST(AttachmentExtensionsTest, LocationsOutsideTheTextAreSkipped)
{
    MutableAttributedString s(QStringLiteral("abc"));
    auto p = picture(4, 4);
    // Location 2 is inside the text but has no picture, so nothing goes in there either.
    setImageAttachmentsIndexedByLocation(s, {{-1, p}, {1, p}, {5, p}, {9, p}, {2, nullptr}});
    // Only location 1 fits; after it the text is 4 long, so 5 and 9 lie outside.
    EXPECT_EQ(s.string(), QStringLiteral("a") + AttachmentCharacter + QStringLiteral("bc"));
    EXPECT_EQ(attachmentAt(s, 1)->image(), p);

    MutableAttributedString t(QStringLiteral("ab"));
    // A location equal to the length is allowed and appends. The first picture makes the text 3
    // long, which is what lets 3 in.
    setImageAttachmentsIndexedByLocation(t, {{2, p}, {3, p}});   // the end, then the new end
    EXPECT_EQ(t.string(), QStringLiteral("ab") + AttachmentCharacter + AttachmentCharacter);
}

TEST(AttachmentExtensionsTest, CleanUpSizesPicturesToTheFontBeforeThem)
{
    // Two clearly different sizes, so that a picture's height shows which font was used for it.
    const Font big = Font::fontWithName(QStringLiteral("DejaVuSans"), 24);
    const Font small = Font::fontWithName(QStringLiteral("DejaVuSans"), 10);
    auto wide = picture(40, 20);
    auto tall = picture(10, 30);
    auto flat = picture(10, 0);

    MutableAttributedString s;
    // The numbers at the line ends are the pictures' indexes; "A" takes 1 and "b" takes 3.
    s.appendAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(tall)));  // 0
    s.appendAttributedString(AttributedString(QStringLiteral("A"), {{FontAttributeName, QVariant::fromValue(big)}}));
    s.appendAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(wide)));  // 2
    s.appendAttributedString(AttributedString(QStringLiteral("b")));
    s.appendAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(wide)));  // 4
    s.appendAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(flat)));  // 5
    // Nothing stands before the first picture, so the font is put on the picture's own character.
    s.addAttribute(FontAttributeName, QVariant::fromValue(small), Range(0, 1));

    cleanUpAttachmentsInRange(s, Range(0, s.length()));

    // At index 0 the picture's own font counts.
    const float h0 = float(small.ascender());
    // The height becomes the font's ascender and the width follows in proportion: 10 x 30 gives a
    // third of the height, and the 40 x 20 picture below gives twice the height.
    EXPECT_FLOAT_EQ(attachmentAt(s, 0)->cellSize().height, h0);
    EXPECT_FLOAT_EQ(attachmentAt(s, 0)->cellSize().width, h0 / 3);
    const float h2 = float(big.ascender());
    EXPECT_FLOAT_EQ(attachmentAt(s, 2)->cellSize().height, h2);
    EXPECT_FLOAT_EQ(attachmentAt(s, 2)->cellSize().width, h2 * 2);
    // After a character without a font: 12 points.
    EXPECT_EQ(attachmentAt(s, 4)->cellSize(), Size(24, 12));
    // A picture without height has no proportions; it is left alone.
    EXPECT_FALSE(attachmentAt(s, 5)->hasDisplaySize());
    // The shared image keeps its own size.
    EXPECT_EQ(wide->size(), Size(40, 20));
}

TEST(AttachmentExtensionsTest, CleanUpOnlyTouchesItsRange)
{
    // Each picture has an attachment of its own, so sizing one cannot show on the other.
    MutableAttributedString s;
    s.appendAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(picture(10, 10))));
    s.appendAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(picture(10, 10))));
    // The range reaches far past the two characters; the part inside the text, index 1, is still
    // handled.
    cleanUpAttachmentsInRange(s, Range(1, 100));
    EXPECT_FALSE(attachmentAt(s, 0)->hasDisplaySize());
    EXPECT_TRUE(attachmentAt(s, 1)->hasDisplaySize());
    // Starts at -5 and is 2 long, so it ends before index 0. The first picture must still have no
    // display size.
    cleanUpAttachmentsInRange(s, Range(-5, 2));   // covers nothing
    EXPECT_FALSE(attachmentAt(s, 0)->hasDisplaySize());
}
