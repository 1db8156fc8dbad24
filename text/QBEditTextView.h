// The in-place editor of a text item: the text view that lays out and draws
// the item, taking the user's typing while it is a subview of the canvas.
#pragma once

#include "text/QBTextView.h"

#include <memory>

class QBDesignDocument;
class QBGraphicsItem;

class QBEditTextView : public QBTextView {
public:
    QBEditTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container);
    ~QBEditTextView() override;

    // The document and item the view edits; the view holds neither.
    void setDocument(QBDesignDocument* document, const std::weak_ptr<QBGraphicsItem>& item);
    QBDesignDocument* document() const;
    std::shared_ptr<QBGraphicsItem> item() const { return item_.lock(); }
    // Sent by the item just before it lets the view go: the view drops
    // every undo action that targets it.
    virtual void aboutToDispose();

    // Whether a press at the point (superview space) belongs to the editor
    // whatever lies under it; when it does not, the path-aware hit test decides.
    virtual bool geometrySpecializedHitTest(kit::Point point);
    kit::View* hitTest(kit::Point point) override;

private:
    QBDesignDocument* document_ = nullptr;
    std::weak_ptr<void> documentAlive_;
    bool documentTracked_ = false;
    std::weak_ptr<QBGraphicsItem> item_;
};
