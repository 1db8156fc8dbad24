#include "text/QBEditTextView.h"

#include "kit/foundation/UndoManager.h"
#include "model/QBDesignDocument.h"

QBEditTextView::QBEditTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container)
    : QBTextView(frame, std::move(container))
{
}

QBEditTextView::~QBEditTextView() = default;

void QBEditTextView::setDocument(QBDesignDocument* document, const std::weak_ptr<QBGraphicsItem>& item)
{
    document_ = document;
    documentAlive_.reset();
    documentTracked_ = false;
    if (document) {
        std::weak_ptr<QBiAppDocument> weak = document->weak_from_this();
        documentTracked_ = !weak.expired();
        documentAlive_ = weak;
    }
    item_ = item;
}

QBDesignDocument* QBEditTextView::document() const
{
    // A document nobody shares cannot be watched; it is taken as it is.
    if (documentTracked_ && documentAlive_.expired())
        return nullptr;
    return document_;
}

void QBEditTextView::aboutToDispose()
{
    if (kit::UndoManager* undo = undoManager())
        undo->removeAllActionsWithTarget(this);
}

bool QBEditTextView::geometrySpecializedHitTest(kit::Point)
{
    return false;
}

kit::View* QBEditTextView::hitTest(kit::Point point)
{
    if (geometrySpecializedHitTest(point))
        return this;
    return QBTextView::hitTest(point);
}
