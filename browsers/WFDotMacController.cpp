#include "browsers/WFDotMacController.h"

#include "browsers/QBTemplateFunctionView.h"
#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/dotmac/Account.h"
#include "kit/dotmac/AccountDialog.h"
#include "kit/dotmac/FolderStore.h"
#include "kit/dotmac/Store.h"
#include "kit/dotmac/Subscription.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

WFDotMacController*& instance()
{
    static WFDotMacController* c = nullptr;
    return c;
}

constexpr char kTemplatePayloadType[] = "templateData";
constexpr char kPreviewPayloadType[] = "previewData";
constexpr char kDotMacFileName[] = "org.quillmark.dotmac";

QStringList stringList(const QVariant& v)
{
    QStringList list;
    for (const QVariant& item : v.toList())
        list.append(item.toString());
    return list;
}

QStringList minus(const QStringList& a, const QStringList& b)
{
    QStringList out;
    for (const QString& s : a)
        if (!b.contains(s))
            out.append(s);
    return out;
}

// An application string without the product-word replacement.
QString tableString(const char* key)
{
    if (std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle())
        return bundle->localizedString(QLatin1String(key));
    return QLatin1String(key);
}

} // namespace

// One worker thread taking jobs in order; it ends when the controller goes.
struct WFDotMacController::Worker {
    std::mutex mutex;
    std::condition_variable cv, idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool quit = false;
    std::thread thread;

    Worker()
    {
        thread = std::thread([this] {
            std::unique_lock lock(mutex);
            for (;;) {
                cv.wait(lock, [this] { return quit || !jobs.empty(); });
                if (quit)
                    break;
                std::function<void()> job = std::move(jobs.front());
                jobs.pop_front();
                running = true;
                lock.unlock();
                job();
                lock.lock();
                running = false;
                idle.notify_all();
            }
            running = false;
            idle.notify_all();
        });
    }
    ~Worker()
    {
        {
            std::lock_guard g(mutex);
            quit = true;
            jobs.clear(); // jobs not started are dropped at quit
        }
        cv.notify_all();
        thread.join();
    }
    void add(std::function<void()> job)
    {
        {
            std::lock_guard g(mutex);
            jobs.push_back(std::move(job));
        }
        cv.notify_all();
    }
    void waitIdle()
    {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return jobs.empty() && !running; });
    }
};

WFDotMacController::WFDotMacController()
    : publisher_(std::make_unique<Worker>()), subscriber_(std::make_unique<Worker>()),
      alive_(std::make_shared<bool>(true))
{
    auto defaults = std::make_unique<kit::Defaults>(WFQuillmarkPreferences());
    subscribers_ = stringList(defaults->objectForKey(QLatin1String(WFQuillmarkPrefsDotMacSubscribers)));
    publishers_ = stringList(defaults->objectForKey(QLatin1String(WFQuillmarkPrefsDotMacPublishers)));
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const kit::Notification& n) {
        subscribersChanged(stringList(n.userInfo.value(QStringLiteral("new subscribers"))),
                           stringList(n.userInfo.value(QStringLiteral("old subscribers"))));
    }, QLatin1String(WFQuillmarkPrefsDotMacSubscribersChanged));
    center.addObserver(this, [this](const kit::Notification& n) {
        publishersChanged(stringList(n.userInfo.value(QStringLiteral("new publishers"))),
                          stringList(n.userInfo.value(QStringLiteral("old publishers"))));
    }, QLatin1String(WFQuillmarkPrefsDotMacPublishersChanged));
    center.addObserver(this, [this](const kit::Notification& n) {
        subscribeToggled(n.userInfo.value(QStringLiteral("subscribe")).toBool());
    }, QLatin1String(WFQuillmarkPrefsDotMacSubscribeToggled));
    center.addObserver(this, [this](const kit::Notification& n) {
        publishToggled(n.userInfo.value(QStringLiteral("publish")).toBool());
    }, QLatin1String(WFQuillmarkPrefsDotMacPublishToggled));
    center.addObserver(this, [this](const kit::Notification&) { myTemplatesChanged(); },
                       QLatin1String(WFQuillmarkPrefsDotMacMyTemplatesChanged));
    center.addObserver(this, [this](const kit::Notification&) { applyPending(); },
                       QLatin1String(QBTemplateFunctionView::kPanelDidAppearNotification));
}

WFDotMacController::~WFDotMacController()
{
    *alive_ = false;
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The workers end here: a running job finishes, waiting ones are dropped.
    publisher_.reset();
    subscriber_.reset();
}

WFDotMacController* WFDotMacController::init()
{
    if (!instance())
        instance() = new WFDotMacController;
    return instance();
}

WFDotMacController* WFDotMacController::dotMacController()
{
    return instance();
}

