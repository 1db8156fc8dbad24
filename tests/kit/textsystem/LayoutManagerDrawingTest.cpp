#include "kit/textsystem/LayoutManager.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextAttachment.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

using namespace kit;

namespace {

Font dejaVu(double size)
{
    return Font::fontWithName(QStringLiteral("DejaVu Sans"), size);
}

struct Text {
    TextStorage storage;
    LayoutManager lm;
    std::shared_ptr<TextContainer> container = std::make_shared<TextContainer>(Size(2000, 2000));

    Text(const QString& s, double size) : Text(s, {{FontAttributeName, QVariant::fromValue(dejaVu(size))}}) {}
    Text(const QString& s, const Font& font, const Color& colour)
        : Text(s, {{FontAttributeName, QVariant::fromValue(font)},
                   {ForegroundColorAttributeName, QVariant::fromValue(colour)}})
    {
    }
    Text(const QString& s, const Attributes& attributes) : storage(s, attributes)
    {
        lm.setTextStorage(&storage);
        container->setLineFragmentPadding(0);
        lm.addTextContainer(container);
    }
};

QImage whiteImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

bool isDark(QRgb p)
{
    return qGray(p) < 128;
}

// The mean position of dark pixels (device space), and how many there are.
QPointF darkCentroid(const QImage& image, int* count)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isDark(image.pixel(x, y))) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    }
    *count = n;
    return n ? QPointF(sx / n, sy / n) : QPointF();
}

// The ink box of a character's glyph, y up from its origin on the baseline.
Rect inkBox(const Font& f, char32_t c)
{
    return f.boundingRectForGlyph(f.glyphForCharacter(c));
}

} // namespace

TEST(LayoutManagerDrawing, OneGlyphUnderARotationLandsWhereItsLocationSays)
{
    Text t(QStringLiteral("HIH"), 40);
    const Point loc = t.lm.locationForGlyphAtIndex(1);
    const Rect line = t.lm.lineFragmentRectForGlyphAtIndex(1);
    const Rect ink = inkBox(dejaVu(40), U'I');

    struct Case {
        float degrees;
    };
    const Case cases[] = {{0}, {90}, {30}, {200}};
    for (const Case& c : cases) {
        QImage image = whiteImage(300, 300);
        {
            auto ctx = GraphicsContext::forImage(&image);
            GraphicsContext::Scope scope(ctx.get());
            AffineTransform m;
            m.translate(150, 150);
            m.rotateByDegrees(c.degrees);
            m.concat();
            // Put the glyph's origin on the user-space origin.
            t.lm.drawGlyphsForGlyphRange(Range(1, 1), Point(-line.minX() - loc.x, -line.minY() - loc.y));
        }
        int n = 0;
        const QPointF centroid = darkCentroid(image, &n);
        ASSERT_GT(n, 50) << c.degrees;
        // The ink's centre, upright in the y-up user space, turned and moved.
        AffineTransform m;
        m.translate(150, 150);
        m.rotateByDegrees(c.degrees);
        const Point centre = m.transformPoint(Point(ink.midX(), ink.midY()));
        EXPECT_NEAR(centroid.x(), centre.x, 1.5) << c.degrees;
        EXPECT_NEAR(centroid.y(), 300 - centre.y, 1.5) << c.degrees;
    }
}

TEST(LayoutManagerDrawing, FlippedContextsGetGlyphsUprightForYDown)
{
    Text t(QStringLiteral("I"), 40);
    const Point loc = t.lm.locationForGlyphAtIndex(0);
    const Rect ink = inkBox(dejaVu(40), U'I');
    QImage image = whiteImage(200, 200);
    {
        QPainter painter(&image);
        auto ctx = GraphicsContext::forPainter(&painter, QTransform(), false);
        ASSERT_TRUE(ctx->isFlipped());
        GraphicsContext::Scope scope(ctx.get());
        t.lm.drawGlyphsForGlyphRange(Range(0, 1), Point(100 - loc.x, 100 - loc.y));
    }
    int n = 0;
    const QPointF centroid = darkCentroid(image, &n);
    ASSERT_GT(n, 50);
    EXPECT_NEAR(centroid.x(), 100 + ink.midX(), 1.5);
    EXPECT_NEAR(centroid.y(), 100 - ink.midY(), 1.5);   // above the baseline in y-down
}

