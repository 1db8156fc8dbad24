/*
 * Checks label kinds: their table of sizes, folds and hole diameters, the paths built from them,
 * and the pixels they draw. Sizes and positions are in points, with y upwards; the print bleed is
 * stored in millimetres and converted. The geometry tests probe points on either side of an edge
 * or compare bounds and corners. The drawing tests create a LabelImage first, because it makes its
 * context current, then set colours and draw, call finish, and only then read pixels. Two drawing
 * tests rely on the default bleed of 2 mm, so the settings test resets the shared defaults after
 * each case.
 */
#include "model/QBLabelSpec.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

namespace {

using kit::Point;
using kit::Rect;

// Absorbs single-precision rounding in sizes and folds that the table gives to at most four
// decimals.
constexpr float kTol = 0.001f;

// The expected values for one kind, in points. The centre is the diameter of the spindle hole and
// is 0 for kinds that are not discs; folds are x positions and vFolds are y positions.
struct KindRow {
    int index;
    const char* type;
    float width;
    float height;
    bool disc;
    float centre;
    std::vector<float> folds;
    std::vector<float> vFolds;
};

const std::vector<KindRow>& kindTable()
{
    // Row order matters: each index must be the position at which getSpec finds the kind. The
    // table is built on the first call and then shared by reference.
    static const std::vector<KindRow> rows = {
        {0, "Disc", 336, 336, true, 42, {111}, {}},
        {1, "CDCover", 342, 342, false, 0, {}, {}},
        {2, "CDTrayInsert", 426, 335, false, 0, {18, 408}, {}},
        {3, "CDDoubleCover", 684, 342, false, 0, {342}, {}},
        {4, "CDSlimInsert", 400, 348.5f, false, 0, {3}, {}},
        {5, "CDSpine", 337, 15.7f, false, 0, {}, {}},
        {6, "CDCore", 115, 115, true, 42, {93.5f}, {}},
        {7, "DVDCover", 778, 520, false, 0, {371, 407}, {}},
        {8, "DVDDoubleInsert", 720, 533, false, 0, {360}, {}},
        {9, "DVDSlimCover", 754, 521.575f, false, 0, {368.5f, 385.51f}, {}},
        {10, "CDMini", 230, 230, true, 42, {201.7f}, {}},
        {11, "CDBusinessCard", 230, 180, true, 42, {}, {}},
        {12, "SuperJewelBoxCDTrayInsertOutside", 428.0315f, 368.5039f, false, 0, {18.4252f, 409.6063f}, {12.7559f, 355.748f}},
        {13, "SuperJewelBoxCDTrayInsertInside", 428.0315f, 368.5039f, false, 0, {18.4252f, 409.6063f}, {12.7559f, 355.748f}},
        {14, "SuperJewelBoxDVDBooklet", 680.3149f, 504.5669f, false, 0, {340.1575f}, {}},
        {15, "SuperJewelBoxDVDTrayInsertOutside", 426.3307f, 564.0945f, false, 0, {17.5748f, 408.7559f}, {17.5748f, 546.5197f}},
        {16, "SuperJewelBoxDVDTrayInsertInside", 426.3307f, 564.0945f, false, 0, {17.5748f, 408.7559f}, {17.5748f, 546.5197f}},
        {17, "VHSSpine", 429, 57.5f, false, 0, {}, {}},
        {18, "VHSWrap", 743, 547, false, 0, {331, 412}, {}},
        {19, "VHSFace", 225, 132.5f, false, 0, {}, {}},
    };
    return rows;
}

TEST(QBLabelSpec, TableOfKinds)
{
    // A wrong count stops the test here, before getSpec is asked for indices that may not exist.
    ASSERT_EQ(QBLabelSpec::getNumberOfSpecs(), 20);
    for (const KindRow& row : kindTable()) {
        SCOPED_TRACE(row.type);
        const QBLabelSpecPtr spec = QBLabelSpec::getSpec(row.index);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->getType(), QString::fromLatin1(row.type));
        EXPECT_NEAR(spec->size().width, row.width, kTol);
        EXPECT_NEAR(spec->size().height, row.height, kTol);
        EXPECT_EQ(spec->isCircular(), row.disc);
        EXPECT_FLOAT_EQ(spec->getCenterDiameter(), row.centre);
        // The count is asserted first, so that the loop compares like with like and the
        // past-the-end checks below really start at the end.
        ASSERT_EQ(spec->getNumberOfFolds(), int(row.folds.size()));
        for (size_t i = 0; i < row.folds.size(); ++i)
            EXPECT_NEAR(spec->getFold(int(i)), row.folds[i], kTol);
        ASSERT_EQ(spec->getNumberOfVerticalFolds(), int(row.vFolds.size()));
        for (size_t i = 0; i < row.vFolds.size(); ++i)
            EXPECT_NEAR(spec->getVerticalFold(int(i)), row.vFolds[i], kTol);
        // Past the end of either list: -1.
        EXPECT_EQ(spec->getFold(int(row.folds.size())), -1.0f);
        // A negative index gets the same -1 answer as one past the end, so callers can tell it
        // from a real fold, which lies at 0 or beyond.
        EXPECT_EQ(spec->getFold(-1), -1.0f);
        EXPECT_EQ(spec->getVerticalFold(int(row.vFolds.size())), -1.0f);

        // Both lookups find the same shared kind.
        EXPECT_EQ(QBLabelSpec::getSpecType(QString::fromLatin1(row.type)), spec);
        EXPECT_EQ(QBLabelSpec::indexOfSpecType(QString::fromLatin1(row.type)), row.index);
    }
}

