// Text along circles and inside shapes, measured through the text views the
// design items use (QBCircularTextView, QBPathTextView), against QTextLayout
// laying out and drawing the same text in one straight line.
//
// - first paint: a new view over a new layout, laid out and drawn to the
//   screen (an image drawn as the canvas draws, marked as screen drawing),
//   with the process's cache of turned glyphs emptied before each one, as
//   in a fresh process;
// - first paint at new angles: the cache kept from earlier paints, but the
//   circle a little smaller each time, so every glyph stands at angles and
//   positions not drawn before (as after a keystroke moves the later text);
// - repaint: the same view drawn again;
// - second paint of a turned circle: the item turned by 30 degrees on the
//   canvas, the turned-glyph cache emptied, drawn once and then measured
//   drawing again;
// - layout in a ring: a 2,500-character paragraph in a text box shaped like a
//   disc's printable ring, against the same text in a plain rectangle of the
//   same area.
// Each comes with mixed paragraphs and with one long paragraph. The ratios
// are printed at the end as medians over interleaved rounds.
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "text/QBCircularTextView.h"
#include "text/QBLayoutManager.h"
#include "text/QBPathTextView.h"
#include "text/QBTextContainer.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr int kCharacters = 2000;
constexpr int kRingCharacters = 2500;
constexpr float kDiameter = 1400;
constexpr float kRingOuter = 340;   // a disc of 120 mm, in points
constexpr float kRingInner = 120;
constexpr double kFontSize = 11;

// Mixed words; a line feed after every eleventh word unless `oneParagraph`.
QString mixedText(int characters, bool oneParagraph)
{
    static const char16_t* const words[] = {
        u"Quillmark", u"label", u"Disc", u"—", u"naïve", u"café", u"Ünïcödé", u"12,345.67",
        u"(tracks)", u"e\u0301tude", u"A–Z", u"“quoted”", u"sleeve;", u"ÆØÅ", u"jewel", u"case!",
    };
    QString text;
    int i = 0;
    while (text.size() < characters) {
        text += QString::fromUtf16(words[i % int(std::size(words))]);
        text += (!oneParagraph && i % 11 == 10) ? QStringLiteral("\n") : QStringLiteral(" ");
        ++i;
    }
    text.truncate(characters);
    return text;
}

kit::Attributes attributes()
{
    return {{kit::FontAttributeName,
             QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), kFontSize))}};
}

// The layout objects of one text item around one view.
template <class View>
struct Item {
    kit::TextStorage storage;
    std::shared_ptr<QBLayoutManager> lm = std::make_shared<QBLayoutManager>();
    std::shared_ptr<QBTextContainer> container = std::make_shared<QBTextContainer>();
    std::unique_ptr<View> view;

    Item(const QString& text, kit::Rect frame) : storage(text, attributes())
    {
        lm->setTextStorage(&storage);
        lm->addTextContainer(container);
        view = std::make_unique<View>(frame, container);
    }
};

kit::BezierPath ring(kit::Rect frame)
{
    const float cx = frame.origin.x + frame.size.width / 2;
    const float cy = frame.origin.y + frame.size.height / 2;
    kit::BezierPath p;
    p.appendBezierPathWithOvalInRect(kit::Rect(cx - kRingOuter / 2, cy - kRingOuter / 2, kRingOuter, kRingOuter));
    p.appendBezierPathWithOvalInRect(kit::Rect(cx - kRingInner / 2, cy - kRingInner / 2, kRingInner, kRingInner));
    p.setWindingRule(kit::WindingRule::EvenOdd);
    return p;
}

std::unique_ptr<Item<QBPathTextView>> ringItem(const QString& text)
{
    const kit::Rect frame(0, 0, kRingOuter, kRingOuter);
    auto item = std::make_unique<Item<QBPathTextView>>(text, frame);
    item->view->setStandardFrame(frame, 0);
    item->view->setIntersectingPath(ring(frame));
    return item;
}

