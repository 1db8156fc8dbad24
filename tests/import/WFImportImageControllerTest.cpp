// The picture import sheet's logic: albums, the thumbnail loader, montages,
// dropped files and the hand-over to the destination view. Helpers are the
// fake one (replies from a table) and the real pictures-folder helper on
// fixture folders.
#include "canvas/CanvasFixture.h"
#include "import/WFFactoryPictureSource.h"
#include "import/WFImportImageController.h"

#include "kit/foundation/Paths.h"
#include "kit/graphics/Image.h"
#include "kit/ui/Event.h"
#include "kit/ui/MatrixView.h"
#include "import/WFImportImageCell.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBImageItem.h"
#include "model/services/QBPictureDestinationInterface.h"
#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The directory macro has to expand to a string literal, because it is joined to the file name at
// compile time. Tests that use this path run the real helper over folders they write under
// home/Pictures.
const QString kPicturesHelper = QStringLiteral(QUILLMARK_IMAGE_HELPER_DIR "/quillmark-images-pictures");

// RGB32 carries no alpha, which suits JPEG. The tests tell pictures apart by their pixel size, so
// the colour rarely matters.
QByteArray jpeg(int w, int h, QColor colour = Qt::darkCyan)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return qmtest::encodeImage(image, "jpeg");
}

// The 72 is the resolution passed to the encoder. It lets a test compare a bitmap's size in points
// with its size in pixels, as the dropped files test does.
QByteArray png(int w, int h, QColor colour = Qt::magenta)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return qmtest::encodeImage(image, "png", 72);
}

// The fake helper's table maps a command to a reply, and a reply is an object with its value under
// "result". The "log" entry used further down is a plain path and is not wrapped.
QJsonObject result(const QJsonValue& v) { return QJsonObject{{QStringLiteral("result"), v}}; }

// Records what it is handed, and whether the file was there then.
class Destination : public QBPictureDestinationInterface {
public:
    // The bytes have to be read during this call, because cover art and montages arrive in files
    // that no longer exist once import() has returned. Four bytes are enough to recognise a PNG or
    // a PDF by its signature.
    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb) override
    {
        const QStringList files = pb->propertyListForType(kit::NSFilenamesPboardType).toStringList();
        handed += files;
        for (const QString& f : files)
            firstBytes.append(qmtest::readFile(f).left(4));
        return true;
    }
    // Both lists grow over successive calls and match by index, as long as a test does not clear
    // just one of them.
    QStringList handed;
    QList<QByteArray> firstBytes;
};

// Members are destroyed in reverse order, so the folder tree outlives the controller that reads
// from it. The controller is this fixture's own, not the shared one that the Factory test uses.
class ImageControllerTest : public ::testing::Test {
protected:
    void SetUp() override { tree.activate(); }

    // Each call asks for the same folder and the same name, "fake", so a test that calls it twice
    // is switching tables, not running two helpers side by side. The path is checked with EXPECT
    // because gtest's ASSERT macros need a function returning void.
    QString fakeHelper(const QJsonObject& table)
    {
        const QString path = qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER),
                                                       tree.path(QStringLiteral("helpers")), QStringLiteral("fake"),
                                                       table);
        EXPECT_FALSE(path.isEmpty());
        return path;
    }

    // True means that the loader has stopped, not that it finished its album: after a cancel this
    // also returns true while fullyLoaded() is false. It returns false if the time limit passes
    // first.
    bool waitForLoader() { return qmtest::waitUntil([this] { return !controller.isLoading(); }, 20000); }

    // An image library with `n` pictures of 600 x 400 and thumbnails of
    // 60 x 40, plus entries that must not be read.
    QString makeLibrary(int n)
    {
        // A picture and its thumbnail share a file name, one in the library folder and one in
        // Thumbnails. With 600 x 400 against 60 x 40, a width of 600 proves that the whole picture
        // was read.
        const QString library = WFImportImageController::imageLibrariesFolder() + QStringLiteral("/Sample");
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            EXPECT_TRUE(qmtest::writeFile(library + QLatin1Char('/') + name, jpeg(600, 400)));
            EXPECT_TRUE(qmtest::writeFile(library + QStringLiteral("/Thumbnails/") + name, jpeg(60, 40)));
        }
        // A link out of the library and a file of another kind.
        EXPECT_TRUE(qmtest::writeFile(tree.path(QStringLiteral("home/secret.jpg")), jpeg(10, 10)));
        // The link has a picture's extension and leads to a real JPEG, so only its target outside
        // the library can rule it out. Tests that expect exactly n cells depend on both this entry
        // and the text file being skipped.
        QFile::link(tree.path(QStringLiteral("home/secret.jpg")), library + QStringLiteral("/Thumbnails/zz.jpg"));
        EXPECT_TRUE(qmtest::writeFile(library + QStringLiteral("/Thumbnails/notes.txt"), "text"));
        return library;
    }

    // The source kind and path are set before the sheet opens, since opening it starts the load. A
    // failed ASSERT here returns from this function only; the calling test is marked as failed but
    // runs on.
    void openLibrary(const QString& library)
    {
        controller.setImportApp(WFImportImageController::ImageLibrary);
        controller.setScriptPath(library);
        controller.doImportImage(nullptr, &destination);
        ASSERT_TRUE(waitForLoader());
    }

    qmtest::TempTree tree;
    WFImportImageController controller;
    Destination destination;
};

