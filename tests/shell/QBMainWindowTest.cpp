// The main window: switching functions and view types, focusing and leaving
// designs, the start-up checks and the window's views.
#include "kit/foundation/Defaults.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Alert.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/SegmentedControl.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"
#include "controls/QBDocEditorView.h"
#include "controls/QBEditPreviewView.h"
#include "shell/QBFunctionHolderView.h"
#include "controls/QBFunctionRegistry.h"
#include "controls/QBHorizontalSplitView.h"
#include "shell/QBiAppContentView.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppWindowController.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Indexed by function number. The heights all differ, so the holder's height alone tells which
// function's panel it has taken.
const int kPanelHeights[] = {100, 110, 150, 130, 90};

// Stands in for a function's panel and notes what the holder passes it through the three receiver
// interfaces. The tests read the last entry or the document to see that the right panel was told.
class RecordingPanel : public QWidget, public QBFunctionReceiver, public QBViewTypeReceiver, public QBDocumentReceiver {
public:
    // The height set here is the panel's own; the holder is expected to keep it and to stretch
    // only the width.
    explicit RecordingPanel(int height) { resize(300, height); }
    void setFunction(int function) override { functions.push_back(function); }
    void setViewType(int viewType) override { viewTypes.push_back(viewType); }
    // The parameter hides the member of the same name, hence this->. The stored pointer shares
    // ownership, so the design lives at least as long as the panel refers to it.
    void setDocument(const QBiAppDocumentPtr& document) override { this->document = document; }
    std::vector<int> functions;
    std::vector<int> viewTypes;
    QBiAppDocumentPtr document;
};

// Takes the shared services' place while it lives and counts how often the list is to be saved,
// without saving anything. A test declares it before the window, so it is still there when the
// window goes.
class CountingServices : public QBShellServices {
public:
    CountingServices() { setShared(this); }
    ~CountingServices() override { setShared(nullptr); }
    void saveDocumentList() override { ++listSaves; }
    int listSaves = 0;
};

// The functions during which the library pane is closed and the splitter is locked: 0, 1 and 4.
// Functions 2 and 3 show the library.
bool hidesLibrary(int f)
{
    return f == 0 || f == 1 || f == 4;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults, the registry, the probes and the terminate handler are shared by the whole
        // process, so each test starts from a known state and TearDown puts it back.
        tree.activate();
        kit::Defaults::resetStandard();
        QBFunctionRegistry::reset();
        // The factory captures f by value, because it runs after this loop has ended, when a panel
        // is first needed.
        for (int f = 0; f < 5; ++f)
            QBFunctionRegistry::registerPanel(f, [f] { return new RecordingPanel(kPanelHeights[f]); });
        QBiAppWindowController::Probes probes;
        // The probes read the fixture's members when they are called, not now. A test can
        // therefore set a flag after SetUp, as long as it does so before open().
        probes.archiverWorks = [this] { return archiver; };
        probes.runningFromDiskImage = [this] { return diskImage; };
        probes.webStoreAvailable = [this] { return store; };
        probes.canCreateTemplatesFolders = [this] { return folders; };
        probes.isoLangCode = [this] { return language; };
        QBiAppWindowController::setProbes(probes);
        // Counts requests to quit; without the handler, a pressed Quit button would not leave a
        // number to check.
        QBiAppWindowController::setTerminateHandler([this] { ++terminations; });
    }
    void TearDown() override
    {
        // The probes and the handler hold a pointer to this fixture, so they must go before it
        // does.
        QBiAppWindowController::resetProbes();
        QBiAppWindowController::setTerminateHandler(nullptr);
        QBFunctionRegistry::reset();
        kit::Defaults::resetStandard();
    }

    // Returns once the window is visible. Flags and defaults that the start-up reads have to be
    // set before this call.
    std::unique_ptr<QBiAppWindowController> open()
    {
        auto c = std::make_unique<QBiAppWindowController>();
        c->showWindow();
        EXPECT_TRUE(qmtest::waitUntil([&] { return c->window()->widget()->isVisible(); }));
        return c;
    }
    QWidget* sheetOf(QBiAppWindowController& c) { return kit::Sheet::attachedSheet(c.window()->widget()); }
    // A null sheet or one that is no alert gives an empty list, since the cast then yields null.
    QStringList buttonsOf(QWidget* sheet)
    {
        QStringList out;
        if (auto* alert = dynamic_cast<kit::Alert*>(sheet))
            for (auto* b : alert->buttons())
                out << b->text();
        return out;
    }
    // Returns right after the click, because the click may close the alert and take its buttons
    // along, and the loop must not touch them again. A failed ASSERT leaves only this helper, not
    // the test that called it.
    void press(QWidget* sheet, const QString& title)
    {
        auto* alert = dynamic_cast<kit::Alert*>(sheet);
        ASSERT_TRUE(alert);
        for (auto* b : alert->buttons())
            if (b->text() == title) {
                b->click();
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }

    qmtest::TempTree tree;
    // The values of a machine where nothing is wrong, so no start-up alert appears. A test changes
    // only the one it is about.
    bool archiver = true, diskImage = false, store = true, folders = true;
    QString language = "en";
    int terminations = 0;
};

