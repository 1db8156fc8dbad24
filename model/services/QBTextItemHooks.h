// What the design drawing asks of a text item (a text item or a text box):
// its track preview, the refit of text-box chains and shrink to fit. Text
// items implement this beside QBGraphicsItem; the drawing finds it with
// dynamic_cast, so items that are not text simply have no hooks. The
// defaults do nothing and describe a single unlinked box.
#pragma once

#include "model/QBDesignElement.h"
#include "kit/textsystem/AttributedString.h"

#include <atomic>
#include <memory>
#include <optional>

namespace kit {
class TextStorage;
class View;
} // namespace kit
class QBTagProcessor;

class QBTextItemHooks {
public:
    virtual ~QBTextItemHooks() = default;

    // Whether this is a text box (one that may link into a chain).
    virtual bool isTextBox() const { return false; }

    // Shows the text with its tags replaced by the processor's values; none
    // goes back to the tags.
    virtual void tagPreview(const std::shared_ptr<QBTagProcessor>& processor) {}
    // Marks the layout out of date, so the next drawing recomputes it.
    virtual void needsRedisplayComputation() {}
    virtual bool requiresDisplayComputation() const { return false; }

    // The root text: the user's text with tags in display form. None for
    // an item without text.
    virtual std::shared_ptr<kit::TextStorage> textStorage() const { return nullptr; }

    // Replaces the contents of the root text in one editing bracket; the
    // storage object stays the same.
    virtual void replaceTextStorage(const kit::AttributedString& text) {}

    // ---- text-box chains
    virtual bool shrinkToFit() const { return false; }
    virtual void setShrinkToFit(bool flag) {}
    virtual bool opposeTextAlignment() const { return false; }
    virtual void setOpposeTextAlignment(bool flag) {}
    // Links this box to `next` (none unlinks it) within `element`.
    virtual void linkTo(const QBGraphicsItemPtr& next, QBDesignElement* element) {}
    // The chain this box belongs to, root first, among `items`.
    virtual QBObjectList linkedItemsAmongObjects(const QBObjectList& items) const { return {}; }
    // The root of this box's chain among `items`; none means the box itself.
    virtual QBGraphicsItemPtr rootAmongObjects(const QBObjectList& items) const { return nullptr; }
    // The alignment of the preview text's first paragraph; none when there
    // is no preview text.
    virtual std::optional<int> previewAlignment() const { return std::nullopt; }
    // Shrinks the chain's text until it fits.
    virtual void reducePointSizeToFit(kit::View* view, QBDesignElement* element) {}
    virtual void applyOpposingTextAlignment(kit::View* view, QBDesignElement* element, int alignment) {}

    // Changes whenever a text box is made, copied or destroyed, or an
    // identifier or a link changes: what was derived from the chains before
    // (roots, chains) is then out of date. Any thread.
    static quint64 linksGeneration() { return linksGeneration_.load(std::memory_order_relaxed); }
    static void noteLinksChanged() { linksGeneration_.fetch_add(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<quint64> linksGeneration_{0};
};
