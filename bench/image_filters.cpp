// Image filters on a 3000 x 3000 picture, each against one plain QImage pass
// over the same pixels (convertToFormat to ARGB32 of an RGB32 picture):
// grayscale and sepia, soften in a circle, every catalogue filter, and a
// redraw of a filtered picture on screen from the filter's caches.
//
// Then what the user waits for with a photo on a label: a 3000 x 3000
// camera-like JPEG (gradients and noise) in a picture item of 336 points
// drawn on a canvas at zoom 2, as a new item each time (its JPEG decoded
// anew). The first draw with a star mask, soften, sepia and a Gaussian blur
// is measured against the first draw of the same picture without them; a
// filtered draw at a zoom not drawn before and one at a zoom drawn before
// against a plain redraw; the item printed into a PDF page with and without
// the effects; and the decoded photo drawn through a new filter against
// drawing it unfiltered. The ratios are printed at the end as
// medians over interleaved rounds.
#include "import/QBImageFilter.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/View.h"
#include "model/QBImageItem.h"
#include "import/QBImageFilters.h"
#include "import/QBNSImageExtensions.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 3000;

const QImage& picture()
{
    static const QImage img = [] {
        QImage p(kSide, kSide, QImage::Format_RGB32);
        for (int y = 0; y < kSide; ++y) {
            auto* row = reinterpret_cast<QRgb*>(p.scanLine(y));
            for (int x = 0; x < kSide; ++x)
                row[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
        }
        return p;
    }();
    return img;
}

// A camera-like photo: smooth light over the frame, a few soft shapes and
// sensor noise, JPEG-encoded as a camera would.
const QByteArray& photoJpeg()
{
    static const QByteArray bytes = [] {
        QImage p(kSide, kSide, QImage::Format_RGB32);
        QPainter painter(&p);
        QLinearGradient sky(0, 0, 0, kSide);
        sky.setColorAt(0, QColor(70, 120, 190));
        sky.setColorAt(0.55, QColor(200, 210, 220));
        sky.setColorAt(1, QColor(90, 110, 60));
        painter.fillRect(p.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 12; ++i) {
            QRadialGradient blob(QPointF(250 + i * 230, 900 + (i * 577) % 1800), 300 + i * 20);
            blob.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 200, 200));
            blob.setColorAt(1, QColor(0, 0, 0, 0));
            painter.fillRect(p.rect(), blob);
        }
        painter.end();
        std::mt19937 noise(7);
        std::normal_distribution<float> grain(0, 6);
        for (int y = 0; y < kSide; ++y) {
            auto* row = reinterpret_cast<QRgb*>(p.scanLine(y));
            for (int x = 0; x < kSide; ++x) {
                const int n = int(grain(noise));
                row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                              std::clamp(qBlue(row[x]) + n, 0, 255));
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        p.save(&buffer, "JPEG", 90);
        return out;
    }();
    return bytes;
}

constexpr float kLabel = 336;     // points: a disc label
constexpr char kPhotoFilter[] = "star,soften,sepia,CIGaussianBlur";

// A canvas at a zoom: a view whose frame is `zoom` times its bounds, and a
// screen image of that many pixels.
struct Canvas {
    explicit Canvas(float zoom)
        : view(kit::Rect(0, 0, kLabel * zoom, kLabel * zoom)),
          screen(int(kLabel * zoom), int(kLabel * zoom), QImage::Format_ARGB32_Premultiplied), zoom(zoom)
    {
        view.setBoundsSize(kit::Size(kLabel, kLabel));
    }
    void draw(QBImageItem& item)
    {
        screen.fill(Qt::white);
        auto ctx = kit::GraphicsContext::forImage(&screen, zoom);
        ctx->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(ctx.get());
        item.drawIn(&view, nullptr);
        benchmark::DoNotOptimize(screen.constBits());
    }
    kit::View view;
    QImage screen;
    float zoom;
};

std::shared_ptr<QBImageItem> photoItem(bool filtered)
{
    auto item = std::make_shared<QBImageItem>(kit::ImageRep::imageRepWithData(photoJpeg()), kit::Rect(0, 0, kLabel, kLabel));
    if (filtered)
        item->setImageFilter(QBImageFilter::maskFromString(QString::fromLatin1(kPhotoFilter)));
    return item;
}

void photoFirstDraw(benchmark::State& state, bool filtered)
{
    Canvas canvas(2);
    for (auto _ : state) {
        auto item = photoItem(filtered);
        canvas.draw(*item);
    }
}
void BM_PhotoPlainFirstDraw(benchmark::State& state) { photoFirstDraw(state, false); }
void BM_PhotoFilteredFirstDraw(benchmark::State& state) { photoFirstDraw(state, true); }

