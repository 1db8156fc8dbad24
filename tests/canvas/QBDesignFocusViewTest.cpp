// The canvas as a view: geometry and zoom, drawing, binding a design, the
// undo glue and the grid settings.
#include "CanvasFixture.h"

#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "model/services/WFImportControllerInterface.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextView.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/WFTracks.h"

#include <cmath>
#include <limits>

using namespace canvastest;

namespace {

// A canvas as the document view of a plain scroll view of the frame size.
struct ScrolledCanvas {
    // The scrollers are switched on before the content bounds are read, so the canvas starts at
    // the reduced size: a 415 point frame leaves 400.
    explicit ScrolledCanvas(kit::Size scrollFrame, bool scrollers = true)
    {
        scroll = std::make_unique<kit::ScrollView>(kit::Rect(kit::ZeroPoint, scrollFrame));
        scroll->setHasHorizontalScroller(scrollers);
        scroll->setHasVerticalScroller(scrollers);
        canvas = new QBDesignFocusView(scroll->contentView()->bounds());
        scroll->setDocumentView(canvas);
    }
    std::unique_ptr<kit::ScrollView> scroll;
    // Not deleted here: the canvas is handed to the scroll view as its document view.
    QBDesignFocusView* canvas = nullptr;
};

std::shared_ptr<QBDesignDocument> designOfKind(const QString& type)
{
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setCurrentNthDesignElementNamed(type, 0);
    return doc;
}

// An item that answers a selection outline (as text boxes do).
class OutlinedRect : public QBRectItem {
public:
    using QBRectItem::QBRectItem;
    // The outline runs 3 points outside the item, so a rectangle at (60, 60, 40, 40) answers (57,
    // 57, 46, 46). That lets a test probe a pixel which only the outline can colour.
    std::optional<kit::BezierPath> selectionOutlinePath(QBDesignElement*) const override
    {
        return kit::BezierPath::bezierPathWithRect(drawnBounds().insetBy(-3, -3));
    }
};

// The tolerance is absolute and inclusive, so it suits values around one, such as zoom factors.
bool near(float a, float b, float tolerance = 1e-3f)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

// ---- geometry

TEST(CanvasGeometry, FrameAndBoundsForLabelContentAndZoom)
{
    struct Case {
        const char* kind;
        kit::Size scrollFrame; // content = frame less 15 points per scroller
        float zoom;
        kit::Rect frame;
        kit::Rect bounds;
        bool scrollers = true;
    };
    // The bounds have the frame's size times the zoom, with the label centred in them. The disc is
    // 336 wide, so 400 points leave (400 - 336) / 2 = 32 on each side, hence the origin -32. At
    // zoom 2 the same frame shows 800 points and the origin is -(800 - 336) / 2 = -232. When the
    // label does not fit, 8 points remain around it: 336 + 16 = 352, and the frame starts at (300
    // - 352) / 2 = -26.
    const std::vector<Case> cases = {
        // Fits: the surround grows and the frame fills the content.
        {"Disc", {415, 415}, 1.0f, {0, 0, 400, 400}, {-32, -32, 400, 400}},
        // Too big: a frame wider than the content, centred on what shows.
        {"Disc", {315, 315}, 1.0f, {-26, -26, 352, 352}, {-8, -8, 352, 352}},
        // Magnified: half the points per screen point.
        {"Disc", {415, 415}, 2.0f, {0, 0, 400, 400}, {-232, -232, 800, 800}},
        // A small kind shrunk, in a wide content area.
        {"CDCore", {415, 315}, 0.5f, {0, 0, 400, 300}, {-42.5f, -17.5f, 200, 150}},
        // Across fits, up does not.
        {"CDCover", {415, 215}, 1.0f, {0, -79, 400, 358}, {-29, -8, 400, 358}},
        // No scrollers shown: the frame fills the whole scroll view.
        {"Disc", {415, 415}, 1.0f, {0, 0, 415, 415}, {-39.5f, -39.5f, 415, 415}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ScrolledCanvas sc(c.scrollFrame, c.scrollers);
        sc.canvas->setDocument(designOfKind(QString::fromLatin1(c.kind)));
        sc.canvas->setZoom(c.zoom);
        EXPECT_EQ(sc.canvas->frame(), c.frame);
        EXPECT_EQ(sc.canvas->bounds(), c.bounds);
    }
}

// At zoom 1 and at zoom 2 the disc's frame is the same 400 square, so no step below may announce a
// frame change, even though the last one alters the bounds.
TEST(CanvasGeometry, AnEqualFrameIsNotSetAgain)
{
    ScrolledCanvas sc({415, 415});
    sc.canvas->setDocument(designOfKind(QStringLiteral("Disc")));
    sc.canvas->setZoom(1.0f);
    int frameChanges = 0;
    // Registered after the setup, so the changes made by the first layout are not counted.
    kit::NotificationCenter::defaultCenter().addObserver(
        &frameChanges, [&](const kit::Notification&) { ++frameChanges; },
        QString::fromLatin1(kit::ViewFrameDidChangeNotification), sc.canvas);
    sc.canvas->centerInView();
    sc.canvas->setZoom(1.0f);
    EXPECT_EQ(frameChanges, 0);
    sc.canvas->setZoom(2.0f); // the bounds change, the frame (filling the content) not
    EXPECT_EQ(frameChanges, 0);
    // The observer block refers to a local variable and the centre is shared, so the registration
    // has to go before the test returns.
    kit::NotificationCenter::defaultCenter().removeObserver(&frameChanges);
}

TEST(CanvasGeometry, WithoutADesignTheLabelIs400Square)
{
    ScrolledCanvas sc({315, 315});
    sc.canvas->setZoom(1.0f);
    // 400 points plus 8 on each side make 416, which is more than the 300 point content, so the
    // surround does not grow.
    EXPECT_EQ(sc.canvas->bounds(), kit::Rect(-8, -8, 416, 416));
}

TEST(CanvasGeometry, UnusableZoomChangesNothing)
{
    ScrolledCanvas sc({415, 415});
    sc.canvas->setDocument(designOfKind(QStringLiteral("Disc")));
    // A zoom other than the default of 1, so that falling back to the default would be noticed as
    // well.
    sc.canvas->setZoom(1.5f);
    const kit::Rect frame = sc.canvas->frame();
    const kit::Rect bounds = sc.canvas->bounds();
    for (float z : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        sc.canvas->setZoom(z);
        // This also catches a stored NaN, which compares unequal to everything.
        EXPECT_EQ(sc.canvas->zoomFactor(), 1.5f);
        EXPECT_EQ(sc.canvas->frame(), frame);
        EXPECT_EQ(sc.canvas->bounds(), bounds);
    }
}

TEST_F(WindowFixture, ZoomToFitGoesThroughThePanelWhichClampsIt)
{
    auto* scroll = new kit::ScrollView(kit::Rect(0, 0, 415, 315));
    scroll->setHasHorizontalScroller(true);
    scroll->setHasVerticalScroller(true);
    auto* canvas = new QBDesignFocusView(scroll->contentView()->bounds());
    scroll->setDocumentView(canvas);
    root->addSubview(scroll);
    // The panel must know the canvas before the design is bound, because binding already asks for
    // a fitting zoom and the panel passes the result back to the canvas.
    panel->canvas = canvas;
    canvas->setDocument(designOfKind(QStringLiteral("CDCore"))); // 115 square
    ASSERT_FALSE(panel->zooms.empty());
    // m = min(300 / 125, 400 / 125) = 2.4
    EXPECT_TRUE(near(panel->zooms.back(), 1.05f / 2.4f));
    // 1.05 / 2.4 is 0.4375. A smaller factor shows the label larger, so this 115 point label is
    // magnified to fill the view.
    EXPECT_TRUE(near(canvas->zoomFactor(), 1.05f / 2.4f));
    // With the minimum at 0.5 the same request for 0.4375 comes back to the canvas as 0.5.
    panel->minZoom = 0.5f;
    canvas->zoomToFit();
    EXPECT_EQ(canvas->zoomFactor(), 0.5f);
}

// The same content size and kind lead to 0.4375 when a panel is there; with no panel to carry the
// request, binding leaves the zoom alone.
TEST(CanvasGeometry, WithoutAPanelTheZoomStaysOne)
{
    ScrolledCanvas sc({415, 315});
    sc.canvas->setDocument(designOfKind(QStringLiteral("CDCore")));
    EXPECT_EQ(sc.canvas->zoomFactor(), 1.0f);
}

// ---- drawing

struct CanvasDrawing : ::testing::Test {
    ScrolledCanvas sc{kit::Size(415, 415)}; // bounds (-32, -32, 400, 400)
    std::shared_ptr<QBDesignDocument> doc = designOfKind(QStringLiteral("Disc"));
    // The zoom is set after binding, so the bounds noted above hold for each test. Tests add items
    // to doc afterwards, and the canvas draws them because it shares that design.
    void SetUp() override
    {
        sc.canvas->setDocument(doc);
        sc.canvas->setZoom(1.0f);
    }
};

TEST_F(CanvasDrawing, SurroundLabelAndBleedWash)
{
    // A black square across the bottom edge of the disc (centre 168, 168,
    // radius 168): inside the label it stays black, in the bleed washed.
    doc->currentObjectList().push_back(rectItem(kit::Rect(148, -20, 40, 60)));
    // The second argument chooses the drawing path: false renders the output, true the screen with
    // its selection handles.
    const QImage image = render(*sc.canvas, false);
    EXPECT_EQ(pixelAt(image, *sc.canvas, {-28, -28}).red(), 242); // surround
    EXPECT_EQ(pixelAt(image, *sc.canvas, {60, 168}), QColor(Qt::white)); // label
    EXPECT_EQ(pixelAt(image, *sc.canvas, {168, 20}).red(), 0);            // item inside
    // The square reaches down to y = -20, so it covers both probes below the label. At -3 it shows
    // through the wash as a grey, and at -12 it is cut off and only the surround remains.
    const int washed = pixelAt(image, *sc.canvas, {168, -3}).red();      // item in the bleed
    EXPECT_NEAR(washed, 153, 3);
    EXPECT_EQ(pixelAt(image, *sc.canvas, {168, -12}).red(), 242); // past the bleed
}

TEST_F(CanvasDrawing, OutlineAndTheCoreRingOfALargeHole)
{
    // The square is centred on the disc at (168, 168) and reaches 68 points each way, so every
    // ring probe below lies on it. It ends at y = 236, well clear of the outline probes.
    doc->currentObjectList().push_back(rectItem(kit::Rect(100, 100, 136, 136)));
    doc->setHoleSize(NOHOLE);
    const QImage small = render(*sc.canvas, false, 4.0f);
    doc->setHoleSize(LARGEHOLE);
    const QImage large = render(*sc.canvas, false, 4.0f);
    // The outline is stroked in black near the disc's edge.
    int darkest = 255;
    // The scan crosses the disc's upper edge at y = 336. Label and surround are both lighter than
    // 200, so only the stroked line can bring the minimum below that. Half point steps are two
    // pixels at scale 4, fine enough to meet a thin line.
    for (float y = 320; y < 340; y += 0.5f)
        darkest = std::min(darkest, pixelAt(small, *sc.canvas, {168, y}, 4.0f).red());
    EXPECT_LT(darkest, 200);
    // A large hole washes the ring between hole and core: the black item
    // there turns grey, while it stays black without the hole.
    const QBLabelSpecPtr spec = doc->currentLabelSpec();
    bool someRingPixelDiffers = false;
    // Probes run outwards from the centre in steps of 2 points, and one difference is enough. The
    // test therefore does not depend on the exact radii of the hole and the core.
    for (float r = 12; r < 60; r += 2) {
        const kit::Point p(168 + r, 168);
        if (pixelAt(small, *sc.canvas, p, 4.0f) != pixelAt(large, *sc.canvas, p, 4.0f))
            someRingPixelDiffers = true;
    }
    EXPECT_TRUE(someRingPixelDiffers);
}

namespace {

// The largest difference of one channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                             std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
        }
    }
    return most;
}

} // namespace

