/*
 * Tests the track-source button against fake helper programs installed in a temporary folder.
 * makeButton() waits until the helpers have described themselves; a click or a choice then starts
 * a listing and an import on a worker, and settle() waits for its end. What came of it is read
 * from the shared controller's draft, from the notifications collected in posted and from the
 * alert sheet. The controller, the defaults and the helpers folder outlive a test, so the fixture
 * resets them. The last tests look at cancelling, at a menu built before its helpers answer, and
 * at the file that keeps their descriptions.
 */
#include "import/WFImportTracksButton.h"

#include "import/WFHelperPrograms.h"
#include "import/WFImportController.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Sheet.h"
#include "model/WFTracks.h"
#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Wraps a value as the answer of one helper call.
QJsonObject reply(const QJsonValue& v) { return QJsonObject{{QStringLiteral("result"), v}}; }
// One entry of a "playlists" answer: a playlist's name, then its heading. An empty name makes the
// entry a disabled heading, or a separator if the second part is "-"; two empty parts show
// nothing.
QJsonArray pair(const QString& a, const QString& b) { return QJsonArray{a, b}; }

// The open panel is answered at once with the given choice.
class PanelButton : public WFImportTracksButton {
public:
    using WFImportTracksButton::WFImportTracksButton;
    // What the panel reports: 1 with the chosen files, or 0 for a cancelled one, which is the
    // state of a new button.
    int code = 0;
    QStringList files;
    // Tells a click that opened the panel again from one that did nothing.
    int panels = 0;

protected:
    // Ends the panel inside the call that opens it, so its outcome can be checked on the next line
    // without waiting.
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
        // The controller is shared by the whole process; a draft left by an earlier test would
        // otherwise show up here.
        WFImportController::importController()->setDraftTracks(nullptr, false);
        folder = tree.path(QStringLiteral("helpers"));
        WFImportTracksButton::setHelpersFolderForTesting(folder);
        // Registered under this fixture's address and removed by the same address in TearDown,
        // since the callback writes to a member. The object of each notification is kept, so both
        // their number and their drafts can be checked.
        kit::NotificationCenter::defaultCenter().addObserver(
            this, [this](const kit::Notification& n) { posted.append(n.object); },
            QString::fromLatin1(WFImportTracksButton::kImportTracksNotification));
    }
    // Waits for the workers before removing the observer and resetting the folder they read from.
    void TearDown() override
    {
        EXPECT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        WFImportTracksButton::setHelpersFolderForTesting(QString());
        kit::Defaults::resetStandard();
    }
    // The table comes by value and is completed here. Its "describe" and "checkversion" entries
    // are always set from the arguments and would replace the caller's own.
    void helper(const QString& name, const QString& title, const QString& role, bool present,
                QJsonObject table = {})
    {
        table.insert(QStringLiteral("describe"),
                     reply(QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("role"), role}}));
        table.insert(QStringLiteral("checkversion"), reply(present));
        // An empty return means that the helper was not installed. The ASSERT ends only this
        // method.
        ASSERT_FALSE(qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), folder, name, table)
                         .isEmpty());
    }
    std::unique_ptr<PanelButton> makeButton()
    {
        // The button gets plain pointers to the pop-up and the indicator. The fixture owns both,
        // so they are still there when the test's local button is destroyed. Each call makes a new
        // pair.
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
        // Also right after a click that starts nothing: the condition then already holds.
        ASSERT_TRUE(qmtest::waitUntil([&] { return !button.busy(); }, 20000));
    }
    // Separators appear as "---", so their place is compared too. sources() is the variant that
    // leaves them out.
    static QStringList titles(const kit::Menu& menu)
    {
        QStringList list;
        for (const auto& item : menu.itemArray())
            list.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
        return list;
    }
    // The remembered source is the title of its menu entry, as in the checks against menu titles
    // below.
    QString stored() const
    {
        return kit::Defaults::standard()->stringForKey(
            QString::fromLatin1(WFImportTracksButton::kImportTracksAppPreference));
    }
    // A music library "Player" whose first playlist, "Mix", has `count`
    // tracks; `tracks` is its "tracks" entry. Its calls go to the log.
    void player(double count, const QJsonObject& tracks)
    {
        // The first entry with two empty parts is never shown, which makes "Mix" the playlist
        // imported without a further choice. The caller decides with `tracks` whether the helper
        // delivers, crashes or sleeps.
        QJsonObject table{
            {QStringLiteral("playlists"),
             reply(QJsonArray{pair(QString(), QString()), pair(QStringLiteral("Mix"), QStringLiteral("L"))})},
            {QStringLiteral("itemtags"), reply(QJsonArray{QStringLiteral("TRCK"), QStringLiteral("TIT2")})},
            {QStringLiteral("metainfo"), reply(QJsonArray{QStringLiteral("true")})},
            {QStringLiteral("countitems"), reply(count)},
            {QStringLiteral("tracks"), tracks},
            {QStringLiteral("log"), logPath()}};
        helper(QStringLiteral("m"), QStringLiteral("Player"), QStringLiteral("music-library"), true, table);
    }
    QString logPath() const { return tree.path(QStringLiteral("calls.log")); }
    // Counts the logged calls of one handler. A log line has its parts separated by the byte 0x1f,
    // with the handler's name first. split() returns at least one part even for an empty line, so
    // first() always has something to read.
    int callsOf(const QByteArray& handler) const
    {
        int n = 0;
        for (const QByteArray& line : qmtest::readFile(logPath()).split('\n'))
            n += line.split('\x1f').first() == handler ? 1 : 0;
        return n;
    }
    // The alert sheet on the button's window, ended once its texts are read.
    static std::pair<QString, QString> alertTexts(const WFImportTracksButton& button)
    {
        // Gives null both when no sheet is attached and when the sheet is not an alert. The empty
        // pair then makes the test fail on its text comparison.
        auto* alert = qobject_cast<kit::Alert*>(kit::Sheet::attachedSheet(button.window()));
        if (!alert)
            return {};
        // Copied before the sheet is ended, as the alert need not exist after that.
        const std::pair<QString, QString> texts{alert->messageText(), alert->informativeText()};
        kit::Sheet::endSheet(alert, kit::NSAlertDefaultReturn);
        return texts;
    }
    // The entries without separators, for tests that care which sources are known and not how the
    // menu is divided.
    static QStringList sources(const WFImportTracksButton& button)
    {
        QStringList list;
        for (const auto& item : button.popupMenu()->itemArray())
            if (!item->isSeparatorItem())
                list.append(item->title());
        return list;
    }

    // Declared first and so destroyed last, after the widgets.
    qmtest::TempTree tree;
    QString folder;
    // Bare addresses, only counted and compared with a draft's address; they do not keep a draft
    // alive and must not be dereferenced.
    QList<const void*> posted;
    std::unique_ptr<kit::PopUpButton> popUp;
    std::unique_ptr<QProgressBar> progress;
};

