/*
 * Keeps the size and padding that text is laid into and clips proposed lines to that region.
 * Changes to either go to the layout manager, if there is one, so that it can react to the new
 * geometry. Moving to another manager takes all containers of the old one along, since they are
 * filled from the same text.
 */
#include "kit/textsystem/TextContainer.h"

#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextStorage.h"

#include <algorithm>
#include <vector>

namespace kit {

TextContainer::TextContainer(Size size) : size_(size) {}

TextContainer::~TextContainer() = default;

void TextContainer::setContainerSize(Size size)
{
    if (size == size_)
        return;
    // Stored before the manager is told, so that it reads the new size if it asks during the call.
    size_ = size;
    if (layoutManager_)
        layoutManager_->textContainerChangedGeometry(this);
}

void TextContainer::setLineFragmentPadding(float padding)
{
    if (padding == padding_)
        return;
    padding_ = padding;
    if (layoutManager_)
        layoutManager_->textContainerChangedGeometry(this);
}

void TextContainer::replaceLayoutManager(LayoutManager* manager)
{
    LayoutManager* old = layoutManager_;
    if (!manager || old == manager)
        return;
    if (!old) {
        // A container on its own simply joins the new manager, which keeps a
        // share of it (a container not held by a shared_ptr cannot be kept).
        if (auto self = weak_from_this().lock())
            manager->addTextContainer(self);
        return;
    }
    // This copy shares ownership of the containers, this one included, so they outlive their
    // removal from the old manager. It also records their order, as the loop below empties the
    // list from its end.
    std::vector<std::shared_ptr<TextContainer>> moving = old->textContainers();
    while (!old->textContainers().empty())
        old->removeTextContainerAtIndex(old->textContainers().size() - 1);
    for (const auto& c : moving)
        manager->addTextContainer(c);
    // The storage moves only when the new manager has none; otherwise the containers show the new
    // manager's text.
    if (!manager->textStorage() && old->textStorage()) {
        TextStorage* storage = old->textStorage();
        old->setTextStorage(nullptr);
        manager->setTextStorage(storage);
    }
}

bool TextContainer::isSimpleRectangularTextContainer() const
{
    return true;
}

Rect TextContainer::lineFragmentRectForProposedRect(Rect proposed, LineSweepDirection, LineMovementDirection,
                                                    Rect* remaining)
{
    if (remaining)
        *remaining = ZeroRect;
    // A line must fit wholly in height; its width is cut to the container.
    if (!(proposed.size.height > 0) || proposed.minY() < 0 || proposed.maxY() > size_.height)
        return ZeroRect;
    // In a container 200 wide, a proposal from x = -10 to 240 gives left 0 and right 200, so the
    // line is 200 wide.
    const float left = std::max(0.0f, proposed.minX());
    const float right = std::min(size_.width, proposed.maxX());
    if (!(right > left))
        return ZeroRect;
    return Rect(left, proposed.minY(), right - left, proposed.height());
}

bool TextContainer::containsPoint(Point p) const
{
    return Rect(0, 0, size_.width, size_.height).containsPoint(p);
}

} // namespace kit
