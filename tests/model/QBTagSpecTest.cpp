/*
 * Checks the specs that link the runs of a preview to ranges in the root text. A spec has a kind,
 * set by the factory that makes it, and a range that can be changed later; the text holds it as an
 * attribute, so several runs may share one object. The tests build such texts by hand with textOf
 * and then call the functions that find a spec's span, respread the ranges over the root or shift
 * them after an edit. Spans are positions in the preview, while the ranges inside specs are
 * positions in the root, and the two must not be mixed up.
 */
#include "model/QBTagSpec.h"

#include "QBTagTestBundle.h"
#include "kit/foundation/Log.h"
#include "kit/textsystem/AttributedString.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using QBTagSpecTest = qmtest::TagBundleTest;

// A text of parts, each carrying a spec (or none).
kit::MutableAttributedString textOf(const std::vector<std::pair<QString, QBTagSpecPtr>>& parts)
{
    kit::MutableAttributedString text;
    for (const auto& [string, spec] : parts) {
        kit::Attributes attributes;
        // For a null spec the attribute is left out altogether, which gives a run without a spec.
        // Passing the same pointer for several parts makes them share one spec, as repetitions do.
        if (spec)
            attributes.insert(QBTagSpec::om(), QBTagSpec::valueFor(spec));
        text.appendAttributedString(kit::AttributedString(string, attributes));
    }
    return text;
}

} // namespace

TEST_F(QBTagSpecTest, FactoriesSetOneKind)
{
    const kit::Range r(3, 4);
    struct Case {
        const char* name;
        QBTagSpecPtr spec;
        bool starts, ends, increments, text, trackNumber;
        int number;
    };
    // Each factory sets a single flag, and the flags exclude each other here. A named tag has none
    // of them set, so it is recognised by all five being false.
    const std::vector<Case> cases = {
        {"repeatStarts", QBTagSpec::repeatStarts(r), true, false, false, false, false, 0},
        {"repeatEnds", QBTagSpec::repeatEnds(r), false, true, false, false, false, 0},
        {"increments", QBTagSpec::increments(r), false, false, true, false, false, 0},
        {"text", QBTagSpec::text(r), false, false, false, true, false, 0},
        {"trackNumber", QBTagSpec::trackNumber(7, r), false, false, false, false, true, 7},
        {"tag", QBTagSpec::tagSpecWithLocalizedTag("<Album>", r), false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.spec->range(), r);
        EXPECT_EQ(c.spec->repeatStarts(), c.starts);
        EXPECT_EQ(c.spec->repeatEnds(), c.ends);
        EXPECT_EQ(c.spec->increments(), c.increments);
        EXPECT_EQ(c.spec->isText(), c.text);
        EXPECT_EQ(c.spec->isTrackNumber(), c.trackNumber);
        EXPECT_EQ(c.spec->trackNumber(), c.number);
    }
    EXPECT_EQ(QBTagSpec::om(), "QBTagSpec");
}

TEST_F(QBTagSpecTest, CopyKeepsTheRunButNotWhatTheProcessorMadeOfIt)
{
    const QBTagSpecPtr increments = QBTagSpec::increments({1, 3});
    const QBTagSpecPtr incrementsCopy = increments->copy();
    // The copy loses the increment flag and, below, the track number, but keeps the range, repeat
    // flags, text flag and tag. Code that needs the whole state has to use clone.
    EXPECT_FALSE(incrementsCopy->increments());
    EXPECT_EQ(incrementsCopy->range(), kit::Range(1, 3));

    const QBTagSpecPtr number = QBTagSpec::trackNumber(4, {0, 3});
    EXPECT_EQ(number->copy()->trackNumber(), 0);
    EXPECT_FALSE(number->copy()->isTrackNumber());

    const QBTagSpecPtr starts = QBTagSpec::repeatStarts({0, 3});
    EXPECT_TRUE(starts->copy()->repeatStarts());
    EXPECT_TRUE(QBTagSpec::repeatEnds({0, 3})->copy()->repeatEnds());
    EXPECT_TRUE(QBTagSpec::text({0, 3})->copy()->isText());

    const QBTagSpecPtr tag = QBTagSpec::tagSpecWithLocalizedTag("<Artist>", {2, 8});
    const QBTagSpecPtr tagCopy = tag->copy();
    EXPECT_NE(tagCopy, tag);
    EXPECT_EQ(tagCopy->tag(), QString("<Artist>"));
    // The identifier still resolves in the copy, so copying a named tag doesn't cut it off from
    // its track value.
    EXPECT_EQ(tagCopy->ID3Tag(), QString("TPE1"));

    // A clone is equal in every field.
    EXPECT_TRUE(increments->clone()->increments());
    EXPECT_EQ(number->clone()->trackNumber(), 4);
}

