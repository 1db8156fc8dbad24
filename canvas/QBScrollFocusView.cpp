/*
 * Hosts one of two document views, switches between them without destroying either, and mixes
 * template items into the design with undo. The design itself is held by the document view, so
 * reading or setting it goes through whichever view is shown. Installation runs in order: the
 * will-move call arms one-shot flags, setDocument uses them up, and the did-move call fits the
 * zoom, starts the track notifications and restores the list's visibility. A choice in the list
 * builds a record of old and new item lists, and one function both applies that record and
 * registers its inverse. The undo steps name this container, so they are removed when it leaves
 * its window.
 */
#include "canvas/QBScrollFocusView.h"

#include "canvas/QBDesignFocusView.h"
#include "canvas/QBPassThroughView.h"
#include "canvas/QBTextTemplatesInterface.h"
#include "common/QBLocalizedString.h"
#include "controls/QBDocEditorView.h"
#include "controls/QBElementGridFitter.h"
#include "controls/QBElementsViewHooks.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Window.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBImageInfoPanelInterface.h"

#include <algorithm>

namespace {

// The document view of view type 1 until the element grid exists: it keeps
// the design it is given and shows nothing.
class QBElementsPlaceholderView : public kit::View {
public:
    using kit::View::View;
    // The container's document() reads this back, so the design is not lost while the placeholder
    // stands in.
    std::shared_ptr<QBDesignDocument> document;
};

} // namespace

QBScrollFocusView::QBScrollFocusView(kit::Rect frame) : kit::ScrollView(frame)
{
    setHasHorizontalScroller(true);
    setHasVerticalScroller(true);
    setAutoresizesSubviews(true);
}

QBScrollFocusView::~QBScrollFocusView()
{
    // The track handler captures this container, so the registration must not outlast it.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    removeUndoSteps();
}

void QBScrollFocusView::removeUndoSteps()
{
    // The document views keep their steps while they are put aside (the
    // undo stack outlives a change of view type); they go with this view.
    if (kit::UndoManager* manager = documentUndoManager()) {
        // Template mixes are registered with the container as target; steps targeting the two
        // document views are removed separately below.
        manager->removeAllActionsWithTarget(this);
        if (editFocusView_)
            manager->removeAllActionsWithTarget(editFocusView_);
        if (elementsFocusView_)
            manager->removeAllActionsWithTarget(elementsFocusView_);
    }
}

QBImageInfoPanelInterface* QBScrollFocusView::imageInfoPanel()
{
    if (!imageInfoPanel_)
        imageInfoPanel_ = QBImageInfoPanelInterface::make();
    return imageInfoPanel_.get();
}

void QBScrollFocusView::setRightSelectView(QBVerticalSelectView* list)
{
    rightSelectView_ = list;
    if (list) {
        list->setNumberOfColumns(1);
        list->setImageSize(kit::Size(kTextTemplateImageSize, kTextTemplateImageSize));
        // From here on a choice in the list arrives at verticalSelectViewDidSelect.
        list->setDelegate(this);
    }
}

// Null whenever the document view is not a canvas, so callers test the result before using it.
QBDesignFocusView* QBScrollFocusView::designCanvas() const
{
    return dynamic_cast<QBDesignFocusView*>(documentView());
}

bool QBScrollFocusView::isInstalled() const
{
    return passThroughView_ && passThroughView_->superview();
}

bool QBScrollFocusView::windowHasTag(int tag) const
{
    kit::Window* w = window();
    kit::View* view = nullptr;
    QWidget* widget = nullptr;
    return w && w->findTag(tag, &view, &widget);
}

kit::UndoManager* QBScrollFocusView::documentUndoManager() const
{
    kit::Window* w = window();
    return w ? w->undoManager() : nullptr;
}

// Asks the shown view for its design, trying canvas, placeholder and grid in turn; with no
// document view the answer is null.
std::shared_ptr<QBDesignDocument> QBScrollFocusView::document() const
{
    if (QBDesignFocusView* canvas = designCanvas())
        return canvas->document();
    if (auto* placeholder = dynamic_cast<QBElementsPlaceholderView*>(documentView()))
        return placeholder->document;
    if (auto* grid = dynamic_cast<QBDocEditorView*>(documentView()))
        return std::dynamic_pointer_cast<QBDesignDocument>(grid->document());
    return nullptr;
}

