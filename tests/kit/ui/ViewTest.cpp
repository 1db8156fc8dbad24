// Geometry, hierarchy, hit testing, tags, drawing and PDF output of kit::View.
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"

#include <QFont>
#include <QPainter>
#include <poppler-qt6.h>

#include <cmath>
#include <memory>

using namespace kit;

namespace {

// Checks the geometry, hierarchy and drawing of View without putting it in a window. The geometry
// tests compare conversions with coordinates worked out by hand, mostly on the shared Tree, whose
// views are flipped, zoomed, rotated or shifted. The hierarchy tests look at order, ownership and
// callbacks. The drawing tests render FillView and TextAndLineView trees to images, PDF or EPS and
// read back pixels, text or header lines. View coordinates run upwards unless a view is flipped,
// while image rows run downwards, so pixel checks turn y over.
class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// Fills its bounds (or a given rectangle) with a colour.
class FillView : public View {
public:
    FillView(Rect frame, Color color, bool flipped = false, std::optional<Rect> area = {})
        : View(frame), color_(color), flipped_(flipped), area_(area) {}
    bool isFlipped() const override { return flipped_; }
    void drawRect(Rect) override
    {
        color_.setFill();
        // Without an area the bounds are read at draw time, so a later change of the bounds is
        // followed.
        rectFill(area_ ? *area_ : bounds());
    }

private:
    Color color_;
    bool flipped_;
    std::optional<Rect> area_;
};

// Rotation and scaling leave small rounding errors, so points are compared within a thousandth of
// a unit.
bool near(Point a, Point b) { return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3; }

// A small tree used by the conversion and hit-test tables:
//   root (0,0,400,300), unflipped
//   ├─ a (10,20,100,50)
//   ├─ b flipped (50,60,200,100)
//   │   └─ c unflipped (5,5,20,10)
//   ├─ z (0,200,100,100), bounds size 50x50 (zoom 2)
//   ├─ r (100,100,40,20), rotated 90 degrees
//   └─ s (300,0,100,100), bounds origin (30,40)
struct Tree {
    // The root is the only owning pointer. The others are plain pointers to views that the root
    // deletes once they have been added, so they are valid only as long as the Tree is.
    std::unique_ptr<View> root = std::make_unique<View>(Rect(0, 0, 400, 300));
    View* a = new View(Rect(10, 20, 100, 50));
    View* b = new FlippedView(Rect(50, 60, 200, 100));
    View* c = new View(Rect(5, 5, 20, 10));
    View* z = new View(Rect(0, 200, 100, 100));
    View* r = new View(Rect(100, 100, 40, 20));
    View* s = new View(Rect(300, 0, 100, 100));
    Tree()
    {
        root->addSubview(a);
        root->addSubview(b);
        b->addSubview(c);
        root->addSubview(z);
        z->setBoundsSize(Size(50, 50));
        root->addSubview(r);
        // The turn is around the frame's origin (100,100), so the 40 by 20 view then covers x 80
        // to 100 and y 100 to 140 in the root.
        r->setFrameRotation(90);
        root->addSubview(s);
        // The frame's bottom-left corner now carries the local point (30,40) in place of (0,0),
        // which shifts what the view shows but not where it sits.
        s->setBoundsOrigin(Point(30, 40));
    }
};

} // namespace

TEST(ViewGeometry, PointConversionsToAndFromTheRoot)
{
    Tree t;
    struct Case {
        const char* name;
        // A pointer to member lets the table name a view without being tied to one Tree object.
        View* Tree::*view;
        Point local;
        Point inRoot;
    };
    // The top of b is at 60 + 100 = 160 and its y grows down, so local y 10 lands at 150. The
    // bottom edge of c is at 5 + 10 = 15 in b, hence at 160 - 15 = 145 in the root, and from there
    // its own y grows up again.
    const std::vector<Case> cases = {
        {"plain origin", &Tree::a, {0, 0}, {10, 20}},
        {"plain inside", &Tree::a, {5, 5}, {15, 25}},
        {"flipped origin is its top-left", &Tree::b, {0, 0}, {50, 160}},
        {"flipped y grows down", &Tree::b, {0, 10}, {50, 150}},
        {"unflipped in flipped", &Tree::c, {0, 0}, {55, 145}},
        {"unflipped in flipped, up", &Tree::c, {0, 10}, {55, 155}},
        {"zoomed bounds", &Tree::z, {10, 10}, {20, 220}},
        {"rotated x axis turns up", &Tree::r, {10, 0}, {100, 110}},
        {"rotated y axis turns left", &Tree::r, {0, 10}, {90, 100}},
        {"bounds origin", &Tree::s, {30, 40}, {300, 0}},
        {"bounds origin offset", &Tree::s, {35, 50}, {305, 10}},
    };
    for (const Case& c : cases) {
        View* v = t.*(c.view);
        const Point up = v->convertPointToView(c.local, t.root.get());
        EXPECT_TRUE(near(up, c.inRoot)) << c.name << ": got " << up.x << "," << up.y;
        // convertPoint reads its point in the given view's space and returns it in the receiver's,
        // the reverse of convertPointToView, so each case is checked in both directions.
        const Point down = v->convertPoint(c.inRoot, t.root.get());
        EXPECT_TRUE(near(down, c.local)) << c.name << " (back): got " << down.x << "," << down.y;
        // Without a window the base space is the root's superview space,
        // which here coincides with the root's own space.
        EXPECT_TRUE(near(v->convertPointToView(c.local, nullptr), c.inRoot)) << c.name;
    }
}