TEST_F(ImageControllerTest, PreselectionSectionsAndTheRememberedAlbum)
{
    // The first row names the preselected album, and the list proper starts after it. Beach is
    // therefore expected although Alps is the first album listed. A row with an empty title, such
    // as "Events", is a section.
    const QJsonArray albums{QJsonArray{"Beach", "event:2"}, QJsonArray{"", "Events"}, QJsonArray{"Alps", "event:1"},
                            QJsonArray{"Beach", "event:2"}, QJsonArray{"", "-"},      QJsonArray{"", "Tags"},
                            QJsonArray{"cats", "tag:1"}};
    controller.setScriptPath(fakeHelper({{"albums", result(albums)}, {"thumbnails", result(QJsonArray())}}));
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    EXPECT_EQ(controller.selectedAlbumTitle(), QStringLiteral("Beach"));
    ASSERT_TRUE(controller.selectAlbum(QStringLiteral("cats")));
    EXPECT_FALSE(controller.selectAlbum(QStringLiteral("Tags"))); // a section is no album
    ASSERT_TRUE(waitForLoader());
    // Reopened, the sheet keeps the album the user chose.
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    // The helper still preselects Beach, so getting "cats" shows that the user's choice wins over
    // the preselection.
    EXPECT_EQ(controller.selectedAlbumTitle(), QStringLiteral("cats"));
    // No preselection: the first album is taken.
    controller.setScriptPath(fakeHelper({{"albums", result(QJsonArray{QJsonArray{"", ""}, QJsonArray{"", "Events"},
                                                                      QJsonArray{"Alps", "event:1"}})}}));
    // The result is ignored on purpose: neither "none" nor the remembered "cats" is in the new
    // list, so the sheet has to fall back. The new list's first row is blank and "Events" is a
    // section, which leaves Alps.
    controller.selectAlbum(QStringLiteral("none"));
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    EXPECT_EQ(controller.selectedAlbumTitle(), QStringLiteral("Alps"));
}

TEST_F(ImageControllerTest, CoverArtRepeatedOnEveryTrackShowsOnce)
{
    // The picture travels inside the reply as base64 text, not as a path, so there is no file of
    // its own that an import could hand over.
    const QJsonObject picture{{"data", QString::fromLatin1(png(20, 20).toBase64())}};
    controller.setImportApp(WFImportImageController::MusicLibrary);
    // The table has one "coverart" reply, so all five items counted by "countitems" come back with
    // the same cover. Five equal covers must end up as one cell.
    controller.setScriptPath(fakeHelper({{"albums", result(QJsonArray{QJsonArray{"Album", "Library"},
                                                                      QJsonArray{"Album", "Library"}})},
                                         {"countitems", result(5)},
                                         {"coverart", result(QJsonArray{"Song", "", picture})}}));
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    // Loading counts as complete once the items have been gone through, even though 5 items left
    // only 1 cell.
    EXPECT_TRUE(controller.fullyLoaded());
    ASSERT_EQ(controller.cells().size(), 1);
    EXPECT_EQ(controller.cells().first().size(), QSize(20, 20));
    EXPECT_EQ(controller.coverArtTitles(), QStringList{QStringLiteral("Song")});
    // Import of cover art hands over the cover itself, named by its type,
    // in a file that is gone afterwards.
    controller.setSelection({0});
    controller.import();
    ASSERT_EQ(destination.handed.size(), 1);
    EXPECT_TRUE(destination.handed.first().endsWith(QLatin1String(".coverart.png")));
    // The explicit length makes this exactly four bytes. The escape ends at \x89 because P is not
    // a hexadecimal digit.
    EXPECT_EQ(destination.firstBytes.first(), QByteArray("\x89PNG", 4));
    // The recorder read the bytes while the file existed; by now import() has returned and the
    // file must be gone.
    EXPECT_FALSE(QFileInfo::exists(destination.handed.first()));
}

