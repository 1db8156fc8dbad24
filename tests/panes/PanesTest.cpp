// The Edit, Paper and Update panes as the application loads them: the real
// bundles from the build tree, hosted by the preferences window.
#include "shell/WFPollwiseController.h"
#include "shell/WFPrefsController.h"
#include "shell/WFServerSettings.h"

#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/net/HttpClient.h"
#include "kit/ui/PreferencePane.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/Window.h"
#include "support/HttpTestServer.h"
#include "support/TestEnv.h"
#include "PanesFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>

namespace {

using namespace qmtest;

using PanesTest = qmtest::PanesFixture;

// Takes each bundle through the path the application uses: find it by name, get its principal
// class, then create an object. A null from makeAs would mean that the class cannot serve as a
// preference pane.
TEST_F(PanesTest, TheBuiltBundlesLoadThroughTheLoader)
{
    const struct {
        const char* bundle;
        const char* principal;
    } cases[] = {
        {"EditPane.bundle", "WFEditPreferences"},
        {"PaperPane.bundle", "WFPaperPreferences"},
        {"UpdatePane.bundle", "WFUpdatePreferences"},
        {"SharingPane.bundle", "WFSharingPreferences"},
        {"DotMacPane.bundle", "WFDotMacPreferences"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        std::shared_ptr<kit::Bundle> bundle = kit::Bundle::builtInPlugIn(c.bundle);
        ASSERT_NE(bundle, nullptr);
        ASSERT_NE(bundle->principalClass(), nullptr);
        EXPECT_EQ(bundle->principalClass()->name(), QString(c.principal));
        EXPECT_NE(bundle->principalClass()->makeAs<kit::PreferencePane>(), nullptr);
    }
}

TEST_F(PanesTest, TheWindowHostsAllFivePanes)
{
    // The index -1 names no pane, and the window still settles on Edit, as checked below.
    WFPrefsController* prefs = open(-1);
    ASSERT_EQ(prefs->preferencePanes().size(), 5u);
    for (int i : {kEdit, kPaper, kSharing, kUpdate, kDotMac}) {
        ASSERT_NE(prefs->preferencePanes()[size_t(i)], nullptr) << i;
        EXPECT_NE(prefs->preferencePanes()[size_t(i)]->mainView(), nullptr) << i;
        EXPECT_TRUE(prefs->toolbar()->itemWithIdentifier(WFPrefsController::identifierAtIndex(i))->isEnabled());
    }
    EXPECT_EQ(prefs->currentPreferenceIndex(), kEdit);
    // Edit comes last because it is already showing; this way it too is reached by a real switch.
    for (int i : {kPaper, kSharing, kUpdate, kDotMac, kEdit}) {
        prefs->showPreferencePaneWithIndex(i);
        EXPECT_EQ(prefs->currentPreferenceIndex(), i);
        EXPECT_TRUE(prefs->currentPreference()->mainView()->isVisible());
    }
}

// ---- Edit

TEST_F(PanesTest, EditStoresTypedValuesWhenLeft)
{
    WFPrefsController* prefs = open(kEdit);
    control<QLineEdit>(prefs, kEdit, "keyboardIncrement")->setText("2.5");
    control<QLineEdit>(prefs, kEdit, "constrainAngle")->setText("15");
    control<QLineEdit>(prefs, kEdit, "gridlineEvery")->setText("12");
    EXPECT_NE(stored().floatForKey("gridlineEvery"), 12); // only on leaving
    int notifications = 0;
    kit::NotificationCenter::defaultCenter().addObserver(this, [&](const kit::Notification& n) {
        // Names that begin with NS are passed over, so the count covers the remaining
        // notifications.
        if (!n.name.startsWith("NS"))
            ++notifications;
    });
    leaveTo(prefs, kUpdate);
    // The observer refers to a local counter, so it is removed before that counter goes out of
    // scope.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_FLOAT_EQ(stored().floatForKey("keyboardIncrement"), 2.5f);
    EXPECT_FLOAT_EQ(stored().floatForKey("constrainAngle"), 15);
    EXPECT_FLOAT_EQ(stored().floatForKey("gridlineEvery"), 12);
    // The application's standard defaults read the new values.
    EXPECT_FLOAT_EQ(kit::Defaults::standard()->floatForKey("gridlineEvery"), 12);
    EXPECT_EQ(notifications, 0); // the Edit pane posts nothing
}

TEST_F(PanesTest, EditRefusesValuesThatWouldStallTheCanvas)
{
    // "nan" and "inf" matter most: Qt converts both to a float without error, and a test for "zero
    // or less" is false for either, so they need a check for finiteness.
    const char* refused[] = {"0", "-5", "abc", "nan", "inf", "", "  "};
    for (const char* entry : refused) {
        for (const char* field : {"keyboardIncrement", "constrainAngle", "gridlineEvery"}) {
            SCOPED_TRACE(std::string(field) + " = '" + entry + "'");
            WFPrefsController* prefs = open(kEdit);
            // Read after the window has opened, because opening seeds missing settings. Read
            // earlier, the value could still be absent and count as 0.
            const float before = stored().floatForKey(field);
            ASSERT_GT(before, 0);
            QLineEdit* edit = control<QLineEdit>(prefs, kEdit, field);
            QLabel* message = control<QLabel>(prefs, kEdit, (std::string(field) + "Message").c_str());
            ASSERT_TRUE(edit && message);
            edit->setText(QString::fromUtf8(entry));
            leaveTo(prefs, kPaper);
            EXPECT_FLOAT_EQ(stored().floatForKey(field), before);
            EXPECT_FLOAT_EQ(edit->text().toFloat(), before); // the stored value again
            // Leaving hides the pane, so isVisible would be false whatever the label's own state.
            // isVisibleTo asks whether it would show along with its parent.
            EXPECT_TRUE(message->isVisibleTo(message->parentWidget()));
            EXPECT_FALSE(message->text().isEmpty());
            // Each of the 21 combinations gets a new controller, so a message left by one entry
            // cannot satisfy the check for the next.
            WFPrefsController::resetForTesting();
        }
    }
}

TEST_F(PanesTest, SeedingKeepsTheUsersValues)
{
    {
        // A separate instance writes to disk before the window opens, standing in for a setting
        // kept from an earlier session.
        kit::Defaults user(WFQuillmarkPreferences());
        user.setFloat(7, "gridlineEvery");
        ASSERT_TRUE(user.synchronize());
    }
    WFPrefsController* prefs = open(kEdit);
    EXPECT_FLOAT_EQ(stored().floatForKey("gridlineEvery"), 7);
    // Seeding works key by key: the stored 7 stays, while this key, which the user never set, is
    // filled in.
    EXPECT_FLOAT_EQ(stored().floatForKey("constrainAngle"), 45); // from the defaults file
    EXPECT_EQ(control<QLineEdit>(prefs, kEdit, "gridlineEvery")->text(), "7");
}

// ---- Paper

TEST_F(PanesTest, PaperStoresTheBleedInMillimetresAndWritesInOrder)
{
    WFPrefsController* prefs = open(kPaper);
    QComboBox* bleed = control<QComboBox>(prefs, kPaper, "bleedBox");
    ASSERT_NE(bleed, nullptr);
    bleed->setEditText("3");
    // Holding the old instance keeps it alive, so a new one cannot be given the same address and
    // the pointer comparison below is meaningful.
    std::shared_ptr<kit::Defaults> before = kit::Defaults::standard();
    bool synchronizedFirst = false, resetFirst = false;
    int posted = 0;
    kit::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const kit::Notification&) {
            ++posted;
            // Evaluated while the notification is being delivered, which proves the order: first
            // the file is written, then the standard defaults are replaced, then observers are
            // told. An observer that reads either one thus gets 3, not the old bleed.
            synchronizedFirst = stored().floatForKey("printbleed") == 3.0f;
            resetFirst = kit::Defaults::standard() != before
                         && kit::Defaults::standard()->floatForKey("printbleed") == 3.0f;
        },
        "WFPrintPaperViewBleedDidChange");
    leaveTo(prefs, kEdit);
    EXPECT_EQ(posted, 1);
    EXPECT_FLOAT_EQ(stored().floatForKey("printbleed"), 3.0f);
    EXPECT_TRUE(synchronizedFirst);
    EXPECT_TRUE(resetFirst);
}

