/*
 * Checks how a text storage collects changes and reports them to its observers. A recorder
 * attached as an observer keeps a copy of each report, and the cases compare these with the
 * expected mask, range, length change and invalidated range. An edit outside a begin/end bracket
 * is reported at once, while edits inside are merged until the outermost bracket closes. Further
 * cases cover observers that change the list or the text during a report, destruction, the handler
 * that runs after the reports, and the change count.
 */
#include "kit/textsystem/TextStorage.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

using namespace kit;

namespace {

struct Report {
    unsigned mask;
    Range range;
    qsizetype delta;
    Range invalidated;
    QString text;   // the storage's text when the report came
};

// Stores the report before calling the hook, so an edit made from the hook finds the current
// report already in the list.
class Recorder : public TextStorageObserver {
public:
    void textStorageEdited(TextStorage* storage, unsigned mask, Range range, qsizetype delta,
                           Range invalidated) override
    {
        reports.push_back(Report{mask, range, delta, invalidated, storage->string()});
        if (onEdit)
            onEdit(storage);
    }
    void textStorageWillBeDestroyed(TextStorage*) override { ++destroyed; }

    std::vector<Report> reports;
    std::function<void(TextStorage*)> onEdit;
    int destroyed = 0;
};

constexpr unsigned kChars = TextStorage::TextStorageEditedCharacters;
constexpr unsigned kAttrs = TextStorage::TextStorageEditedAttributes;

} // namespace

TEST(TextStorageTest, AChangeOutsideABracketIsReportedAtOnce)
{
    TextStorage ts(QStringLiteral("hello world"));
    Recorder r;
    ts.addLayoutManager(&r);
    ts.replaceCharactersInRange(Range(6, 5), QStringLiteral("there!"));
    ASSERT_EQ(r.reports.size(), 1u);
    // Only the character bit is required here, as the mask may hold the attribute bit too. The
    // attribute change further down must have exactly its own bit.
    EXPECT_EQ(r.reports[0].mask & kChars, kChars);
    // The range is in the new text: five characters at 6 became six, giving (6, 6) and a length
    // change of 6 - 5 = 1.
    EXPECT_EQ(r.reports[0].range, Range(6, 6));
    EXPECT_EQ(r.reports[0].delta, 1);
    EXPECT_EQ(r.reports[0].text, QStringLiteral("hello there!"));

    ts.addAttribute(QStringLiteral("x"), 1, Range(0, 5));
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[1].mask, kAttrs);
    EXPECT_EQ(r.reports[1].range, Range(0, 5));
    EXPECT_EQ(r.reports[1].delta, 0);
    ts.removeLayoutManager(&r);
}

TEST(TextStorageTest, NestedBracketsReportOnceWithTheUnionOfTheChanges)
{
    struct Case {
        const char* name;
        std::function<void(TextStorage&)> edits;
        unsigned mask;
        Range range;
        qsizetype delta;
    };
    const std::vector<Case> cases = {
        {"two insertions",
         [](TextStorage& t) {
             t.replaceCharactersInRange(Range(2, 0), QStringLiteral("AB"));   // 0123 -> 01AB23...
             // The pieces (2, 2) and (8, 1) join into 2 up to 9, which is (2, 7), with a length
             // change of 2 + 1 = 3.
             t.replaceCharactersInRange(Range(8, 0), QStringLiteral("C"));
         },
         kChars, Range(2, 7), 3},
        {"a later change before an earlier one shifts it",
         [](TextStorage& t) {
             t.replaceCharactersInRange(Range(6, 2), QStringLiteral("xyz"));   // +1
             // The first change lies at (6, 3). Deleting two characters before it moves it to (4,
             // 3), and joined with the deletion point at 0 this gives (0, 7).
             t.deleteCharactersInRange(Range(0, 2));                            // -2
         },
         kChars | kAttrs, Range(0, 7), -1},
        {"attributes then characters inside",
         [](TextStorage& t) {
             t.addAttribute(QStringLiteral("x"), 1, Range(3, 4));
             // The attribute range 3 to 7 contains the replaced character, so it grows by one to 3
             // to 8, which is (3, 5).
             t.replaceCharactersInRange(Range(4, 1), QStringLiteral("--"));
         },
         kChars | kAttrs, Range(3, 5), 1},
        {"deleting what was inserted",
         [](TextStorage& t) {
             t.replaceCharactersInRange(Range(5, 0), QStringLiteral("abc"));
             // The insertion shrinks to an empty range at 5 and the lengths cancel out, 3 - 3 = 0.
             // The bracket still reports, as the mask is not empty.
             t.deleteCharactersInRange(Range(5, 3));
         },
         kChars | kAttrs, Range(5, 0), 0},
    };
    for (const Case& c : cases) {
        TextStorage ts(QStringLiteral("0123456789"));
        Recorder r;
        ts.addLayoutManager(&r);
        ts.beginEditing();
        // The second level shows that the inner end sends nothing and only the outer one reports.
        ts.beginEditing();
        c.edits(ts);
        ts.endEditing();
        EXPECT_TRUE(r.reports.empty()) << c.name;
        ts.endEditing();
        ASSERT_EQ(r.reports.size(), 1u) << c.name;
        EXPECT_EQ(r.reports[0].mask & c.mask, c.mask) << c.name;
        EXPECT_EQ(r.reports[0].range, c.range) << c.name;
        EXPECT_EQ(r.reports[0].delta, c.delta) << c.name;
        ts.removeLayoutManager(&r);
    }
}

