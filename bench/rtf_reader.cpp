// The RTF reader on a generated 1 MB text of labels (fonts, colours, styles,
// code-page and Unicode escapes, paragraphs), against the XML reader on a
// generated 10 MB data.xml-like document in the same run. Prints the
// throughput of each in MB/s and the ratio RTF / XML at the end.
#include "common/QBXMLParser.h"
#include "kit/textsystem/RTFReader.h"

#include "bench/RatioReporter.h"
#include "bench/XMLReaderReference.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <map>

namespace {

// Appends whole paragraphs until the target is reached, so the result runs over by at most one
// paragraph and the closing brace. The 4096 spare bytes keep that from causing a reallocation.
QByteArray makeRTF(qsizetype targetBytes)
{
    QByteArray rtf;
    rtf.reserve(targetBytes + 4096);
    // The empty entry before the first semicolon of the colour table is number 0, the default
    // colour. So \cf2 below is red, \cf3 blue and \cf4 the mixed colour 51, 102, 153.
    rtf += "{\\rtf1\\ansi\\ansicpg1252\\cocoartf949\\cocoasubrtf430\n"
           "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fswiss\\fcharset0 Helvetica-Bold;"
           "\\f2\\fnil\\fcharset0 DejaVuSans;\\f3\\fnil\\fcharset0 DejaVuSerif-Italic;}\n"
           "{\\colortbl;\\red255\\green255\\blue255;\\red255\\green0\\blue0;\\red0\\green0\\blue255;"
           "\\red51\\green102\\blue153;}\n"
           "\\margl1440\\margr1440\\vieww9000\\viewh8400\\viewkind0\n";
    int n = 0;
    while (rtf.size() < targetBytes) {
        const QByteArray i = QByteArray::number(n);
        rtf += "\\pard\\tx560\\tx1120\\tx1680\\tx2240\\tx2800\\tx3360\\tx3920\\tx4480\\tx5040\\tx5600\\tx6160\\tx6720";
        // Alignment goes round in threes: centred, left, right.
        rtf += (n % 3 == 0) ? "\\qc" : (n % 3 == 1 ? "\\ql\\qnatural" : "\\qr");
        // The hex escapes are read in code page 1252: 96 is an en dash and e9 an e with an acute
        // accent. Font sizes are in half points, so \fs24 is 12 points.
        rtf += "\\pardirnatural\n\n\\f0\\fs24 \\cf0 Track " + i + " \\'96 Caf\\'e9 au lait ";
        rtf += "\\f1\\b\\fs36 \\cf2 Artist " + i + "\\f0\\b0\\fs24 \\cf0  ";
        rtf += "\\f2\\fs28 \\cf3 \\ul Album\\ulnone  \\uc0\\u8364 \\u20013 \\u25991  ";
        rtf += "\\f3\\i\\fs20 \\cf4 \\super 2\\nosupersub  \\expnd10\\expndtw50\\kerning0 wide\\expnd0\\expndtw0\\kerning1 ";
        // Covers the escaped braces and backslash. The backslash before the line end is itself a
        // paragraph break, so each round of the loop closes its paragraph.
        rtf += "\\outl0\\strokewidth60 outline\\strokewidth0 \\{braces\\} back\\\\slash\\tab end\\\n";
        ++n;
    }
    rtf += "}";
    return rtf;
}

QByteArray makeXML(qsizetype targetBytes)
{
    QByteArray xml;
    xml.reserve(targetBytes + 65536);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n";
    // RTF carried as element text: the reader has to resolve the entities to get <Album> &
    // <Artist>, while the \'e9 escapes pass through it as plain characters.
    const QByteArray content = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                               "\\pard\\qc\\f0\\fs48 \\cf0 &lt;Album&gt; &amp; &lt;Artist&gt; \\'e9t\\'e9}";
    int element = 0;
    while (xml.size() < targetBytes) {
        xml += "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n";
        for (int i = 0; i < 40; ++i) {
            // Counts rectangles through the whole document, so each has its own left edge: element
            // 2, item 5 gives 2 * 40 + 5 = 85.
            const QByteArray n = QByteArray::number(element * 40 + i);
            xml += "<QBRectItem layer=\"1\" points=\"" + n + ".00,12.50;" + n + ".00,80.25;140.00,80.25;140.00,12.50\""
                   " fillColor=\"0.20, 0.40, 0.60, 1.00\" strokeWidth=\"1.000000\"/>\n";
            xml += "<QBTextItem layer=\"1\" points=\"10.00,10.00;10.00,50.00;200.00,50.00;200.00,10.00\""
                   " trackinside=\"true\" alpha=\"0,12,0.50\">" + content + "</QBTextItem>\n";
        }
        xml += "</DesignElement>\n";
        ++element;
    }
    xml += "</Design>\n";
    return xml;
}

// Built once and then shared. main() asks for the size of both documents before the rounds, so
// generating them is not timed.
const QByteArray& rtfDocument()
{
    static const QByteArray doc = makeRTF(1024 * 1024);
    return doc;
}

const QByteArray& xmlDocument()
{
    static const QByteArray doc = makeXML(10 * 1024 * 1024);
    return doc;
}

void BM_RTFReader(benchmark::State& state)
{
    const QByteArray& doc = rtfDocument();
    for (auto _ : state) {
        auto text = kit::RTFReader::read(doc);
        if (!text || text->isEmpty())
            state.SkipWithError("RTF reader failed");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

// Takes the same input as BM_RTFReader but asks only for the text. It runs in the rounds without
// entering the ratio that main() prints.
void BM_RTFPlainText(benchmark::State& state)
{
    const QByteArray& doc = rtfDocument();
    for (auto _ : state) {
        auto text = kit::RTFReader::plainText(doc);
        if (!text || text->isEmpty())
            state.SkipWithError("RTF text extraction failed");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

void BM_XMLReader(benchmark::State& state)
{
    // The helper is handed the state and runs the timed loop itself, so the iteration count is
    // read only after it returns.
    readWithXMLReader(state, xmlDocument());
    state.SetBytesProcessed(state.iterations() * xmlDocument().size());
}

BENCHMARK(BM_RTFReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RTFPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLReader)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv)
{
    // Fonts need the GUI application; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::printf("RTF document: %lld bytes, XML document: %lld bytes\n",
                static_cast<long long>(rtfDocument().size()), static_cast<long long>(xmlDocument().size()));
    rounds.run({"BM_RTFReader", "BM_RTFPlainText", "BM_XMLReader"});
    const double rtfSeconds = rounds.secondsSpread("BM_RTFReader").median;
    const double xmlSeconds = rounds.secondsSpread("BM_XMLReader").median;
    // Both medians are divisors below, so nothing is printed unless each is above zero.
    if (rtfSeconds > 0 && xmlSeconds > 0) {
        std::printf("RTF reader: %.1f MB/s, XML reader: %.1f MB/s (medians)\n",
                    double(rtfDocument().size()) / rtfSeconds / 1e6, double(xmlDocument().size()) / xmlSeconds / 1e6);
    }
    // Throughput RTF / XML is the inverse of the time per byte.
    const Spread perByte = rounds.ratio("BM_XMLReader", "BM_RTFReader");
    // The spread holds XML time over RTF time, and the factor of the two sizes turns it into
    // throughput. If XML took 100 ms for 10 MB and RTF 20 ms for 1 MB, that is 5 * 1 / 10 = 0.5:
    // the RTF reader handles half as many bytes per second.
    if (perByte.count > 0)
        std::printf("ratio RTF reader / XML reader throughput: %.2f (min %.2f, max %.2f, %zu rounds)\n",
                    perByte.median * double(rtfDocument().size()) / double(xmlDocument().size()),
                    perByte.min * double(rtfDocument().size()) / double(xmlDocument().size()),
                    perByte.max * double(rtfDocument().size()) / double(xmlDocument().size()), perByte.count);
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