TEST_F(PanesTest, PaperPostsOnEveryLeaveChangedOrNot)
{
    WFPrefsController* prefs = open(kPaper);
    int posted = 0;
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [&](const kit::Notification&) { ++posted; }, "WFPrintPaperViewBleedDidChange");
    // The first of three ways to leave, each adding one post without any edit: another pane,
    // another window becoming key, and the application's termination.
    leaveTo(prefs, kUpdate); // unchanged
    EXPECT_EQ(posted, 1);
    prefs->showPreferencePaneWithIndex(kPaper);
    kit::Window mainWindow;
    mainWindow.makeKeyAndOrderFront(); // a click into the main window
    EXPECT_EQ(posted, 2);
    prefs->prefsWindow()->makeKeyAndOrderFront();
    kit::NotificationCenter::defaultCenter().postNotification("NSApplicationWillTerminateNotification");
    EXPECT_EQ(posted, 3);
}

TEST_F(PanesTest, PaperRefusesBadBleedsAndKeepsTheStoredOneWhenEmpty)
{
    const struct {
        const char* entry;
        // An empty or blank entry is not treated as an error: the stored value returns without a
        // message. Text that is no usable number brings the message up.
        bool messageShown;
    } cases[] = {{"-1", true}, {"abc", true}, {"nan", true}, {"", false}, {"   ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        {
            kit::Defaults d(WFQuillmarkPreferences());
            d.setFloat(2.5f, "printbleed");
            ASSERT_TRUE(d.synchronize());
        }
        // Drops the shared instance, which may predate the value just written to disk, before the
        // pane reads its settings.
        kit::Defaults::resetStandard();
        WFPrefsController* prefs = open(kPaper);
        QComboBox* bleed = control<QComboBox>(prefs, kPaper, "bleedBox");
        QLabel* message = control<QLabel>(prefs, kPaper, "bleedMessage");
        bleed->setEditText(c.entry);
        int posted = 0;
        kit::NotificationCenter::defaultCenter().addObserver(
            this, [&](const kit::Notification&) { ++posted; }, "WFPrintPaperViewBleedDidChange");
        leaveTo(prefs, kEdit);
        // The counter belongs to this round of the loop, so the observer must go before the next
        // round begins.
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        // A refused entry still posts, since leaving is what triggers the notification, not a
        // change of value.
        EXPECT_EQ(posted, 1);
        EXPECT_FLOAT_EQ(stored().floatForKey("printbleed"), 2.5f);
        EXPECT_EQ(bleed->currentText(), "2.5");
        EXPECT_EQ(message->isVisibleTo(message->parentWidget()), c.messageShown);
        WFPrefsController::resetForTesting();
    }
}

