// Opening and saving a design package of 1,000 items, ten of them pictures
// with a file each, against parsing the same data.xml with the bare XML
// reader, both in a folder on tmpfs. Two designs: one whose pictures are PNGs
// of about 100 KB, and one whose pictures are 1200 x 1200 JPEG photos; the photo design
// is also opened and drawn whole, as the canvas first shows it. Prints the time per item of both and their ratio, and the growth
// of the peak resident size over the open-and-save runs. When the text item
// class is registered, a third of the items are text items holding RTF, as
// in real designs.
//
// A save is timed as the user waits for it: the package's bytes taken on the
// main thread, and the file writer's write of them until it is on the disk
// and its outcome is delivered.
//
// The durable save: saving the opened design again and again into a library
// on a disk (QUILLMARK_BENCH_DISK_DIR, else /var/tmp), with the number of
// fsync calls per save, against its floor on the same disk: the bytes of
// the data.xml it writes written to a new file, synced, renamed over the old
// one, and the folder synced. Every figure names the file system it was
// measured on. Each design is saved once first (a package written here
// names its pictures otherwise than the application does), and its files
// are left to settle (two seconds) before the rounds, as a user's pictures
// are old files, so that a save may know them unchanged from their stamps.
// Beside them, the parts of a durable save: its main thread's share (the
// bytes taken), and the floor written on a thread started for it, as the
// save's write is handed to the file writer's thread.
#include "common/QBXMLParser.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBDesignFiles.h"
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
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <map>
#include <memory>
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

// A PNG of about 100 KB: 200 x 200 pixels of noise over a colour, which
// PNG's filters cannot shrink much.
QByteArray pictureBytes(int n)
{
    constexpr int kSide = 200;
    QImage image(kSide, kSide, QImage::Format_RGB32);
    std::mt19937 noise(uint32_t(n + 1));
    const QColor base = QColor::fromHsv(n * 36 % 360, 200, 220);
    for (int y = 0; y < kSide; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kSide; ++x)
            line[x] = qRgb((base.red() + int(noise() % 64)) & 255, (base.green() + int(noise() % 64)) & 255,
                           (base.blue() + int(noise() % 64)) & 255);
    }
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
            const QByteArray bytes = pictureBytes(p);
            pngBytesTotal += bytes.size();
            if (picture.open(QIODevice::WriteOnly))
                picture.write(bytes);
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
    qint64 pngBytesTotal = 0;
    std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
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

