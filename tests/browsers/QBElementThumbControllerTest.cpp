// The thumbnail controller with its sleeps and event type replaced: which
// element it chooses, its pacing and drag back-off, design switches and
// deletion, stopping with a step queued for the main thread, a thread that
// cannot start, a stress run, and the out-of-date overlay.
#include "browsers/QBElementThumbController.h"
#include "browsers/QBThumbSubscriber.h"
#include "kit/foundation/MainThread.h"
#include "kit/ui/Event.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBElementThumbImage.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>

namespace {

using ElementPtr = std::shared_ptr<QBDesignElement>;
using DocPtr = std::shared_ptr<QBDesignDocument>;

// Keeps what it is told in order of arrival. The vector has no lock: thumbUpdated is expected on
// the main thread, which is also where the tests read it.
class Recorder : public QBThumbSubscriber {
public:
    bool wants = true;
    std::vector<ElementPtr> updated;
    // Borrowed, and null in most tests. When set to the fixture's own log, "render" lands in the
    // same vector as the sleeps, so their order can be compared.
    std::vector<std::string>* log = nullptr;
    bool wantThumbUpdatedFor(const ElementPtr&) override { return wants; }
    void thumbUpdated(const ElementPtr& element) override
    {
        EXPECT_TRUE(kit::isMainThread());
        updated.push_back(element);
        if (log)
            log->push_back("render");
    }
};

// A new document already holds a disc, so "Disc" in the list adds nothing and just spells out what
// is there. {"Disc", "CDSpine"} gives two elements, the disc at index 0 and the spine at 1. A
// second disc cannot be asked for this way.
DocPtr designWith(const QStringList& kinds)
{
    auto doc = std::make_shared<QBDesignDocument>();
    for (const QString& kind : kinds)
        if (kind != QLatin1String("Disc"))
            doc->addDesignElement(QBDesignElement::designElementWithName(kind, doc.get()));
    return doc;
}

// Supplies the environments that the controllers are built with. Their lambdas capture the
// fixture, which is sound because each controller is local to a test body and goes before the
// fixture does.
struct ControllerFixture : ::testing::Test {
    // No worker unless a test starts one.
    static QBElementThumbController::Environment quiet()
    {
        QBElementThumbController::Environment env = QBElementThumbController::defaultEnvironment();
        // An empty std::thread stands for a started worker. With nothing running behind it, a test
        // can set the lock's condition and call getWorkingElement() itself without a race.
        env.startThread = [](std::function<void()>) { return std::thread(); };
        return env;
    }
    // A real worker whose sleeps return at once. Each sleep is logged by its length: one second or
    // more counts as "backoff", anything shorter as "pause".
    QBElementThumbController::Environment paced()
    {
        QBElementThumbController::Environment env = QBElementThumbController::defaultEnvironment();
        env.sleep = [this](double s) {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(s >= 1.0 ? "backoff" : "pause");
        };
        env.currentEventType = [this] { return eventType.load(); };
        return env;
    }
    // Makes the test's controller the shared one, which lets news from a document reach it, as
    // when a thumbnail is marked invalid. Tests that skip this must call the controller directly.
    void install(QBElementThumbController& c)
    {
        QBElementThumbControllerInterface::setElementThumbController(&c);
        c.setThumbSize(kit::Size(60, 60));
    }
    // The installed controller was a local of the test body and is already gone here, so its
    // address must not stay behind for the next test.
    void TearDown() override { QBElementThumbControllerInterface::setElementThumbController(nullptr); }
    std::vector<std::string> snapshot()
    {
        // The worker may still be logging, so tests search a copy instead of the live vector.
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    std::mutex mutex;
    std::vector<std::string> log;
    // Atomic because the worker may read it while the test thread owns it. Zero stands for "no
    // drag": the pacing test leaves it so and expects no back-off.
    std::atomic<int> eventType{0};
};

// Stale and wrong size are separate marks on a holder, so StaleWrongSize carries both. Missing
// means the element has no holder.
enum Thumb { Missing, Fresh, Stale, FreshWrongSize, StaleWrongSize };

void give(const ElementPtr& e, Thumb t)
{
    if (t == Missing)
        return;
    auto holder = QBElementThumbImage::elementThumbImage();
    // A new holder is not up to date until it receives a picture. The update therefore comes first
    // and the marks after it, or Stale would not differ from a holder just filled.
    holder->updateThumbImage(kit::Image(kit::Size(10, 10)));
    if (t == Stale || t == StaleWrongSize)
        holder->markNotUpToDate();
    if (t == FreshWrongSize || t == StaleWrongSize)
        holder->markWrongSize();
    e->setThumbnail(holder);
}

// The table shows two passes over the elements. A wanted missing or stale thumbnail wins wherever
// it stands: with wrong size at 0 and stale at 2, the choice is 2. When no such element is found,
// the first wrong-sized one is taken, wanted or not.
TEST_F(ControllerFixture, ChoosesWantedMissingOrStaleFirstThenTheFirstWrongSize)
{
    struct Case {
        const char* name;
        bool subscriber;
        bool wants;
        Thumb disc;
        Thumb cover;
        Thumb spine;
        int chosen; // index in label-kind order, -1 none
    };
    const Case cases[] = {
        {"wanted missing", true, true, Missing, Fresh, Fresh, 0},
        {"wanted stale after fresh", true, true, Fresh, Stale, Fresh, 1},
        {"wanted stale before wrong size", true, true, FreshWrongSize, Fresh, Stale, 2},
        {"unwanted missing is skipped", true, false, Missing, Fresh, Fresh, -1},
        {"unwanted: first wrong size", true, false, Missing, FreshWrongSize, StaleWrongSize, 1},
        {"stale and wrong size as fallback", true, false, StaleWrongSize, Fresh, Fresh, 0},
        {"no subscriber: only wrong size", false, true, Stale, Missing, FreshWrongSize, 2},
        {"all fresh", true, true, Fresh, Fresh, Fresh, -1},
    };
    for (const Case& c : cases) {
        // A controller and document per row, so neither subscribers nor the working design carry
        // over from the row before.
        QBElementThumbController controller(quiet());
        DocPtr doc = designWith({QStringLiteral("Disc"), QStringLiteral("CDDoubleCover"), QStringLiteral("CDSpine")});
        const auto& elements = doc->enumerateDesignElements();
        // The indices in the table depend on this order: disc, cover, spine.
        ASSERT_EQ(elements.size(), 3u);
        give(elements[0], c.disc);
        give(elements[1], c.cover);
        give(elements[2], c.spine);
        // Declared after the controller and so destroyed before it, which takes it off the
        // subscriber list while that list still exists.
        Recorder party;
        party.wants = c.wants;
        // With a null subscriber the design is still worked on, but nobody wants a missing or
        // stale thumbnail. That row passes over indices 0 and 1 and ends at the wrong-sized spine.
        controller.buildThumbsForDoc(doc, c.subscriber ? &party : nullptr);
        // getWorkingElement() is called with the lock held. The result is a shared pointer, so it
        // stays valid after the unlock.
        controller.condLock().lock();
        const ElementPtr chosen = controller.getWorkingElement();
        controller.condLock().unlock();
        if (c.chosen < 0)
            EXPECT_EQ(chosen, nullptr) << c.name;
        else
            EXPECT_EQ(chosen, elements[std::size_t(c.chosen)]) << c.name;
    }
}

TEST_F(ControllerFixture, RendersWantedThumbnailsOneByOneWithPauses)
{
    QBElementThumbController controller(paced());
    install(controller);
    DocPtr doc = designWith({QStringLiteral("Disc"), QStringLiteral("CDDoubleCover")});
    Recorder party;
    controller.buildThumbsForDoc(doc, &party);
    // The list grows on the main thread, where this wait also runs, so the wait has to let queued
    // steps through.
    ASSERT_TRUE(qmtest::waitUntil([&] { return party.updated.size() == 2; }));
    for (const ElementPtr& e : doc->enumerateDesignElements()) {
        ASSERT_TRUE(e->thumbnail());
        EXPECT_TRUE(e->thumbnail()->isUpToDate());
        EXPECT_EQ(e->thumbnail()->image().size(), kit::Size(60, 60));
    }
    // Waiting for idle matters: if the worker were still in its first pass, it could pick up the
    // stale thumbnail there and the wake-up would go untested.
    ASSERT_TRUE(qmtest::waitUntil([&] { return controller.condLock().condition() == QBElementThumbController::kIdle; }));
    // A stale thumbnail wakes the idle worker again.
    doc->markElementThumbnailInvalid(doc->enumerateDesignElements()[1]);
    ASSERT_TRUE(qmtest::waitUntil([&] { return party.updated.size() == 3; }));
    EXPECT_EQ(party.updated[2], doc->enumerateDesignElements()[1]);
    // Stopping the worker first makes the log final before it is searched.
    controller.killBuildThread();
    const std::vector<std::string> seen = snapshot();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "pause"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "backoff"), seen.end());
}