TEST(ViewGeometry, ConversionsBetweenSiblingsGoThroughTheCommonAncestor)
{
    Tree t;
    // c (0,0) lies at root (55,145); in a's space that is (45,125).
    EXPECT_TRUE(near(t.a->convertPoint(Point(0, 0), t.c), Point(45, 125)));
    EXPECT_TRUE(near(t.c->convertPoint(Point(45, 125), t.a), Point(0, 0)));
}

TEST(ViewGeometry, RectsAndSizesFollowFlippingAndZoom)
{
    Tree t;
    // The top 10 units of b are y 150 to 160 in the root. The result has its origin at the lower
    // edge, 150, and not at the converted corner 160.
    EXPECT_EQ(t.b->convertRectToView(Rect(0, 0, 10, 10), t.root.get()), Rect(50, 150, 10, 10));
    EXPECT_EQ(t.z->convertRectToView(Rect(0, 0, 10, 5), t.root.get()), Rect(0, 200, 20, 10));
    // A size takes only the scale of 2 and ignores the view's position, so 10 becomes 20 and back.
    EXPECT_EQ(t.z->convertSizeToView(Size(10, 10), t.root.get()), Size(20, 20));
    EXPECT_EQ(t.z->convertSize(Size(20, 20), t.root.get()), Size(10, 10));
    // A rotated rectangle converts to its bounding box.
    EXPECT_EQ(t.r->convertRectToView(Rect(0, 0, 40, 20), t.root.get()), Rect(80, 100, 20, 40));
}

TEST(ViewGeometry, ScaleUnitSquareZoomsAndRefusesSingularScales)
{
    View v(Rect(0, 0, 100, 100));
    // The bounds shrink by the factors while the frame stays: 100 / 2 = 50 and 100 / 4 = 25.
    v.scaleUnitSquareToSize(Size(2, 4));
    EXPECT_EQ(v.bounds(), Rect(0, 0, 50, 25));
    // A factor of zero would mean dividing the bounds by zero, so the whole call has no effect,
    // including its valid height factor.
    v.scaleUnitSquareToSize(Size(0, 1));
    EXPECT_EQ(v.bounds(), Rect(0, 0, 50, 25));
    // A frame resize keeps the zoom: bounds grow with the frame.
    v.setFrameSize(Size(200, 100));
    // The scale of 2 by 4 still holds: 200 / 2 = 100 and 100 / 4 = 25.
    EXPECT_EQ(v.bounds().size, Size(100, 25));
    // The point (10,5) becomes the new (0,0), so the frame's corner now reads (-10,-5).
    v.translateOriginToPoint(Point(10, 5));
    EXPECT_EQ(v.bounds().origin, Point(-10, -5));
}