TEST(QBLabelSpec, LookupsOfAbsentKinds)
{
    // Near misses in case, a trailing space and an empty name: lookup by type is an exact
    // comparison, with no trimming or case folding.
    const struct {
        const char* type;
    } absent[] = {{"disc"}, {"DISC"}, {""}, {"Disc "}, {"CDcover"}};
    for (const auto& c : absent) {
        EXPECT_EQ(QBLabelSpec::getSpecType(QString::fromLatin1(c.type)), nullptr) << c.type;
        // The index for an absent type is the largest 32-bit int, not -1, so a test for a negative
        // result would miss it.
        EXPECT_EQ(QBLabelSpec::indexOfSpecType(QString::fromLatin1(c.type)), 2147483647) << c.type;
    }
    EXPECT_EQ(QBLabelSpec::getSpec(-1), nullptr);
    // Valid indices run from 0 to 19, so 20 is the first one past the end.
    EXPECT_EQ(QBLabelSpec::getSpec(20), nullptr);
}

TEST(QBLabelSpec, NamedTypesAndClassValues)
{
    // Some accessor names differ from the type string they return: cdBooklet gives "CDDoubleCover"
    // and dvdBooklet gives "DVDDoubleInsert". The strings are lookup keys, so each must also
    // resolve to a kind.
    const struct {
        QString value;
        const char* expected;
    } names[] = {
        {QBLabelSpec::disc(), "Disc"},
        {QBLabelSpec::cdSpine(), "CDSpine"},
        {QBLabelSpec::cdBooklet(), "CDDoubleCover"},
        {QBLabelSpec::dvdBooklet(), "DVDDoubleInsert"},
        {QBLabelSpec::superJewelDVDBooklet(), "SuperJewelBoxDVDBooklet"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(n.value, QString::fromLatin1(n.expected));
        EXPECT_TRUE(QBLabelSpec::getSpecType(n.value)) << n.expected;
    }
    // Width and height are maximised separately: 778 comes from DVDCover and 564.0945 from the
    // super jewel DVD trays, so no single kind has this size.
    EXPECT_FLOAT_EQ(QBLabelSpec::maxElementDimensions().width, 778.0f);
    EXPECT_NEAR(QBLabelSpec::maxElementDimensions().height, 564.0945f, kTol);
    EXPECT_FLOAT_EQ(QBLabelSpec::defaultTextRegionInset(), 6.0f);
}

TEST(QBLabelSpec, FoldsChainAndKeepTheirOrder)
{
    auto spec = QBLabelSpec::newWithType(QStringLiteral("Custom"), 100, 50);
    EXPECT_EQ(spec->getNumberOfFolds(), 0);
    // Each call returns the spec itself, which allows the chain. Folds keep the order in which
    // they were added, so 70 stays before 30 and nothing is sorted.
    spec->foldAt(70).foldAt(30).vFoldAt(10);
    ASSERT_EQ(spec->getNumberOfFolds(), 2);
    EXPECT_EQ(spec->getFold(0), 70.0f);
    EXPECT_EQ(spec->getFold(1), 30.0f);
    EXPECT_EQ(spec->getVerticalFold(0), 10.0f);
    EXPECT_FALSE(spec->isCircular());

    // With three arguments the one diameter serves as both width and height, giving 80 by 80. The
    // four-argument form below takes a separate height and cuts the circle down to it.
    auto disc = QBLabelSpec::newDiscWithType(QStringLiteral("Round"), 80, 20);
    EXPECT_TRUE(disc->isCircular());
    EXPECT_EQ(disc->size(), kit::Size(80, 80));
    auto chopped = QBLabelSpec::newDiscWithType(QStringLiteral("Chopped"), 80, 60, 20);
    EXPECT_EQ(chopped->size(), kit::Size(80, 60));
}

// Points of a shape: which must be inside and which outside.
struct Probe {
    Point point;
    bool inside;
};

void expectProbes(const kit::BezierPath& path, const std::vector<Probe>& probes)
{
    for (const Probe& p : probes)
        EXPECT_EQ(path.containsPoint(p.point), p.inside) << "(" << p.point.x << ", " << p.point.y << ")";
}

// The hole sits a quarter point right of and above the exact centre.
constexpr float kDiscHoleCentre = 168.25f;

TEST(QBLabelSpec, DiscShapes)
{
    const QBLabelSpecPtr disc = QBLabelSpec::getSpecType(QStringLiteral("Disc"));
    ASSERT_TRUE(disc);
    const float c = kDiscHoleCentre;
    // Expected radii for a disc 336 wide with a 42-point hole. The core hole is 42 / 2 = 21, and
    // the large ring is half the fold at 111, 55.5. The named hole sizes inset both edges by 6:
    // 55.5 + 6 = 61.5 or 21 + 6 = 27 inside, 168 - 6 = 162 outside. User insets of 10 and 20 give
    // 31 and 148. A bleed of 5 works the other way, shrinking the hole to 16 and growing the edge
    // to 173.
    const struct {
        const char* name;
        kit::BezierPath path;
        float holeRadius;
        float outerRadius;
    } cases[] = {
        {"core", disc->pathViaRect(std::nullopt, 0, true, -1, std::nullopt), 21, 168},
        {"large hole ring", disc->pathViaRect(std::nullopt, 0, false, -1, std::nullopt), 55.5f, 168},
        {"large hole size", disc->pathFromHoleSize(LARGEHOLE, -1), 61.5f, 162},
        {"small hole size", disc->pathFromHoleSize(SMALLHOLE, -1), 27, 162},
        {"no hole size", disc->pathFromHoleSize(NOHOLE, -1), 27, 162},
        {"user insets", disc->pathFromHoleSize(QBHoleSize{_OTHERHOLE, 10, 20}, -1), 31, 148},
        {"bleed", disc->pathViaRect(std::nullopt, 5, true, -1, std::nullopt), 16, 173},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Under the even-odd rule a point in the hole lies within both circles and counts as
        // outside, whichever way the circles are drawn.
        EXPECT_EQ(k.path.windingRule(), kit::WindingRule::EvenOdd);
        // Probes sit one point to either side of an edge. Those for the hole are measured from c
        // and those for the rim from 168, because the two circles do not share a centre.
        expectProbes(k.path, {
                                 {Point(c + k.holeRadius - 1, c), false},
                                 {Point(c, c - k.holeRadius + 1), false},
                                 {Point(c + k.holeRadius + 1, c), true},
                                 {Point(168 - k.outerRadius + 1, 168), true},
                                 {Point(168 - k.outerRadius - 1, 168), false},
                                 {Point(168, 168 + k.outerRadius + 1), false},
                             });
        const Rect bounds = k.path.bounds();
        EXPECT_NEAR(bounds.width(), 2 * k.outerRadius, 0.01);
    }
}

TEST(QBLabelSpec, BusinessCardIsAChoppedDisc)
{
    const QBLabelSpecPtr card = QBLabelSpec::getSpecType(QStringLiteral("CDBusinessCard"));
    ASSERT_TRUE(card);
    // The shape is a circle of diameter 230 around (115, 90), cut to a height of 180. At the cut
    // the half chord is sqrt(115² - 90²), about 71.6, which gives the flat from 43.4 to 186.6 used
    // below.
    const kit::BezierPath path = card->pathViaRect(std::nullopt, 0, true, -1, std::nullopt);
    const Rect b = path.bounds();
    EXPECT_NEAR(b.minX(), 0, 0.01);
    EXPECT_NEAR(b.maxX(), 230, 0.01);
    EXPECT_NEAR(b.minY(), 0, 0.01);
    EXPECT_NEAR(b.maxY(), 180, 0.01);
    expectProbes(path, {
                           {Point(1, 90), true},      // left edge of the 230-point circle
                           {Point(115, 179), true},   // the top flat
                           {Point(50, 179), true},    // the flat runs from 43.4 to 186.6
                           {Point(40, 179), false},
                           {Point(20, 5), false},     // inside the rectangle, outside the circle
                           {Point(115.25f, 90.25f), false}, // the 42-point hole
                           {Point(115.25f + 22, 90.25f), true},
                       });
}

TEST(QBLabelSpec, SectionsOfFoldedKinds)
{
    const QBLabelSpecPtr tray = QBLabelSpec::getSpecType(QStringLiteral("CDTrayInsert"));
    const QBLabelSpecPtr cover = QBLabelSpec::getSpecType(QStringLiteral("CDCover"));
    // Section -1 is the whole label; otherwise folds at 18 and 408 split the 426-point width into
    // parts 0, 1 and 2. Bleed widens a part on all four sides, even at a fold: part 1 with bleed 4
    // starts at 18 - 4 = 14 and is 390 + 8 = 398 wide.
    const struct {
        QBLabelSpecPtr spec;
        int section;
        float bleed;
        Rect expected;
    } cases[] = {
        {tray, -1, 0, Rect(0, 0, 426, 335)},
        {tray, 0, 0, Rect(0, 0, 18, 335)},
        {tray, 1, 0, Rect(18, 0, 390, 335)},
        {tray, 2, 0, Rect(408, 0, 18, 335)},
        {tray, 5, 0, Rect(408, 0, 18, 335)}, // past the last part: the last part
        {tray, 1, 4, Rect(14, -4, 398, 343)},
        {cover, -1, 2, Rect(-2, -2, 346, 346)},
        {cover, 0, 0, Rect(0, 0, 342, 342)}, // no folds: one part
        {cover, 3, 0, Rect(0, 0, 342, 342)},
    };
    for (const auto& c : cases) {
        const Rect b = c.spec->pathViaRect(std::nullopt, c.bleed, true, c.section, std::nullopt).bounds();
        EXPECT_EQ(b, c.expected) << c.spec->getType().toStdString() << " section " << c.section;
    }
}

TEST(QBLabelSpec, InverseRectangleCoversTheOutside)
{
    // Passing a rectangle turns the shape inside out: the path then covers what lies in the
    // rectangle but not on the label. This one spans -50 to 450 on both axes, so it encloses the
    // labels tested here.
    const Rect around(-50, -50, 500, 500);
    const QBLabelSpecPtr cover = QBLabelSpec::getSpecType(QStringLiteral("CDCover"));
    expectProbes(cover->pathViaRect(around, 0, true, -1, std::nullopt),
                 {{Point(-10, 10), true}, {Point(100, 100), false}, {Point(400, 10), true}});

    const QBLabelSpecPtr disc = QBLabelSpec::getSpecType(QStringLiteral("Disc"));
    expectProbes(disc->pathViaRect(around, 0, true, -1, std::nullopt),
                 {
                     {Point(2, 2), true},                           // outside the disc, inside the rectangle
                     {Point(60, 168), false},                       // the label itself
                     {Point(kDiscHoleCentre, kDiscHoleCentre), true}, // the hole is not label
                     {Point(-60, 0), false},                        // outside the rectangle
                 });

    const QBLabelSpecPtr tray = QBLabelSpec::getSpecType(QLatin1String(QBLabelSpec::SUPERJEWELCDTRAYOUT));
    // (2, 2) is within the tray's bounding box but in a notched corner, so it belongs to the
    // outside.
    expectProbes(tray->pathViaRect(around, 0, true, -1, std::nullopt),
                 {{Point(2, 2), true}, {Point(100, 100), false}});
}

// Lists the first point of each element except the closing one. That is the full corner list only
// for outlines made of straight segments; a curve would contribute just one of its three points.
const QVector<Point> pointsOf(const kit::BezierPath& path)
{
    QVector<Point> pts;
    for (qsizetype i = 0; i < path.elementCount(); ++i) {
        Point p[3];
        if (path.elementAtIndex(i, p) != kit::BezierPath::ElementType::ClosePath)
            pts.append(p[0]);
    }
    return pts;
}

TEST(QBLabelSpec, TrayCornersGrowByTheirSideOfTheThresholds)
{
    // At the thresholds themselves and just below them: CD trays 217 and
    // 187 points, DVD trays 216.576 and 286.56.
    const struct {
        bool dvd;
        double x, y;
    } thresholds[] = {{false, 217.0, 187.0}, {true, 216.576, 286.56}};
    // The first single-precision value not below a threshold.
    auto atOrAbove = [](double t) {
        // Conversion to float may round a threshold such as 216.576 down, which would land on the
        // wrong side of it. In that case the next float up is taken; 217 and 187 are exact and
        // stay as they are.
        float f = float(t);
        return double(f) < t ? std::nextafter(f, 1e9f) : f;
    };
    const float b = 5.0f;
    for (const auto& t : thresholds) {
        SCOPED_TRACE(t.dvd ? "dvd" : "cd");
        const Point on(atOrAbove(t.x), atOrAbove(t.y));
        // A coordinate at or above its threshold moves up by the bleed and one below it moves
        // down: x = 217 becomes 222 for a CD tray, while a value just under 217 becomes about 212.
        const Point at = QBLabelSpec::trayCornerWithBleed(on, t.dvd, b);
        EXPECT_FLOAT_EQ(at.x, on.x + b);
        EXPECT_FLOAT_EQ(at.y, on.y + b);
        // Since the value above is the smallest float not below the threshold, its neighbour
        // towards zero is the largest one below it, so the pair pins the comparison exactly.
        const float x = std::nextafter(on.x, 0.0f), y = std::nextafter(on.y, 0.0f);
        const Point below = QBLabelSpec::trayCornerWithBleed(Point(x, y), t.dvd, b);
        EXPECT_FLOAT_EQ(below.x, x - b);
        EXPECT_FLOAT_EQ(below.y, y - b);
        // Each axis is judged on its own: x shrinks here while y grows.
        const Point mixed = QBLabelSpec::trayCornerWithBleed(Point(x, on.y + 1), t.dvd, b);
        EXPECT_FLOAT_EQ(mixed.x, x - b);
        EXPECT_FLOAT_EQ(mixed.y, on.y + 1 + b);
    }
}

TEST(QBLabelSpec, SuperJewelOutlinesGrowOutwards)
{
    // The centre is only used to decide which way a corner should move, so half the label's size,
    // rounded, is precise enough.
    const struct {
        const char* name;
        kit::BezierPath (*outline)(float);
        Point centre;
    } kinds[] = {
        {"cd outside", &QBLabelSpec::superJewelBoxOutsidePathWithBleed, Point(214.0f, 184.25f)},
        {"cd inside", &QBLabelSpec::superJewelBoxInsidePathWithBleed, Point(214.0f, 184.25f)},
        {"dvd outside", &QBLabelSpec::superDVDTrayOutsidePathWithBleed, Point(213.17f, 282.05f)},
        {"dvd inside", &QBLabelSpec::superDVDTrayInsidePathWithBleed, Point(213.17f, 282.05f)},
    };
    // 2 mm in points, the same as the default print bleed.
    const float b = 5.6692915f;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const QVector<Point> plain = pointsOf(k.outline(0));
        const QVector<Point> grown = pointsOf(k.outline(b));
        // Both lists need their 16 corners before the loop indexes them in step.
        ASSERT_EQ(plain.size(), 16);
        ASSERT_EQ(grown.size(), 16);
        for (int i = 0; i < 16; ++i) {
            // Every corner moves away from the middle on both axes.
            EXPECT_FLOAT_EQ(grown[i].x, plain[i].x + (plain[i].x < k.centre.x ? -b : b)) << i;
            EXPECT_FLOAT_EQ(grown[i].y, plain[i].y + (plain[i].y < k.centre.y ? -b : b)) << i;
        }
    }

    // The first CD tray corner is (0, 10.5) mm; the inside kind is mirrored.
    const QVector<Point> outside = pointsOf(QBLabelSpec::superJewelBoxOutsidePathWithBleed(0));
    const QVector<Point> inside = pointsOf(QBLabelSpec::superJewelBoxInsidePathWithBleed(0));
    EXPECT_NEAR(outside[0].x, 0, kTol);
    EXPECT_NEAR(outside[0].y, 29.7638f, kTol);
    // The mirror runs across the label's width of 428.0315, so x becomes width minus x while y is
    // unchanged. Corners must also keep their order for this pairwise comparison to hold.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(inside[i].x, 428.0315f - outside[i].x, kTol) << i;
        EXPECT_FLOAT_EQ(inside[i].y, outside[i].y) << i;
    }

    // The label shape is the outline: the notched corners lie outside it,
    // and sections and hole sizes do not matter.
    const QBLabelSpecPtr tray = QBLabelSpec::getSpecType(QLatin1String(QBLabelSpec::SUPERJEWELCDTRAYOUT));
    // The first call differs from the second in its core flag, section and hole size, yet the
    // paths must be equal.
    const kit::BezierPath shape = tray->pathViaRect(std::nullopt, 0, false, 2, LARGEHOLE);
    EXPECT_EQ(shape, tray->pathViaRect(std::nullopt, 0, true, -1, std::nullopt));
    expectProbes(shape, {{Point(5, 5), false}, {Point(56, 56), true}, {Point(420, 10), false}, {Point(420, 100), true}});
}

