/*
 * Installs or removes a shadow on the current GraphicsContext, if there is one; clearing passes no
 * shadow at all, and equality compares offset, blur and colour together.
 */
#include "kit/graphics/Shadow.h"

#include "kit/graphics/GraphicsContext.h"

namespace kit {

Shadow::Shadow() : color_(Color::calibratedWhite(0, 1.0f / 3.0f)) {}

void Shadow::set() const
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->setShadow(*this);
}

void Shadow::clear()
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->setShadow(std::nullopt);
}

bool operator==(const Shadow& a, const Shadow& b)
{
    return a.offset_ == b.offset_ && a.blur_ == b.blur_ && a.color_ == b.color_;
}

} // namespace kit