// Saves the design as the user does and waits, as the user does, until it is
// on the disk: the package's bytes taken here, written behind on the file
// writer, and the outcome delivered. True when it was saved. The outcome
// reaches only a design some shared pointer owns, as every design of the
// application is.
bool saveAndWait(QBDesignDocument& doc)
{
    if (!doc.saveDocument())
        return false;
    return QBDesignDocument::finishPendingSaves(60000) && !doc.isSavePending() && !doc.lastSaveFailed()
           && !doc.isDocumentEdited();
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
        const auto doc = std::make_shared<QBDesignDocument>();
        if (!openWhole(*doc, name, state))
            break;
        doc->updateChangeCount(kit::Document::ChangeDone);
        if (!saveAndWait(*doc)) {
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

// A library on a disk, for the durable save: the PNG design copied into it
// and opened, and a folder of its own beside it for the floor.
struct DiskLibrary {
    DiskLibrary()
        : dir(qEnvironmentVariable("QUILLMARK_BENCH_DISK_DIR", QStringLiteral("/var/tmp"))
              + QStringLiteral("/quillmark-bench-XXXXXX"))
    {
        if (!dir.isValid())
            return;
        Library& lib = library();
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        package = QBDesignDocument::computedFilenameWithName(kDesignName);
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
        doc->setName(kDesignName);
        doc->loadIfNecessary();
        ok = doc->loadedFromFile() && readWhole(*doc);
        qputenv("XDG_DATA_HOME", home);
        floorFolder = dir.filePath("floor");
        ok = ok && QDir().mkpath(floorFolder);
        // The first save names the pictures as the application does (the
        // files linked under the new names); from then on the package is
        // as the application left it.
        ok = ok && save();
        made = std::chrono::steady_clock::now();
    }
    // Saves the design into its package on the disk.
    bool save()
    {
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        doc->updateChangeCount(kit::Document::ChangeDone);
        const bool saved = saveAndWait(*doc);
        qputenv("XDG_DATA_HOME", home);
        if (saved && written.isEmpty()) {
            QFile file(package + "/data.xml");
            if (file.open(QIODevice::ReadOnly))
                written = file.readAll();
        }
        return saved;
    }
    // The floor of a save: data.xml's bytes written, synced, renamed into
    // place, the folder synced.
    bool floor()
    {
        const QByteArray temporary = QFile::encodeName(floorFolder + "/.data.xml.tmp");
        const QByteArray target = QFile::encodeName(floorFolder + "/data.xml");
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool wrote = ::write(fd, written.constData(), size_t(written.size())) == written.size();
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!wrote || !synced || ::rename(temporary.constData(), target.constData()) != 0)
            return false;
        const int folder = ::open(QFile::encodeName(floorFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool folderSynced = folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0)
            ::close(folder);
        return folderSynced;
    }
    QTemporaryDir dir;
    QString package;
    QString floorFolder;
    std::shared_ptr<QBDesignDocument> doc = std::make_shared<QBDesignDocument>();
    QByteArray written;
    std::chrono::steady_clock::time_point made;
    bool ok = false;
};

DiskLibrary& diskLibrary()
{
    static DiskLibrary disk;
    return disk;
}

void BM_DurableSave(benchmark::State& state)
{
    DiskLibrary& disk = diskLibrary();
    if (!disk.ok) {
        state.SkipWithError("no design opened in a folder on a disk");
        return;
    }
    long saves = 0;
    const long before = gSyncs.load();
    for (auto _ : state) {
        if (!disk.save()) {
            state.SkipWithError("design not saved");
            break;
        }
        ++saves;
    }
    state.counters["fsyncs_per_save"] = saves ? double(gSyncs.load() - before) / double(saves) : 0.0;
}

// The floor's write, on the calling thread or on a thread started for it
// and then waited for, as the save hands its write to the file writer's
// thread: the second shows what the hand-off itself costs on this machine.
void durableSaveFloor(benchmark::State& state, bool onAThread)
{
    DiskLibrary& disk = diskLibrary();
    if (!disk.ok || (disk.written.isEmpty() && !disk.save())) {
        state.SkipWithError("no saved data.xml to write");
        return;
    }
    for (auto _ : state) {
        bool wrote = false;
        if (onAThread) {
            std::thread writer([&] { wrote = disk.floor(); });
            writer.join();
        } else {
            wrote = disk.floor();
        }
        if (!wrote) {
            state.SkipWithError("the floor's write failed");
            break;
        }
    }
}

void BM_DurableSaveFloor(benchmark::State& state) { durableSaveFloor(state, false); }
void BM_DurableSaveFloorOnAThread(benchmark::State& state) { durableSaveFloor(state, true); }

// The main thread's share of each durable save: the same design's package
// taken as bytes, as the save takes it before the writer has it. What the
// window waits for when the user saves, and the part of the durable save
// that is neither the disk's nor the writer's.
void BM_DurableSaveMainThread(benchmark::State& state)
{
    DiskLibrary& disk = diskLibrary();
    if (!disk.ok) {
        state.SkipWithError("no design opened in a folder on a disk");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        kit::FileResult failure;
        const std::shared_ptr<kit::FileWrapper> package =
            disk.doc->fileWrapperRepresentation(QBDesignDocument::kDesignDocumentType, &failure);
        if (!package) {
            state.SkipWithError("the design's bytes were not taken");
            break;
        }
        const auto data = package->fileWrappers().find(QBDesignFiles::kDataFileName);
        if (data == package->fileWrappers().end() || !data->second) {
            state.SkipWithError("the design's package has no data.xml");
            break;
        }
        bytes = data->second->regularFileContents().size();
        benchmark::DoNotOptimize(package.get());
    }
    if (bytes != disk.written.size())
        state.SkipWithError("the bytes taken are not those the save writes");
}

// Waits until files made at `made` are two seconds old: a save knows a
// picture unchanged from its stamp only once it has settled.
void letSettle(std::chrono::steady_clock::time_point made)
{
    const auto settled = made + std::chrono::milliseconds(2200);
    if (std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_until(settled);
}

BENCHMARK(BM_ParseDataXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableSaveFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableSaveMainThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableSaveFloorOnAThread)->Unit(benchmark::kMillisecond);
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
    std::printf("pictures of the PNG design: %lld kB in all\n", static_cast<long long>(library().pngBytesTotal / 1024));
    const QString diskFolder = qEnvironmentVariable("QUILLMARK_BENCH_DISK_DIR", QStringLiteral("/var/tmp"));
    diskLibrary();
    // Both designs saved once by the application, then left to settle.
    for (const QString& name : {kDesignName, kPhotoDesignName}) {
        const auto doc = std::make_shared<QBDesignDocument>();
        doc->setName(name);
        doc->loadIfNecessary();
        doc->updateChangeCount(kit::Document::ChangeDone);
        if (!doc->loadedFromFile() || !readWhole(*doc) || !saveAndWait(*doc)) {
            std::fprintf(stderr, "the design %s could not be opened and saved\n", qPrintable(name));
            return 1;
        }
    }
    library().made = std::chrono::steady_clock::now();
    letSettle(library().made);
    letSettle(diskLibrary().made);
    rounds.run({"BM_ParseDataXml", "BM_OpenAndSave", "BM_ParsePhotoDataXml", "BM_OpenAndSavePhotos",
                "BM_OpenAndDrawPhotos", "BM_DurableSave", "BM_DurableSaveFloor", "BM_DurableSaveMainThread",
                "BM_DurableSaveFloorOnAThread"});
    std::printf("per item (medians): open and save %.2f us, bare parse %.2f us\n",
                rounds.secondsSpread("BM_OpenAndSave").median / kItems * 1e6,
                rounds.secondsSpread("BM_ParseDataXml").median / kItems * 1e6);
    const std::string label = "open and save, ten 100 KB PNGs / bare parse, on " + fileSystemName(library().dir.path())
                              + " (goal <= 3)";
    rounds.printRatio(label.c_str(), "BM_OpenAndSave", "BM_ParseDataXml");
    std::printf("photo design: ten %dx%d JPEG photos of %lld kB in all; open and save %.1f ms, open and draw %.1f ms "
                "(medians)\n",
                kPhotoPixels, kPhotoPixels, static_cast<long long>(library().photoBytesTotal / 1024),
                rounds.secondsSpread("BM_OpenAndSavePhotos").median * 1e3,
                rounds.secondsSpread("BM_OpenAndDrawPhotos").median * 1e3);
    rounds.printRatio("open and save, ten JPEG photos / bare parse", "BM_OpenAndSavePhotos", "BM_ParsePhotoDataXml");
    rounds.printRatio("open and draw, ten JPEG photos / bare parse", "BM_OpenAndDrawPhotos", "BM_ParsePhotoDataXml");

    const std::string disk = fileSystemName(diskFolder) + " (" + diskFolder.toStdString() + ")";
    std::printf("durable save, pictures unchanged, on %s: %.2f ms per save, %.1f fsyncs per save; its floor "
                "(%lld bytes written, synced, renamed, the folder synced) %.2f ms (medians)\n",
                disk.c_str(), rounds.secondsSpread("BM_DurableSave").median * 1e3,
                rounds.counter("BM_DurableSave", "fsyncs_per_save"),
                static_cast<long long>(diskLibrary().written.size()),
                rounds.secondsSpread("BM_DurableSaveFloor").median * 1e3);
    const std::string saveLabel = "durable save / its floor, on " + disk + " (goal <= 1.5)";
    rounds.printRatio(saveLabel.c_str(), "BM_DurableSave", "BM_DurableSaveFloor");
    std::printf("durable save's main-thread share (its bytes taken): %.2f ms (median)\n",
                rounds.secondsSpread("BM_DurableSaveMainThread").median * 1e3);
    rounds.printRatio("durable save's main-thread share / its floor", "BM_DurableSaveMainThread",
                      "BM_DurableSaveFloor");
    std::printf("its floor on a thread started for it: %.2f ms (median)\n",
                rounds.secondsSpread("BM_DurableSaveFloorOnAThread").median * 1e3);
    rounds.printRatio("floor on a thread of its own / floor", "BM_DurableSaveFloorOnAThread", "BM_DurableSaveFloor");
    std::printf("peak resident after: %ld kB\n", peakResidentKB());
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
