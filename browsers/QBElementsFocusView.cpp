/*
 * Shows a design's elements as a grid of cells, with an empty slot for each known element type the
 * design lacks, and lets the user open, add or delete elements. setDocument fills the grid and
 * updateElements later keeps it in step, changing cells in place where it can and rebuilding them
 * where it cannot. Edits go through addElement, deleteElement and setTracks, which register each
 * other's or their own reverse with the undo manager. actionCausedSwitch_ links the actions to
 * viewSwitchedOut, so it must be set before a switch of view.
 */
#include "browsers/QBElementsFocusView.h"

#include "browsers/QBCanvasSelectionCommands.h"
#include "browsers/QBElementSelectorView.h"
#include "browsers/QBElementThumbController.h"
#include "browsers/QBFactoryFunctionView.h"
#include "browsers/QBFactoryScrollFocusView.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/BezierPath.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"
#include "model/WFTracks.h"
#include "model/services/QBEditFunctionViewInterface.h"
#include "model/services/QBShellServices.h"
#include "model/services/WFImportControllerInterface.h"

#include <cmath>
#include <set>

namespace {

// Keys for QBLocalizedString, not display text; the two Menu keys name the undo actions of doAdd
// and doRemove.
constexpr char kToolTipAddElement[] = "ToolTipAddElement";
constexpr char kMenuAdd[] = "MenuAdd";
constexpr char kMenuClear[] = "MenuClear";
constexpr unsigned short kReturnKey = 36;
constexpr unsigned short kEnterKey = 76;

// Besides the canvas's selection commands, the text commands and paste
// mean nothing in the grid.
bool refusedInGrid(const QString& action)
{
    // Built once, on the first call, and shared by later ones.
    static const std::set<QString> text = {
        QStringLiteral("paste:"),         QStringLiteral("underline:"),        QStringLiteral("outline:"),
        QStringLiteral("decreaseFontSize:"), QStringLiteral("increaseFontSize:"),
    };
    return QBCanvasSelectionCommands::contains(action) || text.count(action) > 0;
}

} // namespace

std::unique_ptr<QBElementsFocusView> QBElementsFocusView::elementsFocusViewWithFrame(kit::Rect frame)
{
    return std::make_unique<QBElementsFocusView>(frame);
}

void QBElementsFocusView::installElementViews()
{
    // Called for its side effect: the first use creates the thumbnail controller and installs it
    // for the model, so it exists before a grid or strip is made.
    QBElementThumbController::elementThumbController();
    QBElementsViewHooks::elementGridMaker() = [](kit::Rect frame) -> std::unique_ptr<kit::View> {
        return elementsFocusViewWithFrame(frame);
    };
    QBElementsViewHooks::elementStripMaker() = [](kit::Rect frame) -> std::unique_ptr<kit::View> {
        return QBElementSelectorView::elementSelectorViewWithFrame(frame);
    };
}

QBElementsFocusView::QBElementsFocusView(kit::Rect frame) : QBElementMatrixView(frame)
{
    setTag(118);
    // The columns come first because the cell size on the next line is worked out from
    // numberOfColumns(). The matrix starts with no rows; addCells appends them.
    renewRows(0, columnCountForWidth(frame.width()));
    setCellSize(cellSizeForWidth(frame.width(), numberOfColumns()));
    registerAction(QStringLiteral("doubleClickAction:"), [this](const kit::Sender&) { doubleClickAction(); });
    registerAction(QStringLiteral("doGo:"), [this](const kit::Sender& s) { doGo(cellForSender(s)); });
    registerAction(QStringLiteral("doAdd:"), [this](const kit::Sender& s) { doAdd(cellForSender(s)); });
    registerAction(QStringLiteral("doRemove:"), [this](const kit::Sender& s) { doRemove(cellForSender(s)); });
    // Shared by both delete commands. It tests canRemove itself because a key press can reach it
    // without passing through validateMenuItem.
    const auto remove = [this](const kit::Sender&) {
        QBElementCell* cell = selectedElementCell();
        if (cell && cell->canRemove())
            doRemove(cell);
    };
    registerAction(QStringLiteral("deleteBackward:"), remove);
    registerAction(QStringLiteral("deleteForward:"), remove);
}

