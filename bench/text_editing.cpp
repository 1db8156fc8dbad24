// The in-place editor on a circular item of about 2,000 characters with named
// tags and a repeat block over 20 tracks. Two costs, each as a ratio against
// one layout of that text, measured in interleaved rounds (median, minimum
// and maximum printed):
//  - a keystroke: insertText near the start, its undo snapshots, the
//    layout and the repaint of the edited item on screen, as the window
//    paints the canvas with the editor over it (every later glyph of the
//    circle stands at a new angle);
//  - a repaint of the unchanged item, for comparison;
//  - the caret's first blink after a keystroke: the window redraws the
//    caret's rectangle (the tree drawn clipped to it), the glyphs of the
//    key already drawn once;
//  - a re-preview: rePreviewFromTextItem and the layout.
#include "bench/EditorFixture.h"
#include "bench/RatioReporter.h"

#include "kit/graphics/GraphicsContext.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

struct Fixture : EditorFixture {
    Fixture() : EditorFixture(20, QStringLiteral("‹TRCK› ‹TIT2›; ")) {}

    void keystroke()
    {
        view()->setSelectedRange(kit::Range(3, 0));
        view()->insertText(QStringLiteral("x"));
        ++typed;
        layout();
        repaint();
    }
    // The caret's rectangle in the canvas's space, as the blink marks it.
    kit::Rect caretRect() { return view()->convertRectToView(view()->insertionPointRect(), canvas); }
    // The window's paint of the blink's rectangle.
    void repaintIn(kit::Rect r)
    {
        auto ctx = kit::GraphicsContext::forImage(&screen, 1.0f);
        ctx->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(ctx.get());
        canvas->drawTreeInCurrentContext(r);
        benchmark::DoNotOptimize(screen.bits());
    }
    void rePreview()
    {
        view()->rePreviewFromTextItem(item, false);
        layout();
    }
    // Takes out what the keystrokes typed, so every round edits the text of
    // the stated length rather than one that grows from round to round.
    void reset()
    {
        if (typed > 0) {
            view()->setSelectedRange(kit::Range(3, typed));
            view()->insertText(QString());
            typed = 0;
        }
        view()->closeUndoGroupIfNeeded();
        view()->rePreviewFromTextItem(item, false);
    }
    // The canvas and the editor on it drawn as the window's paint draws them.
    void repaint()
    {
        screen.fill(Qt::white);
        auto ctx = kit::GraphicsContext::forImage(&screen, 1.0f);
        ctx->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(ctx.get());
        canvas->drawTreeInCurrentContext(canvas->bounds());
        benchmark::DoNotOptimize(screen.bits());
    }
    int typed = 0;
    QImage screen{800, 800, QImage::Format_ARGB32_Premultiplied};
};

Fixture* fixture = nullptr;

void BM_Layout(benchmark::State& state)
{
    for (auto _ : state)
        fixture->freshLayout();
}

void BM_Keystroke(benchmark::State& state)
{
    for (auto _ : state)
        fixture->keystroke();
    fixture->reset();
}

void BM_Repaint(benchmark::State& state)
{
    for (auto _ : state)
        fixture->repaint();
}

void BM_BlinkAfterKey(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        fixture->keystroke();
        const kit::Rect caret = fixture->caretRect();
        state.ResumeTiming();
        fixture->repaintIn(caret);
    }
    fixture->reset();
}

void BM_RePreview(benchmark::State& state)
{
    for (auto _ : state)
        fixture->rePreview();
}

BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RePreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlinkAfterKey)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fixture f;
    fixture = &f;
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_Layout", "BM_Keystroke", "BM_Repaint", "BM_RePreview", "BM_BlinkAfterKey"});
    // After the last round's keystrokes were taken out again: the length
    // every round started from.
    std::printf("preview length %lld characters\n", static_cast<long long>(f.view()->textStorage()->length()));
    rounds.printRatio("keystroke (insertText, undo snapshots, layout, repaint) / one layout (goal <= 3)",
                      "BM_Keystroke", "BM_Layout");
    rounds.printRatio("repaint of the unchanged item / one layout", "BM_Repaint", "BM_Layout");
    std::printf("keystroke with its repaint: %.2f ms a key\n", rounds.secondsSpread("BM_Keystroke").median * 1e3);
    rounds.printRatio("caret's first blink after a key / one layout", "BM_BlinkAfterKey", "BM_Layout");
    rounds.printRatio("caret's first blink after a key / repaint of the unchanged item", "BM_BlinkAfterKey",
                      "BM_Repaint");
    std::printf("caret's first blink after a key: %.2f ms\n", rounds.secondsSpread("BM_BlinkAfterKey").median * 1e3);
    rounds.printRatio("re-preview (rePreviewFromTextItem, layout) / one layout (aim <= 2.0)", "BM_RePreview",
                      "BM_Layout");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
