/*
 * Drives an on-screen sheet that shows one print page, checking how it fits the page, empties
 * slots through the remove box, and handles drags and drops. The fixture joins three parts by
 * pointer: the shared print controller, a page with its slots, and the sheet that draws that page.
 * Input goes in as hand-made mouse events and dragging infos whose points are converted from sheet
 * space to window space, and results are read back from the slots, the cursor stack and the
 * sheet's own state. Drawing comes before most of these steps because it fits the sheet's bounds,
 * on which the conversions depend.
 */
#include "SheetFixture.h"

#include "kit/ui/Application.h"
#include "kit/ui/Cursor.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"

#include <QCursor>
#include <QWidget>
#include <cmath>
#include "printing/WFPaperView.h"
#include "printing/WFPaperViewHolder.h"
#include "support/ImageCanvas.h"

using namespace qmtest;

namespace {

// Holds the page and the sheet as plain members, while the controller and the sheet are given bare
// pointers to the page. The sheet sits in no window here, so converting a point to the null view
// ends in its frame space.
class WFPaperViewTest : public PrintingTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the shared controller is fetched right after it and
        // has to start from the state the base prepares.
        PrintingTest::SetUp();
        kit::Bundle::setMainBundle(nullptr); // the remove-box images
        controller_ = WFPrintController::printController();
        controller_->setPrintPaperView(&page_);
        sheet_.setPrintPaperView(&page_);
        // The paper is set after the page is attached to the controller and the sheet, and it
        // gives the page the two slots that the tests reach as labelViews()[0] and [1].
        page_.setPrintPaper(twoDiscs("p"));
    }
    void TearDown() override
    {
        // The application may still hold the address of event_, a member of this fixture, so it is
        // cleared before the fixture is destroyed. The controller's pointer to page_ is dropped
        // for the same reason, and before the base tears down.
        kit::Application::shared().setCurrentEvent(nullptr);
        controller_->setPrintPaperView(nullptr);
        PrintingTest::TearDown();
    }
    // Draws the sheet on screen once (which also fits its bounds).
    void draw()
    {
        ImageCanvas canvas(int(sheet_.frame().width()), int(sheet_.frame().height()));
        canvas.context->setDrawingToScreen(true);
        sheet_.drawRect(sheet_.bounds());
        // The first call fits the bounds, so the argument it was given may be out of date. The
        // second call passes the fitted bounds.
        sheet_.drawRect(sheet_.bounds());
    }
    // A sheet point in the sheet's (window) frame space.
    kit::Point inWindow(kit::Point sheetPoint) const { return sheet_.convertPointToView(sheetPoint, nullptr); }
    // Builds the info a drag would deliver. The location is converted to window space because the
    // sheet has to turn it back into its own space, so a test can name plain sheet points. This
    // depends on the current bounds, so call it after draw().
    kit::DraggingInfo drag(const std::shared_ptr<kit::Pasteboard>& pb, kit::Point sheetPoint) const
    {
        kit::DraggingInfo info;
        info.setDraggingPasteboard(pb);
        info.setDraggingLocation(inWindow(sheetPoint));
        return info;
    }
    kit::Point slotPoint(size_t i) const
    {
        const kit::Rect f = page_.labelViews()[i]->frame();
        // Halfway between the slot's centre and its right edge: a frame 340 wide gives a point 85
        // to the right of the middle. That is inside the slot but away from its centre.
        return kit::Point(f.midX() + f.width() / 4, f.midY());
    }
    // Simulates the Option key through the application's current event, as a DraggingInfo built by
    // drag() carries no modifier keys. Leaving it down would affect later drops in the same test,
    // so callers switch it off again.
    void option(bool down)
    {
        if (down) {
            // Kept in a member because the application is handed its address, which must stay
            // valid after this method returns.
            event_ = kit::Event::mouseEvent(kit::LeftMouseUp, kit::Point(), kit::AlternateKeyMask);
            kit::Application::shared().setCurrentEvent(&event_);
        } else {
            kit::Application::shared().setCurrentEvent(nullptr);
        }
    }

    WFPrintController* controller_ = nullptr;
    WFPrintPaperView page_;
    WFPaperView sheet_{kit::Rect(0, 0, 600, 800)};
    kit::Event event_;
};

} // namespace