TEST(TextStorageTest, TheInvalidatedRangeCoversWholeParagraphs)
{
    TextStorage ts(QStringLiteral("one\ntwo two\r\nthree"));
    Recorder r;
    ts.addLayoutManager(&r);
    ts.addAttribute(QStringLiteral("x"), 1, Range(5, 2));
    ASSERT_EQ(r.reports.size(), 1u);
    // The paragraphs start at 0, 4 and 13. The change at 5 lies in the second, whose range
    // includes both characters of its "\r\n" ending.
    EXPECT_EQ(r.reports[0].invalidated, Range(4, 9));   // "two two\r\n"
    // Position 18 is the end of the text, so this appends. The last paragraph has no line ending
    // and grows from five to six characters.
    ts.replaceCharactersInRange(Range(18, 0), QStringLiteral("!"));
    EXPECT_EQ(r.reports[1].invalidated, Range(13, 6));  // "three!"
    ts.removeLayoutManager(&r);
}

TEST(TextStorageTest, UnbalancedEndEditingIsHarmless)
{
    TextStorage ts(QStringLiteral("abc"));
    Recorder r;
    ts.addLayoutManager(&r);
    // No bracket is open. The depth must stay at 0, or the deletion that follows would not be
    // reported at once.
    ts.endEditing();
    EXPECT_EQ(ts.editingDepth(), 0);
    ts.deleteCharactersInRange(Range(0, 1));
    EXPECT_EQ(r.reports.size(), 1u);
    ts.removeLayoutManager(&r);
}

TEST(TextStorageTest, ObserversAddedOrRemovedDuringAReportAreSafe)
{
    TextStorage ts(QStringLiteral("abc"));
    Recorder first, second, late;
    first.onEdit = [&](TextStorage* s) {
        s->removeLayoutManager(&second);   // second must not hear this report
        s->addLayoutManager(&late);        // late hears only the next one
        s->removeLayoutManager(&first);    // removing itself while being called
    };
    ts.addLayoutManager(&first);
    ts.addLayoutManager(&second);
    // This edit triggers the hook, which changes the observer list while the storage is walking
    // through it.
    ts.replaceCharactersInRange(Range(0, 0), QStringLiteral("x"));
    EXPECT_EQ(first.reports.size(), 1u);
    EXPECT_TRUE(second.reports.empty());
    EXPECT_TRUE(late.reports.empty());
    EXPECT_EQ(ts.layoutManagers(), QList<TextStorageObserver*>{&late});

    // By now only the late observer is attached, so the first one's count stays at 1.
    ts.replaceCharactersInRange(Range(0, 0), QStringLiteral("y"));
    EXPECT_EQ(first.reports.size(), 1u);
    EXPECT_EQ(late.reports.size(), 1u);
    ts.removeLayoutManager(&late);
}