QBElementsFocusView::~QBElementsFocusView()
{
    // The cast settles which base-class pointer is handed over; with several bases, their
    // addresses can differ from one another.
    kit::NotificationCenter::defaultCenter().removeObserver(static_cast<kit::View*>(this));
    // The undo closures registered by addElement, deleteElement and setTracks hold a raw `this`,
    // so they must not outlive the view.
    if (kit::UndoManager* manager = undoManager())
        manager->removeAllActionsWithTarget(this);
}

// Counts the whole columns that fit and never answers less than 2, even for a zero or negative
// width. A width of 3.9 times kColumnWidth gives 3.
int QBElementsFocusView::columnCountForWidth(float width)
{
    return std::max(2, int(std::trunc(width / kColumnWidth)));
}

// Shares the width among the columns, counting one spacing per column, the last included, as
// sizeToCellsForceWidth does. With width 640, 3 columns and spacing 2, a cell is floor(634 / 3) =
// 211 wide, unless kColumnWidth is larger.
kit::Size QBElementsFocusView::cellSizeForWidth(float width, int columns) const
{
    columns = std::max(columns, 1);
    const float cw = std::max(kColumnWidth, std::floor((width - intercellSpacing().width * float(columns)) / float(columns)));
    const kit::Size max = QBLabelSpec::maxElementDimensions();
    // Keeps the proportions of the largest element: at 400 by 300, a 211 wide cell is ceil(158.25)
    // + 6 = 165 high. Without a usable maximum width the height falls back to the cell width,
    // which also avoids dividing by zero.
    const float h = max.width > 0 ? std::ceil(max.height * cw / max.width) + 6 : cw;
    return kit::Size(cw, h);
}

// ---- the design

QBiAppDocumentPtr QBElementsFocusView::document() const { return document_; }

// When the shell reports no function, the view behaves as in the Edit function.
int QBElementsFocusView::currentFunction() const
{
    return QBShellServices::shared().currentFunctionAsInt().value_or(kQBEditFunction);
}

bool QBElementsFocusView::inEdit() const { return currentFunction() == kQBEditFunction; }

// Takes any document, but one that is not a QBDesignDocument counts as none. Giving the same
// design again only refreshes the cells, and selects the current element's cell; a different one
// replaces all cells. Passing null when there is already no design just clears the selection.
void QBElementsFocusView::setDocument(const QBiAppDocumentPtr& given)
{
    const std::shared_ptr<QBDesignDocument> design = std::dynamic_pointer_cast<QBDesignDocument>(given);
    if (design && design == document_) {
        updateElements(superview() != nullptr, true);
        sizeThumbsAndSubscribe();
        return;
    }
    if (!design && !document_) {
        deselectAllCells();
        return;
    }
    document_ = design;
    // The old cells go before anything is built, so none of them remains to show elements of the
    // previous design.
    removeAllCells();
    if (!design) {
        if (superview()) {
            sizeToCellsForceWidth(frame().width());
            setNeedsDisplay(true);
        }
        deselectAllCells();
        return;
    }
    if (inEdit()) {
        if (WFImportControllerInterface* import = WFImportControllerInterface::importController()) {
            // Imported draft tracks are adopted only by a design that has none, so existing tracks
            // are not overwritten. This does not go through setTracks, so it registers no undo and
            // leaves the change count alone.
            if ((!design->tracks() || design->tracks()->numberOfTracks() == 0) && import->draftTracksFromImport())
                design->setTracks(import->draftTracks());
        }
        design->setTrackPreview(true, std::nullopt);
    }
    QBElementCell* toSelect = nullptr;
    addCells(buildCellsForDocument(design, currentFunction(), &toSelect));
    setCellTooltips(inEdit());
    if (superview()) {
        sizeToCellsForceWidth(frame().width());
        setNeedsDisplay(true);
    }
    sizeThumbsAndSubscribe();
    // Selection waits until the cells are in the matrix; toSelect points at a cell the matrix now
    // owns.
    if (toSelect)
        selectCell(toSelect);
}