TEST_F(WFPaperViewTest, FitsThePageWithItsShadowMargin)
{
    struct Case {
        const char* label;
        kit::Size sheet;
        kit::Rect bounds;
    };
    // A 612 by 792 point page plus a margin of 12 gives 624 by 804. The margin lies to the right
    // and below, which is why the fitted area starts at x 0 but at y -12.
    const float w = 612 + 12, h = 792 + 12;
    // The side that does not limit the scale is widened to the sheet's proportions and the page is
    // centred in it. Wide: 804 * 2.5 = 2010, so x is -(2010 - 624) / 2 = -693. Tall: 624 * 1000 /
    // 300 = 2080, so y is -(2080 - 804) / 2 - 12 = -650.
    const Case cases[] = {
        {"wide", {1000, 400}, kit::Rect(-(h * 2.5f - w) / 2, -12, h * 2.5f, h)},
        {"tall", {300, 1000}, kit::Rect(0, -(w * 1000 / 300 - h) / 2 - 12, w, w * 1000 / 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sheet_.setFrameSize(c.sheet);
        const kit::Rect b = sheet_.fittedBounds();
        EXPECT_NEAR(b.minX(), c.bounds.minX(), 0.01);
        EXPECT_NEAR(b.minY(), c.bounds.minY(), 0.01);
        EXPECT_NEAR(b.width(), c.bounds.width(), 0.01);
        EXPECT_NEAR(b.height(), c.bounds.height(), 0.01);
    }
    // A zero-size sheet keeps its bounds and draws nothing.
    sheet_.setFrameSize(kit::Size(0, 0));
    // With no height there is no aspect ratio to fit, so the old bounds have to come back
    // unchanged. The draw further down must not let a division by zero reach the bounds either,
    // hence the check for a finite width.
    const kit::Rect before = sheet_.bounds();
    EXPECT_EQ(sheet_.fittedBounds(), before);
    ImageCanvas canvas(10, 10, Qt::transparent);
    canvas.context->setDrawingToScreen(true);
    sheet_.drawRect(kit::Rect(0, 0, 10, 10));
    EXPECT_TRUE(std::isfinite(sheet_.bounds().width()));
}

TEST_F(WFPaperViewTest, RemoveBoxEmptiesOnlyThePressedSlot)
{
    // Both slots get the same design, so the second one can show that a removal does not spread to
    // its neighbour.
    const auto d = designWith({"Disc"});
    page_.labelViews()[0]->setDesignDocument(d);
    page_.labelViews()[1]->setDesignDocument(d);
    draw();
    sheet_.displayRemoveforLabelView(page_.labelViews()[0].get());
    // Draws again now that the box has been asked for, before its rectangle is read.
    draw();
    const kit::Rect box = sheet_.removeImageRect();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(sheet_.removeImageState(), 0); // grey while the mouse is elsewhere
    // Its pixel size stays 16 at the sheet's scale.
    const kit::Size pixels = sheet_.convertSizeToView(box.size, nullptr);
    // The box is held in sheet units, so its size there varies with the scale. A 600 by 800 sheet
    // fits 624 units across, a scale of about 0.96, so 16 pixels are about 16.6 units.
    EXPECT_NEAR(std::abs(pixels.width), 16, 0.01);

    // Released outside the box: nothing is removed.
    const kit::Point inBox(box.midX(), box.midY());
    sheet_.mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, inWindow(inBox)));
    sheet_.mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, inWindow(kit::Point(box.maxX() + 50, box.midY()))));
    EXPECT_TRUE(page_.labelViews()[0]->actualDesignElement());
    // Released inside: only that slot is emptied.
    sheet_.mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, inWindow(inBox)));
    sheet_.mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, inWindow(inBox)));
    EXPECT_FALSE(page_.labelViews()[0]->actualDesignElement());
    EXPECT_TRUE(page_.labelViews()[1]->actualDesignElement());
    // Once the slot is emptied the sheet lets go of it, and the box no longer belongs to any slot.
    EXPECT_EQ(sheet_.displayForRemove(), nullptr);
}

TEST_F(WFPaperViewTest, ARebuildWhileTheBoxShowsForgetsTheSlot)
{
    page_.labelViews()[0]->setDesignDocument(designWith({"Disc"}));
    sheet_.displayRemoveforLabelView(page_.labelViews()[0].get());
    ASSERT_NE(sheet_.displayForRemove(), nullptr);
    // Updating the paper rebuilds the page's slots, so the slot the sheet was given above is no
    // longer one of them.
    page_.updatePrintPaper();
    EXPECT_EQ(sheet_.displayForRemove(), nullptr);
    draw(); // must not touch the dropped slot
}

