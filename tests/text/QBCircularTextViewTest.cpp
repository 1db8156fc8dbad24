// Circular text: baseline circles of the lines, hit testing along a circle,
// glyphs drawn along it (checked in pixels), underline and selection bands,
// and typing into the view in an offscreen window.
#include "text/QBCircularTextView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Event.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"
#include "text/QBLayoutManager.h"
#include "text/QBTextContainer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using kit::Point;
using kit::Range;
using kit::Rect;

namespace {

kit::Attributes plain(double size = 12)
{
    kit::Attributes a;
    a.insert(kit::FontAttributeName,
             QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), size)));
    return a;
}

struct Circle {
    kit::TextStorage storage;
    std::shared_ptr<QBLayoutManager> lm = std::make_shared<QBLayoutManager>();
    std::shared_ptr<QBTextContainer> container = std::make_shared<QBTextContainer>();
    std::unique_ptr<QBCircularTextView> view;

    explicit Circle(const QString& text, Rect frame = Rect(0, 0, 200, 200), bool inside = false)
        : storage(text, plain())
    {
        lm->setTextStorage(&storage);
        lm->addTextContainer(container);
        view = std::make_unique<QBCircularTextView>(frame, container);
        view->setTrackingInside(inside);
    }
};

float distanceFrom(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool dark(const QImage& img, Point p)
{
    const int x = int(std::lround(p.x));
    const int y = int(std::lround(p.y));
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return false;
    return qGray(img.pixel(x, y)) < 128;
}

// Draws the view as a text item does: a y-up image context under a transform
// that flips y, the view told it is not flipped.
QImage drawAsItem(QBTextView& view)
{
    const Rect b = view.bounds();
    QImage img(int(b.size.width), int(b.size.height), QImage::Format_ARGB32);
    img.fill(Qt::white);
    auto ctx = kit::GraphicsContext::forImage(&img);
    kit::GraphicsContext::setCurrentContext(ctx.get());
    kit::AffineTransform flip;
    flip.translate(0, b.size.height);
    flip.scaleXY(1, -1);
    flip.concat();
    view.drawRect(b, false);
    kit::GraphicsContext::setCurrentContext(nullptr);
    return img;
}

// As drawAsItem, but over a painter marked as drawing to the screen and
// clipped to `clip`; the view's space is the device's (the context's y-up
// space flipped back).
QImage drawOnScreen(int side, Rect clip, const std::function<void()>& draw)
{
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setClipRect(clip.toQRectF());
    auto ctx = kit::GraphicsContext::forPainter(&painter, QTransform(1, 0, 0, -1, 0, side), true);
    kit::GraphicsContext::Scope scope(ctx.get());
    kit::AffineTransform flip;
    flip.translate(0, float(side));
    flip.scaleXY(1, -1);
    flip.concat();
    draw();
    return img;
}

} // namespace

TEST(QBCircularTextViewTest, FirstBaselineCircleFollowsTheTracking)
{
    struct Case {
        bool inside;
        float diameter;
    };
    for (const Case c : {Case{false, 180}, Case{true, 196}}) {
        Circle v(QStringLiteral("x"), Rect(0, 0, 200, 200), c.inside);
        EXPECT_FLOAT_EQ(v.view->formatHeight(), 100);
        const float width = v.view->lineWidthForLineAtY(0, 12);
        QBBezierPathFlattener* head = v.view->path();
        ASSERT_NE(head, nullptr);
        EXPECT_FLOAT_EQ(head->yOffset(), 12);
        EXPECT_FLOAT_EQ(width, head->length());
        EXPECT_TRUE(head->pathIsClosed());
        // every vertex of the 128-gon lies on the baseline circle
        for (int i = 0; i < head->count(); i += 16)
            EXPECT_NEAR(distanceFrom(head->lineSegment(i)->start, Point(100, 100)), c.diameter / 2, 0.01)
                << c.inside;
        EXPECT_NEAR(width, c.diameter * M_PI, c.diameter * 0.01);
        // the container takes the first line's length, and all the text height
        EXPECT_FLOAT_EQ(v.container->containerSize().width, width);
    }
}