// Draws a view as a text item on the canvas does: over the canvas's y-up
// space on screen, the item flips y and tells the view it is not flipped.
void drawToScreen(QBTextView& view, QImage& image, float turn = 0)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    const QTransform base(1, 0, 0, -1, 0, image.height());
    auto ctx = kit::GraphicsContext::forPainter(&painter, base, true);
    kit::GraphicsContext::Scope scope(ctx.get());
    kit::AffineTransform flip;
    flip.translate(0, float(image.height()));
    flip.scaleXY(1, -1);
    if (turn != 0) {
        // Turned about the view's centre, as a turned item on the canvas.
        const kit::Rect b = view.bounds();
        flip.translate(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
        flip.rotateByDegrees(turn);
        flip.translate(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2));
    }
    flip.concat();
    view.drawRect(view.bounds(), false);
}

QImage& canvas(int side)
{
    static std::map<int, QImage> images;
    QImage& image = images[side];
    if (image.isNull())
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    return image;
}

// ---- the reference

void BM_StraightLine(benchmark::State& state)
{
    const QString text = mixedText(kCharacters, true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(kFontSize));
    QImage image;
    for (auto _ : state) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1.0e7);
        layout.endLayout();
        if (image.isNull())
            image = QImage(int(line.naturalTextWidth()) + 20, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        layout.draw(&painter, QPointF(10, 10));
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

// ---- circles

enum class Cache { Cold, NewAngles };

void circularFirstPaint(benchmark::State& state, bool oneParagraph, Cache cache = Cache::Cold)
{
    const QString text = mixedText(kCharacters, oneParagraph);
    QImage& image = canvas(int(kDiameter));
    qsizetype laid = 0;
    static int shrink = 0;
    for (auto _ : state) {
        float diameter = kDiameter;
        if (cache == Cache::Cold) {
            state.PauseTiming();
            kit::LayoutManager::clearTurnedGlyphCacheForTesting();
            state.ResumeTiming();
        } else {
            // 0.37 points less each time, over 300 sizes: new angles and positions.
            diameter -= 0.37f * float(++shrink % 300);
        }
        Item<QBCircularTextView> item(text, kit::Rect(0, 0, diameter, diameter));
        drawToScreen(*item.view, image);
        laid = item.lm->glyphRangeForTextContainer(item.container.get()).length;
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["glyphs"] = double(laid);
}

void circularRepaint(benchmark::State& state, bool oneParagraph)
{
    Item<QBCircularTextView> item(mixedText(kCharacters, oneParagraph), kit::Rect(0, 0, kDiameter, kDiameter));
    QImage& image = canvas(int(kDiameter));
    drawToScreen(*item.view, image);
    for (auto _ : state) {
        drawToScreen(*item.view, image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["glyphs"] = double(item.lm->glyphRangeForTextContainer(item.container.get()).length);
}

// The second paint of a circle turned on the canvas: the first filled every
// glyph at its turn, the second should find them.
void BM_TurnedCircleSecondPaint(benchmark::State& state)
{
    Item<QBCircularTextView> item(mixedText(kCharacters, false), kit::Rect(0, 0, kDiameter, kDiameter));
    QImage& image = canvas(int(kDiameter));
    for (auto _ : state) {
        state.PauseTiming();
        kit::LayoutManager::clearTurnedGlyphCacheForTesting();
        drawToScreen(*item.view, image, 30);
        state.ResumeTiming();
        drawToScreen(*item.view, image, 30);
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_CircularFirstPaint(benchmark::State& state) { circularFirstPaint(state, false); }
void BM_CircularFirstPaintOneParagraph(benchmark::State& state) { circularFirstPaint(state, true); }
void BM_CircularFirstPaintNewAngles(benchmark::State& state) { circularFirstPaint(state, false, Cache::NewAngles); }
void BM_CircularRepaint(benchmark::State& state) { circularRepaint(state, false); }
void BM_CircularRepaintOneParagraph(benchmark::State& state) { circularRepaint(state, true); }

// ---- text inside a ring

void BM_RingFirstPaint(benchmark::State& state)
{
    const QString text = mixedText(kRingCharacters, true);
    QImage& image = canvas(int(kRingOuter));
    qsizetype laid = 0;
    for (auto _ : state) {
        auto item = ringItem(text);
        drawToScreen(*item->view, image);
        laid = item->lm->glyphRangeForTextContainer(item->container.get()).length;
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["glyphs"] = double(laid);
}

void BM_RingRepaint(benchmark::State& state)
{
    auto item = ringItem(mixedText(kRingCharacters, true));
    QImage& image = canvas(int(kRingOuter));
    drawToScreen(*item->view, image);
    for (auto _ : state) {
        drawToScreen(*item->view, image);
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_RingLayout(benchmark::State& state)
{
    const QString text = mixedText(kRingCharacters, true);
    qsizetype laid = 0;
    for (auto _ : state) {
        auto item = ringItem(text);
        laid = item->lm->glyphRangeForTextContainer(item->container.get()).length;
        benchmark::DoNotOptimize(laid);
    }
    state.counters["glyphs"] = double(laid);
}

// The same paragraph in a plain rectangle of the ring's area, as wide as the ring.
void BM_RectangleLayout(benchmark::State& state)
{
    const QString text = mixedText(kRingCharacters, true);
    const float area = float(M_PI) / 4 * (kRingOuter * kRingOuter - kRingInner * kRingInner);
    qsizetype laid = 0;
    for (auto _ : state) {
        kit::TextStorage storage(text, attributes());
        kit::LayoutManager lm;
        auto container = std::make_shared<kit::TextContainer>(kit::Size(kRingOuter, area / kRingOuter));
        lm.addTextContainer(container);
        lm.setTextStorage(&storage);
        laid = lm.glyphRangeForTextContainer(container.get()).length;
        benchmark::DoNotOptimize(laid);
    }
    state.counters["glyphs"] = double(laid);
}

BENCHMARK(BM_StraightLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircularFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircularFirstPaintOneParagraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircularFirstPaintNewAngles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircularRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnedCircleSecondPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircularRepaintOneParagraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectangleLayout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_StraightLine", "BM_CircularFirstPaint", "BM_CircularFirstPaintOneParagraph",
                "BM_CircularFirstPaintNewAngles",
                "BM_CircularRepaint", "BM_CircularRepaintOneParagraph", "BM_TurnedCircleSecondPaint", "BM_RingFirstPaint", "BM_RingRepaint",
                "BM_RingLayout", "BM_RectangleLayout"});
    std::printf("glyphs laid: circle %.0f, circle one paragraph %.0f, ring %.0f, rectangle %.0f\n",
                rounds.counter("BM_CircularFirstPaint", "glyphs"),
                rounds.counter("BM_CircularFirstPaintOneParagraph", "glyphs"),
                rounds.counter("BM_RingLayout", "glyphs"), rounds.counter("BM_RectangleLayout", "glyphs"));
    rounds.printRatio("circle repaint / straight line (goal <= 2)", "BM_CircularRepaint", "BM_StraightLine");
    rounds.printRatio("circle repaint, one paragraph / straight line (goal <= 2)", "BM_CircularRepaintOneParagraph",
                      "BM_StraightLine");
    rounds.printRatio("second paint of a circle turned 30 degrees / straight line (goal <= 2, as a repaint)",
                      "BM_TurnedCircleSecondPaint", "BM_StraightLine");
    rounds.printRatio("circle first paint, cold cache / straight line (goal <= 8)", "BM_CircularFirstPaint",
                      "BM_StraightLine");
    rounds.printRatio("circle first paint, cold cache, one paragraph / straight line (goal <= 8)",
                      "BM_CircularFirstPaintOneParagraph", "BM_StraightLine");
    rounds.printRatio("circle first paint at new angles / straight line (goal <= 8)", "BM_CircularFirstPaintNewAngles",
                      "BM_StraightLine");
    rounds.printRatio("ring repaint / straight line", "BM_RingRepaint", "BM_StraightLine");
    rounds.printRatio("ring first paint / straight line", "BM_RingFirstPaint", "BM_StraightLine");
    rounds.printRatio("ring layout / rectangle layout, 2,500 characters (goal <= 1.5)", "BM_RingLayout",
                      "BM_RectangleLayout");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
