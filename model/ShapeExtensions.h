// Outline operations on paths: building special outlines, selection bands for
// thin shapes, a point-in-path test that recounts crossings, and the clipping
// of a label outline to a rectangle so that a text box flows its text only
// where the label is.
//
// Paths are walked by element index as kit::BezierPath exposes them: a move
// starts a subpath, lines continue it, a close ends it (its point being the
// subpath's start). The walking operations expect flattened paths; a curve
// element counts by its end point.
#pragma once

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Geometry.h"

#include <optional>

// A curve to `end` with the two control points, given control points first.
void cv(kit::BezierPath& path, kit::Point control1, kit::Point control2, kit::Point end);

// A move when the path is empty; nothing when the point repeats the last
// element's point; else a line to it.
void addPoint(kit::BezierPath& path, kit::Point point);

// The nearest move element before `index` (searching index - 1 down to 0);
// 0 when there is none.
qsizetype lastMoveBeforeElement(const kit::BezierPath& path, qsizetype index);

// The last element of the subpath holding `index`: the element before the
// next move, or the path's last element.
qsizetype elementEndingSubpath(const kit::BezierPath& path, qsizetype index);

// Searches the path's straight segments from element *elementIndex on for the
// first that crosses the segment a-b (QBGraphicsUtil::intersectionOfLineFrom
// with the path's segment first). On success writes the crossing to *at and
// the element's index to *elementIndex and answers true; continue a search
// from the found index + 1.
bool intersectionOfLineFrom(const kit::BezierPath& path, kit::Point a, kit::Point b, kit::Point* at,
                            qsizetype* elementIndex);

// Point-in-path test that, for even-odd paths, confirms the platform's answer
// by counting crossings of a ray from left of the path to the point (a ray
// through a vertex shared by two segments counts once).
bool trueContainsPoint(const kit::BezierPath& path, kit::Point point);

// Appends to `output` every subpath of `path` (with more than two elements
// after its move) whose points all lie inside `enclosing` and none of whose
// segments crosses it. `enclosing` may be `output` itself; it is judged as it
// was when the call began.
void addFullyEnclosedSubpathsWithin(const kit::BezierPath& path, const kit::BezierPath& enclosing,
                                    kit::BezierPath& output);

// Follows the outline `path` from an exit crossing (on element fromIndex at
// fromPoint) to an entry crossing (on element toIndex), adding the vertices
// met to `output`, in the direction that runs inside `within`. When the two
// crossings lie on different subpaths only fromPoint is added.
void addElementsToPath(const kit::BezierPath& path, kit::BezierPath& output, qsizetype fromIndex,
                       kit::Point fromPoint, qsizetype toIndex, kit::Point toPoint,
                       const kit::BezierPath& within);

// Whether a straight element of `path` (taken from its subpath's start to the
// element's point) lies on a segment of `other`, or on the segment a-b.
bool hasAlignmentWithPath(const kit::BezierPath& path, const kit::BezierPath& other);
bool hasAlignmentOfLineFrom(const kit::BezierPath& path, kit::Point a, kit::Point b);

// The part of a closed outline (a disc with its centre hole, a tray outline)
// inside a rectangle path, as a new even-odd path; none when less than three
// elements remain (the rectangle misses the outline). The rectangle is shifted
// by (0.05, 0.05) first so that its corners never sit on the outline's
// vertices; the caller's path is not changed. The outline is flattened
// (flatness 0.3) and walked along the rectangle: between an exit and the next
// entry the outline itself bounds the area. Where the outline leaves the
// rectangle again on that way (a strip narrower than the hole it crosses
// falls apart in two), the answer is the exact intersection of the two areas
// instead.
std::optional<kit::BezierPath> bezierPathIntersectingClosedPath(const kit::BezierPath& closedPath,
                                                                const kit::BezierPath& rectPath);
std::optional<kit::BezierPath> bezierPathIntersectingClosedPath(const kit::BezierPath& closedPath,
                                                                const kit::Rect& rect);

// A thin band around every edge of the (flattened) path, made of
// bezierPathSelectingLine bands with stretch 2, for hit-testing outlines.
// Every band runs counter-clockwise so that the non-zero rule fills their
// union, corners included.
kit::BezierPath bezierPathSelectingPath(const kit::BezierPath& path);

// A closed quadrilateral around the line a-b reaching K = trunc(1 + stretch)
// beyond both ends and to both sides (measured vertically for lines more
// horizontal than vertical, horizontally otherwise).
kit::BezierPath bezierPathSelectingLine(kit::Point a, kit::Point b, float stretch);

// Four counter-clockwise quarter arcs of `radius` about the corners of the
// rectangle inset by the radius, joined by straight sides, starting with the
// lower-left arc.
kit::BezierPath bezierPathWithRoundRectInRect(const kit::Rect& rect, float radius);
