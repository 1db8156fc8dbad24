// The picture-source button: its menu, the default and restored source, the
// source kind of each entry, the file entries, and the partner library.
#include "import/WFImportImagesButton.h"

#include "import/WFHelperPrograms.h"
#include "import/WFImportImageController.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "model/services/QBPictureDestinationInterface.h"
#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Builds the answer a fake helper gives to one call: reply(true) becomes {"result": true}. The
// helper's table maps a call's name to such an object.
QJsonObject reply(const QJsonValue& v) { return QJsonObject{{QStringLiteral("result"), v}}; }

// The file panel is answered at once.
class PanelButton : public WFImportImagesButton {
public:
    using WFImportImagesButton::WFImportImagesButton;
    // Counts the panels asked for, so a test can tell that one choice opened exactly one.
    int panels = 0;

protected:
    // Hands the folder to the base class's testing entry after counting; the tests read
    // lastPanelFolder() straight after the call, without turning the event loop.
    void beginOpenPanel(const QString& folder) override
    {
        ++panels;
        WFImportImagesButton::beginOpenPanelForTesting(folder);
    }
};

// Gives each test its own file tree, fresh defaults and its own helpers folder. No test hands the
// controller to a button, and yet a choice made in a button is expected to show in the controller:
// the two meet in shared state.
class ImagesButtonTest : public ::testing::Test {
protected:
    // The helpers folder has to be set before a button is made, as the button's menu is built from
    // it.
    void SetUp() override
    {
        tree.activate();
        kit::Defaults::resetStandard();
        WFImportImagesButton::setHelpersFolderForTesting(tree.path(QStringLiteral("helpers")));
    }
    // The wait comes first, so that no helper refresh is still running when the folder and the
    // defaults are taken back and, after this method, the tree is destroyed.
    void TearDown() override
    {
        EXPECT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
        WFImportImagesButton::setHelpersFolderForTesting(QString());
        kit::Defaults::resetStandard();
    }
    // Installs a helper that answers two calls: "describe" with its title and role, "checkversion"
    // with whether its library is there. A failed ASSERT leaves only this method, not the calling
    // test, so the test would run on without the helper.
    void helper(const QString& name, const QString& title, const QString& role, bool present)
    {
        ASSERT_FALSE(qmtest::installFakeHelper(
                         QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), tree.path(QStringLiteral("helpers")), name,
                         QJsonObject{{"describe", reply(QJsonObject{{"title", title}, {"role", role}})},
                                     {"checkversion", reply(present)}})
                         .isEmpty());
    }
    // Flattens the menu into one list with "---" for a separator, so a single comparison checks
    // entries, order and separators together.
    QStringList titles(const WFImportImagesButton& b)
    {
        QStringList list;
        for (const auto& item : b.popupMenu()->itemArray())
            list.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
        return list;
    }
    // The helpers answer on a worker; the menu is built again then.
    static void settle() { ASSERT_TRUE(WFHelperPrograms::waitForRefreshes(20000)); }
    // The source is remembered by its menu title, not by its path, which is why the tests compare
    // this value with titles.
    QString stored() { return kit::Defaults::standard()->stringForKey(QStringLiteral("importimagesapp")); }

    // Declared before the controller and so destroyed after it.
    qmtest::TempTree tree;
    WFImportImageController controller;
};