TEST(QBCircularTextViewTest, OvalViewsAndLinesTowardTheCentre)
{
    Circle v(QStringLiteral("x"), Rect(0, 0, 300, 200));
    EXPECT_FLOAT_EQ(v.view->formatHeight(), 100);
    v.view->lineWidthForLineAtY(0, 12);
    const Rect first = v.view->path()->flattenedPath().bounds();
    EXPECT_NEAR(first.size.width, 280, 0.01);
    EXPECT_NEAR(first.size.height, 180, 0.01);
    // each further line is shorter; a line reaching the radius has no room
    const float second = v.view->lineWidthForLineAtY(12, 12);
    EXPECT_LT(second, v.view->path()->length());
    EXPECT_EQ(v.view->lineWidthForLineAtY(88, 12), 0);
    // changing the first line's height rebuilds the list from the head
    v.view->lineWidthForLineAtY(0, 20);
    EXPECT_FLOAT_EQ(v.view->path()->yOffset(), 20);
    EXPECT_EQ(v.view->path()->nextPath(), nullptr);
}

TEST(QBCircularTextViewTest, HitTestingAlongTheCircle)
{
    Circle v(QStringLiteral("ABCDEFGHIJ"));
    kit::LayoutManager* lm = v.lm.get();
    lm->glyphRangeForTextContainer(v.container.get());
    QBBezierPathFlattener* line = v.view->path();
    ASSERT_NE(line, nullptr);

    // The middle of each glyph, half its height above the baseline.
    auto onGlyph = [&](qsizetype i, float along) {
        const Point loc = lm->locationForGlyphAtIndex(i);
        const Rect r = lm->rectArrayForGlyphRange(Range(i, 1), Range(Range::NotFound, 0), v.container.get()).front();
        const float d = loc.x + r.size.width * along;
        return line->pointAtDistance(d, line->lineSegmentAtDistance(d), -4.0f);
    };
    struct Case {
        const char* name;
        Point p;
        qsizetype location;  // characterLocationAtPoint
        bool hit;            // hitTest answers the view
    };
    const std::vector<Case> cases = {
        {"first glyph, left half", onGlyph(0, 0.25f), 0, true},
        {"first glyph, right half", onGlyph(0, 0.75f), 1, true},
        {"fifth glyph", onGlyph(4, 0.3f), 4, true},
        {"last glyph, right half", onGlyph(9, 0.8f), 10, true},
        {"centre of the circle", Point(100, 100), -2, false},
    };
    for (const Case& c : cases) {
        const qsizetype at = v.view->characterLocationAtPoint(c.p);
        if (c.location >= 0)
            EXPECT_EQ(at, c.location) << c.name;
        else
            EXPECT_GE(at, 0) << c.name; // a miss still answers the nearest character
        // the view's frame is at the origin of a y-up superview
        const Point super(c.p.x, 200 - c.p.y);
        EXPECT_EQ(v.view->hitTest(super) == v.view.get(), c.hit) << c.name;
    }
    float d = 0;
    EXPECT_LT(v.view->characterLocationAtPointOrNot(Point(100, 100), &d), 0);
    EXPECT_GT(d, 0);
    EXPECT_TRUE(v.view->rangeContainsPoint(Range(3, 3), onGlyph(4, 0.3f)));
}

