/*
 * Builds the fixed table of label kinds once, on first use, and turns a kind's size, folds and
 * hole into paths for clipping, filling and stroking. Lookups by index or type string hand out
 * shared pointers into that table. The clip methods and pathFromHoleSize get their shape from
 * pathViaRect, which branches into discs, stepped tray outlines and plain rectangles; draw builds
 * its own paths from the same helpers, so a change of shape must reach both. The print bleed is
 * not stored with a kind but read from the user defaults whenever bleed() is called.
 */
#include "model/QBLabelSpec.h"

#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Defaults.h"
#include "model/ShapeExtensions2.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using kit::BezierPath;
using kit::Point;
using kit::Rect;

namespace {

// The settings key of the print bleed in millimetres, written by the Paper
// preference pane.
constexpr float kPointsPerMillimetre = 2.8346457f;
constexpr float kDefaultBleed = 5.6692915f; // 2 mm
constexpr float kDefaultTextRegionInset = 6.0f;

// At this width the folds of a rectangular label come out as wide as its outline, because half of
// 0.25 lies below kMinFoldWidth.
constexpr float kDefaultMainLineWidth = 0.25f;
constexpr float kFoldDash[] = {5.0f, 2.0f};
constexpr float kMinGuideWidth = 0.125f;
constexpr float kMinFoldWidth = 0.25f;
constexpr float kCrossHairWidth = 0.2f;
constexpr float kCrossHairHalfWidth = 12.0f;
// Three quarters of kCrossHairHalfWidth, the same ratio drawCenterCrossHairs uses for shrunken
// crosses, so the size does not jump where the two cases meet.
constexpr float kCrossHairHalfHeight = 9.0f;

// The tray outlines are drawn from millimetres with this factor.
constexpr double kTrayPointsPerMillimetre = 2.83464567;

// The corners must follow each other around the outline, since trayPath joins them in this order.
// The thresholds run through the middle region of the shape, away from any corner, and must stay
// clear of the mirrored corners as well.
struct TrayOutline {
    double coords[16][2]; // millimetres, in drawing order
    // Equals the largest x in coords, so that mirroring maps the range 0 to width onto itself.
    double width;         // millimetres, for mirroring the Inside kinds
    double thresholdX;    // points: below it a point moves left with the bleed
    double thresholdY;    // points: below it a point moves down
};

constexpr TrayOutline superJewelCoords = {
    {{0, 10.5}, {0, 119.5}, {6.5, 119.5}, {6.5, 125.5}, {13.5, 125.5}, {13.5, 130}, {128, 130}, {128, 113.5},
     {151, 113.5}, {151, 16.5}, {128, 16.5}, {128, 0}, {13.5, 0}, {13.5, 4.5}, {6.5, 4.5}, {6.5, 10.5}},
    151,
    217,
    187,
};

constexpr TrayOutline superDVDCoords = {
    {{0, 12.2}, {6.2, 12.2}, {6.2, 6.2}, {13.2, 6.2}, {13.2, 0}, {127.7, 0}, {127.7, 18.3}, {150.4, 18.3},
     {150.4, 180.7}, {127.7, 180.7}, {127.7, 199}, {13.2, 199}, {13.2, 192.8}, {6.2, 192.8}, {6.2, 186.8},
     {0, 186.8}},
    150.4,
    216.576,
    286.56,
};

// Moving each corner diagonally by the bleed shifts every edge outwards, including those of the
// steps, because both ends of an edge fall on the same side of the threshold that governs it. A
// coordinate equal to its threshold counts as right or up.
Point growTrayCorner(Point p, const TrayOutline& outline, float bleed)
{
    return Point(p.x < outline.thresholdX ? p.x - bleed : p.x + bleed,
                 p.y < outline.thresholdY ? p.y - bleed : p.y + bleed);
}

BezierPath trayPath(const TrayOutline& outline, bool mirrored, float bleed)
{
    BezierPath path;
    for (int i = 0; i < 16; ++i) {
        // Mirroring happens before the threshold test, so a corner moves by the side it ends up
        // on. With the CD tray, x = 128 mm is about 362.8 points and moves right; mirrored it is
        // 23 mm, about 65.2 points, and moves left.
        const double mmX = mirrored ? outline.width - outline.coords[i][0] : outline.coords[i][0];
        const Point corner = growTrayCorner(Point(float(mmX * kTrayPointsPerMillimetre),
                                                  float(outline.coords[i][1] * kTrayPointsPerMillimetre)),
                                            outline, bleed);
        if (i == 0)
            path.moveToPoint(corner);
        else
            path.lineToPoint(corner);
    }
    path.closePath();
    return path;
}

// Whole or half millimetres of the super-jewel kinds, in single precision.
float mm(double millimetres)
{
    return float(millimetres * 72.0 / 25.4);
}

struct Table {
    std::vector<std::shared_ptr<QBLabelSpec>> specs;
    kit::Size maxDimensions;
};

// The function-local static is filled on the first call and is constant from then on. The
// initialiser must not call anything that uses table() itself, such as getSpec, because the static
// is still under construction.
const Table& table()
{
    static const Table t = [] {
        Table table;
        auto& s = table.specs;
        // The first list holds x positions of vertical fold lines, or hole diameters for a disc;
        // the second holds y positions of horizontal folds. The order of the add calls fixes the
        // index that getSpec and indexOfSpecType work with, so inserting a kind in the middle
        // renumbers those after it.
        auto add = [&s](std::shared_ptr<QBLabelSpec> spec, std::initializer_list<float> folds,
                        std::initializer_list<float> vFolds = {}) {
            for (float f : folds)
                spec->foldAt(f);
            for (float v : vFolds)
                spec->vFoldAt(v);
            s.push_back(std::move(spec));
        };
        add(QBLabelSpec::newDiscWithType(QLatin1String(QBLabelSpec::discString), 336, 42), {111});
        add(QBLabelSpec::newWithType(QStringLiteral("CDCover"), 342, 342), {});
        add(QBLabelSpec::newWithType(QStringLiteral("CDTrayInsert"), 426, 335), {18, 408});
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::cdBookletString), 684, 342), {342});
        add(QBLabelSpec::newWithType(QStringLiteral("CDSlimInsert"), 400, 348.5f), {3});
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::cdSpineString), 337, 15.7f), {});
        add(QBLabelSpec::newDiscWithType(QStringLiteral("CDCore"), 115, 42), {93.5f});
        add(QBLabelSpec::newWithType(QStringLiteral("DVDCover"), 778, 520), {371, 407});
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::dvdBookletString), 720, 533), {360});
        add(QBLabelSpec::newWithType(QStringLiteral("DVDSlimCover"), 754, 521.575f), {368.5f, 385.51f});
        add(QBLabelSpec::newDiscWithType(QStringLiteral("CDMini"), 230, 42), {201.7f});
        // Three numbers select the overload with a separate height, here 230 by 180 with a
        // 42-point hole. There is no fold, so this disc has no large hole and pathViaRect keeps
        // the centre diameter even when core is false.
        add(QBLabelSpec::newDiscWithType(QStringLiteral("CDBusinessCard"), 230, 180, 42), {});
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::SUPERJEWELCDTRAYOUT), mm(151), mm(130)),
            {mm(6.5), mm(144.5)}, {mm(4.5), mm(125.5)});
        // The Inside kind can share the folds of the Outside one because they lie symmetrically:
        // 6.5 mm from the left and 151 - 144.5 = 6.5 mm from the right.
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::SUPERJEWELCDTRAYIN), mm(151), mm(130)),
            {mm(6.5), mm(144.5)}, {mm(4.5), mm(125.5)});
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::superJewelDVDBookletString), mm(240), mm(178)),
            {mm(120)});
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::SUPERJEWELDVDTRAYOUT), mm(150.4), mm(199)),
            {mm(6.2), mm(144.2)}, {mm(6.2), mm(192.8)});
        add(QBLabelSpec::newWithType(QLatin1String(QBLabelSpec::SUPERJEWELDVDTRAYIN), mm(150.4), mm(199)),
            {mm(6.2), mm(144.2)}, {mm(6.2), mm(192.8)});
        add(QBLabelSpec::newWithType(QStringLiteral("VHSSpine"), 429, 57.5f), {});
        add(QBLabelSpec::newWithType(QStringLiteral("VHSWrap"), 743, 547), {331, 412});
        add(QBLabelSpec::newWithType(QStringLiteral("VHSFace"), 225, 132.5f), {});

        // Width and height are maximised separately, so the result need not match any one kind:
        // the width of 778 comes from DVDCover, the height of about 564.1 from the DVD trays.
        for (const auto& spec : s) {
            table.maxDimensions.width = std::max(table.maxDimensions.width, spec->size().width);
            table.maxDimensions.height = std::max(table.maxDimensions.height, spec->size().height);
        }
        return table;
    }();
    return t;
}

} // namespace