TEST_F(TrackButtonTest, SourcesByRoleThenTitleAndTheFirstPresentLibraryByDefault)
{
    // The menu goes by role, music libraries first, then photo libraries, then folders, and by
    // title within a role: Alpha comes before Zed although its file is "d" and Zed's is "b".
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
    // Stops here if nothing is selected; the next line would follow a null pointer.
    ASSERT_TRUE(button->selectedItem());
    EXPECT_EQ(button->selectedItem()->title(), QStringLiteral("Zed Player"));
    // The button shows the source's icon only; the tool tip names it.
    EXPECT_EQ(button->toolTip(), QStringLiteral("Track source: Zed Player"));
    EXPECT_EQ(button->action(), QStringLiteral("getPlaylists:"));
    // The default already sets the controller's helper path, before any click.
    EXPECT_EQ(WFImportController::importController()->scriptPath(), folder + QStringLiteral("/b"));
    // The text file entry has the tag -2, by which other tests find it whatever its title.
    EXPECT_EQ(button->popupMenu()->itemWithTitle(QStringLiteral("Text File..."))->tag(), -2);
    // Naming the default lists no playlists yet, so there is nothing to choose from.
    EXPECT_FALSE(popUp->isEnabled());
}

TEST_F(TrackButtonTest, WithoutALibraryTheMusicFolderIsTheDefault)
{
    // The only library is absent, so it cannot be the default.
    helper(QStringLiteral("d"), QStringLiteral("Alpha Player"), QStringLiteral("music-library"), false);
    const auto button = makeButton();
    // The title is stored although no helper here has it. That is why no entry is selected and why
    // the click below finds no source to list.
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
    // Five entries become four rows: the empty pair is dropped, "Library" becomes a disabled
    // heading, and "-" a separator between "Mix" and "Queue".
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
    // The playlist pop-up can only become enabled while the button is; the end of this test checks
    // that link.
    button->setEnabled(true);
    const auto item = button->popupMenu()->itemWithTitle(QStringLiteral("Player"));
    ASSERT_TRUE(item);
    // Sends the action by name with the menu item as sender, the way a choice in the menu would.
    // The cast picks the base type that Sender is given.
    button->tryToPerform(QStringLiteral("chooseApp:"), kit::Sender(static_cast<kit::ValidatedItem*>(item.get())));
    // The window stays live while the helper answers: the indicator turns.
    EXPECT_TRUE(button->busy());
    EXPECT_FALSE(progress->isHidden());
    settle(*button);
    EXPECT_TRUE(progress->isHidden());

    EXPECT_TRUE(button->playlistPopUpEnabled());
    EXPECT_TRUE(popUp->isEnabled());
    QStringList shown;
    // Writes each row's state into its text, so one comparison covers titles, separators and
    // disabled headings.
    for (int i = 0; i < popUp->numberOfItems(); ++i) {
        const auto entry = popUp->itemAtIndex(i);
        shown.append(entry->isSeparatorItem() ? QStringLiteral("---")
                                              : entry->title() + (entry->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    // The rows have the indexes 0 to 3; index 3, "Queue", is chosen further down.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Library (off)"), QStringLiteral("Mix"), QStringLiteral("---"),
                                  QStringLiteral("Queue")}));
    ASSERT_TRUE(button->selectedPlaylist());
    // The heading in row 0 cannot be chosen, so the first real playlist is preselected.
    EXPECT_EQ(button->selectedPlaylist()->name(), QStringLiteral("Mix"));
    EXPECT_EQ(stored(), QStringLiteral("Player"));

    // One notification, whose object is the draft the views take.
    const std::shared_ptr<WFTracks> draft = WFImportController::importController()->draftTracks();
    ASSERT_TRUE(draft);
    EXPECT_TRUE(WFImportController::importController()->draftTracksFromImport());
    EXPECT_EQ(draft->numberOfTracks(), 2);
    // "XMTI" carries the playlist's name and "XSRC" the source's title; the first of them later
    // shows which playlist was imported.
    EXPECT_EQ(draft->metaInfo().value(QStringLiteral("XMTI")).toString(), QStringLiteral("Mix"));
    EXPECT_EQ(draft->metaInfo().value(QStringLiteral("XSRC")).toString(), QStringLiteral("Player"));
    // Listing and importing together post once. A second notification would make the views take
    // the same tracks twice.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first(), draft.get());

    // A plain click repeats the source: listed and imported again, once.
    button->sendAction();
    settle(*button);
    // One more than before, although the click both lists the playlists and imports the
    // preselected one.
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
    // The playlist is named twice with the same heading and must appear once, so one row is
    // expected below.
    helper(QStringLiteral("m"), QStringLiteral("Player"), QStringLiteral("music-library"), true,
           QJsonObject{{QStringLiteral("playlists"), reply(QJsonArray{pair(QStringLiteral("Mix"), QStringLiteral("L")),
                                                                       pair(QStringLiteral("Mix"), QStringLiteral("L"))})},
                       {QStringLiteral("countitems"), reply(0)}});
    const auto button = makeButton();
    button->setEnabled(true);
    button->sendAction();
    settle(*button);
    EXPECT_EQ(popUp->numberOfItems(), 1);
    // Taken as a starting point because the listing above may itself have posted; only the
    // difference matters from here on.
    const int before = int(posted.size());
    const std::shared_ptr<WFTracks> draft = WFImportController::importController()->draftTracks();

    // Found by its tag, not by its title.
    const auto textItem = button->popupMenu()->itemWithTag(-2);
    button->code = 0; // cancelled
    button->tryToPerform(QStringLiteral("textFile:"), kit::Sender(static_cast<kit::ValidatedItem*>(textItem.get())));
    // Choosing the source takes effect even when its panel is cancelled: the playlists are
    // cleared, and both the stored title and the action change. Only the draft and the
    // notifications stay as they were.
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
    // Repeats the action left by the cancelled choice, which is why no menu item is needed.
    button->sendAction();
    EXPECT_EQ(button->panels, 2);
    // Read without settle(): a text file is imported within the call and not on a worker. The
    // quoted comma in "Two, too" must not split the second row.
    const std::shared_ptr<WFTracks> imported = WFImportController::importController()->draftTracks();
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->numberOfTracks(), 2);
    EXPECT_TRUE(WFImportController::importController()->draftTracksFromImport());
    ASSERT_EQ(int(posted.size()), before + 1);
    EXPECT_EQ(posted.last(), imported.get());

    // The text file stays the source in a new button.
    const auto again = makeButton();
    // The action comes from the stored title alone, as nothing was chosen in this button.
    EXPECT_EQ(again->action(), QStringLiteral("textFile:"));
    ASSERT_TRUE(again->selectedItem());
    EXPECT_EQ(again->selectedItem()->tag(), -2);
}

