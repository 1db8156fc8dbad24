#include "browsers/QBPreviewView.h"

#include "browsers/QBTemplateShellHooks.h"
#include "common/QBLocalizedString.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Image.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBDesignElement.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBDesignFocusViewInterface.h"

#include <algorithm>

namespace {
constexpr float kMargin = 10; // points around the label, both sides together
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
    document_->setCurrentDesignElement(element_);
    document_->setBackgroundFrom(item);
    removeDisplayCache();
    setNeedsDisplay(true);
}

void QBPreviewView::removeDisplayCache()
{
    displayCache_ = QImage();
}

float QBPreviewView::previewScale(kit::Size label, kit::Size bounds)
{
    if (label.height + kMargin <= 0 || label.width + kMargin <= 0)
        return 0;
    float scale = bounds.height / (label.height + kMargin);
    if (scale * (label.width + kMargin) > bounds.width)
        scale = bounds.width / (label.width + kMargin);
    return std::max(scale, 0.0f);
}

void QBPreviewView::setFrame(kit::Rect frame)
{
    kit::View::setFrame(frame);
    setNeedsDisplay(true);
}

void QBPreviewView::viewWillStartLiveResize()
{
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
    const QSizeF cacheSize = displayCache_.isNull() ? QSizeF() : displayCache_.deviceIndependentSize();
    if (!displayCache_.isNull() && !inLiveResize()
        && (int(cacheSize.width()) != int(b.size.width) || int(cacheSize.height()) != int(b.size.height)))
        removeDisplayCache();
    if (displayCache_.isNull()) {
        if (!element_)
            return;
        document_->setCurrentDesignElement(element_);
        document_->refreshTrackPreviewState();
        const std::shared_ptr<const QBLabelSpec> spec = element_->labelSpec();
        if (!spec)
            return;
        const kit::Size label = spec->size();
        const float scale = previewScale(label, b.size);
        if (scale <= 0 || b.size.width < 1 || b.size.height < 1)
            return;
        const std::optional<QByteArray> bytes = document_->bestImageRepresentationForSize(
            kit::Size(label.width * scale, label.height * scale), b.size, 0, element_, nullptr, nullptr);
        if (!bytes)
            return;
        displayCache_ = QImage::fromData(*bytes);
        if (displayCache_.isNull())
            return;
    }
    const kit::Image image(displayCache_, kit::Size(float(displayCache_.width()), float(displayCache_.height())));
    if (doingLiveResize_) {
        const float w = float(displayCache_.width()), h = float(displayCache_.height());
        const float s = std::min(b.size.width / w, b.size.height / h);
        const kit::Rect r(b.origin.x + (b.size.width - w * s) / 2, b.origin.y + (b.size.height - h * s) / 2, w * s, h * s);
        image.drawInRect(r, kit::Rect(), kit::CompositingOperation::SourceOver, 1);
    } else {
        image.drawInRect(b, kit::Rect(), kit::CompositingOperation::SourceOver, 1);
    }
}
