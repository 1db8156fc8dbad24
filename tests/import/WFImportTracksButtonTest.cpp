#include "import/WFImportTracksButton.h"

#include "import/WFHelperPrograms.h"
#include "import/WFImportController.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "model/WFTracks.h"
#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

QJsonObject reply(const QJsonValue& v) { return QJsonObject{{QStringLiteral("result"), v}}; }
QJsonArray pair(const QString& a, const QString& b) { return QJsonArray{a, b}; }

// The open panel is answered at once with the given choice.
class PanelButton : public WFImportTracksButton {
public:
    using WFImportTracksButton::WFImportTracksButton;
    int code = 0;
    QStringList files;
    int panels = 0;

protected:
    void beginOpenPanel() override
    {
        ++panels;
        openDidEnd(code, files);
    }
};

class TrackButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        kit::Defaults::resetStandard();
        WFImportController::importController()->setDraftTracks(nullptr, false);
        folder = tree.path(QStringLiteral("helpers"));
        WFImportTracksButton::setHelpersFolderForTesting(folder);
        kit::NotificationCenter::defaultCenter().addObserver(
            this, [this](const kit::Notification& n) { posted.append(n.object); },
            QString::fromLatin1(WFImportTracksButton::kImportTracksNotification));
    }
    void TearDown() override
    {
        EXPECT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        WFImportTracksButton::setHelpersFolderForTesting(QString());
        kit::Defaults::resetStandard();
    }
    void helper(const QString& name, const QString& title, const QString& role, bool present,
                QJsonObject table = {})
    {
        table.insert(QStringLiteral("describe"),
                     reply(QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("role"), role}}));
        table.insert(QStringLiteral("checkversion"), reply(present));
        ASSERT_FALSE(qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), folder, name, table)
                         .isEmpty());
    }
    std::unique_ptr<PanelButton> makeButton()
    {
        popUp = std::make_unique<kit::PopUpButton>(false);
        progress = std::make_unique<QProgressBar>();
        auto button = std::make_unique<PanelButton>(popUp.get(), progress.get());
        // The helpers describe themselves on a worker; the menu follows.
        EXPECT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
        return button;
    }
    // The helpers of a listing or an import run on a worker.
    static void settle(const WFImportTracksButton& button)
    {
        ASSERT_TRUE(qmtest::waitUntil([&] { return !button.busy(); }, 20000));
    }
    static QStringList titles(const kit::Menu& menu)
    {
        QStringList list;
        for (const auto& item : menu.itemArray())
            list.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
        return list;
    }
    QString stored() const
    {
        return kit::Defaults::standard()->stringForKey(
            QString::fromLatin1(WFImportTracksButton::kImportTracksAppPreference));
    }

    qmtest::TempTree tree;
    QString folder;
    QList<const void*> posted;
    std::unique_ptr<kit::PopUpButton> popUp;
    std::unique_ptr<QProgressBar> progress;
};

TEST_F(TrackButtonTest, SourcesByRoleThenTitleAndTheFirstPresentLibraryByDefault)
{
    helper(QStringLiteral("a"), QStringLiteral("Music Folder"), QStringLiteral("folder"), true);
    helper(QStringLiteral("b"), QStringLiteral("Zed Player"), QStringLiteral("music-library"), true);
    helper(QStringLiteral("c"), QStringLiteral("Pictures"), QStringLiteral("photo-library"), true);
    helper(QStringLiteral("d"), QStringLiteral("Alpha Player"), QStringLiteral("music-library"), false);
    helper(QStringLiteral("e"), QString(), QStringLiteral("music-library"), true); // no title: not listed
    const auto button = makeButton();
    EXPECT_EQ(titles(*button->popupMenu()),
              (QStringList{QStringLiteral("---"), QStringLiteral("Alpha Player"), QStringLiteral("Zed Player"),
                           QStringLiteral("Pictures"), QStringLiteral("Music Folder"), QStringLiteral("Text File...")}));
    // Alpha's library is missing: the first present one is the default.
    EXPECT_EQ(stored(), QStringLiteral("Zed Player"));
    ASSERT_TRUE(button->selectedItem());
    EXPECT_EQ(button->selectedItem()->title(), QStringLiteral("Zed Player"));
    EXPECT_EQ(button->action(), QStringLiteral("getPlaylists:"));
    EXPECT_EQ(WFImportController::importController()->scriptPath(), folder + QStringLiteral("/b"));
    EXPECT_EQ(button->popupMenu()->itemWithTitle(QStringLiteral("Text File..."))->tag(), -2);
    EXPECT_FALSE(popUp->isEnabled());
}

