/*
 * Hosts the design canvas in a scroll view, applies a text template to the element being edited,
 * and switches scrollers as the canvas and the clip view change size. The constructor installs the
 * canvas that the other two methods fetch through designCanvas(). A template mix goes through an
 * undo record, while scroller changes run under a reentry flag.
 */
#include "canvas/QBEditScrollFocusView.h"

#include "canvas/QBDesignFocusView.h"
#include "canvas/QBTextTemplatesInterface.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/UndoManager.h"

QBEditScrollFocusView::QBEditScrollFocusView(kit::Rect frame) : QBScrollFocusView(frame)
{
    auto* canvas = new QBDesignFocusView(contentView()->frame());
    canvas->setUndoKeptByContainer(true);
    editFocusView_ = canvas;
    setDocumentView(editFocusView_);
    contentView()->setBackgroundColor(QBDesignFocusView::backgroundColor());
    contentView()->setDrawsBackground(true);
}

void QBEditScrollFocusView::applyMixinNumber(int index, bool createAllTemplateElements)
{
    // Without a design canvas the base class does the mixing. With one, createAllTemplateElements
    // is ignored, since only the current element is touched.
    QBDesignFocusView* canvas = designCanvas();
    if (!canvas) {
        QBScrollFocusView::applyMixinNumber(index, createAllTemplateElements);
        return;
    }
    const std::shared_ptr<QBDesignDocument> doc = canvas->document();
    if (!doc || index < 0)
        return;
    // The list was filled once; the templates may have changed since.
    QBTextTemplatesInterface* templates = QBTextTemplatesInterface::textTemplates();
    if (!templates || index >= templates->count())
        return;
    const std::shared_ptr<QBDesignDocument> source = templates->design(index);
    // The source is the template's first element with the current element's name. If there is
    // none, the method leaves before any change or undo step.
    const QBDesignElementPtr from =
        source ? source->nthDesignElementNamed(doc->currentDesignElementName(), 0) : nullptr;
    if (!from)
        return;
    const QBObjectList old = doc->currentObjectList();
    QBObjectList mixed = old;
    QBDesignDocument::mixObjectList(mixed, from->objectList());
    // The record carries both the mixed and the old list, so the change can be applied and
    // reversed from the same data.
    MixRecord record{doc, {doc->currentDesignElement()}, {mixed}, {old}, index, recentTextTemplSelection_, {}, true};
    undoRedoSetObjectListsMix(record);
    if (kit::UndoManager* manager = documentUndoManager())
        manager->setActionName(QBLocalizedString(QString::fromLatin1(kApplyTextFGTemplate)));
}

void QBEditScrollFocusView::reflectScrolledClipView(kit::ClipView* clip)
{
    QBScrollFocusView::reflectScrolledClipView(clip);
    QBDesignFocusView* canvas = designCanvas();
    if (!clip || !isInstalled() || reenter_ || !canvas)
        return;
    // Changing scrollers or the frame below can bring control back here; the flag makes such a
    // nested call stop after the base class's work.
    reenter_ = true;
    const kit::Size canvasSize = canvas->frame().size;
    const kit::Size clipSize = clip->frame().size;
    // Both dimensions must fit: a 500 x 300 canvas in a 400 x 350 clip gets both scrollers because
    // of its width alone. The vertical scroller stands for the pair, as they are switched
    // together.
    if (canvasSize.width <= clipSize.width && canvasSize.height <= clipSize.height) {
        if (isVerticalScrollerShown()) {
            setHasHorizontalScroller(false);
            setHasVerticalScroller(false);
            canvas->centerInView();
        } else {
            // A canvas smaller than the clip is enlarged to fill it, so 300 x 300 in a 400 x 350
            // clip becomes 400 x 350.
            canvas->setFrame(kit::Rect(kit::ZeroPoint, clipSize));
            canvas->centerInView();
        }
    } else if (!isVerticalScrollerShown()) {
        setHasHorizontalScroller(true);
        setHasVerticalScroller(true);
        canvas->centerInView();
    }
    reenter_ = false;
}
