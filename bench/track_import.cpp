// Track import through a helper program: a 2,000-track Rhythmbox playlist
// out of a 10,000-song library, imported as the application does it (one
// helper run answering every call of the import, batches of 50, each import
// a fresh helper process that reads the files anew), against parsing the
// database once in-process with raw expat. The goal is a ratio of at most 10.
#include "import/WFImportController.h"
#include "model/WFTracks.h"

#include "bench/RatioReporter.h"
#include "support/MusicLibrary.h"
#include <benchmark/benchmark.h>
#include <expat.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kSongs = 10000;
constexpr int kPlaylistTracks = 2000;
const QString kHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-rhythmbox");

struct Library {
    QTemporaryDir dir;
    qmtest::RhythmboxLibrary files = qmtest::rhythmboxLibrary(kSongs, kPlaylistTracks, "Big");
    QByteArray& database = files.database;
    Library()
    {
        qmtest::writeRhythmboxLibrary(dir.path() + QStringLiteral("/data"), files);
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
        qputenv("HOME", QFile::encodeName(dir.path()));
    }
};

Library& library()
{
    static Library l;
    return l;
}

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

bool rawExpat(const QByteArray& bytes)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(parser, noStart, noEnd);
    XML_SetCharacterDataHandler(parser, noText);
    const bool ok = XML_Parse(parser, bytes.constData(), int(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

void BM_InProcessParse(benchmark::State& state)
{
    Library& l = library();
    for (auto _ : state) {
        bool ok = rawExpat(l.database);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_InProcessParse)->Unit(benchmark::kMillisecond);

void BM_HelperImport(benchmark::State& state)
{
    library();
    const WFPlaylist playlist(QStringLiteral("Big"), QStringLiteral("Library"));
    WFTrackImport import;
    for (auto _ : state)
        import = WFImportController::importPlaylist(kHelper, playlist);
    if (import.status != WFTrackImport::Complete || !import.tracks ||
        import.tracks->numberOfTracks() != kPlaylistTracks)
        state.SkipWithError("the helper did not answer every track");
    // countitems, itemtags, the batches, metainfo and describe.
    state.counters["calls"] = double(4 + (kPlaylistTracks + WFImportController::kBatchSize - 1) /
                                             WFImportController::kBatchSize);
}
BENCHMARK(BM_HelperImport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::printf("library: %d songs, %lld bytes; playlist: %d tracks\n", kSongs,
                static_cast<long long>(library().database.size()), kPlaylistTracks);
    rounds.run({"BM_InProcessParse", "BM_HelperImport"});
    rounds.printRatio("helper import / in-process parse (goal: at most 10)", "BM_HelperImport", "BM_InProcessParse");
    const double calls = rounds.counter("BM_HelperImport", "calls");
    const Spread s = rounds.secondsSpread("BM_HelperImport");
    const Spread parse = rounds.secondsSpread("BM_InProcessParse");
    if (calls > 0 && s.count > 0)
        std::printf("import: %.1f ms (median over %zu rounds), %.0f calls answered by one helper run; "
                    "in-process parse: %.1f ms\n",
                    s.median * 1000, s.count, calls, parse.median * 1000);
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
