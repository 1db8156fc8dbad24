// The first display of a text-heavy design: open the package and draw it
// once, as the canvas first shows it (every item prepared for the view, then
// the whole disc drawn into an image at 100%). Designs of 1,000 and 10,000
// items, half of them text boxes linked in pairs, the rest shapes, saved once
// through the model into a tmpfs library (QUILLMARK_BENCH_TMPFS_DIR, else
// /dev/shm). Prints the ratio 10,000 / 1,000 items (linear growth is 10) and
// the absolute times.
#include "bench/RatioReporter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBImageItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "text/QBTextModelHooks.h"
#include "text/QBTextRectItem.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

// The benchmark's Arg values and the names run in main repeat these two numbers, so a new size has
// to be added in all three places.
constexpr int kSizes[] = {1000, 10000};

// The name is what ties a saved design to the one opened later, so writing and opening must both
// build it here.
QString designName(int items)
{
    return QStringLiteral("Text %1").arg(items);
}

// Writes both designs into a private library once.
struct Library {
    Library()
        : dir(qEnvironmentVariable("QUILLMARK_BENCH_TMPFS_DIR", QStringLiteral("/dev/shm"))
              + QStringLiteral("/quillmark-textopen-XXXXXX"))
    {
        // The home and XDG folders point into the temporary directory before the first document is
        // made, which keeps the saved designs out of the user's own library.
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        // After one failed write the && skips the remaining sizes and ok stays false.
        for (int items : kSizes)
            ok = ok && write(items);
    }

    static bool write(int items)
    {
        QBDesignDocument doc;
        doc.setName(designName(items));
        QBDesignElement& element = *doc.currentDesignElement();
        QBObjectList& list = element.objectList();
        std::shared_ptr<QBTextRectItem> previous;
        for (int i = 0; i < items; ++i) {
            // 37 and 53 share no factor with 280, so the origins spread over 0 to 279 on both axes
            // and repeat after 280 items; item 8 lands at (16, 144). The furthest edges are 329
            // and 303, inside the 336-point view.
            const kit::Rect r(float((i * 37) % 280), float((i * 53) % 280), 50.0f, 24.0f);
            // Items go round in fours: 0 is a text box with text, 1 a rectangle, 2 an empty text
            // box linked from box 0, 3 an oval. 1,000 items give 250 linked pairs, 250 rectangles
            // and 250 ovals.
            if (i % 2 == 0) {
                auto box = std::make_shared<QBTextRectItem>();
                const bool first = i % 4 == 0;
                box->initWithTextStorage(
                    std::make_shared<kit::TextStorage>(first ? kit::AttributedString(
                                                                   QStringLiteral("Track %1, summer trip").arg(i))
                                                             : kit::AttributedString()),
                    r);
                box->setLayer(1);
                list.push_back(box);
                // The box that opens a pair is never linked from the one before it, so chains stay
                // two long: 0 to 2, then 4 to 6.
                if (!first && previous)
                    previous->linkTo(box, &element);
                previous = box;
            } else if (i % 4 == 1) {
                auto rect = std::make_shared<QBRectItem>(r);
                rect->setLayer(1);
                list.push_back(rect);
            } else {
                auto oval = std::make_shared<QBOvalItem>(r);
                oval->setFill(true);
                oval->setLayer(0);
                list.push_back(oval);
            }
        }
        doc.updateChangeCount(kit::Document::ChangeDone);
        return doc.saveDocument();
    }

    QTemporaryDir dir;
    bool ok = true;
};

Library& library()
{
    static Library lib;
    return lib;
}

void BM_OpenAndFirstDraw(benchmark::State& state)
{
    if (!library().ok) {
        state.SkipWithError("designs not written");
        return;
    }
    const int items = int(state.range(0));
    QImage image(336, 336, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new document for each iteration, so each one loads from the package again. Its
        // destruction at the end of the body is timed too.
        QBDesignDocument doc;
        doc.setName(designName(items));
        doc.loadIfNecessary();
        // A missing or partly read design would otherwise give a fast, meaningless time.
        // SkipWithError does not leave the loop by itself, hence the break.
        if (!doc.loadedFromFile() || doc.currentDesignElement()->objectList().size() != size_t(items)) {
            state.SkipWithError("design not read whole");
            break;
        }
        image.fill(Qt::white);
        auto context = kit::GraphicsContext::forImage(&image, 1.0f);
        context->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(context.get());
        kit::View view(kit::Rect(0, 0, 336, 336));
        doc.prepareForDrawing(&view);
        doc.drawIn(&view, kQBDrawBothLayers);
        doc.noMoreDrawingIn(&view);
    }
    // With linear growth the items per second come out about equal at both sizes.
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_OpenAndFirstDraw)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The item class and the text hooks are set up before library() creates, links and saves the
    // first items.
    QBImageItem::registerItemClass();
    QBTextModelHooks::install();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    // Writes the designs now, so that the first timed iteration does not pay for it.
    library();
    rounds.run({"BM_OpenAndFirstDraw/1000", "BM_OpenAndFirstDraw/10000"});
    std::printf("open and first draw: 1000 items %.1f ms, 10000 items %.1f ms (medians)\n",
                rounds.secondsSpread("BM_OpenAndFirstDraw/1000").median * 1e3,
                rounds.secondsSpread("BM_OpenAndFirstDraw/10000").median * 1e3);
    rounds.printRatio("open and first draw, 10000 items / 1000 items", "BM_OpenAndFirstDraw/10000",
                      "BM_OpenAndFirstDraw/1000");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
