// The sheet of the Paper function (view tag 114): the printed page scaled to
// fit with a drop shadow, the drop target for designs, elements and other
// slots' designs, and the drag source for a slot's design. A filled slot
// under the mouse shows a small remove box. The page view is the print
// controller's; the sheet draws it inside its own drawing with its bounds in
// page coordinates.
#pragma once

#include "kit/ui/View.h"
#include "printing/WFPrintLabelView.h"

#include <QImage>
#include <memory>

class WFPrintPaperView;

// The drag image's icon and the remove box's three images, in the resources.
inline constexpr char kWFDesignDragImage[] = "design";
inline constexpr char kWFRemoveImage[] = "removeImage";
inline constexpr char kWFRemoveImageGray[] = "removeImageGray";
inline constexpr char kWFRemoveImageHighlighted[] = "removeImageHighlighted";

class WFPaperView : public kit::View {
public:
    static constexpr int kTag = 114;
    // The page's margin for its shadow, on its right and below it.
    static constexpr float kShadowMargin = 12;

    explicit WFPaperView(kit::Rect frame = kit::Rect());
    ~WFPaperView() override;

    int tag() const override { return kTag; }
    // The page shown; the print controller's unless a test gives another.
    WFPrintPaperView* printPaperView() const;
    void setPrintPaperView(WFPrintPaperView* page) { page_ = page; }

    // The bounds that show the page with its shadow margin, scaled to fit and
    // centred along the free direction.
    kit::Rect fittedBounds() const;

    void drawRect(kit::Rect rect) override;
    void viewDidEndLiveResize() override;
    bool acceptsFirstResponder() override { return true; }
    bool becomeFirstResponder() override { return true; }
    bool resignFirstResponder() override;

    void mouseEntered(const kit::Event& e) override;
    void mouseExited(const kit::Event& e) override;
    void mouseMoved(const kit::Event& e) override;
    void mouseDragged(const kit::Event& e) override;
    void mouseDown(const kit::Event& e) override;
    void mouseUp(const kit::Event& e) override;

    kit::DragOperation draggingEntered(const kit::DraggingInfo& info) override;
    kit::DragOperation draggingUpdated(const kit::DraggingInfo& info) override;
    void draggingExited(const kit::DraggingInfo* info) override;
    bool prepareForDragOperation(const kit::DraggingInfo& info) override;
    bool performDragOperation(const kit::DraggingInfo& info) override;
    void draggingEnded(const kit::DraggingInfo& info) override;

    // The remove box: which filled slot shows it, and where it was drawn.
    void displayRemoveforLabelView(WFPrintLabelView* view);
    WFPrintLabelView* displayForRemove() const;
    kit::Rect removeImageRect() const { return removeImageRect_; }
    // Which of the three images the box shows now: 0 grey, 1 normal, 2 highlighted.
    int removeImageState() const { return removeImageState_; }
    bool deleteCursorInUse() const { return deleteCursorInUse_; }
    WFPrintLabelView* lastDragLabel() const;

    // The drag pasteboard and image of a slot's design (for the drag out).
    std::shared_ptr<kit::Pasteboard> pasteboardForSlot(WFPrintLabelView& slot) const;
    QImage dragImageForSlot(WFPrintLabelView& slot) const;

    // The three remove-box images (normal, grey, highlighted).
    static QImage removeImage(int state);

private:
    kit::Point pointInSheet(kit::Point windowPoint) const;
    kit::Point currentMouse() const;
    void displayRemoveImage();
    void pushDeleteCursor();
    void popDeleteCursor();
    void observeRebuilds();

    WFPrintPaperView* page_ = nullptr;
    // Weak, so that a rebuilt page never leaves them pointing at dropped slots.
    std::weak_ptr<WFPrintLabelView> lastDragLabel_;
    std::weak_ptr<WFPrintLabelView> displayForRemove_;
    bool deleteCursorInUse_ = false;
    int trackingTag_ = 0;
    kit::Rect lastTrackRect_;
    kit::Rect removeImageRect_;
    bool mouseInRemoveRect_ = false;
    bool mouseDownInRemoveRect_ = false;
    std::weak_ptr<WFPrintLabelView> pressedSlot_;
    int removeImageState_ = 0;
};