TEST_F(TrackButtonTest, WithoutALibraryTheMusicFolderIsTheDefault)
{
    helper(QStringLiteral("d"), QStringLiteral("Alpha Player"), QStringLiteral("music-library"), false);
    const auto button = makeButton();
    EXPECT_EQ(stored(), QStringLiteral("Music Folder"));
    EXPECT_FALSE(button->selectedItem());
    // A click lists nothing: the pop-up stays empty and disabled.
    button->sendAction();
    settle(*button);
    EXPECT_FALSE(popUp->isEnabled());
    EXPECT_EQ(popUp->numberOfItems(), 0);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(TrackButtonTest, ChoosingASourceListsPlaylistsAndImportsThePreselectedOnce)
{
    const QJsonArray tags{QStringLiteral("TRCK"), QStringLiteral("TIT2")};
    QJsonObject table{
        {QStringLiteral("playlists"),
         reply(QJsonArray{pair(QString(), QString()), pair(QString(), QStringLiteral("Library")),
                          pair(QStringLiteral("Mix"), QStringLiteral("Library")), pair(QString(), QStringLiteral("-")),
                          pair(QStringLiteral("Queue"), QStringLiteral("Library"))})},
        {QStringLiteral("itemtags"), reply(tags)},
        {QStringLiteral("metainfo"), reply(QJsonArray{QStringLiteral("true")})},
        {QStringLiteral("countitems"), reply(2)},
        {QStringLiteral("tracks"), QJsonObject{{QStringLiteral("rows"), QJsonArray{QStringLiteral("{n}"), QStringLiteral("Song {n}")}}}},
    };
    helper(QStringLiteral("m"), QStringLiteral("Player"), QStringLiteral("music-library"), true, table);
    const auto button = makeButton();
    button->setEnabled(true);
    const auto item = button->popupMenu()->itemWithTitle(QStringLiteral("Player"));
    ASSERT_TRUE(item);
    button->tryToPerform(QStringLiteral("chooseApp:"), kit::Sender(static_cast<kit::ValidatedItem*>(item.get())));
    // The window stays live while the helper answers: the indicator turns.
    EXPECT_TRUE(button->busy());
    EXPECT_FALSE(progress->isHidden());
    settle(*button);
    EXPECT_TRUE(progress->isHidden());

    EXPECT_TRUE(button->playlistPopUpEnabled());
    EXPECT_TRUE(popUp->isEnabled());
    QStringList shown;
    for (int i = 0; i < popUp->numberOfItems(); ++i) {
        const auto entry = popUp->itemAtIndex(i);
        shown.append(entry->isSeparatorItem() ? QStringLiteral("---")
                                              : entry->title() + (entry->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Library (off)"), QStringLiteral("Mix"), QStringLiteral("---"),
                                  QStringLiteral("Queue")}));
    ASSERT_TRUE(button->selectedPlaylist());
    EXPECT_EQ(button->selectedPlaylist()->name(), QStringLiteral("Mix"));
    EXPECT_EQ(stored(), QStringLiteral("Player"));

    // One notification, whose object is the draft the views take.
    const std::shared_ptr<WFTracks> draft = WFImportController::importController()->draftTracks();
    ASSERT_TRUE(draft);
    EXPECT_TRUE(WFImportController::importController()->draftTracksFromImport());
    EXPECT_EQ(draft->numberOfTracks(), 2);
    EXPECT_EQ(draft->metaInfo().value(QStringLiteral("XMTI")).toString(), QStringLiteral("Mix"));
    EXPECT_EQ(draft->metaInfo().value(QStringLiteral("XSRC")).toString(), QStringLiteral("Player"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first(), draft.get());

    // A plain click repeats the source: listed and imported again, once.
    button->sendAction();
    settle(*button);
    EXPECT_EQ(posted.size(), 2);

    // Choosing another playlist imports it.
    popUp->chooseItemAtIndex(3);
    settle(*button);
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(WFImportController::importController()->draftTracks()->metaInfo().value(QStringLiteral("XMTI")).toString(),
              QStringLiteral("Queue"));

    // Disabling the button disables the pop-up; enabling brings it back.
    button->setEnabled(false);
    EXPECT_FALSE(popUp->isEnabled());
    button->setEnabled(true);
    EXPECT_TRUE(popUp->isEnabled());
}

TEST_F(TrackButtonTest, TextFileSourceAndACancelledPanel)
{
    helper(QStringLiteral("m"), QStringLiteral("Player"), QStringLiteral("music-library"), true,
           QJsonObject{{QStringLiteral("playlists"), reply(QJsonArray{pair(QStringLiteral("Mix"), QStringLiteral("L")),
                                                                       pair(QStringLiteral("Mix"), QStringLiteral("L"))})},
                       {QStringLiteral("countitems"), reply(0)}});
    const auto button = makeButton();
    button->setEnabled(true);
    button->sendAction();
    settle(*button);
    EXPECT_EQ(popUp->numberOfItems(), 1);
    const int before = int(posted.size());
    const std::shared_ptr<WFTracks> draft = WFImportController::importController()->draftTracks();

    const auto textItem = button->popupMenu()->itemWithTag(-2);
    button->code = 0; // cancelled
    button->tryToPerform(QStringLiteral("textFile:"), kit::Sender(static_cast<kit::ValidatedItem*>(textItem.get())));
    EXPECT_EQ(button->panels, 1);
    EXPECT_FALSE(button->panelOpen());
    EXPECT_EQ(popUp->numberOfItems(), 0);
    EXPECT_FALSE(popUp->isEnabled());
    EXPECT_EQ(WFImportController::importController()->draftTracks(), draft);
    EXPECT_EQ(int(posted.size()), before);
    EXPECT_EQ(stored(), QStringLiteral("Text File..."));
    EXPECT_EQ(button->action(), QStringLiteral("textFile:"));

    // A click now opens the panel again; a chosen file is imported.
    const QString csv = tree.path(QStringLiteral("t.csv"));
    ASSERT_TRUE(qmtest::writeFile(csv, "TRCK,TIT2\n1,One\n2,\"Two, too\"\n"));
    button->code = 1;
    button->files = {csv};
    button->sendAction();
    EXPECT_EQ(button->panels, 2);
    const std::shared_ptr<WFTracks> imported = WFImportController::importController()->draftTracks();
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->numberOfTracks(), 2);
    EXPECT_TRUE(WFImportController::importController()->draftTracksFromImport());
    ASSERT_EQ(int(posted.size()), before + 1);
    EXPECT_EQ(posted.last(), imported.get());

    // The text file stays the source in a new button.
    const auto again = makeButton();
    EXPECT_EQ(again->action(), QStringLiteral("textFile:"));
    ASSERT_TRUE(again->selectedItem());
    EXPECT_EQ(again->selectedItem()->tag(), -2);
}

} // namespace
