/*
 * Draws a push button with an image or a title and turns a left click into an action message.
 * Setters store a value and ask for a repaint; paintEvent then runs drawWithFrame, which draws the
 * bevel and hands over to drawInteriorWithFrame, and a subclass may override either. Press, move
 * and release share highlighted_ and lastTrack_ and call the tracking hooks along the way, but
 * ignore what those answer. The release alone decides whether sendAction runs.
 */
#include "kit/ui/ButtonCell.h"

#include "kit/ui/Application.h"

#include <cmath>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyle>

namespace kit {

ButtonCell::ButtonCell(QWidget* parent) : QWidget(parent) {}

ButtonCell::ButtonCell(const Image& image, QWidget* parent) : QWidget(parent), image_(image) {}

ButtonCell::ButtonCell(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {}

ButtonCell::~ButtonCell() = default;

void ButtonCell::setState(int state)
{
    state_ = state;
    update();
}

void ButtonCell::setHighlighted(bool flag)
{
    highlighted_ = flag;
    update();
}

void ButtonCell::setImage(const Image& image)
{
    image_ = image;
    // sizeHint depends on the image and the title, so the layout must hear of a change to either;
    // a repaint alone would keep the old room.
    updateGeometry();
    update();
}

void ButtonCell::setTitle(const QString& title)
{
    title_ = title;
    updateGeometry();
    update();
}

QSize ButtonCell::sizeHint() const
{
    // Padding as a push button's, so cells and buttons in one row line up.
    constexpr int kPadX = 12, kPadY = 6;
    // The image wins over the title, as it does when drawing. Fractions round up so nothing is
    // cut: 16.5 by 16 points gives 17 + 12 = 29 by 16 + 6 = 22.
    if (image_.isValid()) {
        const Size s = image_.size();
        return QSize(int(std::ceil(s.width)) + kPadX, int(std::ceil(s.height)) + kPadY);
    }
    if (!title_.isEmpty()) {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(title_) + kPadX, metrics.height() + kPadY);
    }
    return QWidget::sizeHint();
}

void ButtonCell::setBordered(bool bordered)
{
    bordered_ = bordered;
    update();
}

QWidget* ButtonCell::controlView() const
{
    // Only the direct parent is asked. Falling back to the cell itself is what isInMatrix relies
    // on, since it compares the answer with this.
    QWidget* p = parentWidget();
    if (p && p->property(CellMatrixProperty).toBool())
        return p;
    return const_cast<ButtonCell*>(this);
}

bool ButtonCell::isInMatrix() const
{
    return controlView() != this;
}

bool ButtonCell::startTrackingAt(Point, QWidget*)
{
    return false;
}

bool ButtonCell::continueTracking(Point, Point, QWidget*)
{
    return false;
}

void ButtonCell::stopTracking(Point, Point, QWidget*, bool) {}

void drawImagePart(QPainter& painter, const Image& image, const QRectF& destination, const Rect& source,
                   float opacity)
{
    if (!image.isValid() || destination.isEmpty())
        return;
    const QImage& bitmap = image.bitmap();
    const Size size = image.size();
    // Bitmap pixels per image point; a 32 pixel bitmap shown as 16 points gives 2. A zero size
    // falls back to 1 rather than dividing by zero.
    const float sx = size.width > 0 ? float(bitmap.width()) / size.width : 1.0f;
    const float sy = size.height > 0 ? float(bitmap.height()) / size.height : 1.0f;
    QRectF src(0, 0, bitmap.width(), bitmap.height());
    // With 16 by 16 points at scale 2, the source (0, 0, 8, 8) becomes pixels (0, 16, 16, 16), the
    // lower left quarter. An empty source keeps the whole bitmap.
    if (source.width() > 0 && source.height() > 0) {
        // Image points are y up from the bottom; the bitmap's rows go down.
        src = QRectF(source.minX() * sx, (size.height - source.maxY()) * sy, source.width() * sx,
                     source.height() * sy);
    }
    // The opacity multiplies what the painter already has, 0.5 on 0.5 giving 0.25, and is put back
    // so later drawing is not faded.
    const qreal previous = painter.opacity();
    painter.setOpacity(previous * opacity);
    painter.drawImage(destination, bitmap, src);
    painter.setOpacity(previous);
}

void ButtonCell::drawWithFrame(QPainter& painter, const Rect& frame, QWidget* view)
{
    if (bordered_) {
        QStyleOptionButton opt;
        opt.rect = QRect(int(frame.minX()), int(frame.minY()), int(frame.width()), int(frame.height()));
        opt.state = QStyle::State_Enabled;
        if (highlighted_)
            opt.state |= QStyle::State_Sunken;
        // Any state other than OnState is drawn as off.
        if (state_ == OnState)
            opt.state |= QStyle::State_On;
        else
            opt.state |= QStyle::State_Off;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &painter, view ? view : this);
    }
    drawInteriorWithFrame(painter, frame, view);
}

void ButtonCell::drawInteriorWithFrame(QPainter& painter, const Rect& frame, QWidget*)
{
    if (image_.isValid()) {
        const Size s = image_.size();
        // Centred at its own size and never scaled: 16 points in a frame 20 wide start 2 in, and a
        // larger image spills over both sides equally.
        const QRectF dest(frame.minX() + (frame.width() - s.width) / 2, frame.minY() + (frame.height() - s.height) / 2,
                          s.width, s.height);
        drawImagePart(painter, image_, dest, Rect(), isEnabled() ? 1.0f : 0.5f);
    } else if (!title_.isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(QRectF(frame.minX(), frame.minY(), frame.width(), frame.height()), Qt::AlignCenter, title_);
    }
}

bool ButtonCell::sendAction()
{
    if (action_.isEmpty())
        return false;
    return Application::shared().sendAction(action_, target_, Sender(static_cast<QObject*>(this)));
}

void ButtonCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawWithFrame(painter, Rect(0, 0, float(width()), float(height())), controlView());
}

// A cell on its own tracks a click: pressed, the mouse may leave and come
// back, released inside it toggles nothing but sends the action.
void ButtonCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    lastTrack_ = Point(float(event->position().x()), float(event->position().y()));
    setHighlighted(true);
    startTrackingAt(lastTrack_, this);
}

void ButtonCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt reports the second press of a quick pair as a double click, so treating it as a press
    // makes two quick clicks send two actions.
    mousePressEvent(event);
}

void ButtonCell::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const Point p(float(event->position().x()), float(event->position().y()));
    // The hook gets the previous point and the new one, so lastTrack_ moves on only after the
    // call.
    continueTracking(lastTrack_, p, this);
    setHighlighted(rect().contains(event->position().toPoint()));
    lastTrack_ = p;
}

void ButtonCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Point p(float(event->position().x()), float(event->position().y()));
    stopTracking(lastTrack_, p, this, true);
    const bool inside = rect().contains(event->position().toPoint());
    setHighlighted(false);
    // Checked again because the cell may have been disabled since the press. The action goes last,
    // when tracking has ended and the highlight is off.
    if (inside && isEnabled())
        sendAction();
}

} // namespace kit