TEST_F(QBTagSpecTest, TextSpecHasNoTrackNumberOrTag)
{
    const QBTagSpecPtr text = QBTagSpec::text({0, 5});
    EXPECT_EQ(text->trackNumber(), 0);
    // Tag and identifier are empty optionals, not empty strings, so callers have to test them
    // before use.
    EXPECT_FALSE(text->tag());
    EXPECT_FALSE(text->ID3Tag());
    EXPECT_FALSE(text->matchesLocalizedTagName("Album"));
}

TEST_F(QBTagSpecTest, NamedTagsFindTheirIdentifier)
{
    struct Case {
        QString tag;
        std::optional<QString> id;
    };
    // A tag may give the displayed name or the identifier itself, and both lead to the same
    // result. Unknown names and control tags such as <+> have no identifier.
    const std::vector<Case> cases = {
        {"<Album>", QString("TALB")},
        {"<TALB>", QString("TALB")},
        {"<Album Title>", QString("XMAL")},
        {"<Nope>", std::nullopt},
        {"<+>", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBTagSpec::tagSpecWithLocalizedTag(c.tag, {0, 1})->ID3Tag(), c.id) << c.tag.toStdString();

    const QBTagSpecPtr album = QBTagSpec::tagSpecWithLocalizedTag("<Album>", {0, 7});
    EXPECT_TRUE(album->matchesLocalizedTagName("Album"));
    EXPECT_FALSE(album->matchesLocalizedTagName("Artist"));
    // The name is compared without its angle brackets, although tag answers it with them.
    EXPECT_FALSE(album->matchesLocalizedTagName("<Album>"));
}

TEST_F(QBTagSpecTest, DescriptionNamesTheRun)
{
    const QRegularExpression starts("^TagSpec: \\*<\\*>\\(0, 3, #\\d+\\)$");
    QBTagSpecPtr opening = QBTagSpec::repeatStarts({0, 3});
    // The factory sets only the kind and the range; the tag text is added here so that it shows up
    // in the description.
    opening->localizedTag("<*>");
    EXPECT_TRUE(starts.match(opening->description()).hasMatch()) << opening->description().toStdString();

    const QRegularExpression text("^TagSpec: text\\(4, 2, #\\d+\\)$");
    EXPECT_TRUE(text.match(QBTagSpec::text({4, 2})->description()).hasMatch());
    // A spec that is neither text nor given a tag text is described by a question mark, as this
    // increment spec is.
    const QRegularExpression other("^TagSpec: \\?\\(1, 1, #\\d+\\)$");
    EXPECT_TRUE(other.match(QBTagSpec::increments({1, 1})->description()).hasMatch());
    // Kind and range are equal, so only the number after the hash sign can make the two
    // descriptions differ.
    EXPECT_NE(QBTagSpec::text({0, 0})->description(), QBTagSpec::text({0, 0})->description());
}

TEST_F(QBTagSpecTest, SpanOfASpecAroundAnIndex)
{
    const QBTagSpecPtr a = QBTagSpec::text({0, 2});
    const QBTagSpecPtr b = QBTagSpec::tagSpecWithLocalizedTag("<Artist>", {2, 8});
    // This spec is never put into the text, so looking for it has to give NotFound and not some
    // other span.
    const QBTagSpecPtr absent = QBTagSpec::text({0, 1});
    // a a b b b a a - a
    const kit::MutableAttributedString text =
        textOf({{"aa", a}, {"bbb", b}, {"aa", a}, {"-", nullptr}, {"a", a}});
    struct Case {
        QBTagSpecPtr spec;
        qsizetype index;
        kit::Range expected;
    };
    // The expected ranges come from where the specs lie in this text, not from the ranges stored
    // in them. Spec a lies at 0 to 1, 5 to 6 and 8; index 2 belongs to b, so asking for a there
    // falls back to its last span, {8, 1}.
    const std::vector<Case> cases = {
        {a, 0, {0, 2}},
        {a, 1, {0, 2}},
        {a, 5, {5, 2}},   // second span
        {a, 2, {8, 1}},   // no span holds it: the last one
        {a, 8, {8, 1}},
        {b, 0, {2, 3}},
        {b, 4, {2, 3}},
        {absent, 0, {kit::Range::NotFound, 0}},
        {nullptr, 0, {kit::Range::NotFound, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBTagSpec::trueEffectiveRange(c.spec, text, c.index), c.expected) << c.index;

    // One span over runs the text keeps apart (bold in its middle, or the
    // tag set on each of two parts), at the text's start and at its end;
    // outside the text, the last span.
    kit::MutableAttributedString split =
        textOf({{"aaa", a}, {"bb", b}, {"aa", a}, {"aa", a}, {"b", b}, {"aa", a}});
    // Bold on part of a span makes the text store separate runs. The search has to join
    // neighbouring runs with the same spec, whatever their other attributes are.
    split.addAttribute(QStringLiteral("bold"), true, kit::Range(1, 1));
    split.addAttribute(QStringLiteral("bold"), true, kit::Range(6, 2));
    split.addAttribute(QStringLiteral("bold"), true, kit::Range(11, 1));
    // Spec a covers 0 to 2, 5 to 8 and 10 to 11, and b covers 3 to 4 and 9. The text has 12
    // characters, so -1 and 12 are outside and give the last span of a, {10, 2}.
    const std::vector<Case> splitCases = {
        {a, 0, {0, 3}},  {a, 1, {0, 3}},  {a, 2, {0, 3}},   {a, 5, {5, 4}},   {a, 6, {5, 4}},
        {a, 8, {5, 4}},  {a, 10, {10, 2}}, {a, 11, {10, 2}}, {a, 3, {10, 2}},  {a, 9, {10, 2}},
        {a, -1, {10, 2}}, {a, 12, {10, 2}}, {b, 3, {3, 2}},   {b, 4, {3, 2}},   {b, 9, {9, 1}},
        {b, 0, {9, 1}},
    };
    for (const Case& c : splitCases)
        EXPECT_EQ(QBTagSpec::trueEffectiveRange(c.spec, split, c.index), c.expected) << "split " << c.index;
}

TEST_F(QBTagSpecTest, FixRespreadsSpecsOverTheRoot)
{
    // Root "Hoi <Artist>!" after typing o into "Hi <Artist>!": the literal
    // spec was not lengthened, the others were shifted.
    const QBTagSpecPtr hi = QBTagSpec::text({0, 3});
    const QBTagSpecPtr artist = QBTagSpec::tagSpecWithLocalizedTag("<Artist>", {4, 8});
    // The length starts at 0, so the expected 1 can only come from the call, which stretches the
    // last spec to the end of the root.
    const QBTagSpecPtr bang = QBTagSpec::text({12, 0});
    const kit::MutableAttributedString preview = textOf({{"Hoi ", hi}, {"Abba", artist}, {"!", bang}});
    // Each spec is made to reach as far as the next one's start: 4 − 0 = 4 for the literal and 12
    // − 4 = 8 for the tag. The last one takes what is left of the root length, 13 − 12 = 1.
    QBTagSpec::fixTagSpecsIn(preview, 13);
    EXPECT_EQ(hi->range(), kit::Range(0, 4));
    EXPECT_EQ(artist->range(), kit::Range(4, 8));
    EXPECT_EQ(bang->range(), kit::Range(12, 1));

    // A later spec that lies before the earlier one (the next repetition)
    // changes nothing.
    const QBTagSpecPtr literal = QBTagSpec::text({0, 2});
    const QBTagSpecPtr tag = QBTagSpec::tagSpecWithLocalizedTag("<Artist>", {5, 8});
    const kit::MutableAttributedString repeated = textOf({{"x ", literal}, {"A", tag}, {"x ", literal}, {"B", tag}});
    QBTagSpec::fixTagSpecsIn(repeated, 13);
    // The literal grows from 2 to 5 because the tag starts at 5. At the next repetition the
    // following spec starts at 0, before the tag; a length worked out from that would be negative,
    // so the step is passed over.
    EXPECT_EQ(literal->range(), kit::Range(0, 5));
    EXPECT_EQ(tag->range(), kit::Range(5, 8));
}

TEST_F(QBTagSpecTest, FixVisitsTheRunRightAfterOneWithoutSpec)
{
    const QBTagSpecPtr lone = QBTagSpec::text({5, 1});
    const QBTagSpecPtr next = QBTagSpec::text({9, 2});
    const kit::MutableAttributedString text = textOf({{"x", nullptr}, {"y", lone}, {"zz", next}});
    QBTagSpec::fixTagSpecsIn(text, 11);
    // The leading run without a spec must not swallow the one after it: lone still gets 9 − 5 = 4,
    // and next gets 11 − 9 = 2.
    EXPECT_EQ(lone->range(), kit::Range(5, 4));
    EXPECT_EQ(next->range(), kit::Range(9, 2));

    // A run without a spec at the end leaves the last spec as it is.
    const QBTagSpecPtr last = QBTagSpec::text({0, 1});
    QBTagSpec::fixTagSpecsIn(textOf({{"a", last}, {"b", nullptr}}), 10);
    // Only a spec in the text's final run is stretched to the root length. Here the final run has
    // none, so the length stays 1 and doesn't become 10.
    EXPECT_EQ(last->range(), kit::Range(0, 1));
}

TEST_F(QBTagSpecTest, JogShiftsEachSpecOnce)
{
    const QBTagSpecPtr literal = QBTagSpec::text({0, 3});
    const QBTagSpecPtr tag = QBTagSpec::tagSpecWithLocalizedTag("<Artist>", {3, 8});
    const QBTagSpecPtr end = QBTagSpec::text({11, 1});
    const QBTagSpecPtr lone = QBTagSpec::text({12, 1});
    // The tag appears twice (two repetitions); the lone spec follows a run
    // without a spec.
    const kit::MutableAttributedString text =
        textOf({{"Hi ", literal}, {"A", tag}, {"Hi ", literal}, {"B", tag}, {"!", end}, {"-", nullptr}, {"x", lone}});
    // Moves by 2 the specs that start beyond location 2. The literal at 0 stays, while 3, 11 and
    // 12 become 5, 13 and 14. The tag lies on two runs but shares one object, so it must move
    // once; a shift per run would leave it at 7.
    QBTagSpec::jogAttributesIn(text, 2, 2);
    EXPECT_EQ(literal->range(), kit::Range(0, 3));
    EXPECT_EQ(tag->range(), kit::Range(5, 8));
    EXPECT_EQ(end->range(), kit::Range(13, 1));
    EXPECT_EQ(lone->range(), kit::Range(14, 1));

    // Nothing beyond the location: nothing moves.
    QBTagSpec::jogAttributesIn(text, -1, 100);
    // The limit of 100 lies beyond each start, so the last spec is still at 13 from the first
    // call.
    EXPECT_EQ(end->range(), kit::Range(13, 1));
}

TEST_F(QBTagSpecTest, JogClampsANegativeLocationAndLogsIt)
{
    const QBTagSpecPtr tag = QBTagSpec::tagSpecWithLocalizedTag("<Artist>", {3, 8});
    const kit::MutableAttributedString text = textOf({{"A", tag}});
    QStringList lines;
    // The sink writes to a local list captured by reference, so the previous sink has to be put
    // back before the list goes out of scope.
    const kit::LogSink previous = kit::setLogSink([&](const QString& line) { lines << line; });
    QBTagSpec::jogAttributesIn(text, -11, 0);
    kit::setLogSink(previous);
    // 3 − 11 would be −8, so the location is set to 0 and one line is logged. The length stays 8,
    // as only the start is corrected.
    EXPECT_EQ(tag->range(), kit::Range(0, 8));
    EXPECT_EQ(lines, QStringList{"problem with location as computed"});
}
