// The style commands of the in-place editor on a circular item of about
// 2,000 characters whose repeat block shows one tag for each of 30 tracks.
// Underlining one tag value is a recorded root edit: copies of the root
// text, the undo step, the re-preview and the next layout. Its cost is a
// ratio against one layout of that text, measured in interleaved rounds
// (median, minimum and maximum printed).
#include "bench/EditorFixture.h"
#include "bench/RatioReporter.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

struct Fixture : EditorFixture {
    Fixture() : EditorFixture(30, QStringLiteral("‹TIT2›; ")) {}

    // Underlines the first repeated value, or takes the underline off again.
    void underline()
    {
        const QString shown = view()->textStorage()->string();
        const qsizetype at = shown.indexOf(QStringLiteral("Song 1;"));
        view()->setSelectedRange(kit::Range(at, 6));
        view()->underline(nullptr);
        layout();
    }
};

Fixture* fixture = nullptr;

void BM_Layout(benchmark::State& state)
{
    for (auto _ : state)
        fixture->freshLayout();
}

void BM_Underline(benchmark::State& state)
{
    for (auto _ : state)
        fixture->underline();
}

BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Underline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Fixture f;
    fixture = &f;
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_Layout", "BM_Underline"});
    std::printf("preview length %lld characters, undo steps %d\n",
                static_cast<long long>(f.view()->textStorage()->length()), int(f.undo.canUndo()));
    rounds.printRatio("underline of one tag value (recorded root edit, re-preview, layout) / one layout (aim <= 3.0)",
                      "BM_Underline", "BM_Layout");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
