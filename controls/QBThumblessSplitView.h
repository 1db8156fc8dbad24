// Two stacked panes with an invisible divider that cannot be dragged: the
// lower pane keeps the height it sets for itself, the upper pane takes the
// rest. Holds the document host above the function holder.
#pragma once

#include "kit/ui/SplitView.h"

class QBThumblessSplitView : public kit::SplitView, public kit::SplitViewDelegate {
    Q_OBJECT
public:
    explicit QBThumblessSplitView(QWidget* parent = nullptr);

    bool isVertical() const override { return false; }
    float dividerThickness() const override { return 0.0f; }
    void adjustSubviews() override;

    bool splitViewCanCollapseSubview(kit::SplitView& split, QWidget* pane) override { return false; }

    QWidget* upperView() const;
    QWidget* lowerView() const;

protected:
    void drawDividerInRect(QPainter& painter, kit::Rect rect) override {}
    bool dividersAreInteractive() const override { return false; }

private:
    kit::Size lastFrameSize_;
    kit::Size lastBottomFrameSize_;
    kit::Size lastTopFrameSize_;
};
