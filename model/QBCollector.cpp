/*
 * Stores an argument of one of several kinds next to an optional list of items. The list has two
 * empty states, absent and present without items: adding works only in the second, while the
 * reading methods treat both alike.
 */
#include "model/QBCollector.h"

#include "model/QBGraphicsItem.h"

QBCollector::QBCollector() = default;

QBCollector::QBCollector(QBCollectorArg arg)
    : arg_(std::move(arg)), array_(Objects{}), zoomFactor_(0), layer_(0)
{
}

QBCollector::QBCollector(QBCollectorArg arg, float zoomFactor, int32_t layer)
    : arg_(std::move(arg)), array_(Objects{}), zoomFactor_(zoomFactor), layer_(layer)
{
}

QBCollector::QBCollector(QBCollectorArg arg, const Objects& array)
    : arg_(std::move(arg)), array_(array), zoomFactor_(0), layer_(-1)
{
}

std::optional<kit::Point> QBCollector::pointArg() const
{
    if (const auto* p = std::get_if<kit::Point>(&arg_))
        return *p;
    return std::nullopt;
}

std::optional<kit::Rect> QBCollector::rectArg() const
{
    if (const auto* r = std::get_if<kit::Rect>(&arg_))
        return *r;
    return std::nullopt;
}

std::optional<kit::AffineTransform> QBCollector::transformArg() const
{
    if (const auto* t = std::get_if<kit::AffineTransform>(&arg_))
        return *t;
    return std::nullopt;
}

void QBCollector::addObject(const std::shared_ptr<QBGraphicsItem>& object)
{
    // Tests whether the optional is engaged, not whether the list has items, so the first object
    // can be added to an empty list.
    if (array_ && object)
        array_->push_back(object);
}

const QBCollector::Objects& QBCollector::array() const
{
    // The method returns a reference, so a collector without a list needs an empty one that
    // outlives the call.
    static const Objects none;
    return array_ ? *array_ : none;
}

bool QBCollector::hasArray() const
{
    return array_ && !array_->empty();
}

std::shared_ptr<QBGraphicsItem> QBCollector::lastObject() const
{
    if (!array_ || array_->empty())
        return nullptr;
    return array_->back();
}
