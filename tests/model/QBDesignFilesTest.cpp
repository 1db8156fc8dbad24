/*
 * Checks that designs survive the trip from XML or a package directory into a QBDesignDocument and
 * back, and that a save, load or rename that goes wrong costs neither the stored package nor the
 * edits in memory. A typical test builds or reads a document, writes it, and then reads the result
 * into a second document, since the first may simply keep what it already holds. Packages live in
 * a temporary tree that the fixture activates before each test. The shell, the preview and file
 * fault hooks and the item registry are shared by the process, so tests that install a shell or
 * hook also take it out again.
 */
#include <cstring>
#include <cerrno>
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/Paths.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignFiles.h"
#include "model/QBGraphicsItem.h"
#include "model/QBImageItem.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "model/services/QBShellServices.h"
#include "model/WFTracks.h"
#include "support/TestEnv.h"
#include "support/PendingSaves.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <condition_variable>
#include <mutex>

namespace {

// The reader tests start from these lines, and CoreAttributeByKindAndHole compares a complete
// written file against them, so they have to match the writer's output byte for byte.
const QByteArray kPrologue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n";

// Records the save failures the shell is told about.
class RecordingShell : public QBShellServices {
public:
    // Constructing the recorder installs it and destroying it leaves no shell at all, not the one
    // from before. Create it ahead of the save to be watched, and never keep two at once.
    RecordingShell() { QBShellServices::setShared(this); }
    ~RecordingShell() override { QBShellServices::setShared(nullptr); }
    void failedToSaveNotify(const QString& name, const QString& reason) override
    {
        failures.push_back(name);
        reasons.push_back(reason);
    }
    // The two lists grow together: reasons[i] explains the failure of the design failures[i].
    std::vector<QString> failures;
    std::vector<QString> reasons;
};

// An item whose description cannot be made: the write of its design fails
// half way.
class FailingItem : public QBGraphicsItem {
public:
    // By class name it passes for an ordinary rectangle; the failure comes only when its arguments
    // are asked for.
    QString className() const override { return QStringLiteral("QBRectItem"); }
    std::optional<QString> argumentStringRepresentation(QBPackageFiles&) override
    {
        // The exception must not escape from the save: FailedWriteLeavesThePreviousPackage expects
        // a plain false and a report to the shell.
        throw std::runtime_error("no description");
    }
};

class DesignFilesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object, and with it a new tree, for each test, so names such
    // as "Beach" can be used again without meeting an older package.
    void SetUp() override { tree.activate(); }

    static std::shared_ptr<QBDesignDocument> named(const QString& name)
    {
        // The document gets its name but is not asked to load; a test calls loadIfNecessary() when
        // it wants the package of that name read.
        auto doc = std::make_shared<QBDesignDocument>();
        doc->setName(name);
        return doc;
    }
    static QByteArray write(QBDesignDocument& doc)
    {
        kit::FileResult error;
        // A failed write comes back as an empty array and the error is dropped, so it shows up in
        // the comparison the caller makes.
        return doc.dataRepresentation(QBDesignDocument::kDesignDocumentType, &error).value_or(QByteArray());
    }
    static std::shared_ptr<QBDesignDocument> read(const QByteArray& xml)
    {
        auto doc = std::make_shared<QBDesignDocument>();
        EXPECT_TRUE(doc->loadDataRepresentation(xml, QBDesignDocument::kDesignDocumentType).ok());
        return doc;
    }
    static QByteArray design(const QByteArray& rootAttributes, const QByteArray& body)
    {
        // The attributes are joined directly to the version, so a non-empty value has to begin
        // with a space. The body has to bring its own line ends.
        return kPrologue + "<Design version=\"2.0\"" + rootAttributes + ">\n" + body + "</Design>\n";
    }
    static QString packagePath(const QString& name) { return QBDesignDocument::computedFilenameWithName(name); }
    static void writePackage(const QString& name, const QByteArray& dataXml)
    {
        // An ASSERT in a helper leaves only the helper. The test that called it runs on, though it
        // is already marked as failed.
        ASSERT_TRUE(QDir().mkpath(packagePath(name)));
        ASSERT_TRUE(qmtest::writeFile(packagePath(name) + "/data.xml", dataXml));
    }

    qmtest::TempTree tree;
};

// ---- golden files

TEST_F(DesignFilesTest, GoldenFilesReadAndWriteBackByteIdentical)
{
    for (const char* name : {"designs/full.xml", "designs/factory.xml"}) {
        SCOPED_TRACE(name);
        const QByteArray golden = qmtest::readFile(qmtest::fixture(QString::fromLatin1(name)));
        // Stops at an empty fixture, which would otherwise show up as a confusing read error.
        ASSERT_FALSE(golden.isEmpty());
        auto doc = read(golden);
        EXPECT_EQ(write(*doc).toStdString(), golden.toStdString());
    }
}

TEST_F(DesignFilesTest, GoldenFullFileReadsEveryField)
{
    auto doc = read(qmtest::readFile(qmtest::fixture("designs/full.xml")));
    // The number of edits is not stored. A root without factory="TRUE" reads as 1, and one with it
    // as 0.
    EXPECT_EQ(doc->editModeChanges(), 1);
    ASSERT_EQ(doc->enumerateDesignElements().size(), 5u);
    EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("Disc"));

    auto disc = doc->nthDesignElementNamed("Disc", 0);
    ASSERT_EQ(disc->objectList().size(), 3u);
    EXPECT_EQ(disc->objectList()[0]->className(), QStringLiteral("QBRectItem"));
    EXPECT_EQ(disc->objectList()[1]->className(), QStringLiteral("QBOvalItem"));
    EXPECT_TRUE(disc->objectList()[1]->locked());
    EXPECT_EQ(disc->objectList()[2]->className(), QStringLiteral("QBLineItem"));
    EXPECT_TRUE(QBEqualHoleSize(disc->holeSize(), LARGEHOLE));

    // No colour is a value of its own, distinct from white, and has to come through as an empty
    // optional.
    EXPECT_FALSE(doc->nthDesignElementNamed("CDCover", 0)->backgroundColor().has_value());
    auto booklet = doc->nthDesignElementNamed("CDDoubleCover", 0);
    EXPECT_EQ(booklet->leftHalfPageNum(), 4);
    EXPECT_EQ(booklet->rightHalfPageNum(), 1);
    const QBHoleSize other = doc->nthDesignElementNamed("CDCore", 0)->holeSize();
    EXPECT_EQ(other.holeType, _OTHERHOLE);
    EXPECT_FLOAT_EQ(other.innerInset, 10);
    EXPECT_FLOAT_EQ(other.outerInset, 4);
    EXPECT_TRUE(QBEqualHoleSize(doc->nthDesignElementNamed("CDMini", 0)->holeSize(), SMALLHOLE));

    ASSERT_EQ(doc->tracks()->trackList().size(), 2);
    // XML cannot hold a bare ampersand in text or attributes, so the plain one here shows that the
    // value was decoded.
    EXPECT_EQ(doc->tracks()->trackAtIndex(0).value("TIT2").toString(), QStringLiteral("Salt & Sand"));
    EXPECT_EQ(doc->tracks()->trackAtIndex(1).value("XMAL").toString(), QStringLiteral("Shore"));
}