TEST_F(ImageControllerTest, TheGridHoldsACellPerThumbnailAndTakesClicks)
{
    const QString library = makeLibrary(6);
    openLibrary(library);
    kit::MatrixView* grid = controller.imageMatrix();
    ASSERT_TRUE(grid);
    ASSERT_EQ(controller.cells().size(), 6);
    // The index arithmetic below, i / 4 and i % 4, is only right while the grid has four columns,
    // so a change to kGridColumns has to be carried through this test.
    EXPECT_EQ(grid->numberOfColumns(), WFImportImageController::kGridColumns);
    // Six cells in rows of four need two rows, which makes eight places: indexes 0 to 5 hold
    // thumbnails, and 6 and 7 are the empty ones at the end of the second row.
    EXPECT_EQ(grid->numberOfRows(), 2);
    for (int i = 0; i < 8; ++i) {
        auto* cell = dynamic_cast<WFImportImageCell*>(grid->cellAtRow(i / 4, i % 4));
        if (i < 6) {
            ASSERT_TRUE(cell) << i;
            EXPECT_EQ(cell->image().size(), QSize(60, 40)) << i;
        } else {
            // Places past the last thumbnail cannot be chosen.
            EXPECT_FALSE(cell) << i;
            EXPECT_FALSE(grid->cellAtRow(i / 4, i % 4)->isEnabled()) << i;
        }
    }
    // The library's first picture is selected at once.
    EXPECT_EQ(controller.selection(), QList<int>{0});
    EXPECT_NE(grid->cellAtRow(0, 0)->state(), 0);

    // Sends a press and a release at the centre of a cell, converted out of the grid's own
    // coordinates. Index 5, for instance, is row 1, column 1. The count is the click's place in a
    // multiple click, so 2 marks the second click of a double click.
    const auto click = [grid](int index, kit::ModifierFlags mods = 0, int count = 1) {
        const kit::Rect frame = grid->cellFrameAtRow(index / 4, index % 4);
        const kit::Point p = grid->convertPointToView(
            kit::Point(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2), nullptr);
        grid->mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, p, mods, count));
        grid->mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, p, mods, count));
    };
    click(1);
    EXPECT_EQ(controller.selection(), QList<int>{1});
    EXPECT_TRUE(controller.importEnabled());
    ASSERT_TRUE(controller.preview());
    // The thumbnail is 60 pixels wide, so 600 shows that the preview opened the library's picture.
    EXPECT_EQ(controller.preview()->pixelsWide(), 600);
    // With Command held, the click adds to the selection instead of replacing it: {1} becomes {1,
    // 3}. Two pictures cannot be imported as they are, but they can form a montage.
    click(3, kit::CommandKeyMask);
    EXPECT_EQ(controller.selection(), (QList<int>{1, 3}));
    EXPECT_FALSE(controller.importEnabled());
    EXPECT_TRUE(controller.makeMontageEnabled());
    // An empty place changes nothing.
    click(7);
    EXPECT_EQ(controller.selection(), (QList<int>{1, 3}));
    // A setting from the controller shows in the grid.
    controller.setSelection({4});
    // The selection was {1, 3} before the call. Cell 1 (row 0, column 1) must go off and cell 4
    // (row 1, column 0) must go on, so the grid follows the controller as well as the other way
    // round.
    EXPECT_EQ(grid->cellAtRow(0, 1)->state(), 0);
    EXPECT_NE(grid->cellAtRow(1, 0)->state(), 0);
    // A double click reaches the grid as a click with count 1 followed by one with count 2, and
    // both are sent here. The expected list has a single file, so none of the single clicks above
    // handed anything over.
    click(5);
    click(5, 0, 2);
    EXPECT_EQ(destination.handed, QStringList{library + QStringLiteral("/p5.jpg")});
}

TEST_F(ImageControllerTest, ADoubleClickInMontageModeAddsToTheMontage)
{
    openLibrary(makeLibrary(3));
    kit::MatrixView* grid = controller.imageMatrix();
    ASSERT_TRUE(grid);
    controller.setSelection({0});
    // The montage starts with the selected picture, hence one image before any click on the grid.
    controller.makeMontage();
    ASSERT_TRUE(controller.montage());
    EXPECT_EQ(controller.montage()->imageCount(), 1);
    const kit::Rect frame = grid->cellFrameAtRow(0, 2);
    const kit::Point p = grid->convertPointToView(kit::Point(frame.origin.x + 5, frame.origin.y + 5), nullptr);
    grid->mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, p, 0, 1));
    grid->mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, p, 0, 1));
    grid->mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, p, 0, 2));
    grid->mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, p, 0, 2));
    // One image from the selection and one from the double click make two. A count of three would
    // mean that the first click of the pair had added the picture as well.
    EXPECT_EQ(controller.montage()->imageCount(), 2);
    EXPECT_TRUE(destination.handed.isEmpty());
}

TEST_F(ImageControllerTest, AnUnreadableThumbnailLeavesAnEmptyCell)
{
    const QString good = tree.path(QStringLiteral("home/good.jpg"));
    ASSERT_TRUE(qmtest::writeFile(good, jpeg(300, 200)));
    ASSERT_TRUE(qmtest::writeFile(tree.path(QStringLiteral("home/broken.jpg")), "not a picture"));
    controller.setScriptPath(fakeHelper(
        {{"albums", result(QJsonArray{QJsonArray{"A", "a"}, QJsonArray{"A", "a"}})},
         {"thumbnails", result(QJsonArray{good, tree.path(QStringLiteral("home/broken.jpg")), "relative.jpg",
                                          tree.path(QStringLiteral("home"))})}}));
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    ASSERT_EQ(controller.cells().size(), 4);
    // The longer side becomes 128, and the shorter follows in proportion: 200 * 128 / 300 is 85.3,
    // kept as 85.
    EXPECT_EQ(controller.cells().at(0).size(), QSize(128, 85)); // decoded at thumbnail size
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(controller.cells().at(i).isNull()) << i;
    // An empty cell can be selected, but there is nothing behind it to import.
    controller.setSelection({1});
    EXPECT_FALSE(controller.importEnabled());
    // The empty cells keep their places in the grid and can be chosen.
    kit::MatrixView* grid = controller.imageMatrix();
    ASSERT_TRUE(grid);
    auto* empty = dynamic_cast<WFImportImageCell*>(grid->cellAtRow(0, 1));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->image().isNull());
    EXPECT_TRUE(empty->isEnabled());
}