TEST(LayoutManagerDrawing, StrokeWidthOutlinesAndAlphaBlends)
{
    const Font f = dejaVu(100);
    const Rect ink = inkBox(f, U'I');
    struct Case {
        double strokeWidth;
        bool centreInked;    // the middle of the stem
        bool outsideInked;   // 2 points outside the stem's edge
    };
    const Case cases[] = {
        {0, true, false},
        {6, false, true},     // outline only
        {-6, true, true},     // filled and outlined
    };
    for (const Case& c : cases) {
        Text t(QStringLiteral("I"), 100);
        if (c.strokeWidth != 0)
            t.storage.addAttribute(StrokeWidthAttributeName, c.strokeWidth, Range(0, 1));
        const Point loc = t.lm.locationForGlyphAtIndex(0);
        QImage image = whiteImage(200, 200);
        {
            auto ctx = GraphicsContext::forImage(&image);
            GraphicsContext::Scope scope(ctx.get());
            t.lm.drawGlyphsForGlyphRange(Range(0, 1), Point(50 - loc.x, 50 - loc.y));
        }
        // y-up image: the glyph's origin is at (50, 50), row 150.
        const int midY = 200 - int(50 + ink.midY());
        const int centreX = int(50 + ink.midX());
        const int outsideX = int(50 + ink.maxX() + 2);
        EXPECT_EQ(isDark(image.pixel(centreX, midY)), c.centreInked) << c.strokeWidth;
        EXPECT_EQ(isDark(image.pixel(outsideX, midY)), c.outsideInked) << c.strokeWidth;
        EXPECT_TRUE(isDark(image.pixel(int(50 + ink.minX() + 1), midY))) << c.strokeWidth;
    }

    // Half-transparent red over white.
    Text t(QStringLiteral("I"), 100);
    t.storage.addAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::calibratedRGB(1, 0, 0, 0.5f)),
                           Range(0, 1));
    const Point loc = t.lm.locationForGlyphAtIndex(0);
    QImage image = whiteImage(200, 200);
    {
        auto ctx = GraphicsContext::forImage(&image);
        GraphicsContext::Scope scope(ctx.get());
        t.lm.drawGlyphsForGlyphRange(Range(0, 1), Point(50 - loc.x, 50 - loc.y));
    }
    const QColor px = image.pixelColor(int(50 + ink.midX()), 200 - int(50 + ink.midY()));
    EXPECT_NEAR(px.red(), 255, 3);
    EXPECT_NEAR(px.green(), 128, 6);
    EXPECT_NEAR(px.blue(), 128, 6);
}

TEST(LayoutManagerDrawing, TemporaryColoursShowInPdf)
{
    Text t(QStringLiteral("IIII"), 60);
    t.lm.addTemporaryAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::redColor()), Range(2, 2));
    const Point first = t.lm.locationForGlyphAtIndex(0);
    const float split = t.lm.locationForGlyphAtIndex(2).x;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("text.pdf"));
    {
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QSizeF(300, 100), QPageSize::Point));
        writer.setResolution(72);
        auto ctx = GraphicsContext::forPdfWriter(&writer);
        ASSERT_TRUE(ctx);
        EXPECT_FALSE(ctx->isDrawingToScreen());
        GraphicsContext::Scope scope(ctx.get());
        // y-up page: the baseline 30 points above the bottom, left edge at 20.
        t.lm.drawGlyphsForGlyphRange(Range(0, 4), Point(20 - first.x, 30 - first.y));
    }
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(file);
    ASSERT_TRUE(doc);
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    ASSERT_TRUE(page);
    const QImage image = page->renderToImage(72, 72);
    ASSERT_FALSE(image.isNull());
    int red = 0, black = 0, redLeft = 0, blackRight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool isRed = c.red() > 200 && c.green() < 80 && c.blue() < 80;
            const bool isBlack = c.red() < 80 && c.green() < 80 && c.blue() < 80;
            red += isRed;
            black += isBlack;
            if (isRed && x < 20 + split - 2)
                ++redLeft;
            if (isBlack && x > 20 + split + 2)
                ++blackRight;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(black, 100);
    EXPECT_EQ(redLeft, 0);
    EXPECT_EQ(blackRight, 0);
}