// ---- imports on a worker

TEST_F(TrackButtonTest, AFailedImportSaysSoAndChangesNothing)
{
    // The playlists and the count are answered; the helper crashes only when asked for the tracks.
    player(30, QJsonObject{{QStringLiteral("crash"), true}});
    const auto button = makeButton();
    button->setEnabled(true);
    // An empty draft put there as a marker. After the failure the controller must still hold this
    // very object, not merely an equal one.
    auto draft = WFTracks::tracksWithTrackCount(0);
    WFImportController::importController()->setDraftTracks(draft, true);
    button->sendAction();
    settle(*button);
    // No notification either: the views would take it as new tracks.
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(WFImportController::importController()->draftTracks(), draft);
    const auto [message, information] = alertTexts(*button);
    EXPECT_EQ(message, QBLocalizedString(QStringLiteral("TrackImportFailed")).arg(QStringLiteral("Mix")));
    EXPECT_EQ(information, QBLocalizedString(QStringLiteral("TrackImportFailedInfo")).arg(QStringLiteral("Player")));
    // If a missing text came back as its key, both sides of the comparison above could be that key
    // and still agree. This line rules it out.
    EXPECT_NE(message, QStringLiteral("TrackImportFailed"));
}

TEST_F(TrackButtonTest, APartialImportKeepsWhatCameAndSaysHowMuch)
{
    // The helper counts 2000 tracks but its rows are empty from number 71 on, so 70 arrive.
    player(2000, QJsonObject{{QStringLiteral("rows"), QJsonArray{QStringLiteral("{n}"), QStringLiteral("Song {n}")}},
                             {QStringLiteral("emptyFrom"), 71}});
    const auto button = makeButton();
    button->setEnabled(true);
    button->sendAction();
    settle(*button);
    // What arrived is announced like a complete import, once and with the new draft.
    ASSERT_EQ(posted.size(), 1);
    const std::shared_ptr<WFTracks> draft = WFImportController::importController()->draftTracks();
    ASSERT_TRUE(draft);
    EXPECT_EQ(posted.first(), draft.get());
    EXPECT_EQ(draft->numberOfTracks(), 70);
    const auto [message, information] = alertTexts(*button);
    // Each arg() fills the lowest numbered place still open, so the order is fixed: tracks
    // received, tracks counted, playlist.
    EXPECT_EQ(message, QBLocalizedString(QStringLiteral("TrackImportPartial")).arg(70).arg(2000).arg(QStringLiteral("Mix")));
    EXPECT_EQ(information, QBLocalizedString(QStringLiteral("TrackImportPartialInfo")).arg(QStringLiteral("Player")));
}