// ---- the table

QString QBLabelSpec::disc() { return QLatin1String(discString); }
QString QBLabelSpec::cdSpine() { return QLatin1String(cdSpineString); }
QString QBLabelSpec::cdBooklet() { return QLatin1String(cdBookletString); }
QString QBLabelSpec::dvdBooklet() { return QLatin1String(dvdBookletString); }
QString QBLabelSpec::superJewelDVDBooklet() { return QLatin1String(superJewelDVDBookletString); }

float QBLabelSpec::defaultTextRegionInset() { return kDefaultTextRegionInset; }

kit::Size QBLabelSpec::maxElementDimensions() { return table().maxDimensions; }

int QBLabelSpec::getNumberOfSpecs() { return int(table().specs.size()); }

QBLabelSpecPtr QBLabelSpec::getSpec(int index)
{
    const auto& specs = table().specs;
    // The sign is tested before the cast to size_t, which would turn a negative index into a huge
    // one. notFound also fails this test, so an unsuccessful indexOfSpecType can be passed
    // straight on and gives null.
    if (index < 0 || index >= int(specs.size()))
        return nullptr;
    return specs[size_t(index)];
}

QBLabelSpecPtr QBLabelSpec::getSpecType(const QString& type)
{
    const auto& specs = table().specs;
    // The search runs from the back while indexOfSpecType runs from the front. The type strings in
    // the table are distinct, so both find the same kind; with a duplicate they would disagree.
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
        if ((*it)->type_ == type)
            return *it;
    }
    return nullptr;
}