void QBElementsFocusView::refreshDocHasChanged()
{
    // No cell is marked one by one here, because the whole view is marked just below when it has a
    // superview.
    updateElements(false, false);
    if (superview())
        setNeedsDisplay(true);
}

void QBElementsFocusView::setFirstResponderHere()
{
    kit::Window* w = window();
    if (!w || w->firstResponder() == this)
        return;
    // Taking focus from the present responder first gives an edit in progress the chance to
    // finish. If that is refused, editing is ended anyway, so the grid can then take the focus.
    if (!w->makeFirstResponder(nullptr))
        w->endEditingFor(nullptr);
    w->makeFirstResponder(this);
}

// Falls back to the application window because the view may be outside any window while its undo
// actions still matter, as in the destructor. The answer can be null, and callers must check it.
kit::UndoManager* QBElementsFocusView::undoManager()
{
    if (kit::Window* w = window())
        return w->undoManager();
    if (kit::Window* main = QBShellServices::shared().applicationWindow())
        return main->undoManager();
    return nullptr;
}

// ---- cells

void QBElementsFocusView::removeAllCells()
{
    // takeAllCells hands over ownership, so dropping its result destroys the cells. Cell pointers
    // obtained earlier must not be used after this.
    takeAllCells();
}

// Supplies a plain, disabled cell as filler. As it is not a QBElementCell, the dynamic casts in
// this class pass over it.
std::unique_ptr<kit::ActionCell> QBElementsFocusView::makeCellAtRow(int, int)
{
    auto blank = std::make_unique<kit::ActionCell>();
    blank->setEnabled(false);
    return blank;
}

// Cuts the cells into rows of the current column count, so that count must be set beforehand.
// Seven cells in 3 columns become rows of 3, 3 and 1.
void QBElementsFocusView::addCells(std::vector<std::unique_ptr<QBElementCell>> cells)
{
    const int columns = std::max(1, numberOfColumns());
    std::vector<std::unique_ptr<kit::ActionCell>> row;
    for (std::unique_ptr<QBElementCell>& cell : cells) {
        row.push_back(std::move(cell));
        if (int(row.size()) == columns) {
            addRowWithCells(std::move(row));
            // A moved-from vector has no guaranteed content, so it is emptied before it is filled
            // again.
            row.clear();
        }
    }
    if (!row.empty())
        addRowWithCells(std::move(row));
}

// Answers the position just after the last element cell, which leaves out filler at the end. With
// 7 element cells in a 3 by 3 matrix the last sits at index 6, giving 7.
int QBElementsFocusView::countRealCells() const
{
    const std::vector<kit::ActionCell*> all = cells();
    int count = 0;
    for (int i = 0; i < int(all.size()); ++i)
        if (dynamic_cast<QBElementCell*>(all[std::size_t(i)]))
            count = i + 1;
    return count;
}

kit::Rect QBElementsFocusView::rectForCell(const kit::ActionCell* cell) const
{
    int r = -1;
    int c = -1;
    return getRowColumnOfCell(cell, &r, &c) ? cellFrameAtRow(r, c) : kit::Rect();
}

// Builds cells in two passes: the design's elements in their own order, then an empty slot for
// each label spec whose type is not yet present. Elements whose name has no spec get no cell.
// cellToSelect may be null; otherwise it receives the current element's cell, or null when that
// element has no cell.
std::vector<std::unique_ptr<QBElementCell>>
QBElementsFocusView::buildCellsForDocument(const std::shared_ptr<QBDesignDocument>& design, int function,
                                           QBElementCell** cellToSelect)
{
    std::vector<std::unique_ptr<QBElementCell>> out;
    if (cellToSelect)
        *cellToSelect = nullptr;
    if (!design)
        return out;
    const bool edit = function == kQBEditFunction;
    const QBDesignDocument::Elements elements = design->designElementsAsArray();
    std::set<QString> present;
    for (const std::shared_ptr<QBDesignElement>& element : elements) {
        if (!QBLabelSpec::getSpecType(element->name()))
            continue;
        present.insert(element->name());
        auto cell = QBElementCell::elementCellForElement(element, element->name());
        cell->setTarget(this);
        // Deletion is allowed only with more than one element, so the last one cannot be removed
        // from its cell. updateElements applies the same rule and has to stay in agreement.
        cell->setAllowsCreate(edit, edit && elements.size() > 1);
        // The raw pointer stays good after the move below, since moving a unique_ptr does not move
        // the cell it owns.
        if (cellToSelect && !*cellToSelect && element == design->currentDesignElement())
            *cellToSelect = cell.get();
        out.push_back(std::move(cell));
    }
    for (int i = 0; i < QBLabelSpec::getNumberOfSpecs(); ++i) {
        const QBLabelSpecPtr spec = QBLabelSpec::getSpec(i);
        if (!spec || present.count(spec->getType()))
            continue;
        auto cell = QBElementCell::elementCellForElement(nullptr, spec->getType());
        cell->setTarget(this);
        cell->setAllowsCreate(edit, false);
        out.push_back(std::move(cell));
    }
    return out;
}