TEST_F(TrackButtonTest, CoversLeftOutAreToldOnceWithHowManyAndWhy)
{
    // Three tracks name two covers that are no pictures; the tracks come.
    const QByteArray words("a cover that is only words"), more("more words, still no picture");
    // A cell does not hold the cover itself but the SHA-256 of its bytes in hexadecimal. The bytes
    // are fetched by a "cover" call and checked against this hash.
    const auto cell = [](const QByteArray& b) {
        return QJsonObject{
            {QStringLiteral("cover"),
             QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex())}};
    };
    // The first and the third track name the same cover, so three cells stand for two covers, and
    // the alert must say 2.
    const QJsonArray rows{QJsonArray{QStringLiteral("1"), QStringLiteral("One"), cell(words)},
                          QJsonArray{QStringLiteral("2"), QStringLiteral("Two"), cell(more)},
                          QJsonArray{QStringLiteral("3"), QStringLiteral("Three"), cell(words)}};
    QJsonObject table{
        {QStringLiteral("playlists"),
         reply(QJsonArray{pair(QString(), QString()), pair(QStringLiteral("Mix"), QStringLiteral("L"))})},
        {QStringLiteral("itemtags"),
         reply(QJsonArray{QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("IMAG")})},
        {QStringLiteral("metainfo"), reply(QJsonArray{QStringLiteral("true")})},
        {QStringLiteral("countitems"), reply(3)},
        {QStringLiteral("tracks"), reply(rows)},
        // The one reply the fake gives: the first cover's bytes. The second
        // hash then does not match and that cover is left out as well.
        {QStringLiteral("cover"), reply(QJsonObject{{QStringLiteral("data"), QString::fromLatin1(words.toBase64())}})},
        {QStringLiteral("log"), logPath()}};
    helper(QStringLiteral("m"), QStringLiteral("Player"), QStringLiteral("music-library"), true, table);
    const auto button = makeButton();
    button->setEnabled(true);
    button->sendAction();
    settle(*button);
    // Covers that fail do not hold back the import: it posts once with its three tracks.
    ASSERT_EQ(posted.size(), 1);
    const std::shared_ptr<WFTracks> draft = WFImportController::importController()->draftTracks();
    ASSERT_TRUE(draft);
    ASSERT_EQ(draft->numberOfTracks(), 3);
    // A left-out cover leaves no trace in the track, neither an empty value nor its hash.
    for (const WFTrack& t : draft->trackListFromScript())
        EXPECT_FALSE(t->contains(QStringLiteral("IMAG")));
    const auto [message, information] = alertTexts(*button);
    // The total of 2 is split by reason: one cover arrived intact but is no picture, the other
    // one's bytes did not match its hash and count as unreadable.
    EXPECT_EQ(message, QBLocalizedString(QStringLiteral("TrackImportCoversLeftOut")).arg(2).arg(QStringLiteral("Mix")) +
                           QLatin1Char(' ') +
                           QBLocalizedString(QStringLiteral("TrackImportCoversNotPicturesInfo")).arg(1) +
                           QLatin1Char(' ') +
                           QBLocalizedString(QStringLiteral("TrackImportCoversUnreadableInfo"))
                               .arg(1)
                               .arg(QStringLiteral("Player")));
    EXPECT_EQ(information, QBLocalizedString(QStringLiteral("TrackImportCoversKeptInfo")));
    // The keys used here begin with "TrackImport", so a text that is missing from the table would
    // be found by this.
    EXPECT_FALSE(message.contains(QStringLiteral("TrackImport")));
    // Told once: no second sheet waits.
    EXPECT_EQ(kit::Sheet::attachedSheet(button->window()), nullptr);
}