void QBScrollFocusView::setDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    QBDesignFocusView* canvas = designCanvas();
    auto* placeholder = dynamic_cast<QBElementsPlaceholderView*>(documentView());
    auto* grid = canvas ? nullptr : dynamic_cast<QBDocEditorView*>(documentView());
    const auto setOnView = [&](const std::shared_ptr<QBDesignDocument>& d) {
        if (canvas)
            canvas->setDocument(d);
        else if (placeholder)
            placeholder->document = d;
        else if (grid)
            grid->setDocument(d);
    };
    // The check for a view matters when the argument is null: without a document view document()
    // is null too, and the two would wrongly count as the same design.
    if (this->document() == document && (canvas || placeholder || grid)) {
        setOnView(document);
    } else {
        // A different design starts with no template chosen. If the list reports this -1 to its
        // delegate, applyMixinNumber drops negative indexes, so clearing the choice mixes nothing.
        if (rightSelectView_)
            rightSelectView_->select(-1);
        recentTextTemplSelection_ = -1;
        setOnView(document);
        if (this->document() != document)
            justSetDocument_ = true;
    }
    // The flags are one-shot: a later setDocument without a new installation or change of view
    // type leaves keyboard focus and undo stack alone.
    if (applyKeyboardWhenSet_) {
        if (canvas)
            canvas->setFirstResponderHere();
        else if (kit::Window* w = window())
            w->makeFirstResponder(documentView());
        if (kit::UndoManager* manager = documentUndoManager(); manager && clearUndoWhenSet_) {
            // The stack must not be emptied from within a running undo or redo, which is still
            // working on it.
            if (!manager->isUndoing() && !manager->isRedoing())
                manager->removeAllActions();
        }
        applyKeyboardWhenSet_ = false;
        clearUndoWhenSet_ = false;
    }
}

// Moves ownership while the plain pointers editFocusView_ and elementsFocusView_ stay valid. Going
// from canvas to grid, the canvas moves from the scroll view into parkedEdit_, and the grid is
// released from parkedElements_ and handed to setDocumentView. A replaced view that is neither of
// the two is destroyed when this function returns.
void QBScrollFocusView::swapDocumentView(kit::View* view)
{
    std::unique_ptr<kit::View> old = takeDocumentView();
    if (old) {
        if (old.get() == editFocusView_)
            parkedEdit_ = std::move(old);
        else if (old.get() == elementsFocusView_)
            parkedElements_ = std::move(old);
    }
    // Released, not reset: the scroll view becomes the owner, and a second owner would destroy the
    // view twice.
    if (view == editFocusView_)
        parkedEdit_.release();
    else if (view == elementsFocusView_)
        parkedElements_.release();
    setDocumentView(view);
}

void QBScrollFocusView::setViewType(int viewType)
{
    kit::View* chosen = editFocusView_;
    if (viewType != 0) {
        // The element view is made on the first nonzero type and then reused, so types 1 and 2
        // show the same view. If there is no maker, or it returns nothing, the placeholder is
        // used.
        if (!elementsFocusView_) {
            const kit::Rect gridFrame(kit::ZeroPoint, frame().size);
            std::unique_ptr<kit::View> grid;
            if (const auto& maker = QBElementsViewHooks::elementGridMaker())
                grid = maker(gridFrame);
            if (!grid)
                grid = std::make_unique<QBElementsPlaceholderView>(gridFrame);
            elementsFocusView_ = grid.get();
            parkedElements_ = std::move(grid);
        }
        chosen = elementsFocusView_;
    }
    // Nothing happens when the wanted view is already shown, or when type 0 is asked for before
    // there is a canvas.
    if (!chosen || documentView() == chosen)
        return;
    // Leaving the canvas, its zoom is kept with the design it shows: coming
    // back to that design, the zoom is as the user left it, not fitted again.
    if (QBDesignFocusView* leaving = designCanvas()) {
        keptZoomDesign_ = leaving->document();
        keptZoom_ = leaving->zoomFactor();
    }
    // The registration is dropped before the swap and made again after it only if installed,
    // because observeTracks checks the view shown at that moment.
    observeTracks(false);
    swapDocumentView(chosen);
    if (isInstalled())
        observeTracks(true);
    kit::Window* w = window();
    if (windowHasTag(kQBDocumentHostTag)) {
        // The same design shown another way: the keyboard goes to the new
        // view and the undo stack stays, so that a change made in one view
        // can be undone in the other.
        applyKeyboardWhenSet_ = true;
        setDocument(std::dynamic_pointer_cast<QBDesignDocument>(QBShellServices::shared().documentHostDocument()));
    } else if (QBDesignFocusView* canvas = designCanvas()) {
        canvas->setFirstResponderHere();
    } else if (w) {
        w->makeFirstResponder(chosen);
    }
    // This runs after the document has been set, since the kept zoom only counts if the canvas
    // shows the same design again. Leaving design A at zoom 1.5 and returning to A gives 1.5;
    // returning to design B fits B to the view.
    if (QBDesignFocusView* canvas = designCanvas()) {
        const std::shared_ptr<QBDesignDocument> kept = keptZoomDesign_.lock();
        if (kept && kept == canvas->document())
            canvas->showZoom(keptZoom_);
        else
            canvas->zoomToFit();
        // The kept zoom serves one return only; the next departure from the canvas records a new
        // one.
        keptZoomDesign_.reset();
    }
}

