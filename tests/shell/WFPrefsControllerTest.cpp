// The preferences window hosting recording test panes of several heights.
#include "shell/WFPrefsController.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/ui/PreferencePane.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>

namespace {

// Drives the preferences window controller over a toolbar of five pane bundles and checks which
// pane calls come in which order and where the window ends up. SetUp writes a temporary main
// bundle naming the panes; the tests then get the controller from init(), act on it by index,
// label, toolbar click or notification, and compare frames and indexes. The panes report through
// QMTestPaneCall notifications, which an observer turns into the strings in `calls`. Main bundle,
// defaults, animation duration and controller are process-wide, so TearDown puts them back for the
// next case.
class WFPrefsControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Toolbar order: Short (200), Tall (300), a missing bundle, Middle
        // (250), a pane without a view.
        ASSERT_TRUE(kit::PropertyList::writeFile(
            dir_.filePath("Info.plist"),
            QVariantMap{{"CFBundleIdentifier", "org.quillmark.prefswindowtest"},
                        {"CFBundleName", "Quillmark"},
                        {"WFPreferencePanes", QVariantList{"ShortTestPane.bundle", "TallTestPane.bundle",
                                                           "MissingPane.bundle", "MiddleTestPane.bundle",
                                                           "ViewlessTestPane.bundle"}}}));
        // The temporary folder holds nothing but Info.plist. The pane bundles it names are looked
        // up in the plug-ins folder set on the next line.
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(dir_.path()));
        kit::Bundle::setBuiltInPlugInsFolderForTesting(QStringLiteral(QUILLMARK_TEST_PLUGINS_DIR));
        // Comes after the main bundle is set, because the termination test looks for the stored
        // values in the domain named by this bundle's CFBundleIdentifier.
        kit::Defaults::resetStandard();
        // With no animation, a frame read straight after a switch is already the final one. Only
        // the animated case sets another duration.
        WFPrefsController::setAnimationDurationForTesting(0);
        kit::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const kit::Notification& n) {
                // A pane value of "TallTestPane" with the call "willSelect" is recorded as
                // "Tall:willSelect".
                calls << n.userInfo.value("pane").toString().remove("TestPane") + ":" + n.userInfo.value("call").toString();
            },
            "QMTestPaneCall");
    }
    // The observer goes first, since its lambda writes into this fixture. The controller goes
    // next, while the bundle and the defaults it was made with are still in place.
    void TearDown() override
    {
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        WFPrefsController::resetForTesting();
        WFPrefsController::setAnimationDurationForTesting(150);
        kit::Bundle::setBuiltInPlugInsFolderForTesting({});
        kit::Bundle::setMainBundle(nullptr);
        kit::Defaults::resetStandard();
    }
    // The origin is the bottom-left corner with y growing upward, so the top edge is origin plus
    // height. A window that grows by 100 under a fixed top edge must therefore lower its origin by
    // 100.
    static float top(const kit::Rect& r) { return r.origin.y + r.size.height; }
    // Gives the frame without the window's decorations, which is the form to compare with
    // originalPrefsWindowFrame() and with the stored frame.
    static kit::Rect content(WFPrefsController* prefs)
    {
        return prefs->prefsWindow()->contentRectForFrameRect(prefs->prefsWindow()->frame());
    }

    // Removes the folder when destroyed, which happens after TearDown has already let go of the
    // bundle inside it.
    QTemporaryDir dir_;
    QStringList calls;
};

