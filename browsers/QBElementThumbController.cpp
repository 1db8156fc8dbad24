/*
 * Builds element thumbnails one at a time for a single working design, paced by a low-priority
 * worker but drawn on the main thread. Views subscribe through buildThumbsForDoc(), which sets the
 * condition lock to work pending and starts the worker if needed. The worker then has the main
 * thread choose an element, draw it, tell the subscribers and choose again, until nothing is left
 * and the lock goes to idle. The design, the chosen element and the subscriber list are shared
 * state, changed under that lock. Shutdown must stop and join the worker before this state is torn
 * down.
 */
#include "browsers/QBElementThumbController.h"

#include "browsers/QBThumbSubscriber.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBElementThumbImage.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr char kThreadException[] = "Element Thumbnail Thread encountered exception: %1 with reason: %2";
constexpr char kStartException[] = "Element Thumbnail Controller could not start thread.\nException: %1 with reason: %2";
constexpr char kBuildException[] = "Unexpected exception in buildThumbsForDoc: %1  reason: %2";
constexpr char kUninterestException[] = "Unexpected exception in noLongerInterested: %1  reason: %2";
// A nice value well below the interface's, so drawing and dragging stay smooth.
constexpr int kWorkerNice = 10;

// Never destroyed: a controller left to the process's exit handlers (the
// shared one when the run ended without its shutdown) still leaves the set.
std::mutex& liveMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
// Holds plain pointers, so each use takes liveMutex(), and a controller removes itself first thing
// in its destructor.
std::set<QBElementThumbController*>& liveControllers()
{
    static auto* live = new std::set<QBElementThumbController*>;
    return *live;
}
std::unique_ptr<QBElementThumbController>& processController()
{
    static std::unique_ptr<QBElementThumbController> instance;
    return instance;
}

bool isDragEvent(int type)
{
    return type == kit::LeftMouseDragged || type == kit::RightMouseDragged || type == kit::OtherMouseDragged;
}

QString exceptionName(const std::exception& e) { return QString::fromLatin1(typeid(e).name()); }

} // namespace

// The handshake between the waiting worker and one function queued on the main thread. It is held
// by shared pointer because the queued function may run after the worker has given up and
// returned. The mutex guards all the other fields.
struct QBElementThumbController::MainStep {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
    QString failure;
    QString failureName;
};

QBThumbSubscriber::~QBThumbSubscriber()
{
    // The controllers keep plain pointers to subscribers, so each one has to forget this object
    // before it is gone. The set is copied first so that liveMutex() is not held while a
    // controller's own lock is taken.
    std::vector<QBElementThumbController*> controllers;
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        controllers.assign(liveControllers().begin(), liveControllers().end());
    }
    for (QBElementThumbController* controller : controllers)
        controller->noLongerInterested(this);
}

QBElementThumbController::Environment QBElementThumbController::defaultEnvironment()
{
    // sleep is left unset, which makes sleepFor() use the wait that a stop can cut short.
    Environment env;
    env.currentEventType = [] {
        if (const kit::Event* e = kit::Application::shared().currentEvent())
            if (isDragEvent(int(e->type())))
                return int(e->type());
        // A button held down outside an event being handled is a drag too.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::mouseButtons() != Qt::NoButton)
            return int(kit::LeftMouseDragged);
        return 0;
    };
    env.postToMainThread = [](std::function<void()> fn) { kit::performOnMainThread(std::move(fn), false); };
    env.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    return env;
}

QBElementThumbController::QBElementThumbController(Environment environment) : env_(std::move(environment))
{
    std::lock_guard<std::mutex> lock(liveMutex());
    liveControllers().insert(this);
}

QBElementThumbController::~QBElementThumbController()
{
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        liveControllers().erase(this);
    }
    // The worker is joined before the shared state is cleared. The two locals below take over the
    // last references, so that the design and element are released only after the lock is free.
    killBuildThread();
    std::shared_ptr<QBDesignDocument> doc;
    std::shared_ptr<QBDesignElement> element;
    {
        kit::ConditionLock::Holder hold(condLock_, kWorkPending);
        doc = std::move(workingDoc_);
        element = std::move(workingElement_);
        interestedParties_.clear();
    }
    // A controller made separately must not unhook the shared one from the model.
    if (QBElementThumbControllerInterface::elementThumbController() == this)
        QBElementThumbControllerInterface::setElementThumbController(nullptr);
}

