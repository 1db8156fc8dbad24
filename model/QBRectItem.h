// A filled or outlined rectangle on a design element; the base of the oval.
//
// A stroke width of exactly 0 means filled: setting the width sets the fill
// flag to (width == 0), and the flag can then be set on its own. The colour
// fills the shape or strokes its outline. An item never lacks a colour: one
// read from a missing or malformed colour attribute, or given none, is
// black, so that it draws and writes the same thing.
#pragma once

#include "model/QBGraphicsItem.h"

class QBRectItem : public QBGraphicsItem {
public:
    static constexpr char kClassName[] = "QBRectItem";

    // Black, filled, stroke width 0.5, no points yet.
    QBRectItem();
    // The four unrotated corners of the rectangle.
    explicit QBRectItem(const kit::Rect& rect);

    QString className() const override { return QString::fromLatin1(kClassName); }

    const kit::Color& color() const { return color_; }
    // None stands for black.
    void setColor(const std::optional<kit::Color>& color);

    bool fill() const { return doFill_; }
    void setFill(bool fill) { doFill_ = fill; }
    // 0 when filled, else the outline width.
    float strokeWidth() const { return doFill_ ? 0.0f : strokeWidth_; }
    // Stores the width and fills exactly when it is 0. A width that is not a
    // finite number is refused (the item keeps its width and fill).
    void setStrokeWidth(float width);

    // The outline drawn: the closed polygon through the four corners, so
    // rotation and mirroring are included.
    virtual kit::BezierPath getDrawingPath() const;
    // A thin band around every edge of the drawing path.
    kit::BezierPath getSelectingPath() const;

    void drawIn(kit::View* view, QBDesignElement* element) override;
    // Filled: inside the shape; outlined: only near the outline.
    bool hitTest(kit::Point point) const override;

    void setAttributes(const Attributes& attributes) override;
    std::optional<QString> argumentStringRepresentation(QBPackageFiles& context) override;

protected:
    bool appendArgumentBytes(QByteArray& out, QBPackageFiles& context) override;

public:
    QBGraphicsItemPtr copy() const override;

    // ---- scripting (each setter asks the canvas to show the change)
    QStringList colorFromScript() const { return colorComponentsForScript(color_); }
    // Three components are opaque; fewer, or parts that do not read as a
    // colour, leave the colour as it is.
    void setColorFromScript(const QStringList& components);
    float strokeWidthFromScript() const { return strokeWidth(); }
    // 0 makes the shape filled.
    void setStrokeWidthFromScript(float width);
    bool fillFromScript() const { return fill(); }
    void setFillFromScript(bool fill);

protected:
    QBGraphicsItemPtr makeInstance() const override { return std::make_shared<QBRectItem>(); }

private:
    kit::Color color_;
    bool doFill_ = true;
    float strokeWidth_ = 0.5f;
};
