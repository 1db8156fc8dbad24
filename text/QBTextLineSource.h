// What a path-following text container and its layout manager need from the
// view whose line paths shape the text: the width of each line, where the
// format ends, and the path-aware hit test. QBTextView answers it; the
// container reaches it without knowing the view class, so the layout side can
// be exercised on its own.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QtGlobal>
#include <limits>

namespace kit {
class Event;
}

class QBTextLineSource {
public:
    virtual ~QBTextLineSource() = default;

    // How far down lines may go (their y plus height).
    virtual float formatHeight() = 0;
    // The length of the line path for the line at y with height h.
    virtual float lineWidthForLineAtY(float y, float h) = 0;
    // The length of the line stored at or above y; writes its height.
    virtual float storedLineWidthForLineAtY(float y, float* h) = 0;
    // Circular views compute line widths only in the outermost request.
    virtual bool isCircularTextView() const { return false; }

    // The character under a point of the view's own y-down space (>= 0), or
    // the one's complement of the nearest character (< 0), or
    // QBNoCharacterLocation when the point is near no character at all.
    virtual qsizetype characterLocationAtPointOrNot(kit::Point p, float* distance) = 0;

    // The event the view's window is handling, or none.
    virtual const kit::Event* currentEventForHitTesting() const = 0;
    // An event's window location in the view's own y-down space, with the
    // view's rotation undone.
    virtual kit::Point localPointOfEvent(const kit::Event& e) = 0;
};

// The answer of a hit test that lands near no character: distinct from every
// character index and from every one's complement of one.
inline constexpr qsizetype QBNoCharacterLocation = std::numeric_limits<qsizetype>::min();
