/*
 * Keeps each topic as the folder root/owner/topic, with one property list per message, a small
 * header file for it in a subfolder and one list of readers. Publishing writes the message file
 * first and its header second; listings read headers and fall back to the whole message where a
 * header is missing, older or unreadable. Parsed headers stay in a cache keyed by path and checked
 * against a file stamp. The methods that change the store hold mutex_, cache accesses hold
 * cacheMutex_, and where both are held mutex_ is taken first.
 */
#include "kit/dotmac/FolderStore.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <set>

namespace kit::dotmac {

namespace {

constexpr int kFileMode = 0664;   // the accounts sharing the folder write it
constexpr int kFolderMode = 0775;
const QString kOrderKey = QStringLiteral("_order");
const QString kMessageFileExpiryKey = QStringLiteral("messageExpiry");

// The length test turns away the 38-character form in braces, which QUuid also reads. An ID that
// passes is hex digits and hyphens, so it can be a file name as it stands.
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

// What listings need: the message without its payload, with the expiry the
// message file itself holds.
QVariantMap headerMap(const Message& m, const QDateTime& messageFileExpiry)
{
    QVariantMap map = toMap(m);
    map.remove(QStringLiteral("payload"));
    map.insert(kMessageFileExpiryKey, messageFileExpiry.toUTC());
    return map;
}

// Accepts a map only when its own id is the one the file name gives, so a file copied under
// another name is refused. A missing or invalid expiry is refused too; other missing fields come
// back empty.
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
    // A mode given at creation is subject to the umask: under 022, 0664 becomes 0644 and the group
    // cannot write. This sets 0664 outright, or 0775 with the search bits for a folder.
    const QFile::Permissions common = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                    | QFile::ReadOther | QFile::ReadUser | QFile::WriteUser;
    const QFile::Permissions search = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    return QFile::setPermissions(path, folder ? common | search : common);
}

} // namespace

FolderStore::FolderStore(const QString& root) : root_(QDir::cleanPath(root)) {}

// Empty stands for an unset root, an invalid name or a path outside the root, so callers must test
// for it before using the path.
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

FolderStore::Counts FolderStore::counts() const
{
    Counts c;
    c.messageReads = messageReads_;
    c.messageBytesRead = messageBytesRead_;
    c.messageWrites = messageWrites_;
    c.messageBytesWritten = messageBytesWritten_;
    c.headerReads = headerReads_;
    c.headerWrites = headerWrites_;
    return c;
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
    // If creating fails but the folder is now there, another process sharing the store may have
    // got in first, which mutex_ cannot prevent; the answer is then the same as above.
    if (!fm.createDirectoryAtPath(ownerFolder, true, kFolderMode).ok()
        || !fm.createDirectoryAtPath(path, false, kFolderMode).ok())
        return QFileInfo(path).isDir() ? kAlreadyThere : kStoreError;
    // The results are not looked at: an owner folder made by another account may refuse the change
    // of mode, and the topic is there all the same.
    shareable(ownerFolder, true);
    shareable(path, true);
    return kSuccess;
}

