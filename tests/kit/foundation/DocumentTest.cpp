/*
 * Checks how a Document counts unsaved changes, picks its display name, supplies an undo manager
 * and passes its content to and from disk. The two document types defined here each override a
 * pair of representation methods, one pair working in bytes and the other in a FileWrapper folder,
 * and the file tests reach them through writeToFile and readFromFile. Paths come from a temporary
 * tree held by the fixture, so a test writes a document there and reads it back with a fresh
 * object. Failures travel as FileResult values, which the tests inspect.
 */
#include "kit/foundation/Document.h"

#include "kit/foundation/UndoManager.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

using kit::Document;
using kit::FileResult;
using kit::FileWrapper;

namespace {

struct ChangeCase {
    const char* name;
    std::vector<Document::ChangeType> changes;
    int count;
    bool edited;
};

// The flag follows a count other than 0, not one above 0: a single undo on a fresh document gives
// -1 and still reads as edited. Clearing sets the count to 0 whatever came before, so done,
// cleared, undone runs 1, 0, -1.
const std::vector<ChangeCase> kChanges = {
    {"new", {}, 0, false},
    {"done", {Document::ChangeDone}, 1, true},
    {"done then undone", {Document::ChangeDone, Document::ChangeUndone}, 0, false},
    {"undone past the save", {Document::ChangeUndone}, -1, true},
    {"done twice undone once", {Document::ChangeDone, Document::ChangeDone, Document::ChangeUndone}, 1, true},
    {"cleared after changes", {Document::ChangeDone, Document::ChangeDone, Document::ChangeCleared}, 0, false},
    {"change after clearing", {Document::ChangeDone, Document::ChangeCleared, Document::ChangeUndone}, -1, true},
};

TEST(DocumentTest, ChangeKindsMoveTheEditedFlag)
{
    for (const ChangeCase& c : kChanges) {
        Document doc;
        for (Document::ChangeType change : c.changes)
            doc.updateChangeCount(change);
        EXPECT_EQ(doc.changeCount(), c.count) << c.name;
        EXPECT_EQ(doc.isDocumentEdited(), c.edited) << c.name;
    }
}

TEST(DocumentTest, DisplayNameComesFromTheFileName)
{
    Document doc;
    doc.setFileName("/designs/My Folders/Trip/Beach.qmkd");
    EXPECT_EQ(doc.displayName(), "Beach");
    // Only the last suffix is dropped, so a dot inside the name survives.
    doc.setFileName("/designs/with.dots.qmkd");
    EXPECT_EQ(doc.displayName(), "with.dots");
}

TEST(DocumentTest, UntitledDocumentsAreNumberedAndKeepTheirNumber)
{
    Document first;
    Document second;
    const QString a = first.displayName();
    const QString b = second.displayName();
    EXPECT_TRUE(a.startsWith("Untitled")) << a.toStdString();
    EXPECT_TRUE(b.startsWith("Untitled ")) << b.toStdString();
    EXPECT_NE(a, b);
    // Asking again must give the same name; a number drawn anew for each call would fail here.
    EXPECT_EQ(first.displayName(), a);
    first.setFileName("/x/Named.qmkd");
    EXPECT_EQ(first.displayName(), "Named");
}

TEST(DocumentTest, SubclassesOverrideTheDisplayName)
{
    struct Named : Document {
        QString displayName() const override { return "Trip/Beach"; }
    } doc;
    EXPECT_EQ(doc.displayName(), "Trip/Beach");
}

TEST(DocumentTest, UndoManagerIsOwnedGivenOrAbsent)
{
    Document doc;
    EXPECT_TRUE(doc.hasUndoManager());
    // The pointer is fetched twice, since a manager made afresh for each call would lose the undo
    // steps registered with the one before.
    kit::UndoManager* own = doc.undoManager();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(doc.undoManager(), own);

    kit::UndoManager shared;
    doc.setUndoManager(&shared);
    EXPECT_EQ(doc.undoManager(), &shared);

    doc.setHasUndoManager(false);
    EXPECT_FALSE(doc.hasUndoManager());
    EXPECT_EQ(doc.undoManager(), nullptr);

    // Switching undo back on does not bring the given manager back: the document supplies one that
    // is neither null nor shared.
    doc.setHasUndoManager(true);
    EXPECT_NE(doc.undoManager(), nullptr);
    EXPECT_NE(doc.undoManager(), &shared);
}

// A document stored as one file.
struct TextDocument : Document {
    QString text;
    // An empty text still gives a value, an empty byte array, and so counts as a representation
    // rather than a failure.
    std::optional<QByteArray> dataRepresentation(const QString&, FileResult*) override { return text.toUtf8(); }
    FileResult loadDataRepresentation(const QByteArray& data, const QString&) override
    {
        text = QString::fromUtf8(data);
        return {};
    }
};

// A document stored as a package folder.
struct PackageDocument : Document {
    QByteArray body;
    QByteArray picture;
    bool failWriting = false;

