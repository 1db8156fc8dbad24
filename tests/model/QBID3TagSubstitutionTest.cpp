/*
 * Tests the conversion of track tags between stored text such as "[TALB]" and display text such as
 * "<Album>", along with counting, removing, replacing and looking up tags. Delimiters, identifiers
 * and titles come from a string table, which the fixture supplies and useStrings exchanges within
 * a test. The conversions hand back a tag object whose text is compared through plain, while
 * removeTagsIn and replaceTagIn edit a mutable string in place.
 */
#include "model/QBID3TagSubstitution.h"

#include "QBTagTestBundle.h"
#include "kit/foundation/Log.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "model/WFTrackTag.h"

#include <gtest/gtest.h>

namespace {

using QBID3TagSubstitutionTest = qmtest::TagBundleTest;

// A null tag object yields "(none)", so a failed conversion shows up as a text mismatch instead of
// a null access.
QString plain(const std::shared_ptr<WFTrackTag>& tag)
{
    return tag ? tag->trackTag()->string() : QStringLiteral("(none)");
}

} // namespace

TEST_F(QBID3TagSubstitutionTest, TablesFollowTheStringTable)
{
    EXPECT_EQ(QBID3TagSubstitution::tagFormat(), "<%@>");
    EXPECT_EQ(QBID3TagSubstitution::defaultTagFormat(), "[%@]");
    EXPECT_EQ(QBID3TagSubstitution::startingTagFormat(), "<");
    EXPECT_EQ(QBID3TagSubstitution::endingTagFormat(), ">");
    EXPECT_EQ(QBID3TagSubstitution::startingDefaultTagFormat(), "[");
    EXPECT_EQ(QBID3TagSubstitution::endingDefaultTagFormat(), "]");
    EXPECT_EQ(QBID3TagSubstitution::repeatToggleTag(), "<*>");
    EXPECT_EQ(QBID3TagSubstitution::incrementTag(), "<+>");
    // The arrays run in parallel: index 2 stands for the same tag in each, bare or in delimiters,
    // as identifier or as title.
    EXPECT_EQ(QBID3TagSubstitution::id3UnformattedTagArray().at(2), "TALB");
    EXPECT_EQ(QBID3TagSubstitution::id3TagArray().at(2), "<TALB>");
    EXPECT_EQ(QBID3TagSubstitution::localizedUnformattedTagArray().at(2), "Album");
    EXPECT_EQ(QBID3TagSubstitution::localizedTagArray().at(2), "<Album>");
    EXPECT_EQ(QBID3TagSubstitution::independentTagArray().at(2), "[TALB]");
    EXPECT_EQ(QBID3TagSubstitution::localizedTagArray().size(), 7);
}

TEST_F(QBID3TagSubstitutionTest, ConvertsBetweenForms)
{
    enum Conversion { ToDisplay, ToStored, ToIdentifiers };
    struct Case {
        Conversion conversion;
        QString text;
        QString expected;
    };
    // Whole names are matched, so "<Album Title>" becomes "[XMAL]" and is not taken for "Album"
    // plus a rest. Names the table does not know, such as "Nope" or "2", keep their text and
    // change just the delimiters. A lone "<" is exchanged as well when text is stored.
    // ToIdentifiers swaps titles for identifiers but leaves the delimiters, hence "<Album>" gives
    // "<TALB>" and "[Album]" stays.
    const std::vector<Case> cases = {
        {ToDisplay, "Track [TALB] [*]", "Track <Album> <*>"},
        {ToStored, "Track <Album> <*>", "Track [TALB] [*]"},
        {ToStored, "a < b", "a [ b"},
        {ToStored, "<2><Artist><+><Nope>", "[2][TPE1][+][Nope]"},
        {ToDisplay, "[TPE1][TRCK][Album Title]", "<Artist><Track><Album Title>"},
        {ToDisplay, "[XMAL]x", "<Album Title>x"},
        {ToStored, "<Album Title>", "[XMAL]"},
        // A display delimiter standing in stored text stays as it is.
        {ToDisplay, "x<y [TALB]", "x<y <Album>"},
        {ToDisplay, "[TALB", "<TALB"},
        {ToIdentifiers, "<Album> <*> <Artist>", "<TALB> <*> <TPE1>"},
        {ToIdentifiers, "[Album]", "[Album]"},
        {ToDisplay, "plain > text ]", "plain > text ]"},
        {ToStored, "plain > text ]", "plain > text ]"},
        {ToIdentifiers, "plain", "plain"},
        {ToDisplay, "", ""},
    };
    for (const Case& c : cases) {
        const kit::AttributedString text(c.text);
        std::shared_ptr<WFTrackTag> result;
        switch (c.conversion) {
        case ToDisplay:
            result = QBID3TagSubstitution::withLocalizedTagsFromID3(text);
            break;
        case ToStored:
            result = QBID3TagSubstitution::withID3SaveTagsFromLocalized(text);
            break;
        case ToIdentifiers:
            result = QBID3TagSubstitution::withID3TagsFromLocalized(text);
            break;
        }
        EXPECT_EQ(plain(result), c.expected) << c.conversion << " " << c.text.toStdString();
    }
}

