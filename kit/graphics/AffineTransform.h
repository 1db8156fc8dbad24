// A 2-D affine transform with the platform's conventions.
//
// A point (x, y) maps to
//     x' = m11 * x + m21 * y + tX
//     y' = m12 * x + m22 * y + tY
// Angles are counter-clockwise in a y-up space (so clockwise on a y-down
// screen unless the space is flipped).
//
// Order of composition, as the platform defines it:
//  - translate, rotateByDegrees/Radians, scaleBy and scaleXY act BEFORE the
//    existing transform: the new operation is applied to a point first, then
//    what the transform already did. So `t.translate(10, 0); t.rotateByDegrees(90)`
//    first rotates a point, then moves it by 10 along x.
//  - append(other): this transform first, then other.
//  - prepend(other): other first, then this transform.
//  - concat(): the current context's transform becomes "this first, then the
//    old current transform", as QPainter's combined world transform does.
//
// The fields are single precision like the rest of the geometry; arithmetic
// runs in double and is rounded once per operation.
#pragma once

#include "kit/graphics/Geometry.h"

class QTransform;

namespace kit {

class BezierPath;

class AffineTransform {
public:
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;

    // The identity.
    AffineTransform() = default;
    AffineTransform(float m11, float m12, float m21, float m22, float tX, float tY);

    static AffineTransform identity() { return AffineTransform(); }
    bool isIdentity() const;

    void translate(float dx, float dy);
    void rotateByDegrees(float angle);
    void rotateByRadians(float angle);
    void scaleBy(float scale);
    void scaleXY(float sx, float sy);

    // Replaces the transform by its inverse. A singular transform (zero
    // determinant) is left unchanged and false is answered; the platform
    // raises here, which a drawing pass cannot recover from.
    bool invert();

    void append(const AffineTransform& other);
    void prepend(const AffineTransform& other);

    Point transformPoint(Point p) const;
    // Sizes are vectors: the translation does not apply.
    Size transformSize(Size s) const;
    // A transformed copy of the path.
    BezierPath transformBezierPath(const BezierPath& path) const;

    // Combines with the current context's transform (this first, then the
    // context's), or replaces the context's transform relative to its base
    // space (the y-up space the context was made with). Nothing happens
    // without a current context.
    void concat() const;
    void set() const;

    QTransform toQTransform() const;
    static AffineTransform fromQTransform(const QTransform& t);

    friend bool operator==(const AffineTransform& a, const AffineTransform& b);
    friend bool operator!=(const AffineTransform& a, const AffineTransform& b) { return !(a == b); }
};

} // namespace kit
