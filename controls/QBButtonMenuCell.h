// A button that, pressed and held for a quarter of a second, pops up its menu
// under the mouse. The chosen item becomes the selected item, its action is
// performed and its image is drawn into a corner of the button's own image.
// With allowsLocking, a double click that switches the button on locks it.
// Subclasses replace popupTimeInterval, tryToPerform and drawSelectedImage.
#pragma once

#include "kit/ui/ButtonCell.h"
#include "kit/ui/Timer.h"

#include <QPoint>

#include <memory>
#include <mutex>

class QMenu;

class QBButtonMenuCell : public kit::ButtonCell {
    Q_OBJECT
public:
    explicit QBButtonMenuCell(QWidget* parent = nullptr);
    explicit QBButtonMenuCell(const kit::Image& image, QWidget* parent = nullptr);
    ~QBButtonMenuCell() override;

    void setSkipBorder(bool skip) { skipBorder_ = skip; update(); }
    bool skipBorder() const { return skipBorder_; }
    void setImageDestinationRect(const kit::Rect& rect);
    kit::Rect imageDestinationRect() const { return imageDestinationRect_; }
    bool hasImageDestinationRect() const { return hasImageDestinationRect_; }
    void setAllowsLocking(bool allows) { allowsLocking_ = allows; }
    bool allowsLocking() const { return allowsLocking_; }
    bool isLocked() const { return allowsLocking_ && lastClickLocked_; }

    void setState(int state) override;
    // Makes the menu, about to pop up at `at`, wide enough to show every
    // item's whole title, as far as the screen there has room.
    static void widenToShowWholeTitles(QMenu* menu, QPoint at);
    void drawWithFrame(QPainter& painter, const kit::Rect& frame, QWidget* view) override;
    bool hasMenu() const { return menu() != nullptr; }

    // Hooks.
    virtual double popupTimeInterval() const { return 0.25; }
    // The cell performs the action when it answers it, else its target does.
    bool tryToPerform(const QString& action, const kit::Sender& object = {}) override;
    // Draws into the current graphics context (the composite image being made).
    virtual void drawSelectedImage(const kit::Image& image);

    // The composite: the base image with the given one drawn on top; an
    // invalid image shows the plain base image.
    void setImage(const kit::Image& image) override;
    kit::Image baseImage() const { return baseImage_; }

    void setSelectedItem(const std::shared_ptr<kit::MenuItem>& item);
    std::shared_ptr<kit::MenuItem> selectedItem() const { return selectedItem_; }
    // A button that shows only the selected item's picture names it in its
    // tool tip: `format` (localized) with "%@" standing for the item's title,
    // or for the item's own tool tip when it has no title.
    void setSelectedItemToolTipFormat(const QString& format);

    bool startTrackingAt(kit::Point p, QWidget* view) override;
    bool continueTracking(kit::Point last, kit::Point current, QWidget* view) override;
    void stopTracking(kit::Point last, kit::Point stop, QWidget* view, bool mouseIsUp) override;

    // Fired by the hold timer: shows the menu and acts on the choice.
    void popupMenu();
    bool hasPendingPopupTimer() const { return popupTimer_ && popupTimer_->isValid(); }

    // Serialises the drawing of composite images of all menu buttons.
    static std::mutex& imageLock();

protected:
    // Shows the menu below the frame (global coordinates) until the user
    // chooses or dismisses it; answers the chosen item. Tests replace it.
    virtual std::shared_ptr<kit::MenuItem> trackMenu(kit::Menu& menu, const QRect& globalFrame);
    // The cell's frame in its control view.
    QRect frameInControlView() const;

    std::shared_ptr<kit::Timer> popupTimer_;

private:
    void initValues();
    void updateSelectedItemToolTip();

    kit::Image baseImage_;
    bool baseImageTaken_ = false;
    std::shared_ptr<kit::MenuItem> selectedItem_;
    QString selectedItemToolTipFormat_;
    bool allowsLocking_ = false;
    bool lastClickLocked_ = false;
    bool hasImageDestinationRect_ = false;
    kit::Rect imageDestinationRect_;
    bool skipBorder_ = false;
};

// Shared by the menu buttons: their lock flag after the state became
// `state`. Turned on by a left mouse-up (the current event of the view's
// window, else the application's), a double click locks and a single click
// unlocks, when locking is allowed; turned off, the button is unlocked;
// otherwise the flag stays.
bool lockedAfterSetState(QWidget* view, int state, bool allowsLocking, bool locked);
// Shows a menu as a pull-down under a frame and answers the chosen item
// without sending the item's own action.
std::shared_ptr<kit::MenuItem> trackPullDownMenu(kit::Menu& menu, const QRect& globalFrame);