TEST_F(QBID3TagSubstitutionTest, StoredTextSurvivesTheRoundTrip)
{
    // Holds symbols, a number and an unknown name besides known identifiers, as each of them must
    // come back unchanged from the display form.
    const QString stored = "[*][TRCK]. [TIT2] by [TPE1][+][3][Nope][*]";
    const auto display = QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString(stored));
    EXPECT_EQ(plain(display), "<*><Track>. <Title> by <Artist><+><3><Nope><*>");
    EXPECT_EQ(plain(QBID3TagSubstitution::withID3SaveTagsFromLocalized(*display->trackTag())), stored);
}

TEST_F(QBID3TagSubstitutionTest, ReplacedTagsKeepTheAttributesOfTheirFirstCharacter)
{
    const kit::Font bold = kit::Font::fontWithName(QStringLiteral("DejaVuSans-Bold"), 14);
    kit::MutableAttributedString text(QStringLiteral("by "));
    text.appendAttributedString(kit::AttributedString(QStringLiteral("[TPE1]"), {{kit::FontAttributeName, QVariant::fromValue(bold)}}));
    text.appendAttributedString(kit::AttributedString(QStringLiteral("!")));

    const auto display = QBID3TagSubstitution::withLocalizedTagsFromID3(text);
    const kit::TextStorage& result = *display->trackTag();
    ASSERT_EQ(result.string(), "by <Artist>!");
    kit::Range run;
    // "[TPE1]" has 6 characters and "<Artist>" has 8, so the bold run grows to start 3, length 8.
    // Index 5 lies inside it, and index 11 is the "!", which must not pick up the font.
    const QVariant font = result.attributeAtIndex(kit::FontAttributeName, 5, &run);
    EXPECT_EQ(font.value<kit::Font>(), bold);
    EXPECT_EQ(run, kit::Range(3, 8));
    EXPECT_FALSE(result.attributeAtIndex(kit::FontAttributeName, 11).isValid());
}

TEST_F(QBID3TagSubstitutionTest, FindsCountsAndRemovesTags)
{
    // Complete tags in display delimiters are counted, so stored tags and a lone ">" add nothing.
    EXPECT_EQ(QBID3TagSubstitution::numberOfTagsIn(kit::AttributedString("<Album> <*>x<*>")), 3);
    EXPECT_EQ(QBID3TagSubstitution::numberOfTagsIn(kit::AttributedString("[TALB] >")), 0);

    // An opening delimiter of either form is enough here, closed or not; closing ones alone do not
    // count.
    EXPECT_TRUE(QBID3TagSubstitution::containsTags(kit::AttributedString("a [b")));
    EXPECT_TRUE(QBID3TagSubstitution::containsTags(kit::AttributedString("a <b")));
    EXPECT_FALSE(QBID3TagSubstitution::containsTags(kit::AttributedString("a> b]")));

    struct Case {
        QString text;
        std::optional<QString> firstTag;
        QString removed;
    };
    // A ">" ahead of the first "<" ends the search: "x>y<z>" has no first tag and nothing is
    // removed from it. An opening delimiter without its closing one stays in the text, even behind
    // tags that were removed.
    const std::vector<Case> cases = {
        {"x>y<z>", std::nullopt, "x>y<z>"},
        {"a<b>c<d>e", QString("<b>"), "ace"},
        {"<a><b>", QString("<a>"), ""},
        {"<open", std::nullopt, "<open"},
        {"a<b>c<open", QString("<b>"), "ac<open"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBID3TagSubstitution::firstTagOrNilIn(kit::AttributedString(c.text)), c.firstTag)
            << c.text.toStdString();
        kit::MutableAttributedString text(c.text);
        QBID3TagSubstitution::removeTagsIn(text);
        EXPECT_EQ(text.string(), c.removed) << c.text.toStdString();
    }
}