// Tries to match the present cells to the design's elements and adjusts only their permissions; a
// negative result from matchCells forces a rebuild. `redraw` marks the matched cells that change,
// while a rebuild marks the whole view if it has a superview. With `select`, the current element's
// cell is selected in either case.
void QBElementsFocusView::updateElements(bool redraw, bool select)
{
    if (!document_)
        return;
    const int function = currentFunction();
    const bool edit = function == kQBEditFunction;
    const bool remove = edit && document_->enumerateDesignElements().size() > 1;
    QBElementCell* current = nullptr;
    const int matched = matchCells(redraw, [&](QBElementCell* cell, const std::shared_ptr<QBDesignElement>& element) {
        if (!current && element == document_->currentDesignElement())
            current = cell;
        if (cell->allowsCreate() != edit || cell->allowsDelete() != remove) {
            cell->setAllowsCreate(edit, remove);
            if (redraw)
                setNeedsDisplayInCell(cell);
        }
    });
    bool rebuild = matched < 0;
    if (!rebuild) {
        // The empty slots after the elements must still be empty.
        const std::vector<QBElementCell*> cells = elementCells();
        // With 3 matched cells out of 8, cells 3 to 7 must be empty slots. One that holds an
        // element, or whose element is gone, shows that an element was removed or changed place,
        // so the grid is rebuilt.
        for (std::size_t i = std::size_t(matched); i < cells.size(); ++i)
            if (cells[i]->element() || cells[i]->elementIsGone())
                rebuild = true;
    }
    if (!rebuild) {
        if (select && current)
            selectCell(current);
        return;
    }
    removeAllCells();
    QBElementCell* toSelect = nullptr;
    addCells(buildCellsForDocument(document_, function, &toSelect));
    if (edit)
        setCellTooltips(true);
    if (superview()) {
        sizeToCellsForceWidth(frame().width());
        setNeedsDisplay(true);
    }
    if (select && toSelect)
        selectCell(toSelect);
}

// Only empty slots get the hint about adding. Passing false changes nothing; it does not remove
// tooltips already set.
void QBElementsFocusView::setCellTooltips(bool on)
{
    if (!on)
        return;
    for (QBElementCell* cell : elementCells())
        if (!cell->element())
            setToolTip(QBLocalizedString(QString::fromLatin1(kToolTipAddElement)), cell);
}

// ---- layout

void QBElementsFocusView::sizeToCellsForceWidth(float width)
{
    // The frame is never narrower than the given width, even when the columns need less: 3 columns
    // of 211 plus 2 take 639, so a width of 640 is kept. The origin is reset to zero.
    const kit::Size cs = cellSize();
    const kit::Size sp = intercellSpacing();
    setFrame(kit::Rect(0, 0, std::max(width, float(numberOfColumns()) * (cs.width + sp.width)),
                       float(numberOfRows()) * (cs.height + sp.height)));
}

// Predicts the size for a width without touching the matrix, using the same column and cell rules
// as handleNewVisibleWidth.
kit::Rect QBElementsFocusView::estimatedBoundsForWidth(float width) const
{
    const int columns = columnCountForWidth(width);
    int rows = numberOfRows();
    if (columns != numberOfColumns()) {
        const int real = countRealCells();
        // Division rounded up: 7 element cells in 3 columns need (7 + 2) / 3 = 3 rows. An empty
        // grid needs none.
        rows = real > 0 ? (real + columns - 1) / columns : 0;
    }
    const kit::Size cs = cellSizeForWidth(width, columns);
    const kit::Size sp = intercellSpacing();
    return kit::Rect(0, 0, float(columns) * (cs.width + sp.width), float(rows) * (cs.height + sp.height));
}

