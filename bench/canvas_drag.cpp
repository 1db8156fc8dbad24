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
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kItems = 500;

struct Scene {
    // `items` rectangles and the moving one; all of them selected when `all`.
    explicit Scene(int items = kItems, bool all = false) : all(all)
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
        for (int i = 0; i < items; ++i) {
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
        if (all)
            canvas->select(doc->currentObjectList());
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
        // A drag goes on in the key window only: with the scenes of several
        // sizes, this one's window is made key again, and pressed anew.
        if (!window->isKeyWindow()) {
            if (pressed)
                window->sendEvent(mouse(kit::LeftMouseUp, kit::Point(160 + 5.0f * step, 160)));
            window->makeKeyAndOrderFront();
            pressed = false;
        }
        if (!pressed) {
            window->sendEvent(mouse(kit::LeftMouseDown, kit::Point(160, 160)));
            pressed = true;
        }
        step = (step + 1) % 2;
        window->sendEvent(mouse(kit::LeftMouseDragged, kit::Point(160 + 5.0f * step, 160)));
        redraw();
    }

    // Whether the drag steps moved the one item, or everything when all is
    // selected (and nothing else ran).
    bool dragsTheItem() const
    {
        const QBObjectList expected = all ? doc->currentObjectList() : QBObjectList{moving};
        return !pressed
            || (canvas->isDragging() && canvas->selection().size() == expected.size() && !canvas->hasSelectionRect()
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
    bool all = false;
};

// Everything selected and dragged, at 1,000 and 10,000 items.
std::map<int, std::unique_ptr<Scene>>& dragAllScenes()
{
    static std::map<int, std::unique_ptr<Scene>> scenes;
    return scenes;
}

Scene& dragAllScene(int items)
{
    std::unique_ptr<Scene>& s = dragAllScenes()[items];
    if (!s)
        s = std::make_unique<Scene>(items, true);
    return *s;
}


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

void BM_DragAllStep(benchmark::State& state)
{
    Scene& scene = dragAllScene(int(state.range(0)));
    for (auto _ : state)
        scene.dragStep();
}
BENCHMARK(BM_DragAllStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One draw of the same canvas, everything selected, without the drag.
void BM_CanvasRedraw(benchmark::State& state)
{
    Scene& scene = dragAllScene(int(state.range(0)));
    for (auto _ : state)
        scene.redraw();
}
BENCHMARK(BM_CanvasRedraw)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
    // Every window made before any drag begins: a window made later takes
    // the key status, which ends a drag going on in another.
    dragScene();
    pressScene();
    for (int n : {1000, 10000})
        dragAllScene(n);
    rounds.run({"BM_DragStep", "BM_ElementDraw", "BM_Press", "BM_HitPass", "BM_DragAllStep/1000",
                "BM_CanvasRedraw/1000", "BM_DragAllStep/10000", "BM_CanvasRedraw/10000"});
    const bool moved = dragScene().dragsTheItem();
    if (!moved)
        std::fprintf(stderr, "canvas_drag: the drag steps did not move the one item\n");
    else
        rounds.printRatio("drag step (event and redraw) / element draw", "BM_DragStep", "BM_ElementDraw");
    rounds.printRatio("press among 500 / one addIfSelected pass", "BM_Press", "BM_HitPass");
    for (int n : {1000, 10000}) {
        const std::string drag = "BM_DragAllStep/" + std::to_string(n);
        const std::string draw = "BM_CanvasRedraw/" + std::to_string(n);
        if (!dragAllScene(n).dragsTheItem()) {
            std::fprintf(stderr, "canvas_drag: the drag steps did not move all %d items\n", n);
            continue;
        }
        const std::string label = "drag step, all " + std::to_string(n) + " selected / one canvas draw (goal <= 1.5)";
        rounds.printRatio(label.c_str(), drag, draw);
        std::printf("drag step at %d items: %.2f ms\n", n, rounds.secondsSpread(drag).median * 1e3);
    }
    benchmark::Shutdown();
    dragSlot().reset();
    pressSlot().reset();
    dragAllScenes().clear();
    if (!moved)
        return 1;
    return rounds.failed() ? 1 : 0;
}
