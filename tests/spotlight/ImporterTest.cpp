// The importer on every kind of file it may be handed: each answers TRUE
// with the title from the file name and the design's text, or no text.
#include "SpotlightFixture.h"

#include "kit/textsystem/Font.h"
#include "kit/graphics/Color.h"

#include <QDir>
#include <functional>

using namespace spotlight;
using qmtest::ArchiveMember;

namespace {

// Writes one file of each kind, imports it through the loaded bundle and compares the handled
// flag, title and text in one step. Most cases are rows of a table, each with a function that
// makes its file just before the import. Unreadable content still counts as handled and gives an
// empty text. Two limits are tested from both sides: the size of data.xml, 16 << 20 = 16777216
// bytes, and the number of archive members passed before it. The last test calls the bundle's
// exported steps directly, where a missing text is nullopt.
constexpr qint64 kCap = qint64(16) << 20;

// A data.xml just past the cap whose text would otherwise be read.
QByteArray overTheCap()
{
    QByteArray xml = dataXml({rtf(QStringLiteral("hidden"))});
    // Pads with blanks between elements, which leaves the design's content as it was. Adding kCap
    // - size + 1 bytes to the present size gives exactly kCap + 1.
    xml.insert(xml.indexOf("<DesignElement"), QByteArray(kCap - xml.size() + 1, ' '));
    EXPECT_EQ(xml.size(), kCap + 1);
    return xml;
}

// Bold, red and plain paragraphs, as the platform's RTF writer gives them.
QByteArray styledRtf()
{
    // The ranges below count characters in this string: "Bold line" is 0 to 8, the line break is 9
    // and "Red line" is 10 to 17. Changing the words means changing the ranges.
    kit::MutableAttributedString text(kit::AttributedString(QStringLiteral("Bold line\nRed line\nPlain")));
    text.addAttribute(kit::FontAttributeName,
                      QVariant::fromValue(kit::Font::fontWithFamily(QStringLiteral("DejaVu Sans"), kit::BoldFontMask, 14)),
                      kit::Range(0, 9));
    text.addAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(kit::Color::calibratedRGB(1, 0, 0)), kit::Range(10, 8));
    return kit::RTFWriter::write(text);
}

// One case of the table: make receives the full path and creates the file there, and title and
// text are what the import must then answer.
struct Row {
    const char* name;
    QString file; // relative to the fixture folder
    std::function<void(const QString& path)> make;
    QString title;
    QString text;
};

class ImporterTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return tree_.path(QStringLiteral("docs/") + relative); }
    qmtest::TempTree tree_;
};

TEST_F(ImporterTest, AnswersTheTitleAndTextOfEveryKindOfFile)
{
    const QStringList texts = {QStringLiteral("Sun"), QStringLiteral("Sand & <Sea>")};
    const QString written = QStringLiteral("Sun\nSand & <Sea>");
    // Makes a package that holds only a data.xml. The inner lambda copies the bytes because it
    // runs long after the argument has gone. A failed ASSERT in it leaves only that lambda, and
    // the import is still tried.
    auto writeXml = [](const QByteArray& xml) {
        return [xml](const QString& p) { ASSERT_TRUE(qmtest::writeFile(p + "/data.xml", xml)); };
    };
    auto archiveOf = [](std::vector<ArchiveMember> members) {
        return [members](const QString& p) { ASSERT_TRUE(qmtest::writeFile(p, qmtest::handMadeArchive(members))); };
    };
    // The folder and 4100 images put 4101 members before data.xml, too many for its text to be
    // found. With 4096 before it, the text is still read, as ReadsWhatLiesJustWithinTheCaps shows.
    std::vector<ArchiveMember> manyBefore{{"./design/", ArchiveMember::Folder}};
    for (int i = 0; i < 4100; ++i)
        manyBefore.push_back({"./design/image" + std::to_string(i) + ".jpg", ArchiveMember::File, "j"});
    manyBefore.push_back({"./design/data.xml", ArchiveMember::File, dataXml({rtf("far in")})});

    // The files share one folder, so each row needs a file name of its own. Rows with no expected
    // text still expect a title, taken from the file name without its last extension:
    // "Mix.final.qmkd" gives "Mix.final".
    const std::vector<Row> rows = {
        {"a package", "Beach Party.qmkd", [&](const QString& p) { saveDesign(p, texts); }, "Beach Party", written},
        {"an archive, dot-slash names", "Beach Party.qmkdz",
         [&](const QString& p) { saveDesign(p + ".src", texts); compress(p + ".src", p); }, "Beach Party", written},
        {"an archive, plain names", "Plain.qmkdz",
         [&](const QString& p) { saveDesign(p + ".src", texts); compress(p + ".src", p, kit::Archive::MemberNames::Plain); },
         "Plain", written},
        {"a compressed template without data.xml", "Sunset.qmktz",
         [](const QString& p) {
             // A sound archive with other members but no data.xml, so the empty text comes from
             // the absent member and not from a read error.
             ASSERT_TRUE(qmtest::writeFile(p + ".src/preview.jpg", "jpeg"));
             ASSERT_TRUE(qmtest::writeFile(p + ".src/properties.plist", "<plist/>"));
             compress(p + ".src", p, kit::Archive::MemberNames::Plain);
         },
         "Sunset", ""},
        {"an empty QueryText before a full one", "Second.qmkd", writeXml(dataXml({"", rtf("the second")})), "Second", "the second"},
        {"no QueryText", "Silent.qmkd", writeXml(dataXml({})), "Silent", ""},
        {"bad XML", "Broken.qmkd", writeXml(kPrologue + "<Design><QueryText>{\\rtf1 x}</Design>"), "Broken", ""},
        {"bold, coloured, multi-paragraph RTF", "Styled.qmkd", writeXml(dataXml({styledRtf()})), "Styled",
         "Bold line\nRed line\nPlain"},
        {"several dots in the name", "Mix.final.qmkd", writeXml(dataXml({rtf("mixed")})), "Mix.final", "mixed"},
        {"a missing path", "Nowhere.qmkdz", [](const QString&) {}, "Nowhere", ""},
        {"a folder without data.xml", "Empty.qmkd", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, "Empty", ""},
        {"a file that is no archive", "Notes.qmkdz",
         [](const QString& p) { ASSERT_TRUE(qmtest::writeFile(p, dataXml({rtf("not packed")}))); }, "Notes", ""},
        {"a link member named data.xml", "Linked.qmkdz",
         archiveOf({{"./design/", ArchiveMember::Folder}, {"./design/data.xml", ArchiveMember::Symlink, {}, "/etc/passwd"}}),
         "Linked", ""},
        {"a data.xml past the cap in a package", "Huge.qmkd", writeXml(overTheCap()), "Huge", ""},
        {"a gzip bomb of a data.xml", "Bomb.qmkdz",
         archiveOf({{"./design/", ArchiveMember::Folder}, {"./design/data.xml", ArchiveMember::File, overTheCap()}}), "Bomb", ""},
        {"many members before data.xml", "Crowded.qmkdz", archiveOf(manyBefore), "Crowded", ""},
    };
    // One importer serves all rows, so a file it cannot read must not spoil the answers for those
    // after it.
    auto importer = loadImporter();
    ASSERT_TRUE(importer);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.make(path(row.file));
        // A null QString equals an empty one, so this comparison alone would not notice a missing
        // text attribute; importFile checks for that separately.
        EXPECT_EQ(importFile(*importer, path(row.file)), (Imported{true, row.title, row.text}));
    }
}