// ---- Update

class UpdatePaneTest : public PanesTest {
protected:
    void SetUp() override
    {
        // The base class resets the standard defaults, so it has to run before the server address
        // is stored in them.
        PanesTest::SetUp();
        ASSERT_TRUE(kit::net::HttpClient::globalStartup());
        kit::Defaults::standard()->setObject(server.url("/version.plist"), kWFVersionFileURLKey);
        kit::Defaults::standard()->synchronize();
        mainWindow = std::make_unique<kit::Window>();
        mainWindow->orderFront();
        // Registered before the controller is initialised, so the controller can find a window for
        // its sheet from the start.
        WFPollwiseController::setApplicationWindowProviderForTesting([this] { return mainWindow.get(); });
        WFPollwiseController::init();
    }
    void TearDown() override
    {
        // The base class clears the window provider, which refers to this fixture, before the
        // window it returns is destroyed.
        PanesTest::TearDown();
        mainWindow.reset();
    }
    QString status(WFPrefsController* prefs) { return control<QLabel>(prefs, kUpdate, "lastCheckStatus")->text(); }
    QString time(WFPrefsController* prefs) { return control<QLabel>(prefs, kUpdate, "lastCheckTime")->text(); }

    qmtest::HttpTestServer server;
    std::unique_ptr<kit::Window> mainWindow;
};

TEST_F(UpdatePaneTest, NeverChecked)
{
    WFPrefsController* prefs = open(kUpdate);
    EXPECT_EQ(status(prefs), "Never Checked");
    EXPECT_EQ(time(prefs), "");
}

TEST_F(UpdatePaneTest, CheckNowLeadsToTheStatus)
{
    // The served version 9.0 is expected to count as newer than the running one, which decides the
    // status text and the sheet below.
    server.route("/version.plist",
                 qmtest::Reply{200, *kit::PropertyList::toData(QVariantMap{{"productVersion", "9.0"}})});
    WFPrefsController* prefs = open(kUpdate);
    prefs->showPreferencePaneWithIndex(kEdit); // hidden: the pane still hears the result
    control<QPushButton>(prefs, kUpdate, "checkNow")->click();
    // The answer arrives over HTTP after the click has returned, so the test has to wait for the
    // label to change.
    ASSERT_TRUE(qmtest::waitUntil([&] { return status(prefs) != "Never Checked"; }));
    EXPECT_EQ(status(prefs), "Last check: Newer version available");
    EXPECT_FALSE(time(prefs).isEmpty());
    // The click accounts for the single request; neither initialising the controller nor opening
    // the pane sent one.
    EXPECT_EQ(server.totalRequests(), 1);
    // The new-version sheet on the main window.
    QWidget* sheet = kit::Sheet::attachedSheet(mainWindow->widget());
    ASSERT_NE(sheet, nullptr);
    kit::Sheet::endSheet(sheet, 0);
}

