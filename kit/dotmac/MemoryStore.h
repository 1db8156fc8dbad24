// A store held in memory, for tests; safe from any thread.
#pragma once

#include "kit/dotmac/Store.h"

#include <map>
#include <mutex>
#include <set>

namespace kit::dotmac {

class MemoryStore : public Store {
public:
    Result createTopic(const QString& owner, const QString& topic) override;
    bool topicExists(const QString& owner, const QString& topic) override;
    Result removeTopic(const QString& owner, const QString& topic) override;
    Result publish(const QString& owner, const QString& topic, Message& message) override;
    Result renew(const QString& owner, const QString& topic, const QString& messageID, qint64 seconds) override;
    Result removeMessage(const QString& owner, const QString& topic, const QString& messageID) override;
    Result messages(const QString& owner, const QString& topic, const QString& reader,
                    std::vector<Message>* out) override;
    Result headers(const QString& owner, const QString& topic, const QString& reader,
                   std::vector<Message>* out) override;
    Result message(const QString& owner, const QString& topic, const QString& reader, const QString& messageID,
                   Message* out) override;
    Result setReadAccess(const QString& owner, const QString& topic, const QStringList& principals,
                         bool read) override;
    QStringList readers(const QString& owner, const QString& topic) override;
    QByteArray topicStamp(const QString& owner, const QString& topic) override;

    // Tests: moves every expiry by `seconds` (as if time passed).
    void age(qint64 seconds);

private:
    struct Topic {
        // Oldest first, because publish appends; expired messages stay in until removed.
        std::vector<Message> messages;
        // The owner needs no entry here, as readable lets them in by name.
        std::set<QString> readers;
        // Starts at 0 again when a removed topic is made anew.
        quint64 version = 0;
    };
    // Call it with mutex_ held; null when there is no such topic.
    Topic* find(const QString& owner, const QString& topic);
    // Call it with mutex_ held. For kNotPermitted *out is set all the same; it is null only for
    // kNotFound.
    Result readable(const QString& owner, const QString& topic, const QString& reader, Topic** out);
    // Guards topics_ and what it holds. A public method must not call another one while holding
    // it.
    std::mutex mutex_;
    // Keyed by owner, then topic name. Map nodes stay put, so adding a topic does not move the
    // others.
    std::map<std::pair<QString, QString>, Topic> topics_;
    quint64 nextID_ = 1;
};

} // namespace kit::dotmac
