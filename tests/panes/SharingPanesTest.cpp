// The Sharing and .Mac panes as the application loads them: what each
// control writes, what it announces and in which order, folders, and how
// member lists are split.
#include "shell/WFPrefsController.h"

#include "plugins/panes/DotMacPane/WFDotMacPreferences.h"
#include "plugins/panes/SharingPane/WFSharingPreferences.h"

#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UserAccount.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"
#include "kit/net/NetService.h"
#include "kit/ui/Application.h"
#include "kit/ui/PreferencePane.h"
#include "support/TestEnv.h"
#include "PanesFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <thread>

using namespace qmtest;

namespace {

// Records the notifications the panes post, each with a copy of the settings as they were at that
// moment. Comparing that copy with the settings afterwards tells whether a control announces
// before it writes or the other way round.
class SharingPanesTest : public PanesFixture {
protected:
    void SetUp() override
    {
        tree.activate();
        PanesFixture::SetUp();
        // Registered after the base set-up, so notifications posted during that set-up are not
        // recorded.
        kit::NotificationCenter::defaultCenter().addObserver(this, [this](const kit::Notification& n) {
            // Names starting with NS are dropped, so that the tests can compare names() with an
            // exact list.
            if (n.name.startsWith("NS"))
                return;
            Seen s{n.name, n.userInfo, {}};
            // What the settings file holds at the moment of the notification.
            kit::Defaults disk(WFQuillmarkPreferences());
            // Read through a Defaults object made for this one notification and copied at once, so
            // later writes do not change the record.
            s.onDisk = disk.dictionaryRepresentation();
            seen.push_back(s);
        });
    }
    // In order of arrival, with repeats kept: three added folders give the same name three times.
    QStringList names() const
    {
        QStringList out;
        for (const Seen& s : seen)
            out << s.name;
        return out;
    }