// A click, the preview, a montage and Import are answered from the album's
// listing and the one file asked for: no helper runs after the loader, with
// a helper that lists its pictures whole and with one that answers only the
// thumbnails and each picture (the loader then asks for each itself).
TEST_F(ImageControllerTest, ClicksPreviewMontageAndImportRunNoHelper)
{
    // Each row gives the picture's path, its thumbnail's path, a title and an empty last field.
    // The second case uses only the thumbnail paths, so the pictures themselves have to come from
    // "image" replies.
    QJsonArray rows, thumbs;
    for (int i = 0; i < 3; ++i) {
        const QString photo = tree.path(QStringLiteral("home/photos/%1.jpg").arg(i));
        const QString thumb = tree.path(QStringLiteral("home/thumbs/%1.jpg").arg(i));
        ASSERT_TRUE(qmtest::writeFile(photo, jpeg(600, 400)));
        ASSERT_TRUE(qmtest::writeFile(thumb, jpeg(60, 40)));
        rows.append(QJsonArray{photo, thumb, QStringLiteral("Photo %1").arg(i), QString()});
        thumbs.append(thumb);
    }
    const QString log = tree.path(QStringLiteral("home/calls.log"));
    const QJsonArray albums{QJsonArray{"Trip", "event:1"}, QJsonArray{"Trip", "event:1"}};
    // The name appears in failure messages only, to tell which kind of helper a failed check
    // belongs to.
    struct Case {
        const char* name;
        QJsonObject table;
    };
    // In the second case the "image" reply is photo 0 whichever picture is asked for. The checks
    // below therefore compare widths and counts, which are the same for all three photos, and not
    // file names.
    const Case cases[] = {
        {"one listing", {{"albums", result(albums)}, {"pictures", result(rows)}, {"log", log}}},
        {"thumbnails and each picture",
         {{"albums", result(albums)},
          {"thumbnails", result(thumbs)},
          {"image", result(QJsonArray{"", rows.at(0).toArray().at(0), "Photo", ""})},
          {"log", log}}},
    };
    for (const Case& c : cases) {
        // Both cases write to the same log, so it is removed to keep the first helper's calls out
        // of the second count.
        QFile::remove(log);
        controller.setScriptPath(fakeHelper(c.table));
        controller.doImportImage(nullptr, &destination);
        ASSERT_TRUE(waitForLoader()) << c.name;
        ASSERT_EQ(controller.cells().size(), 3) << c.name;
        // Each helper call adds a line to the log. The count is taken once the loader has stopped,
        // so everything up to here belongs to listing the album, and the final check demands that
        // the number has not moved.
        const int calls = int(qmtest::readFile(log).count('\n'));
        controller.setSelection({1});
        ASSERT_TRUE(controller.preview()) << c.name;
        EXPECT_EQ(controller.preview()->pixelsWide(), 600) << c.name << ": the picture, not its thumbnail";
        controller.setSelection({0, 2});
        controller.makeMontage();
        ASSERT_TRUE(controller.montage()) << c.name;
        for (const auto& p : controller.montage()->images())
            EXPECT_EQ(p->pixelsWide(), 600) << c.name;
        controller.makeMontage();
        controller.setSelection({2});
        // Without this the second case would still hold the file from the first, and the size
        // would be 2.
        destination.handed.clear();
        controller.import();
        EXPECT_EQ(destination.handed.size(), 1) << c.name;
        EXPECT_EQ(qmtest::readFile(log).count('\n'), calls) << c.name << ": a helper ran after the album was listed";
    }
}