QBElementThumbController* QBElementThumbController::elementThumbController()
{
    // Made on first use, and made anew if called after a shutdown.
    std::unique_ptr<QBElementThumbController>& instance = processController();
    if (!instance) {
        instance = std::make_unique<QBElementThumbController>();
        QBElementThumbControllerInterface::setElementThumbController(instance.get());
        // The worker waits on the main thread now and then: it must be gone
        // before the application object is.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { shutdownElementThumbController(); });
        kit::NotificationCenter::defaultCenter().addObserver(
            instance.get(), [](const kit::Notification&) { shutdownElementThumbController(); },
            QString::fromLatin1(kit::ApplicationWillTerminateNotification));
    }
    return instance.get();
}

void QBElementThumbController::shutdownElementThumbController()
{
    std::unique_ptr<QBElementThumbController>& instance = processController();
    if (!instance)
        return;
    kit::NotificationCenter::defaultCenter().removeObserver(instance.get());
    // The shared pointer is emptied before the destructor runs, so a second shutdown call finds
    // nothing to do; both the quit signal and the terminate notification can lead here.
    std::unique_ptr<QBElementThumbController> gone = std::move(instance);
    gone.reset();
}

// ---- views and model

kit::Size QBElementThumbController::thumbSize() const { return thumbSize_; }

void QBElementThumbController::setThumbSize(kit::Size size) { thumbSize_ = size; }

void QBElementThumbController::doneWithWorkingDoc()
{
    // Called with the lock held; what is released goes after the lock is
    // given back (a design's last release calls back into the controller).
    interestedParties_.clear();
}

void QBElementThumbController::buildThumbsForDoc(const std::shared_ptr<QBDesignDocument>& document,
                                                 QBThumbSubscriber* subscriber)
{
    // Declared outside the try block so that they outlive the lock holder; the old design may be
    // destroyed when they go.
    std::shared_ptr<QBDesignDocument> oldDoc;
    std::shared_ptr<QBDesignElement> oldElement;
    try {
        kit::ConditionLock::Holder hold(condLock_, kWorkPending);
        // A change of design drops all earlier subscribers, since they asked for the old one. The
        // same design keeps them, so several views can share it.
        if (document != workingDoc_) {
            if (workingDoc_) {
                oldDoc = std::move(workingDoc_);
                oldElement = std::move(workingElement_);
                doneWithWorkingDoc();
            }
            workingDoc_ = document;
        }
        // A view that asks repeatedly is listed once and is told once for each thumbnail.
        if (subscriber
            && std::find(interestedParties_.begin(), interestedParties_.end(), subscriber) == interestedParties_.end())
            interestedParties_.push_back(subscriber);
    } catch (const std::exception& e) {
        kit::log(QString::fromLatin1(kBuildException).arg(exceptionName(e), QString::fromUtf8(e.what())));
    }
    startThreadIfNeeded();
}

void QBElementThumbController::noLongerInterested(QBThumbSubscriber* subscriber)
{
    try {
        // Leaving also sets work pending, so an idle worker wakes, makes one more choice and
        // returns to idle if nothing is wanted.
        kit::ConditionLock::Holder hold(condLock_, kWorkPending);
        interestedParties_.erase(std::remove(interestedParties_.begin(), interestedParties_.end(), subscriber),
                                 interestedParties_.end());
    } catch (const std::exception& e) {
        kit::log(QString::fromLatin1(kUninterestException).arg(exceptionName(e), QString::fromUtf8(e.what())));
    }
}

void QBElementThumbController::buildThumbsIfInterestedForDoc(QBDesignDocument* document)
{
    if (!document || workingDoc_.get() != document)
        return;
    // A busy worker chooses again after every thumbnail anyway.
    if (condLock_.tryLockWhenCondition(kIdle))
        condLock_.unlockWithCondition(kWorkPending);
}

void QBElementThumbController::docDeleted(QBDesignDocument* document)
{
    // These stand before the lock holder because locals are destroyed in reverse order: the lock
    // is given back first, then the references go.
    std::shared_ptr<QBDesignDocument> oldDoc;
    std::shared_ptr<QBDesignElement> oldElement;
    kit::ConditionLock::Holder hold(condLock_, kWorkPending);
    if (document && workingDoc_.get() == document) {
        oldDoc = std::move(workingDoc_);
        oldElement = std::move(workingElement_);
        doneWithWorkingDoc();
    }
}

std::shared_ptr<QBDesignDocument> QBElementThumbController::workingDoc() const { return workingDoc_; }

std::shared_ptr<QBDesignElement> QBElementThumbController::workingElement() const { return workingElement_; }

std::vector<QBThumbSubscriber*> QBElementThumbController::subscribers() const { return interestedParties_; }

