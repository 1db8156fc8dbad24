// The main window with the application's own registrations: the design
// canvas as the Edit editor, the Paper panel and the sheet, and the menu
// items that reach them.
#include "canvas/QBCategoryTextTemplates.h"
#include "canvas/QBDesignFocusView.h"
#include "canvas/QBPassThroughView.h"
#include "canvas/QBScrollFocusView.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/UndoManager.h"
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PrintInfo.h"
#include "kit/ui/Event.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBRectItem.h"
#include "model/QBTemplateCategory.h"
#include "printing/WFPaperFunctionView.h"
#include "printing/WFPaperView.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintLabel.h"
#include "controls/QBDocEditorHost.h"
#include "shell/QBFunctionHolderView.h"
#include "controls/QBFunctionRegistry.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppWindowController.h"
#include "controls/QBVerticalSelectView.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"
#include "support/TestEnv.h"

#include "MainWindowFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using MainWindowWiringTest = apptest::MainWindowFixture;

TEST_F(MainWindowWiringTest, EditHostsACanvasOnTheFocusedDesign)
{
    editDesign();
    auto* host = dynamic_cast<QBDocEditorHost*>(controller->focusView()->subview());
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isInstalled());
    ASSERT_TRUE(canvas());
    EXPECT_EQ(canvas()->document(), design);
    EXPECT_EQ(host->document(), design);
    EXPECT_TRUE(dynamic_cast<QBScrollFocusView*>(window()->viewWithTag(108)));
    // The canvas takes the keys and starts with an empty undo stack.
    EXPECT_EQ(window()->firstResponder(), canvas());
    EXPECT_FALSE(undo()->canUndo());
    // Another design replaces the first; none empties the canvas.
    auto other = std::make_shared<QBDesignDocument>();
    controller->focusView()->setDocument(other);
    EXPECT_EQ(canvas()->document(), other);
    controller->focusView()->setDocument(nullptr);
    EXPECT_EQ(canvas()->document(), nullptr);
}

TEST_F(MainWindowWiringTest, TheDesignIsCentredWithScrollersOnlyWhenTheWindowIsTooSmall)
{
    editDesign();
    auto* container = dynamic_cast<QBScrollFocusView*>(window()->viewWithTag(108));
    ASSERT_TRUE(container);
    const auto laidOut = [&] {
        return qmtest::waitUntil([&] { return controller->focusView()->subview()->height() > 100; });
    };
    ASSERT_TRUE(laidOut());
    QCoreApplication::processEvents();
    EXPECT_FALSE(container->isVerticalScrollerShown());
    EXPECT_FALSE(container->isHorizontalScrollerShown());
    // The canvas fills the room and has the label's centre in its middle.
    const kit::Rect b = canvas()->bounds();
    const kit::Size label = canvas()->labelSize();
    EXPECT_NEAR(b.midX(), label.width / 2, 1e-3);
    EXPECT_NEAR(b.midY(), label.height / 2, 1e-3);
    EXPECT_GT(canvas()->frame().width(), label.width + 100);
    // In the middle of what shows, not of the room scrollers would leave.
    const kit::ClipView* clip = container->contentView();
    const kit::Rect shown = clip->convertRectToView(clip->bounds(), nullptr);
    const kit::Point centre = canvas()->convertPointToView(kit::Point(label.width / 2, label.height / 2), nullptr);
    EXPECT_NEAR(centre.x, shown.midX(), 0.5);
    EXPECT_NEAR(centre.y, shown.midY(), 0.5);

    controller->window()->widget()->resize(660, 490);
    ASSERT_TRUE(qmtest::waitUntil([&] { return container->isVerticalScrollerShown(); }));
    EXPECT_TRUE(container->isHorizontalScrollerShown());
    // Shown, not only counted as shown.
    EXPECT_FALSE(container->verticalScroller()->isHidden());
    EXPECT_FALSE(container->horizontalScroller()->isHidden());
    controller->window()->widget()->resize(1000, 700);
    EXPECT_TRUE(qmtest::waitUntil([&] { return !container->isVerticalScrollerShown(); }));
    EXPECT_TRUE(container->verticalScroller()->isHidden());
    EXPECT_TRUE(container->horizontalScroller()->isHidden());
}

TEST_F(MainWindowWiringTest, CanvasMenuItemsActAndUndoByName)
{
    editDesign();
    ASSERT_TRUE(canvas());
    // Nothing selected: the selection commands are off, Select All is on.
    EXPECT_FALSE(validated("delete:")->isEnabled());
    EXPECT_FALSE(validated("moveToBack:")->isEnabled());
    EXPECT_FALSE(validated("undo:")->isEnabled());
    EXPECT_TRUE(validated("selectAll:")->isEnabled());
    ASSERT_TRUE(choose("selectAll:"));
    EXPECT_EQ(canvas()->selection().size(), 3u);

    canvas()->select({items[2]});
    ASSERT_TRUE(choose("moveToBack:"));
    EXPECT_EQ(order().front(), items[2]);
    auto undoItem = validated("undo:");
    EXPECT_TRUE(undoItem->isEnabled());
    EXPECT_EQ(undoItem->title(), "Undo " + QBLocalizedString(QStringLiteral("MenuMoveToBack")));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_EQ(order(), items);
    EXPECT_EQ(validated("redo:")->title(), "Redo " + QBLocalizedString(QStringLiteral("MenuMoveToBack")));

    canvas()->select({items[0], items[1]});
    ASSERT_TRUE(choose("delete:"));
    EXPECT_EQ(order(), QBObjectList{items[2]});
    ASSERT_TRUE(choose("undo:"));
    EXPECT_EQ(order(), items);

    // The grid item shows its state and toggles the canvas's grid.
    EXPECT_EQ(validated("toggleShowGrid:")->state(), kit::OffState);
    ASSERT_TRUE(choose("toggleShowGrid:"));
    EXPECT_TRUE(canvas()->viewGrid());
    EXPECT_EQ(validated("toggleShowGrid:")->state(), kit::OnState);

    // Locking takes the item out of Select All until Unlock All.
    canvas()->select({items[1]});
    EXPECT_FALSE(validated("unlockAll:")->isEnabled());
    ASSERT_TRUE(choose("lockSelection:"));
    ASSERT_TRUE(choose("selectAll:"));
    EXPECT_EQ(canvas()->selection().size(), 2u);
    ASSERT_TRUE(choose("unlockAll:"));
    ASSERT_TRUE(choose("selectAll:"));
    EXPECT_EQ(canvas()->selection().size(), 3u);
}

