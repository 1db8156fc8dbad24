// A playlist import with hostile and slow helpers: batches over the reply
// cap, a single oversized row or field, a helper that stops answering or
// never answers; the button's worker, its Cancel, its alerts, and the
// helper menus built without running a helper on the main thread.
#include "import/WFHelperPrograms.h"
#include "import/WFImportController.h"
#include "import/WFImportTracksButton.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/ScriptHost.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Sheet.h"
#include "model/WFTracks.h"
#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A canned answer as the fake helper's table wants it: the value sits under "result". Keys such as
// "sleep", "crash" or "exit" can stand in the same object, so tests that need those build it by
// hand.
QJsonObject reply(const QJsonValue& v) { return QJsonObject{{QStringLiteral("result"), v}}; }
QJsonArray strings(const QStringList& list) { return QJsonArray::fromStringList(list); }

// Gives a test its own helpers folder, call log and record of posted imports. Tests describe a
// fake helper as a JSON table, run the import against it, then check both the result and the calls
// the helper logged.
class TrackImportTest : public ::testing::Test {
protected:
    // The controller and the standard defaults outlive a single test, so the draft and the
    // remembered choice of helper are cleared here. The folder override must be in place before a
    // button is built, because building one starts a look through that folder.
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
        // Wait first: a refresh still running in the background works with the folder and settings
        // that the following lines take away. The observer goes too, since its closure holds this
        // fixture.
        EXPECT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        WFImportTracksButton::setHelpersFolderForTesting(QString());
        kit::Defaults::resetStandard();
    }
    // A fake helper "fake" with a playlist "Mix" of `count` tracks.
    QString helper(QJsonObject table, double count = 0)
    {
        // The table came by value, so the caller's copy stays as it was. Log, describe and
        // checkversion are overwritten whatever the test passed; a test that needs its own
        // describe has to install the helper itself.
        table.insert(QStringLiteral("log"), logPath());
        table.insert(QStringLiteral("describe"),
                     reply(QJsonObject{{QStringLiteral("title"), QStringLiteral("Player")},
                                       {QStringLiteral("role"), QStringLiteral("music-library")}}));
        table.insert(QStringLiteral("checkversion"), reply(true));
        // From here on a default is filled in where the test gave no answer of its own. The second
        // pair, "Mix" and "L", has to match the playlist that import() asks for.
        if (!table.contains(QStringLiteral("playlists")))
            table.insert(QStringLiteral("playlists"),
                         reply(QJsonArray{strings({QString(), QString()}), strings({QStringLiteral("Mix"), QStringLiteral("L")})}));
        // With a "countitems" entry in the table, the count argument goes unused.
        if (!table.contains(QStringLiteral("countitems")))
            table.insert(QStringLiteral("countitems"), reply(count));
        if (!table.contains(QStringLiteral("itemtags")))
            table.insert(QStringLiteral("itemtags"), reply(strings({QStringLiteral("TRCK"), QStringLiteral("TIT2")})));
        if (!table.contains(QStringLiteral("metainfo")))
            table.insert(QStringLiteral("metainfo"), reply(strings({QStringLiteral("true")})));
        const QString path =
            qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), folder, QStringLiteral("fake"), table);
        EXPECT_FALSE(path.isEmpty());
        // Starting with no log means calls() reports what was asked since this install, even when
        // a test installs a second helper.
        QFile::remove(logPath());
        return path;
    }
    // The answer to "tracks": one row used as a pattern, with "{n}" standing for the track's
    // number, so row 7 of "Song {n}" is "Song 7". The extra keys sit beside it and make chosen
    // rows misbehave, as "bloat" and "emptyFrom" do.
    static QJsonObject rows(const QJsonArray& row, const QJsonObject& extra = {})
    {
        QJsonObject entry = extra;
        entry.insert(QStringLiteral("rows"), row);
        return entry;
    }
    QString logPath() const { return tree.path(QStringLiteral("calls.log")); }
    // The calls of a handler, as their arguments from the third on.
    QStringList calls(const QByteArray& handler) const
    {
        // A log line is split at the 0x1f byte; the first part is the handler's name and the next
        // two are dropped. A tracks call ending in 1 and 50 becomes "1-50". A call with nothing
        // after the third part still adds an empty string, so the size of the list counts calls.
        QStringList list;
        for (const QByteArray& line : qmtest::readFile(logPath()).split('\n')) {
            const QList<QByteArray> parts = line.split('\x1f');
            if (parts.first() == handler)
                list.append(QString::fromUtf8(parts.mid(3).join('-')));
        }
        return list;
    }
    // Runs the import on the calling thread and returns when it has ended, so a test that cancels
    // must set the flag from another thread. With the null default there is no flag to set.
    static WFTrackImport import(const QString& path, const std::atomic<bool>* cancel = nullptr)
    {
        return WFImportController::importPlaylist(path, WFPlaylist(QStringLiteral("Mix"), QStringLiteral("L")), cancel);
    }
    // One entry per track in list order, empty where the track lacks the tag, so an index here is
    // the row number less one. An import that yielded no tracks gives an empty list.
    static QStringList column(const WFTrackImport& import, const QString& tag)
    {
        QStringList list;
        if (import.tracks) {
            for (const WFTrack& t : import.tracks->trackListFromScript())
                list.append(t->value(tag).toString());
        }
        return list;
    }

    qmtest::TempTree tree;
    QString folder;
    // Addresses of the notifications' objects, kept for counting and comparing and not followed,
    // so an object that has since gone does no harm.
    QList<const void*> posted;
};

