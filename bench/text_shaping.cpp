// Shaping one long paragraph through the layout manager, at 4,000 and 32,000
// characters, against QTextLayout shaping the same text on one line. If the
// cost grows linearly with the length, the cost per character is the same at
// both lengths: the ratio 32,000 / 4,000 per character is printed, and the
// ratio against QTextLayout at each length. A keystroke at the end of the
// long paragraph re-shapes that paragraph alone.
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>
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

// One character typed at the end of the long paragraph, and its glyph asked for.
void BM_KeystrokeAtEnd(benchmark::State& state)
{
    kit::TextStorage storage(paragraph(int(state.range(0))), attributes());
    kit::LayoutManager lm;
    lm.setTextStorage(&storage);
    lm.glyphAtIndex(lm.numberOfGlyphs() - 1);
    for (auto _ : state) {
        storage.replaceCharactersInRange(kit::Range(storage.length(), 0), QStringLiteral("x"));
        benchmark::DoNotOptimize(lm.glyphAtIndex(lm.numberOfGlyphs() - 1));
        state.PauseTiming();
        storage.deleteCharactersInRange(kit::Range(storage.length() - 1, 1));
        lm.glyphAtIndex(lm.numberOfGlyphs() - 1);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Shape)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextLayout)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeAtEnd)->Arg(32000)->Unit(benchmark::kMillisecond);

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
                "BM_KeystrokeAtEnd/32000"});
    // Eight times the text: a linear cost takes eight times as long.
    const Spread growth = rounds.ratio("BM_Shape/32000", "BM_Shape/4000");
    if (growth.count > 0)
        std::printf("ratio shaping per character, 32,000 / 4,000 (linear: 1): %.2f (min %.2f, max %.2f, %zu rounds)\n",
                    growth.median / 8, growth.min / 8, growth.max / 8, growth.count);
    rounds.printRatio("shaping / QTextLayout, 4,000 characters", "BM_Shape/4000", "BM_QTextLayout/4000");
    rounds.printRatio("shaping / QTextLayout, 32,000 characters", "BM_Shape/32000", "BM_QTextLayout/32000");
    rounds.printRatio("keystroke at the end / shaping the paragraph, 32,000 characters", "BM_KeystrokeAtEnd/32000",
                      "BM_Shape/32000");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