// On screen the bleed's wash is drawn from a kept image; the output draws
// it clipped and filled. Both must show the same pixels, including after
// a change the kept image was not made for.
TEST_F(CanvasDrawing, TheWashOnScreenShowsWhatTheClippedFillShows)
{
    struct Case {
        const char* kind;
        QBHoleSize hole;
        float scale;
        float turn;
        kit::Point shift;
    };
    // Fractional scales, turns and shifts put the label's edges between pixels, where a kept image
    // and a direct fill are most likely to differ.
    const std::vector<Case> cases = {
        {"Disc", NOHOLE, 1.0f, 0, {0, 0}},
        {"Disc", LARGEHOLE, 2.0f, 0, {0, 0}},
        {"Disc", SMALLHOLE, 0.37f, 0, {0, 0}},
        {"Disc", LARGEHOLE, 1.5f, 17, {0.3f, 0.45f}},
        {"Disc", NOHOLE, 1.0f, 0, {0.25f, 0.7f}},
        {"CDCover", NOHOLE, 1.25f, 0, {0, 0}},
        {"CDCover", NOHOLE, 1.0f, -30, {0.5f, 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " scale " << c.scale << " turn " << c.turn);
        auto design = designOfKind(QString::fromLatin1(c.kind));
        design->setHoleSize(c.hole);
        // Items across the edges, so that the wash falls on them.
        design->currentObjectList().push_back(rectItem(kit::Rect(148, -20, 40, 60)));
        // This item crosses the left edge at x = 0. Its three channels differ, so an error in one
        // of them cannot hide as it might on black.
        design->currentObjectList().push_back(
            rectItem(kit::Rect(-10, 100, 30, 80), 1, kit::Color::calibratedRGB(0.1f, 0.6f, 0.9f)));
        // Covers the disc's centre at (168, 168), where the hole sizes make a difference.
        design->currentObjectList().push_back(rectItem(kit::Rect(150, 150, 40, 40)));
        sc.canvas->setDocument(design);
        sc.canvas->setZoom(1.0f);
        const QImage printed = render(*sc.canvas, false, c.scale, c.turn, c.shift);
        // The first screen render may have to make the kept image and the second can reuse it.
        // Against the output a rounding difference of 1 is allowed, but the two screen renders
        // must be identical.
        const QImage first = render(*sc.canvas, true, c.scale, c.turn, c.shift);
        const QImage again = render(*sc.canvas, true, c.scale, c.turn, c.shift);
        EXPECT_LE(largestDifference(first, printed), 1);
        EXPECT_EQ(largestDifference(again, first), 0);
    }
    // The kept image follows the hole, the zoom and the label kind.
    auto design = designOfKind(QStringLiteral("Disc"));
    design->currentObjectList().push_back(rectItem(kit::Rect(100, 100, 136, 136)));
    design->setHoleSize(NOHOLE);
    sc.canvas->setDocument(design);
    sc.canvas->setZoom(1.0f);
    // The result is dropped. This render only leaves an image kept for the design without a hole,
    // which the next change makes stale.
    render(*sc.canvas, true, 2.0f, 0, {0, 0});
    // The hole changes on the design itself, without binding it again, so the canvas has to notice
    // at drawing time.
    design->setHoleSize(LARGEHOLE);
    EXPECT_LE(largestDifference(render(*sc.canvas, true, 2.0f, 0, {0, 0}),
                                render(*sc.canvas, false, 2.0f, 0, {0, 0})),
              1);
    // Render scale and hole stay as they were, so only the zoom tells the kept image apart from
    // the one now needed.
    sc.canvas->setZoom(0.5f);
    EXPECT_LE(largestDifference(render(*sc.canvas, true, 2.0f, 0, {0, 0}),
                                render(*sc.canvas, false, 2.0f, 0, {0, 0})),
              1);
    // The same design object is bound again with another kind current, so comparing design
    // pointers would not be enough to renew the kept image.
    design->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    sc.canvas->setDocument(design);
    EXPECT_LE(largestDifference(render(*sc.canvas, true, 2.0f, 0, {0, 0}),
                                render(*sc.canvas, false, 2.0f, 0, {0, 0})),
              1);
}

TEST_F(CanvasDrawing, HandlesOnlyOnScreen)
{
    auto item = rectItem(kit::Rect(100, 100, 80, 60), 1, kit::Color::blackColor());
    doc->currentObjectList().push_back(item);
    sc.canvas->select({item});
    const QImage screen = render(*sc.canvas, true, 2.0f);
    const QImage output = render(*sc.canvas, false, 2.0f);
    // Inside the handle square at a corner the screen shows the handle's
    // white face; the output only the black item.
    const kit::Point corner(100.5f, 100.5f);
    // The item is black, so the handle's white face stands out from it at the corner.
    EXPECT_NE(pixelAt(screen, *sc.canvas, corner, 2.0f), pixelAt(output, *sc.canvas, corner, 2.0f));
    EXPECT_EQ(pixelAt(output, *sc.canvas, corner, 2.0f).red(), 0);
    // Elsewhere the two agree.
    EXPECT_EQ(pixelAt(screen, *sc.canvas, {140, 130}, 2.0f), pixelAt(output, *sc.canvas, {140, 130}, 2.0f));
}

// Both items are white on the white label, so any other colour at a probe comes from an outline or
// a handle. Both are on layer 1, the one hidden below, but only the second is selected.
TEST_F(CanvasDrawing, AHiddenLayerLosesItsOutlinesButSelectedHandlesStay)
{
    auto outlined = std::make_shared<OutlinedRect>(kit::Rect(60, 60, 40, 40));
    outlined->setLayer(1);
    outlined->setColor(kit::Color::whiteColor());
    auto selected = rectItem(kit::Rect(200, 200, 40, 40), 1, kit::Color::whiteColor());
    doc->currentObjectList() = {outlined, selected};
    sc.canvas->select({selected});
    const kit::Point onOutline(60 - 3, 80); // the outline runs 3 points outside
    // 1.8 points to the left of the item's corner at x = 200, so the item itself cannot colour
    // this pixel.
    const kit::Point onHandle(198.2f, 200.5f); // the handle square's frame
    const QImage shown = render(*sc.canvas, true, 2.0f);
    EXPECT_NE(pixelAt(shown, *sc.canvas, onOutline, 2.0f), QColor(Qt::white));
    sc.canvas->setForegroundVisible(false);
    const QImage hidden = render(*sc.canvas, true, 2.0f);
    EXPECT_EQ(pixelAt(hidden, *sc.canvas, onOutline, 2.0f), QColor(Qt::white));
    EXPECT_EQ(pixelAt(hidden, *sc.canvas, onHandle, 2.0f), pixelAt(shown, *sc.canvas, onHandle, 2.0f));
    const QImage printed = render(*sc.canvas, false, 2.0f);
    // The output draws no handles, so this difference proves that the pixel compared above really
    // belonged to one and was not plain label in both images.
    EXPECT_NE(pixelAt(hidden, *sc.canvas, onHandle, 2.0f), pixelAt(printed, *sc.canvas, onHandle, 2.0f));
}

// Each grid line is a pair of path elements, its start and its end, which is why the loop advances
// by two and reads i and i + 1.
TEST_F(CanvasDrawing, GridLinesPassThroughTheLabelCentre)
{
    const std::optional<kit::BezierPath> path = sc.canvas->gridPath(18.0f, 1.0f);
    ASSERT_TRUE(path.has_value());
    int vertical = 0;
    for (qsizetype i = 0; i < path->elementCount(); i += 2) {
        kit::Point a[3], b[3];
        path->elementAtIndex(i, a);
        path->elementAtIndex(i + 1, b);
        // Equal x at both ends marks a vertical line; the others are taken as horizontal and
        // checked by their y.
        if (a[0].x == b[0].x) {
            ++vertical;
            // k is the distance from the centre in spacings and must be whole: x = 150 gives -1.
            const float k = (a[0].x - 168.0f) / 18.0f;
            EXPECT_NEAR(k, std::round(k), 1e-4) << a[0].x;
            // The first line may lie up to one spacing left of the visible edge at -32. Here it is
            // at -48, within the limit of -50, while the next one after the last would be at 384,
            // past the right edge at 368.
            EXPECT_GE(a[0].x, -32.0f - 18.0f);
            EXPECT_LT(a[0].x, 368.0f);
        } else {
            const float k = (a[0].y - 168.0f) / 18.0f;
            EXPECT_NEAR(k, std::round(k), 1e-4) << a[0].y;
        }
    }
    EXPECT_EQ(vertical, 24); // 168 - 12 * 18 = -48 ... 168 + 11 * 18 = 366
}

TEST_F(CanvasDrawing, BadSpacingsDrawABoundedNumberOfLines)
{
    const auto defaults = kit::Defaults::standard();
    const QString key = QString::fromLatin1(QBQuillmarkPrefsGridlineEvery);
    struct Case {
        QVariant stored;
        bool drawn;
    };
    // Zero, negative, NaN and missing values still yield a grid, through a usable spacing. A tiny
    // positive value yields no path at all: 400 points at 1e-6 would mean 400 million lines in
    // each direction.
    const std::vector<Case> cases = {
        {0.0, true}, {-5.0, true}, {std::numeric_limits<double>::quiet_NaN(), true}, {1e-6, false}, {QVariant(), true}};
    for (const Case& c : cases) {
        // An invalid QVariant stands for no stored value. The key has to be removed then, or the
        // previous case's 1e-6 would still be in force.
        if (c.stored.isValid())
            defaults->setObject(c.stored, key);
        else
            defaults->removeObjectForKey(key);
        const float spacing = QBDesignFocusView::gridSpacingSetting();
        const std::optional<kit::BezierPath> path = sc.canvas->gridPath(spacing, 1.0f);
        EXPECT_EQ(path.has_value(), c.drawn);
        if (path)
            EXPECT_LE(path->elementCount(), 2 * (400 / 18 + 2) * 2);
    }
    // Drawing itself ends, whatever is stored.
    defaults->setObject(1e-6, key);
    // The grid has to be shown, or the renders below would not reach the grid drawing. That they
    // return at all is the check for 1e-6.
    sc.canvas->toggleShowGrid();
    render(*sc.canvas, true);
    defaults->setObject(-5.0, key);
    render(*sc.canvas, true);
    // The stored -5 was replaced by a spacing of 18 when the grid was drawn.
    EXPECT_EQ(sc.canvas->lastGridValue(), 18.0f);
}

// ---- binding

TEST_F(WindowFixture, BindingTable)
{
    enum class Bind { Same, Other, None };
    struct Case {
        Bind bind;
        bool undoing;
        bool undoKept;
        bool zoomKept;
    };
    // Outside an undo, binding another design or none empties the undo history, while during an
    // undo the history stays. The zoom is fitted anew only for another design, in both situations.
    const std::vector<Case> cases = {
        {Bind::Same, false, true, true},  {Bind::Other, false, false, false}, {Bind::None, false, false, true},
        {Bind::Same, true, true, true},   {Bind::Other, true, true, false},   {Bind::None, true, true, true},
    };
    for (const Case& c : cases) {
        // The trace number holds the case: binding another design during an undo shows as 1 * 10 +
        // 1 = 11.
        SCOPED_TRACE(int(c.bind) * 10 + int(c.undoing));
        auto* scroll = new kit::ScrollView(kit::Rect(0, 0, 415, 315));
        scroll->setHasHorizontalScroller(true);
        scroll->setHasVerticalScroller(true);
        auto* canvas = new QBDesignFocusView(scroll->contentView()->bounds());
        scroll->setDocumentView(canvas);
        root->addSubview(scroll);
        panel->canvas = canvas;
        auto doc = designOfKind(QStringLiteral("CDCore"));
        auto item = rectItem(kit::Rect(10, 10, 20, 20));
        doc->currentObjectList().push_back(item);
        canvas->setDocument(doc);
        // Differs from the fitted zoom of 0.4375 for this kind and size, so a new fit cannot pass
        // for a kept zoom.
        canvas->setZoom(0.8f);
        canvas->select({item});
        int other = 0;
        // Puts one harmless step in the history, so that canUndo() afterwards tells whether
        // binding cleared it.
        undo.registerUndo(&other, [] {});
        undo.endEventGroupingNow();
        // Forgets the calls made by the first binding; only those of the binding under test are
        // looked at.
        panel->calls.clear();

        std::shared_ptr<QBDesignDocument> next = c.bind == Bind::Same ? doc
                                                 : c.bind == Bind::Other ? designOfKind(QStringLiteral("CDCover"))
                                                                         : nullptr;
        if (c.undoing) {
            // The binding runs as the action of a second step. undo() takes that step off the
            // history, so canUndo() stays true only if the harmless first step survived.
            undo.registerUndo(&other, [&] { canvas->setDocument(next); });
            undo.endEventGroupingNow();
            undo.undo();
        } else {
            canvas->setDocument(next);
        }
        EXPECT_EQ(undo.canUndo(), c.undoKept);
        // Even binding the same design again drops the selection.
        EXPECT_TRUE(canvas->selection().empty());
        if (c.zoomKept)
            EXPECT_EQ(canvas->zoomFactor(), 0.8f);
        else
            EXPECT_NE(canvas->zoomFactor(), 0.8f);
        if (c.bind == Bind::None) {
            EXPECT_TRUE(panel->called("hole:0:off"));
        } else {
            EXPECT_TRUE(panel->called(c.bind == Bind::Same ? "hole:" + std::to_string(doc->holeSize().holeType) + ":on"
                                                            : "hole:0:off"));
        }
        EXPECT_EQ(panel->called("zoom"), c.bind == Bind::Other);
        // The colour is set once, at the first binding.
        EXPECT_FALSE(panel->called("color"));
        // The actions refer to variables of this pass of the loop, while the undo manager lives on
        // in the fixture, so they are removed before those variables go.
        undo.removeAllActions();
        // Removal returns the ownership of the scroll view, which is then deleted so that the next
        // pass starts with a fresh one.
        delete scroll->removeFromSuperview().release();
    }
}

TEST_F(WindowFixture, FirstBindingTakesTheStoredColourElseBlack)
{
    const auto defaults = kit::Defaults::standard();
    // A readable colour, an unreadable one and none at all; the empty string makes the loop remove
    // the key.
    for (const QString& stored : {QStringLiteral("0.00, 0.50, 1.00, 1.00"), QStringLiteral("nonsense"), QString()}) {
        if (stored.isEmpty())
            defaults->removeObjectForKey(QStringLiteral("Color"));
        else
            defaults->setObject(stored, QStringLiteral("Color"));
        // Each pass needs a new canvas, because the stored colour is only taken at a canvas's
        // first binding.
        auto canvas = std::make_unique<QBDesignFocusView>(kit::Rect(0, 0, 100, 100));
        root->addSubview(canvas.get());
        panel->canvas = canvas.get();
        panel->calls.clear();
        canvas->setDocument(discDesign());
        ASSERT_TRUE(canvas->color().has_value());
        if (stored.startsWith(QLatin1String("0.00")))
            EXPECT_EQ(*canvas->color(), kit::Color::calibratedRGB(0, 0.5f, 1, 1));
        else
            EXPECT_EQ(*canvas->color(), kit::Color::blackColor());
        EXPECT_TRUE(panel->called("color"));
        EXPECT_TRUE(panel->called("changedLayer"));
        // Written back at termination.
        canvas->setDocument(nullptr);
        // The colour outlives the design that was just unbound. After an unreadable or missing
        // value, black is what gets written, so the bad text is replaced.
        canvas->applicationWillTerminate();
        EXPECT_EQ(defaults->stringForKey(QStringLiteral("Color")),
                  stored.startsWith(QLatin1String("0.00")) ? stored : QStringLiteral("0.00, 0.00, 0.00, 1.00"));
        // The local unique_ptr already owns the canvas, so the pointer handed back by the removal
        // is released to avoid deleting it twice.
        canvas->removeFromSuperview().release();
    }
}

TEST_F(WindowFixture, PreferredKindIsShownWhenTheDesignHasIt)
{
    auto doc = designOfKind(QStringLiteral("CDCover"));
    doc->currentObjectList().push_back(rectItem(kit::Rect(0, 0, 10, 10)));
    // Leaves the disc current, so that only the preference can bring the cover back at binding.
    doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    shell.preferred = QStringLiteral("CDCover");
    QBDesignFocusView canvas(kit::Rect(0, 0, 100, 100));
    canvas.setDocument(doc);
    EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("CDCover"));
    shell.preferred = QStringLiteral("DVDCover"); // the design has none
    // Unbinding first makes the next call a binding from nothing. An unknown preferred kind then
    // leaves the current one, the cover, in place.
    canvas.setDocument(nullptr);
    canvas.setDocument(doc);
    EXPECT_EQ(doc->currentDesignElementName(), QStringLiteral("CDCover"));
}