// ---- the import

TEST_F(TrackImportTest, ABatchOverTheReplyCapIsAskedForInHalves)
{
    // Fifty rows of 2 MiB each: about 100 MiB in one reply, over the cap.
    const QString big(2 << 20, QLatin1Char('a'));
    const QString path = helper({{QStringLiteral("tracks"), rows(strings({QStringLiteral("{n}"), big}))}}, 50);
    const WFTrackImport result = import(path);
    EXPECT_EQ(result.status, WFTrackImport::Complete);
    EXPECT_EQ(result.imported, 50);
    // The refused request is logged too, hence three calls. Each half carries about 50 MiB, which
    // fits, so the splitting stops there and the rows stay in order.
    EXPECT_EQ(calls("tracks"), (QStringList{QStringLiteral("1-50"), QStringLiteral("1-25"), QStringLiteral("26-50")}));
    const QStringList numbers = column(result, QStringLiteral("TRCK"));
    ASSERT_EQ(numbers.size(), 50);
    EXPECT_EQ(numbers.first(), QStringLiteral("1"));
    EXPECT_EQ(numbers.last(), QStringLiteral("50"));
    // Each title is cut to the longest string a reply holds.
    EXPECT_EQ(column(result, QStringLiteral("TIT2")).first().size(), kit::ScriptHost::kMaxStringBytes);
}

