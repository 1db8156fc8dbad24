// One full draw of the canvas showing a disc of 100, 1,000 and 10,000 items,
// grid on and a tenth of them selected (surround, label, items, outline,
// wash, handles, grid), as a ratio against the design drawing the same
// element into an image of the same size; the absolute frame times are
// printed beside the ratios.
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
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the canvas's own drawing against the bare document's at each of these sizes. scene()
// builds one Scene per size and keeps it, so both benchmarks draw the same items, through the same
// transform, into the same image; what differs is the work the canvas adds around them. main
// builds the benchmark names from this array, so the Arg lists at the registrations must hold the
// same numbers.
constexpr int kSizes[] = {100, 1000, 10000};

// A scroll view with the canvas as its document view, plus the image both draws go to. The canvas
// pointer is not deleted here, and it is used only while the scroll view lives.
struct Scene {
    explicit Scene(int items)
    {
        const int selected = items / 10;
        scroll = std::make_unique<kit::ScrollView>(kit::Rect(0, 0, 815, 815));
        scroll->setHasHorizontalScroller(true);
        scroll->setHasVerticalScroller(true);
        canvas = new QBDesignFocusView(scroll->contentView()->bounds());
        scroll->setDocumentView(canvas);
        doc = std::make_shared<QBDesignDocument>();
        QBObjectList& list = doc->currentObjectList();
        for (int i = 0; i < items; ++i) {
            // Places and sizes repeat every 300 items: item 10 stands at (70, 230) and is 22 by
            // 19, and so does item 310. The larger scenes therefore stack items on the same spots
            // rather than spreading further.
            const kit::Rect r(float((i * 37) % 300), float((i * 53) % 300), 12.0f + i % 30, 9.0f + i % 20);
            QBGraphicsItemPtr item;
            if (i % 3 == 0) {
                auto rect = std::make_shared<QBRectItem>(r);
                rect->setColor(kit::Color::calibratedRGB(0.2f, 0.4f, float(i % 10) / 10));
                // Only multiples of 3 get here, so rectangles alternate: 0, 6 and 12 are filled, 3
                // and 9 are not.
                rect->setFill(i % 2 == 0);
                item = rect;
            } else if (i % 3 == 1) {
                auto oval = std::make_shared<QBOvalItem>(r);
                oval->setColor(kit::Color::calibratedRGB(0.8f, 0.3f, 0.1f));
                oval->setFill(true);
                item = oval;
            } else {
                // A diagonal across the rectangle; item 2 runs from (74, 106) to (88, 117).
                item = std::make_shared<QBLineItem>(r.origin, kit::Point(r.maxX(), r.maxY()));
            }
            item->setLayer(1);
            list.push_back(item);
        }
        canvas->setDocument(doc);
        canvas->setZoom(0.5f); // 336 points of disc across 672 screen points
        // This is a toggle, so a second call would switch the grid off again.
        canvas->toggleShowGrid();
        // The selection is the first tenth of the list, 10, 100 or 1,000 items, and so holds all
        // three kinds.
        canvas->select(QBObjectList(list.begin(), list.begin() + selected));
        // Measured last, since the image takes its size from the bounds and zoom set above. Both
        // draws read these again, so a later zoom change would no longer fit the image.
        const kit::Rect b = canvas->bounds();
        const int w = int(b.width() / canvas->zoomFactor());
        const int h = int(b.height() / canvas->zoomFactor());
        image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    }

    void drawCanvas()
    {
        // Cleared each time so that frames do not blend over one another; drawDocument pays the
        // same cost.
        image.fill(Qt::transparent);
        const kit::Rect b = canvas->bounds();
        auto context = kit::GraphicsContext::forImage(&image, 1.0f / canvas->zoomFactor());
        // Marks the context as a screen, which drawDocument leaves out.
        context->setDrawingToScreen(true);
        // Makes the context current until the function returns; the transform below acts on the
        // current context, so this has to come first.
        kit::GraphicsContext::Scope scope(context.get());
        kit::AffineTransform shift;
        shift.translate(-b.minX(), -b.minY());
        // Moves the corner of the bounds to the image's origin, wherever the bounds begin.
        shift.concat();
        canvas->drawRect(b);
    }

    // Repeats drawCanvas's setup and then calls the document directly, bypassing the canvas's
    // drawRect. Keep the two setups alike, or the ratio compares different pictures.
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

Scene& scene(int items)
{
    static std::map<int, std::unique_ptr<Scene>> scenes;
    // A size not seen before gets an empty slot, which is filled through this reference. The
    // benchmarks call this ahead of their loops, so building is not timed.
    std::unique_ptr<Scene>& s = scenes[items];
    if (!s)
        s = std::make_unique<Scene>(items);
    return *s;
}

void BM_CanvasDraw(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    for (auto _ : state)
        s.drawCanvas();
}
// Each Arg becomes part of the registered name, as in BM_CanvasDraw/100.
BENCHMARK(BM_CanvasDraw)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DocumentDraw(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    for (auto _ : state)
        s.drawDocument();
}
BENCHMARK(BM_DocumentDraw)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    std::vector<std::string> names;
    for (int n : kSizes) {
        // The two draws of one size are listed next to each other.
        names.push_back("BM_CanvasDraw/" + std::to_string(n));
        names.push_back("BM_DocumentDraw/" + std::to_string(n));
    }
    rounds.run(names);
    for (int n : kSizes) {
        const std::string canvas = "BM_CanvasDraw/" + std::to_string(n);
        const std::string document = "BM_DocumentDraw/" + std::to_string(n);
        // Only the 100-item label carries a goal; the larger sizes are printed for information.
        const std::string label = "canvas draw / document draw, " + std::to_string(n) + " items" +
                                  (n == 100 ? " (goal <= 3)" : "");
        rounds.printRatio(label.c_str(), canvas, document);
        std::printf("frame time at %d items: canvas %.2f ms, document %.2f ms\n", n,
                    rounds.secondsSpread(canvas).median * 1e3, rounds.secondsSpread(document).median * 1e3);
    }
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
