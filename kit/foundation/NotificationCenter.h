// In-process notifications: observers register for a name and, optionally, a
// sender; posting delivers synchronously on the posting thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {

struct Notification {
    QString name;
    // The sender; compared by identity only, never dereferenced by the centre.
    const void* object = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers `handler` for `observer` (an identity used for removal, never
    // dereferenced). An empty name observes every name; a null sender observes
    // every sender. The same observer may register several times.
    void addObserver(const void* observer, Handler handler, const QString& name = {},
                     const void* sender = nullptr);

    // Removes every registration of `observer`.
    void removeObserver(const void* observer);
    // Removes the registrations of `observer` that match: an empty name matches
    // every name, a null sender every sender.
    void removeObserver(const void* observer, const QString& name, const void* sender = nullptr);

    // Delivers to every matching registration, in registration order, on the
    // calling thread, before returning. Registrations added during delivery
    // get the next post, not this one; a registration removed during delivery
    // (by a handler, or by another thread before its turn) is not called.
    // Handlers may post, add and remove freely; no lock is held while they run.
    void postNotification(const Notification& notification);
    void postNotification(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    // Number of live registrations, of all or of one name (for tests and
    // diagnostics).
    int observerCount() const;
    int observerCount(const QString& name) const;

private:
    struct Registration;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
};

} // namespace kit
