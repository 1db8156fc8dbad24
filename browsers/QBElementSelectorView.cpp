/*
 * Shows the elements of one design as a single column of cells and passes go presses, double
 * clicks and drags on to the printed page. setDocument() builds the cells, and later changes go
 * through updateElements(), which reuses them while they still match the design. What the page
 * accepts is asked through pageCalls() and stored in each cell as its go permission, which then
 * governs tooltips, double clicks and drags. goCounter_ and goElemType_ remember a run of go
 * presses for one kind, and a change of the page ends that run.
 */
#include "browsers/QBElementSelectorView.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/BezierPath.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintPaperView.h"

#include <cmath>

namespace {
constexpr char kToolTipDrag[] = "ToolTipDragElementToLabel";
constexpr char kToolTipWrong[] = "ToolTipWrongElementForLabel";
constexpr float kStripCellWidth = 175;
} // namespace

namespace {
// Null when there is no print controller or its view is of another class; the page calls then
// accept nothing and fill nothing.
WFPrintPaperView* printedPage()
{
    WFPrintController* controller = WFPrintController::printController();
    return controller ? dynamic_cast<WFPrintPaperView*>(controller->printPaperView()) : nullptr;
}
} // namespace

QBElementSelectorView::PageCalls& QBElementSelectorView::pageCalls()
{
    // Each function looks the page up anew when called, so this table can be made before the print
    // controller exists and never holds on to an old page. The reference is to one table shared by
    // all strips.
    static PageCalls calls{
        [](const QString& type) {
            WFPrintPaperView* page = printedPage();
            return page && page->paperWillAcceptElementType(type);
        },
        [](const std::shared_ptr<QBDesignElement>& element, int counter) {
            WFPrintPaperView* page = printedPage();
            return page && page->tryToFillSlotWithElement(element, counter);
        },
        [](const std::shared_ptr<QBDesignElement>& element, int counter) {
            WFPrintPaperView* page = printedPage();
            return page ? page->counterOfNextSlotWithout(element, counter) : counter;
        },
    };
    return calls;
}

std::unique_ptr<QBElementSelectorView> QBElementSelectorView::elementSelectorViewWithFrame(kit::Rect frame)
{
    return std::make_unique<QBElementSelectorView>(frame);
}

QBElementSelectorView::QBElementSelectorView(kit::Rect frame) : QBElementMatrixView(frame)
{
    setTag(119);
    renewRows(0, 1);
    setCellSize(cellSizeForWidth(frame.width()));
    registerAction(QStringLiteral("doubleClickAction:"),
                   [this](const kit::Sender&) { doubleClickAction(dynamic_cast<QBElementCell*>(clickedCell())); });
    registerAction(QStringLiteral("doGo:"),
                   [this](const kit::Sender& s) { doGo(dynamic_cast<QBElementCell*>(s.responder())); });
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification&) { printPaperViewDidChange(); },
        QString::fromLatin1(WFPrintPaperViewDidChange));
}

QBElementSelectorView::~QBElementSelectorView() { kit::NotificationCenter::defaultCenter().removeObserver(this); }

kit::Size QBElementSelectorView::cellSizeForWidth(float width)
{
    // The width never falls below 175, and the height keeps the proportions of the largest element
    // plus 6. For a frame 100 wide and a largest element of 350 by 200, the cell is 175 wide and
    // ceil(200 * 175 / 350) + 6 = 106 high. Without a known largest width the cell is square.
    const float cw = std::max(kStripCellWidth, width);
    const kit::Size max = QBLabelSpec::maxElementDimensions();
    const float h = max.width > 0 ? std::ceil(max.height * cw / max.width) + 6 : cw;
    return kit::Size(cw, h);
}

bool QBElementSelectorView::paperAccepts(const QString& type) const
{
    return pageCalls().accepts && pageCalls().accepts(type);
}

std::vector<std::unique_ptr<QBElementCell>>
QBElementSelectorView::buildCellsForDocument(const std::shared_ptr<QBDesignDocument>& design)
{
    std::vector<std::unique_ptr<QBElementCell>> out;
    if (!design)
        return out;
    // The order here has to agree with enumerateDesignElements(), which matchCells() walks; if the
    // kinds came in another order, each update would rebuild the cells.
    for (const std::shared_ptr<QBDesignElement>& element : design->designElementsAsArray()) {
        if (!QBLabelSpec::getSpecType(element->name()))
            continue;
        auto cell = QBElementCell::elementCellForElement(element, element->name());
        cell->setTarget(this);
        cell->setPrintSelector(true);
        cell->setAllowsGo(paperAccepts(element->name()));
        out.push_back(std::move(cell));
    }
    return out;
}