    // One notification as it arrived. The member onDisk belongs to the moment of posting, not to
    // the end of the action that caused it.
    struct Seen {
        QString name;
        QVariantMap userInfo;
        QVariantMap onDisk;
    };
    TempTree tree;
    std::vector<Seen> seen;
};

// These controls post first and write second. A listener that reads the settings while handling
// the notification still finds the old value, so the new one has to travel in the user info.
TEST_F(SharingPanesTest, SharingChecksAndTheNameAnnounceBeforeTheyAreWritten)
{
    WFPrefsController* prefs = open(kSharing);
    auto* look = control<QCheckBox>(prefs, kSharing, "lookForShared");
    auto* share = control<QCheckBox>(prefs, kSharing, "shareMyTemplates");
    auto* name = control<QLineEdit>(prefs, kSharing, "sharedName");
    ASSERT_TRUE(look && share && name);
    // The starting state is read, not assumed; the expectations below are its negation.
    const bool lookBefore = look->isChecked();
    // Opening the pane may post something as well, so the record starts empty right before the
    // click.
    seen.clear();
    look->click();
    ASSERT_EQ(names(), QStringList{"QBTemplateFunctionLookForChanged"});
    EXPECT_EQ(seen[0].userInfo.value("lookfor").toBool(), !lookBefore);
    EXPECT_EQ(seen[0].onDisk.value("lookforshared").toBool(), lookBefore) << "announced first";
    EXPECT_EQ(stored().boolForKey("lookforshared"), !lookBefore) << "then written";

    seen.clear();
    share->click();
    ASSERT_EQ(names(), QStringList{"WFRendezvousChangeSharing"});
    EXPECT_TRUE(seen[0].userInfo.value("on").toBool());
    // Switching sharing on carries the current name along, so a listener needs no second lookup.
    EXPECT_EQ(seen[0].userInfo.value("name").toString(), name->text());
    // A missing key also reads as false here, so this holds whether or not the setting was ever
    // written.
    EXPECT_FALSE(seen[0].onDisk.value("sharemytemplates").toBool());
    EXPECT_TRUE(stored().boolForKey("sharemytemplates"));

    seen.clear();
    name->setText("Studio");
    // QLineEdit::setText clears the modified flag, while typing sets it. Setting it by hand, and
    // emitting editingFinished, stands in for a user's edit.
    name->setModified(true);
    emit name->editingFinished();
    ASSERT_EQ(names(), QStringList{"WFRendezvousChangeSharing"});
    EXPECT_EQ(seen[0].userInfo.value("name").toString(), "Studio");
    EXPECT_TRUE(seen[0].userInfo.value("on").toBool());
    EXPECT_EQ(stored().stringForKey("sharedname"), "Studio");
    // Ending the edit again without a change announces nothing.
    seen.clear();
    emit name->editingFinished();
    EXPECT_TRUE(seen.empty());
}

TEST_F(SharingPanesTest, SharingWithoutTheDaemonSaysHowToStartIt)
{
    // A system bus that is not there: no daemon can answer.
    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + tree.path("no-system-bus").toUtf8());
    // The guard also runs when an assertion or GTEST_SKIP returns early. It tells an unset
    // variable (a null QByteArray) from an empty one, so the environment is put back exactly as it
    // was.
    const auto restore = qScopeGuard([&] {
        kit::net::LoopbackDirectory::uninstall();
        if (before.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
    });
    // Has to be asked after the address was changed. A connection opened earlier in the process
    // would keep answering and make the expectations below meaningless.
    if (kit::net::AvahiShared::daemonAnswers())
        GTEST_SKIP() << "a daemon answers through a connection this process made earlier";
    WFPrefsController* prefs = open(kSharing);
    auto* look = control<QCheckBox>(prefs, kSharing, "lookForShared");
    auto* share = control<QCheckBox>(prefs, kSharing, "shareMyTemplates");
    auto* note = control<QLabel>(prefs, kSharing, "noDaemonNote");
    ASSERT_TRUE(look && share && note);
    // Looking for templates needs the daemon too. With it still on, the note could show before
    // sharing is even switched on.
    if (look->isChecked())
        look->click();
    ASSERT_FALSE(share->isChecked());
    EXPECT_TRUE(note->isHidden()) << "nothing asked for, nothing to say";
    share->click();
    // The daemon's absence is found out with a delay, so the note is waited for. Hiding it below
    // is checked without waiting.
    EXPECT_TRUE(waitUntil([&] { return !note->isHidden(); }));
    EXPECT_TRUE(note->text().contains("Avahi daemon")) << qPrintable(note->text());
    EXPECT_TRUE(note->text().contains("avahi-daemon")) << "how to start it";
    // Sharing is off again and looking was never on, so nothing needs the daemon and the note
    // goes.
    share->click();
    EXPECT_TRUE(note->isHidden());
    look->click();
    EXPECT_TRUE(waitUntil([&] { return !note->isHidden(); })) << "looking needs the daemon too";
    // Where services can be found (here the in-process stand-in), no note.
    kit::net::LoopbackDirectory::install();
    // Looking is still switched on from above, so now both wishes are present; the note goes
    // because services can be found, not because nothing is wanted.
    share->click();
    EXPECT_TRUE(note->isHidden());
}

// Nothing is stored at first and the field is filled with the account's full name. Leaving the
// pane turns that shown default into a stored value, without an edit by the user.
TEST_F(SharingPanesTest, AnEmptyNameShowsTheFullNameAndLeavingStoresIt)
{
    WFPrefsController* prefs = open(kSharing);
    auto* name = control<QLineEdit>(prefs, kSharing, "sharedName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), kit::UserAccount::fullName());
    leaveTo(prefs, kEdit);
    EXPECT_EQ(stored().stringForKey("sharedname"), kit::UserAccount::fullName());
}

TEST_F(SharingPanesTest, FoldersAreWrittenAndAnnouncedOneByOne)
{
    // The pane is built directly instead of through the preferences window, so the test can call
    // the panel's answer and the leaving of the pane itself.
    WFSharingPreferences pane;
    ASSERT_TRUE(pane.loadMainView());
    auto* table = pane.mainView()->findChild<QTableWidget*>("foldersTable");
    auto* remove = pane.mainView()->findChild<QPushButton*>("removeButton");
    ASSERT_TRUE(table && remove);
    // Remove depends on a selected row, and the table is still empty.
    EXPECT_FALSE(remove->isEnabled());
    // A cancelled panel changes nothing.
    pane.addFolderDidEnd(0, tree.path("A"));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(table->rowCount(), 0);
    // The same folder may come twice; each is a row and an announcement.
    pane.addFolderDidEnd(1, tree.path("A"));
    pane.addFolderDidEnd(1, tree.path("B"));
    pane.addFolderDidEnd(1, tree.path("A"));
    ASSERT_EQ(names(), QStringList(3, "QBTemplateFunctionFolderWasAdded"));
    EXPECT_EQ(seen[1].userInfo.value("path").toString(), tree.path("B"));
    EXPECT_EQ(table->rowCount(), 3);
    // Order and duplicates survive in the settings: A, B, A, just as they were added.
    EXPECT_EQ(stored().stringArrayForKey("externaltemplates"), (QStringList{tree.path("A"), tree.path("B"), tree.path("A")}));
    // Written before it is announced.
    EXPECT_EQ(seen[0].onDisk.value("externaltemplates").toList().size(), 1);

    seen.clear();
    // Row 1 is B in A, B, A. Removing works on the row, so A, A stays behind and both entries for
    // A are left alone.
    table->selectRow(1);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    ASSERT_EQ(names(), QStringList{"QBTemplateFunctionFolderWasRemoved"});
    EXPECT_EQ(seen[0].userInfo.value("path").toString(), tree.path("B"));
    EXPECT_EQ(stored().stringArrayForKey("externaltemplates"), (QStringList{tree.path("A"), tree.path("A")}));
    // An edited row is kept for the leaving of the pane, unannounced.
    seen.clear();
    // Column 1 holds the path. Editing the cell changes only the table; the stored list is still
    // A, A until the pane is left.
    table->item(0, 1)->setText(tree.path("C"));
    EXPECT_TRUE(seen.empty());
    // Leaving writes the table as it stands, here C, A. No folder notification goes out for the
    // change.
    pane.didUnselect();
    EXPECT_EQ(stored().stringArrayForKey("externaltemplates"), (QStringList{tree.path("C"), tree.path("A")}));
    EXPECT_TRUE(seen.empty());
}

// ---- .Mac

TEST_F(SharingPanesTest, MemberFieldsSplitAtEveryComma)
{
    // Each part is trimmed of spaces and tabs at its ends, but an empty part is kept. "ada,,bob"
    // gives three names with an empty one in the middle, "ada," gives two, and an empty text gives
    // one empty name, not an empty list. Spaces inside a name stay.
    const struct {
        const char* text;
        QStringList names;
    } cases[] = {
        {"ada , bob", {"ada", "bob"}},
        {"ada,bob", {"ada", "bob"}},
        {"\tada\t,  bob  ", {"ada", "bob"}},
        {"", {""}},
        {"ada,,bob", {"ada", "", "bob"}},
        {"ada,", {"ada", ""}},
        {"Ada Lovelace", {"Ada Lovelace"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WFDotMacPreferences::commaDelimitedItemsFrom(QString::fromUtf8(c.text)), c.names) << c.text;
}

// The two boxes post on the click and are written on leaving. The two lists are compared with the
// stored ones on leaving and posted only if they differ, after the write.
TEST_F(SharingPanesTest, DotMacTogglesAnnounceAtOnceAndListsWhenLeftChanged)
{
    WFPrefsController* prefs = open(kDotMac);
    auto* publish = control<QCheckBox>(prefs, kDotMac, "shareTemplatesButton");
    auto* receive = control<QCheckBox>(prefs, kDotMac, "accessTemplatesButton");
    auto* subscribers = control<QLineEdit>(prefs, kDotMac, "subscribers");
    auto* publishers = control<QLineEdit>(prefs, kDotMac, "publishers");
    ASSERT_TRUE(publish && receive && subscribers && publishers);
    // Both boxes start unticked with fresh settings, so one click on each switches it on.
    seen.clear();
    publish->click();
    receive->click();
    ASSERT_EQ(names(), (QStringList{"WFQuillmarkPrefsDotMacPublishToggled", "WFQuillmarkPrefsDotMacSubscribeToggled"}));
    EXPECT_TRUE(seen[0].userInfo.value("publish").toBool());
    EXPECT_TRUE(seen[1].userInfo.value("subscribe").toBool());
    EXPECT_FALSE(stored().boolForKey("dotmacshare")) << "written only on leaving";

    subscribers->setText("ada , bob");
    seen.clear();
    leaveTo(prefs, kEdit);
    EXPECT_TRUE(stored().boolForKey("dotmacshare"));
    EXPECT_TRUE(stored().boolForKey("dotmacreceive"));
    EXPECT_EQ(stored().stringArrayForKey("dotmacsubscribers"), (QStringList{"ada", "bob"}));
    // The publishers field was left empty, and splitting an empty text gives one empty name, so
    // that is what gets stored.
    EXPECT_EQ(stored().stringArrayForKey("dotmacpublishers"), QStringList{""});
    // Never stored before: both lists count as changed, with no old list.
    ASSERT_EQ(names(), (QStringList{"WFQuillmarkPrefsDotMacSubscribersChanged", "WFQuillmarkPrefsDotMacPublishersChanged"}));
    EXPECT_EQ(seen[0].userInfo.value("new subscribers").toStringList(), (QStringList{"ada", "bob"}));
    // The key is left out altogether when there was no earlier list, so a listener can tell a
    // first list from a changed one.
    EXPECT_FALSE(seen[0].userInfo.contains("old subscribers"));
    // Written before announced.
    EXPECT_EQ(seen[0].onDisk.value("dotmacsubscribers").toStringList(), (QStringList{"ada", "bob"}));

    seen.clear();
    // The field shows the stored names again and splits into the same list, "ada" and "bob", so
    // the comparison on leaving finds no difference.
    prefs->showPreferencePaneWithIndex(kDotMac);
    leaveTo(prefs, kEdit);
    EXPECT_TRUE(seen.empty()) << "nothing changed";

    prefs->showPreferencePaneWithIndex(kDotMac);
    // The controls fetched at the start are still the pane's own after switching away and back, so
    // the same pointer is used. From "ada", "bob" to "bob" only the subscribers differ, and both
    // lists are sent along.
    subscribers->setText("bob");
    seen.clear();
    leaveTo(prefs, kEdit);
    ASSERT_EQ(names(), QStringList{"WFQuillmarkPrefsDotMacSubscribersChanged"});
    EXPECT_EQ(seen[0].userInfo.value("new subscribers").toStringList(), QStringList{"bob"});
    EXPECT_EQ(seen[0].userInfo.value("old subscribers").toStringList(), (QStringList{"ada", "bob"}));
}

// The notification may be posted on any thread, while Qt widgets may be touched on the main thread
// only. The pane therefore has to hand the refresh over.
TEST_F(SharingPanesTest, TheApplicationTurningDotMacOffRefreshesTheBoxesOnTheMainThread)
{
    WFPrefsController* prefs = open(kDotMac);
    auto* publish = control<QCheckBox>(prefs, kDotMac, "shareTemplatesButton");
    publish->click();
    leaveTo(prefs, kEdit);
    prefs->showPreferencePaneWithIndex(kDotMac);
    ASSERT_TRUE(publish->isChecked());
    {
        // Changes the stored value behind the pane's back, through another Defaults object, as
        // code outside the preferences would. The box stays ticked until the notification arrives.
        kit::Defaults d(WFQuillmarkPreferences());
        d.setBool(false, "dotmacshare");
        d.synchronize();
    }
    bool refreshedOffMain = false;
    std::thread worker([&] {
        kit::NotificationCenter::defaultCenter().postNotification("WFDotMacPreferencesDidChange");
        // The main thread is blocked in join() at this point, so a refresh handed over to it
        // cannot have run yet. An unticked box here would mean the worker changed it.
        refreshedOffMain = !publish->isChecked();
    });
    worker.join();
    EXPECT_FALSE(refreshedOffMain) << "the worker never touches the controls";
    // The refresh can run only now that the main thread handles its events again.
    EXPECT_TRUE(waitUntil([&] { return !publish->isChecked(); }));
}

} // namespace
