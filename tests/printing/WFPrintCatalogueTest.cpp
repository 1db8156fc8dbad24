// Assembling the catalogue from the bundle's, the shared and the user's file.
#include "PrintingFixture.h"

#include <QFile>

using qmtest::paperXML;
using qmtest::papersXML;
using qmtest::PrintingTest;

namespace {

// The maker name that passes the edition filter. The match is exact, including case, as the
// EditionFilter test shows.
constexpr char kEdition[] = "Quinvale/ZARVO";
// Two dates a year apart, enough to make one definition of a paper earlier or later than another.
constexpr char d2006[] = "2006-05-01 12:00:00 +0000";
constexpr char d2007[] = "2007-05-01 12:00:00 +0000";

// Writes catalogue files to the places the controller reads from, then loads them with a new
// controller and compares short strings in order.
class WFPrintCatalogueTest : public PrintingTest {
protected:
    // Loads the three files (an empty text leaves that file out) and answers
    // "uuid:name" of every paper in catalogue order.
    QStringList load(const QByteArray& bundle, const QByteArray& shared, const QByteArray& user)
    {
        // The bundle is set even when its text is empty, whereas an empty shared or user text just
        // skips the write. A file left by an earlier call in the same test therefore stays in
        // place until the test removes it.
        useBundle(bundle);
        if (!shared.isEmpty())
            EXPECT_TRUE(qmtest::writeFile(sharedPaperFile(), shared));
        if (!user.isEmpty())
            EXPECT_TRUE(qmtest::writeFile(userPaperFile(), user));
        // A controller of its own rather than the shared one, so the list starts empty on each
        // call and the result comes from this load alone.
        WFPrintController controller;
        controller.loadPapers();
        QStringList result;
        for (const auto& p : controller.papers())
            result << p->UUID() + ":" + p->name();
        return result;
    }
};

} // namespace

