// Makes element thumbnails in the background, one at a time, for the design
// the views last bound to (the working document).
//
// One low-priority worker thread paces the work: it waits for work, holds
// back while a mouse drag is under way, and pauses between thumbnails. The
// choice of the next element, its drawing and the news to the subscribers
// all run on the main thread, in one short step each time the worker asks;
// the worker waits for that step without holding the lock, and a stop ends
// the wait. The worker itself never touches a design, an element or a view.
#pragma once

#include "kit/foundation/ConditionLock.h"
#include "kit/graphics/Geometry.h"
#include "model/services/QBElementThumbControllerInterface.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QBDesignDocument;
class QBDesignElement;
class QBThumbSubscriber;

class QBElementThumbController : public QBElementThumbControllerInterface {
public:
    // Conditions of the lock.
    static constexpr int kIdle = 1;
    static constexpr int kWorkPending = 2;
    // Pacing, in seconds.
    static constexpr double kPauseAfterChoice = 0.33;
    static constexpr double kDragBackOff = 1.0;
    static constexpr int kMostBackOffs = 10;

    // What the worker needs from the outside world; tests replace them.
    struct Environment {
        // Waits that many seconds or until the stop; the default waits on a
        // steady clock.
        std::function<void(double seconds)> sleep;
        // The type of the event the application is handling (read on the
        // main thread); 6, 7 and 27 are mouse drags.
        std::function<int()> currentEventType;
        // Queues work for the main thread without waiting.
        std::function<void(std::function<void()>)> postToMainThread;
        // Starts the worker thread running `body`; throws when it cannot.
        std::function<std::thread(std::function<void()>)> startThread;
    };
    static Environment defaultEnvironment();

    explicit QBElementThumbController(Environment environment = defaultEnvironment());
    ~QBElementThumbController() override;
    QBElementThumbController(const QBElementThumbController&) = delete;
    QBElementThumbController& operator=(const QBElementThumbController&) = delete;

    // The process's controller, made and installed for the model on first
    // use; it stops its worker when the application quits.
    static QBElementThumbController* elementThumbController();
    // Stops and forgets the process's controller (before the application
    // object goes, and in tests).
    static void shutdownElementThumbController();

    // ---- for the views (main thread)
    kit::Size thumbSize() const override;
    void setThumbSize(kit::Size size);
    // Makes the design the working one (dropping the old one and its
    // subscribers when it differs), adds the subscriber once, wakes the
    // worker and starts it when needed.
    void buildThumbsForDoc(const std::shared_ptr<QBDesignDocument>& document, QBThumbSubscriber* subscriber);
    void noLongerInterested(QBThumbSubscriber* subscriber);

    // ---- for the model (main thread)
    void buildThumbsIfInterestedForDoc(QBDesignDocument* document) override;
    void docDeleted(QBDesignDocument* document) override;

    // ---- state
    std::shared_ptr<QBDesignDocument> workingDoc() const;
    std::shared_ptr<QBDesignElement> workingElement() const;
    std::vector<QBThumbSubscriber*> subscribers() const;
    kit::ConditionLock& condLock() { return condLock_; }
    // 0 no worker, 1 running, 2 asked to end.
    int controlFlag() const { return controlFlag_.load(); }
    // Whether some subscriber wants that element's missing or stale thumbnail.
    bool partiesWantThumbForElement(const std::shared_ptr<QBDesignElement>& element) const;
    // The next element to render (the lock held): the first missing or
    // stale thumbnail a subscriber wants, else the first wrong-size one.
    std::shared_ptr<QBDesignElement> getWorkingElement() const;

    // Ends the worker and waits for it; returns even with a step queued for
    // the main thread.
    void killBuildThread();
    // How many thumbnails were rendered (for tests and measurements).
    int renderCount() const { return renders_.load(); }

private:
    struct MainStep;
    void startThreadIfNeeded();
    void doneWithWorkingDoc();
    void workerLoop();
    // Runs `fn` on the main thread and waits for it; false when stopped first.
    bool runOnMainThread(const std::function<void()>& fn);
    // On the main thread: releases the last element, chooses anew under the
    // lock; answers whether something was chosen.
    bool chooseOnMainThread();
    void renderOnMainThread();
    bool stopping() const { return stop_.load(); }
    void sleepFor(double seconds);

    Environment env_;
    std::atomic<int> controlFlag_{0};
    std::shared_ptr<QBDesignDocument> workingDoc_;
    std::shared_ptr<QBDesignElement> workingElement_;
    kit::Size thumbSize_{};
    std::vector<QBThumbSubscriber*> interestedParties_;
    mutable kit::ConditionLock condLock_{kIdle};
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<int> renders_{0};
    // Wakes sleeps and main-thread waits at a stop.
    std::mutex waitMutex_;
    std::condition_variable waitChanged_;
    // Whether the process's controller is alive (subscribers leaving late).
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