int32_t QBLabelSpec::indexOfSpecType(const QString& type)
{
    const auto& specs = table().specs;
    for (size_t i = 0; i < specs.size(); ++i) {
        if (specs[i]->type_ == type)
            return int32_t(i);
    }
    return notFound;
}

float QBLabelSpec::bleed()
{
    const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    // The presence test comes first so that a missing setting gives the default, while a stored 0
    // is kept as no bleed.
    if (!defaults->objectForKey(QLatin1String(WFQuillmarkPrefsPrintBleed)).isValid())
        return kDefaultBleed;
    const float millimetres = defaults->floatForKey(QLatin1String(WFQuillmarkPrefsPrintBleed));
    // A damaged settings file must not push the outline to infinity or turn
    // it inside out.
    if (!std::isfinite(millimetres))
        return kDefaultBleed;
    // A setting of 3 mm gives about 8.5 points; -1 mm is raised to 0.
    return std::max(0.0f, millimetres * kPointsPerMillimetre);
}

BezierPath QBLabelSpec::superJewelBoxOutsidePathWithBleed(float bleed)
{
    return trayPath(superJewelCoords, false, bleed);
}

BezierPath QBLabelSpec::superJewelBoxInsidePathWithBleed(float bleed)
{
    return trayPath(superJewelCoords, true, bleed);
}

BezierPath QBLabelSpec::superDVDTrayOutsidePathWithBleed(float bleed)
{
    return trayPath(superDVDCoords, false, bleed);
}

BezierPath QBLabelSpec::superDVDTrayInsidePathWithBleed(float bleed)
{
    return trayPath(superDVDCoords, true, bleed);
}

// Takes points as they lie in the finished outline, so a corner of an Inside kind has to be
// mirrored already when it is passed in.
Point QBLabelSpec::trayCornerWithBleed(Point corner, bool dvd, float bleed)
{
    return growTrayCorner(corner, dvd ? superDVDCoords : superJewelCoords, bleed);
}

// ---- making kinds

QBLabelSpec::QBLabelSpec(const QString& type, float width, float height, bool circular, float centerDiameter)
    : type_(type), size_(width, height), isCircular_(circular), centerDiameter_(centerDiameter)
{
}

// The constructor is private, which rules out std::make_shared; the factories therefore pass a
// plain new to the shared pointer.
std::shared_ptr<QBLabelSpec> QBLabelSpec::newWithType(const QString& type, float width, float height)
{
    return std::shared_ptr<QBLabelSpec>(new QBLabelSpec(type, width, height, false, 0));
}