// The print bleed is read from the settings file of a private config home.
TEST(QBLabelSpec, BleedFromSettings)
{
    // The stored value is in millimetres and is multiplied by 2.8346457 to get points, so 3 gives
    // 8.503937. A missing value means 2 mm, whereas a stored 0 is respected as no bleed, and
    // negative values are clamped to 0.
    const struct {
        std::optional<QVariant> stored;
        float expected;
    } cases[] = {
        {std::nullopt, 5.6692915f},
        {QVariant(3.0), 8.503937f},
        {QVariant(0.0), 0.0f},
        {QVariant(2.5), 2.5f * 2.8346457f},
        {QVariant(-4.0), 0.0f}, // a negative bleed would eat into the label
    };
    for (const auto& c : cases) {
        qmtest::TempTree tree;
        tree.activate();
        // Reset only after the new tree is active, so that bleed() reads this case's file and not
        // settings loaded earlier.
        kit::Defaults::resetStandard();
        const QString file = kit::Paths::settingsFile(kit::Bundle::mainBundle()->bundleIdentifier());
        ASSERT_FALSE(file.isEmpty());
        QVariantMap settings;
        // An unrelated key keeps the file from being empty, so the first case tests a missing key
        // in an existing file.
        settings.insert(QStringLiteral("other"), 1);
        if (c.stored)
            settings.insert(QStringLiteral("printbleed"), *c.stored);
        ASSERT_TRUE(kit::PropertyList::writeFile(file, settings));
        EXPECT_FLOAT_EQ(QBLabelSpec::bleed(), c.expected) << (c.stored ? c.stored->toDouble() : -1);
        // Leaves no settings from this case behind for the next case or for the drawing tests.
        kit::Defaults::resetStandard();
    }
}

