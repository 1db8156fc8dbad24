#include "kit/dotmac/FolderStore.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace kit::dotmac {

namespace {

constexpr int kFileMode = 0664;   // the accounts sharing the folder write it
constexpr int kFolderMode = 0775;

bool isMessageID(const QString& id)
{
    return !QUuid::fromString(id).isNull() && id.size() == 36;
}

QVariantMap toMap(const Message& m)
{
    return {{QStringLiteral("id"), m.messageID},
            {QStringLiteral("string"), m.messageString},
            {QStringLiteral("properties"), m.properties},
            {QStringLiteral("payloadType"), m.payloadType},
            {QStringLiteral("payload"), m.payload},
            {QStringLiteral("expiry"), m.expiry.toUTC()}};
}

std::optional<Message> fromMap(const QVariant& v, const QString& id)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = v.toMap();
    Message m;
    m.messageID = map.value(QStringLiteral("id")).toString();
    if (m.messageID != id)
        return std::nullopt;
    m.messageString = map.value(QStringLiteral("string")).toString();
    m.properties = map.value(QStringLiteral("properties")).toMap();
    m.payloadType = map.value(QStringLiteral("payloadType")).toString();
    m.payload = map.value(QStringLiteral("payload")).toByteArray();
    m.expiry = map.value(QStringLiteral("expiry")).toDateTime();
    if (!m.expiry.isValid())
        return std::nullopt;
    return m;
}

// The accounts sharing the folder write what this one made, whatever the
// umask; never through a link.
bool shareable(const QString& path, bool folder)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    const QFile::Permissions common = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                    | QFile::ReadOther | QFile::ReadUser | QFile::WriteUser;
    const QFile::Permissions search = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    return QFile::setPermissions(path, folder ? common | search : common);
}

} // namespace

FolderStore::FolderStore(const QString& root) : root_(QDir::cleanPath(root)) {}

QString FolderStore::topicPath(const QString& owner, const QString& topic) const
{
    if (root_.isEmpty() || !isValidName(owner) || !isValidName(topic))
        return {};
    const QString path = root_ + QLatin1Char('/') + owner + QLatin1Char('/') + topic;
    return Paths::isUnder(path, root_) ? path : QString();
}

QString FolderStore::watchPath(const QString& owner, const QString& topic)
{
    return topicPath(owner, topic);
}

Result FolderStore::createTopic(const QString& owner, const QString& topic)
{
    const QString path = topicPath(owner, topic);
    if (path.isEmpty())
        return kInvalidName;
    std::lock_guard g(mutex_);
    if (QFileInfo(path).isDir())
        return kAlreadyThere;
    const FileManager& fm = FileManager::defaultManager();
    const QString ownerFolder = QFileInfo(path).absolutePath();
    if (!fm.createDirectoryAtPath(ownerFolder, true, kFolderMode).ok()
        || !fm.createDirectoryAtPath(path, false, kFolderMode).ok())
        return QFileInfo(path).isDir() ? kAlreadyThere : kStoreError;
    shareable(ownerFolder, true);
    shareable(path, true);
    return kSuccess;
}

bool FolderStore::topicExists(const QString& owner, const QString& topic)
{
    const QString path = topicPath(owner, topic);
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && !info.isSymLink();
}

Result FolderStore::removeTopic(const QString& owner, const QString& topic)
{
    const QString path = topicPath(owner, topic);
    if (path.isEmpty())
        return kInvalidName;
    std::lock_guard g(mutex_);
    if (!QFileInfo(path).isDir())
        return kNotFound;
    return FileManager::defaultManager().removeFileAtPath(path).ok() ? kSuccess : kStoreError;
}

std::vector<Message> FolderStore::readAll(const QString& folder) const
{
    std::vector<Message> out;
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*") + QLatin1String(kMessageExtension)}, QDir::Files | QDir::NoSymLinks,
                          QDir::Name);
    for (const QFileInfo& info : entries) {
        if (int(out.size()) >= kMaxMessages)
            break;
        const QString id = info.completeBaseName();
        if (!isMessageID(id) || info.isSymLink())
            continue;
        const std::optional<QVariant> tree = PropertyList::readFile(info.filePath(), nullptr, kMaxMessageBytes);
        if (!tree)
            continue; // a partial or foreign file is no message
        if (std::optional<Message> m = fromMap(*tree, id))
            out.push_back(std::move(*m));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Message& a, const Message& b) { return a.properties.value(QStringLiteral("_order")).toLongLong()
                                                                   < b.properties.value(QStringLiteral("_order")).toLongLong(); });
    return out;
}