// Does as little as the new width demands: a changed column count lays the cells out again, a
// changed cell size only resizes, and otherwise just the frame is adjusted.
void QBElementsFocusView::handleNewVisibleWidth(float width)
{
    const int columns = columnCountForWidth(width);
    const kit::Size size = cellSizeForWidth(width, columns);
    if (columns != numberOfColumns()) {
        setCellSize(size);
        const kit::ActionCell* selected = selectedCell();
        // The element cells are moved rather than rebuilt, so a selected one can be selected again
        // by its pointer at the end. Filler cells are dropped with the old vector.
        std::vector<std::unique_ptr<kit::ActionCell>> all = takeAllCells();
        std::vector<std::unique_ptr<QBElementCell>> real;
        for (std::unique_ptr<kit::ActionCell>& cell : all) {
            if (auto* element = dynamic_cast<QBElementCell*>(cell.get())) {
                // Ownership passes from the base-class pointer to one of the derived type; the
                // cast has succeeded by now, so nothing is lost between the two lines.
                cell.release();
                real.emplace_back(element);
            }
        }
        // Must come before addCells, which reads the column count from the matrix.
        renewRows(0, columns);
        addCells(std::move(real));
        setCellTooltips(inEdit());
        sizeToCellsForceWidth(width);
        updateThumbSize();
        if (selected)
            selectCell(selected);
        setNeedsDisplay(true);
    } else if (size != cellSize()) {
        setCellSize(size);
        sizeToCellsForceWidth(width);
        updateThumbSize();
        setNeedsDisplay(true);
    } else {
        sizeToCellsForceWidth(width);
    }
}

void QBElementsFocusView::scrollSelectedCellToVisible()
{
    // A negative row means no selection. Column 0 is passed whatever the selected column, so only
    // the row decides the scrolling.
    if (selectedRow() >= 0)
        scrollCellToVisibleAtRow(selectedRow(), 0);
}

// ---- responder

bool QBElementsFocusView::becomeFirstResponder()
{
    // The flag changes before the selected cell is marked, so a later redraw finds the new state.
    isResponder_ = true;
    if (kit::ActionCell* cell = selectedCell())
        setNeedsDisplayInCell(cell);
    return kit::MatrixView::becomeFirstResponder();
}

bool QBElementsFocusView::resignFirstResponder()
{
    isResponder_ = false;
    if (kit::ActionCell* cell = selectedCell())
        setNeedsDisplayInCell(cell);
    return kit::MatrixView::resignFirstResponder();
}

void QBElementsFocusView::viewDidMoveToSuperview()
{
    // Must run before the next call, which clears actionCausedSwitch_; viewSwitchedOut needs that
    // flag to tell whether an action already chose the current element.
    if (!superview())
        viewSwitchedOut();
    parentDidMoveToSuperView(superview());
}

// Brings the cells up to date with changes made while the view was elsewhere, then starts or ends
// its interest in thumbnails. The thumbnail controller keeps raw subscriber pointers, so leaving
// must be reported to it. The panel of the active function is told in both directions.
void QBElementsFocusView::parentDidMoveToSuperView(kit::View* superview)
{
    actionCausedSwitch_ = false;
    updateElements(false, true);
    if (superview && document_)
        subscribe();
    else if (!superview)
        QBElementThumbController::elementThumbController()->noLongerInterested(this);
    if (currentFunction() == kQBEditFunction) {
        if (auto* panel = QBShellServices::mainWindowObjectWithTag<QBEditFunctionViewInterface>(kQBEditPanelTag))
            panel->postFocusViewDidMoveToSuperview(superview);
    } else if (currentFunction() == kQBFactoryFunction) {
        if (QBFactoryFunctionView* panel = QBFactoryFunctionView::instance())
            panel->postFocusViewDidMoveToSuperview(superview);
    }
    if (superview)
        setFirstResponderHere();
}