std::shared_ptr<QBLabelSpec> QBLabelSpec::newDiscWithType(const QString& type, float width, float centerDiameter)
{
    return std::shared_ptr<QBLabelSpec>(new QBLabelSpec(type, width, width, true, centerDiameter));
}

std::shared_ptr<QBLabelSpec> QBLabelSpec::newDiscWithType(const QString& type, float width, float height,
                                                          float centerDiameter)
{
    return std::shared_ptr<QBLabelSpec>(new QBLabelSpec(type, width, height, true, centerDiameter));
}

// Folds are kept in the order added and are not sorted. sectionRect takes neighbouring entries as
// the left and right edge of a part, so they must be added from left to right.
QBLabelSpec& QBLabelSpec::foldAt(float x)
{
    folds_.push_back(x);
    return *this;
}

QBLabelSpec& QBLabelSpec::vFoldAt(float y)
{
    vFolds_.push_back(y);
    return *this;
}

float QBLabelSpec::getFold(int index) const
{
    return index >= 0 && index < int(folds_.size()) ? folds_[size_t(index)] : -1.0f;
}

float QBLabelSpec::getVerticalFold(int index) const
{
    return index >= 0 && index < int(vFolds_.size()) ? vFolds_[size_t(index)] : -1.0f;
}

// ---- geometry helpers

Rect QBLabelSpec::sectionRect(int section) const
{
    const float w = size_.width;
    const float h = size_.height;
    // A negative section, or a label without folds, means the whole label.
    if (section < 0 || folds_.empty())
        return Rect(0, 0, w, h);
    // A section past the last fold is taken as the last part, from the last
    // fold to the right edge.
    const int n = int(folds_.size());
    // For DVDCover, 778 wide with folds at 371 and 407, section 0 spans 0 to 371, section 1 the 36
    // points between the folds, and section 2 or anything higher 407 to 778. Horizontal folds play
    // no part, so a section has the full height.
    const int s = std::min(section, n);
    const float right = s < n ? folds_[size_t(s)] : w;
    const float left = s > 0 ? folds_[size_t(s - 1)] : 0.0f;
    return Rect(left, 0, right - left, h);
}

Rect QBLabelSpec::holeSquare(float d) const
{
    // For a 42-point hole in the 336-point disc this gives (336 - 42 + 0.5) / 2 = 147.25, where
    // the exact centre would need 147. Outlines and strokes both come through here, so they share
    // the same offset and stay aligned.
    const float x = float((double(size_.width) - d + 0.5) * 0.5);
    const float y = float((double(size_.height) - d + 0.5) * 0.5);
    return Rect(x, y, d, d);
}

void QBLabelSpec::appendDiscOutline(BezierPath& path, const Rect& r) const
{
    // The label's own size decides, not the rectangle passed in. Callers change both sides of the
    // rectangle by the same amount, so a square kind still gets a circle.
    if (size_.width == size_.height)
        path.appendBezierPathWithOvalInRect(r);
    else
        path.appendBezierPath(bezierPathWithChoppedCircleInRect(r));
}

bool QBLabelSpec::isSuperJewelTray() const
{
    return type_ == QLatin1String(SUPERJEWELCDTRAYOUT) || type_ == QLatin1String(SUPERJEWELCDTRAYIN)
           || type_ == QLatin1String(SUPERJEWELDVDTRAYOUT) || type_ == QLatin1String(SUPERJEWELDVDTRAYIN);
}

// Call this only after isSuperJewelTray has answered true: a type that matches none of the three
// tests falls through to the DVD Inside outline.
BezierPath QBLabelSpec::superJewelOutline(float bleed) const
{
    if (type_ == QLatin1String(SUPERJEWELCDTRAYOUT))
        return superJewelBoxOutsidePathWithBleed(bleed);
    if (type_ == QLatin1String(SUPERJEWELCDTRAYIN))
        return superJewelBoxInsidePathWithBleed(bleed);
    if (type_ == QLatin1String(SUPERJEWELDVDTRAYOUT))
        return superDVDTrayOutsidePathWithBleed(bleed);
    return superDVDTrayInsidePathWithBleed(bleed);
}

// ---- outlines