// The two albums differ in length and picture size. Many has 40 pictures, enough for a load to be
// interrupted; Few has three of 30 x 30, so a cell's size tells which album it came from.
class PicturesFolderTest : public ImageControllerTest {
protected:
    // The base version has to run first, since it activates the tree before any picture is
    // written. Numbers in Many are padded to two digits, as in 07.jpg, so that order by name is
    // also order by number.
    void SetUp() override
    {
        ImageControllerTest::SetUp();
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(qmtest::writeFile(tree.path(QStringLiteral("home/Pictures/Many/%1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
                                          jpeg(900, 600)));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(qmtest::writeFile(tree.path(QStringLiteral("home/Pictures/Few/%1.png").arg(i)), png(30, 30)));
        controller.setScriptPath(kPicturesHelper);
    }
};

TEST_F(PicturesFolderTest, AnAlbumChangeMidLoadLeavesOnlyTheNewCells)
{
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    ASSERT_TRUE(controller.selectAlbum(QStringLiteral("Many")));
    // There is deliberately no wait between the two choices: the second has to arrive while the
    // job for Many may still be running.
    ASSERT_TRUE(controller.selectAlbum(QStringLiteral("Few")));
    ASSERT_TRUE(waitForLoader());
    EXPECT_TRUE(controller.fullyLoaded());
    ASSERT_EQ(controller.cells().size(), 3);
    // A thumbnail left over from Many would be larger than 30 x 30, because its source is 900 x
    // 600.
    for (const QImage& cell : controller.cells())
        EXPECT_EQ(cell.size(), QSize(30, 30));
    EXPECT_EQ(controller.noOfImportedImages(), 3);
    // Results of the old job that were still queued are dropped too.
    qmtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(controller.cells().size(), 3);
}

TEST_F(PicturesFolderTest, CancelStopsTheLoaderAtItsNextThumbnail)
{
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    ASSERT_TRUE(controller.selectAlbum(QStringLiteral("Many")));
    // Cancel comes straight after the choice, before the 40 thumbnails can be read. How many were
    // finished depends on timing, so the test asks only for fewer than 40.
    controller.cancel();
    ASSERT_TRUE(waitForLoader());
    EXPECT_FALSE(controller.fullyLoaded());
    EXPECT_LT(controller.cells().size(), 40);
    EXPECT_TRUE(destination.handed.isEmpty());
}

TEST_F(PicturesFolderTest, ImportHandsOverThePicturesOwnFile)
{
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    ASSERT_TRUE(controller.selectAlbum(QStringLiteral("Few")));
    ASSERT_TRUE(waitForLoader());
    controller.setSelection({2});
    EXPECT_TRUE(controller.importEnabled());
    ASSERT_TRUE(controller.preview());
    EXPECT_EQ(controller.preview()->pixelsWide(), 30);
    controller.import();
    // A picture that has a file of its own is handed over by its real path, not as a temporary
    // copy. That file belongs to the user and must still exist after the import, unlike the files
    // made for cover art and montages.
    EXPECT_EQ(destination.handed, QStringList{tree.path(QStringLiteral("home/Pictures/Few/2.png"))});
    EXPECT_TRUE(QFileInfo::exists(destination.handed.first()));
}

TEST_F(PicturesFolderTest, AReopenedSheetShowsNoPictureUntilOneIsChosen)
{
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(waitForLoader());
    ASSERT_TRUE(controller.selectAlbum(QStringLiteral("Few")));
    ASSERT_TRUE(waitForLoader());
    controller.setSelection({1});
    ASSERT_TRUE(controller.preview());
    controller.import();
    ASSERT_EQ(destination.handed.size(), 1);
    controller.doImportImage(nullptr, &destination);
    // Checked before the loader is waited for, so the old preview has to go as the sheet opens and
    // not when the new cells arrive. The same check after the load makes sure that nothing brings
    // it back.
    EXPECT_FALSE(controller.preview());
    ASSERT_TRUE(waitForLoader());
    // The album is remembered across openings but the selection is not. An image library differs
    // here: it selects its first picture at once.
    EXPECT_EQ(controller.selectedAlbumTitle(), QStringLiteral("Few"));
    EXPECT_TRUE(controller.selection().isEmpty());
    EXPECT_FALSE(controller.preview());
    EXPECT_FALSE(controller.importEnabled());
}

TEST_F(ImageControllerTest, LibraryMontageUsesWholePicturesWhateverTheirNumber)
{
    openLibrary(makeLibrary(5));
    // The link out of the library and the text file are not listed.
    ASSERT_EQ(controller.cells().size(), 5);
    EXPECT_EQ(controller.coverArtTitles().first(), QStringLiteral("p0.jpg"));
    // The first picture is selected and previewed at once, in full.
    EXPECT_EQ(controller.selection(), QList<int>{0});
    ASSERT_TRUE(controller.preview());
    EXPECT_EQ(controller.preview()->pixelsWide(), 600);

    controller.setSelection({0, 1, 2});
    // Three selected pictures cannot be imported as such. Making the montage turns them into one
    // thing to insert, and Import becomes available again with the same selection.
    EXPECT_FALSE(controller.importEnabled());
    EXPECT_TRUE(controller.makeMontageEnabled());
    controller.makeMontage();
    ASSERT_TRUE(controller.montage());
    EXPECT_TRUE(controller.importEnabled());
    ASSERT_EQ(controller.montage()->imageCount(), 3);
    for (const auto& p : controller.montage()->images())
        EXPECT_EQ(p->pixelsWide(), 600);
    // No document: the montage takes the default size.
    EXPECT_EQ(controller.montage()->size(), kit::Size(500, 500));

    controller.setSelection({3, 4});
    controller.addToMontage();
    // The three pictures already there stay and the two newly selected ones join them. The widths
    // are checked again because these came in by addToMontage() and not by makeMontage().
    ASSERT_EQ(controller.montage()->imageCount(), 5);
    for (const auto& p : controller.montage()->images())
        EXPECT_EQ(p->pixelsWide(), 600) << "the montage took a thumbnail";

    // Import inserts the montage as a PDF that is gone afterwards.
    controller.formatDidChange(WFMontage::FilmStrip);
    EXPECT_EQ(controller.montage()->montageType(), WFMontage::FilmStrip);
    // The tag goes through the same call as a layout but switches an option. Film Strip stays the
    // layout, and both entries carry a check mark below.
    controller.formatDidChange(WFImportImageController::kDistributeTag);
    EXPECT_TRUE(controller.montage()->distribute());
    // The layout pop-up shows the chosen layout's title alone; the check
    // marks are in its list.
    auto* format = controller.panel()->findChild<QComboBox*>(QStringLiteral("formatButton"));
    ASSERT_NE(format, nullptr);
    // Finds the entry by its tag and reads its check state. A tag that is not in the list gives an
    // invalid value, which converts to 0 and so counts as unchecked.
    const auto checked = [format](int tag) {
        return format->itemData(format->findData(tag), Qt::CheckStateRole).toInt() == Qt::Checked;
    };
    EXPECT_EQ(format->currentText(), QStringLiteral("Film Strip"));
    EXPECT_TRUE(checked(WFMontage::FilmStrip));
    EXPECT_TRUE(checked(WFImportImageController::kDistributeTag));
    // Layouts exclude each other, so choosing Random has to take the mark away from Film Strip.
    controller.formatDidChange(WFMontage::Random);
    EXPECT_EQ(format->currentText(), QStringLiteral("Random"));
    EXPECT_TRUE(checked(WFMontage::Random));
    EXPECT_FALSE(checked(WFMontage::FilmStrip));
    for (int i = 0; i < format->count(); ++i)
        EXPECT_FALSE(format->itemText(i).contains(QChar(0x2713))) << format->itemText(i).toStdString();
    controller.import();
    ASSERT_EQ(destination.handed.size(), 1);
    EXPECT_TRUE(destination.handed.first().endsWith(QLatin1String(".coverart.pdf")));
    EXPECT_EQ(destination.firstBytes.first(), QByteArray("%PDF"));
    EXPECT_FALSE(QFileInfo::exists(destination.handed.first()));
    EXPECT_TRUE(kit::Paths::isUnder(destination.handed.first(), kit::Paths::temporaryFolder()));
    // A finished import ends the montage, so a pointer or reference obtained from montage() must
    // not be used after import().
    EXPECT_FALSE(controller.montage());
}

TEST_F(ImageControllerTest, DroppedFilesJoinTheMontage)
{
    const QString big = tree.path(QStringLiteral("home/big.jpg"));
    ASSERT_TRUE(qmtest::writeFile(big, jpeg(1600, 1200)));
    const QString small = tree.path(QStringLiteral("home/small.png"));
    ASSERT_TRUE(qmtest::writeFile(small, png(100, 50)));
    const QString pdf = tree.path(QStringLiteral("home/page.pdf"));
    ASSERT_TRUE(qmtest::writeFile(pdf, qmtest::pdfPage(QSizeF(200, 300), [](QPainter& p) { p.fillRect(10, 10, 50, 50, Qt::red); })));
    // No album is open and no montage exists: the call starts one itself. The missing file is
    // passed over without stopping the rest, so the small picture takes index 1.
    controller.addImageFiles({big, tree.path(QStringLiteral("home/missing.jpg")), small});
    ASSERT_TRUE(controller.montage());
    ASSERT_EQ(controller.montage()->imageCount(), 2);
    // Made 400 points wide, its pixels kept for print.
    const auto scaled = controller.montage()->images().at(0);
    // 1600 x 1200 is brought to 400 wide, and 1200 * 400 / 1600 gives 300. With all 1600 pixels
    // kept over 400 points, the picture has 288 pixels to the inch.
    EXPECT_EQ(scaled->size(), kit::Size(400, 300));
    EXPECT_EQ(scaled->pixelsWide(), 1600);
    // Narrower bitmaps keep their size (72 dpi, up to the file's rounding).
    EXPECT_NEAR(controller.montage()->images().at(1)->size().width, 100, 0.1);
    EXPECT_EQ(controller.montage()->images().at(1)->pixelsWide(), 100);
    // A second drop adds to the montage that is already there. The PDF stays a PDF and keeps its
    // page size of 200 x 300.
    controller.addImageFiles({pdf});
    ASSERT_EQ(controller.montage()->imageCount(), 3);
    EXPECT_TRUE(controller.montage()->images().at(2)->isPDF());
    EXPECT_EQ(controller.montage()->images().at(2)->size(), kit::Size(200, 300));
    EXPECT_TRUE(controller.importEnabled());
}

TEST_F(ImageControllerTest, CancelInsertsNothingAndLeavesMontageMode)
{
    openLibrary(makeLibrary(2));
    controller.setSelection({0, 1});
    controller.makeMontage();
    ASSERT_TRUE(controller.montage());
    controller.cancel();
    EXPECT_TRUE(destination.handed.isEmpty());
    controller.doImportImage(nullptr, &destination);
    // Looked at right after reopening, without waiting for the loader, since leaving montage mode
    // must not depend on a load.
    EXPECT_FALSE(controller.montage());
    EXPECT_EQ(controller.montageType(), WFMontage::Grid);
}

} // namespace

// The Factory reaches the shared controller through its own interface: the
// source it sets is the sheet's, the sheet hands its picture to the
// Factory's callback, and a picture of an album comes back whole.
TEST_F(ImageControllerTest, TheFactorySourceDrivesTheSharedController)
{
    const QString library = makeLibrary(3);
    // The source has to be installed before importImageController() is asked for it.
    WFFactoryPictureSource::install();
    QBFactoryPictureSourceInterface* source = QBFactoryPictureSourceInterface::importImageController();
    ASSERT_TRUE(source);
    // Settings made through the interface are read back here, on the shared controller. The
    // fixture's own controller takes no part in this test.
    WFImportImageController* shared = WFImportImageController::imageImportController();
    source->setSourceKind(WFImportImageController::ImageLibrary);
    source->setScriptPath(library);
    EXPECT_EQ(shared->importApp(), WFImportImageController::ImageLibrary);
    EXPECT_EQ(shared->scriptPath(), library);

    QStringList handed;
    // The callback stands where the destination view would be. It collects the file paths and
    // returns true, as the recording destination does.
    source->doImportImage(nullptr, [&handed](const std::shared_ptr<kit::Pasteboard>& pb) {
        handed += pb->propertyListForType(kit::NSFilenamesPboardType).toStringList();
        return true;
    });
    // The fixture's waitForLoader() watches its own controller, so the wait is written out for the
    // shared one.
    ASSERT_TRUE(qmtest::waitUntil([shared] { return !shared->isLoading(); }, 20000));
    ASSERT_EQ(shared->cells().size(), 3);
    shared->setSelection({1});
    shared->import();
    EXPECT_EQ(handed, QStringList{library + QStringLiteral("/p1.jpg")});

    // The picture is asked for by its index and album title, independently of the selection, which
    // is still {1}. Index 7 lies past the three pictures and gives null.
    const std::shared_ptr<kit::Image> picture = source->getImage(2, shared->selectedAlbumTitle());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bitmap().size(), QSize(600, 400));
    EXPECT_FALSE(source->getImage(7, shared->selectedAlbumTitle()));
}