TEST_F(WFPrefsControllerTest, FirstShowLoadsEveryPaneThenShowsTheFirst)
{
    WFPrefsController* prefs = WFPrefsController::init();
    EXPECT_EQ(WFPrefsController::init(), prefs);
    // -1 means that no pane has been shown yet. init() makes the controller and its window but
    // selects nothing.
    EXPECT_EQ(prefs->currentPreferenceIndex(), -1);
    prefs->preferences(kit::Sender());
    // Every pane is loaded, in toolbar order, before the first one is selected. The missing bundle
    // leaves no trace here, and the pane without a view stops after loadMainView and gets no
    // mainViewDidLoad.
    EXPECT_EQ(calls, (QStringList{"Short:initWithBundle", "Short:loadMainView", "Short:mainViewDidLoad",
                                  "Tall:initWithBundle", "Tall:loadMainView", "Tall:mainViewDidLoad",
                                  "Middle:initWithBundle", "Middle:loadMainView", "Middle:mainViewDidLoad",
                                  "Viewless:initWithBundle", "Viewless:loadMainView", "Short:willSelect",
                                  "Short:didSelect"}));
    EXPECT_EQ(prefs->currentPreferenceIndex(), 0);
    EXPECT_EQ(prefs->toolbar()->selectedItemIdentifier(), WFEditToolbarItemIdentifier);
    EXPECT_TRUE(prefs->prefsWindow()->isVisible());
    EXPECT_TRUE(prefs->prefsWindow()->isKeyWindow());
    // The missing bundle keeps its place in the list, so that pane indexes and toolbar positions
    // stay the same.
    EXPECT_EQ(prefs->preferencePanes().size(), 5u);
    // The window grew by the pane's height from its height at load (taken
    // from the hidden window, so without decorations).
    EXPECT_FLOAT_EQ(content(prefs).size.height, prefs->originalPrefsWindowFrame().size.height + 200);
    // Loading happens once.
    calls.clear();
    prefs->showPreferencePaneWithIndex(-1);
    EXPECT_FALSE(calls.contains("Short:initWithBundle"));
}

TEST_F(WFPrefsControllerTest, TheRememberedPane)
{
    const struct {
        std::optional<qint64> stored;
        int shown;
        const char* item;
    } cases[] = {
        {std::nullopt, 0, WFEditToolbarItemIdentifier},
        {3, 3, WFUpdateToolbarItemIdentifier},
        {1, 1, WFPaperToolbarItemIdentifier},
        {-1, 0, WFEditToolbarItemIdentifier},
        {9, 0, WFEditToolbarItemIdentifier}, // out of range reads as the first
    };
    for (const auto& c : cases) {
        // -100 marks the row without a stored value in a failure message, as -1 is itself one of
        // the stored values.
        SCOPED_TRACE(c.stored ? int(*c.stored) : -100);
        if (c.stored)
            kit::Defaults::standard()->setInteger(*c.stored, WFPrefsLastPane);
        else
            kit::Defaults::standard()->removeObjectForKey(WFPrefsLastPane);
        WFPrefsController* prefs = WFPrefsController::init();
        prefs->preferences(kit::Sender());
        EXPECT_EQ(prefs->currentPreferenceIndex(), c.shown);
        EXPECT_EQ(prefs->toolbar()->selectedItemIdentifier(), QString(c.item));
        // init() answers the existing controller as long as there is one, so it must be dropped
        // for the next row's stored index to be read.
        WFPrefsController::resetForTesting();
    }
}

TEST_F(WFPrefsControllerTest, SwitchingKeepsTheTopEdgeAndCallsInOrder)
{
    WFPrefsController* prefs = WFPrefsController::init();
    prefs->showPreferencePaneWithIndex(0);
    const kit::Rect before = prefs->prefsWindow()->frame();
    calls.clear();
    prefs->toolbar()->performClick(WFPaperToolbarItemIdentifier); // Tall, 300
    EXPECT_EQ(calls, (QStringList{"Short:didUnselect", "Tall:willSelect", "Tall:didSelect"}));
    const kit::Rect after = prefs->prefsWindow()->frame();
    // The window takes on the difference of the pane heights, 300 - 200 = 100. The width does not
    // change.
    EXPECT_FLOAT_EQ(after.size.height, before.size.height + 100);
    EXPECT_FLOAT_EQ(top(after), top(before));
    EXPECT_FLOAT_EQ(after.size.width, before.size.width);
    EXPECT_EQ(prefs->currentPreferenceIndex(), 1);
    EXPECT_EQ(prefs->toolbar()->selectedItemIdentifier(), WFPaperToolbarItemIdentifier);
    // The pane's view is the one shown.
    EXPECT_TRUE(prefs->currentPreference()->mainView()->isVisible());
    EXPECT_FALSE(prefs->preferencePanes()[0]->mainView()->isVisible());

    prefs->showPreferencePaneWithIndex(3); // Middle, 250
    const kit::Rect third = prefs->prefsWindow()->frame();
    // Coming from the Tall pane the window shrinks by 50. Measured against the first pane that is
    // 250 - 200 = 50 more, so no error has built up over two switches.
    EXPECT_FLOAT_EQ(third.size.height, before.size.height + 50);
    EXPECT_FLOAT_EQ(top(third), top(before));
}