void WFDotMacController::release()
{
    delete instance();
    instance() = nullptr;
}

void WFDotMacController::setStoreForTesting(std::shared_ptr<kit::dotmac::Store> store, const QString& memberName)
{
    store_ = std::move(store);
    member_ = memberName;
    testStore_ = true;
    subscription_.reset();
}

void WFDotMacController::setTemplatesProviderForTesting(
    std::function<std::vector<std::shared_ptr<QBDesignTemplate>>()> provider)
{
    templates_ = std::move(provider);
}

std::shared_ptr<kit::dotmac::Store> WFDotMacController::store()
{
    if (!testStore_) {
        const std::optional<kit::dotmac::Account> account = kit::dotmac::Account::load();
        if (!account) {
            noAccount();
            return nullptr;
        }
        auto* folderStore = dynamic_cast<kit::dotmac::FolderStore*>(store_.get());
        if (!folderStore || folderStore->root() != QFileInfo(account->storeFolder).absoluteFilePath()
            || member_ != account->memberName) {
            store_ = std::make_shared<kit::dotmac::FolderStore>(QFileInfo(account->storeFolder).absoluteFilePath());
            member_ = account->memberName;
            subscription_.reset();
        }
    }
    if (store_ && !subscription_) {
        std::weak_ptr<bool> alive = alive_;
        subscription_ = std::make_unique<kit::dotmac::Subscription>(
            store_, [this, alive](const QList<QPair<QString, QString>>& topics) {
                if (auto a = alive.lock(); a && *a)
                    topicsHaveChanged(topics);
            });
    }
    return store_;
}

void WFDotMacController::noAccount()
{
    ++missingAccount_;
    auto defaults = std::make_unique<kit::Defaults>(WFQuillmarkPreferences());
    defaults->setBool(false, QLatin1String(WFQuillmarkPrefsDotMacShare));
    defaults->setBool(false, QLatin1String(WFQuillmarkPrefsDotMacReceive));
    defaults->synchronize();
    kit::Defaults::resetStandard();
    kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(WFDotMacPreferencesDidChange));
    kit::Window* window = kit::Application::shared().keyWindow();
    if (!window)
        window = kit::Application::shared().mainWindow();
    if (!window)
        return;
    kit::beginAlertSheet(
        tableString("Your .Mac user name and password is not set in the System Preferences."),
        tableString("System Preferences"), tableString("Join .Mac Now"), tableString("Cancel"), window,
        [window](int code) {
            if (code == kit::NSAlertDefaultReturn) {
                kit::dotmac::AccountDialog::run(window->widget());
            } else if (code == kit::NSAlertAlternateReturn) {
                // Joining is choosing the folder the members share.
                kit::dotmac::AccountDialog::run(window->widget());
            }
        },
        tableString(".Mac sharing has been disabled"));
}

QStringList WFDotMacController::usableMembers(const QStringList& names) const
{
    QStringList out;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || !kit::dotmac::Store::isValidName(name) || name == member_ || out.contains(name))
            continue;
        out.append(name);
    }
    return out;
}

QString WFDotMacController::titleForMember(const QString& member)
{
    return member + QLatin1String(kMailDomainSuffix);
}

QString WFDotMacController::memberForTitle(const QString& title)
{
    return title.endsWith(QLatin1String(kMailDomainSuffix)) ? title.chopped(int(qstrlen(kMailDomainSuffix))) : title;
}

// ---- events

void WFDotMacController::didFinishLaunching()
{
    auto defaults = kit::Defaults::standard();
    const bool share = defaults->boolForKey(QLatin1String(WFQuillmarkPrefsDotMacShare));
    const bool receive = defaults->boolForKey(QLatin1String(WFQuillmarkPrefsDotMacReceive));
    if (!(share || receive) || !store())
        return;
    if (share) {
        PublishJob job;
        job.addSubscribers = subscribers_;
        job.templatesChanged = true;
        startPublishing(std::move(job));
    }
    if (receive) {
        SubscribeJob job;
        job.addPublishers = publishers_;
        startSubscribing(std::move(job));
    }
}

void WFDotMacController::publishToggled(bool publish)
{
    PublishJob job;
    if (publish) {
        job.addSubscribers = subscribers_;
        job.templatesChanged = true;
    } else {
        job.stopPublishing = true;
    }
    startPublishing(std::move(job));
}

void WFDotMacController::subscribeToggled(bool subscribe)
{
    SubscribeJob job;
    (subscribe ? job.addPublishers : job.removePublishers) = publishers_;
    startSubscribing(std::move(job));
}

void WFDotMacController::subscribersChanged(const QStringList& newList, const QStringList& oldList)
{
    subscribers_ = newList;
    PublishJob job;
    job.addSubscribers = minus(newList, oldList);
    job.removeSubscribers = minus(oldList, newList);
    startPublishing(std::move(job));
}