TEST(QBCircularTextViewTest, GlyphsAreDrawnCentredAndTurnedAlongTheCircle)
{
    // Full blocks fill their cells, so the pixels show where each glyph box
    // went and which way it turned.
    const QString blocks(3, QChar(0x2588));
    for (bool inside : {false, true}) {
        Circle v(blocks, Rect(0, 0, 200, 200), inside);
        const QImage img = drawAsItem(*v.view);
        kit::LayoutManager* lm = v.lm.get();
        QBBezierPathFlattener* line = v.view->path();
        ASSERT_NE(line, nullptr);
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const Point loc = lm->locationForGlyphAtIndex(i);
            const Rect r =
                lm->rectArrayForGlyphRange(Range(i, 1), Range(Range::NotFound, 0), v.container.get()).front();
            const float mid = loc.x + r.size.width / 2;
            const int seg = line->lineSegmentAtDistance(mid);
            // inside the glyph: just above the baseline at its centre, and
            // near both ends of its advance
            EXPECT_TRUE(dark(img, line->pointAtDistance(mid, seg, -3))) << inside << " glyph " << i;
            EXPECT_TRUE(dark(img, line->pointAtDistance(mid - r.size.width / 2 + 1.5f, seg, -3))) << inside << i;
            EXPECT_TRUE(dark(img, line->pointAtDistance(mid + r.size.width / 2 - 1.5f, seg, -3))) << inside << i;
            // nothing on the other side of the baseline beyond the descent, and
            // nothing far above the glyph's top
            EXPECT_FALSE(dark(img, line->pointAtDistance(mid, seg, 6))) << inside << i;
            EXPECT_FALSE(dark(img, line->pointAtDistance(mid, seg, -(r.size.height + 3)))) << inside << i;
        }
        // the rest of the circle stays empty
        const float far = line->length() / 2;
        EXPECT_FALSE(dark(img, line->pointAtDistance(far, line->lineSegmentAtDistance(far), -3)));
    }
}

TEST(QBCircularTextViewTest, UnderlineRunsAreDrawnWhateverTheirValue)
{
    for (int value : {1, 0, 2}) {
        Circle v(QStringLiteral("abcdefgh"));
        v.storage.addAttribute(kit::UnderlineStyleAttributeName, value, Range(0, 8));
        v.storage.addAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(kit::Color::redColor()),
                               Range(0, 8));
        const QImage img = drawAsItem(*v.view);
        QBBezierPathFlattener* line = v.view->path();
        const float below = float(-kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12).underlinePosition());
        int red = 0;
        for (qsizetype i = 0; i < 8; ++i) {
            const float d = v.lm->locationForGlyphAtIndex(i).x + 2;
            const Point p = line->pointAtDistance(d, line->lineSegmentAtDistance(d), below);
            const QRgb c = img.pixel(int(std::lround(p.x)), int(std::lround(p.y)));
            if (qRed(c) > 150 && qGreen(c) < 120)
                ++red;
        }
        EXPECT_GE(red, 7) << value;
    }
}

TEST(QBCircularTextViewTest, UnderlineAndSelectionFollowThePath)
{
    Circle v(QStringLiteral("abcdefgh"));
    v.storage.addAttribute(kit::UnderlineStyleAttributeName, 1, Range(0, 8));
    v.storage.addAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(kit::Color::redColor()),
                           Range(0, 8));
    const QImage img = drawAsItem(*v.view);
    QBBezierPathFlattener* line = v.view->path();
    kit::LayoutManager* lm = v.lm.get();
    const kit::Font font = kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12);
    const float below = float(-font.underlinePosition());
    // red pixels along the underline, under the middle of each glyph
    int red = 0;
    for (qsizetype i = 0; i < 8; ++i) {
        const Point loc = lm->locationForGlyphAtIndex(i);
        const float d = loc.x + 2;
        const Point p = line->pointAtDistance(d, line->lineSegmentAtDistance(d), below);
        const QRgb c = img.pixel(int(std::lround(p.x)), int(std::lround(p.y)));
        if (qRed(c) > 150 && qGreen(c) < 120)
            ++red;
    }
    EXPECT_GE(red, 7);

    // the selection band is filled along the path, over the selected glyphs only
    QImage band(200, 200, QImage::Format_ARGB32);
    band.fill(Qt::white);
    auto ctx = kit::GraphicsContext::forImage(&band);
    kit::GraphicsContext::setCurrentContext(ctx.get());
    kit::AffineTransform flip;
    flip.translate(0, 200);
    flip.scaleXY(1, -1);
    flip.concat();
    v.view->colorRange(8, Range(2, 3), kit::Color::blueColor());
    kit::GraphicsContext::setCurrentContext(nullptr);
    auto blueAt = [&](qsizetype i) {
        const Point loc = lm->locationForGlyphAtIndex(i);
        const Rect r = lm->rectArrayForGlyphRange(Range(i, 1), Range(Range::NotFound, 0), v.container.get()).front();
        const float d = loc.x + r.size.width / 2;
        const Point p = line->pointAtDistance(d, line->lineSegmentAtDistance(d), -4);
        return qBlue(band.pixel(int(p.x), int(p.y))) > 200 && qRed(band.pixel(int(p.x), int(p.y))) < 50;
    };
    EXPECT_FALSE(blueAt(1));
    EXPECT_TRUE(blueAt(2));
    EXPECT_TRUE(blueAt(4));
    EXPECT_FALSE(blueAt(6));
}

