/*
 * Shows one element of a design through a kept picture, and has the shell hooks list that design
 * while it is shown. Setters that change what is visible drop the picture and ask for a redraw;
 * drawRect() then lets picture_ render again if it has to. mixIn_ is kept apart from the document,
 * so it is applied again to each design that is set later.
 */
#include "browsers/QBPreviewView.h"

#include "browsers/QBTemplateShellHooks.h"
#include "common/QBLocalizedString.h"
#include "kit/graphics/BezierPath.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBDesignElement.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBDesignFocusViewInterface.h"

#include <algorithm>

namespace {
constexpr char kTemplateModeKey[] = "Template mode";
constexpr char kDraftTracks[] = "draftTracks";
} // namespace

QBPreviewView::QBPreviewView(kit::Rect frame) : kit::View(frame)
{
    registerForDraggedTypes({kit::NSPDFPboardType, kit::NSPostScriptPboardType, kit::NSTIFFPboardType,
                             kit::NSPICTPboardType, kit::NSFilenamesPboardType});
}

kit::DragOperation QBPreviewView::draggingEntered(const kit::DraggingInfo&)
{
    // A drop needs both a design to receive the picture and a handler to put it there.
    return document_ && dropHandler_ ? kit::DragOperationCopy : kit::DragOperationNone;
}

bool QBPreviewView::performDragOperation(const kit::DraggingInfo& info)
{
    return document_ && dropHandler_ && dropHandler_(info.draggingPasteboard());
}

QBPreviewView::~QBPreviewView()
{
    if (document_ && QBTemplateShellHooks::hooks().removeDocument)
        QBTemplateShellHooks::hooks().removeDocument(document_);
}

void QBPreviewView::setPreviewDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    // The old design is moved out first and so stays alive until the hook has taken it off the
    // list. Setting the same design again neither removes nor adds it, but still applies the
    // mix-in and redraws.
    std::shared_ptr<QBDesignDocument> old = std::move(document_);
    document_ = document;
    if (old && old != document && QBTemplateShellHooks::hooks().removeDocument)
        QBTemplateShellHooks::hooks().removeDocument(old);
    if (document_) {
        if (mixIn_)
            document_->mixAllWithForegroundFrom(*mixIn_);
        document_->setTrackPreview(true, QString::fromLatin1(kDraftTracks));
        setViewElement(document_->currentDesignElement());
        if (old != document && QBTemplateShellHooks::hooks().addDocument)
            QBTemplateShellHooks::hooks().addDocument(document_, QBLocalizedString(QLatin1String(kTemplateModeKey)),
                                                       true, false);
        document_->setFileName(QString());
    } else {
        element_.reset();
    }
    removeDisplayCache();
    setNeedsDisplay(true);
}

void QBPreviewView::setViewElement(const QBDesignElementPtr& element)
{
    // The same element returns early and keeps its picture, so a change inside the element needs
    // removeDisplayCache().
    if (element == element_)
        return;
    element_ = element;
    if (document_) {
        removeDisplayCache();
        setNeedsDisplay(true);
    }
}

std::shared_ptr<const QBLabelSpec> QBPreviewView::currentLabelSpec() const
{
    return element_ ? element_->labelSpec() : nullptr;
}

void QBPreviewView::setMixin(const std::shared_ptr<QBDesignDocument>& textTemplate)
{
    mixIn_ = textTemplate;
    if (mixIn_ && document_)
        document_->mixAllWithForegroundFrom(*mixIn_);
    removeDisplayCache();
    setNeedsDisplay(true);
}

void QBPreviewView::setBackgroundImageItem(const std::shared_ptr<QBImageItem>& item)
{
    if (!element_ || !document_ || !item)
        return;
    // setBackgroundFrom() takes no element, so the shown one is made current first.
    document_->setCurrentDesignElement(element_);
    document_->setBackgroundFrom(item);
    removeDisplayCache();
    setNeedsDisplay(true);
}

void QBPreviewView::removeDisplayCache()
{
    picture_.clear();
}

void QBPreviewView::setFrame(kit::Rect frame)
{
    kit::View::setFrame(frame);
    // The picture is not dropped here: draw() compares the sizes itself, and during a live resize
    // it still needs the old picture to stretch.
    setNeedsDisplay(true);
}

void QBPreviewView::viewWillStartLiveResize()
{
    // The state comes from the view two levels up when there is one, and is remembered until
    // viewDidEndLiveResize().
    const kit::View* grand = superview() ? superview()->superview() : nullptr;
    doingLiveResize_ = grand ? grand->inLiveResize() : inLiveResize();
}

void QBPreviewView::viewDidEndLiveResize()
{
    if (doingLiveResize_) {
        doingLiveResize_ = false;
        removeDisplayCache();
        setNeedsDisplay(true);
    }
}

void QBPreviewView::drawRect(kit::Rect)
{
    const kit::Rect b = bounds();
    QBDesignFocusViewInterface::backgroundColor().set();
    kit::BezierPath::fillRect(b);
    if (!document_)
        return;
    // The callback runs only when a new rendering is due, and makes the shown element current
    // again in case another one was made current since.
    picture_.draw(*document_, element_, b, doingLiveResize_ || inLiveResize(), [this] {
        document_->setCurrentDesignElement(element_);
        document_->refreshTrackPreviewState();
    });
}
