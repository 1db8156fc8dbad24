/*
 * Computes 2D affine transforms and applies them to points, sizes, paths and the current graphics
 * context. Fields are stored as float, but products and inverses are worked out in double through
 * M and rounded once by store(). Translating, rotating and scaling go in front of what the
 * transform already does, so the newest operation meets the point first.
 */
#include "kit/graphics/AffineTransform.h"

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/GraphicsContext.h"

#include <QTransform>
#include <cmath>

namespace kit {

namespace {

// Row-vector matrices as doubles: p' = p * M, so "a then b" is a * b.
struct M {
    // Rows (a b 0), (c d 0) and (tx ty 1); the constant third column is left out.
    double a, b, c, d, tx, ty;
};

M toM(const AffineTransform& t) { return {t.m11, t.m12, t.m21, t.m22, t.tX, t.tY}; }

// x acts first, so its translation passes through y's linear part before y's own is added.
M mul(const M& x, const M& y)
{
    return {x.a * y.a + x.b * y.c,   x.a * y.b + x.b * y.d,   x.c * y.a + x.d * y.c,
            x.c * y.b + x.d * y.d,   x.tx * y.a + x.ty * y.c + y.tx,
            x.tx * y.b + x.ty * y.d + y.ty};
}

void store(AffineTransform& t, const M& m)
{
    t.m11 = float(m.a);
    t.m12 = float(m.b);
    t.m21 = float(m.c);
    t.m22 = float(m.d);
    t.tX = float(m.tx);
    t.tY = float(m.ty);
}

// The new operation acts on the point first.
void before(AffineTransform& t, const M& op) { store(t, mul(op, toM(t))); }

} // namespace

AffineTransform::AffineTransform(float a, float b, float c, float d, float x, float y)
    : m11(a), m12(b), m21(c), m22(d), tX(x), tY(y)
{
}

bool AffineTransform::isIdentity() const { return *this == AffineTransform(); }

// Counted in the transform's own units: after scaleBy(2), translate(3, 0) sets tX to 6.
void AffineTransform::translate(float dx, float dy) { before(*this, {1, 0, 0, 1, dx, dy}); }

void AffineTransform::rotateByDegrees(float angle) { rotateByRadians(float(double(angle) * M_PI / 180.0)); }

void AffineTransform::rotateByRadians(float angle)
{
    double s = std::sin(double(angle)), c = std::cos(double(angle));
    // Quarter turns come out exact, so rotated rectangles keep integral edges.
    // Only the nearest quarter turn can be that close (a text on a circle
    // turns every glyph, so this is asked once a glyph).
    const double deg = std::fmod(double(angle) * 180.0 / M_PI, 360.0);
    // An infinite or NaN angle must not reach llround. With q at 0 the comparison below fails for
    // it, and sine and cosine stay NaN.
    const long long q = std::isfinite(deg) ? std::llround(deg / 90.0) : 0;
    // 90 degrees as float radians is off by about 2.5e-6 degrees, within this tolerance, so the
    // cosine becomes 0 and not about -4e-8.
    if (std::abs(deg - double(q) * 90.0) < 1e-5) {
        // % keeps the sign in C++, hence the + 4: -90 degrees has q = -1 and k = 3, giving c = 0
        // and s = -1.
        const int k = int(((q % 4) + 4) % 4);
        c = k == 0 ? 1 : k == 2 ? -1 : 0;
        s = k == 1 ? 1 : k == 3 ? -1 : 0;
    }
    before(*this, {c, s, -s, c, 0, 0});
}

void AffineTransform::scaleBy(float scale) { scaleXY(scale, scale); }

void AffineTransform::scaleXY(float sx, float sy) { before(*this, {sx, 0, 0, sy, 0, 0}); }

bool AffineTransform::invert()
{
    const M m = toM(*this);
    const double det = m.a * m.d - m.b * m.c;
    // The transform is left as it was when there is no inverse.
    if (det == 0 || !std::isfinite(det))
        return false;
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    // The translation is undone through the inverted linear part: scale 2 with tX 6 becomes scale
    // 0.5 with tX -3, taking 8 back to 1.
    store(*this, {ia, ib, ic, id, -(m.tx * ia + m.ty * ic), -(m.tx * ib + m.ty * id)});
    return true;
}

// Here other acts last: a translation by 3 appended to a scale of 2 gives tX 3, while prepend
// gives 6.
void AffineTransform::append(const AffineTransform& other) { store(*this, mul(toM(*this), toM(other))); }

void AffineTransform::prepend(const AffineTransform& other) { store(*this, mul(toM(other), toM(*this))); }

Point AffineTransform::transformPoint(Point p) const
{
    return Point(float(double(m11) * p.x + double(m21) * p.y + tX),
                 float(double(m12) * p.x + double(m22) * p.y + tY));
}

// Translation does not count for a size, and signs are kept: a quarter turn makes 10 x 5 into -5 x
// 10.
Size AffineTransform::transformSize(Size s) const
{
    return Size(float(double(m11) * s.width + double(m21) * s.height),
                float(double(m12) * s.width + double(m22) * s.height));
}

BezierPath AffineTransform::transformBezierPath(const BezierPath& path) const
{
    BezierPath p = path;
    p.transformUsingAffineTransform(*this);
    return p;
}

// Without a current context nothing happens, and the same holds for set().
void AffineTransform::concat() const
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->concat(*this);
}

void AffineTransform::set() const
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->setTransform(*this);
}

QTransform AffineTransform::toQTransform() const { return QTransform(m11, m12, m21, m22, tX, tY); }

// The projective parts of t are dropped, so only an affine one survives the round trip.
AffineTransform AffineTransform::fromQTransform(const QTransform& t)
{
    return AffineTransform(float(t.m11()), float(t.m12()), float(t.m21()), float(t.m22()), float(t.dx()),
                           float(t.dy()));
}

bool operator==(const AffineTransform& a, const AffineTransform& b)
{
    // Exact comparison without tolerance; a transform holding a NaN does not even equal itself.
    return a.m11 == b.m11 && a.m12 == b.m12 && a.m21 == b.m21 && a.m22 == b.m22 && a.tX == b.tX
        && a.tY == b.tY;
}

} // namespace kit
