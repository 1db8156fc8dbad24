// Outlines of chopped discs and ovals as point tracks.
#pragma once

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Geometry.h"

// The circle whose diameter is the rectangle's longer side, centred in it,
// cut off by the rectangle's two long sides: flats above and below for a wide
// rectangle, left and right for a tall one, a full circle for a square. An
// empty path for a rectangle without extent.
kit::BezierPath bezierPathWithChoppedCircleInRect(const kit::Rect& rect);

// The oval inscribed in the path's bounds as 128 points (a move, lines, a
// close), starting at the bottom centre: counter-clockwise when `track` is
// false, clockwise when it is true. Text on an oval is laid along it.
kit::BezierPath bezierPathByFlatteningOvalPathTrack(const kit::BezierPath& path, bool track);
