// The main window's Preferences… and Check for Updates… commands: the first
// opens the preferences window with the shipped pane bundles, the second runs
// an interactive version check whose sheet lands on the main window, also
// when the preferences window asked for it.
#include "shell/QBiAppWindowController.h"
#include "shell/WFPollwiseController.h"
#include "shell/WFPrefsController.h"
#include "shell/WFServerSettings.h"

#include "kit/foundation/Defaults.h"
#include "kit/net/HttpClient.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PreferencePane.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/Window.h"
#include "support/HttpTestServer.h"
#include "support/TestEnv.h"

#include <QKeySequence>
#include <QPushButton>

namespace {

// Builds a real main window for each test, over reset settings and a version address where nothing
// listens. The tests send menu actions through the application and then look at which window
// carries the result. The preferences controller and the update checker are shared instances that
// outlive a test body, so TearDown drops them explicitly.
class PreferencesMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        kit::Defaults::resetStandard();
        ASSERT_TRUE(kit::net::HttpClient::globalStartup());
        QBiAppWindowController::Probes probes;
        probes.archiverWorks = [] { return true; };
        probes.runningFromDiskImage = [] { return false; };
        probes.webStoreAvailable = [] { return true; };
        probes.canCreateTemplatesFolders = [] { return true; };
        probes.isoLangCode = [] { return QStringLiteral("en"); };
        // Must be installed before the controller is built below, so that whatever it asks about
        // the machine gets these fixed answers.
        QBiAppWindowController::setProbes(probes);
        // A static setting that would carry over into later tests, which is why TearDown puts 150
        // back. With zero, a pane switch is not spread over time.
        WFPrefsController::setAnimationDurationForTesting(0);
        // A version file address whose port no longer answers.
        {
            // The server lives only inside this block. Its URL is copied into the member, so the
            // address outlives the port it names.
            qmtest::HttpTestServer closed;
            unreachable = closed.url("/version.plist");
        }
        // Stored before the window controller exists, so that a check started at any point in the
        // test finds the dead address.
        kit::Defaults::standard()->setObject(unreachable, kWFVersionFileURLKey);
        controller = std::make_unique<QBiAppWindowController>();
        controller->showWindow();
        ASSERT_TRUE(qmtest::waitUntil([this] { return controller->window()->widget()->isVisible(); }));
    }
    void TearDown() override
    {
        // Both shared controllers go while the main window still exists; only then are the window
        // controller and, after it, the probes released.
        WFPrefsController::resetForTesting();
        WFPollwiseController::resetForTesting();
        WFPrefsController::setAnimationDurationForTesting(150);
        controller.reset();
        QBiAppWindowController::resetProbes();
        kit::Defaults::resetStandard();
    }
    // Null while the main window has no sheet. A sheet on the preferences window does not count
    // here, which the last test relies on.
    QWidget* mainSheet() const { return kit::Sheet::attachedSheet(controller->window()->widget()); }

    qmtest::TempTree tree;
    QString unreachable;
    std::unique_ptr<QBiAppWindowController> controller;
};