TEST(ViewGeometry, AutoresizingSpreadsTheChangeOverFlexibleParts)
{
    struct Case {
        const char* name;
        unsigned mask;
        Rect expected;
    };
    // The superview grows from 100x100 to 200x150; the child starts at (10,20,30,40).
    const std::vector<Case> cases = {
        {"fixed", ViewNotSizable, {10, 20, 30, 40}},
        {"width and height", ViewWidthSizable | ViewHeightSizable, {10, 20, 130, 90}},
        {"stick to the right and top", ViewMinXMargin | ViewMinYMargin, {110, 70, 30, 40}},
        {"right margin only", ViewMaxXMargin, {10, 20, 30, 40}},
        // Width 30 and right margin 60 share 100 as 1:2.
        {"width and right margin", ViewWidthSizable | ViewMaxXMargin, {10, 20, 30 + 100.0f / 3, 40}},
    };
    for (const Case& c : cases) {
        View parent(Rect(0, 0, 100, 100));
        auto* child = new View(Rect(10, 20, 30, 40));
        child->setAutoresizingMask(c.mask);
        parent.addSubview(child);
        // The child must already be in the parent, as it is this resize that moves it. The change
        // is 100 across and 50 up: sizable in both directions gives 30 + 100 = 130 and 40 + 50 =
        // 90, while flexible left and bottom margins give x = 10 + 100 = 110 and y = 20 + 50 = 70.
        parent.setFrameSize(Size(200, 150));
        const Rect f = child->frame();
        EXPECT_NEAR(f.origin.x, c.expected.origin.x, 1e-3) << c.name;
        EXPECT_NEAR(f.origin.y, c.expected.origin.y, 1e-3) << c.name;
        EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-3) << c.name;
        EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-3) << c.name;
    }
}

TEST(ViewGeometry, FrameAndBoundsChangesPostNotificationsWhenAsked)
{
    View v(Rect(0, 0, 10, 10));
    int frames = 0, bounds = 0;
    int tag = 0;
    NotificationCenter& nc = NotificationCenter::defaultCenter();
    // The address of tag serves only as the observer's identity, under which both registrations
    // are removed at the end.
    nc.addObserver(&tag, [&](const Notification&) { ++frames; }, ViewFrameDidChangeNotification,
                   static_cast<const View*>(&v));
    nc.addObserver(&tag, [&](const Notification&) { ++bounds; }, ViewBoundsDidChangeNotification,
                   static_cast<const View*>(&v));
    v.setFrameOrigin(Point(5, 5));
    v.setFrameOrigin(Point(5, 5)); // no change, no notification
    v.setBoundsOrigin(Point(1, 1));
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(bounds, 1);
    v.setPostsFrameChangedNotifications(false);
    // This is a real change of origin, so the unchanged count shows that the switch suppresses the
    // notification.
    v.setFrameOrigin(Point(6, 6));
    EXPECT_EQ(frames, 1);
    // The callbacks refer to local counters, and the default centre is shared, so they must be
    // gone before the test returns.
    nc.removeObserver(&tag);
}

TEST(ViewHierarchy, HitTestFindsTheFrontmostVisibleView)
{
    Tree t;
    auto* front = new View(Rect(20, 30, 20, 20)); // over a, added later so in front
    t.root->addSubview(front);
    auto* hidden = new View(Rect(200, 250, 50, 40));
    hidden->setHidden(true);
    t.root->addSubview(hidden);
    struct Case {
        const char* name;
        Point point; // in the root's superview space
        View* expected;
    };
    // In the root, c covers x 55 to 75 and y 145 to 155, so (56,146) falls just inside its corner.
    // The point (115,110) lies in the frame r had before turning but outside x 80 to 100, so b
    // behind it is found.
    const std::vector<Case> cases = {
        {"plain child", {12, 22}, t.a},
        {"front sibling wins", {25, 35}, front},
        {"child of flipped view", {56, 146}, t.c},
        {"flipped parent around its child", {200, 100}, t.b},
        {"rotated view inside its turned frame", {95, 110}, t.r},
        {"beside the rotated frame lies b", {115, 110}, t.b},
        {"hidden views are passed over", {210, 260}, t.root.get()},
        {"outside everything", {500, 500}, nullptr},
        // Unflipped: the bottom edge is outside, the top edge inside.
        {"bottom edge of a is outside", {30, 20}, t.root.get()},
        {"top edge of a is inside", {30, 70}, t.a},
    };
    // hitTest takes a point in the superview's space; the root's frame starts at (0,0), so root
    // coordinates can be used unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(t.root->hitTest(c.point), c.expected) << c.name;
}

TEST(ViewHierarchy, ViewWithTagSearchesDepthFirstSelfFirst)
{
    View root(Rect(0, 0, 10, 10));
    root.setTag(1);
    auto* a = new View();
    a->setTag(2);
    auto* aChild = new View();
    aChild->setTag(3);
    auto* b = new View();
    // Shares its tag with aChild but sits one level higher, so a breadth-first search would return
    // this view instead.
    b->setTag(3);
    root.addSubview(a);
    a->addSubview(aChild);
    root.addSubview(b);
    EXPECT_EQ(root.viewWithTag(1), &root);
    EXPECT_EQ(root.viewWithTag(3), aChild); // depth first: a's subtree before b
    EXPECT_EQ(b->viewWithTag(3), b);
    EXPECT_EQ(root.viewWithTag(99), nullptr);
}