TEST_F(MainWindowTest, TheWindowsViewsAreFoundByTag)
{
    auto c = open();
    kit::Window* w = c->window();
    // Each cast checks two things at once: that a widget with the tag exists and that it has the
    // expected type.
    EXPECT_TRUE(dynamic_cast<QBiAppFocusView*>(w->widgetWithTag(101)));
    EXPECT_TRUE(dynamic_cast<QBFunctionHolderView*>(w->widgetWithTag(102)));
    EXPECT_TRUE(dynamic_cast<kit::SegmentedControl*>(w->widgetWithTag(103)));
    EXPECT_TRUE(dynamic_cast<QBHorizontalSplitView*>(w->widgetWithTag(113)));
    EXPECT_EQ(c->functionHolder()->functionButtonView()->segmentCount(), 5);
    EXPECT_EQ(c->functionHolder()->functionButtonView()->toolTipForSegment(2), "Edit the selected design");
    // With all the probes at their good values, the window opens without a sheet.
    EXPECT_FALSE(sheetOf(*c));
    EXPECT_EQ(w->widget()->windowTitle(), QBiAppDocument::applicationNameLocalized());
}

// Goes through all 20 pairs of different functions, each once as a plain switch and once as the
// effect of an undo, which makes 40 switches in the same window.
TEST_F(MainWindowTest, SwitchingFunction)
{
    auto c = open();
    QBFunctionHolderView* holder = c->functionHolder();
    QBHorizontalSplitView* split = holder->splitView();
    ASSERT_TRUE(split);
    kit::UndoManager* undo = c->window()->undoManager();
    ASSERT_TRUE(undo);
    for (int from = 0; from < 5; ++from) {
        for (int to = 0; to < 5; ++to) {
            if (from == to)
                continue;
            for (bool undoing : {false, true}) {
                SCOPED_TRACE(testing::Message() << from << " -> " << to << (undoing ? " undoing" : ""));
                // Starts from function 2, which shows the library, so there is a real pane width
                // to compare with after the library was hidden.
                holder->setCurrentFunction(2);
                const float libraryWidth = split->paneExtent(0);
                holder->setCurrentFunction(from);
                // Drops what the switches before this point may have left, so the empty action
                // registered next is the only one on the stack.
                undo->removeAllActions();
                undo->beginUndoGrouping();
                undo->registerUndo(this, [] {});
                undo->endUndoGrouping();
                // Each step as its own event, as the event loop would close it.
                undo->endEventGroupingNow();
                if (undoing) {
                    undo->beginUndoGrouping();
                    // Puts a second action above the empty one. Undoing it switches the function
                    // while an undo is running.
                    undo->registerUndo(this, [&] { holder->setCurrentFunction(to); });
                    undo->endUndoGrouping();
                    undo->endEventGroupingNow();
                    undo->undo();
                } else {
                    holder->setCurrentFunction(to);
                }
                EXPECT_EQ(holder->currentFunction(), to);
                // A plain switch clears the undo history, so the empty action is gone and canUndo
                // is false. A switch made by an undo must leave the history alone: the empty
                // action below it is still there and canUndo is true.
                EXPECT_EQ(undo->canUndo(), undoing);
                auto* panel = dynamic_cast<RecordingPanel*>(holder->subview());
                ASSERT_TRUE(panel);
                // The panel fills the width and keeps its own height. For function 2 it is 150
                // high, and the holder is the header height plus 150.
                EXPECT_EQ(panel->geometry(), QRect(0, 0, holder->functionView()->width(), kPanelHeights[to]));
                EXPECT_EQ(holder->height(), QBFunctionHolderView::kHeaderHeight + kPanelHeights[to]);
                EXPECT_EQ(panel->functions.back(), to);
                EXPECT_EQ(holder->viewElementControl()->isHidden(), to == 3 || to == 4);
                EXPECT_EQ(split->isLockedToRight(), hidesLibrary(to));
                // A hidden library has width 0. Coming back from a function that hid it restores
                // the width measured at the start of the round.
                if (hidesLibrary(to)) {
                    EXPECT_EQ(split->paneExtent(0), 0);
                } else if (hidesLibrary(from)) {
                    EXPECT_EQ(split->paneExtent(0), libraryWidth);
                }
                EXPECT_EQ(c->focusView()->subview() != nullptr, true);
                // The current function is written to the defaults when the application ends;
                // calling this by hand lets the stored value be read in every round.
                holder->applicationWillTerminate();
                EXPECT_EQ(kit::Defaults::standard()->objectForKey("function").toInt(), to);
            }
        }
    }
}