TEST_F(PreferencesMenuTest, PreferencesOpensTheWindowWithTheShippedPanes)
{
    std::shared_ptr<kit::MenuItem> item = kit::MainMenu::itemWithAction("doPreferences:");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), QString::fromUtf8("Preferences…"));
    // Ctrl+, finds the item, enabled.
    EXPECT_EQ(kit::MainMenu::validateItemsForShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma)), item);

    // Reads the shared instance without creating one. Null here means the action below is what
    // creates the controller.
    EXPECT_EQ(WFPrefsController::sharedInstance(), nullptr);
    // No target is given: the application has to find the handler from the action name alone.
    ASSERT_TRUE(kit::Application::shared().sendAction("doPreferences:", nullptr, kit::Sender(item.get())));
    WFPrefsController* prefs = WFPrefsController::sharedInstance();
    ASSERT_NE(prefs, nullptr);
    EXPECT_TRUE(prefs->prefsWindow()->isVisible());
    EXPECT_EQ(prefs->currentPreferenceIndex(), 0);
    // Asserted rather than expected, because the loop below indexes the list up to 4.
    ASSERT_EQ(prefs->preferencePanes().size(), 5u);
    for (int shipped : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(shipped);
        ASSERT_NE(prefs->preferencePanes()[size_t(shipped)], nullptr);
        EXPECT_TRUE(prefs->toolbar()->itemWithIdentifier(WFPrefsController::identifierAtIndex(shipped))->isEnabled());
    }
    // Asked again from the main window's menu, the same window shows the
    // same pane.
    prefs->showPreferencePaneWithIndex(3);
    // The preferences window may be in front now, so the main window is brought back first and the
    // second request really comes from there.
    controller->window()->makeKeyAndOrderFront();
    ASSERT_TRUE(kit::Application::shared().sendAction("doPreferences:", nullptr, kit::Sender(item.get())));
    EXPECT_EQ(WFPrefsController::sharedInstance(), prefs);
    // Index 3 instead of the initial 0 shows that asking again neither rebuilds the controller nor
    // goes back to the first pane.
    EXPECT_EQ(prefs->currentPreferenceIndex(), 3);
}

TEST_F(PreferencesMenuTest, CheckForUpdatesFailsWithItsSheetOnTheMainWindow)
{
    std::shared_ptr<kit::MenuItem> item = kit::MainMenu::itemWithAction("doCheckForUpdate:");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), QString::fromUtf8("Check for Updates…"));
    ASSERT_TRUE(kit::Application::shared().sendAction("doCheckForUpdate:", nullptr, kit::Sender(item.get())));
    WFPollwiseController* checker = WFPollwiseController::pollwiseController();
    ASSERT_NE(checker, nullptr);
    EXPECT_TRUE(checker->isInteractive());
    // The failure has to come back from the network code first. The 30 seconds are only an upper
    // limit; the wait ends as soon as the sheet is up.
    ASSERT_TRUE(qmtest::waitUntil([this] { return mainSheet() != nullptr; }, 30000));
    // The cast gives null for any other kind of sheet, so the assertion below also proves that an
    // alert was shown.
    auto* alert = dynamic_cast<kit::Alert*>(mainSheet());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText(), "Cannot check for updates now");
    // A failed check leaves a trace in the settings too: -1 as the last status.
    EXPECT_EQ(kit::Defaults::standard()->integerForKey("applaststatus"), -1);
    // Ended here so that TearDown does not destroy a window with a sheet still attached.
    kit::Sheet::endSheet(mainSheet(), 0);
}

TEST_F(PreferencesMenuTest, CheckNowPutsTheSheetOnTheMainWindowNotOnThePreferences)
{
    // The menu command is not used in this test, so the checker is set up by hand before the pane
    // with its button is opened.
    WFPollwiseController::init();
    ASSERT_TRUE(kit::Application::shared().sendAction("doPreferences:"));
    WFPrefsController* prefs = WFPrefsController::sharedInstance();
    ASSERT_NE(prefs, nullptr);
    prefs->showPreferencePaneWithIndex(3);
    // The preferences window has to be key before the click. Otherwise a sheet that simply
    // followed the key window could land on the main window and the test would pass for the wrong
    // reason.
    ASSERT_TRUE(qmtest::waitUntil([prefs] { return prefs->prefsWindow()->isKeyWindow(); }));
    auto* checkNow = prefs->currentPreference()->mainView()->findChild<QPushButton*>("checkNow");
    ASSERT_NE(checkNow, nullptr);
    checkNow->click();
    EXPECT_TRUE(WFPollwiseController::pollwiseController()->isInteractive());
    ASSERT_TRUE(qmtest::waitUntil([this] { return mainSheet() != nullptr; }, 30000));
    // Looked at once the main window has its sheet, so a null here means the sheet is not on the
    // preferences window, not that it is late.
    EXPECT_EQ(kit::Sheet::attachedSheet(prefs->prefsWindow()->widget()), nullptr);
    kit::Sheet::endSheet(mainSheet(), 0);
}

} // namespace
