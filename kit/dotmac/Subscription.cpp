/*
 * Remembers the last stamp of each followed topic and calls back with the topics whose stamp
 * differs. Folder watches and a timer both lead to checkNow, which stores the new stamp before the
 * callback runs, so one change is reported once even when both notice it.
 */
#include "kit/dotmac/Subscription.h"

#include <QFileSystemWatcher>
#include <QMap>
#include <QTimer>

namespace kit::dotmac {

struct Subscription::Impl {
    std::shared_ptr<Store> store;
    Changed changed;
    QMap<Topic, QByteArray> stamps;
    QFileSystemWatcher watcher;
    QTimer poll;
};

Subscription::Subscription(std::shared_ptr<Store> store, Changed changed, int pollMs) : impl_(std::make_unique<Impl>())
{
    impl_->store = std::move(store);
    impl_->changed = std::move(changed);
    // The lambdas capture this; their senders live in impl_, so the connections end with this
    // object.
    QObject::connect(&impl_->watcher, &QFileSystemWatcher::directoryChanged, [this] { checkNow(); });
    QObject::connect(&impl_->poll, &QTimer::timeout, [this] { checkNow(); });
    impl_->poll.start(pollMs);
}

Subscription::~Subscription() = default;

void Subscription::subscribe(const QString& owner, const QString& topic)
{
    const Topic key(owner, topic);
    if (impl_->stamps.contains(key))
        return;
    // The stamp of this moment is the baseline: what the topic held before is not reported.
    impl_->stamps.insert(key, impl_->store->topicStamp(owner, topic));
    const QString path = impl_->store->watchPath(owner, topic);
    if (!path.isEmpty())
        impl_->watcher.addPath(path);
}

void Subscription::unsubscribe(const QString& owner, const QString& topic)
{
    impl_->stamps.remove(Topic(owner, topic));
    const QString path = impl_->store->watchPath(owner, topic);
    if (!path.isEmpty())
        impl_->watcher.removePath(path);
}

bool Subscription::isSubscribed(const QString& owner, const QString& topic) const
{
    return impl_->stamps.contains(Topic(owner, topic));
}

void Subscription::checkNow()
{
    QList<Topic> changed;
    for (auto it = impl_->stamps.begin(); it != impl_->stamps.end(); ++it) {
        const QByteArray stamp = impl_->store->topicStamp(it.key().first, it.key().second);
        if (stamp != it.value()) {
            it.value() = stamp;
            changed.append(it.key());
            // A topic made after the subscription gets its watch now.
            const QString path = impl_->store->watchPath(it.key().first, it.key().second);
            if (!path.isEmpty() && !impl_->watcher.directories().contains(path))
                impl_->watcher.addPath(path);
        }
    }
    // Called after the loop, so the callback may subscribe or unsubscribe without disturbing the
    // iteration. Several changes between two checks arrive as one.
    if (!changed.isEmpty() && impl_->changed)
        impl_->changed(changed);
}

} // namespace kit::dotmac