// Within the caps the same kinds of content are read: the caps, not the
// content, refuse the rows above.
TEST_F(ImporterTest, ReadsWhatLiesJustWithinTheCaps)
{
    QByteArray xml = overTheCap();
    // Takes out one padding blank, which brings the file from kCap + 1 to exactly kCap bytes: a
    // file of the cap's own size is still read.
    xml.remove(xml.indexOf("<DesignElement") - 1, 1);
    ASSERT_TRUE(qmtest::writeFile(path("Full.qmkd/data.xml"), xml));
    std::vector<ArchiveMember> members{{"./design/", ArchiveMember::Folder}};
    // The top folder is passed over too.
    for (int i = 0; i < 4095; ++i)
        members.push_back({"./design/image" + std::to_string(i) + ".jpg", ArchiveMember::File, "j"});
    members.push_back({"./design/data.xml", ArchiveMember::File, dataXml({rtf("far in")})});
    ASSERT_TRUE(qmtest::writeFile(path("Crowded.qmkdz"), qmtest::handMadeArchive(members)));

    auto importer = loadImporter();
    ASSERT_TRUE(importer);
    EXPECT_EQ(importFile(*importer, path("Full.qmkd")), (Imported{true, "Full", "hidden"}));
    EXPECT_EQ(importFile(*importer, path("Crowded.qmkdz")), (Imported{true, "Crowded", "far in"}));
}

TEST_F(ImporterTest, ExportedStepsAnswerAsTheImportDoes)
{
    auto importer = loadImporter();
    ASSERT_TRUE(importer);
    using Unwrap = std::optional<QString> (*)(const QString&);
    using FromXml = std::optional<QString> (*)(const QByteArray&);
    using FromArchive = std::optional<QByteArray> (*)(const QString&);
    using ReaderName = QString (*)();
    // The aliases above spell out the signatures by hand and the cast cannot check them, so they
    // must be changed together with the exported functions.
    auto unwrap = reinterpret_cast<Unwrap>(importer->symbol("UnwrapContentForFile"));
    auto fromXml = reinterpret_cast<FromXml>(importer->symbol("UnwrappedXMLContentFrom"));
    auto fromArchive = reinterpret_cast<FromArchive>(importer->symbol("dataFromCompressedFileAtPath"));
    auto readerName = reinterpret_cast<ReaderName>(importer->symbol("tarTaskName"));
    ASSERT_TRUE(unwrap && fromXml && fromArchive && readerName);

    saveDesign(path("A.qmkd"), {QStringLiteral("alpha")});
    compress(path("A.qmkd"), path("A.qmkdz"));
    EXPECT_EQ(unwrap(path("A.qmkd")), QStringLiteral("alpha"));
    // This step returns the raw bytes of data.xml, equal to the package's own file; taking the
    // text out of them is left to UnwrappedXMLContentFrom.
    EXPECT_EQ(fromArchive(path("A.qmkdz")), qmtest::readFile(path("A.qmkd/data.xml")));
    EXPECT_EQ(unwrap(path("missing")), std::nullopt) << "nil, not an empty text";
    // The import gives an empty text for the same content, in the "no QueryText" row; only at this
    // level can no text be told from an empty one.
    EXPECT_EQ(fromXml(dataXml({})), std::nullopt);
    EXPECT_EQ(fromXml("<Design><QueryText>not rtf</QueryText></Design>"), std::nullopt) << "unreadable RTF";
    EXPECT_EQ(fromXml("<Design><Other><QueryText>{\\rtf1 deep}</QueryText></Other></Design>"), std::nullopt)
        << "only the root's own children";
    EXPECT_EQ(readerName(), QStringLiteral("libarchive")) << "the archive is read in process";
}

} // namespace