// ---- drawing

// A white image of the label with a margin, drawn at `scale` pixels a point,
// with the label's origin at (margin, margin).
class LabelImage {
public:
    LabelImage(kit::Size size, float margin, float scale)
        : margin_(margin), scale_(scale),
          image_(int((size.width + 2 * margin) * scale), int((size.height + 2 * margin) * scale), QImage::Format_ARGB32)
    {
        // The context is made current by the scope before the translation, because concat acts on
        // the current context. From then on label point (0, 0) lies at (margin, margin), leaving
        // room to see what is drawn outside the label.
        image_.fill(Qt::white);
        context_ = kit::GraphicsContext::forImage(&image_, scale);
        scope_ = std::make_unique<kit::GraphicsContext::Scope>(context_.get());
        kit::AffineTransform t;
        t.translate(margin, margin);
        t.concat();
    }
    // The pixel under a label point (y up).
    QColor at(float x, float y) const
    {
        // Image rows count from the top, so y is flipped. With a height of 356, margin 10 and
        // scale 1, label point (0, 0) is column 10 and row 356 - 1 - 10 = 345.
        const int px = int((x + margin_) * scale_);
        const int py = image_.height() - 1 - int((y + margin_) * scale_);
        return image_.pixelColor(px, py);
    }
    // Whether any pixel within `radius` points of a label point is dark.
    bool darkNear(float x, float y, float radius) const
    {
        // Walks a square around the point in steps of one pixel; a radius of 0 reads a single
        // pixel. The lightness limit also accepts grey from antialiased thin lines, and pure red
        // or blue, whose lightness is about half.
        for (float dx = -radius; dx <= radius; dx += 1 / scale_)
            for (float dy = -radius; dy <= radius; dy += 1 / scale_)
                if (at(x + dx, y + dy).lightness() < 200)
                    return true;
        return false;
    }
    void finish()
    {
        // The scope holds a plain pointer to the context, so it has to go first. Pixels are read
        // after this call, once drawing has ended.
        scope_.reset();
        context_.reset();
    }

private:
    float margin_;
    float scale_;
    // Declared before the context that draws into it, so it is destroyed after the context and the
    // scope.
    QImage image_;
    std::unique_ptr<kit::GraphicsContext> context_;
    std::unique_ptr<kit::GraphicsContext::Scope> scope_;
};