bool FolderStore::topicExists(const QString& owner, const QString& topic)
{
    const QString path = topicPath(owner, topic);
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder would pass without the last test.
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

std::optional<Message> FolderStore::readWhole(const QFileInfo& messageFile, const QString& id)
{
    if (messageFile.isSymLink() || !messageFile.isFile())
        return std::nullopt;
    ++messageReads_;
    messageBytesRead_ += messageFile.size();
    const std::optional<QVariant> tree = PropertyList::readFile(messageFile.filePath(), nullptr, kMaxMessageBytes);
    if (!tree)
        return std::nullopt; // a partial or foreign file is no message
    return fromMap(*tree, id);
}

// Gives a file's header from the cache while its stamp still matches, else parses the file. A
// header file holds its message file's expiry as an extra key; a message file is read whole and
// stripped of its payload. Failures are not cached, so an unreadable file is tried again at the
// next call.
std::optional<FolderStore::Header> FolderStore::cachedHeader(const QFileInfo& file, const QString& id,
                                                             bool headerFile)
{
    const QString path = file.filePath();
    // Taken before the read: a file replaced in between is read again next time.
    const std::optional<FileStamp> stamp = FileStamp::ofPath(path);
    if (!stamp)
        return std::nullopt;
    {
        std::lock_guard g(cacheMutex_);
        const auto it = cache_.find(path);
        if (it != cache_.end() && it->second.stamp.sameFileAs(*stamp))
            return it->second.header;
    }
    Header header;
    if (headerFile) {
        ++headerReads_;
        const std::optional<QVariant> tree = PropertyList::readFile(path, nullptr, kMaxHeaderBytes);
        std::optional<Message> m = tree ? fromMap(*tree, id) : std::nullopt;
        if (!m)
            return std::nullopt;
        header.message = std::move(*m);
        header.messageFileExpiry = tree->toMap().value(kMessageFileExpiryKey).toDateTime();
        if (!header.messageFileExpiry.isValid())
            header.messageFileExpiry = header.message.expiry;
    } else {
        std::optional<Message> m = readWhole(file, id);
        if (!m)
            return std::nullopt;
        header.message = std::move(*m);
        header.messageFileExpiry = header.message.expiry;
    }
    header.message.payload = QByteArray();
    // The later time holds: a header saying 10:00 over a message file good until 10:30 gives
    // 10:30, so a header cannot end a message before its own file does.
    header.message.expiry = std::max(header.message.expiry, header.messageFileExpiry);
    std::lock_guard g(cacheMutex_);
    cache_.insert_or_assign(path, Cached{*stamp, header});
    return header;
}

std::optional<FolderStore::Header> FolderStore::headerOf(const QString& folder, const QFileInfo& messageFile)
{
    const QString id = messageFile.completeBaseName();
    if (!isMessageID(id) || messageFile.isSymLink())
        return std::nullopt;
    // A header older than its message file was left behind by a copy that
    // rewrote the message without it.
    const QString headers = folder + QLatin1Char('/') + QLatin1String(kHeaderFolder);
    const QFileInfo headerFile(headers + QLatin1Char('/') + id + QLatin1String(kHeaderExtension));
    // Equal times count as current, because a header is written straight after its message and may
    // get the same time. If the header cannot be parsed, control falls through to the message
    // file.
    if (headerFile.isFile() && !headerFile.isSymLink() && !QFileInfo(headers).isSymLink()
        && headerFile.lastModified() >= messageFile.lastModified())
        if (std::optional<Header> h = cachedHeader(headerFile, id, true))
            return h;
    return cachedHeader(messageFile, id, false);
}

std::vector<FolderStore::Header> FolderStore::listHeaders(const QString& folder)
{
    std::vector<Header> out;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*") + QLatin1String(kMessageExtension)},
                                   QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (int(out.size()) >= kMaxMessages)
            break;
        if (std::optional<Header> h = headerOf(folder, info))
            out.push_back(std::move(*h));
    }
    // Publishing order survives the listing by name.
    std::stable_sort(out.begin(), out.end(), [](const Header& a, const Header& b) {
        // A message without the key counts as 0 and comes first; equal times keep the order by
        // name, as the sort is stable.
        return a.message.properties.value(kOrderKey).toLongLong() < b.message.properties.value(kOrderKey).toLongLong();
    });
    // What was read of files now gone is forgotten.
    std::set<QString> present;
    // Both paths are noted, since a cached header may have come from either file.
    for (const Header& h : out) {
        present.insert(folder + QLatin1Char('/') + h.message.messageID + QLatin1String(kMessageExtension));
        present.insert(folder + QLatin1Char('/') + QLatin1String(kHeaderFolder) + QLatin1Char('/')
                       + h.message.messageID + QLatin1String(kHeaderExtension));
    }
    // Paths that start with the prefix lie together in the ordered cache, so the walk begins at
    // the first and stops where the prefix ends. The slash keeps a topic named news from clearing
    // the entries of news2.
    const QString prefix = folder + QLatin1Char('/');
    std::lock_guard g(cacheMutex_);
    for (auto it = cache_.lower_bound(prefix); it != cache_.end() && it->first.startsWith(prefix);)
        it = present.count(it->first) ? std::next(it) : cache_.erase(it);
    return out;
}

// Replaces the whole message file, payload included, so callers must hand over a complete message:
// one from headerOf() has no payload and would lose it on disk.
bool FolderStore::write(const QString& folder, const Message& message)
{
    const QString path = folder + QLatin1Char('/') + message.messageID + QLatin1String(kMessageExtension);
    if (!Paths::isUnder(path, folder))
        return false;
    if (!PropertyList::writeFile(path, toMap(message), PlistFormat::Binary, kFileMode) || !shareable(path, false))
        return false;
    ++messageWrites_;
    messageBytesWritten_ += QFileInfo(path).size();
    return true;
}