// ---- at real sizes, into a design on the canvas

namespace {

// Noise survives compression: a cover of about a megabyte.
QByteArray noisyJpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed makes the same image on every run, so the check on the encoded size cannot
    // pass one time and fail the next.
    QRandomGenerator random(20261218);
    for (int y = 0; y < h; ++y) {
        // RGB32 stores each pixel as one 32-bit value, which is what allows the row to be written
        // as QRgb. Red and blue are smooth ramps; the random green is what keeps the JPEG large.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(x * 255 / w, int(random.bounded(256)), y * 255 / h);
    }
    return qmtest::encodeImage(image, "jpeg");
}

struct CanvasImport : canvastest::DiscCanvasFixture {
    // The tree is activated before the canvas fixture sets itself up, so the canvas is built with
    // the test's folders already in place.
    void SetUp() override
    {
        tree.activate();
        DiscCanvasFixture::SetUp();
    }
    // The sheet was opened on the fixture's window, so it is cancelled while that window still
    // exists. With the order reversed, a test that stopped early could leave a loader working for
    // a window that is gone.
    void TearDown() override
    {
        controller.cancel();
        DiscCanvasFixture::TearDown();
    }
    bool loaded() { return qmtest::waitUntil([this] { return !controller.isLoading(); }, 30000); }
    // The picture the import put into the design.
    std::shared_ptr<QBImageItem> inserted()
    {
        // Returns the first image item that has a picture and passes over those without one. It
        // gives null if the import inserted nothing, so callers check the result first.
        for (const auto& item : items())
            if (auto image = std::dynamic_pointer_cast<QBImageItem>(item); image && image->imageRep())
                return image;
        return nullptr;
    }
    qmtest::TempTree tree;
    WFImportImageController controller;
};