TEST(QBLabelSpecDrawing, ClipToDiscLeavesTheHoleAndOutsideBlank)
{
    const QBLabelSpecPtr disc = QBLabelSpec::getSpecType(QStringLiteral("Disc"));
    LabelImage img(disc->size(), 10, 1);
    disc->addClip(std::nullopt, false);
    kit::Color::blackColor().set();
    // The fill covers the entire image, margin included, so whatever stays white was kept out by
    // the clip.
    kit::BezierPath::bezierPathWithRect(Rect(-10, -10, 356, 356)).fill();
    img.finish();

    const struct {
        Point p;
        bool black;
    } probes[] = {
        {Point(60, 168), true},                               // in the ring
        {Point(168, 300), true},
        {Point(kDiscHoleCentre, kDiscHoleCentre), false},     // in the hole
        {Point(kDiscHoleCentre + 15, kDiscHoleCentre), false},
        {Point(kDiscHoleCentre + 25, kDiscHoleCentre), true}, // just beyond the hole
        {Point(5, 5), false},                                 // outside the disc
        {Point(330, 330), false},
        {Point(-5, 168), false},
    };
    for (const auto& p : probes)
        EXPECT_EQ(img.at(p.p.x, p.p.y) == QColor(Qt::black), p.black) << p.p.x << ", " << p.p.y;
}

