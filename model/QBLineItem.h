// A stroked segment from its first control point to its second.
//
// Its bounds, its rubber-band outline and its hit area are one band around
// the segment (3 points wide on each side for lines thinner than 4 points,
// half the stroke width otherwise). Scripting sees a line as having no size
// and no rotation.
#pragma once

#include "model/QBGraphicsItem.h"

class QBLineItem : public QBGraphicsItem {
public:
    static constexpr char kClassName[] = "QBLineItem";

    // Black, stroke width 0.5, no points yet (two zero points by default).
    QBLineItem();
    QBLineItem(kit::Point origin, kit::Point corner);

    QString className() const override { return QString::fromLatin1(kClassName); }

    // Start and end point, through setControlPoints.
    void setLineControlPointsOrigin(kit::Point origin, kit::Point corner);

    const kit::Color& color() const { return color_; }
    // None stands for black.
    void setColor(const std::optional<kit::Color>& color);
    float strokeWidth() const { return strokeWidth_; }
    // A width that is not a finite number is refused.
    void setStrokeWidth(float width);

    // Move to the start, line to the end.
    kit::BezierPath getDrawingPath() const;
    // The selection band around the segment.
    kit::BezierPath boundsPath() const override;

    // Strokes the segment. Like the platform's own line drawing it leaves
    // the default line width at the stroke width for later strokes of the
    // same pass that do not set their own.
    void drawIn(kit::View* view, QBDesignElement* element) override;
    bool hitTest(kit::Point point) const override;

    void setAttributes(const Attributes& attributes) override;
    std::optional<QString> argumentStringRepresentation(QBPackageFiles& context) override;

protected:
    bool appendArgumentBytes(QByteArray& out, QBPackageFiles& context) override;

public:
    QBGraphicsItemPtr copy() const override;

    // ---- scripting
    float width() const override { return 0; }
    float height() const override { return 0; }
    float rotation() const override { return 0; }
    void setWidth(float) override {}
    void setHeight(float) override {}
    void setRotation(float) override {}
    // The start point moves to the value (x and y position answer the start
    // point), and the end point moves with it. A deliberate difference from
    // the inherited rule, which would put the left (or bottom) edge of the
    // selection band at the value: then setting x and reading it back would
    // answer another number.
    void setXPosition(float x) override;
    void setYPosition(float y) override;
    // The end point.
    float x2() const;
    float y2() const;
    void setX2(float x);
    void setY2(float y);
    QStringList colorFromScript() const { return colorComponentsForScript(color_); }
    void setColorFromScript(const QStringList& components);
    float strokeWidthFromScript() const { return strokeWidth_; }
    void setStrokeWidthFromScript(float width);

protected:
    QBGraphicsItemPtr makeInstance() const override { return std::make_shared<QBLineItem>(); }
    std::vector<kit::Point> defaultControlPoints() const override { return std::vector<kit::Point>(2); }

private:
    kit::Color color_;
    float strokeWidth_ = 0.5f;
};
