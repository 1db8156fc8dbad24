#include "kit/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace kit {

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void performOnMainThread(std::function<void()> fn, bool wait)
{
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (wait && QThread::currentThread() == app->thread())) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

} // namespace kit