TEST_F(ControllerFixture, ADragHoldsBackTenTimesThenRenders)
{
    // Set before the controller exists, so the worker cannot see a moment without the drag. It is
    // never reset: the rendering must come although the drag goes on.
    eventType = kit::LeftMouseDragged;
    QBElementThumbController controller(paced());
    install(controller);
    DocPtr doc = designWith({QStringLiteral("Disc")});
    Recorder party;
    party.log = &log;
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.clear();
    }
    controller.buildThumbsForDoc(doc, &party);
    ASSERT_TRUE(qmtest::waitUntil([&] { return party.updated.size() == 1; }));
    controller.killBuildThread();
    const std::vector<std::string> seen = snapshot();
    const auto render = std::find(seen.begin(), seen.end(), "render");
    ASSERT_NE(render, seen.end());
    // Counts up to the first render and ignores the pauses. Fewer back-offs would mean the drag
    // was cut short, more would mean the limit did not hold.
    EXPECT_EQ(std::count(seen.begin(), render, std::string("backoff")), QBElementThumbController::kMostBackOffs);
}

TEST_F(ControllerFixture, AnotherDesignDropsTheOldSubscribersAndDeletionGoesIdle)
{
    QBElementThumbController controller(quiet());
    DocPtr first = designWith({QStringLiteral("Disc")});
    DocPtr second = designWith({QStringLiteral("Disc")});
    Recorder grid;
    Recorder strip;
    controller.buildThumbsForDoc(first, &grid);
    // The same design and subscriber again must not enter the subscriber twice, or it would hear
    // of each thumbnail twice.
    controller.buildThumbsForDoc(first, &grid);
    EXPECT_EQ(controller.subscribers().size(), 1u);
    controller.buildThumbsForDoc(second, &strip);
    EXPECT_EQ(controller.workingDoc(), second);
    ASSERT_EQ(controller.subscribers().size(), 1u);
    EXPECT_EQ(controller.subscribers()[0], &strip);
    // Only the working design wakes the worker.
    controller.condLock().lock();
    // No worker runs here to go idle, so the test sets the condition by hand. A later kWorkPending
    // can then come from nothing but the call under test.
    controller.condLock().unlockWithCondition(QBElementThumbController::kIdle);
    controller.buildThumbsIfInterestedForDoc(first.get());
    EXPECT_EQ(controller.condLock().condition(), QBElementThumbController::kIdle);
    controller.buildThumbsIfInterestedForDoc(second.get());
    EXPECT_EQ(controller.condLock().condition(), QBElementThumbController::kWorkPending);
    second->setBeingDeleted(true); // not installed: tell it directly
    controller.docDeleted(second.get());
    EXPECT_EQ(controller.workingDoc(), nullptr);
    EXPECT_TRUE(controller.subscribers().empty());
    // Asking again after the deletion shows that a controller without a working design answers
    // null and does not reach into the old one.
    controller.condLock().lock();
    EXPECT_EQ(controller.getWorkingElement(), nullptr);
    controller.condLock().unlock();
}