TEST_F(QBID3TagSubstitutionTest, LooksUpIdentifiers)
{
    struct Case {
        QString name;
        std::optional<QString> fromString;
        std::optional<QString> fromTag;
    };
    // tagFromString takes the bare title or identifier, while the other function wants it within
    // display delimiters, so none of these inputs suits both. Case and trailing blanks matter:
    // "album" and "Artist " find nothing.
    const std::vector<Case> cases = {
        {"Album", QString("TALB"), std::nullopt},
        {"TALB", QString("TALB"), std::nullopt},
        {"Album Title", QString("XMAL"), std::nullopt},
        {"<Album>", std::nullopt, QString("TALB")},
        {"<TALB>", std::nullopt, QString("TALB")},
        {"[TALB]", std::nullopt, std::nullopt},
        {"album", std::nullopt, std::nullopt},
        {"Artist ", std::nullopt, std::nullopt},
        {"Composer", std::nullopt, std::nullopt},
        {"<*>", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBID3TagSubstitution::tagFromString(c.name), c.fromString) << c.name.toStdString();
        EXPECT_EQ(QBID3TagSubstitution::id3TagUnformattedFromLocalized(c.name), c.fromTag) << c.name.toStdString();
    }
}

TEST_F(QBID3TagSubstitutionTest, ReplacingResumesBehindTheReplacement)
{
    // The replacement holds the searched text: searching again from the
    // front would never end.
    kit::MutableAttributedString text(QStringLiteral("a<T>b<T>"));
    QBID3TagSubstitution::replaceTagIn(text, "<T>", "<<T>>");
    EXPECT_EQ(text.string(), "a<<T>>b<<T>>");

    // This variant changes the first match and stops, leaving the second "<T>" as it was.
    kit::MutableAttributedString next(QStringLiteral("<T><T>"));
    QBID3TagSubstitution::replaceNextTagIn(next, "<T>", "x<T>");
    EXPECT_EQ(next.string(), "x<T><T>");

    // Empty search text would match at each position, so it has to leave the string alone.
    kit::MutableAttributedString unchanged(QStringLiteral("abc"));
    QBID3TagSubstitution::replaceTagIn(unchanged, "", "x");
    EXPECT_EQ(unchanged.string(), "abc");
}

TEST_F(QBID3TagSubstitutionTest, TitleEqualToItsIdentifierConvertsOnce)
{
    // A string table whose title for an identifier is the identifier itself
    // makes every conversion replace a tag by itself.
    useStrings("\"TAGREPLACEMENT\" = \"<%@>\";\n\"TAGDEFAULT\" = \"[%@]\";\n"
               "\"ID3TAGS\" = \"TALB,TPE1\";\n\"ColumnTALB\" = \"TALB\";\n\"ColumnTPE1\" = \"x<TPE1>\";\n");
    EXPECT_EQ(plain(QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString("[TALB][TALB]"))),
              "<TALB><TALB>");
    // The title of TPE1 contains that identifier in display delimiters; a conversion that searched
    // its own output would nest it again.
    EXPECT_EQ(plain(QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString("[TPE1] [TPE1]"))),
              "<x<TPE1>> <x<TPE1>>");
}

TEST_F(QBID3TagSubstitutionTest, TransformsDelimitersInOnePass)
{
    // Replacing one delimiter after the other would turn "<" into ">" and then back, giving "<a<
    // b<". A single pass decides on each original character once.
    const kit::MutableAttributedString swapped =
        QBID3TagSubstitution::transformTagCharactersIn(kit::AttributedString("<a> b>"), "<", ">", ">", "<");
    EXPECT_EQ(swapped.string(), ">a< b<");
    const kit::MutableAttributedString none =
        QBID3TagSubstitution::transformTagCharactersIn(kit::AttributedString("abc"), "<", ">", "[", "]");
    EXPECT_EQ(none.string(), "abc");
}

