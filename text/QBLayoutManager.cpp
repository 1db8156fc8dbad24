/*
 * Connects the text system's layout manager to a view whose lines follow paths. Both hit-test
 * overrides take the same route: find the line source behind the container, choose the point with
 * hitPoint, ask the source for a character, then clamp the answer to the text. A container without
 * a line source falls back to the base class. Edits pass through the attachment clean-up before
 * the base class sees them.
 */
#include "text/QBLayoutManager.h"

#include "kit/ui/Event.h"
#include "text/AttachmentExtensions.h"
#include "text/QBTextContainer.h"
#include "text/QBTextLineSource.h"

QBLayoutManager::QBLayoutManager() = default;
QBLayoutManager::~QBLayoutManager() = default;

void QBLayoutManager::textStorageEdited(kit::TextStorage* storage, unsigned editedMask, kit::Range newCharRange,
                                        qsizetype changeInLength, kit::Range invalidatedCharRange)
{
    // The storage reports a change made here after this report ends.
    if (storage)
        cleanUpAttachmentsInRange(*storage, invalidatedCharRange);
    kit::LayoutManager::textStorageEdited(storage, editedMask, newCharRange, changeInLength,
                                          invalidatedCharRange);
}

void QBLayoutManager::drawUnderlineForGlyphRange(kit::Range, int, float, kit::Rect, kit::Range, kit::Point) {}

void QBLayoutManager::drawSpellingUnderlineForGlyphRange(kit::Range, int, kit::Range, kit::Rect, kit::Range,
                                                         kit::Point)
{
}

qsizetype QBLayoutManager::textLength() const
{
    return textStorage() ? textStorage()->length() : 0;
}

// With keysMove set and given.y at 100, the down arrow tests 103 and the up arrow 97. For a valid
// event that is no key event, the given point is ignored.
kit::Point QBLayoutManager::hitPoint(QBTextLineSource& view, kit::Point given, bool keysMove)
{
    const kit::Event* e = view.currentEventForHitTesting();
    if (!e || !e->isValid())
        return given;
    if (e->type() == kit::KeyDown || e->type() == kit::KeyUp) {
        if (keysMove && e->keyCode() == kDownArrowKeyCode)
            given.y += kArrowKeyLookAhead;
        else if (keysMove && e->keyCode() == kUpArrowKeyCode)
            given.y -= kArrowKeyLookAhead;
        return given;
    }
    return view.localPointOfEvent(*e);
}

// Null for a null container, another container class or a container with no source set; callers
// treat these alike.
static QBTextLineSource* sourceOf(kit::TextContainer* container)
{
    auto* c = dynamic_cast<QBTextContainer*>(container);
    return c ? c->lineSource() : nullptr;
}

qsizetype QBLayoutManager::glyphIndexForPoint(kit::Point point, kit::TextContainer* container)
{
    QBTextLineSource* v = sourceOf(container);
    if (!v)
        return kit::LayoutManager::glyphIndexForPoint(point, container);
    const kit::Point p = hitPoint(*v, point, true);
    float d = 0;
    const qsizetype loc = v->characterLocationAtPointOrNot(p, &d);
    // A negative location other than the marker encodes an index as -index - 1, so -6 gives 5.
    // From zero up, a fraction above 0.5 moves on to the next character: location 4 with 0.7 gives
    // 5.
    qsizetype index = 0;
    if (loc == QBNoCharacterLocation)
        index = 0;
    else if (loc >= 0)
        index = d > 0.5f ? loc + 1 : loc;
    else
        index = -loc - 1;
    const qsizetype n = textLength();
    if (n == 0)
        return 0;
    return std::min(index, n - 1);
}

float QBLayoutManager::fractionOfDistanceThroughGlyphForPoint(kit::Point point, kit::TextContainer* container,
                                                              float* fraction)
{
    QBTextLineSource* v = sourceOf(container);
    if (!v)
        return kit::LayoutManager::fractionOfDistanceThroughGlyphForPoint(point, container, fraction);
    const kit::Point p = hitPoint(*v, point, false);
    float d = 0;
    const qsizetype loc = v->characterLocationAtPointOrNot(p, &d);
    qsizetype index = 0;
    if (loc == QBNoCharacterLocation) {
        index = 0;
        d = 0;
    } else {
        index = loc >= 0 ? loc : -loc - 1;
    }
    const qsizetype n = textLength();
    if (n == 0) {
        index = 0;
        d = 0;
    } else if (index >= n) {
        // With five characters, index 5 becomes 4 with fraction 1, the far edge of the last one.
        index = n - 1;
        d = 1.0f;
    }
    if (fraction)
        *fraction = d;
    return float(index);
}