TEST_F(MainWindowTest, TheRememberedFunctionOpens)
{
    // Set before the window opens, under the same key that the holder writes when the application
    // ends.
    kit::Defaults::standard()->setObject(3, "function");
    auto c = open();
    EXPECT_EQ(c->functionHolder()->currentFunction(), 3);
    EXPECT_TRUE(c->functionHolder()->viewElementControl()->isHidden());
}

// View type 1 folds function 2's panel away, leaving only the header, while function 0 keeps its
// full 100 below the header.
TEST_F(MainWindowTest, TheGridFoldsThePanelInEditNotInTemplates)
{
    auto c = open();
    QBFunctionHolderView* holder = c->functionHolder();
    holder->setCurrentFunction(2);
    holder->switchToViewType(1);
    EXPECT_EQ(holder->height(), QBFunctionHolderView::kHeaderHeight);
    EXPECT_EQ(c->focusView()->viewType(), 1);
    holder->setCurrentFunction(0);
    EXPECT_EQ(holder->height(), QBFunctionHolderView::kHeaderHeight + kPanelHeights[0]);
    // The view type is changed back while function 0 is current. Returning to function 2 must then
    // show its panel at the full 150 again.
    holder->switchToViewType(0);
    holder->setCurrentFunction(2);
    EXPECT_EQ(holder->height(), QBFunctionHolderView::kHeaderHeight + kPanelHeights[2]);
}

TEST_F(MainWindowTest, FocusingADesignSwitchesToEditOnceDrawn)
{
    auto c = open();
    QBFunctionHolderView* holder = c->functionHolder();
    holder->setCurrentFunction(0);
    auto design = std::make_shared<QBDesignDocument>();
    // While the window is starting up, giving the focus view a design leaves the function alone:
    // it stays at 0.
    holder->setStartingUp(true);
    c->focusView()->setDocument(design);
    EXPECT_EQ(holder->currentFunction(), 0);
    // The design is taken out first, so that setting it again is a real change of document.
    c->focusView()->setDocument(nullptr);
    holder->setStartingUp(false);
    c->focusView()->setDocument(design);
    EXPECT_EQ(holder->currentFunction(), 2);
    // The editor got the design.
    auto* editor = dynamic_cast<QBEditPreviewView*>(c->focusView()->subview());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->document(), design);
}

// Follows the save count through three departures: from a changed design (1), from an unchanged
// one (still 1) and from a changed one that is being deleted (still 1).
TEST_F(MainWindowTest, LeavingAnEditedDesignSavesItAndTheList)
{
    CountingServices services;
    auto c = open();
    QBFunctionHolderView* holder = c->functionHolder();
    auto a = std::make_shared<QBDesignDocument>();
    a->setName("Alpha");
    auto b = std::make_shared<QBDesignDocument>();
    b->setName("Beta");
    holder->setDocument(a);
    EXPECT_FALSE(a->beingDeleted());
    a->updateChangeCount(kit::Document::ChangeDone);
    holder->setDocument(b);
    // The save is written behind: on the disk once the writer has ended.
    ASSERT_TRUE(QBDesignDocument::finishPendingSaves(30000));
    // A design is stored as a folder, and its data.xml is the file that proves the save.
    EXPECT_TRUE(QFileInfo(a->computedFilename() + "/data.xml").isFile());
    EXPECT_EQ(services.listSaves, 1);
    // Unchanged: nothing saved.
    holder->setDocument(a);
    EXPECT_EQ(services.listSaves, 1);
    // Being deleted: nothing saved.
    a->updateChangeCount(kit::Document::ChangeDone);
    a->setBeingDeleted(true);
    holder->setDocument(b);
    EXPECT_EQ(services.listSaves, 1);
    auto* panel = dynamic_cast<RecordingPanel*>(holder->subview());
    ASSERT_TRUE(panel);
    // The panel hears of each change of design, even when nothing was saved for the one before.
    EXPECT_EQ(panel->document, b);
}