// When the user leaves the grid by some way other than opening or adding, the selected element
// becomes the current one. Nothing happens when its name already is the preferred type.
void QBElementsFocusView::viewSwitchedOut()
{
    if (actionCausedSwitch_ || !document_)
        return;
    QBElementCell* cell = selectedElementCell();
    if (!cell || !cell->canGo())
        return;
    const std::shared_ptr<QBDesignElement> element = cell->element();
    if (element->name() != QBShellServices::shared().preferredElementType().value_or(QString())) {
        document_->setCurrentDesignElement(element);
        QBShellServices::shared().setPreferredElementType(element->name());
    }
}

// ---- actions

QBElementCell* QBElementsFocusView::selectedElementCell() const { return dynamic_cast<QBElementCell*>(selectedCell()); }

// Prefers the cell the command came from, such as one whose button was clicked, and otherwise uses
// the selection. The result may be null, which the actions accept.
QBElementCell* QBElementsFocusView::cellForSender(const kit::Sender& sender) const
{
    if (auto* cell = dynamic_cast<QBElementCell*>(sender.responder()))
        return cell;
    return selectedElementCell();
}


void QBElementsFocusView::mouseDown(const kit::Event& e)
{
    // Focus is taken before the click is handled, so text being edited elsewhere is finished
    // before a cell's button can act.
    setFirstResponderHere();
    const kit::Point p = convertPoint(e.locationInWindow(), nullptr);
    if (auto* cell = dynamic_cast<QBElementCell*>(cellAtPoint(p))) {
        kit::Rect frame;
        if (kit::ImageButtonCell* button = cell->mouseLocationIsInButton(p, &frame)) {
            // A click on a button inside a cell is tracked here and never reaches the matrix's own
            // mouse handling.
            QBElementCell::trackButtonClick(this, parkedButton_, button, frame, e);
            return;
        }
    }
    kit::MatrixView::mouseDown(e);
}

void QBElementsFocusView::doubleClickAction()
{
    QBElementCell* cell = selectedElementCell();
    if (!cell)
        return;
    if (cell->canGo())
        doGo(cell);
    else if (cell->canAdd())
        doAdd(cell);
}

void QBElementsFocusView::keyDown(const kit::Event& e)
{
    if (QBElementCell* cell = selectedElementCell()) {
        const QString chars = e.characters();
        // Both the delete character 0x7F and the forward-delete function key 0xF728 end up in the
        // deleteForward: handler. The key is consumed even when the cell cannot be removed.
        if (!chars.isEmpty() && (chars.at(0).unicode() == 0xF728 || chars.at(0).unicode() == 0x7F)) {
            tryToPerform(QStringLiteral("deleteForward:"), kit::Sender(this));
            return;
        }
        if ((e.keyCode() == kReturnKey || e.keyCode() == kEnterKey) && (cell->canGo() || cell->canAdd())) {
            if (cell->canGo())
                doGo(cell);
            else
                doAdd(cell);
            return;
        }
    }
    kit::MatrixView::keyDown(e);
}

void QBElementsFocusView::doGo(QBElementCell* cell)
{
    if (!cell || !document_)
        return;
    const std::shared_ptr<QBDesignElement> element = cell->element();
    if (!element)
        return;
    document_->setCurrentDesignElement(element);
    QBShellServices::shared().setPreferredElementType(element->name());
    // Set before the switch, because switching can take this view out of its superview at once and
    // viewSwitchedOut would then choose an element of its own.
    actionCausedSwitch_ = true;
    QBShellServices::shared().switchToViewType(0);
}

void QBElementsFocusView::doAdd(QBElementCell* cell)
{
    if (!cell || !document_ || cell->elementType().isEmpty())
        return;
    const std::shared_ptr<QBDesignElement> element =
        QBDesignElement::designElementWithName(cell->elementType(), document_.get());
    if (!element)
        return;
    // This may rebuild the grid and destroy `cell`, so the cell is not used afterwards.
    addElement(element);
    if (kit::UndoManager* manager = undoManager())
        manager->setActionName(QBLocalizedString(QString::fromLatin1(kMenuAdd)));
}

