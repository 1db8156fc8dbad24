/*
 * Tests a holder of attributed track text. Its setter turns a plain string into unattributed
 * storage but shares a storage that is handed in, while the factories copy the given text. Tail
 * indents are removed in place by a static helper, and a holder made from attributed text applies
 * that to its copy only. The default holder must show its template in display form.
 */
#include "model/WFTrackTag.h"
#include "model/QBID3TagSubstitution.h"

#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextStorage.h"

#include <gtest/gtest.h>

namespace {

// The centred alignment is there to show that removing the tail indent leaves other settings
// alone.
kit::ParagraphStyle style(float tailIndent, float headIndent)
{
    kit::ParagraphStyle s;
    s.setTailIndent(tailIndent);
    s.setHeadIndent(headIndent);
    s.setAlignment(kit::CenterTextAlignment);
    return s;
}

// A missing attribute also yields a default style here, so absence has to be tested with isValid()
// on the attribute itself.
kit::ParagraphStyle styleAt(const kit::AttributedString& text, qsizetype i)
{
    return text.attributeAtIndex(kit::ParagraphStyleAttributeName, i).value<kit::ParagraphStyle>();
}

} // namespace

TEST(WFTrackTagTest, PlainStringBecomesUnattributedStorage)
{
    WFTrackTag tag;
    ASSERT_TRUE(tag.trackTag());
    EXPECT_TRUE(tag.trackTag()->isEmpty());
    tag.setTrackTag(QString("Track <Album>"));
    EXPECT_EQ(tag.trackTag()->string(), "Track <Album>");
    EXPECT_TRUE(tag.trackTag()->attributesAtIndex(0).isEmpty());
    EXPECT_EQ(tag.trackTag()->runCount(), 1);

    auto storage = std::make_shared<kit::TextStorage>(QString("held"));
    tag.setTrackTag(storage);
    // Comparing the pointers shows that the storage is shared, not copied.
    EXPECT_EQ(tag.trackTag(), storage);
    // A null pointer is ignored and the holder keeps the storage it has.
    tag.setTrackTag(std::shared_ptr<kit::TextStorage>());
    EXPECT_EQ(tag.trackTag(), storage);
}

TEST(WFTrackTagTest, TailIndentsAreRemoved)
{
    kit::MutableAttributedString text(QString("one\ntwo\nthree"));
    // Ranges are start and length: "one" with its line break is 0 to 3, "two" with its own is 4 to
    // 7, and "three" starts at 8. The loops below probe the first and last character of each
    // styled range.
    text.addAttribute(kit::ParagraphStyleAttributeName, QVariant::fromValue(style(0, 5)), kit::Range(0, 4));
    text.addAttribute(kit::ParagraphStyleAttributeName, QVariant::fromValue(style(-20, 7)), kit::Range(4, 4));
    // "three" has no paragraph style and keeps none.

    kit::MutableAttributedString& answered = WFTrackTag::textStorageWithTailIndentRemoved(text);
    EXPECT_EQ(&answered, &text);
    for (qsizetype i : {0, 3}) {
        EXPECT_EQ(styleAt(text, i).tailIndent(), 0);
        EXPECT_EQ(styleAt(text, i).headIndent(), 5);
    }
    for (qsizetype i : {4, 7}) {
        EXPECT_EQ(styleAt(text, i).tailIndent(), 0);
        EXPECT_EQ(styleAt(text, i).headIndent(), 7);
        EXPECT_EQ(styleAt(text, i).alignment(), kit::CenterTextAlignment);
    }
    EXPECT_FALSE(text.attributeAtIndex(kit::ParagraphStyleAttributeName, 9).isValid());
    EXPECT_EQ(text.string(), "one\ntwo\nthree");
}

TEST(WFTrackTagTest, HoldersCopyTheirText)
{
    kit::MutableAttributedString text(QString("abc"));
    text.addAttribute(kit::ParagraphStyleAttributeName, QVariant::fromValue(style(-3, 0)), kit::Range(0, 3));
    auto tag = WFTrackTag::trackTagWithAttributedString(text);
    // Changing the source afterwards would show through if the holder still referred to it.
    text.replaceCharactersInRange(kit::Range(0, 3), QString("changed"));
    EXPECT_EQ(tag->trackTag()->string(), "abc");
    EXPECT_EQ(styleAt(*tag->trackTag(), 1).tailIndent(), 0);
    // The given text keeps its indent; only the copy loses it.
    EXPECT_EQ(styleAt(text, 1).tailIndent(), -3);

    kit::TextStorage storage(QString("xyz"));
    auto fromStorage = WFTrackTag::trackTagWithTextStorage(storage);
    EXPECT_NE(fromStorage->trackTag().get(), &storage);
    EXPECT_EQ(fromStorage->trackTag()->string(), "xyz");
}

// The shipped default track text is written in the stored tag form; a new
// holder must show it in the display form, with the localized column titles.
TEST(WFTrackTagDefault, ShowsShippedTemplateInDisplayForm)
{
    // Starts from fresh substitution tables, so that earlier use cannot affect the titles expected
    // below.
    QBID3TagSubstitution::resetTables();
    auto holder = WFTrackTag::defaultTrackTag();
    ASSERT_TRUE(holder);
    const QString text = holder->trackTag()->string();
    EXPECT_EQ(text, QStringLiteral("«Track»  «Title»  «Time»"));
    EXPECT_FALSE(text.contains(QChar(0x2039))); // no stored delimiter left
}