void WFDotMacController::publishersChanged(const QStringList& newList, const QStringList& oldList)
{
    publishers_ = newList;
    SubscribeJob job;
    job.addPublishers = minus(newList, oldList);
    job.removePublishers = minus(oldList, newList);
    startSubscribing(std::move(job));
}

void WFDotMacController::myTemplatesChanged()
{
    if (!kit::Defaults::standard()->boolForKey(QLatin1String(WFQuillmarkPrefsDotMacShare)))
        return;
    PublishJob job;
    job.templatesChanged = true;
    startPublishing(std::move(job));
}

void WFDotMacController::topicsHaveChanged(const QList<QPair<QString, QString>>& topics)
{
    if (!testStore_ && !kit::Defaults::standard()->boolForKey(QLatin1String(WFQuillmarkPrefsDotMacReceive)))
        return;
    for (const auto& topic : topics)
        if (topic.second == QLatin1String(WFDotMacPreviewTopic)) {
            SubscribeJob job;
            job.updatePublishers = {topic.first};
            startSubscribing(std::move(job));
            return;
        }
}

// ---- jobs

std::vector<WFDotMacController::TemplateSnapshot> WFDotMacController::snapshotTemplates()
{
    std::vector<TemplateSnapshot> out;
    std::vector<std::shared_ptr<QBDesignTemplate>> templates;
    if (templates_) {
        templates = templates_();
    } else if (auto mine = QBTemplateCategory::myTemplates()) {
        templates = mine->templates();
    }
    for (const auto& t : templates) {
        if (!t)
            continue;
        TemplateSnapshot s;
        s.uuid = t->uuid().uuidString();
        s.properties = t->properties();
        s.previewData = t->previewData();
        s.templateData = t->templateForDownload().value_or(QByteArray());
        out.push_back(std::move(s));
    }
    return out;
}

void WFDotMacController::startPublishing(PublishJob job)
{
    job.store = store();
    if (!job.store)
        return;
    job.member = member_;
    if (job.templatesChanged)
        job.templates = snapshotTemplates();
    publisher_->add([this, job = std::move(job)] { updatePublishing(job); });
}

void WFDotMacController::startSubscribing(SubscribeJob job)
{
    job.store = store();
    if (!job.store)
        return;
    job.member = member_;
    subscriber_->add([this, job = std::move(job)] { updateSubscribing(job); });
}

void WFDotMacController::waitUntilIdle()
{
    publisher_->waitIdle();
    subscriber_->waitIdle();
}

void WFDotMacController::updatePublishing(const PublishJob& job)
{
    kit::dotmac::Store& store = *job.store;
    const QString owner = job.member;
    const QString preview = QLatin1String(WFDotMacPreviewTopic), full = QLatin1String(WFDotMacTemplateTopic);
    using namespace kit::dotmac;
    const auto ok = [](Result r) { return r == kSuccess || r == kAlreadyThere; };
    if (job.stopPublishing) {
        for (const QString& topic : {preview, full}) {
            std::vector<Message> messages;
            store.messages(owner, topic, owner, &messages);
            for (const Message& m : messages)
                store.removeMessage(owner, topic, m.messageID);
            store.removeTopic(owner, topic);
        }
        return;
    }
    const bool topics = ok(store.createTopic(owner, preview)) && ok(store.createTopic(owner, full));
    if (job.templatesChanged && topics) {
        std::vector<Message> stale;
        store.messages(owner, preview, owner, &stale);
        for (const TemplateSnapshot& t : job.templates) {
            const auto found = std::find_if(stale.begin(), stale.end(),
                                            [&](const Message& m) { return m.messageString == t.uuid; });
            if (found != stale.end()) {
                // Both live on as long as each other.
                store.renew(owner, preview, found->messageID, kTimeToLive);
                const QString templateID = found->properties.value(QLatin1String(kDotMacKey)).toString();
                if (!templateID.isEmpty())
                    store.renew(owner, full, templateID, kTimeToLive);
                stale.erase(found);
                continue;
            }
            const QDateTime expiry = QDateTime::currentDateTimeUtc().addSecs(kTimeToLive);
            Message content{QString(), t.uuid, {}, QLatin1String(kTemplatePayloadType), t.templateData, expiry};
            if (t.templateData.isEmpty() || !ok(store.publish(owner, full, content))) {
                // No preview of a template others could not fetch.
                kit::log(QStringLiteral("Failed to post content of %1").arg(t.uuid));
                continue;
            }
            kit::log(QStringLiteral("Posted content of %1").arg(t.uuid));
            QVariantMap properties = t.properties;
            properties.insert(QLatin1String(kDotMacKey), content.messageID);
            Message previewMessage{QString(), t.uuid, properties, QLatin1String(kPreviewPayloadType), t.previewData,
                                   expiry};
            if (ok(store.publish(owner, preview, previewMessage)))
                kit::log(QStringLiteral("Posted preview of %1").arg(t.uuid));
            else
                kit::log(QStringLiteral("Failed to post preview of %1").arg(t.uuid));
        }
        for (const Message& m : stale)
            store.removeMessage(owner, preview, m.messageID);
    }
    const QStringList add = usableMembers(job.addSubscribers), remove = usableMembers(job.removeSubscribers);
    if (topics && !add.isEmpty()) {
        store.setReadAccess(owner, preview, add, true);
        store.setReadAccess(owner, full, add, true);
    }
    if (topics && !remove.isEmpty()) {
        store.setReadAccess(owner, preview, remove, false);
        store.setReadAccess(owner, full, remove, false);
    }
}

