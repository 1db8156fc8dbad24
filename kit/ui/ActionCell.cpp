/*
 * Draws a line of text in a frame supplied by the caller and sends the cell's action to its
 * target. Drawing runs from drawWithFrame through drawInteriorWithFrame to drawTextInFrame, so a
 * subclass can replace the interior alone. It needs a current graphics context with a painter. The
 * enabled flag governs both jobs: a disabled cell is dimmed and sends nothing.
 */
#include "kit/ui/ActionCell.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kit {

ActionCell::ActionCell() = default;

ActionCell::ActionCell(const QString& text) : text_(text) {}

ActionCell::~ActionCell() = default;

bool ActionCell::sendAction()
{
    if (action_.isEmpty() || !enabled_)
        return false;
    // Without a target the action is not sent anywhere and the answer is false.
    if (target_)
        return target_->tryToPerform(action_, Sender(this));
    return false;
}

Size ActionCell::cellSizeForBounds(const Rect& bounds) const
{
    if (text_.isEmpty())
        return Size(0, 0);
    const QFontMetricsF metrics(font_);
    // Text 50 wide asks for 54, but gets 40 when the bounds are only 40 wide.
    const float w = std::min<float>(float(metrics.horizontalAdvance(text_)) + 4, bounds.width());
    const float h = std::min<float>(float(metrics.height()), bounds.height());
    return Size(w, h);
}

void ActionCell::drawWithFrame(const Rect& frame, View* view) { drawInteriorWithFrame(frame, view); }

void ActionCell::drawInteriorWithFrame(const Rect& frame, View*)
{
    if (!text_.isEmpty())
        drawTextInFrame(text_, font_, alignment_, frame, enabled_ ? 1.0f : 0.5f);
}

void ActionCell::drawTextInFrame(const QString& text, const QFont& font, Qt::Alignment alignment, const Rect& frame,
                                 float opacity)
{
    GraphicsContext* context = GraphicsContext::currentContext();
    if (!context || !context->painter() || text.isEmpty() || frame.isEmpty())
        return;
    QPainter* painter = context->painter();
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideMiddle, frame.width());
    const auto draw = [&](QPainter& p, const QRectF& box) {
        p.save();
        p.setFont(font);
        // Multiplied, not replaced, so a painter already at 0.5 draws a disabled cell at 0.25.
        p.setOpacity(p.opacity() * opacity);
        p.setPen(QColor(Qt::black));
        p.drawText(box, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
        p.restore();
    };
    // A y-up user space maps y downward to negative device y; text must be
    // turned upright there.
    const bool yUp = painter->worldTransform().m22() < 0;
    // With y up, the frame's top edge is at maxY: a frame at y = 10 with height 20 is anchored at
    // 30. The box then starts at (0, 0) because it is relative to that anchor.
    if (yUp)
        context->withUprightText(Point(frame.minX(), frame.maxY()),
                                 [&](QPainter& p) { draw(p, QRectF(0, 0, frame.width(), frame.height())); });
    else
        draw(*painter, QRectF(frame.minX(), frame.minY(), frame.width(), frame.height()));
}

} // namespace kit
