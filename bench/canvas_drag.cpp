// One drag step moving one item among 500 (the event through the window and
// a redraw of the canvas offscreen), as a ratio against one draw of that
// element into an image; and one press among 500 items against one
// addIfSelected pass over them.
#include "bench/RatioReporter.h"
#include "canvas/QBDesignFocusView.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Event.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBCollector.h"
#include "model/QBDesignDocument.h"
#include "model/QBRectItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kItems = 500;

struct Scene {
    Scene()
    {
        window = std::make_unique<kit::Window>(kit::Rect(0, 0, 700, 560));
        auto* root = new kit::View(kit::Rect(0, 0, 700, 560));
        window->setContentView(root);
        window->setUndoManagerProvider([this] { return &undo; });
        canvas = new QBDesignFocusView(kit::Rect(0, 0, 700, 560));
        root->addSubview(canvas);
        // Events reach the canvas only once the window is shown at its size.
        window->makeKeyAndOrderFront();
        QElapsedTimer shown;
        shown.start();
        while (window->contentHost()->size() != QSize(700, 560) && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        doc = std::make_shared<QBDesignDocument>();
        for (int i = 0; i < kItems; ++i) {
            auto item = std::make_shared<QBRectItem>(
                kit::Rect(float((i * 37) % 300), float((i * 53) % 300), 12.0f + i % 30, 9.0f + i % 20));
            item->setLayer(1);
            item->setFill(true);
            doc->currentObjectList().push_back(item);
        }
        moving = std::make_shared<QBRectItem>(kit::Rect(150, 150, 20, 20));
        moving->setLayer(1);
        doc->currentObjectList().push_back(moving);
        canvas->setDocument(doc);
        canvas->setZoom(1.0f);
        const kit::Rect b = canvas->bounds();
        image = QImage(int(b.width()), int(b.height()), QImage::Format_ARGB32_Premultiplied);
    }

    kit::Event mouse(kit::EventType type, kit::Point labelPoint)
    {
        return kit::Event::mouseEvent(type, canvas->convertPointToView(labelPoint, nullptr), 0, 1, window.get());
    }

    void redraw()
    {
        image.fill(Qt::transparent);
        const kit::Rect b = canvas->bounds();
        auto context = kit::GraphicsContext::forImage(&image, 1.0f);
        context->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(context.get());
        kit::AffineTransform shift;
        shift.translate(-b.minX(), -b.minY());
        shift.concat();
        canvas->drawRect(b);
    }

    // Press on the moving item, then drag steps back and forth.
    void dragStep()
    {
        if (!pressed) {
            window->sendEvent(mouse(kit::LeftMouseDown, kit::Point(160, 160)));
            pressed = true;
        }
        step = (step + 1) % 2;
        window->sendEvent(mouse(kit::LeftMouseDragged, kit::Point(160 + 5.0f * step, 160)));
        redraw();
    }

    // Whether the drag steps moved the one item (and nothing else ran).
    bool dragsTheItem() const
    {
        return !pressed
            || (canvas->isDragging() && canvas->selection() == QBObjectList{moving} && !canvas->hasSelectionRect()
                && !canvas->controlPointItem());
    }

    void drawElement()
    {
        image.fill(Qt::transparent);
        const kit::Rect b = canvas->bounds();
        auto context = kit::GraphicsContext::forImage(&image, 1.0f);
        kit::GraphicsContext::Scope scope(context.get());
        kit::AffineTransform shift;
        shift.translate(-b.minX(), -b.minY());
        shift.concat();
        doc->drawIn(canvas, 6);
    }

    void press()
    {
        canvas->selectItemAt(kit::Point(float(step++ % 300), 100), false);
    }

    void hitPass()
    {
        QBCollector collector(kit::Rect(kit::Point(float(step++ % 300), 100), kit::ZeroSize), 1.0f, 1);
        for (const QBGraphicsItemPtr& item : doc->currentObjectList())
            item->addIfSelected(collector);
        benchmark::DoNotOptimize(collector.lastObject());
    }

    kit::UndoManager undo;
    std::unique_ptr<kit::Window> window;
    QBDesignFocusView* canvas = nullptr;
    std::shared_ptr<QBDesignDocument> doc;
    std::shared_ptr<QBRectItem> moving;
    QImage image;
    bool pressed = false;
    int step = 0;
};

// The drag and the press have a canvas each: presses change the selection
// (or pick a handle), which would turn later drag steps into something else
// than moving the one item.
// Both go before the application object does, which their windows need.
std::unique_ptr<Scene>& dragSlot()
{
    static std::unique_ptr<Scene> s;
    return s;
}

std::unique_ptr<Scene>& pressSlot()
{
    static std::unique_ptr<Scene> s;
    return s;
}

Scene& dragScene()
{
    if (!dragSlot())
        dragSlot() = std::make_unique<Scene>();
    return *dragSlot();
}

Scene& pressScene()
{
    if (!pressSlot())
        pressSlot() = std::make_unique<Scene>();
    return *pressSlot();
}

void BM_DragStep(benchmark::State& state)
{
    for (auto _ : state)
        dragScene().dragStep();
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

void BM_ElementDraw(benchmark::State& state)
{
    for (auto _ : state)
        dragScene().drawElement();
}
BENCHMARK(BM_ElementDraw)->Unit(benchmark::kMillisecond);

void BM_Press(benchmark::State& state)
{
    for (auto _ : state)
        pressScene().press();
}
BENCHMARK(BM_Press)->Unit(benchmark::kMicrosecond);

void BM_HitPass(benchmark::State& state)
{
    for (auto _ : state)
        pressScene().hitPass();
}
BENCHMARK(BM_HitPass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_DragStep", "BM_ElementDraw", "BM_Press", "BM_HitPass"});
    const bool moved = dragScene().dragsTheItem();
    if (!moved)
        std::fprintf(stderr, "canvas_drag: the drag steps did not move the one item\n");
    else
        rounds.printRatio("drag step (event and redraw) / element draw", "BM_DragStep", "BM_ElementDraw");
    rounds.printRatio("press among 500 / one addIfSelected pass", "BM_Press", "BM_HitPass");
    benchmark::Shutdown();
    dragSlot().reset();
    pressSlot().reset();
    if (!moved)
        return 1;
    return rounds.failed() ? 1 : 0;
}