bool QBElementThumbController::partiesWantThumbForElement(const std::shared_ptr<QBDesignElement>& element) const
{
    for (QBThumbSubscriber* party : interestedParties_)
        if (party->wantThumbUpdatedFor(element))
            return true;
    return false;
}

// A missing or outdated thumbnail that a subscriber wants comes first; one that merely has the
// wrong size waits, whether or not anybody asks for it. If A has the wrong size but is up to date
// and B has no thumbnail but is wanted, B is chosen now and A after B is built. Called with the
// lock held.
std::shared_ptr<QBDesignElement> QBElementThumbController::getWorkingElement() const
{
    if (!workingDoc_)
        return nullptr;
    std::shared_ptr<QBDesignElement> fallback;
    for (const std::shared_ptr<QBDesignElement>& element : workingDoc_->enumerateDesignElements()) {
        const std::shared_ptr<QBElementThumbImage> thumb = element->thumbnail();
        if ((!thumb || !thumb->isUpToDate()) && partiesWantThumbForElement(element))
            return element;
        if (!thumb)
            continue;
        if (!fallback && thumb->isWrongSize())
            fallback = element;
    }
    return fallback;
}

// ---- the worker

void QBElementThumbController::startThreadIfNeeded()
{
    // The flag is 0 before a start, 1 while the worker runs and 2 once it is told to stop. It
    // never returns from 2, so a stopped controller starts no second worker.
    if (controlFlag_.load() != 0)
        return;
    try {
        worker_ = env_.startThread([this] { workerLoop(); });
        controlFlag_ = 1;
    } catch (const std::exception& e) {
        // Left at 0, so that the next request tries again; the loop never
        // runs on the calling thread.
        kit::log(QString::fromLatin1(kStartException).arg(exceptionName(e), QString::fromUtf8(e.what())));
    }
}

// The worker can be waiting in different places, and each needs its own signal. Setting work
// pending wakes it from the condition lock, where it sees the flag at 2. The notification ends a
// sleep, and runOnMainThread() looks for a stop by itself. That last one matters because the main
// thread may be blocked in the join below and unable to run the queued step.
void QBElementThumbController::killBuildThread()
{
    if (controlFlag_.load() == 1) {
        kit::ConditionLock::Holder hold(condLock_, kWorkPending);
        controlFlag_ = 2;
    }
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        stop_ = true;
    }
    waitChanged_.notify_all();
    // A thread cannot join itself, so the join is skipped when the call comes from the worker.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void QBElementThumbController::sleepFor(double seconds)
{
    if (stopping())
        return;
    if (env_.sleep) {
        env_.sleep(seconds);
        return;
    }
    std::unique_lock<std::mutex> lock(waitMutex_);
    waitChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping(); });
}