void QBElementsFocusView::doRemove(QBElementCell* cell)
{
    if (!cell || !cell->element())
        return;
    deleteElement(cell->element());
    if (kit::UndoManager* manager = undoManager())
        manager->setActionName(QBLocalizedString(QString::fromLatin1(kMenuClear)));
}

// Counts a step backwards while undoing and forwards otherwise, redo included, so an addition and
// its undo cancel out. Callers make sure there is a document.
void QBElementsFocusView::markChanged()
{
    kit::UndoManager* manager = undoManager();
    document_->updateChangeCount(manager && manager->isUndoing() ? kit::Document::ChangeUndone
                                                                 : kit::Document::ChangeDone);
}

// Serves both the user's addition and the undo of a deletion. Only outside an undo does it change
// the preferred type and switch the view, so undoing a deletion does not carry the user away from
// the grid.
void QBElementsFocusView::addElement(const std::shared_ptr<QBDesignElement>& element)
{
    if (!document_ || !element)
        return;
    const std::shared_ptr<QBDesignDocument> design = document_;
    design->addDesignElement(element);
    updateElements(true, false);
    design->setCurrentDesignElement(element);
    kit::UndoManager* manager = undoManager();
    if (!manager || !manager->isUndoing()) {
        QBShellServices::shared().setPreferredElementType(element->name());
        actionCausedSwitch_ = true;
        QBShellServices::shared().switchToViewType(0);
    }
    // The closure shares ownership of the element, which keeps it alive while it is outside the
    // design. Run as an undo, deleteElement registers addElement in turn, and that becomes the
    // redo.
    if (manager)
        manager->registerUndo(this, [this, element] { deleteElement(element); });
    markChanged();
}

void QBElementsFocusView::deleteElement(const std::shared_ptr<QBDesignElement>& element)
{
    if (!document_ || !element)
        return;
    const std::shared_ptr<QBDesignDocument> design = document_;
    const bool wasCurrent = design->currentDesignElement() == element;
    // The current role passes to the first other element before the deletion, so the design does
    // not keep the deleted one as current. With A, B and C, deleting current A selects B, and
    // deleting current C selects A.
    if (wasCurrent) {
        for (const std::shared_ptr<QBDesignElement>& other : design->enumerateDesignElements()) {
            if (other != element) {
                design->setCurrentDesignElement(other);
                break;
            }
        }
    }
    QBShellServices::shared().switchToViewType(1);
    if (kit::UndoManager* manager = undoManager())
        manager->registerUndo(this, [this, element] { addElement(element); });
    markChanged();
    design->deleteDesignElement(element);
    // Selection moves only when the deleted element was the current one; otherwise the user's
    // selection is not redirected.
    updateElements(true, wasCurrent);
}

void QBElementsFocusView::setTracks(const std::shared_ptr<WFTracks>& tracks)
{
    if (!document_)
        return;
    kit::UndoManager* manager = undoManager();
    document_->updateChangeCount(manager && manager->isUndoing() ? kit::Document::ChangeUndone
                                                                 : kit::Document::ChangeDone,
                                 1);
    if (manager) {
        // The old tracks are read before they are replaced below. They may be null, in which case
        // undo puts the design back to having none.
        const std::shared_ptr<WFTracks> old = document_->tracks();
        manager->registerUndo(this, [this, old] { setTracks(old); });
    }
    // The preview is turned off around the exchange and on again afterwards, so it starts afresh
    // with the new tracks.
    document_->setTrackPreview(false, std::nullopt);
    document_->setTracks(tracks);
    document_->setTrackPreview(true, std::nullopt);
    refreshDocHasChanged();
}

void QBElementsFocusView::setTracksNotification(const kit::Notification& notification)
{
    const int function = currentFunction();
    if (function == kQBFactoryFunction)
        factorySetTracksNotification(notification);
    else if (function == kQBEditFunction) {
        // The object is the import controller's draft track list; it is
        // compared, never followed.
        WFImportControllerInterface* import = WFImportControllerInterface::importController();
        const std::shared_ptr<WFTracks> tracks = import ? import->draftTracks() : nullptr;
        // What gets passed on is the controller's own shared pointer, so the design shares
        // ownership instead of relying on the bare address in the notification.
        if (tracks && notification.object == static_cast<const void*>(tracks.get()))
            setTracks(tracks);
    }
}