TEST_F(DesignFilesTest, GoldenFactoryFileIsUntouched)
{
    auto doc = read(qmtest::readFile(qmtest::fixture("designs/factory.xml")));
    EXPECT_EQ(doc->editModeChanges(), 0);
}

// ---- packages

TEST_F(DesignFilesTest, PackageWithTrackPictureRoundTrips)
{
    const QByteArray golden = qmtest::readFile(qmtest::fixture("designs/trackdata.xml"));
    // The length is spelled out because the bytes contain zeros: 8 for the signature, 2 zeros and
    // 6 letters make 16. Without it the array would end at the first zero, after 8 bytes, and a
    // loss in the binary part would go unseen.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0binary", 16);
    writePackage("Beach", golden);
    // The picture is a file beside data.xml, not part of it; the load has to bring it back as the
    // IMAG value of the first track.
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/trackdata1", picture));

    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());
    EXPECT_EQ(doc->tracks()->trackAtIndex(0).value("IMAG").toByteArray(), picture);

    // Nothing was really edited, so a change is counted by hand. That gives the save something to
    // clear, which the isDocumentEdited() check then looks at.
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml"), golden);
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/trackdata1"), picture);
}

TEST_F(DesignFilesTest, ChangesAfterTheFirstSaveAreNotReadOverByThePackage)
{
    // A new design is saved, then tracks come in (an import lands): loading
    // it again, as selecting it does, keeps them.
    auto doc = named("Fresh");
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    auto tracks = WFTracks::tracksWithTrackCount(0);
    tracks->setID3Tags({"TIT2"});
    tracks->addTrack(std::make_shared<QVariantMap>(QVariantMap{{"TIT2", "Imported"}}));
    doc->setTracks(tracks);
    doc->updateChangeCount(kit::Document::ChangeDone);
    // The package on disk now lacks the track, so reading it here would lose the import. The call
    // has to leave both the edited state and the very same tracks object in place.
    doc->loadIfNecessary();
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(doc->tracks(), tracks);
    ASSERT_TRUE(test::savedToDisk(*doc));
    // A second document has nothing in memory, so what it shows can only have come from the
    // package.
    auto again = named("Fresh");
    again->loadIfNecessary();
    ASSERT_EQ(again->tracks()->numberOfTracks(), 1);
    EXPECT_EQ(again->tracks()->trackAtIndex(0).value("TIT2").toString(), QStringLiteral("Imported"));
}

// The pictures named by designs/pictures.xml: two JPEGs and a PDF.
std::map<QString, QByteArray> pictureFiles()
{
    // Encoded once by the test and kept, because the comparisons further down want the very bytes
    // that were put into the package.
    auto jpeg = [](QColor color) {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(color);
        return qmtest::encodeImage(image, "jpeg");
    };
    const QByteArray pdf = qmtest::pdfPage({72, 36}, [](QPainter& p) { p.fillRect(QRectF(0, 0, 72, 36), Qt::blue); });
    return {{"1.jpg", jpeg(Qt::red)}, {"2.jpg", jpeg(Qt::green)}, {"1.pdf", pdf}};
}

