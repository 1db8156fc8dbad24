// Pasting 500 copied items into an element that holds 500 items (fresh
// copies, identifiers renumbered against the element, one undoable add) with
// the repaint of the shown window after it, as a ratio against making the
// 500 copies alone, and against one repaint of the 1,000 items; and the PDF another program
// asks for after copying 200 items, as a ratio against the document drawing
// the same items into a PDF of the same region.
#include "bench/RatioReporter.h"
#include "canvas/QBDesignFocusView.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kPasteItems = 500;
constexpr int kPDFItems = 200;

QBObjectList makeItems(int count)
{
    QBObjectList items;
    for (int i = 0; i < count; ++i) {
        const kit::Rect r(float((i * 37) % 300), float((i * 53) % 300), 12.0f + i % 30, 9.0f + i % 20);
        QBGraphicsItemPtr item;
        if (i % 2)
            item = std::make_shared<QBOvalItem>(r);
        else
            item = std::make_shared<QBRectItem>(r);
        auto* shape = static_cast<QBRectItem*>(item.get());
        shape->setFill(true);
        shape->setColor(kit::Color::calibratedRGB(float(i % 7) / 7, float(i % 5) / 5, float(i % 3) / 3, 1));
        item->setLayer(1);
        items.push_back(item);
    }
    return items;
}

// The document's own drawing of its current element, as export does it.
class DesignView : public kit::View {
public:
    DesignView(kit::Rect frame, std::shared_ptr<QBDesignDocument> doc) : kit::View(frame), doc_(std::move(doc)) {}
    void drawRect(kit::Rect) override { doc_->drawIn(this, 6); }

private:
    std::shared_ptr<QBDesignDocument> doc_;
};