namespace {

// Answers with whatever the test put in its two fields, so the pending tracks and their origin can
// be set independently.
class FakeImport : public WFImportControllerInterface {
public:
    std::shared_ptr<WFTracks> tracks;
    bool fromImport = false;
    std::shared_ptr<WFTracks> draftTracks() const override { return tracks; }
    bool draftTracksFromImport() const override { return fromImport; }
};

// Makes count tracks titled from "Song 0" upwards. A count of zero gives an empty list, not a null
// pointer.
std::shared_ptr<WFTracks> tracksOf(int count)
{
    auto tracks = WFTracks::tracksWithTrackCount(count);
    for (int i = 0; i < count; ++i)
        tracks->addTrack(std::make_shared<QVariantMap>(QVariantMap{{QStringLiteral("TIT2"), QStringLiteral("Song %1").arg(i)}}));
    return tracks;
}

} // namespace

TEST_F(WindowFixture, PendingImportTracksGoOnlyToADesignWithoutTracks)
{
    FakeImport import;
    import.tracks = tracksOf(3);
    // The controller is registered globally by address, so it has to be cleared at the end, before
    // the local object is destroyed.
    WFImportControllerInterface::setImportController(&import);
    struct Case {
        int present;
        bool fromImport;
        bool taken;
    };
    // Tracks are taken only if the design has none and they come from an import. The second case
    // fails the origin, the third has two tracks of its own.
    for (const Case& c : std::vector<Case>{{0, true, true}, {0, false, false}, {2, true, false}}) {
        import.fromImport = c.fromImport;
        auto doc = discDesign();
        doc->setTracks(tracksOf(c.present));
        QBDesignFocusView canvas(kit::Rect(0, 0, 100, 100));
        canvas.setDocument(doc);
        // Compares pointers: a design that takes the tracks shares the very object that the import
        // offered.
        EXPECT_EQ(doc->tracks() == import.tracks, c.taken);
    }
    WFImportControllerInterface::setImportController(nullptr);
}