void QBElementSelectorView::addCells(std::vector<std::unique_ptr<QBElementCell>> cells)
{
    for (std::unique_ptr<QBElementCell>& cell : cells) {
        std::vector<std::unique_ptr<kit::ActionCell>> row;
        row.push_back(std::move(cell));
        addRowWithCells(std::move(row));
    }
}

void QBElementSelectorView::removeAllCells()
{
    takeAllCells();
    renewRows(0, 1);
}

void QBElementSelectorView::sizeToCells()
{
    const kit::Size cs = cellSize();
    const kit::Size sp = intercellSpacing();
    // Every row brings its spacing, the last one too: three rows of 106 with a spacing of 2 give a
    // height of 324.
    setFrameSize(kit::Size(cs.width, float(numberOfRows()) * (cs.height + sp.height)));
}

void QBElementSelectorView::setCellTooltips()
{
    for (QBElementCell* cell : elementCells())
        setToolTip(QBLocalizedString(QString::fromLatin1(cell->canGo() ? kToolTipDrag : kToolTipWrong)), cell);
}

void QBElementSelectorView::updateElements(bool redraw)
{
    if (!document_)
        return;
    // matchCells() has set the cell's element before this runs, so canGo() differs from the page's
    // answer only through the stored permission.
    const int matched = matchCells(redraw, [this, redraw](QBElementCell* cell, const std::shared_ptr<QBDesignElement>& element) {
        const bool accepts = paperAccepts(element->name());
        if (cell->canGo() != accepts) {
            cell->setAllowsGo(accepts);
            setToolTip(QBLocalizedString(QString::fromLatin1(accepts ? kToolTipDrag : kToolTipWrong)), cell);
            if (redraw)
                setNeedsDisplayInCell(cell);
        }
    });
    // Both -1 and a count below the number of cells lead to a rebuild; the second case is a design
    // that lost elements from its end.
    if (matched >= 0 && size_t(matched) == elementCells().size())
        return;
    removeAllCells();
    addCells(buildCellsForDocument(document_));
    setCellTooltips();
    if (superview()) {
        sizeToCells();
        setNeedsDisplay(true);
    }
}

void QBElementSelectorView::setDocument(const std::shared_ptr<QBDesignDocument>& design)
{
    // Binding the same design again keeps the cells and the run of go presses. A null design never
    // takes this path, so it always clears the strip.
    if (design && design == document_) {
        updateElements(superview() != nullptr);
        sizeThumbsAndSubscribe();
        return;
    }
    document_ = design;
    goCounter_ = 0;
    removeAllCells();
    if (design) {
        addCells(buildCellsForDocument(design));
        setCellTooltips();
    }
    if (superview()) {
        sizeToCells();
        setNeedsDisplay(true);
    }
    if (design)
        sizeThumbsAndSubscribe();
}

void QBElementSelectorView::refreshDocHasChanged()
{
    updateElements(false);
    if (superview())
        setNeedsDisplay(true);
}

void QBElementSelectorView::printPaperViewDidChange()
{
    // The reset happens on every change of the page, including one caused by doGo() itself, which
    // is why doGo() stores its counter only after the fill.
    updateElements(true);
    goCounter_ = 0;
}

// ---- mouse

void QBElementSelectorView::mouseDown(const kit::Event& e)
{
    const kit::Point p = convertPoint(e.locationInWindow(), nullptr);
    auto* cell = dynamic_cast<QBElementCell*>(cellAtPoint(p));
    if (!cell)
        return;
    kit::Rect frame;
    // Buttons are tried before the drag, otherwise a press on one of them would start dragging the
    // element.
    if (kit::ImageButtonCell* button = cell->mouseLocationIsInButton(p, &frame)) {
        QBElementCell::trackButtonClick(this, parkedButton_, button, frame, e);
        return;
    }
    auto pasteboard = kit::Pasteboard::dragPasteboard();
    if (!writeDragOfCell(cell, pasteboard))
        return;
    const kit::Image image = cell->imageForDrag();
    const kit::Size s = image.size();
    // Centres the picture on the pointer. In a flipped view y grows downwards, so the lower edge
    // lies at a larger y: with a picture 101 high and the pointer at 200, y becomes 250.
    float y = p.y - std::trunc(s.height / 2);
    if (isFlipped())
        y = p.y + std::trunc(s.height / 2);
    dragImage(image.bitmap(), kit::Point(p.x - std::trunc(s.width / 2), y), kit::Size(), e, pasteboard, true);
}