// Answers false when the controller stopped before the function ran; the worker must then end. An
// exception in the function is carried over and thrown again on the worker.
bool QBElementThumbController::runOnMainThread(const std::function<void()>& fn)
{
    auto step = std::make_shared<MainStep>();
    // The queued work refers to the worker's state only while the worker
    // still waits for it; a step the worker gave up is skipped.
    env_.postToMainThread([step, fn] {
        // Held for the whole call of fn. The waiting worker cannot get the mutex back until fn has
        // finished, so the worker's locals that fn refers to stay alive even if a stop arrives
        // meanwhile.
        std::lock_guard<std::mutex> lock(step->mutex);
        if (step->cancelled)
            return;
        try {
            fn();
        } catch (const std::exception& e) {
            step->failureName = exceptionName(e);
            step->failure = QString::fromUtf8(e.what());
        } catch (...) {
            step->failureName = QStringLiteral("unknown");
            step->failure = QStringLiteral("unknown");
        }
        // Set after a failure too, or the worker would go on waiting for a step that has already
        // ended.
        step->done = true;
        step->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(step->mutex);
    while (!step->done && !stopping()) {
        // Stops are noticed within a short while without a shared wake-up.
        step->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!step->done) {
        step->cancelled = true;
        return false;
    }
    // Name and reason travel in one string, split again in workerLoop() at the first bar: "Foo|bad
    // size" is logged as exception Foo with reason bad size.
    if (!step->failure.isNull())
        throw std::runtime_error(QStringLiteral("%1|%2").arg(step->failureName, step->failure).toStdString());
    return true;
}

bool QBElementThumbController::chooseOnMainThread()
{
    // Takes the previous element so that its release happens after the lock is given back.
    std::shared_ptr<QBDesignElement> released;
    kit::ConditionLock::Holder hold(condLock_, kIdle);
    released = std::move(workingElement_);
    if (controlFlag_.load() == 2) {
        // The condition has to stay at work pending, or the worker would sleep in
        // lockWhenCondition() and never see the stop.
        hold.setCondition(kWorkPending);
        return false;
    }
    workingElement_ = getWorkingElement();
    // Idle is what puts the worker to sleep when nothing needs building; the next request sets
    // work pending again.
    hold.setCondition(workingElement_ ? kWorkPending : kIdle);
    return workingElement_ != nullptr;
}

void QBElementThumbController::renderOnMainThread()
{
    std::shared_ptr<QBDesignDocument> doc;
    std::shared_ptr<QBDesignElement> element;
    {
        // Only the copies are made under the lock. Drawing and the calls to subscribers run
        // without it, because a subscriber may call back into methods that take it. The copies
        // also keep the design and element alive meanwhile.
        kit::ConditionLock::Holder hold(condLock_, kWorkPending);
        doc = workingDoc_;
        element = workingElement_;
    }
    if (!doc || !element)
        return;
    doc->buildThumbForElement(element);
    renders_.fetch_add(1);
    // A subscriber told may leave the list (or bind another design); only
    // those still subscribed hear of it.
    std::vector<QBThumbSubscriber*> told;
    // The list is read afresh before each call, since a call can change it. If P and Q subscribe
    // and P's update destroys Q, the next pass no longer finds Q. The told list keeps anyone from
    // hearing twice, and a new working design ends the round.
    for (;;) {
        QBThumbSubscriber* next = nullptr;
        {
            kit::ConditionLock::Holder hold(condLock_, kWorkPending);
            if (workingDoc_ != doc)
                break;
            for (QBThumbSubscriber* party : interestedParties_)
                if (std::find(told.begin(), told.end(), party) == told.end()) {
                    next = party;
                    break;
                }
        }
        if (!next)
            break;
        told.push_back(next);
        next->thumbUpdated(element);
    }
}

void QBElementThumbController::workerLoop()
{
    // On Linux a thread id given here lowers the priority of that thread alone, not of the
    // interface.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kWorkerNice);
    for (;;) {
        condLock_.lockWhenCondition(kWorkPending);
        const bool stop = controlFlag_.load() == 2 || stopping();
        // The condition stays at work pending; the choice sets it.
        condLock_.unlock();
        if (stop)
            return;
        try {
            bool chosen = false;
            int eventType = 0;
            // Runs on the main thread but writes the worker's locals, which is allowed because
            // runOnMainThread() waits for it. The event type is read in the same visit, as the
            // current event belongs to that thread.
            const auto choose = [&] {
                chosen = chooseOnMainThread();
                eventType = chosen && env_.currentEventType ? env_.currentEventType() : 0;
            };
            if (!runOnMainThread(choose))
                return;
            int backOffs = 0;
            while (chosen) {
                // During a drag the worker waits and chooses again instead of drawing, but only
                // kMostBackOffs times in a row. Were the limit 3, a long drag would see three
                // waits, then one drawing, then three more waits, so thumbnails still progress.
                if (backOffs < kMostBackOffs && isDragEvent(eventType)) {
                    sleepFor(kDragBackOff);
                    ++backOffs;
                    if (stopping() || !runOnMainThread(choose))
                        return;
                } else {
                    // The drawing and the next choice in one visit to the
                    // main thread.
                    if (!runOnMainThread([&] {
                            renderOnMainThread();
                            choose();
                        }))
                        return;
                    backOffs = 0;
                }
                // Leaves the main thread time for other work between two drawings.
                if (chosen)
                    sleepFor(kPauseAfterChoice);
            }
        } catch (const std::exception& e) {
            const QString what = QString::fromUtf8(e.what());
            const qsizetype bar = what.indexOf(QLatin1Char('|'));
            // Without a bar the exception arose on the worker itself, so its own type gives the
            // name.
            const QString name = bar >= 0 ? what.left(bar) : exceptionName(e);
            const QString reason = bar >= 0 ? what.mid(bar + 1) : what;
            kit::log(QString::fromLatin1(kThreadException).arg(name, reason));
            // Drop the work on the main thread, where the design lives, and
            // wait for the next request.
            const bool ran = runOnMainThread([this] {
                std::shared_ptr<QBDesignDocument> doc;
                std::shared_ptr<QBDesignElement> element;
                // Going to idle with no design keeps the worker from choosing the same failing
                // element again and again. The subscribers are dropped as well, so a view gets
                // thumbnails again only after another buildThumbsForDoc().
                kit::ConditionLock::Holder hold(condLock_, kIdle);
                doc = std::move(workingDoc_);
                element = std::move(workingElement_);
                interestedParties_.clear();
            });
            if (!ran)
                return;
        }
    }
}
