// The stand-in for the members' message service: every member owns topics
// (found by owner and name), a topic holds messages that expire, and a
// topic's owner grants read access to other members' principals (a member's
// principal is the member name). Result codes follow the service's own:
// "already there" is kAlreadyThere (100).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace kit::dotmac {

enum Result : int {
    kSuccess = 0,
    kAlreadyThere = 100,
    kNotFound = 101,
    kNotPermitted = 102,
    kInvalidName = 103,
    kStoreError = 104,
};

struct Message {
    QString messageID;     // given by the store when published
    QString messageString; // what the publisher names it by
    QVariantMap properties;
    QString payloadType;
    QByteArray payload;
    QDateTime expiry; // UTC
};

class Store {
public:
    // A message's default time to live.
    static constexpr qint64 kDefaultTimeToLive = 7 * 24 * 3600;
    // Caps of what a store reads back.
    static constexpr qint64 kMaxMessageBytes = qint64(64) << 20;
    static constexpr int kMaxMessages = 5000;

    virtual ~Store() = default;

    // Names of members and topics: plain path components, not empty.
    static bool isValidName(const QString& name);

    virtual Result createTopic(const QString& owner, const QString& topic) = 0; // kAlreadyThere when it exists
    virtual bool topicExists(const QString& owner, const QString& topic) = 0;
    virtual Result removeTopic(const QString& owner, const QString& topic) = 0;
    // Gives the message an ID; a live message of the same string is already
    // there (its ID is given back).
    virtual Result publish(const QString& owner, const QString& topic, Message& message) = 0;
    // Moves the expiry only: the message and the topic's stamp stay as they
    // are.
    virtual Result renew(const QString& owner, const QString& topic, const QString& messageID, qint64 seconds) = 0;
    virtual Result removeMessage(const QString& owner, const QString& topic, const QString& messageID) = 0;
    // The live messages, oldest first, when `reader` is the owner or may read.
    virtual Result messages(const QString& owner, const QString& topic, const QString& reader,
                            std::vector<Message>* out) = 0;
    // The same without payloads (left empty): what a listing needs.
    virtual Result headers(const QString& owner, const QString& topic, const QString& reader,
                           std::vector<Message>* out) = 0;
    // One live message with its payload; kNotFound when it is gone or has
    // expired.
    virtual Result message(const QString& owner, const QString& topic, const QString& reader,
                           const QString& messageID, Message* out) = 0;
    virtual Result setReadAccess(const QString& owner, const QString& topic, const QStringList& principals,
                                 bool read) = 0;
    virtual QStringList readers(const QString& owner, const QString& topic) = 0;
    // Changes whenever the topic's messages or readers change, not when a
    // message is renewed (subscriptions poll it).
    virtual QByteArray topicStamp(const QString& owner, const QString& topic) = 0;
    // A folder to watch for changes of the topic, or empty.
    virtual QString watchPath(const QString& owner, const QString& topic) { return {}; }
};

} // namespace kit::dotmac
