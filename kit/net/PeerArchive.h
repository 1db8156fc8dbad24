// What peers send each other, as XML property lists read strictly: a request
// dictionary {"_pv": integer, "_po": integer, "uuid": canonical UUID} and a
// list reply (an array of canonical UUID strings). Anything else -- binary
// lists, booleans or reals for the numbers, nested values, oversize input,
// too many entries -- is refused; list entries that are not UUIDs are
// left out.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace kit::net {

class PeerArchive {
public:
    static constexpr qint64 kMaxRequestBytes = 4096;
    static constexpr qint64 kMaxListBytes = qint64(4) << 20;
    static constexpr int kMaxListEntries = 10000;

    struct Request {
        qint64 version = 1;
        qint64 operation = 0;
        QString uuid; // empty when the request has none
    };

    static QByteArray encodeRequest(qint64 operation, const QString& uuid = QString());
    static std::optional<Request> decodeRequest(const QByteArray& bytes);
    static QByteArray encodeList(const QStringList& uuids);
    static std::optional<QStringList> decodeList(const QByteArray& bytes);

    // 8-4-4-4-12 hexadecimal digits.
    static bool isCanonicalUUID(const QString& text);
    // The bytes end a property list (a peer that does not half-close is
    // answered once its request is whole).
    static bool isComplete(const QByteArray& bytes);
};

} // namespace kit::net