TEST(LayoutManagerDrawing, AttachmentsDrawTheirPictureUprightAtTheirCellSize)
{
    // Red top half, blue bottom half.
    QImage picture(10, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            picture.setPixelColor(x, y, y < 5 ? QColor(Qt::red) : QColor(Qt::blue));
    auto attachment = TextAttachment::attachmentWithImage(std::make_shared<Image>(picture));
    attachment->setDisplaySize(Size(40, 20));
    TextStorage storage(attributedStringWithAttachment(attachment));
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto container = std::make_shared<TextContainer>(Size(500, 500));
    container->setLineFragmentPadding(0);
    lm.addTextContainer(container);
    const Point loc = lm.locationForGlyphAtIndex(0);
    EXPECT_FLOAT_EQ(loc.y, 20);

    auto colourAt = [](const QImage& im, int x, int y) {
        const QColor c = im.pixelColor(x, y);
        if (c.red() > 200 && c.blue() < 60)
            return 'r';
        if (c.blue() > 200 && c.red() < 60)
            return 'b';
        return '-';
    };

    // A flipped context, and a y-up one whose transform flips y (how an item
    // draws its text view): the red half is on top either way.
    for (bool flippedContext : {true, false}) {
        QImage image = whiteImage(100, 100);
        {
            QPainter painter;
            std::unique_ptr<GraphicsContext> ctx;
            if (flippedContext) {
                painter.begin(&image);
                ctx = GraphicsContext::forPainter(&painter, QTransform(), false);
            } else {
                ctx = GraphicsContext::forImage(&image);
            }
            GraphicsContext::Scope scope(ctx.get());
            if (!flippedContext) {
                AffineTransform flip;
                flip.translate(0, 100);
                flip.scaleXY(1, -1);
                flip.concat();
            }
            // Baseline at y = 50 of the y-down space, picture from x = 30.
            lm.drawGlyphsForGlyphRange(Range(0, 1), Point(30 - loc.x, 50 - loc.y));
        }
        EXPECT_EQ(colourAt(image, 50, 35), 'r') << flippedContext;
        EXPECT_EQ(colourAt(image, 50, 45), 'b') << flippedContext;
        EXPECT_EQ(colourAt(image, 32, 45), 'b') << flippedContext;
        EXPECT_EQ(colourAt(image, 68, 33), 'r') << flippedContext;
        EXPECT_EQ(colourAt(image, 73, 45), '-') << flippedContext;   // beyond 40 wide
        EXPECT_EQ(colourAt(image, 50, 27), '-') << flippedContext;   // above 20 high
        EXPECT_EQ(colourAt(image, 50, 53), '-') << flippedContext;   // below the baseline
    }
}

namespace {

struct UnderlineCall {
    Range glyphs;
    int style;
    float offset;
};

class RecordingManager : public LayoutManager {
public:
    void drawUnderlineForGlyphRange(Range glyphRange, int underlineType, float baselineOffset, Rect lineRect,
                                    Range lineGlyphRange, Point containerOrigin) override
    {
        calls.push_back({glyphRange, underlineType, baselineOffset});
        if (drawToo)
            LayoutManager::drawUnderlineForGlyphRange(glyphRange, underlineType, baselineOffset, lineRect,
                                                      lineGlyphRange, containerOrigin);
    }
    std::vector<UnderlineCall> calls;
    bool drawToo = false;
};

} // namespace

TEST(LayoutManagerDrawing, UnderlinesGoThroughTheHook)
{
    const Font f = dejaVu(30);
    TextStorage storage(QStringLiteral("ab cd ef "), {{FontAttributeName, QVariant::fromValue(f)}});
    storage.addAttribute(UnderlineStyleAttributeName, int(UnderlineStyleSingle), Range(3, 6));
    RecordingManager lm;
    lm.setTextStorage(&storage);
    auto container = std::make_shared<TextContainer>(Size(1000, 1000));
    container->setLineFragmentPadding(0);
    lm.addTextContainer(container);
    const Point loc = lm.locationForGlyphAtIndex(0);

    auto draw = [&](QImage* image) {
        QPainter painter(image);
        auto ctx = GraphicsContext::forPainter(&painter, QTransform(), false);
        GraphicsContext::Scope scope(ctx.get());
        lm.drawGlyphsForGlyphRange(Range(0, storage.length()), Point(10, 100 - loc.y));
    };
    QImage silent = whiteImage(400, 150);
    draw(&silent);
    // One run, without the space that ends the line.
    ASSERT_EQ(lm.calls.size(), 1u);
    EXPECT_EQ(lm.calls[0].glyphs, Range(3, 5));
    EXPECT_EQ(lm.calls[0].style, int(UnderlineStyleSingle));
    EXPECT_NEAR(lm.calls[0].offset, -f.underlinePosition(), 1e-4);
    // The override drew nothing below the baseline.
    const int underY = int(100 - f.underlinePosition());
    const int underX = int(10 + lm.locationForGlyphAtIndex(4).x);
    EXPECT_FALSE(isDark(silent.pixel(underX, underY)));

    lm.drawToo = true;
    QImage drawn = whiteImage(400, 150);
    draw(&drawn);
    EXPECT_TRUE(isDark(drawn.pixel(underX, underY)));
    EXPECT_FALSE(isDark(drawn.pixel(int(10 + lm.locationForGlyphAtIndex(1).x), underY)));
}

TEST(LayoutManagerDrawing, BackgroundFillsTheLineHeight)
{
    Text t(QStringLiteral("abcdef"), 20);
    t.storage.addAttribute(BackgroundColorAttributeName, QVariant::fromValue(Color::greenColor()), Range(1, 2));
    t.lm.addTemporaryAttribute(BackgroundColorAttributeName, QVariant::fromValue(Color::blueColor()), Range(4, 1));
    const Rect line = t.lm.lineFragmentRectForGlyphAtIndex(0);
    QImage image = whiteImage(200, 100);
    {
        QPainter painter(&image);
        auto ctx = GraphicsContext::forPainter(&painter, QTransform(), false);
        GraphicsContext::Scope scope(ctx.get());
        t.lm.drawBackgroundForGlyphRange(Range(0, 6), Point(0, 0));
    }
    auto at = [&](qsizetype glyph, float y) {
        const float x = t.lm.locationForGlyphAtIndex(glyph).x + 2;
        return image.pixelColor(int(x), int(y));
    };
    EXPECT_EQ(at(1, 1), QColor(Qt::green));
    EXPECT_EQ(at(2, line.height() - 1), QColor(Qt::green));
    EXPECT_EQ(at(4, line.height() / 2), QColor(Qt::blue));
    EXPECT_EQ(at(0, line.height() / 2), QColor(Qt::white));
    EXPECT_EQ(at(3, line.height() / 2), QColor(Qt::white));
    EXPECT_EQ(at(1, line.height() + 2), QColor(Qt::white));
}

namespace {

// Each glyph of the text turned by its own angle around a circle, as the
// text views set glyphs along paths.
std::vector<LayoutManager::GlyphPlacement> aroundACircle(LayoutManager& lm, qsizetype count, float scale)
{
    std::vector<LayoutManager::GlyphPlacement> placements;
    for (qsizetype i = 0; i < count; ++i) {
        const Point loc = lm.locationForGlyphAtIndex(i);
        const Rect line = lm.lineFragmentRectForGlyphAtIndex(i);
        AffineTransform m;
        m.scaleBy(scale);
        m.translate(150, 150);
        m.rotateByDegrees(17.3f + 37.0f * float(i));
        m.translate(0, 80);
        placements.push_back({i, m, Point(-line.minX() - loc.x, -line.minY() - loc.y)});
    }
    return placements;
}

// Each glyph of `lm` on a circle of `radius` about (`centre`, `centre`): a
// new quarter-degree step for every glyph of every pass.
std::vector<LayoutManager::GlyphPlacement> turnedForPass(LayoutManager& lm, int pass, float centre, float radius)
{
    std::vector<LayoutManager::GlyphPlacement> placements;
    for (qsizetype i = 0; i < lm.numberOfGlyphs(); ++i) {
        const Point loc = lm.locationForGlyphAtIndex(i);
        const Rect line = lm.lineFragmentRectForGlyphAtIndex(i);
        AffineTransform m;
        m.translate(centre, centre);
        m.rotateByDegrees(0.25f * float(pass) + 37.0f * float(i));
        m.translate(0, radius);
        placements.push_back({i, m, Point(-line.minX() - loc.x, -line.minY() - loc.y)});
    }
    return placements;
}

// Draws the placements one glyph at a time under a save, as the text views
// did, or all at once.
QImage drawPlacements(LayoutManager& lm, const std::vector<LayoutManager::GlyphPlacement>& placements, bool screen,
                      bool together, int side = 300)
{
    QImage image = whiteImage(side, side);
    QPainter painter(&image);
    auto ctx = GraphicsContext::forPainter(&painter, QTransform(1, 0, 0, -1, 0, side), screen);
    GraphicsContext::Scope scope(ctx.get());
    const AffineTransform before = ctx->currentTransform();
    const QTransform world = painter.worldTransform();
    if (together) {
        lm.drawGlyphsWithPlacements(placements);
    } else {
        for (const auto& p : placements) {
            GraphicsContext::saveGraphicsState();
            p.transform.concat();
            lm.drawGlyphsForGlyphRange(Range(p.glyph, 1), p.origin);
            GraphicsContext::restoreGraphicsState();
        }
    }
    // The context and the painter are left as they were.
    EXPECT_EQ(ctx->currentTransform().toQTransform(), before.toQTransform());
    EXPECT_EQ(painter.worldTransform(), world);
    return image;
}

int countPixels(const QImage& image, const std::function<bool(QColor)>& test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

} // namespace

TEST(LayoutManagerDrawing, PlacedGlyphsDrawAsEachUnderItsOwnSave)
{
    // Colour runs, an underlined glyph (drawn through the hook, so the way
    // with a save), a space and an outlined glyph; on screen and off.
    Text t(QStringLiteral("QuillMark o\u0301 ring"), 22);
    t.storage.addAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::redColor()), Range(2, 3));
    t.storage.addAttribute(ForegroundColorAttributeName,
                           QVariant::fromValue(Color::calibratedRGB(0, 0, 1, 0.6f)), Range(6, 2));
    t.storage.addAttribute(UnderlineStyleAttributeName, int(UnderlineStyleSingle), Range(9, 1));
    t.storage.addAttribute(StrokeWidthAttributeName, 3.0, Range(14, 1));
    const qsizetype n = t.lm.numberOfGlyphs();
    for (const bool screen : {true, false}) {
        const auto placements = aroundACircle(t.lm, n, 1.0f);
        const QImage apart = drawPlacements(t.lm, placements, screen, false);
        const QImage together = drawPlacements(t.lm, placements, screen, true);
        EXPECT_GT(countPixels(together, [](QColor c) { return c.red() > 200 && c.green() < 80; }), 20) << screen;
        EXPECT_EQ(apart, together) << "screen " << screen;
    }

    // Temporary colours over runs of their own and over a stored colour,
    // changed between paints: a paint from the kept images shows each
    // paint's colours, as the glyphs drawn one by one do.
    auto green = [](QColor c) { return c.green() > 100 && c.red() < 80 && c.blue() < 80; };
    const auto placements = aroundACircle(t.lm, n, 1.0f);
    const QImage plain = drawPlacements(t.lm, placements, true, true);
    EXPECT_EQ(countPixels(plain, green), 0);
    const Color darkGreen = Color::calibratedRGB(0, 0.6f, 0, 1);
    struct Step {
        const char* what;
        Range range;
        bool add;
    };
    const Step steps[] = {
        {"a run of its own at the start", Range(0, 2), true},
        {"over the stored red and past it", Range(3, 5), true},
        {"the first run taken off again", Range(0, 2), false},
    };
    for (const Step& step : steps) {
        if (step.add)
            t.lm.addTemporaryAttribute(ForegroundColorAttributeName, QVariant::fromValue(darkGreen), step.range);
        else
            t.lm.removeTemporaryAttribute(ForegroundColorAttributeName, step.range);
        const QImage apart = drawPlacements(t.lm, placements, true, false);
        const QImage together = drawPlacements(t.lm, placements, true, true);
        EXPECT_GT(countPixels(together, green), 20) << step.what;
        EXPECT_EQ(apart, together) << step.what;
    }
    t.lm.removeTemporaryAttribute(ForegroundColorAttributeName, Range(0, n));
    EXPECT_EQ(drawPlacements(t.lm, placements, true, true), plain) << "every temporary colour taken off";
}