TEST_F(ImagesButtonTest, MenuListsHelpersLibrariesAndTheFileEntries)
{
    // The file names run a, b, c while the menu is expected to show Photos, Pictures Folder,
    // Player, so the order cannot come from the file names.
    helper(QStringLiteral("a-music"), QStringLiteral("Player"), QStringLiteral("music-library"), true);
    helper(QStringLiteral("b-folder"), QStringLiteral("Pictures Folder"), QStringLiteral("folder"), true);
    helper(QStringLiteral("c-photos"), QStringLiteral("Photos"), QStringLiteral("photo-library"), false);
    const QString libraries = WFImportImageController::imageLibrariesFolder();
    ASSERT_TRUE(QDir().mkpath(libraries + QStringLiteral("/zebra")));
    ASSERT_TRUE(QDir().mkpath(libraries + QStringLiteral("/Alpha")));
    // A plain file among the library folders must get no entry; the list below has none for it.
    ASSERT_TRUE(qmtest::writeFile(libraries + QStringLiteral("/file.jpg"), "x"));
    PanelButton button;
    settle();
    // "Photos" is listed although its helper reports no library: that answer decides the default,
    // not the listing. "Quinvale ZARVO" appears without the test making such a folder.
    EXPECT_EQ(titles(button),
              (QStringList{"---", "Photos", "Pictures Folder", "Player", "Alpha", "Quinvale ZARVO", "zebra", "File...",
                           "Desktop Pictures..."}));
    EXPECT_TRUE(controller.libraryPaths().contains(libraries + QStringLiteral("/zebra")));
    // The photo library is not there: the pictures folder is the default.
    EXPECT_EQ(stored(), QStringLiteral("Pictures Folder"));
    // The role "folder" counts as OtherSource; only the music and photo roles have a kind of their
    // own.
    EXPECT_EQ(controller.importApp(), WFImportImageController::OtherSource);
    EXPECT_TRUE(controller.scriptPath().endsWith(QLatin1String("/b-folder")));
    // A lookup by role finds the helper even while its library is absent.
    EXPECT_TRUE(button.scriptPathForRole(QStringLiteral("photo-library")).endsWith(QLatin1String("/c-photos")));
    EXPECT_TRUE(button.scriptPathForApp(QStringLiteral("Player")).endsWith(QLatin1String("/a-music")));
    // An unknown title gives an empty path, not the path of the current source.
    EXPECT_TRUE(button.scriptPathForApp(QStringLiteral("nothing")).isEmpty());
    // The Factory asks for the photo library by the generic title.
    const WFImportImagesButtonInterface& asFactorySeesIt = button;
    EXPECT_TRUE(asFactorySeesIt.scriptPathForApp(QString::fromLatin1(WFImportImagesButton::kPhotoLibraryTitle))
                    .endsWith(QLatin1String("/c-photos")));
}

TEST_F(ImagesButtonTest, NoPhotoLibraryGivesTheFactoryNoPath)
{
    // With the folder helper alone, the lookup must come back empty instead of falling back on the
    // pictures folder.
    helper(QStringLiteral("b-folder"), QStringLiteral("Pictures Folder"), QStringLiteral("folder"), true);
    PanelButton button;
    settle();
    EXPECT_TRUE(button.scriptPathForApp(QString::fromLatin1(WFImportImagesButton::kPhotoLibraryTitle)).isEmpty());
}

TEST_F(ImagesButtonTest, ThePhotoLibraryIsTheDefaultWhenItIsThere)
{
    helper(QStringLiteral("b-folder"), QStringLiteral("Pictures Folder"), QStringLiteral("folder"), true);
    // The one difference to the absent case is the last argument: true moves the default from
    // "Pictures Folder" to "Photos".
    helper(QStringLiteral("c-photos"), QStringLiteral("Photos"), QStringLiteral("photo-library"), true);
    PanelButton button;
    settle();
    // Nothing was clicked: the default is stored as soon as the helpers have answered.
    EXPECT_EQ(stored(), QStringLiteral("Photos"));
    EXPECT_EQ(controller.importApp(), WFImportImageController::PhotoLibrary);
    EXPECT_EQ(button.selectedItem()->title(), QStringLiteral("Photos"));
    // The button shows the source's icon only; the tool tip names it.
    EXPECT_EQ(button.toolTip(), QStringLiteral("Picture source: Photos"));
}

// One entry of the menu and the kind it must set. The title serves twice, to find the entry and as
// the value expected in the defaults.
struct KindCase {
    const char* title;
    int kind;
};