bool QBElementSelectorView::writeDragOfCell(QBElementCell* cell, const std::shared_ptr<kit::Pasteboard>& pasteboard) const
{
    if (!cell || !cell->canGo() || !pasteboard)
        return false;
    const std::shared_ptr<QBDesignElement> element = cell->element();
    // The slot reads a registry identifier, never an address.
    pasteboard->declareTypes({QString::fromLatin1(QBDesignElementPboardType)}, nullptr);
    return pasteboard->setPropertyList(QVariant(kit::ObjectRegistry::identifierFor(element)),
                                       QString::fromLatin1(QBDesignElementPboardType));
}

kit::DragOperation QBElementSelectorView::draggingSourceOperationMaskForLocal(bool isLocal)
{
    return isLocal ? kit::DragOperationCopy : kit::DragOperationNone;
}

// Repeated presses for one kind walk along the slots. If the first slot shows the element already,
// a first press starts at 0, nextWithout answers 1, slot counter 1 is filled and goCounter_
// becomes 2, where the next press for that kind begins. A press for another kind begins at 0
// again.
void QBElementSelectorView::doGo(QBElementCell* cell)
{
    if (!cell || !cell->element())
        return;
    const std::shared_ptr<QBDesignElement> element = cell->element();
    int counter = goCounter_;
    if (counter > 0 && element->name() != goElemType_)
        counter = 0;
    // Must be taken before nextWithout can raise the counter, or the kind of a new run would not
    // be recorded.
    const bool runStarts = counter == 0;
    // A slot that shows the element already is passed over, so that every
    // press places it somewhere new while there is room: the page puts the
    // selected design into its first slot by itself.
    if (pageCalls().nextWithout)
        counter = pageCalls().nextWithout(element, counter);
    // A refused fill does not advance the run, so the counter is not used up by a press that
    // placed nothing.
    if (!pageCalls().fill || !pageCalls().fill(element, counter)) {
        kit::beep();
        return;
    }
    // Filling posts the page's change, which resets the run; this press
    // counts all the same.
    goCounter_ = counter + 1;
    if (runStarts)
        goElemType_ = element->name();
}

void QBElementSelectorView::doubleClickAction(QBElementCell* cell)
{
    // doGo() checks only that the element exists, so the page's permission has to be tested here.
    if (cell && cell->canGo())
        doGo(cell);
}

// ---- thumbnails

void QBElementSelectorView::thumbUpdated(const std::shared_ptr<QBDesignElement>& element)
{
    const QBDesignDocument::Elements elements =
        document_ ? document_->enumerateDesignElements() : QBDesignDocument::Elements();
    for (QBElementCell* cell : elementCells()) {
        const std::shared_ptr<QBDesignElement> shown = cell->element();
        // An element can be kept alive elsewhere after it left the design, so the weak pointer
        // alone does not show that it is gone. With no document the list is empty and the cells
        // reached are emptied.
        if (shown && std::find(elements.begin(), elements.end(), shown) == elements.end()) {
            cell->setElement(nullptr);
            setNeedsDisplayInCell(cell);
            continue;
        }
        if (shown && shown == element) {
            setNeedsDisplayInCell(cell);
            return;
        }
    }
}

void QBElementSelectorView::drawRect(kit::Rect dirtyRect)
{
    backgroundColor().setFill();
    kit::BezierPath::fillRect(dirtyRect);
    drawCellsInRect(dirtyRect);
    const kit::Rect b = bounds();
    const kit::Size cs = cellSize();
    const kit::Size sp = intercellSpacing();
    kit::Color::calibratedWhite(0.5f).setStroke();
    for (int j = 0; j < numberOfRows(); ++j) {
        // The line lies directly under the cell, in the spacing. With cells 106 high and a spacing
        // of 2 the lines fall at 106, 214 and 322 from the top. The last is left out when it would
        // fall on or beyond the view's edge, as it does with no spacing.
        const float y = b.minY() + cs.height + float(j) * (cs.height + sp.height);
        if (j == numberOfRows() - 1 && !(y < b.maxY()))
            break;
        kit::BezierPath::strokeLineFromPoint(kit::Point(b.minX(), y), kit::Point(b.maxX(), y));
    }
}