// ---- undo glue

struct UndoFixture : WindowFixture {
    QBDesignFocusView* canvas = nullptr;
    std::shared_ptr<QBDesignDocument> doc = discDesign();
    void SetUp() override
    {
        WindowFixture::SetUp();
        canvas = new QBDesignFocusView(kit::Rect(0, 0, 400, 400));
        root->addSubview(canvas);
        panel->canvas = canvas;
        canvas->setDocument(doc);
        // Binding may leave steps behind; the tests start from an empty history.
        undo.removeAllActions();
    }
    // Closes the open undo group, so that whatever was registered since the last call becomes one
    // step. Without it, separate actions could be undone together.
    void step() { undo.endEventGroupingNow(); }
};

TEST_F(UndoFixture, TypingInsideTheCanvasMovesTheChangeCount)
{
    auto* text = new kit::TextView(kit::Rect(10, 10, 200, 40));
    canvas->addSubview(text);
    ASSERT_TRUE(window->makeFirstResponder(text));
    const int before = doc->changeCount();
    text->insertText(QStringLiteral("ab"));
    step();
    // Two letters inserted by one call form one step, so the change count rises by 1 and not by 2.
    EXPECT_EQ(doc->changeCount(), before + 1);
    EXPECT_EQ(text->string(), QStringLiteral("ab"));
    undo.undo();
    EXPECT_EQ(doc->changeCount(), before);
    undo.redo();
    EXPECT_EQ(doc->changeCount(), before + 1);

    // A text view elsewhere changes nothing here.
    auto* outside = new kit::TextView(kit::Rect(420, 10, 200, 40));
    // This view hangs beside the canvas under the same root, so the canvas must tell steps from
    // its own text views apart from others in the window.
    root->addSubview(outside);
    ASSERT_TRUE(window->makeFirstResponder(outside));
    outside->insertText(QStringLiteral("x"));
    step();
    EXPECT_EQ(doc->changeCount(), before + 1);
}

