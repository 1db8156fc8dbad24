// Opening and saving a design package of 1,000 items, ten of them pictures
// with a file each, against parsing the same data.xml with the bare XML
// reader, both in a folder on tmpfs. Two designs: one whose pictures are small
// PNGs, and one whose pictures are 1200 x 1200 JPEG photos; the photo design
// is also opened and drawn whole, as the canvas first shows it. Prints the time per item of both and their ratio, and the growth
// of the peak resident size over the open-and-save runs. When the text item
// class is registered, a third of the items are text items holding RTF, as
// in real designs.
//
// The durable save is a figure of its own: saving the opened design again
// and again into a library on a disk (QUILLMARK_BENCH_DISK_DIR, else
// /var/tmp), with the time and the number of fsync calls per save. Every
// figure names the file system it was measured on.
#include "common/QBXMLParser.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBImageItem.h"
#include "model/QBItemRegistry.h"
#include "text/QBTextModelHooks.h"
#include "common/XMLExtensions.h"

#include "bench/RatioReporter.h"
#include "bench/XMLReaderReference.h"
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/vfs.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>

// Every fsync and fdatasync of the process, kit's included, is counted.
std::atomic<long> gSyncs{0};

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    ++gSyncs;
    return real ? real(fd) : -1;
}

extern "C" int fdatasync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    ++gSyncs;
    return real ? real(fd) : -1;
}

namespace {

constexpr int kItems = 1000;
constexpr int kPictures = 10;
const QString kDesignName = QStringLiteral("Benchmark");
const QString kPhotoDesignName = QStringLiteral("Photos");
constexpr int kPhotoPixels = 1200;

// The kind of file system a folder lies on, for the figures that depend on it.
std::string fileSystemName(const QString& path)
{
    struct statfs info {};
    if (statfs(QFile::encodeName(path).constData(), &info) != 0)
        return "an unknown file system";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994UL:
        return "tmpfs";
    case 0xEF53UL:
        return "ext4";
    case 0x9123683EUL:
        return "btrfs";
    case 0x58465342UL:
        return "xfs";
    case 0x794C7630UL:
        return "overlayfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "file system 0x%lx", static_cast<unsigned long>(info.f_type));
        return hex;
    }
    }
}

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

