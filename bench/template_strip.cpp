// Loading a category of 200 network proxies into strip images, as the
// template view does (the list read from the folder and the previews decoded
// by its worker, spread over the cores; the size written on each by the main
// thread), against reading the same 200 preview files and decoding them
// over the same cores (one thread per core this process may run on, each
// taking the next file). Decoding them on one thread is printed beside it.
#include "browsers/QBTemplateView.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "kit/foundation/PropertyList.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr int kProxies = 200;

struct Fixture {
    QTemporaryDir dir;
    QString folder;
    std::vector<QByteArray> jpegs;

    Fixture()
    {
        folder = dir.filePath(QStringLiteral("proxies"));
        QDir().mkpath(folder);
        // One template, written once, copied as 200 proxies (preview and
        // properties only) with previews that differ in their pixels.
        auto design = std::make_shared<QBDesignDocument>();
        auto source = QBDesignTemplate::designTemplateFromDocument(
            design, {{QStringLiteral("title"), QStringLiteral("Bench")}, {QStringLiteral("filesize"), QStringLiteral("51200")}});
        const QString package = dir.filePath(QStringLiteral("source.qmkt"));
        if (!source || !source->saveToFile(package, false))
            std::abort();
        const std::optional<QVariant> read = kit::PropertyList::readFile(package + QStringLiteral("/properties.plist"));
        if (!read)
            std::abort();
        QVariantMap properties = read->toMap();
        for (int i = 0; i < kProxies; ++i) {
            QImage preview(128, 128, QImage::Format_RGB32);
            preview.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
            QPainter p(&preview);
            p.setPen(Qt::black);
            p.drawEllipse(QPoint(64, 64), 20 + i % 40, 20 + i % 40);
            p.end();
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            preview.save(&buffer, "JPEG", 85);
            jpegs.push_back(jpeg);
            const QString proxy = QStringLiteral("%1/%2.qmkt").arg(folder).arg(i);
            QDir().mkpath(proxy);
            writeAll(proxy + QStringLiteral("/preview.jpg"), jpeg);
            // Sizes differ, as in a real category, so every label is its own text.
            properties.insert(QStringLiteral("filesize"), QString::number(51200 + i * 1311));
            if (!kit::PropertyList::writeFile(proxy + QStringLiteral("/properties.plist"), properties))
                std::abort();
        }
    }
    static void writeAll(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_DecodeJpegs(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        for (const QByteArray& jpeg : f.jpegs) {
            QImage image = QImage::fromData(jpeg, "JPEG");
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

// The cores this process may run on (taskset and containers hold it below
// the machine's count).
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void BM_ReadAndDecodeOnAllCores(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::vector<QString> paths;
    for (int i = 0; i < kProxies; ++i)
        paths.push_back(QStringLiteral("%1/%2.qmkt/preview.jpg").arg(f.folder).arg(i));
    const int threads = std::min(usableCores(), kProxies);
    for (auto _ : state) {
        std::vector<QImage> images(paths.size());
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1)) {
                QFile file(paths[i]);
                if (file.open(QIODevice::ReadOnly))
                    images[i] = QImage::fromData(file.readAll(), "JPEG");
            }
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers)
            t.join();
        for (const QImage& image : images)
            if (image.isNull())
                state.SkipWithError("a preview did not decode");
        benchmark::DoNotOptimize(images.data());
    }
}

void BM_StripImages(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto category = std::make_shared<QBTemplateCategory>(5, 0, QStringLiteral("Bench"), kQBExternalTemplatesCategory);
        category->setDirectoryPath(f.folder);
        // The worker's part, then the main thread's.
        const auto templates = QBTemplateView::templatesWithPreviews(category);
        std::vector<QImage> images;
        for (const auto& t : templates)
            images.push_back(QBTemplateView::imageForTemplate(t));
        if (images.size() != size_t(kProxies))
            state.SkipWithError("the category did not list every proxy");
        benchmark::DoNotOptimize(images.data());
    }
}

BENCHMARK(BM_DecodeJpegs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodeOnAllCores)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripImages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)fixture();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::printf("cores this process may run on: %d\n", usableCores());
    rounds.run({"BM_DecodeJpegs", "BM_ReadAndDecodeOnAllCores", "BM_StripImages"});
    rounds.printRatio("strip images of 200 proxies / reading and decoding their JPEGs on the same cores (goal <= 2)",
                      "BM_StripImages", "BM_ReadAndDecodeOnAllCores");
    rounds.printRatio("strip images of 200 proxies / decoding their JPEGs on one thread", "BM_StripImages",
                      "BM_DecodeJpegs");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