TEST(QBLabelSpecDrawing, ClipWithBleedAndBackground)
{
    const QBLabelSpecPtr cover = QBLabelSpec::getSpecType(QStringLiteral("CDCover"));
    // No "printbleed" setting: 2 mm.
    LabelImage img(cover->size(), 20, 1);
    // The clip reaches 5.67 points past the 342-point label, from about -5.67 to 347.67, and is
    // painted red at once. The black fill comes afterwards and covers it only up to x = 151.
    cover->addClip(std::nullopt, true, kit::Color::calibratedRGB(1, 0, 0, 1));
    kit::Color::blackColor().set();
    kit::BezierPath::bezierPathWithRect(Rect(-20, -20, 171, 382)).fill(); // the left half, past the edges
    img.finish();

    EXPECT_EQ(img.at(-3, 100), QColor(Qt::black)); // within the bleed
    EXPECT_EQ(img.at(-8, 100), QColor(Qt::white)); // beyond it
    EXPECT_EQ(img.at(100, 100), QColor(Qt::black));
    EXPECT_EQ(img.at(250, 100), QColor(Qt::red));  // background, not covered by the fill
    EXPECT_EQ(img.at(344, 100), QColor(Qt::red));  // background reaches into the bleed
    EXPECT_EQ(img.at(350, 100), QColor(Qt::white));
}

