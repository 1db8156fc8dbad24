/*
 * Runs each press as a race between a hold timer and the release. startTrackingAt arms the timer
 * and stopTracking cancels it, so a short press is left to the base class alone. If the timer
 * fires first, popupMenu runs the menu, hands the chosen item to setSelectedItem, which changes
 * the picture through setImage, and then sends the cell's action. The first image to be replaced
 * is kept as the base for later composites.
 */
#include "controls/QBFunctionButtonMenuCell.h"

#include "kit/graphics/GraphicsContext.h"
#include "controls/QBButtonMenuCell.h"

#include <QPointer>

namespace {
constexpr double kHoldSeconds = 0.25;
}

QBFunctionButtonMenuCell::QBFunctionButtonMenuCell(const kit::Image& image, QWidget* parent)
    : QBFunctionButtonCell(image, parent)
{
}

QBFunctionButtonMenuCell::QBFunctionButtonMenuCell(const QString& title, QWidget* parent)
    : QBFunctionButtonCell(title, parent)
{
}

QBFunctionButtonMenuCell::~QBFunctionButtonMenuCell()
{
    if (popupTimer_)
        popupTimer_->invalidate();
}

void QBFunctionButtonMenuCell::awakeFromNib()
{
    if (popupTimer_)
        popupTimer_->invalidate();
    popupTimer_.reset();
    baseImage_ = kit::Image();
    // With the flag cleared, the next setImage takes whatever image the cell then has as its base.
    baseImageTaken_ = false;
    selectedItem_.reset();
}

void QBFunctionButtonMenuCell::setSelectedItem(const std::shared_ptr<kit::MenuItem>& item)
{
    if (!item || item == selectedItem_ || item->image().isNull())
        return;
    selectedItem_ = item;
    setImage(kit::Image(item->image()));
}

void QBFunctionButtonMenuCell::setImage(const kit::Image& image)
{
    // Only the first call reads the present image. Taking it again later would stack one composite
    // on another.
    if (!baseImageTaken_) {
        baseImage_ = this->image();
        baseImageTaken_ = true;
    }
    if (!baseImage_.isValid()) {
        QBFunctionButtonCell::setImage(image);
        return;
    }
    const kit::Size size = baseImage_.size();
    // Pixels per point of the base: a bitmap 64 pixels wide for a width of 32 gives 2.0. A zero
    // width falls back to 1.0 instead of dividing by zero.
    const float scale = size.width > 0 ? float(baseImage_.bitmap().width()) / size.width : 1.0f;
    kit::Image composite(size, scale);
    composite.lockFocus();
    if (image.isValid())
        image.drawInRect(kit::Rect(0, 0, size.width, size.height), kit::Rect(),
                         kit::CompositingOperation::SourceOver, 1.0f);
    baseImage_.drawInRect(kit::Rect(0, 0, size.width, size.height), kit::Rect(),
                          kit::CompositingOperation::SourceOver, 1.0f);
    composite.unlockFocus();
    QBFunctionButtonCell::setImage(composite);
}

bool QBFunctionButtonMenuCell::startTrackingAt(kit::Point p, QWidget* view)
{
    QBFunctionButtonCell::startTrackingAt(p, view);
    if (popupTimer_)
        popupTimer_->invalidate();
    QPointer<QBFunctionButtonMenuCell> self(this);
    popupTimer_ = kit::Timer::scheduledTimer(kHoldSeconds, false, [self](kit::Timer&) {
        if (self)
            self->popupMenu();
    });
    return true;
}

bool QBFunctionButtonMenuCell::continueTracking(kit::Point, kit::Point, QWidget*)
{
    return true;
}

void QBFunctionButtonMenuCell::stopTracking(kit::Point last, kit::Point stop, QWidget* view, bool mouseIsUp)
{
    if (popupTimer_) {
        popupTimer_->invalidate();
        popupTimer_.reset();
    }
    QBFunctionButtonCell::stopTracking(last, stop, view, mouseIsUp);
}

std::shared_ptr<kit::MenuItem> QBFunctionButtonMenuCell::trackMenu(kit::Menu& menu, const QRect& globalFrame)
{
    return trackPullDownMenu(menu, globalFrame);
}

void QBFunctionButtonMenuCell::popupMenu()
{
    popupTimer_.reset();
    auto menu = this->menu();
    if (!menu)
        return;
    // Events handled while the menu is up may destroy the cell, so self is checked before a member
    // is touched again.
    QPointer<QBFunctionButtonMenuCell> self(this);
    QWidget* cv = controlView();
    const QRect frame = cv == this ? rect() : geometry();
    const QRect global(cv->mapToGlobal(frame.topLeft()), frame.size());
    auto chosen = trackMenu(*menu, global);
    if (!self || !chosen)
        return;
    // Choosing the same item again leaves the picture alone but still sends the action.
    setSelectedItem(chosen);
    if (kit::Responder* t = target())
        t->tryToPerform(action(), kit::Sender(static_cast<QObject*>(this)));
}