// The name is for failure messages. The side is the picture's width in pixels, and the height too
// except for 640.
struct SizeCase {
    const char* name;
    int side;
};

// TEST_P needs both a test fixture and the parameter interface. The canvas fixture supplies the
// first, so only the interface is added here.
class CoverArtOnTheLabel : public CanvasImport, public ::testing::WithParamInterface<SizeCase> {};

} // namespace

// A cover imported into a disc design is the whole cover, reduced only to
// what the label needs at 300 ppi: it prints at 200 ppi or more, not from the
// grid's 128-pixel thumbnail.
TEST_P(CoverArtOnTheLabel, PrintsAtTheResolutionTheLabelNeeds)
{
    const QByteArray cover = noisyJpeg(GetParam().side, GetParam().side);
    ASSERT_GE(cover.size(), 1000000) << "a cover of a megabyte or more";
    const QString helper = qmtest::installFakeHelper(
        QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), tree.path(QStringLiteral("helpers")), QStringLiteral("music"),
        {{"albums", result(QJsonArray{QJsonArray{"Album", "Library"}, QJsonArray{"Album", "Library"}})},
         {"countitems", result(3)},
         {"coverart", result(QJsonArray{"Song", "", QJsonObject{{"data", QString::fromLatin1(cover.toBase64())}}})}});
    controller.setImportApp(WFImportImageController::MusicLibrary);
    controller.setScriptPath(helper);
    // No destination is given, so the picture goes into the design in this window, where
    // inserted() looks for it.
    controller.doImportImage(window.get(), nullptr);
    ASSERT_TRUE(loaded());
    ASSERT_EQ(controller.cells().size(), 1);
    controller.setSelection({0});
    controller.import();
    const std::shared_ptr<QBImageItem> item = inserted();
    ASSERT_TRUE(item) << GetParam().name;
    // Bounds are in points, 72 to the inch. A cover of 1200 pixels drawn 288 points wide covers 4
    // inches and so has 300 ppi.
    const double ppi = item->imageRep()->pixelsWide() / (item->drawnBounds().size.width / 72.0);
    EXPECT_GE(ppi, 200) << GetParam().name;
    // The limit is 301 and not 300, which leaves room for rounding to whole pixels.
    EXPECT_LE(ppi, 301) << GetParam().name << ": more pixels than the label can print";
}

