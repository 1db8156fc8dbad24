/*
 * Runs one piece of work at a time on a worker and brings its answer back to the main thread. A
 * shared Job carries the cancel flag to the worker, and current_ names the job whose answer still
 * counts. Quitting and destruction both go through end().
 */
#include "import/WFHelperJobs.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Application.h"

#include <QCoreApplication>

WFHelperJobs::WFHelperJobs() : self_(std::make_shared<WFHelperJobs*>(this))
{
    // Quitting cancels the running job and waits for it, however it quits.
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification&) { end(); },
        QString::fromLatin1(kit::ApplicationWillTerminateNotification));
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &quitWatch_, [this] { end(); });
}

WFHelperJobs::~WFHelperJobs()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    end();
}

void WFHelperJobs::end()
{
    cancel();
    workers_.waitForAll(kEndWaitMs);
}

void WFHelperJobs::start(Work work)
{
    cancel();
    auto job = std::make_shared<Job>();
    current_ = job;
    const std::weak_ptr<WFHelperJobs*> owner = self_;
    workers_.start([job, owner, work = std::move(work)] {
        Finish finish = work(job->cancelled);
        if (job->cancelled.load())
            return;
        kit::performOnMainThread(
            [job, owner, finish = std::move(finish)] {
                const std::shared_ptr<WFHelperJobs*> alive = owner.lock();
                // Tested again here, on the main thread, because start() or cancel() may have run
                // after the worker's own test.
                if (!alive || (*alive)->current_ != job || job->cancelled.load())
                    return;
                (*alive)->current_.reset();
                // busy() is false by now, so finish may start the next job.
                if (finish)
                    finish();
            },
            false);
    });
}

void WFHelperJobs::cancel()
{
    if (!current_)
        return;
    current_->cancelled.store(true);
    current_.reset();
}