// Deriving from the fixture gives every case its own SetUp and TearDown, so no case starts with
// the source an earlier one stored.
class ImagesButtonKinds : public ImagesButtonTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ImagesButtonKinds, ChoosingAnEntrySetsKindAndPath)
{
    helper(QStringLiteral("a-music"), QStringLiteral("Player"), QStringLiteral("music-library"), true);
    helper(QStringLiteral("b-folder"), QStringLiteral("Pictures Folder"), QStringLiteral("folder"), true);
    helper(QStringLiteral("c-photos"), QStringLiteral("Photos"), QStringLiteral("photo-library"), true);
    PanelButton button;
    settle();
    // Fetched after settle(), since the menu is built again when the helpers answer and an earlier
    // item might no longer belong to it.
    const auto item = button.popupMenu()->itemWithTitle(QString::fromLatin1(GetParam().title));
    ASSERT_TRUE(item);
    button.chooseApp(*item);
    EXPECT_EQ(controller.importApp(), GetParam().kind);
    // The entry carries its path as represented object, and the controller takes it over
    // unchanged.
    EXPECT_EQ(controller.scriptPath(), item->representedObject().toString());
    EXPECT_EQ(stored(), QString::fromLatin1(GetParam().title));
    // The action is the same for all four kinds; the file entries set other ones.
    EXPECT_EQ(button.action(), QStringLiteral("getImages:"));
}

// Three cases rest on the helpers installed in the test. The fourth is a library folder and has no
// helper behind it.
INSTANTIATE_TEST_SUITE_P(Images, ImagesButtonKinds,
                         ::testing::Values(KindCase{"Player", WFImportImageController::MusicLibrary},
                                           KindCase{"Photos", WFImportImageController::PhotoLibrary},
                                           KindCase{"Pictures Folder", WFImportImageController::OtherSource},
                                           KindCase{"Quinvale ZARVO", WFImportImageController::ImageLibrary}));

TEST_F(ImagesButtonTest, DesktopPicturesStartThereOnceThenThePlainPanel)
{
    // Both "backgrounds" and "wallpapers" exist in the same data folder, so the expected result
    // also fixes which of them wins.
    const QString backgrounds = tree.path(QStringLiteral("system-data/backgrounds"));
    ASSERT_TRUE(QDir().mkpath(backgrounds));
    ASSERT_TRUE(QDir().mkpath(tree.path(QStringLiteral("system-data/wallpapers"))));
    // The first folder of the list does not exist: the search has to pass over it and find
    // "backgrounds" in the second.
    qputenv("XDG_DATA_DIRS", (tree.path(QStringLiteral("missing")) + QLatin1Char(':') +
                              tree.path(QStringLiteral("system-data")))
                                 .toUtf8());
    EXPECT_EQ(WFImportImagesButton::desktopPicturesFolder(), backgrounds);
    PanelButton button;
    settle();
    const auto desktop = button.popupMenu()->itemWithTitle(QStringLiteral("Desktop Pictures..."));
    ASSERT_TRUE(desktop);
    button.desktopPictures(desktop.get());
    EXPECT_EQ(button.lastPanelFolder(), backgrounds);
    // The action has already moved on to "files:", so the next click opens the plain panel while
    // the stored title still names the desktop entry.
    EXPECT_EQ(button.action(), QStringLiteral("files:"));
    EXPECT_EQ(stored(), QStringLiteral("Desktop Pictures..."));
    // Called without an item, it opens the panel with no folder. The stored title must survive
    // this, or the new button below would not come up with the desktop source.
    button.files(nullptr);
    EXPECT_TRUE(button.lastPanelFolder().isEmpty());
    // Restored after a relaunch, the desktop source opens there again.
    PanelButton again;
    // Read without a settle(), as this source waits for no helper.
    EXPECT_EQ(again.action(), QStringLiteral("desktopPictures:"));
}