TEST(TextStorageTest, AChangeMadeWhileReportingIsReportedAfterwards)
{
    TextStorage ts(QStringLiteral("abc"));
    Recorder r, other;
    // The hook also runs for the report its own edit causes. Without this flag each report would
    // bring about another.
    bool once = true;
    r.onEdit = [&](TextStorage* s) {
        if (once) {
            once = false;
            s->addAttribute(QStringLiteral("seen"), true, Range(0, 1));
            // Still the first report while it is being delivered.
            EXPECT_EQ(s->changeInLength(), 1);
        }
    };
    ts.addLayoutManager(&r);
    ts.addLayoutManager(&other);
    ts.replaceCharactersInRange(Range(3, 0), QStringLiteral("d"));
    ASSERT_EQ(r.reports.size(), 2u);
    ASSERT_EQ(other.reports.size(), 2u);
    // The second observer must get the insertion first and the attribute change after it, although
    // the attribute was set before its turn came.
    EXPECT_EQ(other.reports[0].delta, 1);
    EXPECT_EQ(other.reports[1].mask, kAttrs);
    EXPECT_EQ(other.reports[1].range, Range(0, 1));
    // Once both reports are out, no pending change is left behind.
    EXPECT_EQ(ts.editedMask(), 0u);
    ts.removeLayoutManager(&r);
    ts.removeLayoutManager(&other);
}

TEST(TextStorageTest, DestructionTellsAttachedObservers)
{
    Recorder r;
    {
        TextStorage ts(QStringLiteral("abc"));
        ts.addLayoutManager(&r);
        ts.addLayoutManager(&r);   // added once only
        EXPECT_EQ(ts.layoutManagers().size(), 1);
    }
    // Leaving the block destroyed the storage while the recorder was still alive. Attached twice
    // but kept once, it is told once.
    EXPECT_EQ(r.destroyed, 1);
}

TEST(TextStorageTest, DidProcessEditingFollowsTheReports)
{
    TextStorage ts(QStringLiteral("abc"));
    Recorder r;
    ts.addLayoutManager(&r);
    std::size_t reportsWhenProcessed = 0;
    int processed = 0;
    // Notes how many reports had arrived when the handler ran. A count of 1 proves that observers
    // were served first, and two deletions in one bracket call the handler once.
    ts.setDidProcessEditingHandler([&](TextStorage*) {
        ++processed;
        reportsWhenProcessed = r.reports.size();
    });
    ts.beginEditing();
    ts.deleteCharactersInRange(Range(0, 1));
    ts.deleteCharactersInRange(Range(0, 1));
    ts.endEditing();
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(reportsWhenProcessed, 1u);
    ts.removeLayoutManager(&r);
}

TEST(TextStorageTest, EveryChangeOfCharactersOrAttributesGrowsTheChangeCount)
{
    kit::TextStorage storage(QStringLiteral("abc"));
    // These run in order on the same storage, so removing the attribute finds the one that the
    // step before it added.
    const std::vector<std::function<void(kit::TextStorage&)>> changes = {
        [](kit::TextStorage& s) { s.replaceCharactersInRange(kit::Range(0, 1), QStringLiteral("x")); },
        [](kit::TextStorage& s) { s.addAttribute(QStringLiteral("Mark"), 1, kit::Range(0, 2)); },
        [](kit::TextStorage& s) { s.removeAttribute(QStringLiteral("Mark"), kit::Range(0, 2)); },
        [](kit::TextStorage& s) { s.setAttributedString(kit::AttributedString(QStringLiteral("new"))); },
        [](kit::TextStorage& s) {
            s.beginEditing();
            s.deleteCharactersInRange(kit::Range(0, 1));
            s.endEditing();
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        const quint64 before = storage.changeCount();
        changes[i](storage);
        EXPECT_GT(storage.changeCount(), before) << "change " << i;
    }
    // Reading the text or its attributes must leave the count alone, so that an equal count means
    // nothing has changed.
    const quint64 settled = storage.changeCount();
    (void)storage.string();
    (void)storage.attributesAtIndex(0);
    EXPECT_EQ(storage.changeCount(), settled);
}