void WFDotMacController::updateSubscribing(const SubscribeJob& job)
{
    std::vector<Received> received;
    const QString preview = QLatin1String(WFDotMacPreviewTopic);
    const QStringList updates = usableMembers(job.updatePublishers);
    for (const QString& member : usableMembers(job.addPublishers) + updates) {
        Received r;
        r.member = member;
        r.title = titleForMember(member);
        r.update = updates.contains(member);
        std::vector<kit::dotmac::Message> messages;
        job.store->messages(member, preview, job.member, &messages);
        for (const kit::dotmac::Message& m : messages)
            if (!m.payload.isEmpty())
                r.previews.emplace_back(m.properties, m.payload);
        received.push_back(std::move(r));
    }
    for (const QString& member : usableMembers(job.removePublishers)) {
        Received r;
        r.member = member;
        r.title = titleForMember(member);
        r.remove = true;
        received.push_back(std::move(r));
    }
    std::weak_ptr<bool> alive = alive_;
    kit::performOnMainThread([this, alive, received = std::move(received)]() mutable {
        if (auto a = alive.lock(); a && *a)
            applyReceived(std::move(received));
    }, false);
}

void WFDotMacController::applyReceived(std::vector<Received> received)
{
    for (Received& r : received)
        pending_.push_back(std::move(r));
    applyPending();
}

void WFDotMacController::applyPending()
{
    if (pending_.empty())
        return;
    QBTemplateFunctionView* panel = QBTemplateFunctionView::functionView();
    if (!panel)
        return; // again when the panel comes into view
    std::vector<Received> work = std::move(pending_);
    pending_.clear();
    const QString preview = QLatin1String(WFDotMacPreviewTopic), full = QLatin1String(WFDotMacTemplateTopic);
    for (Received& r : work) {
        if (r.remove) {
            if (subscription_) {
                subscription_->unsubscribe(r.member, preview);
                subscription_->unsubscribe(r.member, full);
            }
            panel->removeDotMacCategory(r.title);
            continue;
        }
        std::shared_ptr<QBTemplateCategory> category = panel->dotMacCategory(r.title);
        if (!category)
            category = panel->addDotMacCategory(r.title);
        if (!category)
            continue;
        // The entry holds exactly the current previews, never files of a
        // folder.
        category->removeAllTemplateProxies();
        if (subscription_)
            subscription_->subscribe(r.member, preview);
        for (auto& [properties, previewData] : r.previews) {
            auto proxy = std::make_shared<QBDesignTemplate>(nullptr, properties, previewData);
            proxy->setCategory(category);
            category->addTemplateProxy(proxy);
        }
    }
}

bool WFDotMacController::getDocumentForTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    if (!designTemplate || !store_)
        return false;
    std::shared_ptr<QBTemplateCategory> category = designTemplate->category();
    if (!category)
        return false;
    const QString member = memberForTitle(category->localizedName());
    const QString id = designTemplate->properties().value(QLatin1String(kDotMacKey)).toString();
    if (id.isEmpty() || !kit::dotmac::Store::isValidName(member))
        return false;
    std::vector<kit::dotmac::Message> messages;
    if (store_->messages(member, QLatin1String(WFDotMacTemplateTopic), member_, &messages) != kit::dotmac::kSuccess)
        return false;
    for (const kit::dotmac::Message& m : messages) {
        if (m.messageID != id || m.payload.isEmpty())
            continue;
        // In the private temporary folder, made afresh; never written
        // through a link someone left there.
        const QString path = kit::Paths::temporaryFolder() + QLatin1Char('/') + QLatin1String(kDotMacFileName);
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(m.payload) != m.payload.size()) {
            QFile::remove(path);
            return false;
        }
        file.close();
        std::shared_ptr<QBDesignDocument> design = QBDesignTemplate::designDocumentFromFile(path);
        QFile::remove(path);
        if (!design)
            return false;
        designTemplate->setDocument(design);
        return true;
    }
    return false;
}