// The decoded photo handed to the filter as a picture item hands it, drawn
// into the label on the canvas at zoom 2: a new filter (empty caches) each
// time, against drawing the same pixels there unfiltered.
const kit::Image& decodedPhoto()
{
    static const kit::Image image(QImage::fromData(photoJpeg(), "JPEG"), kit::Size(kLabel, kLabel));
    return image;
}

void photoFilterDraw(benchmark::State& state, bool filtered)
{
    Canvas canvas(2);
    const kit::Rect whole(0, 0, kLabel, kLabel);
    for (auto _ : state) {
        canvas.screen.fill(Qt::white);
        auto ctx = kit::GraphicsContext::forImage(&canvas.screen, canvas.zoom);
        ctx->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(ctx.get());
        if (filtered)
            QBImageFilter::maskFromString(QString::fromLatin1(kPhotoFilter))->drawImage(decodedPhoto(), whole, whole, 1);
        else
            decodedPhoto().drawInRect(whole, whole, kit::CompositingOperation::SourceOver, 1);
        benchmark::DoNotOptimize(canvas.screen.constBits());
    }
}
void BM_PhotoImageDraw(benchmark::State& state) { photoFilterDraw(state, false); }
void BM_PhotoFilterFirstDraw(benchmark::State& state) { photoFilterDraw(state, true); }

// The photo item printed: drawn into a PDF page as the print sheet draws
// its labels, a new item each time.
void photoPrint(benchmark::State& state, bool filtered)
{
    const QString file = QDir::temp().filePath(QStringLiteral("quillmark-bench-filters-%1.pdf").arg(qApp->applicationPid()));
    for (auto _ : state) {
        auto item = photoItem(filtered);
        QPdfWriter writer(file);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        auto ctx = kit::GraphicsContext::forPdfWriter(&writer);
        kit::GraphicsContext::Scope scope(ctx.get());
        item->drawIn(nullptr, nullptr);
    }
    QFile::remove(file);
}
void BM_PhotoPlainPrint(benchmark::State& state) { photoPrint(state, false); }
void BM_PhotoFilteredPrint(benchmark::State& state) { photoPrint(state, true); }

void BM_PhotoPlainRedraw(benchmark::State& state)
{
    Canvas canvas(2);
    auto item = photoItem(false);
    canvas.draw(*item);
    for (auto _ : state)
        canvas.draw(*item);
}

// The same item at a zoom it was not drawn at before, each time.
void BM_PhotoFilteredNewZoom(benchmark::State& state)
{
    auto item = photoItem(true);
    Canvas(2).draw(*item);
    static int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Canvas canvas(1.0f + 0.01f * float(++step % 200));
        state.ResumeTiming();
        canvas.draw(*item);
    }
}

// Stepping through three zooms drawn before (out and back in, as the zoom
// commands step); "effects runs" counts the filter's runs in the timed steps.
void BM_PhotoFilteredZoomBack(benchmark::State& state)
{
    auto item = photoItem(true);
    const auto* filter = static_cast<const QBImageFilter*>(item->imageFilter().get());
    Canvas steps[] = {Canvas(2), Canvas(1.5f), Canvas(1)};
    for (Canvas& c : steps)
        c.draw(*item);
    const int runsBefore = filter->effectsRunCount();
    const int order[] = {0, 1, 2, 1};
    size_t i = 0;
    for (auto _ : state)
        steps[order[i++ % 4]].draw(*item);
    state.counters["effects runs"] = filter->effectsRunCount() - runsBefore;
}