TEST(QBLabelSpecDrawing, FoldsAreDashed)
{
    const QBLabelSpecPtr tray = QBLabelSpec::getSpecType(QStringLiteral("CDTrayInsert"));
    LabelImage img(tray->size(), 10, 2);
    kit::Color::blackColor().set();
    tray->draw(std::nullopt, 4); // folds at width 2
    img.finish();

    // Dashes of 5 and gaps of 2 repeat every 7 points from the bottom edge. The radius is 0
    // because the gap is so narrow that a wider search could touch a neighbouring dash.
    EXPECT_TRUE(img.darkNear(18, 2.5f, 0));   // first dash: 0 to 5
    EXPECT_FALSE(img.darkNear(18, 6, 0));     // gap: 5 to 7
    EXPECT_TRUE(img.darkNear(408, 9.5f, 0));  // second dash: 7 to 12
    EXPECT_FALSE(img.darkNear(200, 100, 3));  // nothing in the middle of a panel
    EXPECT_TRUE(img.darkNear(0, 100, 0.5f));  // the outline
}

TEST(QBLabelSpecDrawing, CrossHairsAtTheCentreOfEveryPanel)
{
    const QBLabelSpecPtr tray = QBLabelSpec::getSpecType(QStringLiteral("CDTrayInsert"));
    LabelImage img(tray->size(), 10, 4);
    kit::Color::blackColor().set();
    tray->drawCenterCrossHairs();
    img.finish();

    // Half the height of 335. The x values below are the middles of the panels 0 to 18, 18 to 408
    // and 408 to 426.
    const float y = 167.5f;
    for (float x : {9.0f, 213.0f, 417.0f}) {
        EXPECT_TRUE(img.darkNear(x, y, 0.25f)) << x;
        EXPECT_TRUE(img.darkNear(x - 6, y, 0.25f)) << x;  // horizontal arm
        EXPECT_TRUE(img.darkNear(x, y + 6, 0.25f)) << x;  // vertical arm
        EXPECT_FALSE(img.darkNear(x + 5, y + 5, 1)) << x; // between the arms
    }
    // Wide panels have arms of 12 and 9; the narrow ones end at their edges.
    EXPECT_TRUE(img.darkNear(213 + 11, y, 0.25f));
    // The search begins at 13 points from the centre, just past the 12-point arm; the vertical
    // check below begins at 10, past the 9-point arm.
    EXPECT_FALSE(img.darkNear(213 + 13.5f, y, 0.5f));
    EXPECT_TRUE(img.darkNear(213, y + 8, 0.25f));
    EXPECT_FALSE(img.darkNear(213, y + 10.5f, 0.5f));
    EXPECT_FALSE(img.darkNear(9 + 10.5f, y, 0.5f));
    EXPECT_FALSE(img.darkNear(150, y, 1));
}

