// Topics a member follows: a change of any of them (seen by a folder watch
// where the store has folders, and by a poll of each topic's stamp) is
// reported on the main thread with the topics' owners and names.
#pragma once

#include "kit/dotmac/Store.h"

#include <QList>
#include <QPair>
#include <functional>
#include <memory>

namespace kit::dotmac {

class Subscription {
public:
    using Topic = QPair<QString, QString>; // owner, name
    using Changed = std::function<void(const QList<Topic>& topics)>;
    static constexpr int kPollMs = 5000;

    Subscription(std::shared_ptr<Store> store, Changed changed, int pollMs = kPollMs);
    ~Subscription();

    void subscribe(const QString& owner, const QString& topic);
    void unsubscribe(const QString& owner, const QString& topic);
    bool isSubscribed(const QString& owner, const QString& topic) const;
    // Compares every stamp now (main thread).
    void checkNow();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kit::dotmac