// When two files define the same UUID, the later date wins. The winner is appended instead of
// taking the old place, so the order of the result shows which of the two happened.
TEST_F(WFPrintCatalogueTest, ReplacementByDate)
{
    struct Case {
        const char* label;
        const char* bundleDate;
        const char* userDate;
        QStringList expected;
    };
    // Paper A is defined in both files and B only in the bundle. A replacement gives B, A:user and
    // anything else gives A:bundle, B:b. A missing or unreadable date ranks below a real one, and
    // a tie keeps the paper read first.
    const Case cases[] = {
        {"later user file replaces and moves to the end", d2006, d2007, {"B:b", "A:user"}},
        {"earlier user file is dropped", d2007, d2006, {"A:bundle", "B:b"}},
        {"equal dates keep the first read", d2006, d2006, {"A:bundle", "B:b"}},
        {"a missing date is earlier than any", "", d2006, {"B:b", "A:user"}},
        {"a missing new date never replaces", d2006, "", {"A:bundle", "B:b"}},
        {"two missing dates are equal", "", "", {"A:bundle", "B:b"}},
        {"a bad date counts as missing", "not a date", d2006, {"B:b", "A:user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // B keeps the same date throughout, so its position moves only when A is replaced.
        const QStringList got
            = load(papersXML({paperXML("A", "bundle", kEdition, c.bundleDate), paperXML("B", "b", kEdition, d2006)}), {},
                   papersXML({paperXML("A", "user", kEdition, c.userDate)}));
        EXPECT_EQ(got, c.expected);
        // Takes the user file away so that the next round starts without it.
        QFile::remove(userPaperFile());
    }
}

TEST_F(WFPrintCatalogueTest, EditionFilter)
{
    // A paper from another maker is still kept when this property is exactly "true". That is why D
    // stays while E, with "TRUE", is dropped.
    const QByteArray dtd = "<property id=\"directtodisc\">true</property>";
    const QStringList got = load(
        papersXML({paperXML("S", "shipped", kEdition, d2006)}),
        papersXML({paperXML("A", "kept", kEdition, d2006), paperXML("B", "other brand", "Acme", d2006),
                   paperXML("C", "no manufacturer", "", d2006), paperXML("D", "disc", "Acme", d2006, dtd),
                   paperXML("E", "TRUE is not true", "Acme", d2006, "<property id=\"directtodisc\">TRUE</property>"),
                   paperXML("F", "case matters", "quinvale/zarvo", d2006)}),
        papersXML({paperXML("G", "user's own brand", "Acme", d2007)}));
    // F shows that the maker name is compared with its case, C that an empty maker does not pass,
    // and G that the user's own file is filtered like the shared one.
    EXPECT_EQ(got, QStringList({"S:shipped", "A:kept", "D:disc"}));
}

TEST_F(WFPrintCatalogueTest, TheShippedCatalogueKeepsEveryMaker)
{
    // Papers read from the bundle skip the maker filter, so B and C would both stay. B goes
    // because the shared file redefines it with a later date, and that new definition does not
    // pass the filter.
    const QStringList got = load(
        papersXML({paperXML("A", "edition", kEdition, d2006), paperXML("B", "other brand", "Acme", d2006),
                   paperXML("C", "no manufacturer", "", d2006)}),
        papersXML({paperXML("B", "rebranded", "Acme", d2007)}), {});
    // A later definition from the shared file is filtered as any other.
    EXPECT_EQ(got, QStringList({"A:edition", "C:no manufacturer"}));
}

TEST_F(WFPrintCatalogueTest, AFilteredReplacementRemovesTheOld)
{
    // The later definition of A first displaces the old one and is then itself filtered out, so
    // neither remains. Filtering before the dates are compared would wrongly leave A:a in the
    // list.
    const QStringList got = load(papersXML({paperXML("A", "a", kEdition, d2006), paperXML("B", "b", kEdition, d2006)}),
                                 papersXML({paperXML("A", "rebranded", "Acme", d2007)}), {});
    EXPECT_EQ(got, QStringList({"B:b"}));
}

TEST_F(WFPrintCatalogueTest, ThreeFilesInOrderAndBrokenFilesSkipped)
{
    struct Case {
        const char* label;
        QByteArray shared;
        QStringList expected;
    };
    // The user file is read after the shared one, so C appearing in each result shows that a
    // broken file does not stop the load.
    const QByteArray user = papersXML({paperXML("C", "user", kEdition, d2006)});
    // The truncated file contributes nothing, not even the UUID it had begun. The wrong root holds
    // a valid paper, so the root's name alone must rule it out. The binary text gives its length
    // of 10 because it starts with a zero byte, which would otherwise end it at once.
    const Case cases[] = {
        {"all three", papersXML({paperXML("B", "shared", kEdition, d2006)}), {"A:bundle", "B:shared", "C:user"}},
        {"not well-formed", "<papers><paper><uuid>B</uuid>", {"A:bundle", "C:user"}},
        {"another root", "<catalogue>" + paperXML("B", "shared", kEdition, d2006) + "</catalogue>", {"A:bundle", "C:user"}},
        {"not XML at all", QByteArray("\x00\x01\x02garbage", 10), {"A:bundle", "C:user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(load(papersXML({paperXML("A", "bundle", kEdition, d2006)}), c.shared, user), c.expected);
    }
}

TEST_F(WFPrintCatalogueTest, MissingFilesContributeNothing)
{
    // The empty load has to come first, because the second call writes a user file that load()
    // would not remove.
    EXPECT_EQ(load({}, {}, {}), QStringList());
    EXPECT_EQ(load({}, {}, papersXML({paperXML("C", "user", kEdition, d2006)})), QStringList({"C:user"}));
}

TEST_F(WFPrintCatalogueTest, OtherChildrenOfPapersAreIgnored)
{
    // Element names are matched with their case, so a capitalised Paper is passed over just like
    // the unrelated note, and the real paper between them is still read.
    EXPECT_EQ(load(papersXML({"<note>hi</note>", paperXML("A", "a", kEdition, d2006), "<Paper><uuid>Z</uuid></Paper>"}),
                   {}, {}),
              QStringList({"A:a"}));
}

TEST_F(WFPrintCatalogueTest, CapsOnUntrustedFiles)
{
    // Too many papers: the ones past the cap are not read.
    QList<QByteArray> many;
    // The running number gives each paper its own UUID. Repeated ones would replace one another
    // and shrink the count for a different reason.
    for (int i = 0; i < WFPrintController::kMaxPapersPerFile + 5; ++i)
        many << paperXML(QString::number(i), "p" + QString::number(i), kEdition, d2006);
    EXPECT_EQ(load({}, papersXML(many), {}).size(), WFPrintController::kMaxPapersPerFile);

    // Too many slots in one paper.
    QByteArray labels;
    // Three slots more than the cap. The paper itself survives with the extra slots cut off,
    // rather than being rejected.
    for (int i = 0; i < WFPrintPaper::kMaxLabelsPerPaper + 3; ++i)
        labels += "<label type=\"Disc\" x=\"1\" y=\"1\" width=\"1\" height=\"1\"/>";
    const auto paper = readPaper(papersXML({paperXML("A", "a", kEdition, d2006, labels)}));
    EXPECT_EQ(int(paper->printLabels().size()), WFPrintPaper::kMaxLabelsPerPaper);

    // A file over the size cap is skipped without reading it.
    QByteArray big = papersXML({paperXML("A", "big", kEdition, d2006)});
    // Trailing spaces after the root element are still well-formed XML, so the size is the one
    // reason left for skipping this file.
    big.append(QByteArray(int(WFPrintController::kMaxFileBytes), ' '));
    // Still there from the first part of this test, and its papers would otherwise show up in the
    // result.
    QFile::remove(sharedPaperFile());
    EXPECT_EQ(load({}, {}, big), QStringList());

    // Something that is not a regular file is skipped.
    QFile::remove(userPaperFile());
    // A directory now stands at the path of the user file. Creating it is asserted because a path
    // with nothing there could also make the load answer false and hide what is being tested.
    ASSERT_TRUE(QDir().mkpath(userPaperFile()));
    std::vector<WFPrintPaperPtr> papers;
    EXPECT_FALSE(WFPrintController::loadPapersWithContentsOfFile(userPaperFile(), papers));
}

TEST_F(WFPrintCatalogueTest, LoadingAgainReplacesTheListWhole)
{
    useBundle(papersXML({paperXML("A", "a", kEdition, d2006)}));
    WFPrintController controller;
    controller.loadPapers();
    // A copy of the list, which keeps the first load's papers alive while the controller replaces
    // its own.
    const auto before = controller.papers();
    ASSERT_EQ(before.size(), 1u);
    // Written between the two loads, so B can get into the list only if the files are read again.
    ASSERT_TRUE(qmtest::writeFile(userPaperFile(), papersXML({paperXML("B", "b", kEdition, d2006)})));
    controller.loadPapers();
    const auto after = controller.papers();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0].get(), before[0].get()); // new objects; the old one lives on with its holders
    EXPECT_EQ(before[0]->name(), "a");
}