// A photo-like JPEG: smooth colour with fine detail, as a camera gives.
QByteArray photoBytes(int n)
{
    QImage image(kPhotoPixels, kPhotoPixels, QImage::Format_RGB32);
    for (int y = 0; y < kPhotoPixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kPhotoPixels; ++x) {
            const int detail = ((x * 7 + y * 13 + n * 31) ^ (x * y)) & 31;
            line[x] = qRgb((x * 255 / kPhotoPixels + detail) & 255, (y * 255 / kPhotoPixels + n * 20) & 255,
                           (128 + detail * 3) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

bool withTextItems()
{
    return QBItemRegistry::shared().isRegistered(QStringLiteral("QBTextItem"));
}

QByteArray textItemXml(int i)
{
    const QString rtf = escapeString(QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf949\\cocoasubrtf430\n"
        "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
        "\\pard\\qc\\f0\\fs36 \\cf0 Track %1 \\'96 <Artist> & <Album>\\\n"
        "Caf\\'e9 au lait}").arg(i));
    return "<QBTextItem x=\"" + QByteArray::number(i % 300) + ".00\" y =\"20.00\" w=\"120.00\" h=\"40.00\" "
           "layer=\"1\">" + rtf.toUtf8() + "</QBTextItem>\n";
}

QByteArray dataXml(const QByteArray& pictureName = "picture%1.png")
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n"
                     "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n";
    for (int i = 0; i < kItems - kPictures; ++i) {
        const QByteArray n = QByteArray::number(i % 300) + ".00";
        if (withTextItems() && i % 3 == 2) {
            xml += textItemXml(i);
            continue;
        }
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
               "layer=\"1\" name=\"" + QByteArray(pictureName).replace("%1", QByteArray::number(p)) + "\"/>\n";
    xml += "</DesignElement>\n<Tracks types=\"TRCK,TIT2\">\n";
    for (int t = 1; t <= 20; ++t)
        xml += "<Track>\n<TrackItem type=\"TRCK\">" + QByteArray::number(t) + "</TrackItem>\n"
               "<TrackItem type=\"TIT2\">Song</TrackItem>\n</Track>\n";
    xml += "<TrackMeta>\n</TrackMeta>\n</Tracks>\n</Design>\n";
    return xml;
}

// A private library folder holding the package.
// The CPU-side figures are taken in memory: a tmpfs folder
// (QUILLMARK_BENCH_TMPFS_DIR, else /dev/shm), whose file system is printed.
QString memoryFolder()
{
    return qEnvironmentVariable("QUILLMARK_BENCH_TMPFS_DIR", QStringLiteral("/dev/shm"));
}

struct Library {
    Library()
        : dir(memoryFolder() + QStringLiteral("/quillmark-bench-XXXXXX"))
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
        const QString photos = QBDesignDocument::computedFilenameWithName(kPhotoDesignName);
        QDir().mkpath(photos);
        photoData = dataXml("photo%1.jpg");
        QFile photoXml(photos + "/data.xml");
        if (photoXml.open(QIODevice::WriteOnly))
            photoXml.write(photoData);
        for (int p = 0; p < kPictures; ++p) {
            QFile picture(photos + QStringLiteral("/photo%1.jpg").arg(p));
            const QByteArray bytes = photoBytes(p);
            photoBytesTotal += bytes.size();
            if (picture.open(QIODevice::WriteOnly))
                picture.write(bytes);
        }
    }
    QTemporaryDir dir;
    QByteArray data;
    QByteArray photoData;
    qint64 photoBytesTotal = 0;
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

// Opens the design of the library with that name; false, with the run
// marked failed, when it was not read whole.
bool openWhole(QBDesignDocument& doc, const QString& name, benchmark::State& state)
{
    doc.setName(name);
    doc.loadIfNecessary();
    if (doc.loadedFromFile() && readWhole(doc))
        return true;
    state.SkipWithError("design not read whole");
    return false;
}

void openAndSave(benchmark::State& state, const QString& name)
{
    library();
    for (auto _ : state) {
        QBDesignDocument doc;
        if (!openWhole(doc, name, state))
            break;
        doc.updateChangeCount(kit::Document::ChangeDone);
        if (!doc.saveDocument()) {
            state.SkipWithError("design not saved");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_OpenAndSave(benchmark::State& state)
{
    library();
    const long before = peakResidentKB();
    openAndSave(state, kDesignName);
    state.counters["peak_rss_growth_kB"] = double(peakResidentKB() - before);
}

// The photo design opened and saved; every photo must come back with its
// full pixel size.
void BM_OpenAndSavePhotos(benchmark::State& state)
{
    openAndSave(state, kPhotoDesignName);
}

// The photo design opened and its disc drawn whole into an image of the
// canvas's size at 100%, photos included.
void BM_OpenAndDrawPhotos(benchmark::State& state)
{
    library();
    QImage image(336, 336, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QBDesignDocument doc;
        if (!openWhole(doc, kPhotoDesignName, state))
            break;
        image.fill(Qt::white);
        auto context = kit::GraphicsContext::forImage(&image, 1.0f);
        context->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(context.get());
        kit::View view(kit::Rect(0, 0, 336, 336));
        doc.drawIn(&view, kQBDrawBothLayers);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ParsePhotoDataXml(benchmark::State& state)
{
    readWithXMLReader(state, library().photoData);
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ParseDataXml(benchmark::State& state)
{
    readWithXMLReader(state, library().data);
    state.SetItemsProcessed(state.iterations() * kItems);
}

// A library on a disk, for the durable save.
struct DiskLibrary {
    DiskLibrary()
        : dir(qEnvironmentVariable("QUILLMARK_BENCH_DISK_DIR", QStringLiteral("/var/tmp"))
              + QStringLiteral("/quillmark-bench-XXXXXX"))
    {
    }
    QTemporaryDir dir;
};

void BM_DurableSave(benchmark::State& state)
{
    static DiskLibrary disk;
    if (!disk.dir.isValid()) {
        state.SkipWithError("no folder on a disk");
        return;
    }
    Library& lib = library();
    // The same package, copied into the disk library.
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", disk.dir.filePath("data").toUtf8());
    const QString package = QBDesignDocument::computedFilenameWithName(kDesignName);
    QDir().mkpath(package);
    {
        QFile file(package + "/data.xml");
        if (file.open(QIODevice::WriteOnly))
            file.write(lib.data);
        for (int p = 0; p < kPictures; ++p) {
            QFile picture(package + QStringLiteral("/picture%1.png").arg(p));
            if (picture.open(QIODevice::WriteOnly))
                picture.write(pictureBytes(p));
        }
    }
    QBDesignDocument doc;
    doc.setName(kDesignName);
    doc.loadIfNecessary();
    if (!doc.loadedFromFile() || !readWhole(doc))
        state.SkipWithError("design not read whole");
    long saves = 0;
    const long before = gSyncs.load();
    for (auto _ : state) {
        doc.updateChangeCount(kit::Document::ChangeDone);
        if (!doc.saveDocument()) {
            state.SkipWithError("design not saved");
            break;
        }
        ++saves;
    }
    state.counters["fsyncs_per_save"] = saves ? double(gSyncs.load() - before) / double(saves) : 0.0;
    qputenv("XDG_DATA_HOME", home);
}

BENCHMARK(BM_ParseDataXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePhotoDataXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndSavePhotos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndDrawPhotos)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QBImageItem::registerItemClass();
    QBTextModelHooks::install();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::printf("data.xml: %lld bytes, %d items (%s), %d pictures; peak resident before: %ld kB\n",
                static_cast<long long>(library().data.size()), kItems,
                withTextItems() ? "a third of them text items with RTF" : "no text item class registered: shapes only",
                kPictures, peakResidentKB());
    std::printf("library folder %s on %s\n", qPrintable(library().dir.path()),
                fileSystemName(library().dir.path()).c_str());
    rounds.run({"BM_ParseDataXml", "BM_OpenAndSave", "BM_ParsePhotoDataXml", "BM_OpenAndSavePhotos",
                "BM_OpenAndDrawPhotos"});
    std::printf("per item (medians): open and save %.2f us, bare parse %.2f us\n",
                rounds.secondsSpread("BM_OpenAndSave").median / kItems * 1e6,
                rounds.secondsSpread("BM_ParseDataXml").median / kItems * 1e6);
    const std::string label = "open and save / bare parse, on " + fileSystemName(library().dir.path());
    rounds.printRatio(label.c_str(), "BM_OpenAndSave", "BM_ParseDataXml");
    std::printf("photo design: ten %dx%d JPEG photos of %lld kB in all; open and save %.1f ms, open and draw %.1f ms "
                "(medians)\n",
                kPhotoPixels, kPhotoPixels, static_cast<long long>(library().photoBytesTotal / 1024),
                rounds.secondsSpread("BM_OpenAndSavePhotos").median * 1e3,
                rounds.secondsSpread("BM_OpenAndDrawPhotos").median * 1e3);
    rounds.printRatio("open and save, ten JPEG photos / bare parse", "BM_OpenAndSavePhotos", "BM_ParsePhotoDataXml");
    rounds.printRatio("open and draw, ten JPEG photos / bare parse", "BM_OpenAndDrawPhotos", "BM_ParsePhotoDataXml");

    // The durable save alone, on a disk.
    const QString diskFolder = qEnvironmentVariable("QUILLMARK_BENCH_DISK_DIR", QStringLiteral("/var/tmp"));
    RatioReporter saves;
    benchmark::RunSpecifiedBenchmarks(&saves, "^BM_DurableSave$");
    if (const double seconds = saves.secondsPerIteration("BM_DurableSave"); seconds > 0)
        std::printf("durable save, pictures unchanged, on %s (%s): %.2f ms per save, %.1f fsyncs per save\n",
                    fileSystemName(diskFolder).c_str(), qPrintable(diskFolder), seconds * 1e3,
                    saves.counters["BM_DurableSave"]["fsyncs_per_save"]);
    std::printf("peak resident after: %ld kB\n", peakResidentKB());
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