bool QBElementsFocusView::insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard)
{
    return currentFunction() == kQBFactoryFunction && factoryInsertFromPasteboard(pasteboard);
}

// ---- in the Factory function its container decides

namespace {
// Climbs from the parent upwards and finds nothing while the view is detached. The callers then
// fall back: menu items stay enabled, a paste is reported as not handled and a notification is
// dropped.
QBFactoryScrollFocusView* factoryContainerOf(const kit::View* view)
{
    for (kit::View* v = view->superview(); v; v = v->superview()) {
        if (auto* container = dynamic_cast<QBFactoryScrollFocusView*>(v))
            return container;
    }
    return nullptr;
}
} // namespace

bool QBElementsFocusView::factoryValidateMenuItem(kit::ValidatedItem& item)
{
    QBFactoryScrollFocusView* container = factoryContainerOf(this);
    return container ? container->validateMenuItem(item) : true;
}

bool QBElementsFocusView::factoryInsertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard)
{
    QBFactoryScrollFocusView* container = factoryContainerOf(this);
    return container && container->insertFromPasteboard(pasteboard);
}

void QBElementsFocusView::factorySetTracksNotification(const kit::Notification& notification)
{
    if (QBFactoryScrollFocusView* container = factoryContainerOf(this))
        container->setTracksNotification(notification);
}

bool QBElementsFocusView::validateMenuItem(kit::ValidatedItem& item)
{
    // In the Factory function the container decides alone; none of the rules below apply there.
    if (currentFunction() == kQBFactoryFunction)
        return factoryValidateMenuItem(item);
    const QString action = item.action();
    // Tested first, so a command on the refused list stays disabled whatever is selected.
    if (refusedInGrid(action))
        return false;
    if (action == QLatin1String("delete:") || action == QLatin1String("duplicate:")) {
        QBElementCell* cell = selectedElementCell();
        return cell && cell->canRemove();
    }
    return true;
}

// ---- thumbnails

void QBElementsFocusView::thumbUpdated(const std::shared_ptr<QBDesignElement>& element)
{
    // Stops at the first match, since the grid gives each element one cell. An element without a
    // cell causes no redraw.
    for (QBElementCell* cell : elementCells()) {
        if (cell->element() == element) {
            setNeedsDisplayInCell(cell);
            return;
        }
    }
}

// ---- drawing

void QBElementsFocusView::drawRect(kit::Rect dirtyRect)
{
    backgroundColor().setFill();
    kit::BezierPath::fillRect(dirtyRect);
    drawCellsInRect(dirtyRect);
    const kit::Rect b = bounds();
    const kit::Size cs = cellSize();
    const kit::Size sp = intercellSpacing();
    // The default line width is shared by all path drawing, so it is saved here and put back at
    // the end.
    const float savedWidth = kit::BezierPath::defaultLineWidth();
    kit::BezierPath::setDefaultLineWidth(sp.width / 2);
    kit::Color::calibratedWhite(0.5f).setStroke();
    // Draws lines between columns only, none after the last. With 3 columns of 211 and spacing 2
    // they lie at 211 and 424 from the left edge.
    for (int k = 0; k <= numberOfColumns() - 2; ++k) {
        const float x = b.minX() + cs.width + float(k) * (cs.width + sp.width);
        kit::BezierPath::strokeLineFromPoint(kit::Point(x, b.minY()), kit::Point(x, b.maxY()));
    }
    for (int j = 0; j <= numberOfRows() - 1; ++j) {
        const float y = b.minY() + cs.height + float(j) * (cs.height + sp.height);
        // The line under the last row is drawn only if it falls inside the bounds. Two rows of 165
        // with spacing 2 put it at 332 of 334, so it shows; with no spacing it would lie at 330 of
        // 330 and is left out.
        if (j == numberOfRows() - 1 && !(y < b.maxY()))
            break;
        kit::BezierPath::strokeLineFromPoint(kit::Point(b.minX(), y), kit::Point(b.maxX(), y));
    }
    kit::BezierPath::setDefaultLineWidth(savedWidth);
}