void QBScrollFocusView::resizeSubviewsWithOldSize(kit::Size oldSize)
{
    kit::ScrollView::resizeSubviewsWithOldSize(oldSize);
    // The canvas is laid out for the room it is shown in: when the panel
    // below comes back (All Labels and back to Design) it is laid out again
    // at its zoom, not left scrolled as it was in the taller room.
    if (QBDesignFocusView* canvas = designCanvas())
        if (canvas->document() && !canvas->inLiveResize())
            canvas->centerInView();
}

void QBScrollFocusView::releaseFocus()
{
    if (QBDesignFocusView* canvas = designCanvas())
        canvas->releaseFocus();
}

// Removes the old registration first in both cases, so repeated calls with true never leave two
// handlers. With no document view, or one that is neither of the two kept views, it only removes.
void QBScrollFocusView::observeTracks(bool observe)
{
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(kImportTracksNotification);
    // Registered under the container's own identity, since the handler
    // calls into the container: its destructor removes the registration
    // with the others, however the container leaves its window.
    center.removeObserver(this, name);
    kit::View* shown = documentView();
    if (observe && shown && (shown == editFocusView_ || shown == elementsFocusView_))
        center.addObserver(this, [this](const kit::Notification& n) { editorTracksNotification(n); }, name);
}

void QBScrollFocusView::editorTracksNotification(const kit::Notification& notification)
{
    if (QBDesignFocusView* canvas = designCanvas())
        canvas->setTracksNotification(notification);
    else if (auto* grid = dynamic_cast<QBTracksNotificationReceiver*>(documentView()))
        grid->setTracksNotification(notification);
}

void QBScrollFocusView::editorParentDidMoveToSuperView(kit::View* superview)
{
    if (QBDesignFocusView* canvas = designCanvas())
        canvas->parentDidMoveToSuperView(superview);
}

void QBScrollFocusView::refreshEditor()
{
    if (QBDesignFocusView* canvas = designCanvas())
        canvas->refreshDocHasChanged();
    else if (kit::View* docView = documentView())
        docView->setNeedsDisplay(true);
}

void QBScrollFocusView::parentWillMoveToSuperView(kit::View* superview)
{
    // On leaving, only the notifications stop; the flags are not armed, as no installation follows
    // from this call.
    if (!superview) {
        observeTracks(false);
        return;
    }
    // Both flags are picked up by the next setDocument, which then takes the keyboard and empties
    // the undo stack.
    applyKeyboardWhenSet_ = true;
    clearUndoWhenSet_ = true;
    if (QBDesignFocusView* canvas = designCanvas())
        canvas->needsTrackRefreshAtStart();
}

void QBScrollFocusView::parentDidMoveToSuperView(kit::View* superview)
{
    // The view type is settled first, because the steps below act on whichever document view is
    // then shown.
    if (const std::optional<int> viewType = QBShellServices::shared().functionHolderViewType()) {
        if (windowHasTag(kQBFunctionHolderTag))
            setViewType(*viewType);
    }
    if (justSetDocument_) {
        if (QBDesignFocusView* canvas = designCanvas())
            canvas->zoomToFit();
    }
    // Cleared even when no canvas was there to fit, so the fitting is tried once per setting of
    // the flag.
    justSetDocument_ = false;
    // Compared by pointer and not by canvas type, so a derived container with another kind of
    // editor gets the call through its override.
    if (documentView() == editFocusView_)
        editorParentDidMoveToSuperView(superview);
    else if (auto* grid = dynamic_cast<QBParentMoveReceiver*>(documentView()))
        grid->parentDidMoveToSuperView(superview);
    if (!superview)
        return;
    observeTracks(true);
    // Loading the templates and restoring the list wait for a superview that is in a window.
    if (!superview->window())
        return;
    if (!loadedTemplateData_) {
        // Previews are loaded once per container; the flag also tells the mix code that the list
        // has rows to select.
        loadedTemplateData_ = true;
        loadTextData();
    }
    const auto defaults = kit::Defaults::standard();
    // No stored value opens the list, as does "1"; "0" collapses it. Text that is not a number
    // also converts to 0 and collapses it.
    const QString stored = defaults ? defaults->stringForKey(visibilityKey(functionForVisibility())) : QString();
    if (passThroughView_) {
        if (!stored.isEmpty() && stored.toInt() == 0) {
            passThroughView_->collapseRHS();
        } else {
            passThroughView_->snapRightSideToForm();
            if (rightSelectView_)
                rightSelectView_->setNeedsDisplay(true);
        }
    }
}