// The sheet offers the button's sources in a pop-up of its own (Edit has no
// such button): a library chosen there is the source of the sheet and of the
// button; "File..." ends the sheet and opens the file panel.
TEST_F(ImagesButtonTest, EverySourceIsReachableFromTheSheet)
{
    helper(QStringLiteral("b-folder"), QStringLiteral("Pictures Folder"), QStringLiteral("folder"), true);
    helper(QStringLiteral("c-photos"), QStringLiteral("Photos"), QStringLiteral("photo-library"), true);
    // Made before the button, so that the library is in the menu from the start.
    const QString alpha = WFImportImageController::imageLibrariesFolder() + QStringLiteral("/Alpha");
    ASSERT_TRUE(QDir().mkpath(alpha));
    PanelButton button;
    settle();
    // The least a destination needs. It lives until the end of the test and so outlasts the sheet,
    // which is closed before that.
    struct : QBPictureDestinationInterface {
        bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>&) override { return true; }
    } destination;
    controller.doImportImage(nullptr, &destination);
    // Found by its object name: renaming the pop-up in the sheet breaks this lookup.
    auto* sources = controller.panel()->findChild<QComboBox*>(QStringLiteral("sourcePopUpButton"));
    ASSERT_TRUE(sources);
    // Hides the fixture's method of the same name. Filled in index order, so a position in this
    // list is also the index in the pop-up.
    QStringList titles;
    for (int i = 0; i < sources->count(); ++i)
        titles.append(sources->itemText(i));
    // The same sources as in the button's menu, but without its leading separator.
    EXPECT_EQ(titles, (QStringList{"Photos", "Pictures Folder", "Alpha", "Quinvale ZARVO", "File...",
                                   "Desktop Pictures..."}));
    EXPECT_EQ(sources->currentText(), QStringLiteral("Photos"));

    // QComboBox sends activated only for a user's choice, so the test emits it itself, here with
    // index 2. The signal does not move the current entry; that "Alpha" is shown afterwards is the
    // program's doing.
    emit sources->activated(int(titles.indexOf(QStringLiteral("Alpha"))));
    EXPECT_EQ(controller.importApp(), WFImportImageController::ImageLibrary);
    // For a library the path is the folder itself, not a helper.
    EXPECT_EQ(controller.scriptPath(), alpha);
    EXPECT_EQ(controller.selectedAlbumTitle(), QStringLiteral("Alpha"));
    EXPECT_EQ(sources->currentText(), QStringLiteral("Alpha"));
    EXPECT_EQ(stored(), QStringLiteral("Alpha"));
    // The button was not touched: it follows the choice made in the sheet.
    EXPECT_EQ(button.selectedItem()->title(), QStringLiteral("Alpha"));
    EXPECT_EQ(button.action(), QStringLiteral("getImages:"));

    emit sources->activated(int(titles.indexOf(QStringLiteral("File..."))));
    EXPECT_FALSE(controller.isSheetOpen());
    EXPECT_EQ(button.panels, 1);
    EXPECT_TRUE(button.lastPanelFolder().isEmpty());
    EXPECT_EQ(button.action(), QStringLiteral("files:"));
    EXPECT_EQ(stored(), QStringLiteral("File..."));
    // Lets any loading end before the test's locals and the controller are destroyed.
    ASSERT_TRUE(qmtest::waitUntil([this] { return !controller.isLoading(); }, 20000));
}

TEST_F(ImagesButtonTest, PartnerLibraryIsCopiedOnceAndTheResourcesStay)
{
    const QString resource = kit::Paths::resourcesFolder() + QStringLiteral("/ImageLibrary");
    // Without this check two empty listings would compare equal and the test would prove nothing.
    ASSERT_TRUE(QFileInfo(resource + QStringLiteral("/Thumbnails")).isDir());
    // Taken before the copy and compared with both sides after it: the target must match, and the
    // source must not have changed.
    const QStringList before = qmtest::treeOf(resource);
    const QString target = WFImportImageController::imageLibrariesFolder() + QStringLiteral("/Quinvale ZARVO");
    ASSERT_TRUE(WFImportImagesButton::installPartnerLibrary());
    EXPECT_EQ(qmtest::treeOf(target), before);
    EXPECT_EQ(qmtest::treeOf(resource), before);
    // A library the user changed is left as it is.
    ASSERT_TRUE(QFile::remove(target + QStringLiteral("/Thumbnails/Sky.jpg")));
    // The second call finds the folder there and still reports success, although it copies
    // nothing.
    ASSERT_TRUE(WFImportImagesButton::installPartnerLibrary());
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Thumbnails/Sky.jpg")));
    // Nothing is left beside it.
    EXPECT_EQ(QDir(WFImportImageController::imageLibrariesFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Quinvale ZARVO")});
}

} // namespace