TEST_F(WFPrefsControllerTest, TheAnimatedResizeEndsAtTheSameFrame)
{
    WFPrefsController::setAnimationDurationForTesting(60);
    WFPrefsController* prefs = WFPrefsController::init();
    prefs->showPreferencePaneWithIndex(0);
    const kit::Rect before = prefs->prefsWindow()->frame();
    prefs->showPreferencePaneWithIndex(1);
    // Read without any waiting: the call returns only when the resize has reached its end, so
    // callers can rely on the frame at once.
    const kit::Rect after = prefs->prefsWindow()->frame();
    EXPECT_FLOAT_EQ(after.size.height, before.size.height + 100);
    EXPECT_FLOAT_EQ(top(after), top(before));
}

TEST_F(WFPrefsControllerTest, AMissingBundleLeavesItsItemDisabled)
{
    WFPrefsController* prefs = WFPrefsController::init();
    prefs->showPreferencePaneWithIndex(0);
    // A bundle that cannot be loaded is kept as a null entry, so code walking the panes must check
    // for null.
    EXPECT_EQ(prefs->preferencePanes()[2], nullptr);
    EXPECT_FALSE(prefs->toolbar()->itemWithIdentifier(WFSharingToolbarItemIdentifier)->isEnabled());
    EXPECT_TRUE(prefs->toolbar()->itemWithIdentifier(WFEditToolbarItemIdentifier)->isEnabled());
    EXPECT_TRUE(prefs->toolbar()->itemWithIdentifier(WFUpdateToolbarItemIdentifier)->isEnabled());
    calls.clear();
    // Clicking a disabled item does not reach the controller, so the current pane is not even
    // unselected.
    prefs->toolbar()->performClick(WFSharingToolbarItemIdentifier);
    EXPECT_TRUE(calls.isEmpty());
    // Asked directly, the previous pane stays and is selected again.
    prefs->showPreferencePaneWithIndex(2);
    // The current pane is unselected before the target turns out to be unusable, so it has to be
    // given the full willSelect and didSelect pair again.
    EXPECT_EQ(calls, (QStringList{"Short:didUnselect", "Short:willSelect", "Short:didSelect"}));
    EXPECT_EQ(prefs->currentPreferenceIndex(), 0);
}

TEST_F(WFPrefsControllerTest, APaneWithoutAViewIsNeverShown)
{
    WFPrefsController* prefs = WFPrefsController::init();
    prefs->showPreferencePaneWithIndex(1);
    const kit::Rect before = prefs->prefsWindow()->frame();
    calls.clear();
    // Unlike the missing bundle this pane is a live object, but it has no main view to put in the
    // window. It ends in the same way: the previous pane is selected again and the height stays.
    prefs->showPreferencePaneWithIndex(4);
    EXPECT_EQ(calls, (QStringList{"Tall:didUnselect", "Tall:willSelect", "Tall:didSelect"}));
    EXPECT_EQ(prefs->currentPreferenceIndex(), 1);
    EXPECT_EQ(prefs->prefsWindow()->frame().size.height, before.size.height);
}

TEST_F(WFPrefsControllerTest, UnselectWhenTheWindowResignsKeyAndSelectOnActivation)
{
    WFPrefsController* prefs = WFPrefsController::init();
    prefs->showPreferencePaneWithIndex(3);
    kit::Window other;
    calls.clear();
    // Losing key status alone unselects the pane, although the window stays open and the index is
    // kept.
    other.makeKeyAndOrderFront(); // a click into the main window
    EXPECT_EQ(calls, (QStringList{"Middle:didUnselect"}));
    calls.clear();
    kit::NotificationCenter::defaultCenter().postNotification("NSApplicationDidBecomeActiveNotification");
    // Activation brings willSelect alone, without didSelect. The other window is still the key one
    // at this point.
    EXPECT_EQ(calls, (QStringList{"Middle:willSelect"}));
}