TEST_F(QBID3TagSubstitutionTest, ReplacesPairsFromTheLastToTheFirst)
{
    // The last pair runs first, so its output is searched by the earlier pairs.
    const kit::MutableAttributedString result = QBID3TagSubstitution::replaceTagsIn(
        kit::AttributedString("a b"), {"x", "a", "unused"}, {"y", "x"});
    // "a" becomes "x", and the first pair then turns that into "y". The third pattern has no
    // replacement and is passed over.
    EXPECT_EQ(result.string(), "y b");
}

TEST_F(QBID3TagSubstitutionTest, OtherDelimitersWork)
{
    // Delimiters outside the basic plane, as a translation may choose.
    useStrings("\"TAGREPLACEMENT\" = \"\\U00AB%@\\U00BB\";\n\"TAGDEFAULT\" = \"{%@}\";\n"
               "\"ID3TAGS\" = \"TALB\";\n\"ColumnTALB\" = \"Album\";\n");
    EXPECT_EQ(plain(QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString("{TALB} {x}"))),
              QString::fromUtf8("\u00ABAlbum\u00BB \u00ABx\u00BB"));
    // The count follows the exchanged delimiters, so "<b>" is plain text here.
    EXPECT_EQ(QBID3TagSubstitution::numberOfTagsIn(kit::AttributedString(QString::fromUtf8("\u00ABa\u00BB <b>"))), 1);
}

TEST_F(QBID3TagSubstitutionTest, UnusableFormatFallsBackAndIsLogged)
{
    // Without a usable format every "T" would count as a delimiter.
    useStrings("\"TAGDEFAULT\" = \"[%@]\";\n\"ID3TAGS\" = \"TALB\";\n\"ColumnTALB\" = \"Album\";\n");
    QStringList lines;
    const kit::LogSink previous = kit::setLogSink([&](const QString& line) { lines << line; });
    const QString format = QBID3TagSubstitution::tagFormat();
    // The former sink returns before the first assertion, so a failing one cannot leave behind a
    // sink that refers to the local list.
    kit::setLogSink(previous);
    // Two characters beside the two of "%@" leave room for one delimiter on each side.
    EXPECT_EQ(format.size(), 4);
    EXPECT_TRUE(format.contains("%@"));
    EXPECT_NE(QBID3TagSubstitution::startingTagFormat(), "T");
    EXPECT_EQ(QBID3TagSubstitution::numberOfTagsIn(kit::AttributedString("TAGREPLACEMENT")), 0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("TAGREPLACEMENT"));
}

TEST_F(QBID3TagSubstitutionTest, ShippedStringTableHasUsableDistinctFormats)
{
    // The application's own table: the stored delimiters differ from the
    // display ones and every listed identifier has a title.
    kit::Bundle::setMainBundle(nullptr);
    // Reset after the bundle changes, so that the values below are built from the new table and
    // not from the fixture's.
    QBID3TagSubstitution::resetTables();
    const QString display = QBID3TagSubstitution::tagFormat();
    const QString stored = QBID3TagSubstitution::defaultTagFormat();
    EXPECT_TRUE(display.contains("%@"));
    EXPECT_TRUE(stored.contains("%@"));
    EXPECT_NE(QBID3TagSubstitution::startingTagFormat(), QBID3TagSubstitution::startingDefaultTagFormat());
    EXPECT_NE(QBID3TagSubstitution::endingTagFormat(), QBID3TagSubstitution::endingDefaultTagFormat());
    const QStringList ids = QBID3TagSubstitution::id3UnformattedTagArray();
    const QStringList titles = QBID3TagSubstitution::localizedUnformattedTagArray();
    ASSERT_FALSE(ids.isEmpty());
    // A key missing from the table comes back as the key itself, so a title equal to "Column" plus
    // the identifier means that no title exists. The list is checked for being empty first, as
    // this loop would then pass without testing anything.
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_NE(titles.at(i), "Column" + ids.at(i)) << ids.at(i).toStdString();
}