// The list holds plain pointers, so an entry that outlived its subscriber would dangle. Recorder
// has no destructor of its own: the removal has to come from its base class.
TEST_F(ControllerFixture, ADestroyedSubscriberLeavesTheList)
{
    QBElementThumbController controller(quiet());
    DocPtr doc = designWith({QStringLiteral("Disc")});
    auto party = std::make_unique<Recorder>();
    controller.buildThumbsForDoc(doc, party.get());
    EXPECT_EQ(controller.subscribers().size(), 1u);
    party.reset();
    EXPECT_TRUE(controller.subscribers().empty());
}

TEST_F(ControllerFixture, AStopReturnsWhileAStepWaitsForTheMainThread)
{
    // The main thread never gets to the queued step: the worker waits for it
    // and the stop must still end that wait.
    std::mutex queueMutex;
    std::deque<std::function<void()>> queued;
    QBElementThumbController::Environment env = paced();
    // Steps are stored and not run. The worker posts from its thread while the test looks from
    // another, hence the lock.
    env.postToMainThread = [&](std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(queueMutex);
        queued.push_back(std::move(fn));
    };
    auto controller = std::make_unique<QBElementThumbController>(env);
    DocPtr doc = designWith({QStringLiteral("Disc")});
    Recorder party;
    controller->buildThumbsForDoc(doc, &party);
    // Stopping earlier could catch the worker before it waits at all, and the case in question
    // would be missed.
    ASSERT_TRUE(qmtest::waitUntil([&] {
        std::lock_guard<std::mutex> lock(queueMutex);
        return !queued.empty();
    }));
    // The stop runs on a thread of its own so that the wait for it can have a limit.
    auto stopped = std::async(std::launch::async, [&] { controller->killBuildThread(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Destroyed before the stored steps run, so a late step must find out that it was abandoned
    // without touching the controller.
    controller.reset();
    // The abandoned step runs late and does nothing.
    std::lock_guard<std::mutex> lock(queueMutex);
    // The steps run with queueMutex held, so none of them may post another: that would lock the
    // same mutex twice on one thread.
    for (auto& fn : queued)
        fn();
    EXPECT_TRUE(party.updated.empty());
}

TEST_F(ControllerFixture, AThreadThatCannotStartIsTriedAgainNextTime)
{
    int attempts = 0;
    QBElementThumbController::Environment env = quiet();
    env.startThread = [&](std::function<void()>) -> std::thread {
        // The same exception std::thread throws when the system has no thread to give. It must
        // stay inside buildThumbsForDoc(), or the test would end here.
        if (++attempts == 1)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread();
    };
    QBElementThumbController controller(env);
    DocPtr doc = designWith({QStringLiteral("Disc")});
    controller.buildThumbsForDoc(doc, nullptr);
    // The flag stays 0 after a failed start, and that is what lets the next call try again. Once
    // it is 1 the worker counts as started.
    EXPECT_EQ(controller.controlFlag(), 0);
    controller.buildThumbsForDoc(doc, nullptr);
    EXPECT_EQ(controller.controlFlag(), 1);
    EXPECT_EQ(attempts, 2);
}

TEST_F(ControllerFixture, StressEditsAndSwitchesWhileTheWorkerRuns)
{
    QBElementThumbController::Environment env = QBElementThumbController::defaultEnvironment();
    // Without sleeps the worker runs flat out, which leaves the least time between its steps and
    // the edits below.
    env.sleep = [](double) {};
    QBElementThumbController controller(env);
    install(controller);
    DocPtr a = designWith({QStringLiteral("Disc"), QStringLiteral("CDDoubleCover")});
    DocPtr b = designWith({QStringLiteral("Disc"), QStringLiteral("CDSpine")});
    Recorder partyA;
    Recorder partyB;
    for (int round = 0; round < 60; ++round) {
        // Even rounds take b and odd rounds a, so each round changes the working design and its
        // subscriber.
        DocPtr doc = round % 2 ? a : b;
        controller.buildThumbsForDoc(doc, round % 2 ? &partyA : &partyB);
        // This element is added, made stale and deleted again within the round, with events
        // processed in between. The worker may have chosen it by the time it goes.
        ElementPtr added = QBDesignElement::designElementWithName(QStringLiteral("CDSpine"), doc.get());
        doc->addDesignElement(added);
        doc->markAllElementThumbnailsInvalid();
        QCoreApplication::processEvents();
        doc->deleteDesignElement(added);
        // Rounds 0, 7, 14 up to 56 also drop the test's reference to a design right after it
        // became the working one.
        if (round % 7 == 0) {
            DocPtr passing = designWith({QStringLiteral("Disc")});
            controller.buildThumbsForDoc(passing, nullptr);
            passing.reset();
        }
        QCoreApplication::processEvents();
    }
    // The rounds prove nothing by themselves beyond not crashing or hanging. This last request
    // must still settle, with both elements of a fresh and the worker idle.
    controller.buildThumbsForDoc(a, &partyA);
    a->markAllElementThumbnailsInvalid();
    ASSERT_TRUE(qmtest::waitUntil([&] {
        for (const ElementPtr& e : a->enumerateDesignElements())
            if (!e->thumbnail() || !e->thumbnail()->isUpToDate())
                return false;
        return controller.condLock().condition() == QBElementThumbController::kIdle;
    }, 10000));
    controller.killBuildThread();
    EXPECT_GT(controller.renderCount(), 0);
}

TEST(ThumbOverlay, PixelsOfTheBoxTheDotsAndOutside)
{
    const QImage overlay = QBElementThumbImage::outOfDateImage().bitmap();
    ASSERT_EQ(overlay.size(), QSize(128, 128));
    // y up in the drawing, y down in the bitmap.
    const auto at = [&](int x, int yUp) { return overlay.pixelColor(x, 127 - yUp); };
    struct Probe {
        int x;
        int y;
        QColor colour;
    };
    const Probe probes[] = {
        {52, 64, Qt::black}, {64, 64, Qt::black}, {76, 64, Qt::black}, // dots
        {42, 52, Qt::white}, {58, 64, Qt::white}, {86, 76, Qt::white}, // box
    };
    // rgb() leaves the alpha out, so these compare colour alone. Transparency outside the box is
    // tested through alpha() below.
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y).rgb(), p.colour.rgb()) << p.x << "," << p.y;
    EXPECT_EQ(at(10, 10).alpha(), 0);
    EXPECT_EQ(at(100, 64).alpha(), 0);
}

TEST(ThumbOverlay, AStaleHolderKeepsItsPictureAndShowsItDimmedUnderTheOverlay)
{
    auto holder = QBElementThumbImage::elementThumbImage();
    // Before its first picture a holder shows something of the overlay's size and counts as out of
    // date.
    EXPECT_EQ(holder->getThumbImage().size(), kit::Size(128, 128));
    EXPECT_FALSE(holder->isUpToDate());

    QImage red(200, 160, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    holder->updateThumbImage(kit::Image(red));
    // Equal cache keys mean the very same pixel data: a fresh holder hands out its picture without
    // composing a new one.
    EXPECT_EQ(holder->getThumbImage().bitmap().cacheKey(), holder->image().bitmap().cacheKey());
    holder->markNotUpToDate();
    const QImage shown = holder->getThumbImage().bitmap();
    ASSERT_EQ(shown.size(), QSize(200, 160));
    // The overlay's box sits centred: (36, 16) offset, box at (76..124, 66..94) y up.
    const QColor inBox = shown.pixelColor(80, 159 - 70);
    // Pure red has no green, so a clear amount of it can come from nothing but the white box.
    EXPECT_GT(inBox.green(), 100); // half white over red
    EXPECT_EQ(shown.pixelColor(5, 5).rgb(), QColor(Qt::red).rgb());
    // The overlay is drawn into a copy. The stored picture must stay clean, since a later call
    // starts from it again.
    EXPECT_EQ(holder->image().bitmap().pixelColor(80, 159 - 70).rgb(), QColor(Qt::red).rgb());
}

} // namespace
