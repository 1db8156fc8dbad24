// The picture sheet's thumbnail loader: 200 JPEGs of 3000 x 2000 pixels in
// one pictures-folder album, from the album change to 200 placed cells, with
// the desktop's cached thumbnails and without them, against decoding the
// same files at thumbnail size with QImageReader on one thread.
#include "import/WFImportImageController.h"
#include "model/services/QBPictureDestinationInterface.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int kPictures = 200;
const QString kHelper = QStringLiteral(QUILLMARK_IMAGE_HELPER_DIR "/quillmark-images-pictures");

// Bitwise CRC-32 as PNG chunks use it: the register starts at all ones and is complemented at the
// end. In the inner step, 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
// so the polynomial is applied without a branch.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char ch : bytes) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be
        // sign-extended and flip the upper 24 bits of the register.
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores chunk lengths and checksums with the most significant byte first, whatever the byte
// order of the machine: 23 becomes 00 00 00 17.
QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// A thumbnail PNG with its modification-time key, as desktops write them.
QByteArray thumbnailPng(const QImage& image, qint64 mtime)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    // The chunk type and its data in one array. The zero byte between keyword and value is
    // appended on its own because a string literal would end at it.
    const QByteArray body = "tEXtThumb::MTime" + QByteArray(1, '\0') + QByteArray::number(mtime);
    // The chunk goes in at offset 33, after the 8-byte signature and the 25-byte IHDR chunk, which
    // must stay first. The length field leaves out the 4 type bytes, but the checksum covers them:
    // with a ten-digit time the body is 27 bytes and the length 23.
    return png.left(33) + be32(quint32(body.size() - 4)) + body + be32(crc32(body)) + png.mid(33);
}

struct Album {
    QTemporaryDir dir;
    QStringList files;
    QString cached;
    QString empty;
    Album()
    {
        const QString pictures = dir.path() + QStringLiteral("/home/Pictures/Trip");
        QDir().mkpath(pictures);
        cached = dir.path() + QStringLiteral("/cache");
        empty = dir.path() + QStringLiteral("/no-cache");
        QDir().mkpath(cached + QStringLiteral("/thumbnails/normal"));
        QDir().mkpath(empty);
        QImage image(3000, 2000, QImage::Format_RGB32);
        for (int i = 0; i < kPictures; ++i) {
            // 37 and 360 have no common factor, so the 200 hues all differ.
            image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
            const QString path = pictures + QStringLiteral("/%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            image.save(path, "jpeg", 85);
            files.append(path);
            // The cached file is named by the MD5 of the encoded file URI, so another spelling of
            // the same path would give another name.
            const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
            QFile thumb(cached + QStringLiteral("/thumbnails/normal/") +
                        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                        QStringLiteral(".png"));
            // The time is read after the JPEG has been saved, in whole seconds, so the key matches
            // the file on disk.
            if (thumb.open(QIODevice::WriteOnly))
                thumb.write(thumbnailPng(image.scaled(128, 85), QFileInfo(path).lastModified().toSecsSinceEpoch()));
        }
        qputenv("HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    }
};

// Built on the first call, which main() makes before the rounds, so writing the pictures is not
// timed. Building it also points HOME at the temporary directory, so it must come before the
// controller is made.
Album& album()
{
    static Album a;
    return a;
}

class Destination : public QBPictureDestinationInterface {
public:
    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>&) override { return true; }
};

void BM_QImageReaderThumbnails(benchmark::State& state)
{
    Album& a = album();
    int decoded = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the check after the loop sees the count of the last one.
        decoded = 0;
        for (const QString& file : a.files) {
            QImageReader reader(file);
            reader.setScaledSize(QSize(128, 85));
            decoded += reader.read().isNull() ? 0 : 1;
        }
    }
    if (decoded != kPictures)
        state.SkipWithError("not every picture decoded");
}
BENCHMARK(BM_QImageReaderThumbnails)->Unit(benchmark::kMillisecond);

void loadAlbum(benchmark::State& state, const QString& cache)
{
    Album& a = album();
    // Set on every call, since both sheet benchmarks share one controller and differ only in this
    // directory.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // Kept to the end of the process: the sheet's widgets must not outlive
    // the application object in a static destructor.
    static WFImportImageController& controller = *new WFImportImageController();
    static Destination destination;
    controller.setScriptPath(kHelper);
    controller.doImportImage(nullptr, &destination);
    // The album can be selected only once it is listed, so the first load gets up to 60 seconds to
    // end, with events handled meanwhile.
    QDeadlineTimer first(60000);
    while (controller.isLoading() && !first.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!controller.selectAlbum(QStringLiteral("Trip"))) {
        state.SkipWithError("the album is not listed");
        return;
    }
    for (auto _ : state) {
        // Waits in the event loop (no spinning) until the job has finished
        // and its last cell is placed.
        QEventLoop loop;
        // Connected before albumDidChange(), so that a signal sent during that call is not missed.
        // A quit() that comes before exec() has no effect, which is why exec() is entered only
        // while the controller is still loading.
        const QMetaObject::Connection done =
            QObject::connect(&controller, &WFImportImageController::loaderFinished, &loop, &QEventLoop::quit);
        // Ends the wait after 120 seconds if the signal never comes. With the loop as its context,
        // a timer left over from an earlier iteration cannot fire into a destroyed loop.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        controller.albumDidChange();
        if (controller.isLoading())
            loop.exec();
        QObject::disconnect(done);
    }
    int filled = 0;
    for (const QImage& cell : controller.cells())
        filled += cell.isNull() ? 0 : 1;
    if (filled != kPictures)
        state.SkipWithError("not every cell was placed");
    (void)a;
}

void BM_SheetWithoutCache(benchmark::State& state) { loadAlbum(state, album().empty); }
BENCHMARK(BM_SheetWithoutCache)->Unit(benchmark::kMillisecond);

void BM_SheetWithCache(benchmark::State& state) { loadAlbum(state, album().cached); }
BENCHMARK(BM_SheetWithCache)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::printf("album: %d JPEGs of 3000 x 2000\n", int(album().files.size()));
    rounds.run({"BM_QImageReaderThumbnails", "BM_SheetWithoutCache", "BM_SheetWithCache"});
    rounds.printRatio("sheet without cached thumbnails / QImageReader", "BM_SheetWithoutCache",
                      "BM_QImageReaderThumbnails");
    rounds.printRatio("sheet with cached thumbnails / QImageReader", "BM_SheetWithCache", "BM_QImageReaderThumbnails");
    std::fflush(stdout);
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