TEST(ViewHierarchy, OrderingRemovalAndOwnership)
{
    // A local class cannot use the automatic variables of the function around it, so the counter
    // is static. It keeps its value between runs in one process and is therefore reset below.
    static int destroyed = 0;
    struct Counted : View {
        ~Counted() override { ++destroyed; }
    };
    destroyed = 0;
    {
        View root;
        auto* a = new Counted;
        auto* b = new Counted;
        auto* c = new Counted;
        root.addSubview(a);
        root.addSubview(b);
        // The subview list runs from back to front, so placing c below b puts it just before b.
        root.addSubview(c, WindowOrderingMode::Below, b);
        ASSERT_EQ(root.subviews(), (std::vector<View*>{a, c, b}));
        // Adding a view that is already a subview moves it and leaves no second entry; with no
        // sibling named, Above means in front of all the others.
        root.addSubview(a, WindowOrderingMode::Above, nullptr); // moves to the front
        ASSERT_EQ(root.subviews(), (std::vector<View*>{c, b, a}));
        // Removal hands ownership to the caller, so the view lives on until taken is reset.
        std::unique_ptr<View> taken = b->removeFromSuperview();
        EXPECT_EQ(taken.get(), b);
        EXPECT_EQ(b->superview(), nullptr);
        EXPECT_EQ(destroyed, 0);
        // A view cannot become its own descendant's child.
        auto* inner = new View;
        a->addSubview(inner);
        // Accepting this would close a loop of two views that own each other and cut both off from
        // the root. The call is ignored and the old superview stays.
        inner->addSubview(a);
        EXPECT_EQ(a->superview(), &root);
        taken.reset();
        EXPECT_EQ(destroyed, 1);
    }
    // One was deleted through taken, and a and c went with the root; inner is a plain View and is
    // not counted.
    EXPECT_EQ(destroyed, 3); // the root deleted the rest
}

TEST(ViewHierarchy, MoveCallbacksArriveInOrder)
{
    struct Recorder : View {
        std::vector<std::string>* log;
        explicit Recorder(std::vector<std::string>* l) : log(l) {}
        // The new superview arrives as an argument, null on removal, because the link has not
        // changed yet; the did callback reads the link itself.
        void viewWillMoveToSuperview(View* s) override { log->push_back(s ? "will:some" : "will:none"); }
        void viewDidMoveToSuperview() override { log->push_back(superview() ? "did:some" : "did:none"); }
    };
    std::vector<std::string> log;
    View parent;
    auto* r = new Recorder(&log);
    parent.addSubview(r);
    auto keep = r->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"will:some", "did:some", "will:none", "did:none"}));
}

TEST(ViewDrawing, TreeDrawsIntoAnImageWithFlippedAndZoomedChildren)
{
    View root(Rect(0, 0, 100, 80));
    root.addSubview(new FillView(Rect(0, 0, 100, 80), Color::whiteColor()));
    // Red square in an unflipped child: its (0,0) is the bottom-left.
    root.addSubview(new FillView(Rect(10, 10, 20, 20), Color::redColor(), false, Rect(0, 0, 10, 10)));
    // Blue square in a flipped child: its (0,0) is the top-left.
    root.addSubview(new FillView(Rect(50, 40, 40, 30), Color::blueColor(), true, Rect(0, 0, 10, 10)));
    // Green in a zoomed child: bounds 10x10 over a 20x20 frame, so 5x5 covers 10x10.
    auto* zoom = new FillView(Rect(60, 0, 20, 20), Color::greenColor(), false, Rect(0, 0, 5, 5));
    zoom->setBoundsSize(Size(10, 10));
    root.addSubview(zoom);

    const QImage img = root.imageOfRect(root.bounds(), 1.0f, false);
    ASSERT_EQ(img.size(), QSize(100, 80));
    // Image row 0 is the top, so a height above the bottom becomes row 80 - 1 - yUp; yUp 15 is row
    // 64.
    auto at = [&](int x, int yUp) { return QColor(img.pixel(x, img.height() - 1 - yUp)); };
    EXPECT_EQ(at(15, 15), QColor(Qt::red));
    EXPECT_EQ(at(25, 25), QColor(Qt::white)); // rest of the red child's frame
    // The child's top edge is at 40 + 30 = 70, so its blue square covers x 50 to 60 and y 60 to
    // 70.
    EXPECT_EQ(at(55, 65), QColor(Qt::blue)); // near the flipped child's top-left
    EXPECT_EQ(at(55, 45), QColor(Qt::white)); // its bottom-left stays white
    // Bounds of 10 over a frame of 20 double the 5 by 5 square, so green covers x 60 to 70 and y 0
    // to 10; (75,15) lies beyond it.
    EXPECT_EQ(at(65, 5), QColor(Qt::green));
    EXPECT_EQ(at(75, 15), QColor(Qt::white));
    EXPECT_EQ(at(5, 5), QColor(Qt::white));
}

