// A store in a folder that several accounts share (for example a synced
// folder): <root>/<owner>/<topic>/ holds one file per message and the
// topic's readers. Every write is atomic (a temporary file renamed into
// place), so a writer killed midway leaves no partial message; names are
// checked as path components and every path is checked to stay under the
// root. Whatever is read back is untrusted: unreadable or oversized files
// are skipped.
//
// A message file holds everything, payload included, as copies of every
// version read it. Beside it, in the topic's ".headers" folder, a small
// header file holds what listings need (string, properties, expiry), so
// that listing a topic, finding a message by string and renewing one never
// read or rewrite payloads. A message without a header (or with one older
// than the message file, as a copy that knows no headers leaves it) is
// read whole, once per process while it is unchanged. Renewing writes the
// header; the message file is rewritten with the new expiry only when its
// own has less than half the new time to live left, so copies that read
// only message files keep seeing it alive. The topic's stamp changes with
// the set of messages and the readers, not with renewals.
#pragma once

#include "kit/dotmac/Store.h"
#include "kit/foundation/FileStamp.h"

#include <QFileInfo>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace kit::dotmac {

class FolderStore : public Store {
public:
    static constexpr char kMessageExtension[] = ".message";
    static constexpr char kReadersFile[] = "readers.plist";
    static constexpr char kHeaderFolder[] = ".headers";
    static constexpr char kHeaderExtension[] = ".header";
    static constexpr qint64 kMaxHeaderBytes = qint64(1) << 20;

    explicit FolderStore(const QString& root);
    QString root() const { return root_; }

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
    QString watchPath(const QString& owner, const QString& topic) override;

    // What this object read and wrote of message files (whole messages,
    // payloads included) and of header files.
    struct Counts {
        qint64 messageReads = 0, messageBytesRead = 0;
        qint64 messageWrites = 0, messageBytesWritten = 0;
        qint64 headerReads = 0, headerWrites = 0;
    };
    Counts counts() const;

private:
    // A message as listings see it: no payload; `message.expiry` is the
    // later of the header's and the message file's.
    struct Header {
        Message message;
        QDateTime messageFileExpiry;
    };
    // Keyed by the file's identity as well as its times: every write renames
    // a new file into place, and a rewrite within one tick of a coarse file
    // clock keeps the size and the time but never the inode.
    struct Cached {
        FileStamp stamp;
        Header header;
    };

    // The topic's folder, or empty for names that are not plain components.
    QString topicPath(const QString& owner, const QString& topic) const;
    Result readable(const QString& owner, const QString& topic, const QString& reader, QString* folder);
    // Every message of the folder, expired ones too, in publishing order.
    std::vector<Header> listHeaders(const QString& folder);
    std::optional<Header> headerOf(const QString& folder, const QFileInfo& messageFile);
    std::optional<Header> cachedHeader(const QFileInfo& file, const QString& id, bool headerFile);
    std::optional<Message> readWhole(const QFileInfo& messageFile, const QString& id);
    bool write(const QString& folder, const Message& message);
    bool writeHeader(const QString& folder, const Header& header);

    QString root_;
    std::mutex mutex_; // writers of this process; other processes rename atomically
    std::mutex cacheMutex_;
    std::map<QString, Cached> cache_; // by file path
    std::atomic<qint64> messageReads_{0}, messageBytesRead_{0}, messageWrites_{0}, messageBytesWritten_{0},
        headerReads_{0}, headerWrites_{0};
};

} // namespace kit::dotmac