void BM_PlainPass(benchmark::State& state)
{
    for (auto _ : state) {
        QImage out = picture().convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_Grayscale(benchmark::State& state)
{
    for (auto _ : state) {
        QImage out = QBToneBitmap(picture(), QBTone::Grayscale);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_Sepia(benchmark::State& state)
{
    for (auto _ : state) {
        QImage out = QBToneBitmap(picture(), QBTone::Sepia);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_SoftenCircle(benchmark::State& state)
{
    const QBImageFilter filter(QB_MASK_CIRCLE);
    const kit::Image image(picture());
    for (auto _ : state) {
        kit::Image out = filter.softenedFormOf(image, kit::Rect(0, 0, kSide, kSide), false);
        benchmark::DoNotOptimize(out.bitmap().constBits());
    }
}

// A filtered picture drawn again to the screen: the caches give the result.
void BM_CachedRedraw(benchmark::State& state)
{
    const auto filter = QBImageFilter::maskFromString(QStringLiteral("circle,soften,sepia,CIGaussianBlur"));
    const kit::Image image(picture());
    QImage screen(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    auto ctx = kit::GraphicsContext::forImage(&screen);
    ctx->setDrawingToScreen(true);
    kit::GraphicsContext::Scope scope(ctx.get());
    const kit::Rect whole(0, 0, kSide, kSide);
    filter->drawImage(image, whole, whole, 1);
    for (auto _ : state) {
        filter->drawImage(image, whole, whole, 1);
        benchmark::DoNotOptimize(screen.constBits());
    }
}

std::vector<std::string>& catalogueNames()
{
    static std::vector<std::string> names;
    return names;
}

void registerCatalogue()
{
    for (const QString& category : QBImageFilters::filterCategories())
        for (const QString& display : QBImageFilters::filterNamesForCategory(category).value_or(QStringList())) {
            const std::string internal = QBImageFilters::nameForLocalizedFilterName(display).toStdString();
            const std::string name = "BM_" + internal;
            catalogueNames().push_back(internal);
            benchmark::RegisterBenchmark(name.c_str(), [display](benchmark::State& state) {
                const kit::Image image(picture());
                for (auto _ : state) {
                    QBImageFilters filters;
                    filters.setFilterName(display, {});
                    kit::Image out = filters.xform(image, kit::Rect(0, 0, 360, 360));
                    benchmark::DoNotOptimize(out.bitmap().constBits());
                }
            })->Unit(benchmark::kMillisecond);
        }
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grayscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sepia)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftenCircle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoPlainFirstDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoFilteredFirstDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoPlainRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoImageDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoPlainPrint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoFilteredPrint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoFilterFirstDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoFilteredNewZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoFilteredZoomBack)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerCatalogue();
    photoJpeg();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::vector<std::string> names{"BM_PlainPass",           "BM_Grayscale",          "BM_Sepia",
                                   "BM_SoftenCircle",        "BM_CachedRedraw",       "BM_PhotoPlainFirstDraw",
                                   "BM_PhotoFilteredFirstDraw", "BM_PhotoPlainRedraw", "BM_PhotoFilteredNewZoom",
                                   "BM_PhotoFilteredZoomBack", "BM_PhotoImageDraw",  "BM_PhotoFilterFirstDraw",
                                   "BM_PhotoPlainPrint", "BM_PhotoFilteredPrint"};
    for (const std::string& internal : catalogueNames())
        names.push_back("BM_" + internal);
    rounds.run(names);
    rounds.printRatio("grayscale / plain pass (goal <= 2)", "BM_Grayscale", "BM_PlainPass");
    rounds.printRatio("sepia / plain pass (goal <= 2)", "BM_Sepia", "BM_PlainPass");
    rounds.printRatio("soften, circle / plain pass (goal <= 4)", "BM_SoftenCircle", "BM_PlainPass");
    rounds.printRatio("cached redraw / plain pass (goal <= 1.2)", "BM_CachedRedraw", "BM_PlainPass");
    std::printf("photo: %lld bytes of JPEG, %d x %d pixels, drawn at %.0f x %.0f points on a canvas at zoom 2\n",
                static_cast<long long>(photoJpeg().size()), kSide, kSide, double(kLabel), double(kLabel));
    rounds.printRatio("photo first draw, star, soften, sepia and blur / plain first draw (goal <= 3)",
                      "BM_PhotoFilteredFirstDraw", "BM_PhotoPlainFirstDraw");
    rounds.printRatio("photo printed to PDF, star, soften, sepia and blur / plain (goal <= 3)", "BM_PhotoFilteredPrint",
                      "BM_PhotoPlainPrint");
    rounds.printRatio("decoded photo, first filtered draw / unfiltered draw", "BM_PhotoFilterFirstDraw",
                      "BM_PhotoImageDraw");
    rounds.printRatio("photo filtered draw at a new zoom / plain redraw", "BM_PhotoFilteredNewZoom",
                      "BM_PhotoPlainRedraw");
    rounds.printRatio("photo filtered draw at a zoom drawn before / plain redraw", "BM_PhotoFilteredZoomBack",
                      "BM_PhotoPlainRedraw");
    std::printf("photo zoom steps: new zoom %.2f ms, zoom drawn before %.2f ms (effects run %.0f times in its "
                "steps), plain redraw %.2f ms\n",
                rounds.secondsSpread("BM_PhotoFilteredNewZoom").median * 1e3,
                rounds.secondsSpread("BM_PhotoFilteredZoomBack").median * 1e3,
                rounds.counter("BM_PhotoFilteredZoomBack", "effects runs"),
                rounds.secondsSpread("BM_PhotoPlainRedraw").median * 1e3);
    std::printf("photo first draw: plain %.1f ms, filtered %.1f ms; printed: plain %.1f ms, filtered %.1f ms\n",
                rounds.secondsSpread("BM_PhotoPlainFirstDraw").median * 1e3,
                rounds.secondsSpread("BM_PhotoFilteredFirstDraw").median * 1e3,
                rounds.secondsSpread("BM_PhotoPlainPrint").median * 1e3,
                rounds.secondsSpread("BM_PhotoFilteredPrint").median * 1e3);
    for (const std::string& internal : catalogueNames()) {
        const std::string label = internal + " / plain pass";
        rounds.printRatio(label.c_str(), "BM_" + internal, "BM_PlainPass");
    }
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
