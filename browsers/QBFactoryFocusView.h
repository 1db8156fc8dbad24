// The Factory's canvas (view tag 116): it shows the factory design's current
// element as one picture scaled to fit, rendered once into a cache at the
// canvas's size, and takes colours, pictures and picture files by drag and
// drop or paste. It edits nothing itself: every change goes through the
// enclosing factory container and applies to the whole design.
#pragma once

#include "browsers/QBFittedLabelPicture.h"
#include "controls/QBDocEditorView.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"

#include <QImage>
#include <QStringList>
#include <memory>

class QBFactoryFunctionView;
class QBFactoryScrollFocusView;
class QBGraphicsItem;

namespace kit {
class Pasteboard;
struct Notification;
} // namespace kit

class QBFactoryFocusView : public kit::View {
public:
    static constexpr int kTag = kQBFactoryCanvasTag;

    explicit QBFactoryFocusView(kit::Rect frame = kit::Rect{});
    ~QBFactoryFocusView() override;

    static kit::Color backgroundColor();
    int tag() const override { return kTag; }
    bool isOpaque() const override { return true; }
    bool acceptsFirstResponder() override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isResponder() const { return isResponder_; }

    // ---- the editor calls
    std::shared_ptr<QBDesignDocument> document() const { return document_; }
    void setDocument(std::shared_ptr<QBDesignDocument> document);
    // Drops the cache and redraws.
    void refreshDocHasChanged();
    void setFirstResponderHere();
    void releaseFocus() {}
    void parentDidMoveToSuperView(kit::View* superview);
    void setTracksNotification(const kit::Notification& notification);
    // An item changed how it looks: a refresh when it is on the current
    // element, else the design holding it is marked changed.
    void refreshIfDisplaysItem(const QBGraphicsItem* item);

    // ---- drawing
    void drawRect(kit::Rect dirtyRect) override;
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;
    const QImage& displayCache() const { return picture_.image(); }
    // How many times the cache was rendered (tests).
    int cacheRenderCount() const { return picture_.renderCount(); }

    // ---- drops and paste
    static QStringList dragPasteboardTypes();
    kit::DragOperation draggingEntered(const kit::DraggingInfo& info) override;
    bool performDragOperation(const kit::DraggingInfo& info) override;
    bool paste();
    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb);
    bool validateMenuItem(kit::ValidatedItem& item) override;

    kit::UndoManager* undoManager() override;
    QBFactoryScrollFocusView* scrollFocusView() const;
    QBFactoryFunctionView* factoryFunctionView() const;

private:
    kit::ScrollView* enclosingScrollView() const;

    std::shared_ptr<QBDesignDocument> document_;
    bool isResponder_ = false;
    QBFittedLabelPicture picture_;
    bool doingLiveResize_ = false;
};
