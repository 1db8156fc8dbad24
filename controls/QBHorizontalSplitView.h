// Two panes side by side with a vertical divider: its own delegate, with
// collapsing of either pane by a double-click on the divider, a locked state
// (left pane hidden, no divider), a limit on the left pane's share, snapping
// of the right pane to a form width, fixed pane widths through a live window
// resize and an initial left width. The library split of the main window
// (tag 113) and the split of several editors.
#pragma once

#include "kit/ui/SplitView.h"
#include "controls/QBSplitGeometry.h"

class QBHorizontalSplitView : public kit::SplitView, public kit::SplitViewDelegate {
    Q_OBJECT
public:
    static constexpr int kTag = 113;

    explicit QBHorizontalSplitView(QWidget* parent = nullptr);

    void setCollapseToLeft(bool collapseToLeft) { collapseToLeft_ = collapseToLeft; }
    void setMaxLeftRightProportion(float proportion) { limits_.maxLeftRightProportion = proportion; }
    void setConstraintZero(float value) { constraintZero_ = value; }
    void setConstraintOne(float formWidth, float allowMultipleOf = 0);
    float constraintOne() const { return limits_.constraintOne; }
    float constraintMultiple() const { return limits_.constraintMultiple; }
    void setInitialLeftWidth(float width) { initialLeftWidth_ = width; }
    float initialLeftWidth() const { return initialLeftWidth_; }

    bool isPaneSplitter() const override { return false; }
    bool isVertical() const override { return true; }
    float dividerThickness() const override;
    int tag() const { return kTag; }

    void lockSplitToRight();
    bool isLockedToRight() const { return lockedRightView_; }
    void collapseLHS();
    void uncollapseLHS();
    void collapseRHS();
    void uncollapseRHS();
    void snapRightSideToForm();

    QWidget* leftView() const;
    QWidget* rightView() const;
    void setLeftView(QWidget* view);

    int lastLHSWidth() const { return lastLHSWidth_; }
    int lastRHSWidth() const { return lastRHSWidth_; }
    int dividerClickCount() const { return dividerClickCount_; }

    // Delegate.
    bool splitViewCanCollapseSubview(kit::SplitView& split, QWidget* pane) override;
    float splitViewConstrainSplitPosition(kit::SplitView& split, float proposed, int dividerIndex) override;
    bool splitViewResizeSubviews(kit::SplitView& split, kit::Size oldSize) override;

    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;

protected:
    void drawRect() override;

private:
    float leftWidth() const { return paneExtent(0); }
    float rightWidth() const { return paneExtent(1); }
    // Gives the panes these widths side by side over the full height.
    void placePanes(float left, float right);

    int lastLHSWidth_ = 0;
    int lastRHSWidth_ = 0;
    int dividerClickCount_ = -1;
    bool lockedRightView_ = false;
    bool collapseToLeft_ = true;
    QBSplitGeometry::Limits limits_;
    float constraintZero_ = 0;
    bool fixLeftAfterResize_ = false;
    float leftWidthAfterResize_ = 0;
    bool fixRightAfterResize_ = false;
    float rightWidthAfterResize_ = 0;
    float initialLeftWidth_ = -1;
};