TEST_F(WFPaperViewTest, DropsWithOptionFillEverySlotOfTheKind)
{
    const auto d = designWith({"Disc"});
    // The pasteboard carries registry identifiers in a list rather than the design itself, and the
    // sheet has to look the design up from them.
    auto pb = board(QBDesignDocumentPboardType, QVariantList{kit::ObjectRegistry::identifierFor(d)});
    draw();
    const kit::Point onFirst = slotPoint(0);
    // The answer takes three calls to settle: entering gives none, the first update makes the slot
    // under the mouse current but still gives none, and the next update on the same slot offers
    // the copy and highlights it.
    EXPECT_EQ(sheet_.draggingEntered(drag(pb, onFirst)), kit::DragOperationNone);
    EXPECT_EQ(sheet_.draggingUpdated(drag(pb, onFirst)), kit::DragOperationNone); // the slot becomes current
    EXPECT_EQ(sheet_.draggingUpdated(drag(pb, onFirst)), kit::DragOperationCopy);
    EXPECT_TRUE(page_.labelViews()[0]->hilite());
    // Option is pressed only for the drop, after the hover steps, so the key as it stands at the
    // drop decides that the second slot is filled as well.
    option(true);
    EXPECT_TRUE(sheet_.prepareForDragOperation(drag(pb, onFirst)));
    EXPECT_TRUE(sheet_.performDragOperation(drag(pb, onFirst)));
    option(false);
    EXPECT_EQ(page_.labelViews()[0]->designDocument(), d);
    EXPECT_EQ(page_.labelViews()[1]->designDocument(), d);
    EXPECT_FALSE(page_.labelViews()[0]->hilite());
}

TEST_F(WFPaperViewTest, DraggingOffThePageEmptiesAndCursorsPair)
{
    const auto d = designWith({"Disc"});
    page_.labelViews()[0]->setDesignDocument(d);
    page_.labelViews()[1]->setDesignDocument(d);
    draw();
    auto pb = board(WFPrintLabelViewPboardType, kit::ObjectRegistry::identifierFor(page_.labelViews()[0]));
    // Taken as a baseline because the cursor stack is shared by the whole process. The checks
    // compare against it rather than against an absolute depth.
    const int depth = kit::Cursor::stackDepth();
    const kit::Point off(-5, -5);            // outside the page, inside the sheet
    const kit::Point onPage(5, 780);         // the page between slots
    EXPECT_EQ(sheet_.draggingEntered(drag(pb, off)), kit::DragOperationNone);
    // Entering off the page already pushes a cursor, although the operation is still none. The
    // next update answers delete without pushing a second one, and moving onto the page pops it
    // again.
    EXPECT_EQ(kit::Cursor::stackDepth(), depth + 1);
    EXPECT_EQ(sheet_.draggingUpdated(drag(pb, off)), kit::DragOperationDelete);
    EXPECT_EQ(kit::Cursor::stackDepth(), depth + 1);
    EXPECT_EQ(sheet_.draggingUpdated(drag(pb, onPage)), kit::DragOperationNone);
    EXPECT_EQ(kit::Cursor::stackDepth(), depth);
    EXPECT_EQ(sheet_.draggingUpdated(drag(pb, off)), kit::DragOperationDelete);
    EXPECT_EQ(kit::Cursor::stackDepth(), depth + 1);
    EXPECT_TRUE(sheet_.prepareForDragOperation(drag(pb, off)));
    EXPECT_TRUE(sheet_.performDragOperation(drag(pb, off)));
    EXPECT_EQ(kit::Cursor::stackDepth(), depth); // popped on the drop
    EXPECT_FALSE(page_.labelViews()[0]->actualDesignElement());
    EXPECT_TRUE(page_.labelViews()[1]->actualDesignElement());

    // With Option every slot of the dragged kind is emptied; leaving pops.
    page_.labelViews()[0]->setDesignDocument(d);
    option(true);
    // Performed with no cursor pushed by the sheet, so there is nothing to pop. The depth check
    // after the next entry would come out one short if this drop had popped one.
    EXPECT_TRUE(sheet_.performDragOperation(drag(pb, off)));
    option(false);
    EXPECT_FALSE(page_.labelViews()[0]->actualDesignElement());
    EXPECT_FALSE(page_.labelViews()[1]->actualDesignElement());
    sheet_.draggingEntered(drag(pb, off));
    EXPECT_EQ(kit::Cursor::stackDepth(), depth + 1);
    const kit::DraggingInfo leaving = drag(pb, off);
    sheet_.draggingExited(&leaving);
    EXPECT_EQ(kit::Cursor::stackDepth(), depth);

    // Any other drag beside the slots is refused.
    auto designs = board(QBDesignDocumentPboardType, QVariantList{kit::ObjectRegistry::identifierFor(d)});
    EXPECT_FALSE(sheet_.prepareForDragOperation(drag(designs, onPage)));
    EXPECT_FALSE(sheet_.performDragOperation(drag(designs, onPage)));
}

