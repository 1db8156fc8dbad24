// The preview of the template view: the current element of the instantiated
// design, scaled to fit with a margin, drawn from a cached rendering. During a
// live resize the cache is stretched; afterwards it is rendered again.
//
// The shown design is the "Template mode" pseudo-document of the design
// list: showing one adds it to the list, replacing it takes the old one out.
#pragma once

#include "browsers/QBFittedLabelPicture.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"

#include "kit/ui/DragDrop.h"

#include <QImage>
#include <functional>
#include <memory>

class QBImageItem;
class QBLabelSpec;

class QBPreviewView : public kit::View {
public:
    explicit QBPreviewView(kit::Rect frame = kit::Rect());
    ~QBPreviewView() override;

    void setPreviewDocument(const std::shared_ptr<QBDesignDocument>& document);
    std::shared_ptr<QBDesignDocument> document() const { return document_; }
    void setViewElement(const QBDesignElementPtr& element);
    QBDesignElementPtr element() const { return element_; }
    std::shared_ptr<const QBLabelSpec> currentLabelSpec() const;
    void setMixin(const std::shared_ptr<QBDesignDocument>& textTemplate);
    std::shared_ptr<QBDesignDocument> mixIn() const { return mixIn_; }
    void setBackgroundImageItem(const std::shared_ptr<QBImageItem>& item);
    void removeDisplayCache();
    const QImage& displayCache() const { return picture_.image(); }

    bool isOpaque() const override { return true; }
    void setFrame(kit::Rect frame) override;
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;
    void drawRect(kit::Rect dirtyRect) override;

    // Pictures dropped on the preview go to the template view's
    // insertFromPasteboard.
    kit::DragOperation draggingEntered(const kit::DraggingInfo& info) override;
    bool performDragOperation(const kit::DraggingInfo& info) override;
    using DropHandler = std::function<bool(const std::shared_ptr<kit::Pasteboard>&)>;
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }

private:
    QBDesignElementPtr element_;
    std::shared_ptr<QBDesignDocument> document_;
    std::shared_ptr<QBDesignDocument> mixIn_;
    QBFittedLabelPicture picture_;
    bool doingLiveResize_ = false;
    DropHandler dropHandler_;
};