TEST_F(MainWindowWiringTest, CanvasCommandsAreOffOutsideEdit)
{
    editDesign();
    canvas()->select({items[0]});
    holder()->setCurrentFunction(kQBPaperFunction);
    EXPECT_FALSE(canvas());
    EXPECT_FALSE(validated("delete:")->isEnabled());
    EXPECT_FALSE(validated("selectAll:")->isEnabled());
    EXPECT_EQ(order(), items);
}

TEST_F(MainWindowWiringTest, PaperHostsThePanelAndTheSheet)
{
    editDesign();
    holder()->setCurrentFunction(kQBPaperFunction);
    EXPECT_TRUE(dynamic_cast<WFPaperFunctionView*>(window()->widgetWithTag(110)));
    EXPECT_EQ(holder()->subview(), window()->widgetWithTag(110));
    EXPECT_TRUE(dynamic_cast<WFPaperView*>(window()->viewWithTag(114)));
    EXPECT_FALSE(window()->viewWithTag(104));
    auto* host = dynamic_cast<QBDocEditorHost*>(controller->focusView()->subview());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->document(), design);
    // The sheet has at least the room the canvas has in Edit: the panel
    // below it takes only what its controls need.
    const int paperPanel = holder()->height();
    // Back in Edit the sheet leaves the view tree and the canvas returns.
    holder()->setCurrentFunction(kQBEditFunction);
    EXPECT_FALSE(window()->viewWithTag(114));
    ASSERT_TRUE(canvas());
    EXPECT_EQ(canvas()->document(), design);
    EXPECT_LT(paperPanel, window()->widget()->height() / 3);
}

TEST_F(MainWindowWiringTest, PrintAndPageSetupFirstSwitchToPaper)
{
    editDesign();
    for (const char* action : {"print:", "runPageLayout:"}) {
        holder()->setCurrentFunction(kQBEditFunction);
        EXPECT_TRUE(validated(action)->isEnabled()) << action;
        ASSERT_TRUE(choose(action)) << action;
        EXPECT_EQ(holder()->currentFunction(), kQBPaperFunction) << action;
        auto* panel = dynamic_cast<WFPaperFunctionView*>(window()->widgetWithTag(110));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->printRuns(), 0) << action;
    }
}

TEST_F(MainWindowWiringTest, AShippedTextTemplateIsMixedInFromTheListAndUndoneFromTheEditMenu)
{
    // The application's own text templates and text items, as at start-up.
    QBTextModelHooks::install();
    QBTemplateCategory::resetForTesting();
    QBCategoryTextTemplates::install();
    struct Reset {
        ~Reset()
        {
            QBTextTemplatesInterface::setTextTemplates(nullptr);
            QBTemplateCategory::resetForTesting();
        }
    } reset;
    editDesign();
    auto* container = dynamic_cast<QBScrollFocusView*>(window()->viewWithTag(108));
    ASSERT_TRUE(container);
    QBVerticalSelectView* list = container->rightSelectView();
    ASSERT_TRUE(list && list->window());
    // The list is open and shows a preview of every text template.
    ASSERT_GE(list->images().size(), 3u);
    for (const QImage& preview : list->images())
        EXPECT_FALSE(preview.isNull());
    ASSERT_TRUE(qmtest::waitUntil([&] { return container->passThroughView()->rightPaneWidth() > 100; }));
    EXPECT_FALSE(container->passThroughView()->isRightPaneCollapsed());

    // A click on a preview mixes that template's text into the current element.
    const kit::Rect cell = list->rectForImageNo(0);
    const kit::Point p = list->convertPointToView(kit::Point(cell.midX(), cell.midY()), nullptr);
    window()->postEvent(kit::Event::mouseEvent(kit::LeftMouseUp, p, 0, 1, window()));
    window()->sendEvent(kit::Event::mouseEvent(kit::LeftMouseDown, p, 0, 1, window()));
    undo()->endEventGroupingNow();
    EXPECT_EQ(list->selection(), 0);
    ASSERT_FALSE(order().empty());
    for (const QBGraphicsItemPtr& item : order()) {
        EXPECT_TRUE(dynamic_cast<QBTextItem*>(item.get()));
        EXPECT_EQ(item->layer(), 1);
    }

    auto undoItem = validated("undo:");
    EXPECT_TRUE(undoItem->isEnabled());
    EXPECT_EQ(undoItem->title(), "Undo " + QBLocalizedString(QStringLiteral("ApplyTextFGTemplate")));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_EQ(order(), items);
    EXPECT_EQ(list->selection(), -1);
    ASSERT_TRUE(choose("redo:"));
    EXPECT_EQ(list->selection(), 0);
    EXPECT_NE(order(), items);
}

} // namespace