// gtest allows only letters, digits and underscores in a test's name, so the side is used ("1500")
// and not the descriptive text with its spaces. The sides must differ for the names to be unique.
INSTANTIATE_TEST_SUITE_P(Import, CoverArtOnTheLabel,
                         ::testing::Values(SizeCase{"cover of 1500 x 1500", 1500}, SizeCase{"cover of 3000 x 3000", 3000}),
                         [](const auto& info) { return std::to_string(info.param.side); });

class MontageOnTheLabel : public CanvasImport, public ::testing::WithParamInterface<SizeCase> {};

// Six photos of the pictures folder made into a montage on a disc: the
// inserted montage holds each photo at 200 ppi or more on the label (at
// most the 300 the print needs), not its thumbnail.
TEST_P(MontageOnTheLabel, PrintsEachPhotoAtTheResolutionTheLabelNeeds)
{
    // The side 640 stands for a photo of 640 x 480; any other side gives a square one.
    const int w = GetParam().side, h = w == 640 ? 480 : w;
    for (int i = 0; i < 6; ++i) {
        QImage photo(w, h, QImage::Format_RGB32);
        // Hues 0, 60 and so on up to 300 give six photos with different content.
        photo.fill(QColor::fromHsv(i * 60, 200, 220));
        ASSERT_TRUE(qmtest::writeFile(tree.path(QStringLiteral("home/Pictures/Trip/%1.jpg").arg(i)),
                                      qmtest::encodeImage(photo, "jpeg")));
    }
    controller.setImportApp(WFImportImageController::OtherSource);
    controller.setScriptPath(kPicturesHelper);
    controller.doImportImage(window.get(), nullptr);
    ASSERT_TRUE(loaded());
    // The album is found by the name of the folder the photos were written to.
    ASSERT_TRUE(controller.selectAlbum(QStringLiteral("Trip")));
    ASSERT_TRUE(loaded());
    ASSERT_EQ(controller.cells().size(), 6);
    controller.setSelection({0, 1, 2, 3, 4, 5});
    controller.makeMontage();
    ASSERT_TRUE(controller.montage());
    const WFMontage& montage = *controller.montage();
    // The place and the montage's width are copied before import(), which ends the montage and
    // leaves the reference above with nothing to refer to.
    const kit::Rect place = montage.drawnRectFor(montage.images().first()->size(), montage.imageLocation().first());
    const float montageWidth = montage.size().width;
    controller.import();
    const std::shared_ptr<QBImageItem> item = inserted();
    ASSERT_TRUE(item && item->imageRep()->isPDF()) << GetParam().name;
    // The place's width on the label, in inches.
    const double inches = place.size.width * (item->drawnBounds().size.width / montageWidth) / 72.0;
    // Reads the pixel sizes of the images stored in the inserted PDF, which show what would be
    // printed whatever size the page claims. Six entries mean that each photo was stored once.
    const QList<QSize> photos = qmtest::pdfImageSizes(item->imageRep()->data());
    ASSERT_EQ(photos.size(), 6) << GetParam().name;
    for (const QSize& p : photos) {
        EXPECT_GE(p.width() / inches, 200) << GetParam().name;
        EXPECT_LE(p.width() / inches, 301) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(Import, MontageOnTheLabel,
                         ::testing::Values(SizeCase{"photos of 640 x 480", 640}, SizeCase{"photos of 3000 x 3000", 3000}),
                         [](const auto& info) { return std::to_string(info.param.side); });