// One failing start-up check with the alerts it brings, in order, and the buttons that each of
// them offers.
struct CheckCase {
    const char* label;
    int failing; // 0 archiver, 1 disk image, 2 folders
    QStringList titles;
    QStringList buttons;
};

TEST_F(MainWindowTest, StartUpChecks)
{
    const std::vector<CheckCase> cases = {
        {"archiver", 0, {"Quillmark cannot work with archives", "Quillmark will not work"}, {"Quit"}},
        {"disk image", 1, {"Please install Quillmark on your computer"}, {"Quit", "Continue"}},
        {"folders", 2, {"Templates are not fully-functional"}, {"Quit", "Continue"}},
    };
    for (const CheckCase& k : cases) {
        for (const char* choice : {"Quit", "Continue"}) {
            // The archiver's alerts offer only Quit, so there is nothing to press for Continue.
            if (k.buttons.size() == 1 && QString(choice) == "Continue")
                continue;
            SCOPED_TRACE(testing::Message() << k.label << " " << choice);
            // Exactly one check fails in each case. For failing = 1, the archiver and the folders
            // work and only the disk image is reported. The members keep their values between
            // rounds, so all of them are set.
            archiver = k.failing != 0;
            diskImage = k.failing == 1;
            folders = k.failing != 2;
            terminations = 0;
            auto c = open();
            int quits = 0;
            // Alerts come one after the other. The archiver case has two, each answered with Quit,
            // so two requests to quit are counted there; answering Continue gives none.
            for (const QString& title : k.titles) {
                ASSERT_TRUE(qmtest::waitUntil([&] { return sheetOf(*c) != nullptr; }));
                QWidget* sheet = sheetOf(*c);
                auto* alert = dynamic_cast<kit::Alert*>(sheet);
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->messageText(), title);
                EXPECT_EQ(alert->alertStyle(), kit::CriticalAlertStyle);
                EXPECT_EQ(buttonsOf(sheet), k.buttons);
                press(sheet, choice);
                quits += QString(choice) == "Quit";
                // The wait ends when this sheet has been replaced, either by the next alert or by
                // none, so the next round does not read the old one.
                EXPECT_TRUE(qmtest::waitUntil([&] { return sheetOf(*c) != sheet; }));
            }
            EXPECT_EQ(terminations, quits);
        }
    }
}

// A store that cannot be reached is no reason to quit: the fifth button is left out, the sheet
// only informs, and OK does not ask to terminate.
TEST_F(MainWindowTest, WithoutAStoreFourSegmentsAndASheet)
{
    store = false;
    auto c = open();
    EXPECT_EQ(c->functionHolder()->functionButtonView()->segmentCount(), 4);
    ASSERT_TRUE(qmtest::waitUntil([&] { return sheetOf(*c) != nullptr; }));
    auto* alert = dynamic_cast<kit::Alert*>(sheetOf(*c));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), "Quillmark's web store will not work");
    EXPECT_EQ(alert->alertStyle(), kit::InformationalAlertStyle);
    EXPECT_EQ(buttonsOf(alert), QStringList{"OK"});
    press(alert, "OK");
    EXPECT_EQ(terminations, 0);
}

