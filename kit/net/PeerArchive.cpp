/*
 * Turns requests and UUID lists into XML property lists and back. Both decoders go through
 * parseXml, which checks size and opening bytes before PropertyList parses, and then check the
 * type of the root and of what it holds. A bad field fails the whole request, while a bad list
 * entry costs only itself.
 */
#include "kit/net/PeerArchive.h"

#include "kit/foundation/PropertyList.h"

#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

namespace kit::net {

namespace {

constexpr char kVersionKey[] = "_pv";
constexpr char kOperationKey[] = "_po";
constexpr char kUUIDKey[] = "uuid";

// XML only: a binary list or any other format is refused before parsing.
std::optional<QVariant> parseXml(const QByteArray& bytes, qint64 cap)
{
    if (bytes.isEmpty() || bytes.size() > cap)
        return std::nullopt;
    // Leading white space is allowed, but the marker must fit in the first 64 bytes: "<?xml" after
    // 59 blanks passes, after 60 it is cut to "<?xm" and refused.
    const QByteArray head = bytes.left(64).trimmed();
    if (!head.startsWith("<?xml") && !head.startsWith("<!DOCTYPE") && !head.startsWith("<plist"))
        return std::nullopt;
    // No external entities or internal subsets beyond the standard doctype.
    if (bytes.contains("<!ENTITY"))
        return std::nullopt;
    return PropertyList::fromData(bytes, nullptr, cap);
}

bool isInteger(const QVariant& v)
{
    // Checked by type because toLongLong() would also convert booleans, reals and numeric strings.
    return v.typeId() == QMetaType::LongLong;
}

} // namespace

bool PeerArchive::isCanonicalUUID(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The length test is needed as "$" also matches before a final newline: 36 good characters
    // plus "\n" fit the pattern but have size 37.
    return text.size() == 36 && pattern.match(text).hasMatch();
}

bool PeerArchive::isComplete(const QByteArray& bytes)
{
    // Looks at the tail only, so true does not mean that decodeRequest will accept the bytes.
    return bytes.trimmed().endsWith("</plist>");
}

QByteArray PeerArchive::encodeRequest(qint64 operation, const QString& uuid)
{
    QVariantMap request{{QLatin1String(kVersionKey), qint64(1)}, {QLatin1String(kOperationKey), operation}};
    // An empty uuid leaves the key out, since decodeRequest refuses an empty string there.
    if (!uuid.isEmpty())
        request.insert(QLatin1String(kUUIDKey), uuid);
    return PropertyList::toData(request, PlistFormat::Xml).value_or(QByteArray());
}

std::optional<PeerArchive::Request> PeerArchive::decodeRequest(const QByteArray& bytes)
{
    const std::optional<QVariant> tree = parseXml(bytes, kMaxRequestBytes);
    if (!tree || tree->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = tree->toMap();
    Request request;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (key == QLatin1String(kVersionKey)) {
            if (!isInteger(value))
                return std::nullopt;
            request.version = value.toLongLong();
        } else if (key == QLatin1String(kOperationKey)) {
            if (!isInteger(value))
                return std::nullopt;
            request.operation = value.toLongLong();
        } else if (key == QLatin1String(kUUIDKey)) {
            if (value.typeId() != QMetaType::QString || !isCanonicalUUID(value.toString()))
                return std::nullopt;
            request.uuid = value.toString();
        } else {
            return std::nullopt; // nothing the protocol does not know
        }
    }
    // A missing version stays at its default of 1, but a missing operation would pass for a sent
    // 0, so it is refused.
    if (!map.contains(QLatin1String(kOperationKey)))
        return std::nullopt;
    if ((request.operation == 2 || request.operation == 3) && request.uuid.isEmpty())
        return std::nullopt;
    return request;
}

QByteArray PeerArchive::encodeList(const QStringList& uuids)
{
    QVariantList list;
    for (const QString& uuid : uuids)
        list.append(uuid);
    return PropertyList::toData(list, PlistFormat::Xml).value_or(QByteArray());
}

std::optional<QStringList> PeerArchive::decodeList(const QByteArray& bytes)
{
    const std::optional<QVariant> tree = parseXml(bytes, kMaxListBytes);
    if (!tree || tree->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = tree->toList();
    // Counts entries before filtering: 10001 are refused even if few of them are UUIDs.
    if (list.size() > kMaxListEntries)
        return std::nullopt;
    QStringList uuids;
    for (const QVariant& v : list) {
        // An entry that is no identifier is left out; the others stand.
        if (v.typeId() == QMetaType::QString && isCanonicalUUID(v.toString()))
            uuids.append(v.toString());
    }
    return uuids;
}

} // namespace kit::net