TEST(QBLabelSpecDrawing, DiscOutlineAndHoleGuides)
{
    const QBLabelSpecPtr disc = QBLabelSpec::getSpecType(QStringLiteral("Disc"));
    // Guides appear only for NOHOLE and for a user-defined hole. The insets of 6 in the last case
    // put its outer guide at 168 - 6 = 162, the radius searched below.
    const struct {
        std::optional<QBHoleSize> hole;
        bool guides;
    } cases[] = {
        {std::nullopt, false}, {LARGEHOLE, false}, {SMALLHOLE, false}, {NOHOLE, true},
        {QBHoleSize{_OTHERHOLE, 6, 6}, true},
    };
    for (const auto& c : cases) {
        LabelImage img(disc->size(), 10, 2);
        kit::Color::blackColor().set();
        disc->draw(c.hole, 2);
        img.finish();
        const float cx = kDiscHoleCentre;
        EXPECT_TRUE(img.darkNear(0, 168, 0.5f));           // outer edge
        EXPECT_TRUE(img.darkNear(cx + 21, cx, 0.5f));      // spindle hole
        EXPECT_FALSE(img.darkNear(cx + 70, cx, 2));        // nothing inside the ring
        // The guides are dashed circles 6 points inside the edge and around
        // the hole: look along a stretch of them for a dash.
        bool outerGuide = false;
        // Starts at the left of the circle and follows it upwards for 0.2 radians, about 32 points
        // of arc, in steps of 1.6. A single probe could fall into a gap between dashes and miss a
        // guide that is there.
        for (float a = 0; a < 0.2f && !outerGuide; a += 0.01f)
            outerGuide = img.darkNear(168 - 162 * std::cos(a), 168 + 162 * std::sin(a), 0.25f);
        EXPECT_EQ(outerGuide, c.guides) << (c.hole ? c.hole->holeType : -1);
    }
}

TEST(QBLabelSpecDrawing, DrawOrClipOnly)
{
    const QBLabelSpecPtr cover = QBLabelSpec::getSpecType(QStringLiteral("CDCover"));
    for (bool clipOnly : {false, true}) {
        LabelImage img(cover->size(), 20, 4);
        kit::Color::redColor().set();
        cover->drawOrClipOnly(clipOnly);
        kit::Color::calibratedRGB(0, 0, 1, 1).set();
        // The strip crosses the bottom edge to show that the clip with bleed is set in both modes.
        // It stays clear of x = 0, where the red outline is looked for.
        kit::BezierPath::bezierPathWithRect(Rect(100, -20, 50, 382)).fill();
        img.finish();
        EXPECT_EQ(img.at(120, -4), QColor(Qt::blue)) << clipOnly;  // within the bleed
        EXPECT_EQ(img.at(120, -10), QColor(Qt::white)) << clipOnly; // beyond it
        // The outline is drawn unless clipping only.
        EXPECT_EQ(img.darkNear(0, 200, 0.5f), !clipOnly);
    }
}

} // namespace