TEST_F(TrackImportTest, ASingleRowOverTheCapIsLeftOutAndTheRestImported)
{
    // 70 MiB in row 2 is over the cap by itself, so no split can help. The pattern fills two of
    // the three tags and the bloat lands in the third, COMM.
    const QJsonObject bloat{{QStringLiteral("row"), 2}, {QStringLiteral("bytes"), 70 << 20}};
    const QString path = helper(
        {{QStringLiteral("itemtags"), reply(strings({QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("COMM")}))},
         {QStringLiteral("tracks"),
          rows(strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")}), {{QStringLiteral("bloat"), bloat}})}},
        3);
    const WFTrackImport result = import(path);
    // One lost row is enough for Partial. The expected number stays at the helper's own count of
    // 3, which lets a caller tell how much is missing.
    EXPECT_EQ(result.status, WFTrackImport::Partial);
    EXPECT_EQ(result.expected, 3);
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(column(result, QStringLiteral("TIT2")), (QStringList{QStringLiteral("Song 1"), QStringLiteral("Song 3")}));
    // The halving traced: 1-3 fails and splits into 1-2 and 3-3; 1-2 fails and splits into 1-1 and
    // 2-2; 2-2 is a single row and is given up. The first half gets the odd row, and the left side
    // is finished before the right is asked for.
    EXPECT_EQ(calls("tracks"), (QStringList{QStringLiteral("1-3"), QStringLiteral("1-2"), QStringLiteral("1-1"),
                                            QStringLiteral("2-2"), QStringLiteral("3-3")}));
}

TEST_F(TrackImportTest, AThirtyMegabyteTitleIsCutNotThePlaylist)
{
    // 30 MiB fits within the reply cap, unlike the 70 MiB above, so the reply is accepted and the
    // limit on a single string applies instead. The pattern has one value, so the bloat becomes
    // the second tag, TIT2.
    const QJsonObject bloat{{QStringLiteral("row"), 3}, {QStringLiteral("bytes"), 30 << 20}};
    const QString path = helper({{QStringLiteral("tracks"), rows(strings({QStringLiteral("{n}")}), {{QStringLiteral("bloat"), bloat}})}}, 5);
    const WFTrackImport result = import(path);
    EXPECT_EQ(result.status, WFTrackImport::Complete);
    EXPECT_EQ(column(result, QStringLiteral("TRCK")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5")}));
    // Index 2 is row 3. The letters are one byte each, so a limit in bytes can be compared with a
    // length in characters.
    EXPECT_EQ(column(result, QStringLiteral("TIT2")).at(2), QString(kit::ScriptHost::kMaxStringBytes, QLatin1Char('b')));
}

TEST_F(TrackImportTest, HowAnImportEnded)
{
    // The table holds what differs from the defaults in helper(), and count is what the helper
    // claims to have, which need not be what it delivers.
    struct Case {
        const char* name;
        QJsonObject table;
        double count;
        WFTrackImport::Status status;
        int imported;
    };
    const QJsonArray row = strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")});
    // The line between the endings is whether anything promised arrived. A count of 0 is met by no
    // rows and is Complete; a count of 20 with no rows is Failed. With 120 promised and
    // "emptyFrom" 61, the batch 1-50 is full and the next yields 51 to 60, so 60 tracks are kept
    // as Partial.
    const Case cases[] = {
        {"all of them", {{QStringLiteral("tracks"), rows(row)}}, 120, WFTrackImport::Complete, 120},
        {"an empty playlist", {{QStringLiteral("tracks"), rows(row)}}, 0, WFTrackImport::Complete, 0},
        {"stops answering after 60",
         {{QStringLiteral("tracks"), rows(row, {{QStringLiteral("emptyFrom"), 61}})}}, 120, WFTrackImport::Partial, 60},
        {"crashes on the rows", {{QStringLiteral("tracks"), QJsonObject{{QStringLiteral("crash"), true}}}}, 20,
         WFTrackImport::Failed, 0},
        {"no rows at all", {{QStringLiteral("tracks"), rows(row, {{QStringLiteral("emptyFrom"), 1}})}}, 20,
         WFTrackImport::Failed, 0},
        {"cannot count", {{QStringLiteral("countitems"), QJsonObject{{QStringLiteral("exit"), 1}}}}, 0,
         WFTrackImport::Failed, 0},
        {"no tags", {{QStringLiteral("itemtags"), QJsonObject{{QStringLiteral("crash"), true}}}}, 3,
         WFTrackImport::Failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WFTrackImport result = import(helper(c.table, c.count));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.imported, c.imported);
        // An empty playlist still gives a track list, one with nothing in it; the null pointer is
        // kept for failure.
        EXPECT_EQ(bool(result.tracks), c.status != WFTrackImport::Failed);
    }
}

TEST_F(TrackImportTest, AHelperThatKeepsASessionRunsOnce)
{
    QJsonObject table{{QStringLiteral("session"), true},
                      {QStringLiteral("tracks"), rows(strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")}))}};
    const WFTrackImport result = import(helper(table, 120));
    EXPECT_EQ(result.status, WFTrackImport::Complete);
    EXPECT_EQ(result.imported, 120);
    // Three batches were fetched yet one session was opened, so the calls share it instead of
    // starting the helper anew for each.
    EXPECT_EQ(calls("session").size(), 1);
    // 120 tracks in batches of 50 leave 20 for the last, and its range ends at the count, not at
    // 150.
    EXPECT_EQ(calls("tracks"), (QStringList{QStringLiteral("1-50"), QStringLiteral("51-100"), QStringLiteral("101-120")}));
    // The source recorded with the tracks is the title from the helper's describe answer, not its
    // file name "fake".
    EXPECT_EQ(result.tracks->metaInfo().value(QStringLiteral("XSRC")).toString(), QStringLiteral("Player"));
}

TEST_F(TrackImportTest, ACancelEndsAnImportAtOnce)
{
    // The helper sleeps for 20 seconds and the test allows 5, so it passes when the cancel
    // interrupts the wait for a reply and not when it is noticed between batches.
    const QString path = helper({{QStringLiteral("tracks"), QJsonObject{{QStringLiteral("sleep"), 20000}}}}, 10);
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.store(true);
    });
    QElapsedTimer clock;
    clock.start();
    const WFTrackImport result = import(path, &cancel);
    // Joined before the checks: the thread refers to the local flag, and destroying a std::thread
    // that is still joinable ends the program.
    canceller.join();
    EXPECT_EQ(result.status, WFTrackImport::Cancelled);
    EXPECT_FALSE(result.tracks);
    EXPECT_LT(clock.elapsed(), 5000);
}

// ---- the button

class TrackImportButtonTest : public TrackImportTest {
protected:
    // Call helper() first, because the button looks for helpers as it is built. Waiting for the
    // refresh puts the fake player in the menu and selects it, so that sendAction() has a source
    // to import from.
    std::unique_ptr<WFImportTracksButton> makeButton()
    {
        popUp = std::make_unique<kit::PopUpButton>(false);
        progress = std::make_unique<QProgressBar>();
        cancel = std::make_unique<QToolButton>();
        auto button = std::make_unique<WFImportTracksButton>(popUp.get(), progress.get());
        button->setCancelButton(cancel.get());
        EXPECT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
        button->setEnabled(true);
        return button;
    }
    // Turns the event loop until the worker's result has been handled. A timeout is recorded as a
    // failure, but the ASSERT returns from this function alone and the test goes on.
    static void settle(const WFImportTracksButton& button)
    {
        ASSERT_TRUE(qmtest::waitUntil([&] { return !button.busy(); }, 20000));
    }
    // The alert sheet on the button's window, ended after its texts are read.
    static std::pair<QString, QString> alertTexts(const WFImportTracksButton& button)
    {
        // The cast gives null both for no sheet and for a sheet of another kind. The empty pair
        // returned then makes the text comparisons fail without a crash.
        auto* alert = qobject_cast<kit::Alert*>(kit::Sheet::attachedSheet(button.window()));
        if (!alert)
            return {};
        const std::pair<QString, QString> texts{alert->messageText(), alert->informativeText()};
        kit::Sheet::endSheet(alert, kit::NSAlertDefaultReturn);
        return texts;
    }

    // The button is handed plain pointers to these. As members of the fixture they outlive a
    // button held in the test body.
    std::unique_ptr<kit::PopUpButton> popUp;
    std::unique_ptr<QProgressBar> progress;
    std::unique_ptr<QToolButton> cancel;
};

TEST_F(TrackImportButtonTest, AFailedImportSaysSoAndChangesNothing)
{
    helper({{QStringLiteral("tracks"), QJsonObject{{QStringLiteral("crash"), true}}}}, 30);
    const auto button = makeButton();
    // A draft set beforehand gives the failure something to spoil; the later check compares
    // pointers, so an equal copy put in its place would fail as well.
    auto draft = WFTracks::tracksWithTrackCount(0);
    WFImportController::importController()->setDraftTracks(draft, true);
    button->sendAction();
    settle(*button);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(WFImportController::importController()->draftTracks(), draft);
    const auto [message, information] = alertTexts(*button);
    EXPECT_EQ(message, QBLocalizedString(QStringLiteral("TrackImportFailed")).arg(QStringLiteral("Mix")));
    EXPECT_EQ(information, QBLocalizedString(QStringLiteral("TrackImportFailedInfo")).arg(QStringLiteral("Player")));
    // If the key had no text, both sides of the earlier comparison could be the bare key and still
    // match. This makes sure a real message was found.
    EXPECT_NE(message, QStringLiteral("TrackImportFailed"));
}

TEST_F(TrackImportButtonTest, APartialImportKeepsWhatCameAndSaysHowMuch)
{
    // Rows stop at 71, so the batch 1-50 comes whole and the next gives 51 to 70: 70 tracks out of
    // 2000.
    helper({{QStringLiteral("tracks"), rows(strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")}),
                                            {{QStringLiteral("emptyFrom"), 71}})}},
           2000);
    const auto button = makeButton();
    button->sendAction();
    settle(*button);
    // ASSERT, because first() on an empty list is undefined.
    ASSERT_EQ(posted.size(), 1);
    const std::shared_ptr<WFTracks> draft = WFImportController::importController()->draftTracks();
    ASSERT_TRUE(draft);
    EXPECT_EQ(posted.first(), draft.get());
    EXPECT_EQ(draft->numberOfTracks(), 70);
    const auto [message, information] = alertTexts(*button);
    // Successive arg() calls fill the lowest numbered place left, so the order is tracks received,
    // tracks expected, playlist name.
    EXPECT_EQ(message, QBLocalizedString(QStringLiteral("TrackImportPartial"))
                           .arg(70)
                           .arg(2000)
                           .arg(QStringLiteral("Mix")));
    EXPECT_FALSE(information.isEmpty());
}

TEST_F(TrackImportButtonTest, TheWindowStaysLiveAndCancelStopsTheImport)
{
    helper({{QStringLiteral("tracks"), QJsonObject{{QStringLiteral("sleep"), 20000}}}}, 10);
    auto button = makeButton();
    int ticks = 0;
    QTimer timer;
    // The timer fires on the main thread's event loop, so the ticks stand still if the import
    // blocks that thread.
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    QElapsedTimer clock;
    clock.start();
    button->sendAction();
    // The click returns at once; the event loop turns while the helper works.
    EXPECT_LT(clock.elapsed(), 1000);
    // The logged call shows that the worker has reached the helper, so what follows tests an
    // import under way and not one about to start.
    ASSERT_TRUE(qmtest::waitUntil([&] { return calls("tracks").size() == 1; }, 20000));
    EXPECT_TRUE(button->busy());
    EXPECT_FALSE(progress->isHidden());
    EXPECT_FALSE(cancel->isHidden());
    const int before = ticks;
    // A condition that stays false just turns the loop for 300 ms. At 20 ms a tick that is about
    // 15 ticks; asking for 5 leaves room for a slow machine.
    qmtest::waitUntil([] { return false; }, 300);
    EXPECT_GE(ticks - before, 5);

    cancel->click();
    // Checked with no turn of the loop in between: the click itself must end the busy state and
    // hide the bar and the button.
    EXPECT_FALSE(button->busy());
    EXPECT_TRUE(progress->isHidden());
    EXPECT_TRUE(cancel->isHidden());
    // Gives a late result from the worker time to arrive. A cancelled import must neither post its
    // tracks nor raise an alert.
    qmtest::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(kit::Sheet::attachedSheet(button->window()));
    // The helper was killed: the button goes without waiting for its sleep.
    clock.restart();
    button.reset();
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(TrackImportButtonTest, QuittingCancelsARunningImport)
{
    helper({{QStringLiteral("tracks"), QJsonObject{{QStringLiteral("sleep"), 20000}}}}, 10);
    auto button = makeButton();
    button->sendAction();
    ASSERT_TRUE(qmtest::waitUntil([&] { return calls("tracks").size() == 1; }, 20000));
    QElapsedTimer clock;
    clock.start();
    // The button must react inside this call, as the event loop may not turn again when the
    // application quits. Hence the check of busy() without settle().
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::ApplicationWillTerminateNotification));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(button->busy());
    clock.restart();
    button.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(posted.isEmpty());
}

// ---- the source menu

TEST_F(TrackImportButtonTest, TheMenuIsBuiltWithoutWaitingForTheHelpers)
{
    // Installed directly, since helper() would replace this slow describe answer. Its 1.5 seconds
    // are longer than the second allowed for building the button, so a constructor that waited
    // would fail.
    QJsonObject table{{QStringLiteral("describe"),
                       QJsonObject{{QStringLiteral("sleep"), 1500},
                                   {QStringLiteral("result"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Slow Player")},
                                                                          {QStringLiteral("role"), QStringLiteral("music-library")}}}}},
                      {QStringLiteral("checkversion"), reply(true)},
                      {QStringLiteral("log"), logPath()}};
    ASSERT_FALSE(qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), folder, QStringLiteral("slow"), table)
                     .isEmpty());
    const auto titles = [](const WFImportTracksButton& b) {
        QStringList list;
        for (const auto& item : b.popupMenu()->itemArray())
            if (!item->isSeparatorItem())
                list.append(item->title());
        return list;
    };
    QElapsedTimer clock;
    clock.start();
    popUp = std::make_unique<kit::PopUpButton>(false);
    progress = std::make_unique<QProgressBar>();
    // Built by hand, because makeButton() waits for the refreshes and would hide the state before
    // they finish.
    auto first = std::make_unique<WFImportTracksButton>(popUp.get(), progress.get());
    EXPECT_LT(clock.elapsed(), 1000);
    // Nothing is known yet, so nothing is chosen.
    EXPECT_EQ(titles(*first), QStringList{QStringLiteral("Text File...")});
    // The choice is not stored while the list is incomplete; it is written once the refresh has
    // found a helper, as checked below.
    EXPECT_TRUE(kit::Defaults::standard()->stringForKey(QStringLiteral("importtracksapp")).isEmpty());
    // The open button is updated by the end of this wait, without being built again.
    ASSERT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
    EXPECT_EQ(titles(*first), (QStringList{QStringLiteral("Slow Player"), QStringLiteral("Text File...")}));
    EXPECT_EQ(kit::Defaults::standard()->stringForKey(QStringLiteral("importtracksapp")), QStringLiteral("Slow Player"));
    ASSERT_TRUE(first->selectedItem());
    EXPECT_EQ(first->selectedItem()->title(), QStringLiteral("Slow Player"));

    // A later button, and a later start, know the helper at once.
    clock.restart();
    kit::PopUpButton otherPopUp(false);
    QProgressBar otherProgress;
    WFImportTracksButton second(&otherPopUp, &otherProgress);
    EXPECT_LT(clock.elapsed(), 1000);
    // The second button takes the helper's title from what the first refresh learned: no new
    // refresh runs, and the log still shows a single describe call.
    EXPECT_FALSE(WFHelperPrograms::refreshing(folder));
    EXPECT_EQ(titles(second), (QStringList{QStringLiteral("Slow Player"), QStringLiteral("Text File...")}));
    EXPECT_EQ(calls("describe").size(), 1);

    // A helper installed anew is asked again.
    table.insert(QStringLiteral("describe"),
                 reply(QJsonObject{{QStringLiteral("title"), QStringLiteral("Renamed Player")},
                                   {QStringLiteral("role"), QStringLiteral("music-library")}}));
    // Same name and folder with a new answer, so a title remembered by name alone would now be
    // stale.
    ASSERT_FALSE(qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER), folder, QStringLiteral("slow"), table)
                     .isEmpty());
    WFImportTracksButton third(&otherPopUp, &otherProgress);
    ASSERT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
    EXPECT_EQ(titles(third), (QStringList{QStringLiteral("Renamed Player"), QStringLiteral("Text File...")}));
    // The older button follows the change too, though the refresh was started by building the
    // third.
    EXPECT_EQ(titles(second), (QStringList{QStringLiteral("Renamed Player"), QStringLiteral("Text File...")}));
}

} // namespace
