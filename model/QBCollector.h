// The small carrier the canvas hands to every item of an element: it brings
// the hit-test argument, the canvas zoom and the active layer to the items,
// and gathers the items that answer. Items decide themselves whether they
// add themselves; the collector only carries.
//
// A value type: the canvas makes one per test (or per undo record) and
// passes it by reference.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QBGraphicsItem;

// What a collector carries: nothing, a point (handle tests), a rectangle
// (a click is a rectangle of zero size at the point; rubber bands) or a
// transform (the transform records of the canvas's undo).
using QBCollectorArg = std::variant<std::monostate, kit::Point, kit::Rect, kit::AffineTransform>;

class QBCollector {
public:
    using Objects = std::vector<std::shared_ptr<QBGraphicsItem>>;

    // No argument and no array at all, zoom 0, layer -1: such a collector
    // gathers nothing (addObject has nowhere to put an object).
    QBCollector();
    // An empty array, zoom 0, layer 0.
    explicit QBCollector(QBCollectorArg arg);
    // An empty array.
    QBCollector(QBCollectorArg arg, float zoomFactor, int32_t layer);
    // A copy of `array`, zoom 0 and layer -1, which matches no item: items
    // that check the layer add nothing to such a collector.
    QBCollector(QBCollectorArg arg, const Objects& array);

    static QBCollector collectorWithArg(QBCollectorArg arg) { return QBCollector(std::move(arg)); }
    static QBCollector collectorWithArg(QBCollectorArg arg, float zoomFactor, int32_t layer)
    {
        return QBCollector(std::move(arg), zoomFactor, layer);
    }
    static QBCollector collectorWithArg(QBCollectorArg arg, const Objects& array)
    {
        return QBCollector(std::move(arg), array);
    }

    const QBCollectorArg& arg() const { return arg_; }
    // The argument when it holds that kind of value, else none.
    std::optional<kit::Point> pointArg() const;
    std::optional<kit::Rect> rectArg() const;
    std::optional<kit::AffineTransform> transformArg() const;

    // Appends to the array (nothing for a collector made without one or for
    // a null object).
    void addObject(const std::shared_ptr<QBGraphicsItem>& object);
    // The collected objects in the order they were added (empty when the
    // collector has no array).
    const Objects& array() const;
    // The array holds at least one object.
    bool hasArray() const;
    // The last collected object, or null when there is none.
    std::shared_ptr<QBGraphicsItem> lastObject() const;

    float zoomFactor() const { return zoomFactor_; }
    int32_t layer() const { return layer_; }

private:
    QBCollectorArg arg_;
    std::optional<Objects> array_;
    float zoomFactor_ = 0;
    int32_t layer_ = -1;
};