TEST(LayoutManagerDrawing, TurnedGlyphImagesFollowColourFontAndZoom)
{
    // The same glyphs at the same angles from the kept images: a new colour,
    // font or scale must never show an image kept for another.
    auto drawn = [](const Color& colour, const QString& family, double size, float scale) {
        TextStorage storage(QStringLiteral("WWWW"),
                            {{FontAttributeName, QVariant::fromValue(Font::fontWithName(family, size))},
                             {ForegroundColorAttributeName, QVariant::fromValue(colour)}});
        LayoutManager lm;
        lm.setTextStorage(&storage);
        auto container = std::make_shared<TextContainer>(Size(2000, 2000));
        lm.addTextContainer(container);
        QImage image = drawPlacements(lm, aroundACircle(lm, 4, scale), true, true, 600);
        // Drawn again from the kept images: the same pixels.
        EXPECT_EQ(drawPlacements(lm, aroundACircle(lm, 4, scale), true, true, 600), image);
        return image;
    };
    auto reddish = [](QColor c) { return c.red() > 150 && c.blue() < 100; };
    auto bluish = [](QColor c) { return c.blue() > 150 && c.red() < 100; };
    auto ink = [](QColor c) { return qGray(c.rgb()) < 200; };

    const QImage red = drawn(Color::redColor(), QStringLiteral("DejaVu Sans"), 20, 1);
    const QImage blue = drawn(Color::blueColor(), QStringLiteral("DejaVu Sans"), 20, 1);
    EXPECT_GT(countPixels(red, reddish), 40);
    EXPECT_EQ(countPixels(red, bluish), 0);
    EXPECT_GT(countPixels(blue, bluish), 40);
    EXPECT_EQ(countPixels(blue, reddish), 0);

    // Twice the zoom: about four times the ink.
    const double small = countPixels(red, ink);
    const double zoomed = countPixels(drawn(Color::redColor(), QStringLiteral("DejaVu Sans"), 20, 2), ink);
    EXPECT_GT(zoomed, 3.0 * small);
    EXPECT_LT(zoomed, 5.0 * small);

    // Another size and another face of the same family give other glyphs.
    const double larger = countPixels(drawn(Color::redColor(), QStringLiteral("DejaVu Sans"), 30, 1), ink);
    EXPECT_GT(larger, 1.8 * small);
    const QImage serif = drawn(Color::redColor(), QStringLiteral("DejaVu Serif"), 20, 1);
    EXPECT_NE(serif, red);
}