BezierPath QBLabelSpec::pathViaRect(const std::optional<Rect>& inverseAreaRect, float bleedOffset, bool core,
                                    int section, const std::optional<QBHoleSize>& holeSize) const
{
    const float w = size_.width;
    const float h = size_.height;
    const float b = bleedOffset;
    BezierPath path;

    // Discs ignore section, since their folds are hole diameters and do not divide the label into
    // parts.
    if (isCircular_) {
        Rect outer(0, 0, w, h);
        if (holeSize) {
            const float o = holeSize->outerInset;
            outer = Rect(o, o, w - 2 * o, h - 2 * o);
        }
        // For the 336-point disc, core gives a hole of 42 and otherwise the first fold gives 111.
        // An inner inset of 2 then widens these to 46 or 115, as it applies on both sides.
        float d = centerDiameter_;
        if (!core && !folds_.empty())
            d = folds_.front();
        if (holeSize)
            d += 2 * holeSize->innerInset;

        if (inverseAreaRect)
            path.appendBezierPathWithRect(*inverseAreaRect);
        // The bleed widens the printed ring both ways: the outer edge grows while the hole
        // shrinks. With the default bleed of about 5.67 points a 42-point hole becomes about 30.7
        // across.
        appendDiscOutline(path, outer.insetBy(-b, -b));
        // A bleed wider than the hole's radius covers the hole entirely.
        const Rect hole = holeSquare(d).insetBy(b, b);
        if (!hole.isEmpty())
            path.appendBezierPathWithOvalInRect(hole);
        // Under even-odd, the ring lies inside one outline and the hole inside two, so only the
        // ring is filled. An enclosing inverse rectangle adds one to each count, which leaves the
        // ring empty and fills the hole and the surroundings.
        path.setWindingRule(kit::WindingRule::EvenOdd);
        return path;
    }

    // Trays ignore section, core and holeSize; the outline covers the whole label.
    if (isSuperJewelTray()) {
        if (inverseAreaRect) {
            path.appendBezierPathWithRect(*inverseAreaRect);
            path.setWindingRule(kit::WindingRule::EvenOdd);
        }
        path.appendBezierPath(superJewelOutline(b));
        return path;
    }

    const Rect part = sectionRect(section);
    if (inverseAreaRect) {
        path.appendBezierPathWithRect(*inverseAreaRect);
        path.setWindingRule(kit::WindingRule::EvenOdd);
    }
    // The growth applies to all four sides of a part, so with a bleed a section also reaches
    // across its folds into its neighbours.
    path.appendBezierPathWithRect(part.insetBy(-b, -b));
    return path;
}

BezierPath QBLabelSpec::pathFromHoleSize(QBHoleSize holeSize, int section) const
{
    // Both insets of the hole size still apply, whichever hole is chosen.
    return pathViaRect(std::nullopt, 0, holeSize.holeType != _LARGEHOLE, section, holeSize);
}

// ---- drawing

void QBLabelSpec::addClip(const std::optional<Rect>& inverseAreaRect, bool bleed) const
{
    // The parameter named bleed hides the static method, hence the qualified call. The defaults
    // are not consulted when it is false.
    pathViaRect(inverseAreaRect, bleed ? QBLabelSpec::bleed() : 0.0f, true, -1, std::nullopt).addClip();
}

void QBLabelSpec::addClip(const std::optional<Rect>& inverseAreaRect, bool bleed,
                          const std::optional<kit::Color>& background) const
{
    const BezierPath path = pathViaRect(inverseAreaRect, bleed ? QBLabelSpec::bleed() : 0.0f, true, -1,
                                        std::nullopt);
    // The fill comes before the clip but is still limited by any clip already in force. The colour
    // stays current in the context afterwards.
    if (background) {
        background->set();
        path.fill();
    }
    path.addClip();
}

// The folds of a rectangular label have no effect here; the false for core matters only to discs.
void QBLabelSpec::addClipForFold(const std::optional<Rect>& inverseAreaRect, bool bleed) const
{
    pathViaRect(inverseAreaRect, bleed ? QBLabelSpec::bleed() : 0.0f, false, -1, std::nullopt).addClip();
}

void QBLabelSpec::draw(const std::optional<QBHoleSize>& holeSize) const
{
    draw(holeSize, kDefaultMainLineWidth);
}

