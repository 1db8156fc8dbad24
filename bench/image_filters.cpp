// Image filters on a 3000 x 3000 picture, each against one plain QImage pass
// over the same pixels (convertToFormat to ARGB32 of an RGB32 picture):
// grayscale and sepia, soften in a circle, every catalogue filter, and a
// redraw of a filtered picture on screen from the filter's caches. The
// ratios are printed at the end as medians over interleaved rounds.
#include "import/QBImageFilter.h"
#include "import/QBImageFilters.h"
#include "import/QBNSImageExtensions.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerCatalogue();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::vector<std::string> names{"BM_PlainPass", "BM_Grayscale", "BM_Sepia", "BM_SoftenCircle", "BM_CachedRedraw"};
    for (const std::string& internal : catalogueNames())
        names.push_back("BM_" + internal);
    rounds.run(names);
    rounds.printRatio("grayscale / plain pass (goal <= 2)", "BM_Grayscale", "BM_PlainPass");
    rounds.printRatio("sepia / plain pass (goal <= 2)", "BM_Sepia", "BM_PlainPass");
    rounds.printRatio("soften, circle / plain pass (goal <= 4)", "BM_SoftenCircle", "BM_PlainPass");
    rounds.printRatio("cached redraw / plain pass (goal <= 1.2)", "BM_CachedRedraw", "BM_PlainPass");
    for (const std::string& internal : catalogueNames()) {
        const std::string label = internal + " / plain pass";
        rounds.printRatio(label.c_str(), "BM_" + internal, "BM_PlainPass");
    }
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
