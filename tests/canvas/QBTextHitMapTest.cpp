// Where a click selects a text item: a hit map made through the canvas with
// synthesized clicks every 4 points, compared with the pixels the item draws.
// Full blocks fill their glyph boxes, so the ink is the area a click should
// select: the glyph boxes along the line's path.
#include "CanvasFixture.h"

#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Event.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <cmath>
#include <string>

using namespace canvastest;

namespace {

struct HitMap : DiscCanvasFixture {
    static std::shared_ptr<kit::TextStorage> blocks(int count)
    {
        kit::Attributes a;
        a.insert(kit::FontAttributeName,
                 QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 28)));
        return std::make_shared<kit::TextStorage>(QString(count, QChar(0x2588)), a);
    }
    void click(kit::Point p)
    {
        const kit::Point at = canvas->convertPointToView(p, nullptr);
        window->sendEvent(kit::Event::mouseEvent(kit::LeftMouseDown, at, 0, 1, window.get()));
        window->sendEvent(kit::Event::mouseEvent(kit::LeftMouseUp, at, 0, 1, window.get()));
        undo.endEventGroupingNow();
    }
    // The item alone as print and export draw it, one pixel a point, label
    // point (0, 0) at the bottom-left pixel.
    QImage drawn(const std::shared_ptr<QBGraphicsItem>& item)
    {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        auto context = kit::GraphicsContext::forImage(&image, 1.0f);
        context->setDrawingToScreen(false);
        kit::GraphicsContext::Scope scope(context.get());
        item->drawIn(canvas, doc->currentDesignElement().get());
        return image;
    }
    static bool ink(const QImage& image, int x, int y)
    {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height()
               && qAlpha(image.pixel(x, image.height() - 1 - y)) > 128;
    }
    // Every pixel within `radius` of the point's pixel (true) or none (false).
    static bool inkAround(const QImage& image, kit::Point p, int radius, bool every)
    {
        const int cx = int(std::floor(p.x));
        const int cy = int(std::floor(p.y));
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                if (dx * dx + dy * dy > radius * radius)
                    continue;
                if (ink(image, cx + dx, cy + dy) != every)
                    return false;
            }
        return true;
    }
};

struct Case {
    const char* name;
    bool box;      // a text box, else circular text
    float turn;    // degrees about the label centre
    float zoom;
};

} // namespace

TEST_F(HitMap, AClickSelectsATextItemOnItsGlyphsOnly)
{
    const Case cases[] = {
        {"circle", false, 0, 1},
        {"circle turned 90", false, 90, 1},
        {"circle turned 180", false, 180, 1},
        {"circle turned 180, magnified", false, 180, 0.8f},
        {"text box", true, 0, 1},
        {"text box turned 90", true, 90, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->noMoreDrawingIn(canvas);
        items().clear();
        canvas->select({});
        canvas->setZoom(c.zoom);
        std::shared_ptr<QBTextItem> item;
        kit::Rect area;
        if (c.box) {
            // Well inside the disc, so the label outline does not cut it;
            // one line of five blocks at the top, the rest of the box empty.
            item = std::make_shared<QBTextRectItem>();
            item->initWithTextStorage(blocks(5), kit::Rect(88, 200, 160, 80));
            area = kit::Rect(80, 80, 176, 176);
        } else {
            item = QBTextItem::textItemWithTextStorage(blocks(12));
            item->setRectControlPointsOrigin(kit::Point(20, 20), kit::Point(316, 316));
            area = kit::Rect(20, 20, 296, 296);
        }
        kit::AffineTransform t;
        t.translate(168, 168);
        t.rotateByDegrees(c.turn);
        t.translate(-168, -168);
        item->transform(t);
        item->setLayer(1);
        items().push_back(item);
        doc->prepareForDrawing(canvas);
        const QImage image = drawn(item);

        int onInk = 0, missedOnInk = 0, hitAway = 0, hits = 0;
        // Top row first: # a hit on the glyphs, o a miss on them, ! a hit
        // beside them, + a hit near their edge.
        std::string map;
        for (float y = area.maxY(); y >= area.minY(); y -= 4) {
            map += '\n';
            for (float x = area.minX(); x <= area.maxX(); x += 4) {
                const kit::Point p(x + 0.5f, y + 0.5f);
                canvas->select({});
                click(p);
                const bool hit = canvas->hasSelection();
                hits += hit;
                if (inkAround(image, p, 1, true)) {
                    ++onInk;
                    missedOnInk += !hit;
                    map += hit ? '#' : 'o';
                } else if (inkAround(image, p, 4, false)) {
                    hitAway += hit;
                    map += hit ? '!' : ' ';
                } else {
                    map += hit ? '+' : '.';
                }
            }
        }
        EXPECT_GT(onInk, 20) << "the glyphs are drawn where the map looks";
        EXPECT_EQ(missedOnInk, 0) << "clicks on the glyphs that select nothing, of " << onInk << map;
        EXPECT_EQ(hitAway, 0) << "clicks 4 points or more beside the glyphs that select the item, of " << hits << map;
    }
    doc->noMoreDrawingIn(canvas);
}
