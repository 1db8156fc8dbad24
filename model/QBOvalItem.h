// A filled or outlined oval: a rectangle item whose outline is the oval
// inscribed in its own (unrotated) rectangle, turned with the item.
#pragma once

#include "model/QBRectItem.h"

class QBOvalItem : public QBRectItem {
public:
    static constexpr char kClassName[] = "QBOvalItem";

    QBOvalItem() = default;
    explicit QBOvalItem(const kit::Rect& rect) : QBRectItem(rect) {}

    QString className() const override { return QString::fromLatin1(kClassName); }

    // The oval inscribed in the rectangle of boundsWithRotation(), rotated by
    // the item's rotation about the first corner.
    kit::BezierPath getDrawingPath() const override;

protected:
    QBGraphicsItemPtr makeInstance() const override { return std::make_shared<QBOvalItem>(); }
};