TEST(QBCircularTextViewTest, CaretTurnsWithTheLineAndItsAngleIsPosted)
{
    Circle v(QStringLiteral("abcdefgh"));
    v.view->setSelectedRange(Range(4, 0));
    const auto caret = v.view->computeSelectionPath();
    ASSERT_TRUE(caret.has_value());
    QBBezierPathFlattener* line = v.view->path();
    const float d = std::trunc(v.lm->locationForGlyphAtIndex(4).x);
    const int seg = line->lineSegmentAtDistance(d);
    // the caret runs across the line, perpendicular to it, and its angle is
    // the line's direction where it stands
    kit::Point pts[3];
    caret->elementAtIndex(0, pts);
    const Point bottom = pts[0];
    caret->elementAtIndex(1, pts);
    const Point top = pts[0];
    EXPECT_FLOAT_EQ(v.view->lastCursorAngle(), line->angleDegreesOfLineSegment(seg, bottom));
    // text outside its circle has its tops toward the rim
    EXPECT_LT(distanceFrom(bottom, Point(100, 100)), distanceFrom(top, Point(100, 100)));
    EXPECT_NEAR(distanceFrom(bottom, top), v.lm->lineFragmentRectForGlyphAtIndex(4).size.height, 0.5);

    float posted = -1;
    int observer = 0;
    kit::NotificationCenter::defaultCenter().addObserver(
        &observer,
        [&](const kit::Notification& n) {
            posted = n.userInfo.value(QString::fromLatin1(QBTextCursorAngleKey)).toFloat();
        },
        QString::fromLatin1(TEXTCURSORANGLENOTIFICATION));
    v.view->scrollRangeToVisible(Range(4, 0));
    EXPECT_FLOAT_EQ(posted, v.view->lastCursorAngle());
    EXPECT_TRUE(v.view->hasScrollingRange());
    // a selection with a length has no caret
    v.view->setSelectedRange(Range(2, 2));
    EXPECT_FALSE(v.view->computeSelectionPath().has_value());
    kit::NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST(QBCircularTextViewTest, ScreenDrawingOfTurnedGlyphsMatchesTheOutlines)
{
    // On screen turned glyphs come from rasterised images kept between
    // paints; they must land where the outlines drawn for print land.
    Circle v(QStringLiteral("Quillmark labels go round and round the disc"), Rect(0, 0, 240, 240));
    const QImage outlines = drawAsItem(*v.view);
    auto screen = [&] {
        return drawOnScreen(240, Rect(0, 0, 240, 240), [&] { v.view->drawRect(v.view->bounds(), false); });
    };
    const QImage first = screen();
    const QImage again = screen(); // from the kept images
    EXPECT_EQ(first, again);
    // Ink (darkness) in total, its centre, and how much of it differs.
    double inkOutlines = 0, inkScreen = 0, differ = 0;
    double xo = 0, yo = 0, xs = 0, ys = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            const double a = 255 - qGray(outlines.pixel(x, y));
            const double b = 255 - qGray(again.pixel(x, y));
            inkOutlines += a;
            inkScreen += b;
            differ += std::fabs(a - b);
            xo += a * x;
            yo += a * y;
            xs += b * x;
            ys += b * y;
        }
    }
    ASSERT_GT(inkOutlines, 255 * 300);
    EXPECT_NEAR(inkScreen, inkOutlines, inkOutlines * 0.05);
    // Quarter-pixel placement and quarter-degree turns move edges only, by
    // a fraction of a pixel: the ink's centre stays within a quarter pixel.
    EXPECT_NEAR(xs / inkScreen, xo / inkOutlines, 0.25);
    EXPECT_NEAR(ys / inkScreen, yo / inkOutlines, 0.25);
    EXPECT_LT(differ, inkOutlines * 0.4) << differ / inkOutlines;
}

