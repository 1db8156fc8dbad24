// Track import through a helper program: a 2,000-track Rhythmbox playlist
// out of a 10,000-song library, fetched as the application does it (one
// process per call, batches of 50), against parsing the same two files once
// in-process with raw expat. The ratio, the number of helper calls and the
// milliseconds per call are printed at the end of the run.
#include "import/WFImportController.h"
#include "model/WFTracks.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>
#include <expat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kSongs = 10000;
constexpr int kPlaylistTracks = 2000;
const QString kHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-rhythmbox");

struct Library {
    QTemporaryDir dir;
    QByteArray database;
    QByteArray playlists;
    Library()
    {
        database = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n";
        for (int i = 0; i < kSongs; ++i) {
            const QByteArray n = QByteArray::number(i);
            database += "  <entry type=\"song\">\n    <title>Song " + n + "</title>\n    <genre>Pop</genre>\n"
                        "    <artist>Artist " + QByteArray::number(i / 12) + "</artist>\n    <album>Album " +
                        QByteArray::number(i / 12) + "</album>\n    <track-number>" + QByteArray::number(i % 12 + 1) +
                        "</track-number>\n    <duration>" + QByteArray::number(120 + i % 300) +
                        "</duration>\n    <file-size>4000000</file-size>\n    <location>file:///home/u/Music/A%20" + n +
                        "/song%20" + n + ".mp3</location>\n    <mtime>1600000000</mtime>\n    <date>730120</date>\n"
                        "    <media-type>audio/mpeg</media-type>\n  </entry>\n";
        }
        database += "</rhythmdb>\n";
        playlists = "<?xml version=\"1.0\"?>\n<rhythmdb-playlists>\n  <playlist name=\"Big\" type=\"static\">\n";
        for (int i = 0; i < kPlaylistTracks; ++i) {
            const QByteArray n = QByteArray::number((i * 7) % kSongs);
            playlists += "    <location>file:///home/u/Music/A%20" + n + "/song%20" + n + ".mp3</location>\n";
        }
        playlists += "  </playlist>\n</rhythmdb-playlists>\n";
        const QString folder = dir.path() + QStringLiteral("/data/rhythmbox");
        QDir().mkpath(folder);
        QFile db(folder + QStringLiteral("/rhythmdb.xml"));
        QFile pl(folder + QStringLiteral("/playlists.xml"));
        if (db.open(QIODevice::WriteOnly))
            db.write(database);
        if (pl.open(QIODevice::WriteOnly))
            pl.write(playlists);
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
        bool ok = rawExpat(l.database) && rawExpat(l.playlists);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_InProcessParse)->Unit(benchmark::kMillisecond);

void BM_HelperImport(benchmark::State& state)
{
    library();
    WFImportController controller;
    controller.setScriptPath(kHelper);
    const WFPlaylist playlist(QStringLiteral("Big"), QStringLiteral("Library"));
    int tracks = 0;
    for (auto _ : state) {
        controller.setScriptPath(QString());
        controller.setScriptPath(kHelper);
        tracks = controller.tracksFor(&playlist)->numberOfTracks();
    }
    if (tracks != kPlaylistTracks)
        state.SkipWithError("the helper did not answer every track");
    // describe, countitems, itemtags, the batches and metainfo.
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
    rounds.printRatio("helper import / in-process parse", "BM_HelperImport", "BM_InProcessParse");
    const double calls = rounds.counter("BM_HelperImport", "calls");
    const Spread s = rounds.secondsSpread("BM_HelperImport");
    if (calls > 0 && s.count > 0)
        std::printf("helper calls per import: %.0f, %.1f ms per call (median over %zu rounds)\n", calls,
                    s.median * 1000 / calls, s.count);
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
