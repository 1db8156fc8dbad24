// Twenty element thumbnails (text, pictures and shapes) made through the
// thumbnail controller with its pacing off, against the main thread drawing
// the same twenty thumbnails in a loop. Also printed: the longest time the
// main thread spent in one step for the controller, against one drawing.
#include "browsers/QBElementThumbController.h"
#include "browsers/QBThumbSubscriber.h"
#include "kit/foundation/MainThread.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBElementThumbImage.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/QBRectItem.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kElements = 20;

// Says yes to every element, so each update the controller reports is counted;
// BM_ThroughController takes that count as its sign that a round is complete.
class Counter : public QBThumbSubscriber {
public:
    int updated = 0;
    bool wantThumbUpdatedFor(const std::shared_ptr<QBDesignElement>&) override { return true; }
    void thumbUpdated(const std::shared_ptr<QBDesignElement>&) override { ++updated; }
};

struct Scene {
    std::shared_ptr<QBDesignDocument> doc;
    std::unique_ptr<QBElementThumbController> controller;
    Counter counter;
    // In seconds, and atomic because the posted steps raise it through a compare-and-exchange
    // while the benchmark resets and reads it.
    std::atomic<double> longestStep{0};

    Scene()
    {
        QBTextModelHooks::install();
        QBElementThumbController::Environment env = QBElementThumbController::defaultEnvironment();
        // A sleep that returns at once, so pauses the controller asks for add nothing to the
        // measured time.
        env.sleep = [](double) {};
        env.currentEventType = [] { return 0; };
        // Wraps each function the controller posts so that its run on the main thread is timed.
        // The wrapper keeps a pointer to this Scene, which therefore must outlive every posted
        // step.
        env.postToMainThread = [this](std::function<void()> fn) {
            kit::performOnMainThread(
                [this, fn = std::move(fn)] {
                    QElapsedTimer timer;
                    timer.start();
                    fn();
                    const double seconds = double(timer.nsecsElapsed()) / 1e9;
                    double seen = longestStep.load();
                    // Keeps the maximum: a failed exchange reloads seen, and the loop ends once
                    // the new value is stored or a value at least as long is there. With 0.003
                    // held, a step of 0.004 replaces it and one of 0.002 changes nothing.
                    while (seconds > seen && !longestStep.compare_exchange_weak(seen, seconds)) {
                    }
                },
                false);
        };
        controller = std::make_unique<QBElementThumbController>(env);
        QBElementThumbControllerInterface::setElementThumbController(controller.get());
        controller->setThumbSize(kit::Size(150, 130));

        // A photo-sized picture, as users place them.
        QImage picture(1600, 1200, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&picture);
        QLinearGradient g(0, 0, 1600, 1200);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(picture.rect(), g);
        p.end();
        const auto rep = kit::ImageRep::imageRepWithBitmap(picture);

        doc = std::make_shared<QBDesignDocument>();
        const QStringList kinds{QStringLiteral("Disc"), QStringLiteral("CDDoubleCover"), QStringLiteral("CDSpine"),
                                QStringLiteral("CDCover")};
        // Counts what the document already holds, so it is filled up to twenty whatever it starts
        // with. The kind follows the index: element 5 gets kinds[1], CDDoubleCover.
        while (int(doc->enumerateDesignElements().size()) < kElements) {
            const int i = int(doc->enumerateDesignElements().size());
            doc->addDesignElement(QBDesignElement::designElementWithName(kinds[i % kinds.size()], doc.get()));
        }
        int i = 0;
        for (const auto& element : doc->enumerateDesignElements()) {
            QString notes;
            // Twelve numbered lines, with the element's index as the take, so no two elements
            // carry the same text.
            for (int line = 0; line < 12; ++line)
                notes += QStringLiteral("%1. Liner notes for take %2, recorded live\n").arg(line + 1).arg(i);
            auto text = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(notes));
            text->setRectControlPointsOrigin(kit::Point(20, 20), kit::Point(320, 260));
            auto image = std::make_shared<QBImageItem>(rep, kit::Rect(30, 140, 240, 180));
            auto shape = std::make_shared<QBRectItem>(kit::Rect(10, 10, 60, 40));
            shape->setFill(true);
            // Replaces whatever the element held, so all twenty carry the same three sorts of
            // object.
            element->objectList() = {image, shape, text};
            ++i;
        }
    }
    // The interface was given a bare pointer; it is cleared here, before the members, and with
    // them the controller, are destroyed.
    ~Scene() { QBElementThumbControllerInterface::setElementThumbController(nullptr); }
};

Scene& scene()
{
    // Built on the first call, which main makes after the QApplication exists and before any
    // round, so the setup is not timed. Both benchmarks then draw the same elements.
    static Scene s;
    return s;
}

void BM_MainThreadLoop(benchmark::State& state)
{
    Scene& s = scene();
    double longest = 0;
    for (auto _ : state) {
        for (const auto& element : s.doc->enumerateDesignElements()) {
            QElapsedTimer timer;
            timer.start();
            s.doc->buildThumbForElement(element);
            // The longest single drawing over all iterations of this run, not an average.
            longest = std::max(longest, double(timer.nsecsElapsed()) / 1e9);
        }
    }
    state.counters["longest_render_ms"] = longest * 1e3;
}

void BM_ThroughController(benchmark::State& state)
{
    Scene& s = scene();
    // Starts the maximum afresh, so steps from an earlier run do not count in this one.
    s.longestStep = 0;
    for (auto _ : state) {
        // Without this reset the count left by the previous iteration would end the wait below at
        // once.
        s.counter.updated = 0;
        // Thumbnails left from earlier drawing are marked stale so that they are due again; an
        // element that has none yet is passed over.
        for (const auto& element : s.doc->enumerateDesignElements())
            if (element->thumbnail())
                element->thumbnail()->markNotUpToDate();
        s.controller->buildThumbsForDoc(s.doc, &s.counter);
        QEventLoop loop;
        // Sleeps until events arrive, handles them and looks at the count again; it takes twenty
        // updates to leave the loop, and the waiting is part of the measured time.
        while (s.counter.updated < kElements)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["longest_step_ms"] = s.longestStep.load() * 1e3;
}

BENCHMARK(BM_MainThreadLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughController)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform when constructed; a platform the
    // user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)scene();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_MainThreadLoop", "BM_ThroughController"});
    rounds.printRatio("20 thumbnails through the controller / a main-thread loop (goal <= 1.2)", "BM_ThroughController",
                      "BM_MainThreadLoop");
    // The counter names must match the strings the two benchmarks store in state.counters.
    const double step = rounds.counter("BM_ThroughController", "longest_step_ms");
    const double render = rounds.counter("BM_MainThreadLoop", "longest_render_ms");
    std::printf("longest main-thread step %.2f ms, longest single render %.2f ms (goal: the step within one render)\n",
                step, render);
    // Only a failure in the rounds changes the exit code; a missed goal is just printed.
    const bool ok = !rounds.failed();
    // Ends the build thread while the application still exists, as the static scene itself lives
    // on past main.
    scene().controller->killBuildThread();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
