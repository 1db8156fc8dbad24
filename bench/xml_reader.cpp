// The XML reader building its node tree, against raw expat parsing the same
// bytes with empty handlers. Three documents: a synthetic 10 MB one that
// looks like a large data.xml (many design elements full of items with
// attributes and escaped RTF text, and a track list); a data.xml of the size
// a user's design with many labels has (about 197 KB), made of the shipped
// templates' labels as the application wrote them and the shipped track
// list; and the shipped paper catalogue (paper.xml). The ratios reader /
// expat are printed at the end of the run.
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"

#include "bench/RatioReporter.h"
#include "bench/XMLReaderReference.h"
#include <benchmark/benchmark.h>
#include <expat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <map>

namespace {

// Size is checked only between design elements, so the result overshoots targetBytes by up to the
// rest of one element plus the track list. The reserve allows for that growth; a larger document
// would still come out right, only with another reallocation.
QByteArray makeDocument(qsizetype targetBytes)
{
    QByteArray xml;
    xml.reserve(targetBytes + 65536);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n";
    // The text holds literal angle brackets and an ampersand, so it has to be escaped before it
    // goes between tags. It is converted once here and reused for each text item.
    const QString rtf = escapeString(QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf102{\\fonttbl\\f0\\fswiss\\fcharset77 Helvetica;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;}\n\\pard\\qc\\f0\\fs48 \\cf0 <Album> & <Artist> \\'e9t\\'e9}"));
    const QByteArray rtfBytes = rtf.toUtf8();
    int element = 0;
    while (xml.size() < targetBytes) {
        xml += "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n";
        for (int i = 0; i < 40; ++i) {
            // A running number across the whole document, so that the attribute values differ from
            // item to item: element 2 with i = 5 gives 85, hence "85.00" and "85.50" below.
            const QByteArray n = QByteArray::number(element * 40 + i);
            xml += "<QBRectItem layer=\"1\" points=\"" + n + ".00,12.50;" + n + ".00,80.25;140.00,80.25;140.00,12.50\""
                   " fillColor=\"0.20, 0.40, 0.60, 1.00\" strokeColor=\"0.00, 0.00, 0.00, 1.00\""
                   " strokeWidth=\"1.000000\" shadow=\"FALSE\"/>\n";
            xml += "<QBTextItem layer=\"2\" points=\"10.00,10.00;10.00,50.00;200.00,50.00;200.00,10.00\""
                   " radius=\"" + n + ".50\" trackinside=\"true\" alpha=\"0,12,1.00\">" + rtfBytes + "</QBTextItem>\n";
        }
        xml += "</DesignElement>\n";
        ++element;
    }
    xml += "<Tracks types=\"TRCK,TIT2,TPE1,TALB,TLEN\">\n";
    for (int t = 1; t <= 200; ++t) {
        const QByteArray n = QByteArray::number(t);
        // Lengths cycle through ten values: track 17 gets 3:27, track 20 gets 3:20.
        xml += "<Track>\n<TrackItem type=\"TRCK\">" + n + "</TrackItem>\n<TrackItem type=\"TIT2\">Song " + n
               + " &amp; more</TrackItem>\n<TrackItem type=\"TPE1\">Artist</TrackItem>\n"
                 "<TrackItem type=\"TLEN\">3:2" + QByteArray::number(t % 10) + "</TrackItem>\n</Track>\n";
    }
    xml += "<TrackMeta>\n<TrackMetaItem type=\"XMAL\">Album</TrackMetaItem>\n</TrackMeta>\n</Tracks>\n</Design>\n";
    return xml;
}

const QByteArray& document()
{
    // Built on the first call and kept, so callers may hold the reference for the rest of the run.
    static const QByteArray doc = makeDocument(10 * 1024 * 1024);
    return doc;
}

// Ends the process when the file cannot be opened, so callers need no check for that; an empty
// file still comes back as empty bytes.
QByteArray resource(const QString& name)
{
    QFile file(QStringLiteral(QUILLMARK_RESOURCES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    return file.readAll();
}

// What lies between the start tag that begins with `open` (after its line)
// and the last `close`.
QByteArray body(const QByteArray& xml, const QByteArray& open, const QByteArray& close)
{
    // The content is taken to start on the line after the start tag; anything on the tag's own
    // line is dropped. In "<Design v>\nAB</Design>" the newline is at 10 and the end tag at 13, so
    // two bytes from 11 are returned: "AB". A missing tag or newline gives an empty result.
    const qsizetype start = xml.indexOf(open);
    const qsizetype from = start < 0 ? -1 : xml.indexOf('\n', start);
    const qsizetype to = xml.lastIndexOf(close);
    if (from < 0 || to < from)
        return {};
    return xml.mid(from + 1, to - from - 1);
}

// A design's data.xml of about 197 KB: the labels of the shipped templates
// (each data.xml's design elements as written), over and over, then the
// shipped track list.
const QByteArray& realDesign()
{
    static const QByteArray doc = [] {
        QByteArrayList labels;
        for (const char* name : {"Backup and Date.qmkx", "Title and Artist.qmkx", "Top and Bottom.qmkx", "Rings.qmkt",
                                 "Sunrise.qmkt", "Blocks.qmkt_ls"}) {
            // The space in "<Design " matters: without it the search would also match
            // "<DesignElement".
            const QByteArray elements = body(resource(QString::fromLatin1(name) + QStringLiteral("/data.xml")),
                                             "<Design ", "</Design>");
            // An empty body would silently drop a template from the mix, and if no template gave
            // any bytes the filling loop below would never grow the document and never end.
            if (elements.isEmpty())
                std::exit(1);
            labels << elements;
        }
        const QByteArray tracks = resource(QStringLiteral("templateTracks.xml"));
        // Whatever stands ahead of the track list is cut off, because an XML declaration or
        // DOCTYPE is not allowed in the middle of the document.
        const QByteArray trackList = tracks.mid(tracks.indexOf("<Tracks"));
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n";
        constexpr qsizetype kBytes = 197 * 1024;
        // The 10 is the length of the closing "</Design>" and its newline. Labels are added whole,
        // in turn (i = 6 starts again at the first of the six), so the last one may carry the
        // document somewhat past kBytes.
        for (int i = 0; xml.size() + trackList.size() + 10 < kBytes; ++i)
            xml += labels[i % labels.size()];
        xml += trackList;
        xml += "</Design>\n";
        return xml;
    }();
    return doc;
}

const QByteArray& paperCatalogue()
{
    static const QByteArray doc = resource(QStringLiteral("paper.xml"));
    return doc;
}

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noCharacters(void*, const XML_Char*, int) {}

// Raw expat, namespace-aware, fed the same 8192-byte chunks as the reader.
bool rawExpat(const QByteArray& doc)
{
    // With no encoding given, expat takes it from the document. Names in a namespace are reported
    // as URI, '|' and local name, which is part of the work being timed.
    XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    XML_SetElementHandler(p, noStart, noEnd);
    XML_SetCharacterDataHandler(p, noCharacters);
    bool ok = true;
    constexpr qsizetype chunk = 8192;
    // A document of 20,000 bytes goes in as 8192, 8192 and 3616 bytes; the first error ends the
    // loop.
    for (qsizetype pos = 0; pos < doc.size() && ok; pos += chunk) {
        const int n = static_cast<int>(std::min(chunk, doc.size() - pos));
        ok = XML_Parse(p, doc.constData() + pos, n, XML_FALSE) != XML_STATUS_ERROR;
    }
    // The empty final call tells expat that the input is over. Only then does it report an
    // unclosed element or a document with no element at all.
    ok = ok && XML_Parse(p, nullptr, 0, XML_TRUE) != XML_STATUS_ERROR;
    XML_ParserFree(p);
    return ok;
}

void BM_RawExpat(benchmark::State& state)
{
    const QByteArray& doc = document();
    for (auto _ : state) {
        if (!rawExpat(doc))
            state.SkipWithError("expat failed");
    }
    // Gives the benchmark library the total bytes, from which it reports throughput beside the
    // time.
    state.SetBytesProcessed(state.iterations() * doc.size());
}

void BM_XMLReader(benchmark::State& state)
{
    readWithXMLReader(state, document());
    state.SetBytesProcessed(state.iterations() * document().size());
}

void BM_RawExpatDesign(benchmark::State& state)
{
    // The document is fetched inside the timed loop, but it is a cached static that main has
    // already built, so this adds only the check of an initialized static.
    for (auto _ : state)
        if (!rawExpat(realDesign()))
            state.SkipWithError("expat failed");
}
void BM_XMLReaderDesign(benchmark::State& state) { readWithXMLReader(state, realDesign()); }
void BM_RawExpatPaper(benchmark::State& state)
{
    for (auto _ : state)
        if (!rawExpat(paperCatalogue()))
            state.SkipWithError("expat failed");
}
void BM_XMLReaderPaper(benchmark::State& state) { readWithXMLReader(state, paperCatalogue()); }

// The string lists in main name these functions for the rounds and the ratios, so renaming a
// function means changing its strings there too.
BENCHMARK(BM_RawExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawExpatDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLReaderDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawExpatPaper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLReaderPaper)->Unit(benchmark::kMillisecond);


} // namespace

// The first parse in a fresh process: this program started anew (exec) with
// --cold-parse=reader or =expat and the document's file; it reads the file,
// parses it once and prints its parse time in seconds. A fork would inherit
// the warm heap of the rounds before it.
int coldChild(const char* which, const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // The whole file is in memory before the clock starts, so disk reading stays out of the
    // measured time.
    const QByteArray doc = file.readAll();
    const auto start = std::chrono::steady_clock::now();
    // Any mode other than "reader" is timed as expat.
    const bool ok = std::strcmp(which, "reader") == 0 ? QBXMLParser::parse(doc) != nullptr : rawExpat(doc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok)
        return 1;
    std::printf("%.9f\n", seconds);
    return 0;
}

// Runs this program as a cold child; answers its parse time, or 0.
double coldSeconds(const char* self, const char* which, const QString& path)
{
    int fds[2];
    // Zero stands for failure throughout this function; the caller leaves out a pair that contains
    // one.
    if (pipe(fds) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, which is how the printed
    // seconds get back here.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string mode = std::string("--cold-parse=") + which;
    const QByteArray file = QFile::encodeName(path);
    char* const args[] = {const_cast<char*>(self), const_cast<char*>(mode.c_str()), const_cast<char*>(file.constData()),
                          nullptr};
    pid_t child = -1;
    // posix_spawn returns an error number instead of setting errno, so 0 means the child was
    // started. The strings behind args are locals that outlive the call.
    const int spawned = posix_spawn(&child, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end before reading: while it stays open, read would
    // never see the end of the data and the loop below would hang.
    close(fds[1]);
    std::string out;
    char buffer[128];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    // The order of the tests matters: after a failed spawn there is no child, and waitpid must not
    // be called with -1, which would wait for any child. A child killed by a signal or exiting
    // non-zero also counts as a failure.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return std::atof(out.c_str());
}

int main(int argc, char** argv)
{
    // 13 is the length of "--cold-parse=", so argv[1] + 13 is the bare mode. This comes ahead of
    // everything else so that a cold child neither builds the documents nor starts any rounds.
    if (argc == 3 && std::strncmp(argv[1], "--cold-parse=", 13) == 0)
        return coldChild(argv[1] + 13, argv[2]);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    // Asking for the sizes also builds the three documents here, before anything is timed.
    std::printf("documents: synthetic %lld bytes; design of the shipped labels %lld bytes; paper.xml %lld bytes\n",
                static_cast<long long>(document().size()), static_cast<long long>(realDesign().size()),
                static_cast<long long>(paperCatalogue().size()));
    // Parses both shipped documents once up front, so that no ratio is printed for input the
    // reader rejects.
    if (!QBXMLParser::parse(realDesign()) || !QBXMLParser::parse(paperCatalogue())) {
        std::fprintf(stderr, "a shipped document did not parse\n");
        return 1;
    }
    rounds.run({"BM_RawExpat", "BM_XMLReader", "BM_RawExpatDesign", "BM_XMLReaderDesign", "BM_RawExpatPaper",
                "BM_XMLReaderPaper"});
    rounds.printRatio("XML reader / raw expat, warm, synthetic 10 MB", "BM_XMLReader", "BM_RawExpat");
    rounds.printRatio("XML reader / raw expat, warm, 197 KB data.xml of the shipped labels", "BM_XMLReaderDesign",
                      "BM_RawExpatDesign");
    rounds.printRatio("XML reader / raw expat, warm, paper.xml", "BM_XMLReaderPaper", "BM_RawExpatPaper");

    // Cold: each parse in a fresh process reading the document from a file.
    QTemporaryDir folder;
    char self[4096];
    // readlink writes no terminating zero, so one byte is held back for the one added below.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (!folder.isValid() || len <= 0)
        return 1;
    self[len] = 0;
    const struct {
        const char* label;
        const char* file;
        // A reference to the cached document, so the 10 MB are not copied.
        const QByteArray& bytes;
    } colds[] = {{"synthetic 10 MB", "synthetic.xml", document()},
                 {"197 KB data.xml of the shipped labels", "data.xml", realDesign()}};
    for (const auto& doc : colds) {
        const QString path = folder.filePath(QString::fromLatin1(doc.file));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(doc.bytes) != doc.bytes.size()) {
            std::fprintf(stderr, "cannot write the document for the cold parses\n");
            return 1;
        }
        // Closing flushes the buffered bytes; the children open the file by its path and must find
        // it complete.
        out.close();
        std::vector<double> cold;
        for (int r = 0; r < rounds.rounds() * 3; ++r) {
            // The order alternates, expat first in even rounds and reader first in odd ones, so
            // that an advantage of running second does not always go to the same parser. In round
            // 1, a is therefore the reader's time.
            const bool readerFirst = r % 2;
            const double a = coldSeconds(self, readerFirst ? "reader" : "expat", path);
            const double b = coldSeconds(self, readerFirst ? "expat" : "reader", path);
            const double readerSeconds = readerFirst ? a : b;
            const double expatSeconds = readerFirst ? b : a;
            // The ratio is formed within each pair and the median taken over the ratios: 0.030 s
            // against 0.012 s adds 2.5.
            if (readerSeconds > 0 && expatSeconds > 0)
                cold.push_back(readerSeconds / expatSeconds);
        }
        // When no pair succeeded the count is 0 and "not measured" is printed; the exit code does
        // not change for that.
        const Spread c = spreadOf(cold);
        if (c.count > 0)
            std::printf("ratio XML reader / raw expat, cold (first parse in a fresh process), %s: %.2f (min %.2f, "
                        "max %.2f, %zu rounds)\n",
                        doc.label, c.median, c.min, c.max, c.count);
        else
            std::printf("ratio XML reader / raw expat, cold, %s: not measured\n", doc.label);
    }
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