// ---- text templates

void QBScrollFocusView::loadTextData()
{
    if (!rightSelectView_)
        return;
    std::vector<QImage> images;
    if (QBTextTemplatesInterface* templates = QBTextTemplatesInterface::textTemplates()) {
        for (int i = 0; i < templates->count(); ++i)
            images.push_back(templates->previewImageForDisplay(i));
    }
    // Without a template provider the list receives an empty set of images.
    rightSelectView_->setImages(images, recentTextTemplSelection_);
}

int QBScrollFocusView::countAvailableMixins() const
{
    QBTextTemplatesInterface* templates = QBTextTemplatesInterface::textTemplates();
    return templates ? templates->count() : 0;
}

void QBScrollFocusView::verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index)
{
    // Only the container's own list applies templates.
    if (static_cast<const void*>(sender) != static_cast<const void*>(rightSelectView_) || !sender)
        return;
    textTemplateListDidSelect(index);
}

void QBScrollFocusView::textTemplateListDidSelect(int index)
{
    // The flag is set while a mix selects its own row; without this check that selection would
    // apply the template again.
    if (disableSelectAction_)
        return;
    applyMixinNumber(index, false);
}

// Builds the record for one template and hands it over to be applied. For each label type, every
// matching element of the design gets its current list mixed with the items of the template's
// first element of that type. With two matching elements k ends at 2; with none it stays 0, and
// only then may a new element be made.
void QBScrollFocusView::applyMixinNumber(int index, bool createAllTemplateElements)
{
    const std::shared_ptr<QBDesignDocument> doc = document();
    if (!doc || index < 0)
        return;
    // The list was filled once; the templates may have changed since.
    QBTextTemplatesInterface* templates = QBTextTemplatesInterface::textTemplates();
    if (!templates || index >= templates->count())
        return;
    const std::shared_ptr<QBDesignDocument> source = templates->design(index);

    MixRecord record;
    record.document = doc;
    for (int s = 0; s < QBLabelSpec::getNumberOfSpecs(); ++s) {
        const QBLabelSpecPtr spec = QBLabelSpec::getSpec(s);
        if (!spec)
            continue;
        const QString type = spec->getType();
        // A type the template lacks gives an empty list, but the design's elements of that type
        // still go through the mix and into the record.
        const QBDesignElementPtr from = source ? source->nthDesignElementNamed(type, 0) : nullptr;
        const QBObjectList fromList = from ? from->objectList() : QBObjectList{};
        unsigned k = 0;
        for (QBDesignElementPtr element = doc->nthDesignElementNamed(type, 0); element;
             element = doc->nthDesignElementNamed(type, ++k)) {
            QBObjectList old = element->objectList();
            // The mix works on a second list, so that old keeps the state that undo puts back.
            QBObjectList mixed = old;
            QBDesignDocument::mixObjectList(mixed, fromList);
            record.elements.push_back(element);
            record.install.push_back(mixed);
            record.restore.push_back(old);
        }
        // A new element is made only on request and only if the template has one of this type to
        // copy from.
        if (k == 0 && createAllTemplateElements && from) {
            const QBDesignElementPtr element = QBDesignElement::designElementWithName(type, doc.get());
            if (!element)
                continue;
            doc->addDesignElement(element);
            record.created.push_back(element);
            QBObjectList mixed;
            QBDesignDocument::mixObjectList(mixed, fromList);
            record.elements.push_back(element);
            record.install.push_back(mixed);
            // Undo gives the new element an empty list, which is all that happens to it unless a
            // derived container also removes it.
            record.restore.push_back({});
        }
    }
    // With row 2 chosen before and row 5 now, applying selects 5 and undoing selects 2 again.
    record.selectInstalled = index;
    record.selectRestored = recentTextTemplSelection_;
    // The first application takes the same path as undo and redo, so it registers its own inverse.
    undoRedoSetObjectListsMix(record);
    if (kit::UndoManager* manager = documentUndoManager())
        manager->setActionName(QBLocalizedString(QString::fromLatin1(kApplyTextFGTemplate)));
}