TEST_F(TrackButtonTest, TheWindowStaysLiveAndCancelStopsTheImport)
{
    // The helper sleeps 20 seconds over the tracks, far longer than the limits below, so waiting
    // for it would fail the test.
    player(10, QJsonObject{{QStringLiteral("sleep"), 20000}});
    auto button = makeButton();
    QToolButton cancel;
    button->setCancelButton(&cancel);
    button->setEnabled(true);
    // Counts the turns of a 20 ms timer. It can only fire while the event loop runs, so a blocked
    // main thread shows as a count that stands still.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    QElapsedTimer clock;
    clock.start();
    button->sendAction();
    // The click returns at once; the event loop turns while the helper works.
    EXPECT_LT(clock.elapsed(), 1000);
    // Waits until the log shows the "tracks" call, so that the cancel meets a helper in the middle
    // of its work and not one that has yet to be asked.
    ASSERT_TRUE(qmtest::waitUntil([&] { return callsOf("tracks") == 1; }, 20000));
    EXPECT_TRUE(button->busy());
    EXPECT_FALSE(progress->isHidden());
    EXPECT_FALSE(cancel.isHidden());
    // Five more ticks from here take about a tenth of a second; the helper still has most of its
    // sleep ahead.
    const int before = ticks;
    EXPECT_TRUE(qmtest::waitUntil([&] { return ticks - before >= 5; }, 5000));
    EXPECT_TRUE(button->busy());

    cancel.click();
    // Checked right after the click, without settle(): cancelling takes effect within the call.
    EXPECT_FALSE(button->busy());
    EXPECT_TRUE(progress->isHidden());
    EXPECT_TRUE(cancel.isHidden());
    // A cancelled import is not a failed one and shows no alert.
    EXPECT_FALSE(kit::Sheet::attachedSheet(button->window()));
    // The helper was killed: the button goes without waiting for its sleep,
    // and nothing of the import arrives afterwards.
    clock.restart();
    button.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    // Delivers whatever the worker may have queued for the main thread. Without this the check
    // below could pass only because nothing had been handed over yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(TrackButtonTest, QuittingCancelsARunningImport)
{
    player(10, QJsonObject{{QStringLiteral("sleep"), 20000}});
    auto button = makeButton();
    button->setEnabled(true);
    button->sendAction();
    // As with the cancel button, the helper must already be at work when the end is announced.
    ASSERT_TRUE(qmtest::waitUntil([&] { return callsOf("tracks") == 1; }, 20000));
    QElapsedTimer clock;
    clock.start();
    // The observers run inside this call, so busy() can be checked straight after it. The limit of
    // 5 seconds is well below the helper's sleep of 20.
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::ApplicationWillTerminateNotification));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(button->busy());
    clock.restart();
    // Destroying the button must not wait for the helper either.
    button.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(posted.isEmpty());
}