TEST(LayoutManagerDrawing, TurnedGlyphImagesAreMadeAtTheFirstPaint)
{
    // A turned glyph's image is made when it is first drawn, so the second
    // paint of a circle finds every image (it used to make them all then),
    // and puts down the same pixels.
    Text t(QStringLiteral("QuillMark rings"), 22);
    const auto placements = aroundACircle(t.lm, t.lm.numberOfGlyphs(), 1.0f);
    LayoutManager::clearTurnedGlyphCacheForTesting();
    const QImage first = drawPlacements(t.lm, placements, true, true);
    const size_t made = LayoutManager::turnedGlyphImageCountForTesting();
    EXPECT_GE(made, size_t(t.lm.numberOfGlyphs() - 1)) << "one image per glyph but the space";
    EXPECT_EQ(drawPlacements(t.lm, placements, true, true), first);
    EXPECT_EQ(LayoutManager::turnedGlyphImageCountForTesting(), made);

    // Images are filled one after another in one scratch image: a large
    // glyph filled before leaves nothing in the smaller ones after it.
    LayoutManager::clearTurnedGlyphCacheForTesting();
    Text large(QStringLiteral("WM@"), 90);
    drawPlacements(large.lm, aroundACircle(large.lm, large.lm.numberOfGlyphs(), 1.0f), true, true, 600);
    EXPECT_EQ(drawPlacements(t.lm, placements, true, true), first);
    LayoutManager::clearTurnedGlyphCacheForTesting();
}

