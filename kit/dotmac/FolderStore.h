// A store in a folder that several accounts share (for example a synced
// folder): <root>/<owner>/<topic>/ holds one file per message and the
// topic's readers. Every write is atomic (a temporary file renamed into
// place), so a writer killed midway leaves no partial message; names are
// checked as path components and every path is checked to stay under the
// root. Whatever is read back is untrusted: unreadable or oversized files
// are skipped.
#pragma once

#include "kit/dotmac/Store.h"

#include <mutex>

namespace kit::dotmac {

class FolderStore : public Store {
public:
    static constexpr char kMessageExtension[] = ".message";
    static constexpr char kReadersFile[] = "readers.plist";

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
    Result setReadAccess(const QString& owner, const QString& topic, const QStringList& principals,
                         bool read) override;
    QStringList readers(const QString& owner, const QString& topic) override;
    QByteArray topicStamp(const QString& owner, const QString& topic) override;
    QString watchPath(const QString& owner, const QString& topic) override;

private:
    // The topic's folder, or empty for names that are not plain components.
    QString topicPath(const QString& owner, const QString& topic) const;
    std::vector<Message> readAll(const QString& folder) const;
    bool write(const QString& folder, const Message& message) const;

    QString root_;
    std::mutex mutex_; // writers of this process; other processes rename atomically
};

} // namespace kit::dotmac
