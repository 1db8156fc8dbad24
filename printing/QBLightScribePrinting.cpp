#include "printing/QBLightScribePrinting.h"

#include "common/LSLibraryLocation.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/SystemInfo.h"
#include "printing/QBLightScribePlugIn.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {
constexpr uint16_t kTigerSystemVersion = 0x1040;
// Enumerating drives takes a few seconds on real hardware; a library that
// has not answered after this long counts as unavailable.
constexpr int kDriveTestTimeoutMs = 10000;
// At quit a drive test that has just begun gets this long to end; the main
// thread waits no longer on the library.
constexpr int kQuitDriveTestWaitMs = 200;

std::atomic<int> gDriveTestTimeoutMs{kDriveTestTimeoutMs};
std::atomic<int> gCallsLeftRunning{0};

// Lives for the process: a drive test stuck in the library outlives every
// bridge.
kit::Workers& driveTestWorkers()
{
    static kit::Workers* workers = new kit::Workers;
    return *workers;
}

// Plug-in objects a call may still use after their bridge went.
std::vector<std::shared_ptr<QBLightScribePlugIn>>& keptPlugIns()
{
    static auto* kept = new std::vector<std::shared_ptr<QBLightScribePlugIn>>;
    return *kept;
}
} // namespace

// One drive test: the worker's call into the library and those waiting for
// its answer.
struct QBLightScribePrinting::DriveTest {
    std::mutex mutex;
    std::condition_variable ended;
    bool running = true;    // under mutex
    bool abandoned = false; // under mutex: its bridge went while it ran
    // Main thread only.
    QBLightScribePrinting* owner = nullptr;
    bool answered = false; // the waiters have had their answer
    std::vector<std::pair<QPointer<QWidget>, DrivesAnswer>> waiters;
};

QBLightScribePrinting::~QBLightScribePrinting()
{
    bool stuck = false;
    if (test_) {
        test_->owner = nullptr;
        test_->waiters.clear();
        std::unique_lock<std::mutex> lock(test_->mutex);
        test_->ended.wait_for(lock, std::chrono::milliseconds(kQuitDriveTestWaitMs), [this] { return !test_->running; });
        if (test_->running) {
            test_->abandoned = true;
            ++gCallsLeftRunning;
            stuck = true;
        }
    }
    if (!delegate_)
        return;
    if (stuck) {
        // The library's last call would run under the one that hangs.
        kit::log(QStringLiteral("The direct-to-disc library does not answer; it is left without its clean-up"));
        keepPlugInAlive();
    } else if (!delegate_->cleanUp()) {
        ++gCallsLeftRunning;
        keepPlugInAlive();
    }
}

void QBLightScribePrinting::keepPlugInAlive()
{
    keptPlugIns().push_back(std::move(delegate_));
}

int QBLightScribePrinting::libraryCallsLeftRunning()
{
    return gCallsLeftRunning.load();
}

void QBLightScribePrinting::setDriveTestTimeoutForTesting(int ms)
{
    gDriveTestTimeoutMs = ms > 0 ? ms : kDriveTestTimeoutMs;
}

bool QBLightScribePrinting::isLightScribeLibraryAvailable()
{
    return kit::SystemInfo::systemVersion() >= kTigerSystemVersion && LSLibraryLocation::exists();
}

std::shared_ptr<kit::Bundle> QBLightScribePrinting::Etchwork()
{
    static std::once_flag tried;
    static std::shared_ptr<kit::Bundle> bundle;
    std::call_once(tried, [] {
        if (isLightScribeLibraryAvailable())
            bundle = kit::Bundle::builtInPlugIn(QString::fromLatin1(kEtchworkBundleName));
    });
    return bundle;
}

std::unique_ptr<QBLightScribePrinting> QBLightScribePrinting::make()
{
    if (factory())
        return factory()();
    std::unique_ptr<QBLightScribePrinting> bridge(new QBLightScribePrinting);
    if (!bridge->initializeLightScribe())
        return nullptr;
    return bridge;
}

bool QBLightScribePrinting::initializeLightScribe()
{
    if (!delegate_) {
        std::shared_ptr<kit::Bundle> bundle = Etchwork();
        const kit::BundleClass* cls = bundle ? bundle->classNamed(QString::fromLatin1(kQBLightScribeClassName)) : nullptr;
        if (cls)
            delegate_ = cls->makeAs<QBLightScribePlugIn>();
    }
    return bool(delegate_);
}

void QBLightScribePrinting::isPrintingEnabled(QWidget* window, DrivesAnswer answer)
{
    if (!answer)
        return;
    if (!delegate_) {
        answer(Drives::None);
        return;
    }
    if (test_) {
        if (test_->answered)
            answer(Drives::NoAnswer); // timed out, and still inside the library
        else
            test_->waiters.emplace_back(window, std::move(answer));
        return;
    }
    auto test = std::make_shared<DriveTest>();
    test->owner = this;
    test->waiters.emplace_back(window, std::move(answer));
    test_ = test;
    driveTestWorkers().start([test, plugIn = delegate_]() mutable {
        bool found = false;
        {
            // Asked of the hardware through the vendor's library, which may
            // never answer: quitting does not wait for this thread.
            kit::Workers::MayHang mayHang;
            found = !plugIn->discPrinters().isEmpty();
        }
        {
            std::lock_guard<std::mutex> lock(test->mutex);
            // Dropped before the bridge can see the call end, so the last
            // reference is never this thread's.
            plugIn.reset();
            test->running = false;
            if (test->abandoned)
                --gCallsLeftRunning;
        }
        test->ended.notify_all();
        kit::performOnMainThread([test, found] { driveTestEnded(test, found); }, false);
    });
    QTimer::singleShot(gDriveTestTimeoutMs.load(), QCoreApplication::instance(), [test] { driveTestTimedOut(test); });
}

void QBLightScribePrinting::driveTestEnded(const std::shared_ptr<DriveTest>& test, bool found)
{
    QBLightScribePrinting* bridge = test->owner;
    if (bridge && bridge->test_ == test)
        bridge->test_.reset();
    // After a time-out nobody waits; the library answers again, so the next
    // test asks it anew.
    if (test->answered || !bridge)
        return;
    test->answered = true;
    auto waiters = std::move(test->waiters);
    if (!waiters.empty() && waiters.front().first && bridge->delegate_)
        bridge->delegate_->notifyIfNeeded(waiters.front().first);
    for (auto& [window, answer] : waiters)
        answer(found ? Drives::Found : Drives::None);
}

void QBLightScribePrinting::driveTestTimedOut(const std::shared_ptr<DriveTest>& test)
{
    if (test->answered || !test->owner)
        return;
    test->answered = true;
    kit::log(QStringLiteral("The direct-to-disc library has not listed its drives within %1 s; it counts as unavailable")
                 .arg(gDriveTestTimeoutMs.load() / 1000.0));
    auto waiters = std::move(test->waiters);
    for (auto& [window, answer] : waiters)
        answer(Drives::NoAnswer);
}

void QBLightScribePrinting::diagnostics(QWidget* window)
{
    if (delegate_)
        delegate_->diagnostics(window);
}

void QBLightScribePrinting::printLabelNamed(const QString& paperName, const QByteArray& pdf, kit::Size size,
                                            QWidget* window)
{
    if (delegate_)
        delegate_->printWithArgs(QVariantList{QVariant(paperName), QVariant(pdf), QVariant(QSizeF(size.width, size.height)),
                                  QVariant::fromValue(static_cast<QObject*>(window))});
}
