// The XML reader building its node tree, against raw expat parsing the same
// bytes with empty handlers. The document looks like a large data.xml: many
// design elements full of items with attributes and escaped RTF text, and a
// track list. The ratio reader / expat is printed at the end of the run.
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"

#include "bench/RatioReporter.h"
#include "bench/XMLReaderReference.h"
#include <benchmark/benchmark.h>
#include <expat.h>

#include <QString>
#include <cstdio>
#include <map>

namespace {

QByteArray makeDocument(qsizetype targetBytes)
{
    QByteArray xml;
    xml.reserve(targetBytes + 65536);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n";
    const QString rtf = escapeString(QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf102{\\fonttbl\\f0\\fswiss\\fcharset77 Helvetica;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;}\n\\pard\\qc\\f0\\fs48 \\cf0 <Album> & <Artist> \\'e9t\\'e9}"));
    const QByteArray rtfBytes = rtf.toUtf8();
    int element = 0;
    while (xml.size() < targetBytes) {
        xml += "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n";
        for (int i = 0; i < 40; ++i) {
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
        xml += "<Track>\n<TrackItem type=\"TRCK\">" + n + "</TrackItem>\n<TrackItem type=\"TIT2\">Song " + n
               + " &amp; more</TrackItem>\n<TrackItem type=\"TPE1\">Artist</TrackItem>\n"
                 "<TrackItem type=\"TLEN\">3:2" + QByteArray::number(t % 10) + "</TrackItem>\n</Track>\n";
    }
    xml += "<TrackMeta>\n<TrackMetaItem type=\"XMAL\">Album</TrackMetaItem>\n</TrackMeta>\n</Tracks>\n</Design>\n";
    return xml;
}

const QByteArray& document()
{
    static const QByteArray doc = makeDocument(10 * 1024 * 1024);
    return doc;
}

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noCharacters(void*, const XML_Char*, int) {}

// Raw expat, namespace-aware, fed the same 8192-byte chunks as the reader.
bool rawExpat(const QByteArray& doc)
{
    XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    XML_SetElementHandler(p, noStart, noEnd);
    XML_SetCharacterDataHandler(p, noCharacters);
    bool ok = true;
    constexpr qsizetype chunk = 8192;
    for (qsizetype pos = 0; pos < doc.size() && ok; pos += chunk) {
        const int n = static_cast<int>(std::min(chunk, doc.size() - pos));
        ok = XML_Parse(p, doc.constData() + pos, n, XML_FALSE) != XML_STATUS_ERROR;
    }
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
    state.SetBytesProcessed(state.iterations() * doc.size());
}

void BM_XMLReader(benchmark::State& state)
{
    readWithXMLReader(state, document());
    state.SetBytesProcessed(state.iterations() * document().size());
}

BENCHMARK(BM_RawExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLReader)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("document: %lld bytes\n", static_cast<long long>(document().size()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("BM_XMLReader", "BM_RawExpat"); ratio > 0)
        std::printf("ratio XML reader / raw expat: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
