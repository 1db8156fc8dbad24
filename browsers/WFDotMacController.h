// Publishing My Templates to chosen members and receiving other members'
// templates through the member store (kit::dotmac). Two topics per member:
// complete templates and previews, one message pair per template named by
// its UUID string.
//
// Work runs on two workers, one per kind, each taking its jobs strictly in
// the order they were asked; a worker thread runs only while jobs wait, is
// counted, and is cancelled at quit. Jobs work from snapshots made on the
// main thread, never from live templates: a template is packed on the
// worker, from its package, only when it has no message yet; one already
// published is renewed. Receiving reads each preview message once and keeps
// what it read (within caps) for the next change of the same publisher;
// everything that touches the Templates panel is done on the main thread,
// once the panel has come into view.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QBDesignTemplate;
class QBTemplateCategory;
class QWidget;

namespace kit::dotmac {
class Store;
class Subscription;
} // namespace kit::dotmac

class WFDotMacController {
public:
    static constexpr char WFDotMacPreferencesDidChange[] = "WFDotMacPreferencesDidChange";
    static constexpr char WFDotMacPreviewTopic[] = "org.quillmark.mytemplates.preview";
    static constexpr char WFDotMacTemplateTopic[] = "org.quillmark.mytemplates.template";
    static constexpr char kDotMacKey[] = "dotMac";
    static constexpr char kMailDomainSuffix[] = "@dotmac";
    static constexpr qint64 kTimeToLive = 2592000; // 30 days
    // What one publisher may bring in: previews kept, bytes of one preview,
    // bytes of all its previews.
    static constexpr int kMaxReceivedTemplates = 1000;
    static constexpr qint64 kMaxReceivedPreviewBytes = qint64(8) << 20;
    static constexpr qint64 kMaxReceivedBytes = qint64(64) << 20;

    // A template as a job sees it: copied on the main thread; the package
    // is packed on the worker when it must be published.
    struct TemplateSnapshot {
        QString uuid;
        QVariantMap properties;
        QByteArray previewData;
        QString packagePath;
    };
    struct PublishJob {
        std::shared_ptr<kit::dotmac::Store> store;
        QString member;
        bool templatesChanged = false;
        bool stopPublishing = false;
        QStringList addSubscribers, removeSubscribers;
        std::vector<TemplateSnapshot> templates;
    };
    struct SubscribeJob {
        std::shared_ptr<kit::dotmac::Store> store;
        QString member;
        QStringList addPublishers, removePublishers, updatePublishers;
    };

    WFDotMacController();
    ~WFDotMacController();

    // The application's instance (made on first call; observes the pane's
    // notifications and the end of launch).
    static WFDotMacController* init();
    static WFDotMacController* dotMacController();
    // Ends the instance and its workers (at quit, and between tests).
    static void release();

    // Tests: a store and member instead of the saved account.
    void setStoreForTesting(std::shared_ptr<kit::dotmac::Store> store, const QString& memberName);
    // Where templates to publish come from (default: My Templates).
    void setTemplatesProviderForTesting(std::function<std::vector<std::shared_ptr<QBDesignTemplate>>()> provider);

    // The store of the account, or none (then the settings are turned off
    // and the user is told, once per missing account).
    std::shared_ptr<kit::dotmac::Store> store();
    QString memberName() const { return member_; }
    QStringList subscribers() const { return subscribers_; }
    QStringList publishers() const { return publishers_; }

    // Events.
    void didFinishLaunching();
    void publishToggled(bool publish);
    void subscribeToggled(bool subscribe);
    void subscribersChanged(const QStringList& newList, const QStringList& oldList);
    void publishersChanged(const QStringList& newList, const QStringList& oldList);
    void myTemplatesChanged();
    void topicsHaveChanged(const QList<QPair<QString, QString>>& topics);

    // Jobs (queued on the workers).
    void startPublishing(PublishJob job);
    void startSubscribing(SubscribeJob job);
    // Waits until both workers are idle (tests, and quitting).
    void waitUntilIdle();

    // The complete design of a received template (main thread).
    bool getDocumentForTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate);

    // Member names that may be used: not empty, plain, not the user's own.
    QStringList usableMembers(const QStringList& names) const;
    static QString titleForMember(const QString& member);
    static QString memberForTitle(const QString& title);

    // Job bodies (worker threads; public for tests).
    void updatePublishing(const PublishJob& job);
    void updateSubscribing(const SubscribeJob& job);

    // Tests: how often the no-account path ran; smaller caps of what one
    // publisher brings in.
    int missingAccountCount() const { return missingAccount_; }
    void setReceiveCapsForTesting(int templates, qint64 bytes)
    {
        maxReceivedTemplates_ = templates;
        maxReceivedBytes_ = bytes;
    }
    // The missing-account alert's buttons: set up the account, or join the
    // members' folder as a new member.
    void noAccountAlertDidEnd(int returnCode, QWidget* parent);
    // Joining: the member named after the login, in the chosen folder.
    static bool joinMembersFolder(const QString& folder);

private:
    struct Worker;
    using Preview = std::pair<QVariantMap, QByteArray>;
    struct Received {
        QString title;
        bool update = false;
        bool remove = false;
        QString member;
        std::vector<Preview> previews;
    };
    std::vector<TemplateSnapshot> snapshotTemplates();
    void noAccount();
    void applyReceived(std::vector<Received> received);
    void applyPending();
    // The previews of one publisher: kept ones again, new ones read.
    std::vector<Preview> receivePreviews(kit::dotmac::Store& store, const QString& member, const QString& reader);

    std::unique_ptr<Worker> publisher_, subscriber_;
    std::shared_ptr<kit::dotmac::Store> store_;
    QString member_;
    bool testStore_ = false;
    QStringList subscribers_, publishers_;
    std::unique_ptr<kit::dotmac::Subscription> subscription_;
    std::vector<Received> pending_;
    std::function<std::vector<std::shared_ptr<QBDesignTemplate>>()> templates_;
    int missingAccount_ = 0;
    std::shared_ptr<bool> alive_;
    std::atomic<bool> quitting_{false};
    int maxReceivedTemplates_ = kMaxReceivedTemplates;
    qint64 maxReceivedBytes_ = kMaxReceivedBytes;
    // Preview messages read so far, by publisher and message ID (the
    // subscribing worker's).
    std::mutex receivedMutex_;
    std::map<QString, std::map<QString, Preview>> received_;
};
