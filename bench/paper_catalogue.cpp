// Loading the shipped paper catalogue (read the file, build the node tree,
// make every paper and slot) against reading the same file and parsing it
// with raw expat and empty handlers. A second measure is what the Paper
// panel does with the loaded catalogue when every paper is a favourite: the
// names sorted without regard to case, each looked up by name and filed
// under its manufacturer, as the paper menu is built. Prints the ratios
// (median, min, max of interleaved rounds) and the catalogue's size.
#include "kit/foundation/Bundle.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintPaper.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>
#include <expat.h>

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString gPath;
WFPrintController* gController = nullptr;

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noCharacters(void*, const XML_Char*, int) {}

// The file read and parsed in one piece, as the catalogue reader reads it.
bool plainParse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, noStart, noEnd);
    XML_SetCharacterDataHandler(p, noCharacters);
    const bool ok = XML_Parse(p, bytes.constData(), int(bytes.size()), XML_TRUE) != XML_STATUS_ERROR;
    XML_ParserFree(p);
    return ok;
}

void BM_PlainParse(benchmark::State& state)
{
    for (auto _ : state) {
        if (!plainParse(gPath))
            state.SkipWithError("the catalogue is not well-formed");
    }
}

void BM_CatalogueLoad(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<WFPrintPaperPtr> papers;
        if (!WFPrintController::loadPapersWithContentsOfFile(gPath, papers, true) || papers.empty())
            state.SkipWithError("the catalogue gave no papers");
        benchmark::DoNotOptimize(papers.data());
    }
}

void BM_MenuWithEveryPaper(benchmark::State& state)
{
    QStringList favourites;
    for (const WFPrintPaperPtr& paper : gController->papers())
        favourites.append(paper->name());
    for (auto _ : state) {
        QStringList names = favourites;
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QMap<QString, QStringList> byMaker;
        for (const QString& name : names) {
            if (const WFPrintPaperPtr paper = gController->paperWithName(name))
                byMaker[paper->manufacturer()].append(paper->name());
        }
        if (byMaker.isEmpty())
            state.SkipWithError("no paper found by name");
        benchmark::DoNotOptimize(byMaker.size());
    }
}

BENCHMARK(BM_PlainParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuWithEveryPaper)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The shared and the user's catalogue of this machine stay out of it.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("QUILLMARK_SYSTEM_DIR", (home.path() + "/system").toUtf8());
    QCoreApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    gPath = kit::Bundle::mainBundle()->pathForResource(QStringLiteral("paper"), QStringLiteral("xml"));
    if (gPath.isEmpty()) {
        std::fprintf(stderr, "paper.xml is not among the application's resources; build quillmark_resources\n");
        return 1;
    }
    WFPrintController controller;
    std::vector<WFPrintPaperPtr> papers;
    WFPrintController::loadPapersWithContentsOfFile(gPath, papers, true);
    controller.loadPapers();
    gController = &controller;
    QMap<QString, int> makers;
    int slotCount = 0;
    for (const WFPrintPaperPtr& paper : papers) {
        ++makers[paper->manufacturer()];
        slotCount += int(paper->printLabels().size());
    }
    std::printf("catalogue: %s, %lld bytes, %zu papers, %d slots, %lld manufacturers\n", qPrintable(gPath),
                static_cast<long long>(QFile(gPath).size()), papers.size(), slotCount,
                static_cast<long long>(makers.size()));
    rounds.run({"BM_PlainParse", "BM_CatalogueLoad", "BM_MenuWithEveryPaper"});
    rounds.printRatio("catalogue load / plain parse", "BM_CatalogueLoad", "BM_PlainParse");
    rounds.printRatio("menu with every paper / plain parse", "BM_MenuWithEveryPaper", "BM_PlainParse");
    gController = nullptr;
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
