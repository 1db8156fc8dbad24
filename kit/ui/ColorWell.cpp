/*
 * Shows a colour in a small framed swatch and lets the user change it through the colour panel or
 * a drop. All wells share one active pointer: activate moves it to this well and opens the panel,
 * which then feeds that well through takeColor. Drops take the same path, so both emit
 * colorChanged and send the action, while setColor only repaints. A press becomes either a click
 * or a colour drag, depending on how far the mouse moves before the release.
 */
#include "kit/ui/ColorWell.h"

#include "kit/ui/Application.h"
#include "kit/ui/ColorPanel.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Responder.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace kit {

namespace {

QPointer<ColorWell>& active()
{
    // A QPointer turns null when its widget is destroyed, so activeWell cannot return a dangling
    // well.
    static QPointer<ColorWell> well;
    return well;
}

ColorWell::PanelOpener& opener()
{
    static ColorWell::PanelOpener o;
    return o;
}

} // namespace

ColorWell::ColorWell(QWidget* parent) : QWidget(parent), color_(Color::whiteColor())
{
    setAcceptDrops(true);
    setMinimumSize(44, 24);
    setFocusPolicy(Qt::NoFocus);
}

ColorWell::~ColorWell()
{
    if (active() == this)
        active() = nullptr;
}

void ColorWell::setColor(const Color& color)
{
    color_ = color;
    update();
}

bool ColorWell::isActive() const
{
    return active() == this;
}

ColorWell* ColorWell::activeWell()
{
    return active().data();
}

void ColorWell::activate()
{
    // The border shows which well is active, so the one losing that role needs a repaint as well.
    ColorWell* previous = active().data();
    active() = this;
    if (previous && previous != this)
        previous->update();
    update();
    if (opener()) {
        opener()(color_);
    } else if (ColorPanel* panel = ColorPanel::sharedColorPanel()) {
        // The colour is set before the panel is shown, and the panel does not report this change
        // back to the well.
        panel->setColor(color_);
        panel->orderFront();
    }
}

void ColorWell::deactivate()
{
    // Another well's active role is left alone. The panel stays open, and its later changes go
    // along the responder chain instead.
    if (active() == this)
        active() = nullptr;
    update();
}

void ColorWell::takeColor(const Color& color)
{
    // Stored first, so receivers of the signal and of the action already read the new colour.
    setColor(color);
    emit colorChanged();
    if (!action_.isEmpty())
        Application::shared().sendAction(action_, target_, Sender(static_cast<QObject*>(this)));
}

void ColorWell::setPanelOpener(PanelOpener o)
{
    // Shared by all wells; an empty function brings back the shared panel.
    opener() = std::move(o);
}

void ColorWell::startColorDrag()
{
    std::shared_ptr<Pasteboard> pb = Pasteboard::pasteboardWithUniqueName();
    // The same type that dragEnterEvent looks for, so one well can be dropped on another.
    pb->declareTypes({NSColorPboardType}, nullptr);
    pb->setColor(color_.toQColor());
    QImage swatch(12, 12, QImage::Format_ARGB32_Premultiplied);
    swatch.fill(color_.toQColor());
    runDragFromWidget(this, swatch, QPoint(6, 6), pb, DragOperationGeneric | DragOperationCopy,
                      DragOperationGeneric | DragOperationCopy);
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // drawRect's outline reaches one pixel past the rectangle's size, so one is taken off to keep
    // the right and bottom edges visible.
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    painter.setPen(isActive() ? palette().highlight().color() : palette().mid().color());
    painter.setBrush(palette().button());
    painter.drawRect(outer);
    // With the pixel already taken off, this leaves 4 on each side: a 44 by 24 well has a 36 by 16
    // swatch.
    const QRect inner = outer.adjusted(4, 4, -3, -3);
    // A checkerboard under translucent colours.
    const QColor c = color_.toQColor();
    if (c.alpha() < 255) {
        painter.fillRect(inner, Qt::white);
        // Every second row of squares starts 4 pixels further right, which makes the checks; the
        // intersection trims squares at the edge.
        for (int y = inner.top(); y < inner.bottom(); y += 4)
            for (int x = inner.left() + ((y - inner.top()) / 4 % 2) * 4; x < inner.right(); x += 8)
                painter.fillRect(QRect(x, y, 4, 4).intersected(inner), Qt::lightGray);
    }
    painter.fillRect(inner, c);
    if (!isEnabled())
        painter.fillRect(inner, QColor(255, 255, 255, 120));
}

void ColorWell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    pressed_ = true;
    pressAt_ = event->position().toPoint();
}

void ColorWell::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    // Smaller moves still count as a click: 2 across and 1 down is 3 and waits, 3 and 1 is 4 and
    // starts the drag.
    if ((event->position().toPoint() - pressAt_).manhattanLength() < 4)
        return;
    // Cleared before the drag, so a later release does not also activate the well.
    pressed_ = false;
    startColorDrag();
}

void ColorWell::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    pressed_ = false;
    if (!rect().contains(event->position().toPoint()))
        return;
    // A second click lets the colour panel go.
    if (isActive())
        deactivate();
    else
        activate();
}

void ColorWell::dragEnterEvent(QDragEnterEvent* event)
{
    std::shared_ptr<Pasteboard> pb = Pasteboard::fromMimeData(event->mimeData());
    if (pb && pb->types().contains(NSColorPboardType))
        event->acceptProposedAction();
}

void ColorWell::dropEvent(QDropEvent* event)
{
    std::shared_ptr<Pasteboard> pb = Pasteboard::fromMimeData(event->mimeData());
    if (!pb)
        return;
    // A pasteboard without a readable colour leaves the well unchanged and the drop unaccepted.
    if (const std::optional<QColor> c = pb->color()) {
        takeColor(Color::fromQColor(*c));
        event->acceptProposedAction();
    }
}

} // namespace kit