TEST(ViewDrawing, SubviewsAreClippedToTheirSuperview)
{
    View root(Rect(0, 0, 40, 40));
    auto* box = new FillView(Rect(10, 10, 10, 10), Color::whiteColor());
    root.addSubview(box);
    // In the root this frame runs from (0,0) to (40,40), the whole image, so only clipping to the
    // box can keep red within 10 to 20.
    box->addSubview(new FillView(Rect(-10, -10, 40, 40), Color::redColor()));
    // Passing true leaves unpainted pixels transparent, so an alpha of 0 proves that nothing was
    // drawn there.
    const QImage img = root.imageOfRect(root.bounds(), 1.0f, true);
    auto alphaAt = [&](int x, int yUp) { return qAlpha(img.pixel(x, img.height() - 1 - yUp)); };
    EXPECT_EQ(QColor(img.pixel(15, 40 - 1 - 15)), QColor(Qt::red));
    EXPECT_EQ(alphaAt(5, 5), 0);
    EXPECT_EQ(alphaAt(25, 25), 0);
}

TEST(ViewDrawing, ImageOfASubRectangleOfAFlippedView)
{
    FillView v(Rect(0, 0, 50, 50), Color::whiteColor(), true);
    v.addSubview(new FillView(Rect(0, 0, 10, 10), Color::redColor(), true));
    // The top-left 20x20 of the flipped view: red in its top-left 10x10.
    const QImage img = v.imageOfRect(Rect(0, 0, 20, 20), 2.0f, false);
    // 20 units at scale 2 give 40 pixels, and the red 10 units become pixels 0 to 19. Both views
    // are flipped, so image coordinates need no turning here.
    ASSERT_EQ(img.size(), QSize(40, 40));
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(35, 35)), QColor(Qt::white));
}

namespace {

class TextAndLineView : public View {
public:
    using View::View;
    void drawRect(Rect) override
    {
        GraphicsContext* ctx = GraphicsContext::currentContext();
        Color::blackColor().setFill();
        rectFill(Rect(10, 10, 100, 2)); // a line
        // The painter draws at its own (0,0), which stands for (20,40) in the view. Plain painting
        // in a space whose y runs up would turn the letters upside down.
        ctx->withUprightText(Point(20, 40), [](QPainter& p) {
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
            p.setPen(Qt::black);
            p.drawText(QPointF(0, 0), QStringLiteral("Quillmark label"));
        });
    }
};

} // namespace

TEST(ViewDrawing, PdfIsOnePageTheSizeOfTheRectWithVectorContent)
{
    View root(Rect(0, 0, 400, 300));
    auto* content = new TextAndLineView(Rect(50, 50, 300, 200));
    root.addSubview(content);
    // The rectangle starts at the content's corner. The line, at (60,60) to (160,62) in the root,
    // and the start of the text at (70,90) both lie inside it.
    const QByteArray pdf = root.dataWithPDFInsideRect(Rect(50, 50, 250, 120));
    ASSERT_FALSE(pdf.isEmpty());
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    ASSERT_TRUE(page);
    EXPECT_NEAR(page->pageSizeF().width(), 250, 0.5);
    EXPECT_NEAR(page->pageSizeF().height(), 120, 0.5);
    EXPECT_TRUE(page->text(QRectF()).contains(QStringLiteral("Quillmark"))); // text stays text
    // The space between the key and its value is optional in PDF, so both spellings are searched
    // for.
    EXPECT_FALSE(pdf.contains("/Subtype /Image")); // nothing was rasterised
    EXPECT_FALSE(pdf.contains("/Subtype/Image"));
}