// Installs one side of a record and registers the other, so one function serves apply, undo and
// redo. The three parallel vectors must stay in step: install[i] and restore[i] belong to
// elements[i].
void QBScrollFocusView::undoRedoSetObjectListsMix(const MixRecord& record)
{
    if (!record.document)
        return;
    kit::View* docView = documentView();
    QBDesignFocusView* canvas = designCanvas();
    // Focus and selection go before the lists change, since they may refer to items about to be
    // replaced.
    if (canvas)
        canvas->removeInternalFocusAndSelection();
    // Drawing is ended for the old items here and prepared for the new ones after the exchange
    // below; the order matters because both calls act on the lists the design holds at the time.
    record.document->noMoreDrawingIn(docView);
    kit::UndoManager* manager = documentUndoManager();
    const bool undoing = manager && manager->isUndoing();
    // Only an undo counts as a change taken back; a redo counts as a change made, like the first
    // application.
    record.document->updateChangeCount(undoing ? kit::Document::ChangeUndone : kit::Document::ChangeDone,
                                       kInvalAllElementThumbs);
    if (manager) {
        // Install and restore trade places, as do the two selections, and createdPresent flips.
        // Swapping twice gives the first record again, which is what redo needs.
        MixRecord swapped{record.document,       record.elements,        record.restore,
                          record.install,        record.selectRestored,  record.selectInstalled,
                          record.created,        !record.createdPresent};
        // The step holds its own copy of the record, which keeps the design and its elements alive
        // as long as the step exists.
        manager->registerUndo(this, [this, swapped] { undoRedoSetObjectListsMix(swapped); });
    }
    for (size_t i = 0; i < record.elements.size() && i < record.install.size(); ++i)
        QBDesignDocument::setObjectListForDesignElement(record.elements[i], record.install[i]);
    // Elements the mix made leave again on undo, so the design is as before.
    for (const QBDesignElementPtr& element : undoRemovesMadeElements() ? record.created : std::vector<QBDesignElementPtr>{}) {
        // Membership is checked before each change because on the first application the mix has
        // already added its elements; adding them blindly would put them in twice.
        const auto& present = record.document->enumerateDesignElements();
        const bool in = std::find(present.begin(), present.end(), element) != present.end();
        if (record.createdPresent && !in)
            record.document->addDesignElement(element);
        else if (!record.createdPresent && in)
            record.document->deleteDesignElement(element);
    }
    disableSelectAction_ = true;
    // Rows exist only after the previews are loaded; until then just the remembered index changes,
    // and loadTextData passes it to the list.
    if (loadedTemplateData_ && rightSelectView_)
        rightSelectView_->select(record.selectInstalled);
    recentTextTemplSelection_ = record.selectInstalled;
    disableSelectAction_ = false;
    record.document->prepareForDrawing(docView);
    record.document->refreshTrackPreviewState();
    refreshEditor();
}

// ---- list visibility

int QBScrollFocusView::functionForVisibility() const
{
    // Without a current function the Edit function's setting is used.
    return QBShellServices::shared().currentFunctionAsInt().value_or(kQBEditFunction);
}

QString QBScrollFocusView::visibilityKey(int function)
{
    // Function 3, for example, gives the key "textSelectorVisibility3".
    return QString::fromLatin1(kVisibilityKeyFormat).arg(function);
}

void QBScrollFocusView::storeRightSplitState()
{
    // Frame changes before the view is in a window, such as the first layout, must not overwrite
    // the stored choice.
    if (!passThroughView_ || !passThroughView_->window())
        return;
    // A collapsed pane has width 0 and is stored as "0"; a width of 1 or more counts as open.
    const bool open = passThroughView_->rightPaneWidth() >= 1.0f;
    const QString value = QString::fromLatin1(open ? "1" : "0");
    const QString key = visibilityKey(functionForVisibility());
    const auto defaults = kit::Defaults::standard();
    if (!defaults)
        return;
    const QVariant stored = defaults->objectForKey(key);
    // An equal value is not written again. The type is compared too, so a stored number 0 is
    // replaced by the text "0".
    if (stored.typeId() == QMetaType::QString && stored.toString() == value)
        return;
    defaults->setObject(value, key);
}

void QBScrollFocusView::viewWillMoveToWindow(kit::Window* newWindow)
{
    // The mix records name this container; none may outlive its place.
    if (!newWindow)
        removeUndoSteps();
}

void QBScrollFocusView::reflectScrolledClipView(kit::ClipView* clip)
{
    kit::ScrollView::reflectScrolledClipView(clip);
    // Until the pass-through view has a superview, scrolling gets only the base class's handling.
    if (isInstalled())
        QBElementGridFitter::refit(*this, alreadyReflecting_);
}