    std::shared_ptr<FileWrapper> fileWrapperRepresentation(const QString&, FileResult* error) override
    {
        if (failWriting) {
            *error = FileResult::failure("no representation");
            return nullptr;
        }
        auto package = FileWrapper::directory();
        package->addRegularFile(body, "data.xml");
        package->addRegularFile(picture, "image1.jpg");
        return package;
    }
    FileResult readFromFileWrapper(const FileWrapper& wrapper, const QString& type) override
    {
        if (!wrapper.isDirectory())
            return FileResult::failure("not a package");
        const auto& files = wrapper.fileWrappers();
        const auto data = files.find("data.xml");
        if (data == files.end())
            return FileResult::failure(type + ": no data.xml");
        body = data->second->regularFileContents();
        const auto image = files.find("image1.jpg");
        // The picture is optional: a package without image1.jpg loads with an empty one, which
        // also drops the picture of an earlier read.
        picture = image == files.end() ? QByteArray() : image->second->regularFileContents();
        return {};
    }
};

class DocumentFileTest : public ::testing::Test {
protected:
    qmtest::TempTree tree_;
};

TEST_F(DocumentFileTest, SingleFileDocumentRoundTrips)
{
    TextDocument out;
    // The accented letter takes two bytes in UTF-8, so a wrong encoding shows up that plain ASCII
    // would hide.
    out.text = QString::fromUtf8("Caf\u00e9 label");
    const QString path = tree_.path("label.txt");
    ASSERT_TRUE(out.writeToFile(path, "Text").ok());
    EXPECT_EQ(qmtest::readFile(path), out.text.toUtf8());

    TextDocument in;
    ASSERT_TRUE(in.readFromFile(path, "Text").ok());
    EXPECT_EQ(in.text, out.text);
    EXPECT_TRUE(in.fileName().isEmpty()); // reading does not adopt the path
    EXPECT_FALSE(in.isDocumentEdited());
}

TEST_F(DocumentFileTest, PackageDocumentRoundTripsAndReplacesTheOldPackage)
{
    PackageDocument doc;
    doc.body = "<Design/>";
    doc.picture = QByteArray(3000, 'j');
    const QString path = tree_.path("Beach.qmkd");
    ASSERT_TRUE(doc.writeToFile(path, "QuillmarkDesign").ok());
    // The second write meets an existing package, which has to give way to the new body without
    // leaving a temporary entry beside it.
    doc.body = "<Design version=\"2.0\"/>";
    ASSERT_TRUE(doc.writeToFile(path, "QuillmarkDesign").ok());

    PackageDocument in;
    ASSERT_TRUE(in.readFromFile(path, "QuillmarkDesign").ok());
    EXPECT_EQ(in.body, doc.body);
    EXPECT_EQ(in.picture, doc.picture);
    EXPECT_EQ(QDir(tree_.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".tmp"),
              QStringList());
}

TEST_F(DocumentFileTest, FailuresAreReportedAndLeaveTheFileAlone)
{
    const QString path = tree_.path("Beach.qmkd");
    PackageDocument good;
    good.body = "old";
    ASSERT_TRUE(good.writeToFile(path, "QuillmarkDesign").ok());

    PackageDocument bad;
    bad.failWriting = true;
    const FileResult written = bad.writeToFile(path, "QuillmarkDesign");
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.message(), "no representation");
    // The failing document was aimed at the path of the good one, so the old body shows that the
    // package in place was not removed on the way to the error.
    EXPECT_EQ(qmtest::readFile(path + "/data.xml"), "old");

    Document plain; // the base class neither reads nor writes
    EXPECT_FALSE(plain.writeToFile(tree_.path("x"), "Any").ok());
    EXPECT_FALSE(plain.readFromFile(path, "Any").ok());
    TextDocument text;
    EXPECT_FALSE(text.readFromFile(path, "Text").ok()) << "a folder is no single-file document";
    EXPECT_FALSE(text.readFromFile(tree_.path("missing"), "Text").ok());
}

} // namespace