bool FolderStore::writeHeader(const QString& folder, const Header& header)
{
    const QString headers = folder + QLatin1Char('/') + QLatin1String(kHeaderFolder);
    const QFileInfo info(headers);
    if (info.isSymLink())
        return false; // never written through a link
    if (!info.isDir()) {
        if (!FileManager::defaultManager().createDirectoryAtPath(headers, false, kFolderMode).ok())
            return false;
        shareable(headers, true);
    }
    const QString path = headers + QLatin1Char('/') + header.message.messageID + QLatin1String(kHeaderExtension);
    if (!Paths::isUnder(path, folder)
        || !PropertyList::writeFile(path, headerMap(header.message, header.messageFileExpiry), PlistFormat::Binary,
                                    kFileMode)
        || !shareable(path, false))
        return false;
    ++headerWrites_;
    return true;
}

// On success the caller's message has gained an ID, an expiry if it had none, and the order key.
// If a live message has the same messageString, nothing is written and the caller gets that one's
// ID with kAlreadyThere; an expired one does not stand in the way.
Result FolderStore::publish(const QString& owner, const QString& topic, Message& message)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty())
        return kInvalidName;
    // Held over the listing and the write, so two threads publishing the same string through this
    // store cannot both find it absent.
    std::lock_guard g(mutex_);
    if (!QFileInfo(folder).isDir())
        return kNotFound;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Header& h : listHeaders(folder))
        if (h.message.expiry > now && h.message.messageString == message.messageString) {
            message.messageID = h.message.messageID;
            return kAlreadyThere;
        }
    message.messageID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!message.expiry.isValid())
        message.expiry = now.addSecs(kDefaultTimeToLive);
    message.properties.insert(kOrderKey, now.toMSecsSinceEpoch());
    // The message goes first: a header written earlier could be older than its message file, and
    // headerOf() would pass it over.
    if (!write(folder, message))
        return kStoreError;
    Header header{message, message.expiry};
    header.message.payload = QByteArray();
    writeHeader(folder, header); // without it, listings read the message whole
    return kSuccess;
}

// Extends a life through the small header; the message file is rewritten as well only when its own
// expiry has less than half the new span left. With 3600 seconds, a file good for another 2000 is
// left alone and one good for 1700 is rewritten. An expired message whose file is still there can
// be renewed too.
Result FolderStore::renew(const QString& owner, const QString& topic, const QString& messageID, qint64 seconds)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty() || !isMessageID(messageID))
        return kInvalidName;
    std::lock_guard g(mutex_);
    const QFileInfo messageFile(folder + QLatin1Char('/') + messageID + QLatin1String(kMessageExtension));
    std::optional<Header> header = headerOf(folder, messageFile);
    if (!header)
        return kNotFound;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime expiry = now.addSecs(seconds);
    // The payload must come from the disk, since the header has none. messageFileExpiry moves with
    // the file, so the header written next records what the file now holds.
    const auto rewriteWhole = [&] {
        std::optional<Message> whole = readWhole(messageFile, messageID);
        if (!whole)
            return false;
        whole->expiry = expiry;
        if (!write(folder, *whole))
            return false;
        header->messageFileExpiry = expiry;
        return true;
    };
    // Copies that read message files alone keep seeing it alive.
    bool rewritten = false;
    if (header->messageFileExpiry < now.addSecs(seconds / 2)) {
        if (!rewriteWhole())
            return kStoreError;
        rewritten = true;
    }
    header->message.expiry = expiry;
    if (writeHeader(folder, *header))
        return kSuccess;
    // Reached when the header could not be written. A message file rewritten above already carries
    // the new expiry; otherwise it is rewritten now, at the cost of a whole read and write.
    return rewritten || rewriteWhole() ? kSuccess : kStoreError;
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
    if (!QFile::remove(path))
        return kStoreError;
    // The header goes second and its result is not looked at: listings start from message files,
    // so a header left alone is not found by them.
    QFile::remove(folder + QLatin1Char('/') + QLatin1String(kHeaderFolder) + QLatin1Char('/') + messageID
                  + QLatin1String(kHeaderExtension));
    return kSuccess;
}

// The gate for the reading methods: fills in the folder and lets through the owner and the names
// in readers(). A missing topic is answered before permission is looked at, so kNotFound also
// reaches those without access.
Result FolderStore::readable(const QString& owner, const QString& topic, const QString& reader, QString* folder)
{
    *folder = topicPath(owner, topic);
    if (folder->isEmpty())
        return kInvalidName;
    if (!topicExists(owner, topic))
        return kNotFound;
    if (reader != owner && !readers(owner, topic).contains(reader))
        return kNotPermitted;
    return kSuccess;
}