bool FolderStore::write(const QString& folder, const Message& message) const
{
    const QString path = folder + QLatin1Char('/') + message.messageID + QLatin1String(kMessageExtension);
    if (!Paths::isUnder(path, folder))
        return false;
    return PropertyList::writeFile(path, toMap(message), PlistFormat::Binary, kFileMode) && shareable(path, false);
}

Result FolderStore::publish(const QString& owner, const QString& topic, Message& message)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty())
        return kInvalidName;
    std::lock_guard g(mutex_);
    if (!QFileInfo(folder).isDir())
        return kNotFound;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Message& m : readAll(folder))
        if (m.expiry > now && m.messageString == message.messageString) {
            message.messageID = m.messageID;
            return kAlreadyThere;
        }
    message.messageID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!message.expiry.isValid())
        message.expiry = now.addSecs(kDefaultTimeToLive);
    // Publishing order survives the listing by name.
    message.properties.insert(QStringLiteral("_order"), now.toMSecsSinceEpoch());
    return write(folder, message) ? kSuccess : kStoreError;
}

Result FolderStore::renew(const QString& owner, const QString& topic, const QString& messageID, qint64 seconds)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty() || !isMessageID(messageID))
        return kInvalidName;
    std::lock_guard g(mutex_);
    for (Message& m : readAll(folder))
        if (m.messageID == messageID) {
            m.expiry = QDateTime::currentDateTimeUtc().addSecs(seconds);
            return write(folder, m) ? kSuccess : kStoreError;
        }
    return kNotFound;
}

Result FolderStore::removeMessage(const QString& owner, const QString& topic, const QString& messageID)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty() || !isMessageID(messageID))
        return kInvalidName;
    std::lock_guard g(mutex_);
    const QString path = folder + QLatin1Char('/') + messageID + QLatin1String(kMessageExtension);
    if (!QFileInfo::exists(path))
        return kNotFound;
    return QFile::remove(path) ? kSuccess : kStoreError;
}

Result FolderStore::messages(const QString& owner, const QString& topic, const QString& reader,
                             std::vector<Message>* out)
{
    out->clear();
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty())
        return kInvalidName;
    if (!topicExists(owner, topic))
        return kNotFound;
    if (reader != owner && !readers(owner, topic).contains(reader))
        return kNotPermitted;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (Message& m : readAll(folder))
        if (m.expiry > now) {
            m.properties.remove(QStringLiteral("_order"));
            out->push_back(std::move(m));
        }
    return kSuccess;
}

Result FolderStore::setReadAccess(const QString& owner, const QString& topic, const QStringList& principals,
                                  bool read)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty())
        return kInvalidName;
    if (!topicExists(owner, topic))
        return kNotFound;
    std::lock_guard g(mutex_);
    QStringList list = readers(owner, topic);
    for (const QString& p : principals) {
        if (!isValidName(p))
            continue;
        list.removeAll(p);
        if (read)
            list.append(p);
    }
    const QString path = folder + QLatin1Char('/') + QLatin1String(kReadersFile);
    return PropertyList::writeFile(path, list, PlistFormat::Xml, kFileMode) && shareable(path, false) ? kSuccess
                                                                                                     : kStoreError;
}

QStringList FolderStore::readers(const QString& owner, const QString& topic)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty())
        return {};
    const QString path = folder + QLatin1Char('/') + QLatin1String(kReadersFile);
    if (QFileInfo(path).isSymLink())
        return {};
    const std::optional<QVariant> tree = PropertyList::readFile(path, nullptr, 1 << 20);
    QStringList list;
    if (tree && tree->typeId() == QMetaType::QVariantList)
        for (const QVariant& v : tree->toList())
            if (v.typeId() == QMetaType::QString && isValidName(v.toString()))
                list.append(v.toString());
    return list;
}

QByteArray FolderStore::topicStamp(const QString& owner, const QString& topic)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QByteArray stamp;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        stamp += info.fileName().toUtf8() + ':' + QByteArray::number(info.lastModified().toMSecsSinceEpoch())
            + ':' + QByteArray::number(info.size()) + ';';
    return stamp;
}

} // namespace kit::dotmac