struct Scene {
    Scene()
    {
        window = std::make_unique<kit::Window>(kit::Rect(0, 0, 700, 560));
        auto* root = new kit::View(kit::Rect(0, 0, 700, 560));
        window->setContentView(root);
        window->setUndoManagerProvider([this] { return &undo; });
        canvas = new QBDesignFocusView(kit::Rect(0, 0, 700, 560));
        root->addSubview(canvas);
        // The window paints only once it is shown at its size.
        window->makeKeyAndOrderFront();
        QElapsedTimer shown;
        shown.start();
        while (window->contentHost()->size() != QSize(700, 560) && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();

        // The element pasted into: 500 items, all of them copied.
        pasteDoc = std::make_shared<QBDesignDocument>();
        pasteDoc->currentObjectList() = makeItems(kPasteItems);
        original = pasteDoc->currentObjectList();

        // The element the PDF is asked of: the 200 copied items alone.
        pdfDoc = std::make_shared<QBDesignDocument>();
        pdfDoc->currentObjectList() = makeItems(kPDFItems);
        pdfItems = pdfDoc->currentObjectList();
        for (const QBGraphicsItemPtr& item : pdfItems)
            region = region.isEmpty() ? item->drawnBounds() : region.unionWith(item->drawnBounds());
        designView = std::make_unique<DesignView>(region, pdfDoc);
        designView->setBoundsOrigin(region.origin);
    }

    void copyForPaste()
    {
        canvas->setDocument(pasteDoc);
        canvas->select(original);
        canvas->copy();
    }
    // The element back at its 500 items, the undo stack empty.
    void resetPaste()
    {
        undo.removeAllActions();
        pasteDoc->currentObjectList() = original;
        canvas->select({});
        canvas->setNeedsDisplay(true);
        window->displayIfNeeded();
    }
    // The paste and the window's repaint it causes.
    void paste()
    {
        canvas->paste();
        undo.endEventGroupingNow();
        // The paste really added the 500 copies and marked the canvas.
        if (pasteDoc->currentObjectList().size() != original.size() * 2 || !window->contentHost()->hasPendingPaint())
            std::abort();
        window->displayIfNeeded();
        if (window->contentHost()->hasPendingPaint())
            std::abort();
    }
    // A repaint of the whole canvas showing the 1,000 items after a paste.
    void repaint()
    {
        canvas->setNeedsDisplay(true);
        window->displayIfNeeded();
        if (window->contentHost()->hasPendingPaint())
            std::abort();
    }
    void copiesAlone()
    {
        QBObjectList copies;
        copies.reserve(QBDesignFocusView::copyBuffer().size());
        for (const QBGraphicsItemPtr& item : QBDesignFocusView::copyBuffer())
            copies.push_back(item->copy());
        benchmark::DoNotOptimize(copies.data());
    }

    void copyForPDF()
    {
        canvas->setDocument(pdfDoc);
        canvas->select(pdfItems);
        canvas->copy();
    }
    void lazyPDF()
    {
        const std::optional<QByteArray> pdf = canvas->pasteboardDataForType(kit::NSPDFPboardType);
        if (!pdf)
            std::abort();
        benchmark::DoNotOptimize(pdf->size());
    }
    void documentPDF()
    {
        const QByteArray pdf = designView->dataWithPDFInsideRect(region);
        if (pdf.isEmpty())
            std::abort();
        benchmark::DoNotOptimize(pdf.size());
    }

    kit::UndoManager undo;
    std::unique_ptr<kit::Window> window;
    QBDesignFocusView* canvas = nullptr;
    std::shared_ptr<QBDesignDocument> pasteDoc;
    QBObjectList original;
    std::shared_ptr<QBDesignDocument> pdfDoc;
    QBObjectList pdfItems;
    kit::Rect region;
    std::unique_ptr<DesignView> designView;
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_Paste500Into500(benchmark::State& state)
{
    scene().copyForPaste();
    for (auto _ : state) {
        state.PauseTiming();
        scene().resetPaste();
        state.ResumeTiming();
        scene().paste();
    }
    scene().resetPaste();
}
BENCHMARK(BM_Paste500Into500)->Unit(benchmark::kMillisecond);

void BM_Repaint1000(benchmark::State& state)
{
    scene().copyForPaste();
    scene().resetPaste();
    scene().paste();
    for (auto _ : state)
        scene().repaint();
    scene().resetPaste();
}
BENCHMARK(BM_Repaint1000)->Unit(benchmark::kMillisecond);

void BM_Copies500(benchmark::State& state)
{
    scene().copyForPaste();
    for (auto _ : state)
        scene().copiesAlone();
}
BENCHMARK(BM_Copies500)->Unit(benchmark::kMillisecond);

void BM_LazyPDF200(benchmark::State& state)
{
    scene().copyForPDF();
    for (auto _ : state)
        scene().lazyPDF();
}
BENCHMARK(BM_LazyPDF200)->Unit(benchmark::kMillisecond);

void BM_DocumentPDF200(benchmark::State& state)
{
    for (auto _ : state)
        scene().documentPDF();
}
BENCHMARK(BM_DocumentPDF200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_Paste500Into500", "BM_Copies500", "BM_Repaint1000", "BM_LazyPDF200", "BM_DocumentPDF200"});
    rounds.printRatio("paste of 500 into 500 with its repaint / the 500 copies alone", "BM_Paste500Into500",
                      "BM_Copies500");
    rounds.printRatio("paste of 500 into 500 with its repaint / a repaint of the 1,000 items", "BM_Paste500Into500",
                      "BM_Repaint1000");
    std::printf("paste with its repaint %.1f ms, a repaint of the 1,000 items %.1f ms (medians)\n",
                rounds.secondsSpread("BM_Paste500Into500").median * 1e3,
                rounds.secondsSpread("BM_Repaint1000").median * 1e3);
    rounds.printRatio("lazy PDF of 200 copied items / the document drawing them into a PDF", "BM_LazyPDF200",
                      "BM_DocumentPDF200");
    // The shown window goes while the application is still there.
    scene().window.reset();
    scene().canvas = nullptr;
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
