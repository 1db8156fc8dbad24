/*
 * Keeps topics in a map behind one mutex and answers the Store calls from it. Public methods hold
 * the mutex while they work (headers gets it through messages), and find and readable expect it
 * held already. Expired messages stay in a topic until they are removed; publish and the reading
 * methods pass over them by comparing the expiry with the clock. Publishing, removing messages and
 * changing the readers raise the topic's version, which topicStamp gives out as text for polling.
 */
#include "kit/dotmac/MemoryStore.h"

#include <QUuid>

namespace kit::dotmac {

namespace {
// The comparison is strict: a message whose expiry equals the current time has already expired.
bool live(const Message& m)
{
    return m.expiry > QDateTime::currentDateTimeUtc();
}
} // namespace

// The pointer leads into the map, so it may be used only while the mutex is held: once the lock is
// gone, removeTopic on another thread can erase the topic under it.
MemoryStore::Topic* MemoryStore::find(const QString& owner, const QString& topic)
{
    const auto it = topics_.find({owner, topic});
    return it == topics_.end() ? nullptr : &it->second;
}

Result MemoryStore::createTopic(const QString& owner, const QString& topic)
{
    if (!isValidName(owner) || !isValidName(topic))
        return kInvalidName;
    std::lock_guard g(mutex_);
    if (find(owner, topic))
        return kAlreadyThere;
    topics_[{owner, topic}] = Topic();
    return kSuccess;
}

bool MemoryStore::topicExists(const QString& owner, const QString& topic)
{
    std::lock_guard g(mutex_);
    return find(owner, topic) != nullptr;
}

Result MemoryStore::removeTopic(const QString& owner, const QString& topic)
{
    std::lock_guard g(mutex_);
    return topics_.erase({owner, topic}) ? kSuccess : kNotFound;
}

Result MemoryStore::publish(const QString& owner, const QString& topic, Message& message)
{
    std::lock_guard g(mutex_);
    Topic* t = find(owner, topic);
    if (!t)
        return kNotFound;
    // Only a live message blocks its string. An expired one stays in the vector, and the new
    // message is added beside it under an ID of its own.
    for (const Message& m : t->messages)
        if (live(m) && m.messageString == message.messageString) {
            message.messageID = m.messageID;
            return kAlreadyThere;
        }
    message.messageID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // An expiry set by the caller is kept, even one in the past; only an unset one gets the
    // default of seven days.
    if (!message.expiry.isValid())
        message.expiry = QDateTime::currentDateTimeUtc().addSecs(kDefaultTimeToLive);
    t->messages.push_back(message);
    ++t->version;
    return kSuccess;
}

Result MemoryStore::renew(const QString& owner, const QString& topic, const QString& messageID, qint64 seconds)
{
    std::lock_guard g(mutex_);
    Topic* t = find(owner, topic);
    if (!t)
        return kNotFound;
    for (Message& m : t->messages)
        if (m.messageID == messageID) {
            // The new expiry counts from now, not from the old one: a message with an hour left
            // that is renewed by 60 seconds has one minute left. The version stays, so pollers see
            // no change.
            m.expiry = QDateTime::currentDateTimeUtc().addSecs(seconds);
            return kSuccess;
        }
    return kNotFound;
}

Result MemoryStore::removeMessage(const QString& owner, const QString& topic, const QString& messageID)
{
    std::lock_guard g(mutex_);
    Topic* t = find(owner, topic);
    if (!t)
        return kNotFound;
    const auto n = std::erase_if(t->messages, [&](const Message& m) { return m.messageID == messageID; });
    ++t->version;
    return n ? kSuccess : kNotFound;
}

Result MemoryStore::readable(const QString& owner, const QString& topic, const QString& reader,
                             Topic** out)
{
    *out = find(owner, topic);
    if (!*out)
        return kNotFound;
    // The owner may read without being among the readers.
    if (reader != owner && !(*out)->readers.count(reader))
        return kNotPermitted;
    return kSuccess;
}

Result MemoryStore::messages(const QString& owner, const QString& topic, const QString& reader,
                             std::vector<Message>* out)
{
    std::lock_guard g(mutex_);
    out->clear();
    Topic* t = nullptr;
    if (const Result r = readable(owner, topic, reader, &t); r != kSuccess)
        return r;
    for (const Message& m : t->messages)
        if (live(m))
            out->push_back(m);
    return kSuccess;
}

Result MemoryStore::headers(const QString& owner, const QString& topic, const QString& reader,
                            std::vector<Message>* out)
{
    // messages locks the mutex itself, so this method must not: std::mutex is not recursive. The
    // payloads are dropped from the copies in out, and the stored messages keep theirs.
    const Result r = messages(owner, topic, reader, out);
    for (Message& m : *out)
        m.payload = QByteArray();
    return r;
}

Result MemoryStore::message(const QString& owner, const QString& topic, const QString& reader,
                            const QString& messageID, Message* out)
{
    std::lock_guard g(mutex_);
    Topic* t = nullptr;
    if (const Result r = readable(owner, topic, reader, &t); r != kSuccess)
        return r;
    for (const Message& m : t->messages)
        if (m.messageID == messageID && live(m)) {
            *out = m;
            return kSuccess;
        }
    return kNotFound;
}

Result MemoryStore::setReadAccess(const QString& owner, const QString& topic, const QStringList& principals, bool read)
{
    std::lock_guard g(mutex_);
    Topic* t = find(owner, topic);
    if (!t)
        return kNotFound;
    const std::set<QString> before = t->readers;
    for (const QString& p : principals) {
        // An invalid name is passed over; the others still take effect and the call still
        // succeeds.
        if (!isValidName(p))
            continue;
        if (read)
            t->readers.insert(p);
        else
            t->readers.erase(p);
    }
    // Granting access to someone who has it, or taking it from someone who has not, leaves the set
    // and so the stamp as they were.
    if (t->readers != before)
        ++t->version;
    return kSuccess;
}

QStringList MemoryStore::readers(const QString& owner, const QString& topic)
{
    std::lock_guard g(mutex_);
    QStringList list;
    if (Topic* t = find(owner, topic))
        for (const QString& r : t->readers)
            list.append(r);
    return list;
}

QByteArray MemoryStore::topicStamp(const QString& owner, const QString& topic)
{
    std::lock_guard g(mutex_);
    Topic* t = find(owner, topic);
    // A missing topic has an empty stamp and a new one has "0", so a poll notices when the topic
    // is made.
    return t ? QByteArray::number(t->version) : QByteArray();
}

void MemoryStore::age(qint64 seconds)
{
    std::lock_guard g(mutex_);
    for (auto& [key, t] : topics_) {
        // The expiry moves back: age(3600) turns a message with 30 minutes left into one that
        // expired 30 minutes ago.
        for (Message& m : t.messages)
            m.expiry = m.expiry.addSecs(-seconds);
        ++t.version;
    }
}

} // namespace kit::dotmac