TEST_F(UpdatePaneTest, EachResultShowsItsText)
{
    WFPrefsController* prefs = open(kUpdate);
    const struct {
        // The rows 5 and 3 are both positive but give different texts, so the sign of the result
        // does not decide. An unlisted number such as 3 falls into the same text as -1.
        QVariant result;
        const char* text;
    } cases[] = {
        {0, "Last check: Using latest version"},
        {5, "Last check: Newer version available"},
        {-1, "Last check: Unable to determine latest version"},
        {3, "Last check: Unable to determine latest version"},
    };
    // Given in UTC while the label is expected in local time, so the pane must convert before it
    // formats.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Posting the notification directly reaches each result without a server reply.
        kit::NotificationCenter::defaultCenter().postNotification(
            "WFPollwiseControllerUpdateStatusNotification", nullptr, QVariantMap{{"result", c.result}, {"time", when}});
        EXPECT_EQ(status(prefs), c.text);
        EXPECT_EQ(time(prefs), QLocale().toString(when.toLocalTime(), QLocale::LongFormat));
    }
}

TEST_F(UpdatePaneTest, LeavingStoresTheCheckBoxAndTheFrequency)
{
    {
        kit::Defaults d(WFQuillmarkPreferences());
        d.setBool(true, "checkforupdates");
        d.setInteger(7, "checkfrequency");
        ASSERT_TRUE(d.synchronize());
    }
    WFPrefsController* prefs = open(kUpdate);
    QCheckBox* box = control<QCheckBox>(prefs, kUpdate, "checkForUpdates");
    QComboBox* frequency = control<QComboBox>(prefs, kUpdate, "checkUpdateFrequency");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(frequency->currentData().toInt(), 7);
    // The frequency is changed first, because clearing the check box disables this control.
    frequency->setCurrentIndex(frequency->findData(30));
    box->setChecked(false);
    EXPECT_FALSE(frequency->isEnabled()); // at once
    EXPECT_TRUE(stored().boolForKey("checkforupdates")); // written only on leaving
    leaveTo(prefs, kEdit);
    EXPECT_FALSE(stored().boolForKey("checkforupdates"));
    // The new frequency is stored although its control was disabled when the pane was left.
    EXPECT_EQ(stored().integerForKey("checkfrequency"), 30);
}

TEST_F(UpdatePaneTest, AFrequencyNoItemHasSelectsAndStoresNothing)
{
    {
        kit::Defaults d(WFQuillmarkPreferences());
        d.setBool(true, "checkforupdates");
        d.setInteger(5, "checkfrequency");
        ASSERT_TRUE(d.synchronize());
    }
    WFPrefsController* prefs = open(kUpdate);
    // With 5 not among the items, the box shows no selection instead of falling back to some other
    // frequency.
    EXPECT_EQ(control<QComboBox>(prefs, kUpdate, "checkUpdateFrequency")->currentIndex(), -1);
    leaveTo(prefs, kEdit);
    // Without a selection, currentData is an invalid variant whose toInt gives 0. Storing it
    // unconditionally would replace the 5 with 0, so the pane has to skip the write.
    EXPECT_EQ(stored().integerForKey("checkfrequency"), 5);
}

TEST_F(UpdatePaneTest, TheHeadingFollowsTheBundleName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kit::PropertyList::writeFile(dir.filePath("Info.plist"),
                                             QVariantMap{{"CFBundleIdentifier", "org.quillmark.headingtest"},
                                                         {"CFBundleName", "Label Studio"}}));
    // The text contains the lower-case name twice, to show that each occurrence is replaced by
    // CFBundleName and not just the first.
    ASSERT_TRUE(qmtest::writeFile(dir.filePath("English.lproj/Localizable.strings"),
                                  "\"UpdatePaneHeading\" = \"quillmark looks for a newer quillmark.\";\n"));
    kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(dir.path()));
    // The name is given without its extension here, while the loader test above uses the full
    // "UpdatePane.bundle"; both forms are found.
    std::shared_ptr<kit::Bundle> bundle = kit::Bundle::builtInPlugIn("UpdatePane");
    ASSERT_NE(bundle, nullptr);
    std::unique_ptr<kit::PreferencePane> pane = bundle->principalClass()->makeAs<kit::PreferencePane>();
    // No preferences window is involved, so the test does its steps by hand: the pane is given its
    // bundle first and then loads its view from it.
    pane->initWithBundle(bundle);
    ASSERT_NE(pane->loadMainView(), nullptr);
    EXPECT_EQ(pane->mainView()->findChild<QLabel*>("heading")->text(), "Label Studio looks for a newer Label Studio.");
}

} // namespace