// ---- the source menu without a helper run on the main thread

TEST_F(TrackButtonTest, TheMenuIsBuiltWithoutWaitingForTheHelpers)
{
    // The description takes 1.5 seconds and the constructor gets one, so a constructor that waited
    // for the helper would fail the test.
    QJsonObject table{
        {QStringLiteral("describe"),
         QJsonObject{{QStringLiteral("sleep"), 1500},
                     {QStringLiteral("result"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Slow Player")},
                                                            {QStringLiteral("role"), QStringLiteral("music-library")}}}}},
        {QStringLiteral("checkversion"), reply(true)},
        {QStringLiteral("log"), logPath()}};
    // Installed directly, because helper() would put its own "describe" in place of the slow one.
    ASSERT_FALSE(
        qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), folder, QStringLiteral("slow"), table)
            .isEmpty());
    QElapsedTimer clock;
    clock.start();
    kit::PopUpButton firstPopUp(false);
    QProgressBar firstProgress;
    // Made without makeButton(), which waits for the helpers and would hide the state checked
    // next.
    WFImportTracksButton first(&firstPopUp, &firstProgress);
    EXPECT_LT(clock.elapsed(), 1000);
    // Nothing is known yet, so nothing is chosen.
    EXPECT_EQ(sources(first), QStringList{QStringLiteral("Text File...")});
    EXPECT_TRUE(stored().isEmpty());
    ASSERT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
    // The button was not asked to refresh: its menu and the default follow the helper's answer.
    EXPECT_EQ(sources(first), (QStringList{QStringLiteral("Slow Player"), QStringLiteral("Text File...")}));
    EXPECT_EQ(stored(), QStringLiteral("Slow Player"));
    ASSERT_TRUE(first.selectedItem());
    EXPECT_EQ(first.selectedItem()->title(), QStringLiteral("Slow Player"));

    // A later button, as a later start, knows the helper at once.
    clock.restart();
    kit::PopUpButton otherPopUp(false);
    QProgressBar otherProgress;
    WFImportTracksButton second(&otherPopUp, &otherProgress);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(WFHelperPrograms::refreshing(folder));
    EXPECT_EQ(sources(second), (QStringList{QStringLiteral("Slow Player"), QStringLiteral("Text File...")}));
    // Two buttons but one call: the second took the description that was already known.
    EXPECT_EQ(callsOf("describe"), 1);

    // A helper installed anew is asked again, and every menu follows.
    table.insert(QStringLiteral("describe"),
                 reply(QJsonObject{{QStringLiteral("title"), QStringLiteral("Renamed Player")},
                                   {QStringLiteral("role"), QStringLiteral("music-library")}}));
    ASSERT_FALSE(
        qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), folder, QStringLiteral("slow"), table)
            .isEmpty());
    WFImportTracksButton third(&otherPopUp, &otherProgress);
    ASSERT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
    EXPECT_EQ(sources(third), (QStringList{QStringLiteral("Renamed Player"), QStringLiteral("Text File...")}));
    // The second button was left alone and shows the new title all the same.
    EXPECT_EQ(sources(second), (QStringList{QStringLiteral("Renamed Player"), QStringLiteral("Text File...")}));
}

