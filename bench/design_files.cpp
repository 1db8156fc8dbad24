// Opening and saving a design package of 1,000 items, ten of them pictures
// with a file each, against parsing the same data.xml with the bare XML
// reader. Prints the time per item of both and their ratio, and the growth
// of the peak resident size over the open-and-save runs.
#include "common/QBXMLParser.h"
#include "model/QBDesignDocument.h"
#include "model/QBImageItem.h"

#include "bench/RatioReporter.h"
#include "bench/XMLReaderReference.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

namespace {

constexpr int kItems = 1000;
constexpr int kPictures = 10;
const QString kDesignName = QStringLiteral("Benchmark");

long peakResidentKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray pictureBytes(int n)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(n * 36 % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray dataXml()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n"
                     "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n";
    for (int i = 0; i < kItems - kPictures; ++i) {
        const QByteArray n = QByteArray::number(i % 300) + ".00";
        switch (i % 3) {
        case 0:
            xml += "<QBRectItem x=\"" + n + "\" y =\"12.50\" w=\"40.00\" h=\"30.00\" layer=\"1\" "
                   "color=\"0.20, 0.40, 0.60, 1.00\" strokeWidth=\"1.00\"/>\n";
            break;
        case 1:
            xml += "<QBOvalItem x=\"" + n + "\" y =\"40.00\" w=\"20.00\" h=\"20.00\"  rotation=\"30.00\" "
                   "layer=\"0\" color=\"1.00, 0.00, 0.00, 1.00\" fill=\"TRUE\"/>\n";
            break;
        default:
            xml += "<QBLineItem x1=\"" + n + "\" y1=\"0.000000\" x2=\"100.000000\" y2=\"" + n
                   + "\" layer=\"1\" color=\"0.00, 0.00, 0.00, 1.00\" strokeWidth=\"0.500000\"/>\n";
        }
    }
    for (int p = 0; p < kPictures; ++p)
        xml += "<QBImageItem x=\"" + QByteArray::number(p * 30) + ".00\" y =\"10.00\" w=\"96.00\" h=\"96.00\" "
               "layer=\"1\" name=\"picture" + QByteArray::number(p) + ".png\"/>\n";
    xml += "</DesignElement>\n<Tracks types=\"TRCK,TIT2\">\n";
    for (int t = 1; t <= 20; ++t)
        xml += "<Track>\n<TrackItem type=\"TRCK\">" + QByteArray::number(t) + "</TrackItem>\n"
               "<TrackItem type=\"TIT2\">Song</TrackItem>\n</Track>\n";
    xml += "<TrackMeta>\n</TrackMeta>\n</Tracks>\n</Design>\n";
    return xml;
}

// A private library folder holding the package.
struct Library {
    Library()
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        qputenv("QUILLMARK_SYSTEM_DIR", dir.filePath("system").toUtf8());
        const QString package = QBDesignDocument::computedFilenameWithName(kDesignName);
        QDir().mkpath(package);
        data = dataXml();
        QFile file(package + "/data.xml");
        if (file.open(QIODevice::WriteOnly))
            file.write(data);
        for (int p = 0; p < kPictures; ++p) {
            QFile picture(package + QStringLiteral("/picture%1.png").arg(p));
            if (picture.open(QIODevice::WriteOnly))
                picture.write(pictureBytes(p));
        }
    }
    QTemporaryDir dir;
    QByteArray data;
};

// Whether the design was read whole: every item, and every picture with its
// bytes (a picture whose file was not found would make the run cheaper).
bool readWhole(QBDesignDocument& doc)
{
    const QBDesignElementPtr disc = doc.nthDesignElementNamed(QStringLiteral("Disc"), 0);
    if (!disc || disc->objectList().size() != size_t(kItems))
        return false;
    int pictures = 0;
    for (const QBGraphicsItemPtr& item : disc->objectList())
        if (auto* image = dynamic_cast<QBImageItem*>(item.get()); image && image->imageRep())
            ++pictures;
    return pictures == kPictures;
}

Library& library()
{
    static Library lib;
    return lib;
}

void BM_OpenAndSave(benchmark::State& state)
{
    library();
    const long before = peakResidentKB();
    for (auto _ : state) {
        QBDesignDocument doc;
        doc.setName(kDesignName);
        doc.loadIfNecessary();
        if (!doc.loadedFromFile() || !readWhole(doc)) {
            state.SkipWithError("design not read whole");
            break;
        }
        doc.updateChangeCount(kit::Document::ChangeDone);
        if (!doc.saveDocument()) {
            state.SkipWithError("design not saved");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["peak_rss_growth_kB"] = double(peakResidentKB() - before);
}

void BM_ParseDataXml(benchmark::State& state)
{
    readWithXMLReader(state, library().data);
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_ParseDataXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndSave)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QBImageItem::registerItemClass();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("data.xml: %lld bytes, %d items, %d pictures; peak resident before: %ld kB\n",
                static_cast<long long>(library().data.size()), kItems, kPictures, peakResidentKB());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("BM_OpenAndSave", "BM_ParseDataXml"); ratio > 0) {
        std::printf("per item: open and save %.2f us, bare parse %.2f us\n",
                    reporter.secondsPerIteration("BM_OpenAndSave") / kItems * 1e6,
                    reporter.secondsPerIteration("BM_ParseDataXml") / kItems * 1e6);
        std::printf("ratio open and save / bare parse: %.2f\n", ratio);
    }
    std::printf("peak resident after: %ld kB\n", peakResidentKB());
    benchmark::Shutdown();
    return 0;
}