TEST_F(UndoFixture, SetTracksUndoesAndRedoes)
{
    const std::shared_ptr<WFTracks> original = doc->tracks();
    const std::shared_ptr<WFTracks> replaced = tracksOf(2);
    const int before = doc->changeCount();
    // The step is compared by object identity: undo has to bring back the original list itself,
    // and redo the replacement, with the change count moving along.
    canvas->setTracks(replaced);
    step();
    EXPECT_EQ(doc->tracks(), replaced);
    EXPECT_EQ(doc->changeCount(), before + 1);
    // Setting tracks leaves the step without a name.
    EXPECT_EQ(undo.undoActionName(), QString());
    undo.undo();
    EXPECT_EQ(doc->tracks(), original);
    EXPECT_EQ(doc->changeCount(), before);
    undo.redo();
    EXPECT_EQ(doc->tracks(), replaced);
    EXPECT_EQ(doc->changeCount(), before + 1);
    EXPECT_TRUE(doc->trackPreview());
}

TEST_F(UndoFixture, ChangeImageRepForIsOneNamedStep)
{
    QImage red(20, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(40, 40, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    auto first = kit::ImageRep::imageRepWithBitmap(red, kit::Size(20, 10));
    auto second = kit::ImageRep::imageRepWithBitmap(blue, kit::Size(40, 40));
    auto item = QBImageItem::imageItemWithImage(first);
    ASSERT_TRUE(item);
    doc->currentObjectList().push_back(item);
    // A copy of the control points, so that undo can be checked to restore them exactly.
    const std::vector<kit::Point> before = item->points();
    const int count = doc->changeCount();
    canvas->changeImageRepForItem(item, second, false);
    step();
    EXPECT_EQ(item->imageRep(), second);
    EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuEditImage")));
    EXPECT_EQ(doc->changeCount(), count + 1);
    // The new picture sits about the old centre.
    EXPECT_EQ(item->centerPoint(), kit::Point(10, 5));
    EXPECT_NEAR(item->drawnBounds().width(), 40, 1e-4);
    undo.undo();
    EXPECT_EQ(item->imageRep(), first);
    EXPECT_EQ(item->points(), before);
    EXPECT_EQ(doc->changeCount(), count);
    undo.redo();
    EXPECT_EQ(item->imageRep(), second);
    EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuEditImage")));
}

TEST_F(WindowFixture, ACanvasThatLeavesLeavesNoObserverOrActionBehind)
{
    // Counted before the canvas exists, since the centre is shared and may already have other
    // observers.
    const int observers = kit::NotificationCenter::defaultCenter().observerCount();
    auto* canvas = new QBDesignFocusView(kit::Rect(0, 0, 100, 100));
    root->addSubview(canvas);
    auto doc = discDesign();
    canvas->setDocument(doc);
    canvas->setTracks(tracksOf(1));
    undo.endEventGroupingNow();
    EXPECT_TRUE(undo.canUndo());
    // Deleting the canvas has to take its undo step along, because undoing it later would call
    // into a view that is gone.
    delete canvas->removeFromSuperview().release();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(kit::NotificationCenter::defaultCenter().observerCount(), observers);

    // Outside any window nothing is registered at all.
    QBDesignFocusView loose(kit::Rect(0, 0, 100, 100));
    loose.setDocument(doc);
    // The tracks are set without a window, so there is no place to register a step and the history
    // above stays empty.
    loose.setTracks(tracksOf(2));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(WindowFixture, SelectionFollowsTheLayer)
{
    auto* canvas = new QBDesignFocusView(kit::Rect(0, 0, 100, 100));
    root->addSubview(canvas);
    auto doc = discDesign();
    auto back = rectItem(kit::Rect(0, 0, 10, 10), 0);
    auto front = rectItem(kit::Rect(0, 0, 10, 10), 1);
    doc->currentObjectList() = {back, front};
    canvas->setDocument(doc);
    canvas->select({back});
    EXPECT_EQ(canvas->layer(), 0); // the active layer follows the last selected item
    EXPECT_TRUE(panel->called("layer:0"));
    // Moving to another layer drops the selected item, which lies on layer 0.
    canvas->setLayer(1);
    EXPECT_TRUE(canvas->selection().empty());
    canvas->select({front});
    // Selecting the front item has already made layer 1 active, so setting it again is no change
    // and must keep the selection.
    canvas->setLayer(1);
    EXPECT_EQ(canvas->selection().size(), 1u);
}