// ---- the kept descriptions (helpers.json)

QString helpersCache(const qmtest::TempTree& tree)
{
    // Spells out the path under the tree where the descriptions are expected. A test that puts
    // something there first depends on this being the very same path.
    return tree.path(QStringLiteral("cache/quillmark/")) + QLatin1String(WFHelperPrograms::kCacheFileName);
}

TEST_F(TrackButtonTest, TheKeptDescriptionsReplaceALinkPlantedInTheCacheNotItsTarget)
{
    const QString victim = tree.path(QStringLiteral("someone-elses-file"));
    ASSERT_TRUE(qmtest::writeFile(victim, "not yours"));
    // Nothing has been kept yet, so the folder has to be made before a link can be put in it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(helpersCache(tree)).path()));
    // Placed before the first button, so that the link is met by the very first attempt to keep
    // the descriptions.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(helpersCache(tree)).constData()), 0);
    helper(QStringLiteral("p"), QStringLiteral("Player"), QStringLiteral("music-library"), true);
    auto button = makeButton();
    // Files are written through a queue; without the flush the checks could look before anything
    // had been written.
    ASSERT_TRUE(kit::WriteQueue::files().flush(20000));
    EXPECT_EQ(qmtest::readFile(victim), QByteArray("not yours"));
    struct stat st;
    // lstat() looks at the entry itself. stat() would follow a link and report its target, also a
    // regular file, and the check would pass with the link still there.
    ASSERT_EQ(::lstat(QFile::encodeName(helpersCache(tree)).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(qmtest::readFile(helpersCache(tree)).contains("Player"));
}

TEST_F(TrackButtonTest, APipeAtTheKeptDescriptionsNeverBlocksTheMenu)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(helpersCache(tree)).path()));
    const QByteArray fifo = QFile::encodeName(helpersCache(tree));
    // Put in place before the button is made, so that both reading and writing the descriptions
    // meet the pipe.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Should a read of the pipe wait for a writer, this one ends the wait
    // after a while, so that the test fails instead of hanging.
    std::mutex mutex;
    // Carries the word from the test to the guard, together with `finished`, that nothing got
    // stuck.
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> hadToRelease{false};
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is looked at before waiting and after each wake-up, so an early notice is
        // not missed and a stray one does not end the wait. The limit of 15 seconds lies below the
        // 20 that makeButton() waits, so the guard acts first.
        if (done.wait_for(lock, std::chrono::seconds(15), [&] { return finished; }))
            return;
        // Opened for writing without blocking, a pipe can be opened only if someone has it open
        // for reading. Success therefore means that a reader was waiting, and closing it then
        // gives that reader the end of the file.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Atomic because it is set on the guard's thread and read on the test's.
            hadToRelease = true;
            ::close(fd);
        }
    });
    helper(QStringLiteral("p"), QStringLiteral("Player"), QStringLiteral("music-library"), true);
    auto button = makeButton();
    // A pipe in place of the kept descriptions counts as having none: the helper is asked and the
    // menu is complete.
    EXPECT_EQ(sources(*button), (QStringList{QStringLiteral("Player"), QStringLiteral("Text File...")}));
    ASSERT_TRUE(kit::WriteQueue::files().flush(20000));
    {
        // Set under the lock, so the change cannot fall between the guard's look at `finished` and
        // the start of its wait.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    // The guard uses the test's locals by reference, so it must have ended before they go. Only
    // then is its result final.
    guard.join();
    EXPECT_FALSE(hadToRelease.load());
    // The pipe gave way to the kept descriptions.
    struct stat st;
    // Again lstat(), for the entry itself: it must now be a regular file, so the pipe was replaced
    // and not written into.
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

} // namespace