// View > Store (Ctrl+5) is off exactly when the Store's function button is
// left out; the other functions stay on.
std::shared_ptr<kit::MenuItem> functionItem(int function)
{
    // A std::function, because the lambda has to call itself by name to go down into submenus. An
    // item must match both the action and the tag, and the result is null when none does.
    std::function<std::shared_ptr<kit::MenuItem>(const kit::Menu&)> find = [&](const kit::Menu& menu) {
        for (const auto& item : menu.itemArray()) {
            if (item->submenu()) {
                if (auto found = find(*item->submenu()))
                    return found;
            } else if (item->action() == QLatin1String("setCurrentFunction:") && item->tag() == function) {
                return item;
            }
        }
        return std::shared_ptr<kit::MenuItem>();
    };
    return find(*kit::MainMenu::mainMenu());
}

TEST_F(MainWindowTest, ViewStoreGoesWithTheStoresButton)
{
    for (bool withStore : {true, false}) {
        store = withStore;
        auto c = open();
        // The round without the store opens with a sheet, which is dismissed so that the menu can
        // be tried.
        if (QWidget* sheet = sheetOf(*c))
            press(sheet, "OK");
        for (int f = 0; f < 5; ++f) {
            auto item = functionItem(f);
            ASSERT_TRUE(item) << f;
            // The enabled state is refreshed by validating the item, so this has to come before it
            // is read.
            item->menu()->validateItem(*item);
            EXPECT_EQ(item->isEnabled(), f != kQBStoreFunction || withStore) << f << " " << withStore;
        }
        auto storeItem = functionItem(kQBStoreFunction);
        storeItem->menu()->validateItem(*storeItem);
        // Performed in both rounds: with the store the window switches to it, without it the
        // disabled item must leave the current function as it was.
        storeItem->menu()->performActionForItemAtIndex(storeItem->menu()->indexOfItem(storeItem.get()));
        EXPECT_EQ(c->functionHolder()->currentFunction() == kQBStoreFunction, withStore);
    }
}

// The language outweighs the probe here: with "ja" all five buttons stay although the store is not
// available, and no sheet is shown.
TEST_F(MainWindowTest, WithoutAStoreInJapaneseFiveSegmentsAndNoSheet)
{
    store = false;
    language = "ja";
    auto c = open();
    EXPECT_EQ(c->functionHolder()->functionButtonView()->segmentCount(), 5);
    EXPECT_FALSE(sheetOf(*c));
}

TEST_F(MainWindowTest, TheEditPreviewDrawsTheFocusedDesign)
{
    auto c = open();
    c->window()->widget()->resize(1000, 700);
    QBFunctionHolderView* holder = c->functionHolder();
    holder->setCurrentFunction(2);
    auto design = std::make_shared<QBDesignDocument>();
    ASSERT_TRUE(design->loadDataRepresentation(qmtest::readFile(qmtest::fixture("designs/full.xml")),
                                               QBDesignDocument::kDesignDocumentType)
                    .ok());
    // Without this, the design might be focused as part of the start-up, which is treated
    // differently.
    holder->setStartingUp(false);
    c->focusView()->setDocument(design);
    auto* editor = dynamic_cast<QBEditPreviewView*>(c->focusView()->subview());
    ASSERT_TRUE(editor);
    EXPECT_FALSE(c->window()->viewWithTag(104));
    // The size arrives with a later layout pass, so the label's rectangle is read only after the
    // editor has grown.
    ASSERT_TRUE(qmtest::waitUntil([&] { return editor->width() > 200 && editor->height() > 200; }));
    const kit::Rect label = editor->labelRect();
    ASSERT_GT(label.size.width, 0);
    const QImage image = editor->grab().toImage();
    // Outside the label: the surround grey; the label's first item (a
    // blue rectangle over the whole label) inside.
    const QColor surround = image.pixelColor(3, 3);
    EXPECT_EQ(surround.red(), 242);
    EXPECT_EQ(surround.blue(), 242);
    // Samples a quarter of the way into the label from its origin, well away from the edges, where
    // smoothing could mix the colours.
    const int x = int(label.origin.x + label.size.width * 0.25f);
    // The label's rectangle counts upwards from the bottom and image rows count down from the top,
    // so y is turned over. With a 700 high image and a label 400 high at y 100, the row is 700 -
    // (100 + 100) = 500.
    const int y = image.height() - int(label.origin.y + label.size.height * 0.25f);
    const QColor inside = image.pixelColor(x, y);
    EXPECT_NE(inside, surround);
    // Only asks for more blue than red, so small differences in drawing or colour conversion do
    // not matter.
    EXPECT_GT(inside.blue(), inside.red());
}

} // namespace
