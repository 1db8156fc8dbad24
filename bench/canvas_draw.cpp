// One full draw of the canvas showing a disc of 500 items, grid on and 50 of
// them selected (surround, label, items, outline, wash, handles, grid), as a
// ratio against the design drawing the same element into an image of the
// same size.
#include "bench/RatioReporter.h"
#include "canvas/QBDesignFocusView.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/ScrollView.h"
#include "model/QBDesignDocument.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

namespace {

constexpr int kItems = 500;
constexpr int kSelected = 50;

struct Scene {
    Scene()
    {
        scroll = std::make_unique<kit::ScrollView>(kit::Rect(0, 0, 815, 815));
        scroll->setHasHorizontalScroller(true);
        scroll->setHasVerticalScroller(true);
        canvas = new QBDesignFocusView(scroll->contentView()->bounds());
        scroll->setDocumentView(canvas);
        doc = std::make_shared<QBDesignDocument>();
        QBObjectList& list = doc->currentObjectList();
        for (int i = 0; i < kItems; ++i) {
            const kit::Rect r(float((i * 37) % 300), float((i * 53) % 300), 12.0f + i % 30, 9.0f + i % 20);
            QBGraphicsItemPtr item;
            if (i % 3 == 0) {
                auto rect = std::make_shared<QBRectItem>(r);
                rect->setColor(kit::Color::calibratedRGB(0.2f, 0.4f, float(i % 10) / 10));
                rect->setFill(i % 2 == 0);
                item = rect;
            } else if (i % 3 == 1) {
                auto oval = std::make_shared<QBOvalItem>(r);
                oval->setColor(kit::Color::calibratedRGB(0.8f, 0.3f, 0.1f));
                oval->setFill(true);
                item = oval;
            } else {
                item = std::make_shared<QBLineItem>(r.origin, kit::Point(r.maxX(), r.maxY()));
            }
            item->setLayer(1);
            list.push_back(item);
        }
        canvas->setDocument(doc);
        canvas->setZoom(0.5f); // 336 points of disc across 672 screen points
        canvas->toggleShowGrid();
        canvas->select(QBObjectList(list.begin(), list.begin() + kSelected));
        const kit::Rect b = canvas->bounds();
        const int w = int(b.width() / canvas->zoomFactor());
        const int h = int(b.height() / canvas->zoomFactor());
        image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    }

    void drawCanvas()
    {
        image.fill(Qt::transparent);
        const kit::Rect b = canvas->bounds();
        auto context = kit::GraphicsContext::forImage(&image, 1.0f / canvas->zoomFactor());
        context->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(context.get());
        kit::AffineTransform shift;
        shift.translate(-b.minX(), -b.minY());
        shift.concat();
        canvas->drawRect(b);
    }

    void drawDocument()
    {
        image.fill(Qt::transparent);
        const kit::Rect b = canvas->bounds();
        auto context = kit::GraphicsContext::forImage(&image, 1.0f / canvas->zoomFactor());
        kit::GraphicsContext::Scope scope(context.get());
        kit::AffineTransform shift;
        shift.translate(-b.minX(), -b.minY());
        shift.concat();
        doc->drawIn(canvas, 6);
    }

    std::unique_ptr<kit::ScrollView> scroll;
    QBDesignFocusView* canvas = nullptr;
    std::shared_ptr<QBDesignDocument> doc;
    QImage image;
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_CanvasDraw(benchmark::State& state)
{
    for (auto _ : state)
        scene().drawCanvas();
}
BENCHMARK(BM_CanvasDraw)->Unit(benchmark::kMillisecond);

void BM_DocumentDraw(benchmark::State& state)
{
    for (auto _ : state)
        scene().drawDocument();
}
BENCHMARK(BM_DocumentDraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_CanvasDraw", "BM_DocumentDraw"});
    rounds.printRatio("canvas draw / document draw, same element and image size", "BM_CanvasDraw", "BM_DocumentDraw");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
