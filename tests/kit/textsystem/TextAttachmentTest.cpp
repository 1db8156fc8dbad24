/*
 * Checks how an attachment picks its cell size and how it travels inside an attributed string, as
 * the attribute value of one placeholder character that can be turned back into the same object.
 */
#include "kit/textsystem/TextAttachment.h"

#include "kit/graphics/Image.h"

#include <gtest/gtest.h>

using namespace kit;

TEST(TextAttachmentTest, CellSizeIsTheDisplaySizeElseTheImageSize)
{
    auto image = std::make_shared<Image>(QImage(40, 20, QImage::Format_ARGB32), Size(40, 20));
    auto a = TextAttachment::attachmentWithImage(image);
    EXPECT_EQ(a->cellSize(), Size(40, 20));
    a->setDisplaySize(Size(24, 12));
    EXPECT_EQ(a->cellSize(), Size(24, 12));
    EXPECT_EQ(image->size(), Size(40, 20));   // the shared image keeps its own size
    a->clearDisplaySize();
    EXPECT_EQ(a->cellSize(), Size(40, 20));
    EXPECT_EQ(TextAttachment().cellSize(), Size());
}

TEST(TextAttachmentTest, AnAttachmentStringIsOneCharacterCarryingIt)
{
    auto a = TextAttachment::attachmentWithImage(nullptr);
    const AttributedString s = attributedStringWithAttachment(a);
    ASSERT_EQ(s.string(), QString(AttachmentCharacter));
    EXPECT_EQ(attachmentFromValue(s.attributeAtIndex(AttachmentAttributeName, 0)), a);
    // A value of another type reads back as null, and a null attachment yields a string with no
    // attributes at its first position.
    EXPECT_EQ(attachmentFromValue(QVariant(5)), nullptr);
    EXPECT_EQ(attributedStringWithAttachment(nullptr).attributesAtIndex(0).size(), 0);

    // Two attachments are two objects: their characters never share a run.
    MutableAttributedString two(s);
    two.appendAttributedString(attributedStringWithAttachment(TextAttachment::attachmentWithImage(nullptr)));
    EXPECT_EQ(two.runCount(), 2);
    // This is the first attachment again, but the other one stands between the two, so it counts
    // as a third run.
    two.appendAttributedString(attributedStringWithAttachment(a));
    EXPECT_EQ(two.runCount(), 3);
}