TEST(LayoutManagerDrawing, PlacedGlyphsUnderPerspectiveAreNotTakenFromTheKeptImages)
{
    // A kept image is only turned and scaled: under a base with perspective
    // each glyph is filled where it is drawn, and every glyph still shows.
    Text t(QStringLiteral("QuillMark rings"), 22);
    const auto placements = aroundACircle(t.lm, t.lm.numberOfGlyphs(), 1.0f);
    LayoutManager::clearTurnedGlyphCacheForTesting();
    const int side = 300;
    QImage image = whiteImage(side, side);
    {
        QPainter painter(&image);
        const QTransform perspective(1, 0, 0.0006, 0, -1, 0.0004, 0, side, 1);
        auto ctx = GraphicsContext::forPainter(&painter, perspective, true);
        GraphicsContext::Scope scope(ctx.get());
        t.lm.drawGlyphsWithPlacements(placements);
    }
    EXPECT_EQ(LayoutManager::turnedGlyphImageCountForTesting(), size_t(0));
    EXPECT_GT(countPixels(image, [](QColor c) { return qGray(c.rgb()) < 128; }), 200);
    LayoutManager::clearTurnedGlyphCacheForTesting();
}

TEST(LayoutManagerDrawing, TurnedGlyphsFilledFromTheirAreaShowWhatAPainterFills)
{
    // New turned glyph images are filled from each pixel's covered area,
    // worked out from the flattened outline's lines; the painter fills what
    // that cannot take. Both must put down the same pixels: same place (y
    // not flipped, no offset), coverage, colour with its alpha, and the fill
    // rule of glyphs whose contours cross, up to glyphs near the largest the
    // cache takes.
    struct Case {
        const char* name;
        QString text;
        const char* family;
        double size;
        Color colour;
        float scale;
    };
    const Case cases[] = {
        {"small sans", QStringLiteral("QuillMark rings & @"), "DejaVu Sans", 9, Color::blackColor(), 1},
        {"large serif", QStringLiteral("WQg&%"), "DejaVu Serif", 48, Color::redColor(), 1},
        {"zoomed, translucent", QStringLiteral("Aa0@"), "DejaVu Sans", 20, Color::deviceRGB(0.1f, 0.4f, 0.9f, 0.5f),
         2.5f},
        {"mono", QStringLiteral("{}[]#$"), "DejaVu Sans Mono", 16, Color::deviceRGB(0.2f, 0.6f, 0.1f), 1},
        {"near the largest", QStringLiteral("@&B"), "DejaVu Serif", 100, Color::blueColor(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text t(c.text, Font::fontWithName(QString::fromLatin1(c.family), c.size), c.colour);
        LayoutManager& lm = t.lm;
        const auto placements = aroundACircle(lm, lm.numberOfGlyphs(), c.scale);

        LayoutManager::clearTurnedGlyphCacheForTesting();
        const QImage byArea = drawPlacements(lm, placements, true, true, 600);
        LayoutManager::clearTurnedGlyphCacheForTesting();
        LayoutManager::setTurnedGlyphsFilledByPainterForTesting(true);
        const QImage painter = drawPlacements(lm, placements, true, true, 600);
        LayoutManager::setTurnedGlyphsFilledByPainterForTesting(false);
        LayoutManager::clearTurnedGlyphCacheForTesting();

        int inked = 0, largest = 0;
        double inkPainter = 0, inkByArea = 0;
        for (int y = 0; y < painter.height(); ++y) {
            for (int x = 0; x < painter.width(); ++x) {
                const QRgb p = painter.pixel(x, y), f = byArea.pixel(x, y);
                inked += p != qRgb(255, 255, 255) ? 1 : 0;
                largest = std::max({largest, std::abs(qRed(p) - qRed(f)), std::abs(qGreen(p) - qGreen(f)),
                                    std::abs(qBlue(p) - qBlue(f))});
                inkPainter += 255 - qGray(p);
                inkByArea += 255 - qGray(f);
            }
        }
        EXPECT_GT(inked, 100);
        // The two round coordinates and coverage apart by a level or two
        // along the edges; a glyph out of place, another colour or fill rule
        // is off by far more.
        EXPECT_LE(largest, 3);
        EXPECT_NEAR(inkByArea, inkPainter, inkPainter * 0.01);
    }
}

TEST(LayoutManagerDrawing, TurnedGlyphsOnAZoomedCanvasKeepTheirCurves)
{
    // A glyph drawn turned at a zoom of z must show what the same glyph at z
    // times the font size shows unzoomed: its curves no coarser for the
    // zoom. Each glyph alone, its origin on a whole pixel, turned a quarter
    // turn, so that both land on the same pixels and steps of the cache.
    struct Case {
        const char* name;
        const char* family;
        double size;
        float zoom;
    };
    const Case cases[] = {
        {"sans, twelve times", "DejaVu Sans", 12, 12},
        {"serif, eight times", "DejaVu Serif", 16, 8},
        {"sans, three times", "DejaVu Sans", 20, 3},
        {"serif, twice", "DejaVu Serif", 30, 2},
    };
    auto drawn = [](const char* family, double size, float zoom) {
        Text t(QStringLiteral("OS@g"), Font::fontWithName(QString::fromLatin1(family), size), Color::blackColor());
        std::vector<LayoutManager::GlyphPlacement> placements;
        for (qsizetype i = 0; i < t.lm.numberOfGlyphs(); ++i) {
            const Point loc = t.lm.locationForGlyphAtIndex(i);
            const Rect line = t.lm.lineFragmentRectForGlyphAtIndex(i);
            AffineTransform m;
            m.translate(100 + 180 * float(i), 300);
            m.scaleBy(zoom);
            m.rotateByDegrees(90);
            placements.push_back({i, m, Point(-line.minX() - loc.x, -line.minY() - loc.y)});
        }
        LayoutManager::clearTurnedGlyphCacheForTesting();
        return drawPlacements(t.lm, placements, true, true, 800);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage zoomed = drawn(c.family, c.size, c.zoom);
        const QImage large = drawn(c.family, c.size * c.zoom, 1);
        int inked = 0, largest = 0, apart = 0;
        for (int y = 0; y < large.height(); ++y) {
            for (int x = 0; x < large.width(); ++x) {
                const int d = std::abs(qGray(zoomed.pixel(x, y)) - qGray(large.pixel(x, y)));
                inked += qGray(large.pixel(x, y)) < 128 ? 1 : 0;
                largest = std::max(largest, d);
                apart += d > 48 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 1000);
        // Both within an eighth of a pixel of the curves: up to 40 levels
        // apart along the edges. Lines flattened for the font's size alone
        // were a pixel off at twelve times: 198 levels, 1,732 pixels more
        // than 48 apart (949 at eight times).
        EXPECT_LE(largest, 48);
        EXPECT_EQ(apart, 0);
    }
    LayoutManager::clearTurnedGlyphCacheForTesting();
}

TEST(LayoutManagerDrawing, TurnedGlyphImagesOfSizesNoLongerDrawnGiveTheirRoomBack)
{
    // A canvas zoomed through many sizes: the images of each size are
    // dropped as the next size fills the cache, and the room they took goes
    // with them, while what is drawn again at an earlier size is the same.
    auto turned = [](Text& t, int pass) { return turnedForPass(t.lm, pass, 200, 100); };
    // About 19,000 new images a size, more than the cache keeps (some
    // glyphs of a pass meet at one turn and position and share an image).
    const int passes = 1400;
    auto fill = [&](Text& t) {
        for (int pass = 0; pass < passes; ++pass)
            drawPlacements(t.lm, turned(t, pass), true, true, 400);
    };
    Text first(QStringLiteral("QuillMark rings"), 12);
    LayoutManager::clearTurnedGlyphCacheForTesting();
    const QImage before = drawPlacements(first.lm, turned(first, 0), true, true, 400);
    fill(first);
    const size_t pagesForOneSize = LayoutManager::turnedGlyphPageCountForTesting();
    EXPECT_GT(pagesForOneSize, size_t(0));
    for (double size : {20.0, 28.0, 36.0, 44.0, 12.0}) {
        Text t(QStringLiteral("QuillMark rings"), size);
        fill(t);
    }
    // Pages kept once emptied would be 130 here, against 21 for one size.
    EXPECT_LE(LayoutManager::turnedGlyphPageCountForTesting(), pagesForOneSize + 4);
    EXPECT_EQ(drawPlacements(first.lm, turned(first, 0), true, true, 400), before);
    LayoutManager::clearTurnedGlyphCacheForTesting();
    EXPECT_EQ(LayoutManager::turnedGlyphPageCountForTesting(), size_t(0));
}

TEST(LayoutManagerDrawing, AFullTurnedGlyphCacheDropsTheOldestImagesOnly)
{
    // Far more turned glyphs than the cache keeps: the oldest images go one
    // by one, and every glyph still shows its own image, whether it is
    // found again or made anew.
    Text t(QStringLiteral("QuillMark rings"), 16);
    auto turnedBy = [&](int pass) { return turnedForPass(t.lm, pass, 150, 80); };
    LayoutManager::clearTurnedGlyphCacheForTesting();
    const int passes = 1400; // about 19,000 images, fewer than 1,440 steps of a turn
    std::map<int, QImage> kept;
    size_t most = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const QImage image = drawPlacements(t.lm, turnedBy(pass), true, true);
        if (pass < 3 || pass >= passes - 20)
            kept[pass] = image;
        most = std::max(most, LayoutManager::turnedGlyphImageCountForTesting());
    }
    EXPECT_EQ(most, size_t(16384)); // full, and no fuller
    // The latest are all found: no image is made for them.
    const size_t count = LayoutManager::turnedGlyphImageCountForTesting();
    for (int pass = passes - 20; pass < passes; ++pass)
        EXPECT_EQ(drawPlacements(t.lm, turnedBy(pass), true, true), kept[pass]) << pass;
    EXPECT_EQ(LayoutManager::turnedGlyphImageCountForTesting(), count);
    // The first were dropped and are made again, the same.
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(drawPlacements(t.lm, turnedBy(pass), true, true), kept[pass]) << pass;
    LayoutManager::clearTurnedGlyphCacheForTesting();
}

TEST(LayoutManagerDrawing, RectOfOneGlyphIsTheListsOne)
{
    Text t(QStringLiteral("one two\tthree\nfour five six seven"), 18);
    t.container->setContainerSize(Size(120, 2000));
    const qsizetype n = t.lm.numberOfGlyphs();
    const Range none(Range::NotFound, 0);
    for (qsizetype i = -1; i <= n; ++i) {
        const std::vector<Rect> list = t.lm.rectArrayForGlyphRange(Range(i, 1), none, t.container.get());
        const std::optional<Rect> one = t.lm.rectForGlyphAtIndex(i, t.container.get());
        if (i < 0 || i >= n) {
            EXPECT_FALSE(one) << i;
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << i;
        ASSERT_TRUE(one) << i;
        EXPECT_EQ(*one, list.front()) << i;
    }
    const auto other = std::make_shared<TextContainer>(Size(100, 100));
    EXPECT_FALSE(t.lm.rectForGlyphAtIndex(0, other.get()));
}