namespace {

// A window's paints of caret-sized rectangles against its whole paint.
void blinkSizedPaints(bool inSuperview)
{
    kit::View canvas(Rect(0, 0, 240, 240));
    Circle v(QStringLiteral("Quillmark labels go round and round the disc, Ågrå fjäll ÉÑ gjpqy, and round "
                            "again: WAVE Tempo, §¶ {[( )]} 0123456789"),
             Rect(0, 0, 240, 240));
    v.storage.addAttribute(kit::BaselineOffsetAttributeName, 4.0, Range(10, 6));
    // The view leaves the canvas as it goes, before the canvas goes.
    if (inSuperview)
        canvas.addSubview(v.view.get());
    const qsizetype glyphs = v.lm->glyphRangeForTextContainer(v.container.get()).length;
    ASSERT_GT(glyphs, 80);
    // Draws as a window's paint does: clipped to the dirty area, which the
    // view is given in its own space.
    auto paint = [&](Rect clip, Rect asked) { return drawOnScreen(240, clip, [&] { v.view->drawRect(asked); }); };
    auto ink = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 200 ? 1 : 0;
        return n;
    };
    // Caret-sized rectangles centred on ink all round the ring (glyphs
    // turned every way, accents, descenders, raised text), and two with no
    // glyph: inside the ring and in a corner.
    struct Case {
        Rect rect;
        bool inked;
    };
    std::vector<Case> cases{{Rect(100, 100, 40, 40), false}, {Rect(0, 0, 3, 3), false}};
    const QImage all = paint(v.view->bounds(), v.view->bounds());
    std::vector<QPoint> inked;
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x)
            if (qGray(all.pixel(x, y)) < 100)
                inked.push_back(QPoint(x, y));
    ASSERT_GT(inked.size(), 200u);
    for (size_t k = 0; k < inked.size(); k += inked.size() / 12)
        cases.push_back({Rect(float(inked[k].x()) - 1, float(inked[k].y()) - 7, 2, 14), true});
    for (const Case& c : cases) {
        const QImage whole = paint(c.rect, v.view->bounds());
        kit::LayoutManager::clearTurnedGlyphCacheForTesting();
        const QImage part = paint(c.rect, c.rect);
        EXPECT_EQ(part, whole) << c.rect.origin.x << "," << c.rect.origin.y;
        EXPECT_EQ(ink(part) > 0, c.inked) << c.rect.origin.x << "," << c.rect.origin.y;
        // Images are made only for the glyphs drawn: a few, not all.
        EXPECT_LT(kit::LayoutManager::turnedGlyphImageCountForTesting(), size_t(glyphs / 4))
            << c.rect.origin.x << "," << c.rect.origin.y;
    }
    kit::LayoutManager::clearTurnedGlyphCacheForTesting();
}

} // namespace

TEST(QBCircularTextViewTest, AWindowPaintDrawsOnlyTheGlyphsReachingItsRectangle)
{
    // A caret-sized paint (the blink) must put down the pixels the whole
    // paint puts down there, and need not draw the other glyphs; alone and
    // edited in place over the canvas (in a superview, drawn flipped).
    for (const bool inSuperview : {false, true}) {
        SCOPED_TRACE(inSuperview ? "in a superview" : "alone");
        blinkSizedPaints(inSuperview);
    }
}