TEST_F(DesignFilesTest, GoldenPicturePackageWritesBackTheSameFiles)
{
    // Has to come before the load: the checks below cast the items to QBImageItem, and the cast
    // gives null for an object of another class.
    QBImageItem::registerItemClass();
    const QByteArray golden = qmtest::readFile(qmtest::fixture("designs/pictures.xml"));
    ASSERT_FALSE(golden.isEmpty());
    const auto pictures = pictureFiles();
    writePackage("Pictures", golden);
    for (const auto& [name, bytes] : pictures)
        ASSERT_TRUE(qmtest::writeFile(packagePath("Pictures") + "/" + name, bytes));

    auto doc = named("Pictures");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());

    // Items naming one file share one picture, across elements too.
    auto disc = doc->nthDesignElementNamed("Disc", 0);
    auto cover = doc->nthDesignElementNamed("CDCover", 0);
    ASSERT_EQ(disc->objectList().size(), 4u);
    ASSERT_EQ(cover->objectList().size(), 2u);
    auto image = [](const QBGraphicsItemPtr& item) { return std::dynamic_pointer_cast<QBImageItem>(item); };
    // The first picture must be there before pictures are compared, since two missing ones would
    // also be equal. After that, equal pointers mean one shared picture, not merely two with the
    // same content.
    ASSERT_TRUE(image(disc->objectList()[0]) && image(disc->objectList()[0])->imageRep());
    EXPECT_EQ(image(disc->objectList()[0])->imageRep(), image(disc->objectList()[1])->imageRep());
    EXPECT_EQ(image(disc->objectList()[0])->imageRep(), image(cover->objectList()[0])->imageRep());
    EXPECT_NE(image(disc->objectList()[0])->imageRep(), image(disc->objectList()[2])->imageRep());
    EXPECT_EQ(image(cover->objectList()[1])->imageRep(), nullptr) << "no file: the placeholder";
    EXPECT_EQ(image(disc->objectList()[3])->filterString(), QStringLiteral("Mask,3"));
    // The ampersand and the quotes would break an XML attribute if they were written as they are,
    // so this value also tests the escaping in both directions.
    EXPECT_EQ(image(disc->objectList()[2])->filterString(), QStringLiteral("Sepia,0.75 & \"soft\""));

    // Written back: the same description and the same pictures, each once
    // and byte for byte.
    kit::FileResult error;
    // Builds the package in memory, so its content can be checked before a save to disk comes into
    // play.
    const auto wrapper = doc->fileWrapperRepresentation(QBDesignDocument::kDesignDocumentType, &error);
    ASSERT_TRUE(wrapper);
    std::vector<std::string> names;
    for (const auto& [name, child] : wrapper->fileWrappers())
        names.push_back(name.toStdString());
    // Six image items, one of them without a file, come down to three pictures and the
    // description. A picture written once for each item would add names here.
    EXPECT_EQ(names, (std::vector<std::string>{"1.jpg", "1.pdf", "2.jpg", "data.xml"}));
    EXPECT_EQ(wrapper->fileWrappers().at("data.xml")->regularFileContents().toStdString(), golden.toStdString());
    for (const auto& [name, bytes] : pictures)
        EXPECT_EQ(wrapper->fileWrappers().at(name)->regularFileContents(), bytes) << name.toStdString();

    // And through a save to disk.
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    EXPECT_EQ(qmtest::readFile(packagePath("Pictures") + "/data.xml"), golden);
    for (const auto& [name, bytes] : pictures)
        EXPECT_EQ(qmtest::readFile(packagePath("Pictures") + "/" + name), bytes) << name.toStdString();
    // Three pictures and data.xml make 4. Hidden files are counted too, so a temporary file left
    // in the package would be noticed.
    EXPECT_EQ(QDir(packagePath("Pictures")).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(DesignFilesTest, ASavedNewDesignIsNotReadAgainOverWhatIsShown)
{
    RecordingShell shell;
    // A new design drawn on its CD cover, which the editor shows.
    auto doc = named("Fresh");
    doc->setCurrentNthDesignElementNamed("CDCover", 0);
    // Held for the rest of the test: the checks after the save compare this pointer, so an equal
    // copy read from the package would not pass.
    const QBDesignElementPtr cover = doc->currentDesignElement();
    auto rect = std::make_shared<QBRectItem>();
    rect->setRectControlPointsOrigin({10, 20}, {110, 70});
    cover->objectList() = {rect};
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    // The save leaves the design and its package in step, so the package no longer counts as
    // something still to be read. If it did, the next load would replace the elements on show.
    EXPECT_FALSE(doc->hasUnreadPackage());

    // Whatever asks for its contents next gets the same objects: the editor
    // keeps editing what the design holds.
    doc->loadIfNecessary();
    EXPECT_EQ(doc->currentDesignElement(), cover);
    const auto elements = doc->designElementsAsArray();
    EXPECT_NE(std::find(elements.begin(), elements.end(), cover), elements.end());
    EXPECT_EQ(cover->objectList(), QBObjectList{rect});
    // Saved, it may be unloaded; read again, it is whole.
    doc->unloadIfLoaded();
    doc->loadIfNecessary();
    // After the unload the design holds newly read elements, so the cover is looked up again by
    // name and compared by its content, not by the earlier pointer.
    ASSERT_TRUE(doc->nthDesignElementNamed("CDCover", 0));
    EXPECT_EQ(doc->nthDesignElementNamed("CDCover", 0)->objectList().size(), 1u);
}

TEST_F(DesignFilesTest, DesignBuiltInCodeSurvivesSaveAndLoad)
{
    RecordingShell shell;
    auto doc = named("Trip/Beach");
    // The 3 does not come back: the file tells only factory designs from edited ones, so the
    // second document reads 1. Both counts write the same root line, which is why the byte
    // comparison below still holds.
    doc->setEditModeChanges(3);
    auto disc = doc->currentDesignElement();
    disc->setBackgroundColor(std::nullopt);
    // Neither of the standard holes, so the two insets have to be stored as numbers. Both values
    // fit into two decimals and come back exactly.
    disc->setHoleSize(QBHoleSize{_OTHERHOLE, 2.5f, 7.25f});
    auto rect = std::make_shared<QBRectItem>();
    rect->setRectControlPointsOrigin({10, 20}, {110, 70}, 45);
    rect->setLayer(1);
    auto oval = std::make_shared<QBOvalItem>();
    oval->setRectControlPointsOrigin({0, 0}, {50, 50});
    // The rectangle on layer 1 goes last because the reader puts background items first. Index 1
    // is therefore the turned rectangle before the save and after the load.
    disc->objectList() = {oval, rect};
    auto booklet = QBDesignElement::designElementWithName("DVDDoubleInsert", doc.get());
    // Both page numbers are set in one call, left first: 0 and 7. A left page of 0 is also what
    // the reader gives when the attribute is absent.
    booklet->setLeftHalfPageNum(0, 7);
    doc->addDesignElement(booklet);
    auto tracks = WFTracks::tracksWithTrackCount(1);
    tracks->setID3Tags({"TRCK"});
    tracks->addTrack(std::make_shared<QVariantMap>(QVariantMap{{"TRCK", "1"}}));
    doc->setTracks(tracks);

    ASSERT_TRUE(test::savedToDisk(*doc));
    EXPECT_TRUE(shell.failures.empty());
    // Written out instead of taken from packagePath(), so the layout on disk is itself under test:
    // the slash in the name turns into a folder, and the last part gets the .qmkd ending.
    const QString path = QDir(tree.dataHome()).filePath("quillmark/My Folders/Trip/Beach.qmkd/data.xml");
    const QByteArray first = qmtest::readFile(path);
    ASSERT_FALSE(first.isEmpty());

    auto again = named("Trip/Beach");
    again->loadIfNecessary();
    ASSERT_TRUE(again->loadedFromFile());
    // Reading and writing again must not change a byte; a value that is rounded differently the
    // second time would show here before the single fields are looked at.
    EXPECT_EQ(write(*again), first);
    auto readDisc = again->nthDesignElementNamed("Disc", 0);
    EXPECT_FALSE(readDisc->backgroundColor().has_value());
    EXPECT_FLOAT_EQ(readDisc->holeSize().innerInset, 2.5f);
    EXPECT_FLOAT_EQ(readDisc->holeSize().outerInset, 7.25f);
    ASSERT_EQ(readDisc->objectList().size(), 2u);
    EXPECT_FLOAT_EQ(readDisc->objectList()[1]->rotation(), 45);
    auto readBooklet = again->nthDesignElementNamed("DVDDoubleInsert", 0);
    EXPECT_EQ(readBooklet->leftHalfPageNum(), 0);
    EXPECT_EQ(readBooklet->rightHalfPageNum(), 7);
    EXPECT_EQ(again->tracks()->trackList().size(), 1);
}

// A new design saved for the first time is what its package holds: asking
// for its elements afterwards, as a text template's mix or a thumbnail does,
// keeps the elements shown and edited rather than reading the package over
// them, and the next edit is saved.
TEST_F(DesignFilesTest, ASavedNewDesignIsNotReadOverItself)
{
    RecordingShell shell;
    auto doc = named("Fresh");
    auto disc = doc->currentDesignElement();
    auto rect = std::make_shared<QBRectItem>();
    rect->setRectControlPointsOrigin({10, 20}, {110, 70});
    rect->setLayer(1);
    disc->objectList() = {rect};
    ASSERT_TRUE(test::savedToDisk(*doc));

    // A question that needs the elements may bring on a load, so it comes first; the identity
    // checks after it show whether one replaced the disc.
    EXPECT_TRUE(doc->containsDesignElementOfType("Disc"));
    EXPECT_EQ(doc->currentDesignElement(), disc);
    EXPECT_EQ(doc->nthDesignElementNamed("Disc", 0), disc);
    ASSERT_EQ(disc->objectList().size(), 1u);
    EXPECT_EQ(disc->objectList().front(), rect);

    auto oval = std::make_shared<QBOvalItem>();
    oval->setRectControlPointsOrigin({0, 0}, {50, 50});
    // The edit goes into the element held since before the save. If the design had swapped in
    // another one, the oval would be missing from the second save and the count of 2 at the end
    // would fail.
    disc->objectList().push_back(oval);
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    auto again = named("Fresh");
    again->loadIfNecessary();
    EXPECT_EQ(again->nthDesignElementNamed("Disc", 0)->objectList().size(), 2u);
}

TEST_F(DesignFilesTest, TracksAreLeftOutWhenNotSaved)
{
    auto doc = named("A");
    auto tracks = WFTracks::tracksWithTrackCount(1);
    tracks->setID3Tags({"TRCK"});
    tracks->addTrack(std::make_shared<QVariantMap>(QVariantMap{{"TRCK", "1"}}));
    doc->setTracks(tracks);
    EXPECT_TRUE(write(*doc).contains("<Tracks"));
    // Despite its name this call sets the option: tracks are written by default, as the check
    // before it shows, and passing false leaves them out.
    doc->doesSaveTracks(false);
    EXPECT_FALSE(write(*doc).contains("<Tracks"));
}

// ---- the writer's fixed lines

TEST_F(DesignFilesTest, RootLineFollowsEditsInTheEditFunction)
{
    auto doc = named("A");
    doc->setEditModeChanges(0);
    // The line breaks on both sides pin the whole root line, so an additional attribute would fail
    // the test too.
    EXPECT_TRUE(write(*doc).contains("\n<Design version=\"2.0\" factory=\"TRUE\">\n"));
    doc->setEditModeChanges(1);
    EXPECT_TRUE(write(*doc).contains("\n<Design version=\"2.0\">\n"));
}

TEST_F(DesignFilesTest, CoreAttributeByKindAndHole)
{
    // An empty `hole` leaves the element with the default of its kind, which is what the first
    // three cases are about.
    struct Case {
        const char* kind;
        std::optional<QBHoleSize> hole;
        const char* expected; // the element line
    };
    // A Disc starts with the large hole, written as FALSE, and a CDMini with the small one,
    // written as TRUE. A CDCover has no core attribute, and neither has a Disc set to NOHOLE. Any
    // other hole writes its insets with two decimals, so 10 and 4 become OTHER,10.00,4.00.
    const std::vector<Case> cases = {
        {"Disc", std::nullopt, "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n"},
        {"CDMini", std::nullopt,
         "<DesignElement type=\"CDMini\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"TRUE\">\n"},
        {"CDCover", std::nullopt, "<DesignElement type=\"CDCover\" background=\"1.00, 1.00, 1.00, 1.00\">\n"},
        {"Disc", QBHoleSize{_OTHERHOLE, 10, 4},
         "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"OTHER,10.00,4.00\">\n"},
        {"Disc", NOHOLE, "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\">\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto doc = named("A");
        auto element = QBDesignElement::designElementWithName(c.kind, doc.get());
        if (c.hole)
            element->setHoleSize(*c.hole);
        doc->addDesignElement(element);
        // A new design already has a Disc of its own. When the case is a Disc as well, two of them
        // carry that name, so the one that is not `element` has to be picked for deletion, to
        // leave only the element under test.
        doc->deleteDesignElement(doc->nthDesignElementNamed("Disc", 0) == element
                                     ? doc->nthDesignElementNamed("Disc", 1)
                                     : doc->nthDesignElementNamed("Disc", 0));
        ASSERT_EQ(doc->enumerateDesignElements().size(), 1u);
        EXPECT_EQ(write(*doc).toStdString(),
                  (kPrologue + "<Design version=\"2.0\" factory=\"TRUE\">\n" + c.expected + "</DesignElement>\n"
                   + "</Design>\n")
                      .toStdString());
    }
}

TEST_F(DesignFilesTest, NumbersStayTheSameFromSaveToSave)
{
    // The element is given as it would stand in a file, often with more digits than the writer
    // keeps; `written` is what the first save has to make of it.
    struct Case {
        const char* label;
        QByteArray element;
        const char* written; // a part the first save must write
    };
    // 1e39 is beyond the range of a float, so it is held at the largest one, whose digits the
    // first case spells out. The stroke width of -0.001 would round to a negative zero, which the
    // loop forbids. For 0.001, 359.999 and -0.004 degrees the height must be followed directly by
    // the layer, meaning that no rotation is written, while 12.3456 is kept as 12.35.
    const std::vector<Case> cases = {
        {"a core too large for a float",
         "<DesignElement type=\"Disc\" core=\"OTHER,1e39,4\">\n</DesignElement>\n",
         "core=\"OTHER,340282346638528859811704183484516925440.00,4.00\""},
        {"a zero-width oval turned a little",
         "<DesignElement type=\"Disc\">\n<QBOvalItem x=\"10.00\" y =\"20.00\" w=\"0.00\" h=\"40.00\" "
         "rotation=\"0.555\" layer=\"0\" color=\"0.00, 0.00, 0.00, 1.00\" strokeWidth=\"-0.001\"/>\n"
         "</DesignElement>\n",
         "w=\"0.00\""},
        // Rotations the two decimals cannot hold are rounded as they are
        // read: one that rounds to a whole turn reads as none.
        {"a rectangle turned 0.001 degrees",
         "<DesignElement type=\"Disc\">\n<QBRectItem x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" "
         "rotation=\"0.001\" layer=\"0\"/>\n</DesignElement>\n",
         "h=\"40.00\" layer"},
        {"a rectangle turned 359.999 degrees",
         "<DesignElement type=\"Disc\">\n<QBRectItem x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" "
         "rotation=\"359.999\" layer=\"0\"/>\n</DesignElement>\n",
         "h=\"40.00\" layer"},
        {"a rectangle turned -0.004 degrees",
         "<DesignElement type=\"Disc\">\n<QBRectItem x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" "
         "rotation=\"-0.004\" layer=\"0\"/>\n</DesignElement>\n",
         "h=\"40.00\" layer"},
        {"a rectangle turned 12.3456 degrees",
         "<DesignElement type=\"Disc\">\n<QBRectItem x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" "
         "rotation=\"12.3456\" layer=\"0\"/>\n</DesignElement>\n",
         "rotation=\"12.35\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto first = read(design("", c.element));
        ASSERT_TRUE(first);
        const QByteArray once = write(*first);
        EXPECT_TRUE(once.contains(c.written)) << once.toStdString();
        // The entire output is searched, not just the attribute of the case, so a negative zero or
        // a number that is not finite fails the test wherever it turns up.
        EXPECT_FALSE(once.contains("-0.00") || once.contains("inf") || once.contains("nan")) << once.toStdString();
        QByteArray previous = once;
        // The first save may round, but from then on nothing may move. Three more rounds, each
        // reading the last output, would catch a value that creeps by a hundredth with every save.
        for (int save = 0; save < 3; ++save) {
            auto again = read(previous);
            ASSERT_TRUE(again);
            const QByteArray next = write(*again);
            EXPECT_EQ(next.toStdString(), previous.toStdString());
            previous = next;
        }
    }
}

// ---- the reader's rules, older forms included

TEST_F(DesignFilesTest, CoreValuesRead)
{
    struct Case {
        const char* value;
        QBHoleSize expected;
    };
    // Letter case does not matter for TRUE and FALSE. After OTHER an absent inset counts as 6 and
    // an unreadable one as 0, so "OTHER,3" gives 3 and 6, and "OTHER,x,2.5" gives 0 and 2.5.
    const std::vector<Case> cases = {
        {"TRUE", SMALLHOLE},
        {"true", SMALLHOLE},
        {"FALSE", LARGEHOLE},
        {"False", LARGEHOLE},
        {"OTHER,10.00,4.00", {_OTHERHOLE, 10, 4}},
        {"OTHER", {_OTHERHOLE, 6, 6}},
        {"OTHER,3", {_OTHERHOLE, 3, 6}},
        {"OTHER,x,2.5", {_OTHERHOLE, 0, 2.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The first piece is made a QByteArray because c.value is a plain C string, and two of
        // those cannot be joined with +.
        auto doc = read(design("", QByteArray("<DesignElement type=\"Disc\" core=\"") + c.value
                                       + "\">\n</DesignElement>\n"));
        const QBHoleSize hole = doc->currentDesignElement()->holeSize();
        EXPECT_EQ(hole.holeType, c.expected.holeType);
        EXPECT_FLOAT_EQ(hole.innerInset, c.expected.innerInset);
        EXPECT_FLOAT_EQ(hole.outerInset, c.expected.outerInset);
    }
}

TEST_F(DesignFilesTest, FactoryAndPageNumbersRead)
{
    struct Case {
        const char* root;
        const char* pages;
        int edits;
        int left, right;
    };
    // Only the word true, in either letter case, marks a factory design and gives 0 edits; YES or
    // no attribute at all gives 1. An absent page number reads as 0, each side on its own.
    const std::vector<Case> cases = {
        {"", "", 1, 0, 0},
        {" factory=\"TRUE\"", " leftPageNumber=\"3\"", 0, 3, 0},
        {" factory=\"true\"", " rightPageNumber=\"5\"", 0, 0, 5},
        {" factory=\"YES\"", " leftPageNumber=\"2\" rightPageNumber=\"9\"", 1, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        auto doc = read(design(c.root, QByteArray("<DesignElement type=\"CDDoubleCover\"") + c.pages
                                           + ">\n</DesignElement>\n"));
        EXPECT_EQ(doc->editModeChanges(), c.edits);
        auto element = doc->nthDesignElementNamed("CDDoubleCover", 0);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->leftHalfPageNum(), c.left);
        EXPECT_EQ(element->rightHalfPageNum(), c.right);
    }
}

TEST_F(DesignFilesTest, BackgroundItemsComeFirstWhateverTheFileOrder)
{
    // The x values name the items: 1 to 4 in file order, on layers 1, 0, 1, 0. Sorted with the
    // background first they read 2, 4, 1, 3, so items of one layer keep their order among
    // themselves.
    auto doc = read(design("", "<DesignElement type=\"Disc\">\n"
                               "<QBRectItem x=\"1.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\" layer=\"1\"/>\n"
                               "<QBOvalItem x=\"2.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\" layer=\"0\"/>\n"
                               "<QBRectItem x=\"3.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\" layer=\"1\"/>\n"
                               "<QBRectItem x=\"4.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\" layer=\"0\"/>\n"
                               "</DesignElement>\n"));
    const QBObjectList& list = doc->currentDesignElement()->objectList();
    ASSERT_EQ(list.size(), 4u);
    const float expected[] = {2, 4, 1, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(list[i]->xPosition(), expected[i]) << i;
}

TEST_F(DesignFilesTest, OlderAndStrangeContentIsSkipped)
{
    // Only the CDCover and its rectangle are left. An unknown tag, the bare base class, an unknown
    // kind of element, an element without a type and the search text are each passed over without
    // failing the read. The rectangle has no layer attribute and is still accepted.
    auto doc = read(kPrologue + "<Design version=\"1.0\">\n" + QByteArray("<DesignElement type=\"CDCover\">\n"
                                               "<Unknown a=\"1\"/>\n"
                                               "<QBGraphicsItem x=\"1.00\"/>\n"
                                               "<QBRectItem x=\"1.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\"/>\n"
                                               "</DesignElement>\n"
                                               "<DesignElement type=\"NoSuchKind\">\n</DesignElement>\n"
                                               "<DesignElement>\n</DesignElement>\n"
                                               "<QueryText>{\\rtf1 x}</QueryText>\n") + "</Design>\n");
    ASSERT_EQ(doc->enumerateDesignElements().size(), 1u);
    EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("CDCover"));
    EXPECT_EQ(doc->currentDesignElement()->objectList().size(), 1u);
}

TEST_F(DesignFilesTest, RootWithoutElementsGivesOneCurrentDisc)
{
    // A root without elements is a valid file, not an error: read() expects success, and the
    // design ends up with a single empty disc.
    auto doc = read(design("", ""));
    ASSERT_EQ(doc->enumerateDesignElements().size(), 1u);
    EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("Disc"));
    EXPECT_TRUE(doc->currentDesignElement()->objectList().empty());
}

TEST_F(DesignFilesTest, CurrentElementIsTheFirstDiscElseTheFirst)
{
    // With no disc in the file the first element becomes the current one. The second file has its
    // disc behind a cover, and there the disc wins in spite of its place.
    auto doc = read(design("", "<DesignElement type=\"CDCover\">\n</DesignElement>\n"
                               "<DesignElement type=\"DVDCover\">\n</DesignElement>\n"));
    EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("CDCover"));
    doc = read(design("", "<DesignElement type=\"CDCover\">\n</DesignElement>\n"
                          "<DesignElement type=\"Disc\">\n</DesignElement>\n"));
    EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("Disc"));
}

TEST_F(DesignFilesTest, UnreadableDataChangesNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The third case is well-formed XML with the wrong root, so parsing alone is not enough to
    // accept a file. The second opens elements and never closes them.
    const std::vector<Case> cases = {
        {"not XML", "this is not a design"},
        {"cut short", kPrologue + "<Design version=\"2.0\">\n<DesignElement type=\"CDCover\">\n"},
        {"other root", kPrologue + "<Tracks types=\"TRCK\">\n</Tracks>\n"},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = named("A");
        // Neither the 0 of a new design nor the 1 or 0 a read would set, so a failed read that
        // touched the count would give itself away.
        doc->setEditModeChanges(4);
        EXPECT_FALSE(doc->loadDataRepresentation(c.bytes, QBDesignDocument::kDesignDocumentType).ok());
        EXPECT_FALSE(doc->loadedFromFile());
        EXPECT_EQ(doc->editModeChanges(), 4);
        EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("Disc"));
    }
}

// ---- search text

TEST_F(DesignFilesTest, SearchTextIsWrittenOnlyForPreviewTexts)
{
    auto doc = named("A");
    auto oval = std::make_shared<QBOvalItem>();
    auto rect = std::make_shared<QBRectItem>();
    doc->currentDesignElement()->objectList() = {oval, rect};
    EXPECT_FALSE(write(*doc).contains("<QueryText>"));

    // The hook captures the local items by reference and is set on the class, so it must be gone
    // before this test returns. It is cleared straight after the write, ahead of the first ASSERT.
    QBDesignFiles::setPreviewTextHook([&](QBGraphicsItem& item, QBTagProcessor*) -> std::optional<QString> {
        if (&item == oval.get())
            return QStringLiteral("Salt & <Sand>");
        if (&item == rect.get())
            return QStringLiteral("Tide");
        return std::nullopt;
    });
    const QByteArray xml = write(*doc);
    QBDesignFiles::setPreviewTextHook({});
    const qsizetype start = xml.indexOf("<QueryText>");
    // A missing element gives -1, and mid(-1) would return the complete file, leaving the checks
    // below to search text outside the QueryText.
    ASSERT_GE(start, 0);
    // The search text is the last thing in the root, behind the elements.
    EXPECT_TRUE(xml.endsWith("</QueryText>\n</Design>\n"));
    const QByteArray query = xml.mid(start);
    EXPECT_TRUE(query.contains("Salt &amp; &lt;Sand&gt;")) << query.toStdString();
    EXPECT_TRUE(query.contains("Tide"));
    EXPECT_TRUE(query.contains("{\\rtf1"));
    // The written file still reads, QueryText skipped.
    auto again = read(xml);
    EXPECT_EQ(again->currentDesignElement()->objectList().size(), 2u);
}

// ---- saving

TEST_F(DesignFilesTest, UnreadablePackageIsNeverOverwritten)
{
    // Installed before the first save, so the refused one is recorded and can be counted.
    RecordingShell shell;
    const QByteArray broken = kPrologue + "<Design version=\"2.0\">\n<DesignElement type=\"Disc\"";
    writePackage("Beach", broken);

    auto doc = named("Beach");
    doc->loadIfNecessary();
    EXPECT_FALSE(doc->loadedFromFile());
    // Stays set on the document after the failed load and tells this design from one that has no
    // package yet. A save is refused while it holds; otherwise the nearly empty design in memory
    // would replace a file that might still be repaired.
    EXPECT_TRUE(doc->packageUnreadable());
    EXPECT_FALSE(test::savedToDisk(*doc));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml"), broken);
    ASSERT_EQ(shell.failures.size(), 1u);
    EXPECT_EQ(shell.failures[0], QStringLiteral("Beach"));

    auto direct = named("Beach");
    // Reading the package directly reports the same damage through its result, without a load by
    // name.
    EXPECT_FALSE(direct->readFromFile(packagePath("Beach"), QBDesignDocument::kDesignDocumentType).ok());

    // Once the package reads again the design saves as usual.
    writePackage("Beach", design("", ""));
    // The failed attempt did not count as loaded, so this call tries again. Its success also lifts
    // the refusal to save.
    doc->loadIfNecessary();
    EXPECT_TRUE(doc->loadedFromFile());
    EXPECT_TRUE(test::savedToDisk(*doc));
}

TEST_F(DesignFilesTest, PackageWithoutDataFileIsUnreadable)
{
    // The directory is there but has no data.xml. That counts as a damaged package, not as a new
    // design, so the save must not put a file into it.
    ASSERT_TRUE(QDir().mkpath(packagePath("Empty")));
    auto doc = named("Empty");
    doc->loadIfNecessary();
    EXPECT_TRUE(doc->packageUnreadable());
    EXPECT_FALSE(test::savedToDisk(*doc));
    EXPECT_TRUE(QDir(packagePath("Empty")).isEmpty());
}

TEST_F(DesignFilesTest, FailedWriteLeavesThePreviousPackage)
{
    RecordingShell shell;
    const QByteArray previous = qmtest::readFile(qmtest::fixture("designs/factory.xml"));
    writePackage("Beach", previous);
    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());
    // Only the copy in memory gets this item, and it breaks the write after the design has loaded
    // normally from a good package.
    doc->currentDesignElement()->objectList().push_back(std::make_shared<FailingItem>());
    doc->updateChangeCount(kit::Document::ChangeDone);

    EXPECT_FALSE(test::savedToDisk(*doc));
    // The change still counts as unsaved, so a later save would try again.
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(shell.failures.size(), 1u);
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml"), previous);
    // Lists the folder that holds the package, hidden entries included: neither a half-written
    // temporary package nor a backup may be left beside it.
    EXPECT_EQ(QDir(QFileInfo(packagePath("Beach")).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Beach.qmkd"});
}

TEST_F(DesignFilesTest, AFullDiskGivesTheSystemsReason)
{
    RecordingShell shell;
    auto doc = named("Beach");
    doc->currentDesignElement()->objectList().push_back(std::make_shared<QBRectItem>());
    // The hook is asked at each file step and returns an error number to make that step fail, or 0
    // to let it go on. Only writing fails here. It is shared by the process, so it is removed
    // right after the save and before any check can end the test.
    kit::setFileFaultHookForTesting([](kit::FileStep step, const QByteArray&) {
        return step == kit::FileStep::Write ? ENOSPC : 0;
    });
    EXPECT_FALSE(test::savedToDisk(*doc));
    kit::setFileFaultHookForTesting({});
    ASSERT_EQ(shell.reasons.size(), 1u);
    EXPECT_EQ(shell.reasons[0], QString::fromLocal8Bit(std::strerror(ENOSPC)));
}

// ---- saving behind the main thread

std::shared_ptr<QBRectItem> rectOfWidth(float width)
{
    auto rect = std::make_shared<QBRectItem>();
    // The left edge is at 10 and the right one at 10 + width, so without rotation the bounds are
    // exactly `width` wide; rectOfWidth(30) spans 10 to 40.
    rect->setRectControlPointsOrigin(kit::Point(10, 10), kit::Point(10 + width, 30));
    return rect;
}

TEST_F(DesignFilesTest, SaveReturnsWhileTheDiskHoldsTheWriteAndIsDoneOnlyOnceWritten)
{
    auto doc = named("Beach");
    doc->currentDesignElement()->objectList().push_back(rectOfWidth(30));
    doc->updateChangeCount(kit::Document::ChangeDone);
    {
        test::HeldSyncs disk;
        // True means only that the save was accepted. The write goes on elsewhere, and its outcome
        // is known once the pending saves are finished.
        ASSERT_TRUE(doc->saveDocument());
        // Waits until the writer has really reached the hold. Without this the checks below might
        // run before the write has begun and prove nothing.
        ASSERT_TRUE(disk.waitUntilHeld());
        // Back on the main thread with the write still held: not saved yet.
        EXPECT_TRUE(doc->isSavePending());
        EXPECT_TRUE(doc->isDocumentEdited());
        // A reader of the package meanwhile gets what is being written.
        auto reader = named("Beach");
        reader->loadIfNecessary();
        ASSERT_TRUE(reader->loadedFromFile());
        ASSERT_EQ(reader->currentDesignElement()->objectList().size(), 1u);
        EXPECT_FLOAT_EQ(reader->currentDesignElement()->objectList()[0]->boundsWithRotation().size.width, 30);
        // The write cannot end while it is held, so the short wait has to give up and return
        // false, and giving up must not mark the design as saved.
        EXPECT_FALSE(QBDesignDocument::finishPendingSaves(50));
        EXPECT_TRUE(doc->isDocumentEdited());
        disk.release();
        // Must come after the release, or it would run into its time limit. Once it has returned
        // true, the pending and edited flags are up to date, as the checks after the block expect.
        EXPECT_TRUE(QBDesignDocument::finishPendingSaves(test::kSaveWaitMs));
    }
    EXPECT_FALSE(doc->isSavePending());
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(qmtest::readFile(packagePath("Beach") + "/data.xml").contains("QBRectItem"));
}

TEST_F(DesignFilesTest, ALaterSaveOfThePackageLandsAfterTheEarlierOne)
{
    auto doc = named("Beach");
    auto rect = rectOfWidth(30);
    doc->currentDesignElement()->objectList().push_back(rect);
    doc->updateChangeCount(kit::Document::ChangeDone);
    {
        test::HeldSyncs disk;
        ASSERT_TRUE(doc->saveDocument());
        // Makes sure that the first write, with the width of 30, is under way before the rectangle
        // is changed.
        ASSERT_TRUE(disk.waitUntilHeld());
        // Edited while the first is written: the first's end does not mark
        // the design saved, the second's does.
        rect->setRectControlPointsOrigin(kit::Point(10, 10), kit::Point(87, 30));
        doc->updateChangeCount(kit::Document::ChangeDone);
        ASSERT_TRUE(doc->saveDocument());
        // A third with nothing new adds no write.
        ASSERT_TRUE(doc->saveDocument());
        // No explicit wait follows: the checks after the block count on both writes having ended
        // by the time `disk` goes out of scope.
        disk.release();
    }
    EXPECT_FALSE(doc->isDocumentEdited());
    auto again = named("Beach");
    again->loadIfNecessary();
    ASSERT_TRUE(again->loadedFromFile());
    ASSERT_EQ(again->currentDesignElement()->objectList().size(), 1u);
    // The second edit spans 10 to 87, which makes 77. A width of 30 would mean that the first
    // write landed last or that the second was dropped.
    EXPECT_FLOAT_EQ(again->currentDesignElement()->objectList()[0]->boundsWithRotation().size.width, 77);
}

TEST_F(DesignFilesTest, AWriteThatFailsOnTheWriterIsReportedAndTheDesignKept)
{
    RecordingShell shell;
    const QByteArray previous = qmtest::readFile(qmtest::fixture("designs/factory.xml"));
    writePackage("Beach", previous);
    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());
    // Taken before the edit, so the test does not depend on how many items the fixture holds.
    const size_t before = doc->currentDesignElement()->objectList().size();
    doc->currentDesignElement()->objectList().push_back(rectOfWidth(30));
    doc->updateChangeCount(kit::Document::ChangeDone);
    {
        test::HeldSyncs disk;
        ASSERT_TRUE(doc->saveDocument());
        ASSERT_TRUE(disk.waitUntilHeld());
        // With the write still held there is nothing to report yet; the failure may reach the
        // shell only after the writer has met the error.
        EXPECT_TRUE(shell.failures.empty());
        // Lets the held write go on with an I/O error, so the failure happens on the writer, long
        // after saveDocument() has returned true.
        disk.release(EIO);
    }
    ASSERT_EQ(shell.failures.size(), 1u);
    EXPECT_EQ(shell.failures[0], QStringLiteral("Beach"));
    EXPECT_EQ(shell.reasons[0], QString::fromLocal8Bit(std::strerror(EIO)));
    EXPECT_TRUE(doc->lastSaveFailed());
    EXPECT_TRUE(doc->isDocumentEdited());
    // Nothing lost: the edit is in memory and the old package on disk whole.
    EXPECT_EQ(doc->currentDesignElement()->objectList().size(), before + 1);
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml"), previous);
    // An unload would throw away the only copy of the edit, so a design with unsaved changes has
    // to ignore the request.
    doc->unloadIfLoaded();
    EXPECT_EQ(doc->currentDesignElement()->objectList().size(), before + 1);
    // The next save writes it.
    EXPECT_TRUE(test::savedToDisk(*doc));
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_NE(qmtest::readFile(packagePath("Beach") + "/data.xml"), previous);
}

TEST_F(DesignFilesTest, InvalidNamesAreNeverSaved)
{
    RecordingShell shell;
    // One name climbs out of the library at once, one is empty, and one starts in a folder and
    // climbs out from there. Each has to be refused with one report to the shell, which makes the
    // 3 counted below.
    for (const char* name : {"../Escape", "", "Trip/../../x"}) {
        SCOPED_TRACE(name);
        auto doc = named(name);
        EXPECT_FALSE(test::savedToDisk(*doc));
    }
    EXPECT_EQ(shell.failures.size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(QDir(tree.dataHome()).filePath("Escape.qmkd")));
}

// ---- renaming

TEST_F(DesignFilesTest, RenameMovesThePackage)
{
    struct Case {
        const char* from;
        const char* to;
    };
    // A change of letter case alone, a move into a folder that does not exist yet, and a move back
    // out of one. The first case needs a file system that tells upper and lower case apart, since
    // the old path must be gone while the new one exists.
    const std::vector<Case> cases = {{"Beach", "beach"}, {"Beach", "Trip/Beach"}, {"Trip/Beach", "Home"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        writePackage(c.from, design("", ""));
        auto doc = named(c.from);
        EXPECT_TRUE(doc->renameDocument(c.to));
        EXPECT_EQ(doc->name(), QString::fromUtf8(c.to));
        EXPECT_FALSE(QFileInfo::exists(packagePath(c.from)));
        // The new name with TMP behind it must not be left on disk once the rename is over.
        EXPECT_FALSE(QFileInfo::exists(packagePath(QString::fromUtf8(c.to) + "TMP")));
        EXPECT_EQ(qmtest::readFile(packagePath(c.to) + "/data.xml"), design("", ""));
        // The cases share one tree, so each clears away its result; otherwise the Trip/Beach of
        // the second would still be there when the third sets up its own.
        QDir(packagePath(c.to)).removeRecursively();
    }
}

TEST_F(DesignFilesTest, RenameNeverRemovesAnotherPackage)
{
    writePackage("Beach", design("", ""));
    // Differs from Beach in the factory attribute. With equal contents, an overwritten Shore could
    // not be told from an untouched one.
    const QByteArray other = design(" factory=\"TRUE\"", "");
    writePackage("Shore", other);
    auto doc = named("Beach");
    EXPECT_FALSE(doc->renameDocument("Shore"));
    // A refused rename has to leave the name alone too, or the design would point at the package
    // of the other one.
    EXPECT_EQ(doc->name(), QStringLiteral("Beach"));
    EXPECT_EQ(qmtest::readFile(packagePath("Shore") + "/data.xml"), other);
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml"), design("", ""));
    EXPECT_FALSE(QFileInfo::exists(packagePath("ShoreTMP")));
}

TEST_F(DesignFilesTest, RenameWithoutPackageOnlyRenames)
{
    auto doc = named("Nowhere");
    // With nothing on disk to move this still succeeds, and it must not create a package under the
    // new name.
    EXPECT_TRUE(doc->renameDocument("Somewhere"));
    EXPECT_EQ(doc->name(), QStringLiteral("Somewhere"));
    EXPECT_FALSE(QFileInfo::exists(packagePath("Somewhere")));
}

TEST_F(DesignFilesTest, RenameRefusesNamesOutsideTheLibrary)
{
    writePackage("Beach", design("", ""));
    auto doc = named("Beach");
    // Every name is tried on the same document, so a refusal that changed its state would also
    // upset the next round. The package is looked for once more after the loop.
    for (const char* name : {"../Out", "a/../../b", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(doc->renameDocument(name));
        EXPECT_EQ(doc->name(), QStringLiteral("Beach"));
    }
    EXPECT_TRUE(QFileInfo::exists(packagePath("Beach") + "/data.xml"));
}

} // namespace
