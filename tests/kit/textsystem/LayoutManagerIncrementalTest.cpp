// After an edit the layout manager lays out again only from the edited line
// and takes back the lines after it once they meet again. Whatever it keeps,
// every line must be the one a fresh layout of the edited text gives.
#include "kit/textsystem/LayoutManager.h"

#include "kit/graphics/Color.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"

#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

using namespace kit;

namespace {

// Edits text that has already been laid out and demands the same lines, glyphs and positions as a
// layout made from nothing. text() builds the starting string, and a Box ties a storage to a
// layout manager and its containers. Edits go to the storage, and the layout manager has to follow
// them. expectSameAsFresh() builds a second Box from the edited storage, turns both into
// LayoutRecords with record() and compares them exactly. The box has to be laid before the edit,
// or there are no earlier lines to reuse. The table of cases tests named edits one box at a time,
// while the sequence tests pile edits onto partly finished layouts.
Attributes fontAttributes(double size = 12)
{
    return {{FontAttributeName, QVariant::fromValue(Font::fontWithName(QStringLiteral("DejaVu Sans"), size))}};
}

// Words of mixed widths, a paragraph break after every `paragraphWords`
// words (none when 0).
QString text(int characters, int paragraphWords)
{
    // The list has 12 entries, so paragraphs of 20 words do not all start alike: the second begins
    // with word 20 % 12 = 8, "12,345.67".
    static const char* const words[] = {"Quillmark", "label", "a", "naïve", "café", "AVATAR", "Tyrol",
                                        "e\u0301tude", "12,345.67", "(tracks)", "sleeve;", "WWWWWW"};
    QString s;
    for (int i = 0; s.size() < characters; ++i) {
        s += QString::fromUtf8(words[i % int(std::size(words))]);
        // A break takes the place of the space, so no space stands beside it. With paragraphWords
        // 20 it follows words 19, 39, 59 and so on.
        s += (paragraphWords > 0 && i % paragraphWords == paragraphWords - 1) ? QStringLiteral("\n")
                                                                              : QStringLiteral(" ");
    }
    // The loop stops only after a whole word and its separator, so the string can overshoot. The
    // cut gives the exact length and may end the text inside a word.
    s.truncate(characters);
    return s;
}

// The container is kept as an index, because two boxes own different container objects and their
// pointers could never match. The defaulted comparison allows no tolerance: a line that is off by
// the smallest fraction counts as different.
struct LineRecord {
    size_t container;
    Range glyphs;
    Rect rect;
    Rect used;
    std::vector<Point> locations;
    std::vector<Glyph> glyphIds;
    bool operator==(const LineRecord&) const = default;
};

// Everything a layout answers about its lines, laid to the end.
struct LayoutRecord {
    std::vector<LineRecord> lines;
    std::vector<Range> containerRanges;
    Rect extra;
    // Stays 0 when the extra line's container matches none in the list.
    size_t extraContainer = 0;
    bool operator==(const LayoutRecord&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LayoutRecord& r)
{
    return os << r.lines.size() << " lines, extra line at y " << r.extra.minY();
}

// The first line in which two layouts differ, for the failure message.
std::string firstDifference(const LayoutRecord& a, const LayoutRecord& b)
{
    // Only the lines both layouts have are compared one by one; a surplus on either side falls
    // through to the counts below.
    for (size_t i = 0; i < std::min(a.lines.size(), b.lines.size()); ++i) {
        const LineRecord& x = a.lines[i];
        const LineRecord& y = b.lines[i];
        if (!(x == y))
            return "line " + std::to_string(i) + ": " + std::to_string(x.container) + ":" +
                   std::to_string(x.glyphs.location) + "+" + std::to_string(x.glyphs.length) + " at y " +
                   std::to_string(x.rect.minY()) + " against " + std::to_string(y.container) + ":" +
                   std::to_string(y.glyphs.location) + "+" + std::to_string(y.glyphs.length) + " at y " +
                   std::to_string(y.rect.minY()) + (x.locations == y.locations ? "" : ", glyphs elsewhere") +
                   (x.glyphIds == y.glyphIds ? "" : ", other glyphs");
    }
    // Reached when the shared lines are all equal. If both counts are the same too, the difference
    // lies in the container ranges or the extra line.
    return "line count " + std::to_string(a.lines.size()) + " against " + std::to_string(b.lines.size());
}

// Asks about every container and then walks from line to line, which makes the layout manager
// finish its layout. Calling it therefore changes how much is laid, and the tests use it for that
// effect as well as for its result.
LayoutRecord record(LayoutManager& lm)
{
    LayoutRecord out;
    const auto& containers = lm.textContainers();
    for (const auto& c : containers)
        out.containerRanges.push_back(lm.glyphRangeForTextContainer(c.get()));
    qsizetype g = 0;
    while (g < lm.numberOfGlyphs()) {
        Range r;
        const Rect rect = lm.lineFragmentRectForGlyphAtIndex(g, &r);
        // A glyph without a line ends the walk. The length check also keeps the loop finite, since
        // an empty range would leave g where it is.
        if (rect == ZeroRect || r.length <= 0)
            break;
        LineRecord line;
        TextContainer* c = lm.textContainerForGlyphAtIndex(g);
        for (size_t i = 0; i < containers.size(); ++i)
            if (containers[i].get() == c)
                line.container = i;
        line.glyphs = r;
        line.rect = rect;
        line.used = lm.lineFragmentUsedRectForGlyphAtIndex(g);
        // Positions and glyph ids are taken one by one, so a line with the right range and
        // rectangle still fails if a glyph inside it was shifted or shaped differently.
        for (qsizetype k = r.location; k < r.maxRange(); ++k)
        {
            line.locations.push_back(lm.locationForGlyphAtIndex(k));
            line.glyphIds.push_back(lm.glyphAtIndex(k));
        }
        out.lines.push_back(line);
        // The next line is looked up by the first glyph after this one, so lines of any length are
        // visited once, in order.
        g = r.maxRange();
    }
    out.extra = lm.extraLineFragmentRect();
    TextContainer* ec = lm.extraLineFragmentTextContainer();
    for (size_t i = 0; i < containers.size(); ++i)
        if (containers[i].get() == ec)
            out.extraContainer = i;
    return out;
}

// A storage laid into containers of the given sizes, linked in order.
struct Box {
    // The storage is declared before the layout manager, which is given its address. It is thus
    // built first and destroyed last. A Box must stay where it was built, as that address would
    // not follow a move.
    TextStorage storage;
    LayoutManager lm;
    Box(const AttributedString& s, const std::vector<Size>& sizes) : storage(s)
    {
        // Containers are added in the order of the sizes, so container index i in a record belongs
        // to sizes[i].
        for (Size size : sizes)
            lm.addTextContainer(std::make_shared<TextContainer>(size));
        lm.setTextStorage(&storage);
    }
};

// The edited box against a fresh layout of the same text in the same containers.
void expectSameAsFresh(Box& edited, const std::vector<Size>& sizes, const std::string& what)
{
    // The fresh box has a storage of its own, built from the edited one with its attributes. The
    // sizes must be those the edited box has now, not those it started with.
    Box fresh(edited.storage, sizes);
    // This lays the edited box to its end, so in the sequence tests the next edit after a check
    // starts from a complete layout again.
    const LayoutRecord a = record(edited.lm);
    const LayoutRecord b = record(fresh.lm);
    EXPECT_TRUE(a == b) << what << ": " << firstDifference(a, b);
}

struct EditCase {
    // Also becomes the test's name once punctuation and spaces are replaced, so names must still
    // differ after that.
    const char* name;
    int characters;
    int paragraphWords;
    std::vector<Size> containers;
    // The edit, given the storage.
    std::function<void(TextStorage&)> edit;
};

class IncrementalLayout : public ::testing::TestWithParam<EditCase> {};

TEST_P(IncrementalLayout, GivesTheLinesOfAFreshLayout)
{
    const EditCase& c = GetParam();
    Box box(AttributedString(text(c.characters, c.paragraphWords), fontAttributes()), c.containers);
    // Without this pass the edit would meet no finished lines, and the case would merely compare
    // two first layouts.
    record(box.lm);   // laid to the end before the edit
    c.edit(box.storage);
    expectSameAsFresh(box, c.containers, c.name);
}

// The height is far more than the text needs, so only the width decides where lines end.
const std::vector<Size> kOneBox{Size(300, 1.0e6f)};
// The first two containers are small enough to fill up, and the last takes the rest. Their widths
// differ, so a line pushed into the next container cannot simply be moved there; it has to be
// broken again. The case table copies both lists and must come after them.
const std::vector<Size> kLinked{Size(220, 150), Size(160, 200), Size(300, 1.0e6f)};

// An empty range replaces nothing, so the text is inserted before the character at that index, or
// appended when the index equals the length.
void insertAt(TextStorage& s, qsizetype at, const QString& what) { s.replaceCharactersInRange(Range(at, 0), what); }

// The offsets and searches rely on what text() produces. A search must find its word after the
// given start, so shortening a text or changing the word list means checking these cases again.
const EditCase kEditCases[] = {
    {"key at the start", 6000, 0, kOneBox, [](TextStorage& s) { insertAt(s, 0, "x"); }},
    {"key in the middle", 6000, 0, kOneBox, [](TextStorage& s) { insertAt(s, s.length() / 2, "x"); }},
    {"key at the end", 6000, 0, kOneBox, [](TextStorage& s) { insertAt(s, s.length(), "x"); }},
    {"space in the middle of a word", 6000, 0, kOneBox, [](TextStorage& s) {
         // Three characters in, the word splits into "AVA" and "TAR", and the line may now break
         // between them.
         const qsizetype at = s.string().indexOf(QStringLiteral("AVATAR"), 3000) + 3;
         insertAt(s, at, " ");
     }},
    {"long word in the middle", 6000, 0, kOneBox,
     [](TextStorage& s) { insertAt(s, 2500, QStringLiteral("Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww")); }},
    {"word deleted in the middle", 6000, 0, kOneBox,
     [](TextStorage& s) { s.deleteCharactersInRange(Range(s.string().indexOf(QStringLiteral("label"), 3000), 6)); }},
    {"character deleted at the end", 6000, 0, kOneBox,
     [](TextStorage& s) { s.deleteCharactersInRange(Range(s.length() - 1, 1)); }},
    {"paragraph break typed in the middle", 6000, 0, kOneBox,
     [](TextStorage& s) { insertAt(s, 3001, QStringLiteral("\n")); }},
    {"line break typed in the middle", 6000, 0, kOneBox,
     [](TextStorage& s) { insertAt(s, 3001, QString(QChar(0x2028))); }},
    {"key before a paragraph break", 6000, 20, kOneBox, [](TextStorage& s) {
         // Inserted in front of the break, the letters lengthen the last word of the paragraph.
         insertAt(s, s.string().indexOf(QLatin1Char('\n'), 2000), QStringLiteral("xyz"));
     }},
    {"key after a paragraph break", 6000, 20, kOneBox, [](TextStorage& s) {
         // One past the break is the start of the next paragraph, so its first line changes and
         // the one before stays whole.
         insertAt(s, s.string().indexOf(QLatin1Char('\n'), 2000) + 1, QStringLiteral("xyz "));
     }},
    {"paragraph break deleted", 6000, 20, kOneBox, [](TextStorage& s) {
         // With the break gone and no space in its place, the last word before it and the first
         // after it become one word.
         s.deleteCharactersInRange(Range(s.string().indexOf(QLatin1Char('\n'), 2000), 1));
     }},
    {"range across a paragraph break replaced", 6000, 20, kOneBox, [](TextStorage& s) {
         // Nine characters are four before the break, the break itself and four after it, so the
         // two paragraphs merge around "joined".
         const qsizetype at = s.string().indexOf(QLatin1Char('\n'), 2000);
         s.replaceCharactersInRange(Range(at - 4, 9), QStringLiteral("joined"));
     }},
    {"larger font on a word in the middle", 6000, 0, kOneBox,
     [](TextStorage& s) { s.addAttributes(fontAttributes(30), Range(3000, 8)); }},
    {"centred paragraph", 6000, 20, kOneBox, [](TextStorage& s) {
         const qsizetype at = s.string().indexOf(QLatin1Char('\n'), 2000) + 1;
         ParagraphStyle ps;
         ps.setAlignment(CenterTextAlignment);
         // The empty range is widened to the whole paragraph around it. No character changes here,
         // only attributes, yet the lines must move.
         s.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(ps),
                        s.paragraphRangeForRange(Range(at, 0)));
     }},
    {"linked: key in the first container", 3000, 0, kLinked, [](TextStorage& s) { insertAt(s, 40, "x"); }},
    {"linked: word deleted in the second container", 3000, 0, kLinked,
     [](TextStorage& s) { s.deleteCharactersInRange(Range(s.string().indexOf(QStringLiteral("café"), 500), 5)); }},
    {"linked: long word moves lines into the next container", 3000, 0, kLinked,
     [](TextStorage& s) { insertAt(s, 200, QStringLiteral("Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww ")); }},
    {"linked: paragraph break in the first container", 3000, 8, kLinked,
     [](TextStorage& s) { insertAt(s, 100, QStringLiteral("\n")); }},
    {"key at the end after a final paragraph break", 3000, 0, kOneBox,
     [](TextStorage& s) {
         insertAt(s, s.length(), QStringLiteral("\n"));
         // With 3000 characters the break lands at index 3000 and the length becomes 3001, so "x"
         // goes in at 3000 and the break stays last. No layout is asked for between the two edits.
         insertAt(s, s.length() - 1, QStringLiteral("x"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Edits, IncrementalLayout, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             std::string n = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "linked: key" becomes "linked__key". The cast matters because
                             // isalnum is undefined for negative char values.
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Edits one after another, with the layout queried only part of the way
// between them (as a view asks for the caret's line alone), and every few
// edits compared with a fresh layout.
TEST(IncrementalLayoutSequence, RandomEditsAndPartialQueriesGiveTheLinesOfAFreshLayout)
{
    for (const auto& sizes : {kOneBox, kLinked}) {
        // The fixed seed repeats the same edits on every run, and for both container lists, since
        // the draws depend on the text and never on the layout. One draw more or less changes all
        // the steps after it.
        QRandomGenerator random(66);
        Box box(AttributedString(text(5000, 30), fontAttributes()), sizes);
        record(box.lm);
        for (int step = 0; step < 120; ++step) {
            const qsizetype n = box.storage.length();
            // The bound is n + 1 so that the end of the text can be drawn too; the deletion below
            // has to rule that position out.
            const qsizetype at = qsizetype(random.bounded(int(n + 1)));
            switch (random.bounded(5)) {
            case 0:
            case 1:
                insertAt(box.storage, at, QStringLiteral("k"));
                break;
            case 2:
                if (at < n)
                    box.storage.deleteCharactersInRange(Range(at, std::min<qsizetype>(n - at, random.bounded(8) + 1)));
                break;
            case 3:
                insertAt(box.storage, at, random.bounded(4) == 0 ? QStringLiteral("\n") : QStringLiteral(" word "));
                break;
            default:
                insertAt(box.storage, at, QStringLiteral("Wwwwwwwwwwwwwwwwwwww"));
                break;
            }
            // The caret's line only, or nothing at all.
            if (random.bounded(2) == 0 && box.storage.length() > 0)
                box.lm.lineFragmentRectForGlyphAtIndex(std::min(at, box.storage.length() - 1));
            // Checks come after steps 9, 19 and so on, leaving ten edits to build up on layouts
            // that may be only partly done.
            if (step % 10 == 9)
                expectSameAsFresh(box, sizes, "after step " + std::to_string(step));
        }
        expectSameAsFresh(box, sizes, "at the end");
    }
}

// The same over text of many attribute runs (sizes, colours, kerning off),
// with edits that split runs, join them (a run deleted between two alike)
// and type at their edges: a run the edit left alone keeps its glyphs, and
// the lines must still be those of a fresh layout.
TEST(IncrementalLayoutSequence, EditsAcrossManyAttributeRunsGiveTheLinesOfAFreshLayout)
{
    // Kind 0 is the plain font, and each other kind differs from it in one attribute, so
    // neighbouring runs can join when what separates them goes.
    auto runAttributes = [](int kind) {
        Attributes a = fontAttributes(kind == 1 ? 15 : 12);
        if (kind == 2)
            a.insert(ForegroundColorAttributeName, QVariant::fromValue(Color::redColor()));
        if (kind == 3)
            a.insert(KernAttributeName, 0.0);
        return a;
    };
    for (const auto& sizes : {kOneBox, kLinked}) {
        QRandomGenerator random(67);
        TextStorage seed(text(3000, 40), fontAttributes());
        // The starts advance by 7 to 29 characters while a run covers 9, giving both overlaps and
        // plain gaps. They begin 0, 7, 27, 37: the second run overwrites the last two characters
        // of the first, and 16 to 26 stay plain.
        for (qsizetype at = 0, k = 0; at < seed.length(); at += 7 + (k * 13) % 23, ++k)
            seed.setAttributes(runAttributes(int(k % 4)), Range(at, std::min<qsizetype>(seed.length() - at, 9)));
        Box box(seed, sizes);
        record(box.lm);
        for (int step = 0; step < 100; ++step) {
            const qsizetype n = box.storage.length();
            const qsizetype at = qsizetype(random.bounded(int(n + 1)));
            // One to 30 characters, cut at the end of the text. It is 0 when the position is the
            // end, which is why the cases using it test for that.
            const qsizetype span = std::min<qsizetype>(n - at, random.bounded(30) + 1);
            switch (random.bounded(6)) {
            case 0:
                insertAt(box.storage, at, QStringLiteral("AV"));
                break;
            case 1:
                if (span > 0)
                    box.storage.deleteCharactersInRange(Range(at, span));
                break;
            case 2:
                if (span > 0)
                    box.storage.setAttributes(runAttributes(int(random.bounded(4))), Range(at, span));
                break;
            case 3:
                insertAt(box.storage, at, random.bounded(3) == 0 ? QStringLiteral("\n") : QStringLiteral("fi "));
                break;
            case 4:
                // A whole run deleted: its neighbours may become one run.
                if (at < n) {
                    // The storage fills in the extent of the run around the position, which must
                    // be a real character, hence the check against n.
                    Range run;
                    box.storage.attributesAtIndex(at, &run);
                    box.storage.deleteCharactersInRange(run);
                }
                break;
            default:
                insertAt(box.storage, at, QStringLiteral("k"));
                break;
            }
            if (random.bounded(2) == 0 && box.storage.length() > 0)
                box.lm.lineFragmentRectForGlyphAtIndex(std::min(at, box.storage.length() - 1));
            if (step % 5 == 4)
                expectSameAsFresh(box, sizes, "after step " + std::to_string(step));
        }
        expectSameAsFresh(box, sizes, "at the end");
    }
}

// A container that changes its size between edits drops the lines that were
// waiting to be taken back: they were laid for the old size.
TEST(IncrementalLayoutSequence, ContainerResizedAfterAnEditGivesTheLinesOfAFreshLayout)
{
    Box box(AttributedString(text(4000, 0), fontAttributes()), kOneBox);
    record(box.lm);
    insertAt(box.storage, 1000, QStringLiteral("x"));
    // Asks for the edited line alone, so later lines can still be waiting when the size changes. A
    // full record() here would finish the layout first and miss the case.
    box.lm.lineFragmentRectForGlyphAtIndex(1000);
    box.lm.textContainers().front()->setContainerSize(Size(250, 1.0e6f));
    // The fresh box gets the new width of 250, not the 300 the edited box was built with.
    expectSameAsFresh(box, {Size(250, 1.0e6f)}, "resized");
}

} // namespace