TEST_F(WFPaperViewTest, DragImageAndPasteboardOfASlot)
{
    const auto d = designWith({"Disc"});
    d->setName("My Design");
    page_.labelViews()[0]->setDesignDocument(d);
    auto pb = sheet_.pasteboardForSlot(*page_.labelViews()[0]);
    EXPECT_EQ(pb->types(), QStringList({WFPrintLabelViewPboardType}));
    // Looking the identifier up must give back the very slot that was dragged, not a copy, since a
    // drop off the page empties the slot it finds.
    EXPECT_EQ(kit::ObjectRegistry::lookup<WFPrintLabelView>(
                  pb->propertyListForType(WFPrintLabelViewPboardType).toString()),
              page_.labelViews()[0]);
    const QImage image = sheet_.dragImageForSlot(*page_.labelViews()[0]);
    EXPECT_EQ(image.height(), 32 + 3);
    // The height is exact at 35, while the width is held only to a lower bound, more than 58.
    EXPECT_GT(image.width(), 32 + 6 + 20);
}

TEST_F(WFPaperViewTest, HolderPassesTheDesignToThePage)
{
    WFPaperViewHolder holder(kit::Rect(0, 0, 500, 400));
    holder.paperView()->setPrintPaperView(&page_);
    EXPECT_EQ(holder.paperView()->frame().size, kit::Size(500, 400));
    // Replaces the fixture's paper after the page is attached to the holder's sheet, leaving a
    // single Disc slot for the design to go to.
    page_.setPrintPaper(paperOf("one", "na-letter", {slot("Disc", kit::Rect(10, 10, 336, 336))}));
    const auto d = designWith({"Disc"});
    holder.setDocument(d);
    EXPECT_EQ(page_.labelViews()[0]->designDocument(), d);
    EXPECT_EQ(holder.paperView()->tag(), 114);
}

// In a window: the mouse's place decides which of the three images the
// remove box shows.
TEST_F(WFPaperViewTest, RemoveBoxImagesInAWindow)
{
    kit::Window window(kit::Rect(0, 0, 500, 400));
    // Handed to the window as its content view and not deleted by the test.
    auto* holder = new WFPaperViewHolder(kit::Rect(0, 0, 500, 400));
    window.setContentView(holder);
    WFPaperView& sheet = *holder->paperView();
    sheet.setPrintPaperView(&page_);
    window.widget()->show();
    page_.labelViews()[0]->setDesignDocument(designWith({"Disc"}));
    ImageCanvas canvas(500, 400);
    canvas.context->setDrawingToScreen(true);
    // This first draw fits the bounds before the box is asked for; the next one draws the box
    // itself.
    sheet.drawRect(sheet.bounds());
    sheet.displayRemoveforLabelView(page_.labelViews()[0].get());
    sheet.drawRect(sheet.bounds());
    const kit::Rect box = sheet.removeImageRect();
    ASSERT_FALSE(box.isEmpty());

    const auto moveMouseTo = [&](kit::Point sheetPoint) {
        const kit::Point base = sheet.convertPointToView(sheetPoint, nullptr);
        QWidget* w = window.widget();
        // Window coordinates here run upwards from the bottom, while Qt's run downwards from the
        // top, so y is flipped: at a widget height of 400, a base y of 100 becomes 300. Rounding
        // picks the nearest whole pixel.
        QCursor::setPos(w->mapToGlobal(QPoint(int(std::lround(base.x)), int(std::lround(w->height() - base.y)))));
    };
    moveMouseTo(kit::Point(box.maxX() + 40, box.minY() - 40));
    sheet.drawRect(sheet.bounds());
    EXPECT_EQ(sheet.removeImageState(), 0);
    const kit::Point centre(box.midX(), box.midY());
    moveMouseTo(centre);
    // Reads the pointer back instead of trusting the move, since some platforms ignore
    // QCursor::setPos. The image checks below would then fail for reasons that have nothing to do
    // with the sheet.
    if (!box.containsPoint(sheet.convertPoint(window.mouseLocationOutsideOfEventStream(), nullptr)))
        GTEST_SKIP() << "this platform does not move the pointer";
    // The state is read after a fresh draw at each stage: 0 with the mouse elsewhere, 1 with it
    // over the box, and 2 while the button is held down there.
    sheet.drawRect(sheet.bounds());
    EXPECT_EQ(sheet.removeImageState(), 1);
    sheet.mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, sheet.convertPointToView(centre, nullptr)));
    sheet.drawRect(sheet.bounds());
    EXPECT_EQ(sheet.removeImageState(), 2);
    sheet.mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, sheet.convertPointToView(centre, nullptr)));
    EXPECT_FALSE(page_.labelViews()[0]->actualDesignElement());
}
