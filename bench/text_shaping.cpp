// One long paragraph through the layout manager, against QTextLayout on the
// same text, in interleaved rounds:
//  - shaping alone at 4,000 and 32,000 characters, against QTextLayout
//    shaping the same text on one line: if the cost grows linearly with the
//    length, the cost per character is the same at both lengths;
//  - the lines: a fresh layout of the 32,000 characters into lines of a text
//    box's width, against QTextLayout breaking the same text into lines of
//    the same width;
//  - a key as the user waits for it: one character typed at the end (or in
//    the middle) of the 32,000-character paragraph, the lines laid again as
//    far as the caret needs them (all of them: the caret is at the end) and
//    the lines a window of 600 points shows around the caret drawn on
//    screen; against QTextLayout's lines.
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <cstdio>

namespace {

QString paragraph(int characters)
{
    static const char* const words[] = {"Quillmark", "label", "office", "naïve", "café", "AVATAR", "Tyrol",
                                        "e\u0301tude", "12,345.67", "(tracks)", "“quoted”", "sleeve;"};
    QString text;
    for (int i = 0; text.size() < characters; ++i) {
        text += QString::fromUtf8(words[i % int(std::size(words))]);
        text += QLatin1Char(' ');
    }
    text.truncate(characters);
    return text;
}

kit::Attributes attributes()
{
    return {{kit::FontAttributeName,
             QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12))}};
}

void BM_Shape(benchmark::State& state)
{
    const QString text = paragraph(int(state.range(0)));
    for (auto _ : state) {
        kit::TextStorage storage(text, attributes());
        kit::LayoutManager lm;
        lm.setTextStorage(&storage);
        // Asking for the last glyph shapes its paragraph, the whole text.
        benchmark::DoNotOptimize(lm.glyphAtIndex(lm.numberOfGlyphs() - 1));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QTextLayout(benchmark::State& state)
{
    const QString text = paragraph(int(state.range(0)));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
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
        benchmark::DoNotOptimize(line.naturalTextWidth());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A text box's width and the height of the window that shows it.
constexpr float kLineWidth = 360;
constexpr float kWindowHeight = 600;

// QTextLayout breaking the text into lines of the box's width.
void BM_QTextLayoutLines(benchmark::State& state)
{
    const QString text = paragraph(int(state.range(0)));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    qsizetype count = 0;
    for (auto _ : state) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(kLineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        count = layout.lineCount();
        benchmark::DoNotOptimize(y);
    }
    state.counters["lines"] = double(count);
}

struct Box {
    kit::TextStorage storage;
    kit::LayoutManager lm;
    std::shared_ptr<kit::TextContainer> container =
        std::make_shared<kit::TextContainer>(kit::Size(kLineWidth, 1.0e7f));
    QImage window{int(kLineWidth), int(kWindowHeight), QImage::Format_ARGB32_Premultiplied};

    explicit Box(int characters) : storage(paragraph(characters), attributes())
    {
        lm.addTextContainer(container);
        lm.setTextStorage(&storage);
    }
    // The caret's line, as the view places the caret at `at`, and the lines
    // around it that the window shows, drawn on screen.
    void layOutAndRepaint(qsizetype at)
    {
        const std::vector<kit::Rect> caret =
            lm.rectArrayForGlyphRange(kit::Range(at, 0), kit::Range(kit::Range::NotFound, 0), container.get());
        const float caretY = caret.empty() ? 0 : caret.front().minY();
        const float top = std::max(0.0f, caretY - kWindowHeight / 2);
        const qsizetype first = lm.glyphIndexForPoint(kit::Point(0, top), container.get());
        const qsizetype last =
            std::min(lm.numberOfGlyphs(), lm.glyphIndexForPoint(kit::Point(kLineWidth, top + kWindowHeight), container.get()) + 1);
        window.fill(Qt::white);
        QPainter painter(&window);
        auto ctx = kit::GraphicsContext::forPainter(&painter, QTransform(), true);
        kit::GraphicsContext::Scope scope(ctx.get());
        lm.drawGlyphsForGlyphRange(kit::Range(first, std::max<qsizetype>(0, last - first)), kit::Point(0, -top));
        benchmark::DoNotOptimize(window.bits());
    }
};

// A fresh box: the paragraph shaped and laid into lines, the window drawn.
void BM_FreshLines(benchmark::State& state)
{
    for (auto _ : state) {
        Box box(int(state.range(0)));
        box.layOutAndRepaint(box.storage.length());
    }
}

// One character typed at `where` (0: the end, 1: the middle) of the long
// paragraph, with the layout the caret needs and the repaint of the window.
void keystroke(benchmark::State& state, bool middle)
{
    Box box(int(state.range(0)));
    box.layOutAndRepaint(box.storage.length());
    for (auto _ : state) {
        const qsizetype at = middle ? box.storage.length() / 2 : box.storage.length();
        box.storage.replaceCharactersInRange(kit::Range(at, 0), QStringLiteral("x"));
        box.layOutAndRepaint(at + 1);
        state.PauseTiming();
        box.storage.deleteCharactersInRange(kit::Range(at, 1));
        box.layOutAndRepaint(box.storage.length());
        state.ResumeTiming();
    }
}

void BM_KeystrokeAtEnd(benchmark::State& state) { keystroke(state, false); }
void BM_KeystrokeInMiddle(benchmark::State& state) { keystroke(state, true); }

BENCHMARK(BM_Shape)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextLayout)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextLayoutLines)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshLines)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeAtEnd)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeInMiddle)->Arg(32000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_Shape/4000", "BM_Shape/32000", "BM_QTextLayout/4000", "BM_QTextLayout/32000",
                "BM_QTextLayoutLines/32000", "BM_FreshLines/32000", "BM_KeystrokeAtEnd/32000",
                "BM_KeystrokeInMiddle/32000"});
    // Eight times the text: a linear cost takes eight times as long.
    const Spread growth = rounds.ratio("BM_Shape/32000", "BM_Shape/4000");
    if (growth.count > 0)
        std::printf("ratio shaping per character, 32,000 / 4,000 (linear: 1): %.2f (min %.2f, max %.2f, %zu rounds)\n",
                    growth.median / 8, growth.min / 8, growth.max / 8, growth.count);
    rounds.printRatio("shaping / QTextLayout, 4,000 characters", "BM_Shape/4000", "BM_QTextLayout/4000");
    rounds.printRatio("shaping / QTextLayout, 32,000 characters", "BM_Shape/32000", "BM_QTextLayout/32000");
    std::printf("QTextLayout's lines of %.0f points: %.0f\n", double(kLineWidth),
                rounds.counter("BM_QTextLayoutLines/32000", "lines"));
    rounds.printRatio("fresh box (shaping, lines, window drawn) / QTextLayout's lines, 32,000 characters",
                      "BM_FreshLines/32000", "BM_QTextLayoutLines/32000");
    rounds.printRatio("key at the end with its lines and the window's repaint / QTextLayout's lines, 32,000 "
                      "characters (goal <= 2)",
                      "BM_KeystrokeAtEnd/32000", "BM_QTextLayoutLines/32000");
    rounds.printRatio("key in the middle with its lines and the window's repaint / QTextLayout's lines, 32,000 "
                      "characters",
                      "BM_KeystrokeInMiddle/32000", "BM_QTextLayoutLines/32000");
    std::printf("key at the end: %.2f ms; QTextLayout's lines: %.2f ms\n",
                rounds.secondsSpread("BM_KeystrokeAtEnd/32000").median * 1e3,
                rounds.secondsSpread("BM_QTextLayoutLines/32000").median * 1e3);
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