void QBLabelSpec::draw(const std::optional<QBHoleSize>& holeSize, float mainStrokeWidth) const
{
    const float w = size_.width;
    const float h = size_.height;
    const float m = mainStrokeWidth;
    BezierPath path;
    path.setLineWidth(m);

    if (isCircular_) {
        appendDiscOutline(path, Rect(0, 0, w, h));
        path.appendBezierPathWithOvalInRect(holeSquare(centerDiameter_));
        path.setWindingRule(kit::WindingRule::EvenOdd);
        path.stroke();

        // Each fold of a disc is stroked as a dashed circle of that diameter, not as a line.
        if (!folds_.empty()) {
            path.removeAllPoints();
            path.setLineDash(kFoldDash, 2, 0);
            for (float f : folds_)
                path.appendBezierPathWithOvalInRect(holeSquare(f));
            path.stroke();
        }

        // Guides for the margins of no hole and of the user's own insets; the
        // large and small holes show none.
        if (holeSize && !QBEqualHoleSize(*holeSize, LARGEHOLE) && !QBEqualHoleSize(*holeSize, SMALLHOLE)) {
            const float o = holeSize->outerInset;
            const float inner = holeSize->innerInset;
            path.removeAllPoints();
            path.setLineDash(kFoldDash, 2, 0);
            path.setLineWidth(std::max(kMinGuideWidth, m / 2));
            appendDiscOutline(path, Rect(o, o, w - 2 * o, h - 2 * o));
            // Insetting the square by -inner gives the same circle as adding twice the inset to
            // the diameter in pathViaRect, so the guide lies on the edge that pathFromHoleSize
            // produces.
            path.appendBezierPathWithOvalInRect(holeSquare(centerDiameter_).insetBy(-inner, -inner));
            path.stroke();
        }
        return;
    }

    if (isSuperJewelTray())
        path.appendBezierPath(superJewelOutline(0));
    else
        path.appendBezierPathWithRect(Rect(0, 0, w, h));
    path.stroke();

    const float foldWidth = std::max(kMinFoldWidth, m / 2);
    if (!folds_.empty()) {
        path.removeAllPoints();
        path.setLineDash(kFoldDash, 2, 0);
        path.setLineWidth(foldWidth);
        for (float f : folds_) {
            path.moveToPoint(Point(f, 0));
            path.relativeLineToPoint(Point(0, h));
        }
        path.stroke();
    }
    if (!vFolds_.empty()) {
        path.removeAllPoints();
        path.setLineDash(kFoldDash, 2, 0);
        path.setLineWidth(foldWidth);
        for (float v : vFolds_) {
            path.moveToPoint(Point(0, v));
            path.relativeLineToPoint(Point(w, 0));
        }
        path.stroke();
    }
}

void QBLabelSpec::drawOrClipOnly(bool clipOnly) const
{
    if (!clipOnly) {
        kit::Color::blackColor().set();
        // Stroking has to come before the clip. With a bleed of 0 the clip edge runs along the
        // middle of the outline and would cut away half of its width.
        draw(std::nullopt);
    }
    addClip(std::nullopt, true);
}

void QBLabelSpec::drawCenterCrossHairs() const
{
    const float h = size_.height;
    BezierPath path;
    path.setLineWidth(kCrossHairWidth);
    const int sections = int(folds_.size()) + 1;
    for (int s = 0; s < sections; ++s) {
        // A disc's fold is a diameter, so sectionRect would give a meaningless part; the cross
        // goes to the centre of the whole disc instead.
        const Rect part = isCircular_ ? Rect(0, 0, size_.width, h) : sectionRect(s);
        const Point c(part.minX() + part.width() / 2, h / 2);
        // Half the shorter side limits both arms, so the cross stays inside a narrow part. The
        // 18-point flap of CDTrayInsert gives arms of 9 and 6.75, its 390-point middle the full 12
        // and 9.
        const float spread = std::min(part.width(), h) / 2;
        const float halfWidth = spread < kCrossHairHalfWidth ? spread : kCrossHairHalfWidth;
        const float halfHeight = spread < kCrossHairHalfWidth ? spread * 0.75f : kCrossHairHalfHeight;
        path.moveToPoint(Point(c.x - halfWidth, c.y));
        path.lineToPoint(Point(c.x + halfWidth, c.y));
        path.moveToPoint(Point(c.x, c.y - halfHeight));
        path.lineToPoint(Point(c.x, c.y + halfHeight));
    }
    path.stroke();
}
