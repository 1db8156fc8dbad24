/*
 * Keeps registrations in one list under a mutex and delivers a post in two phases: the matching
 * ones are copied under the lock, then their handlers run with it released. Shared ownership keeps
 * a registration and its handler alive while a post still holds it, even after it has left the
 * list, and the atomic flag tells that post to skip it.
 */
#include "kit/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace kit {

struct NotificationCenter::Registration {
    const void* observer;
    QString name;
    const void* sender;
    Handler handler;
    // Cleared on removal; a post that took this registration into its list
    // checks it right before the call, so removal during delivery holds.
    std::atomic<bool> live{true};

    bool matches(const Notification& n) const
    {
        // Wildcards belong to the registration, not to the post: one made for a certain sender
        // does not match a post whose object is null.
        return (name.isEmpty() || name == n.name) && (!sender || sender == n.object);
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may unregister from static destructors.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A post still holding copies, for instance when a handler destroys the centre, then skips
    // those it has not reached.
    for (auto& r : registrations_)
        r->live = false;
}

void NotificationCenter::addObserver(const void* observer, Handler handler, const QString& name,
                                     const void* sender)
{
    // Calling an empty std::function throws, so such a handler never enters the list.
    if (!handler)
        return;
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->name = name;
    r->sender = sender;
    r->handler = std::move(handler);
    std::lock_guard<std::mutex> guard(mutex_);
    registrations_.push_back(std::move(r));
}

void NotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        if (r->observer != observer)
            return false;
        r->live = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, const QString& name, const void* sender)
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        // The filters are compared with what was registered, not with what would be delivered:
        // removing name "a" leaves a registration made for every name, though it still receives
        // "a".
        if (r->observer != observer || (!name.isEmpty() && r->name != name) || (sender && r->sender != sender))
            return false;
        r->live = false;
        return true;
    });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& r : registrations_) {
            if (r->matches(notification))
                targets.push_back(r);
        }
    }
    for (const auto& r : targets) {
        if (r->live)
            r->handler(notification);
    }
}

void NotificationCenter::postNotification(const QString& name, const void* object, const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

int NotificationCenter::observerCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return int(registrations_.size());
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Counts exact names, unlike matches(): registrations for every name are counted only under
    // the empty name.
    return int(std::count_if(registrations_.begin(), registrations_.end(),
                             [&name](const std::shared_ptr<Registration>& r) { return r->name == name; }));
}

} // namespace kit
