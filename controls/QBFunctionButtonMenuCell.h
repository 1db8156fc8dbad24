// The hold-for-menu variant of the function button: held for a quarter of a
// second it pops up its menu; the chosen item's picture goes under the
// button's own, and the button's own action goes to its target.
#pragma once

#include "kit/ui/Timer.h"
#include "controls/QBFunctionButtonCell.h"

class QBFunctionButtonMenuCell : public QBFunctionButtonCell {
    Q_OBJECT
public:
    explicit QBFunctionButtonMenuCell(const kit::Image& image, QWidget* parent = nullptr);
    explicit QBFunctionButtonMenuCell(const QString& title, QWidget* parent = nullptr);
    ~QBFunctionButtonMenuCell() override;

    // The state after loading: no timer, base image or selected item.
    void awakeFromNib();

    void setSelectedItem(const std::shared_ptr<kit::MenuItem>& item);
    std::shared_ptr<kit::MenuItem> selectedItem() const { return selectedItem_; }

    // The composite: the given picture first, the base image over it.
    void setImage(const kit::Image& image) override;
    kit::Image baseImage() const { return baseImage_; }

    bool startTrackingAt(kit::Point p, QWidget* view) override;
    bool continueTracking(kit::Point last, kit::Point current, QWidget* view) override;
    void stopTracking(kit::Point last, kit::Point stop, QWidget* view, bool mouseIsUp) override;

    void popupMenu();
    bool hasPendingPopupTimer() const { return popupTimer_ && popupTimer_->isValid(); }

protected:
    virtual std::shared_ptr<kit::MenuItem> trackMenu(kit::Menu& menu, const QRect& globalFrame);

private:
    std::shared_ptr<kit::Timer> popupTimer_;
    kit::Image baseImage_;
    bool baseImageTaken_ = false;
    std::shared_ptr<kit::MenuItem> selectedItem_;
};