TEST(ViewDrawing, PdfOfAViewInNoWindowPlacesContentLikeTheScreen)
{
    FillView v(Rect(0, 0, 100, 100), Color::whiteColor());
    v.addSubview(new FillView(Rect(0, 0, 50, 50), Color::redColor()));
    const QByteArray pdf = v.dataWithPDFInsideRect(v.bounds());
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(doc);
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    // At 72 dots per inch one PDF point is one pixel, so the page comes out as 100 by 100 and view
    // coordinates apply directly.
    const QImage img = page->renderToImage(72, 72);
    ASSERT_EQ(img.size(), QSize(100, 100));
    // Row 90 is near the bottom of the image, inside the red lower-left 50 by 50.
    EXPECT_EQ(QColor(img.pixel(10, 90)).red(), 255); // bottom-left is red
    EXPECT_EQ(QColor(img.pixel(10, 90)).green(), 0);
    EXPECT_EQ(QColor(img.pixel(90, 10)), QColor(Qt::white));
}

TEST(ViewDrawing, EmptyRectanglesGiveNothing)
{
    View v(Rect(0, 0, 10, 10));
    // A zero width and a negative height both count as empty, and the result is an empty byte
    // array or a null image.
    EXPECT_TRUE(v.dataWithPDFInsideRect(Rect(0, 0, 0, 10)).isEmpty());
    EXPECT_TRUE(v.imageOfRect(Rect(0, 0, 10, -1)).isNull());
}

TEST(ViewDrawing, EpsCarriesTheRectanglesBoundingBox)
{
    View root(Rect(0, 0, 300, 200));
    root.addSubview(new TextAndLineView(Rect(0, 0, 300, 200)));
    const QByteArray eps = root.dataWithEPSInsideRect(Rect(0, 0, 160, 90));
    ASSERT_FALSE(eps.isEmpty());
    EXPECT_TRUE(eps.startsWith("%!PS-Adobe"));
    EXPECT_TRUE(eps.contains("EPSF"));
    // The box has the size of the requested rectangle, not of the 300 by 200 view.
    EXPECT_TRUE(eps.contains("%%BoundingBox: 0 0 160 90"));
}

// A view clips what it and its subviews draw to its bounds on the device:
// on whole pixels exactly those pixels, between pixels and turned with the
// edge pixels partly covered, as a clip path covers them.
TEST(ViewDrawing, AViewClipsToItsBoundsOnWholePixelsAndBetweenThem)
{
    struct Case {
        const char* name;
        Rect frame;
        float rotation;
        bool partlyCovered;
    };
    const Case cases[] = {
        {"on whole pixels", Rect(10, 10, 10, 10), 0, false},
        {"between pixels", Rect(10.5f, 10.25f, 10, 10), 0, true},
        {"turned", Rect(10, 10, 10, 10), 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View root(Rect(0, 0, 40, 40));
        auto* box = new View(c.frame);
        box->setFrameRotation(c.rotation);
        root.addSubview(box);
        // The fill reaches at least 20 units past the box on each side, so the shape of the red
        // area comes from the clip alone.
        box->addSubview(new FillView(Rect(-20, -20, 60, 60), Color::redColor()));
        const QImage img = root.imageOfRect(root.bounds(), 1.0f, true);
        int full = 0;
        int partly = 0;
        double covered = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const int alpha = qAlpha(img.pixel(x, y));
                // A comparison adds 1 or 0, so these two lines count the opaque and the partly
                // covered pixels.
                full += alpha == 255;
                partly += alpha > 0 && alpha < 255;
                // Each pixel adds its covered share. A box starting at x 10.5 has 9 full columns
                // and two half ones, together 10, so the sum stays at the area of 100; the
                // tolerance of 2 takes up rounding in the 8-bit alpha.
                covered += alpha / 255.0;
            }
        // The bounds' area, 100 pixels, whatever their place.
        EXPECT_NEAR(covered, 100, 2);
        if (c.partlyCovered) {
            EXPECT_GT(partly, 0);
        } else {
            EXPECT_EQ(full, 100);
            EXPECT_EQ(partly, 0);
            // The count alone would accept 100 opaque pixels in the wrong place, so the position
            // and colour are checked too.
            for (int y = 10; y < 20; ++y)
                for (int x = 10; x < 20; ++x)
                    EXPECT_EQ(QColor(img.pixel(x, 40 - 1 - y)), QColor(Qt::red)) << x << "," << y;
        }
    }
}