Result FolderStore::headers(const QString& owner, const QString& topic, const QString& reader,
                            std::vector<Message>* out)
{
    out->clear();
    QString folder;
    if (const Result r = readable(owner, topic, reader, &folder); r != kSuccess)
        return r;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Expired messages are only left out of the answer here; their files stay.
    for (Header& h : listHeaders(folder))
        if (h.message.expiry > now) {
            h.message.properties.remove(kOrderKey);
            out->push_back(std::move(h.message));
        }
    return kSuccess;
}

Result FolderStore::message(const QString& owner, const QString& topic, const QString& reader,
                            const QString& messageID, Message* out)
{
    QString folder;
    if (const Result r = readable(owner, topic, reader, &folder); r != kSuccess)
        return r;
    if (!isMessageID(messageID))
        return kNotFound;
    const QFileInfo messageFile(folder + QLatin1Char('/') + messageID + QLatin1String(kMessageExtension));
    const std::optional<Header> header = headerOf(folder, messageFile);
    if (!header || header->message.expiry <= QDateTime::currentDateTimeUtc())
        return kNotFound;
    std::optional<Message> whole = readWhole(messageFile, messageID);
    if (!whole)
        return kNotFound;
    // The payload comes from the message file but the expiry from the header, which is later when
    // a renewal wrote the header alone.
    whole->expiry = header->message.expiry;
    whole->properties.remove(kOrderKey);
    *out = std::move(*whole);
    return kSuccess;
}

Result FolderStore::messages(const QString& owner, const QString& topic, const QString& reader,
                             std::vector<Message>* out)
{
    std::vector<Message> listed;
    const Result r = headers(owner, topic, reader, &listed);
    out->clear();
    if (r != kSuccess)
        return r;
    // message() checks access and expiry again for each one, so a message that lapses or is
    // removed after the listing is dropped and the rest still come back.
    for (const Message& header : listed) {
        Message whole;
        if (message(owner, topic, reader, header.messageID, &whole) == kSuccess)
            out->push_back(std::move(whole));
    }
    return kSuccess;
}

// Adds or removes readers and keeps their order: from A and B, granting B and C gives A, B, C, and
// then revoking A gives B, C. Invalid names are passed over without an error, and a name given
// twice is added once.
Result FolderStore::setReadAccess(const QString& owner, const QString& topic, const QStringList& principals,
                                  bool read)
{
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty())
        return kInvalidName;
    if (!topicExists(owner, topic))
        return kNotFound;
    std::lock_guard g(mutex_);
    const QStringList before = readers(owner, topic);
    QStringList list = before;
    for (const QString& p : principals) {
        if (!isValidName(p))
            continue;
        if (read && list.contains(p))
            continue;
        list.removeAll(p);
        if (read)
            list.append(p);
    }
    // Unchanged, the file stays as it is: its time is part of the stamp.
    if (list == before && QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(kReadersFile)))
        return kSuccess;
    const QString path = folder + QLatin1Char('/') + QLatin1String(kReadersFile);
    return PropertyList::writeFile(path, list, PlistFormat::Xml, kFileMode) && shareable(path, false) ? kSuccess
                                                                                                     : kStoreError;
}

// A missing, linked or unreadable file gives no readers, which leaves reading to the owner.
// Entries that are not strings or not valid names are skipped one by one.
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
    // The set of messages and the readers: a renewal changes neither, so
    // subscribers fetch nothing again for it.
    const QString folder = topicPath(owner, topic);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    // Sorted names make the same set give the same bytes. Passing time alone does not change the
    // stamp: an expired message counts until its file is removed.
    QByteArray stamp;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*") + QLatin1String(kMessageExtension)},
                                                      QDir::Files, QDir::Name))
        stamp += name.toUtf8() + ';';
    const QFileInfo readersFile(folder + QLatin1Char('/') + QLatin1String(kReadersFile));
    // Time and size stand in for the list's content, so the file need not be read.
    if (readersFile.exists())
        stamp += QByteArray(kReadersFile) + ':' + QByteArray::number(readersFile.lastModified().toMSecsSinceEpoch())
               + ':' + QByteArray::number(readersFile.size());
    return stamp;
}

} // namespace kit::dotmac