TEST_F(WFPrefsControllerTest, TerminationStoresTheFrameAndThePane)
{
    WFPrefsController* prefs = WFPrefsController::init();
    prefs->showPreferencePaneWithIndex(1);
    const kit::Rect shown = prefs->prefsWindow()->frame();
    // The stored frame has no decorations, so its top edge is compared with this rectangle and not
    // with the full frame.
    const kit::Rect shownContent = content(prefs);
    const float loadHeight = prefs->originalPrefsWindowFrame().size.height;
    calls.clear();
    kit::NotificationCenter::defaultCenter().postNotification("NSApplicationWillTerminateNotification");
    EXPECT_EQ(calls, (QStringList{"Tall:didUnselect"})); // it was key
    EXPECT_FALSE(prefs->prefsWindow()->isVisible());
    // Written to the domain on disk.
    kit::Defaults stored("org.quillmark.prefswindowtest");
    EXPECT_EQ(stored.integerForKey(WFPrefsLastPane), 1);
    const std::optional<kit::Rect> frame = WFPrefsController::rectFromString(stored.stringForKey(WFPrefsWindowFrameKey));
    ASSERT_TRUE(frame);
    // The height stored is the one from before any pane was added, with the top edge kept. Storing
    // the shown height would make the window taller by another pane at every start, since showing
    // a pane adds its height again.
    EXPECT_FLOAT_EQ(frame->size.height, loadHeight);
    EXPECT_FLOAT_EQ(top(*frame), top(shownContent));

    // The next start takes the stored frame and shows the stored pane where
    // it was, session after session.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        // Dropping both the controller and the defaults object makes the next init() start from
        // what is on disk, as a new process would.
        WFPrefsController::resetForTesting();
        kit::Defaults::resetStandard();
        WFPrefsController* again = WFPrefsController::init();
        // Before it is shown the window has no decorations, so its top edge is that of the stored
        // content. After preferences() the full frame is compared.
        EXPECT_FLOAT_EQ(top(again->prefsWindow()->frame()), top(shownContent));
        again->preferences(kit::Sender());
        EXPECT_EQ(again->currentPreferenceIndex(), 1);
        EXPECT_FLOAT_EQ(top(again->prefsWindow()->frame()), top(shown));
        EXPECT_FLOAT_EQ(again->prefsWindow()->frame().size.height, shown.size.height);
        // Ends this round as a real quit does, so the next one starts from values written here. An
        // error of one point per session would add up over the three rounds.
        kit::NotificationCenter::defaultCenter().postNotification("NSApplicationWillTerminateNotification");
    }
}

TEST_F(WFPrefsControllerTest, TerminationWhileNotKeyDoesNotUnselect)
{
    WFPrefsController* prefs = WFPrefsController::init();
    prefs->showPreferencePaneWithIndex(0);
    kit::Window other;
    other.makeKeyAndOrderFront();
    calls.clear();
    kit::NotificationCenter::defaultCenter().postNotification("NSApplicationWillTerminateNotification");
    // The pane had its didUnselect when the window lost key status. Another one at quit would have
    // no matching select.
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(WFPrefsControllerTest, ShowByLabel)
{
    WFPrefsController* prefs = WFPrefsController::init();
    // The name is the toolbar item's label, not the pane's: "Update" is the item at index 3, which
    // holds the Middle pane. An unknown label leaves the current pane as it is.
    prefs->showPreferencePaneWithName("Update");
    EXPECT_EQ(prefs->currentPreferenceIndex(), 3);
    prefs->showPreferencePaneWithName("Paper");
    EXPECT_EQ(prefs->currentPreferenceIndex(), 1);
    prefs->showPreferencePaneWithName("Nothing");
    EXPECT_EQ(prefs->currentPreferenceIndex(), 1);
}

TEST_F(WFPrefsControllerTest, StoredFramesAreCheckedAndRectanglesRoundTrip)
{
    // 20.5 has an exact binary form, so the rectangle can be compared for equality after the trip
    // through text.
    const kit::Rect r(10, 20.5f, 300, 400);
    EXPECT_EQ(WFPrefsController::stringFromRect(r), "{{10, 20.5}, {300, 400}}");
    const std::optional<kit::Rect> back = WFPrefsController::rectFromString(WFPrefsController::stringFromRect(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    EXPECT_FALSE(WFPrefsController::rectFromString("{{1, 2}, {3}}"));
    EXPECT_FALSE(WFPrefsController::rectFromString(""));
    // All three strings parse as rectangles but have an unusable size: empty, far too wide,
    // negative. The window must come up with a sensible width instead of taking them over.
    for (const char* absurd : {"{{0, 0}, {0, 0}}", "{{0, 0}, {100000, 50}}", "{{0, 0}, {-5, 50}}"}) {
        SCOPED_TRACE(absurd);
        kit::Defaults::standard()->setObject(QString(absurd), WFPrefsWindowFrameKey);
        WFPrefsController* prefs = WFPrefsController::init();
        EXPECT_GT(prefs->prefsWindow()->frame().size.width, 0);
        EXPECT_LT(prefs->prefsWindow()->frame().size.width, 20000);
        WFPrefsController::resetForTesting();
    }
}

} // namespace
