/*
 * Shares the user's templates with other members through a message store, and shows what other
 * members share as categories in the template panel. Launch, preference and topic events are
 * turned into job values that carry the store, the member name and, when templates are posted, a
 * snapshot of them. Publishing and subscribing jobs have a worker each, so a slow fetch does not
 * hold up a post. Subscribing results go back to the main thread and wait in pending_ until a
 * panel exists to show them. A job takes its store from store() before it reads member_, because
 * that call may replace both.
 */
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
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UserAccount.h"
#include "kit/ui/Alert.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Returns the pointer by reference so that init() can set it and release() can clear it.
WFDotMacController*& instance()
{
    static WFDotMacController* c = nullptr;
    return c;
}

constexpr char kTemplatePayloadType[] = "templateData";
constexpr char kPreviewPayloadType[] = "previewData";
constexpr char kDotMacFileName[] = "org.quillmark.dotmac";
constexpr char kJoinFolderKey[] = "DotMacJoinChooseFolder";
// A running job ends at its next step once quitting has begun; the wait
// covers the step in hand (packing one template, reading one message).
constexpr int kQuitWaitMs = 60000;

// A missing key gives an invalid variant, whose list is empty, so an absent preference or userInfo
// entry reads as no members.
QStringList stringList(const QVariant& v)
{
    QStringList list;
    for (const QVariant& item : v.toList())
        list.append(item.toString());
    return list;
}

// Keeps the order of `a`: {x, y, z} minus {y} gives {x, z}. The list handlers call it in both
// directions to split a change into names added and names removed.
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
    // Without a main bundle the key itself is shown, which is why the callers use the English text
    // as the key.
    if (std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle())
        return bundle->localizedString(QLatin1String(key));
    return QLatin1String(key);
}

} // namespace

// Jobs taken strictly in order by one thread at a time, which runs only
// while jobs wait; the thread is counted, and the controller's going cancels
// the jobs not started and waits for the one in hand.
struct WFDotMacController::Worker {
    // Guards jobs, draining and cancelled; it is not held while a job runs.
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    // True from the moment a thread is asked for until that thread finds no more work, so a second
    // add() before the thread has started does not start another.
    bool draining = false;
    bool cancelled = false;
    kit::Workers threads;

    ~Worker()
    {
        {
            std::lock_guard g(mutex);
            cancelled = true;
            jobs.clear();
        }
        // The mutex is free again here, because drain() has to take it after its job to see
        // `cancelled` and finish. Waiting with it held would keep that thread from ending.
        threads.waitForAll(kQuitWaitMs);
    }
    // Queues a job and starts a thread if none is draining; after cancellation the job is dropped
    // without being run. Pushing and testing `draining` under one lock means that either the
    // running thread still sees the new job or a new thread is started for it.
    void add(std::function<void()> job)
    {
        std::lock_guard g(mutex);
        if (cancelled)
            return;
        jobs.push_back(std::move(job));
        if (!draining) {
            draining = true;
            threads.start([this] { drain(); });
        }
    }
    void drain()
    {
        std::unique_lock lock(mutex);
        while (!jobs.empty() && !cancelled) {
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            // Unlocked while the job runs, so that add() on the main thread does not block for the
            // length of a store access.
            lock.unlock();
            job();
            job = nullptr; // what it holds goes before the worker counts as idle
            lock.lock();
        }
        // Cleared under the same lock that saw the queue empty. With a gap between the two, a job
        // added there would find `draining` still true and be left with no thread to run it.
        draining = false;
        idle.notify_all();
    }
    // Returns at once when no thread is draining; otherwise it also waits for jobs that are added
    // before the queue runs empty.
    void waitIdle()
    {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return !draining; });
    }
};

// Reads the stored member lists once and from then on follows them by notification. No job is
// started here; that is left to didFinishLaunching() and the handlers.
WFDotMacController::WFDotMacController()
    : publisher_(std::make_unique<Worker>()), subscriber_(std::make_unique<Worker>()),
      alive_(std::make_shared<bool>(true))
{
    auto defaults = std::make_unique<kit::Defaults>(WFQuillmarkPreferences());
    subscribers_ = stringList(defaults->objectForKey(QLatin1String(WFQuillmarkPrefsDotMacSubscribers)));
    publishers_ = stringList(defaults->objectForKey(QLatin1String(WFQuillmarkPrefsDotMacPublishers)));
    auto& center = kit::NotificationCenter::defaultCenter();
    // The handlers capture a bare `this`, so the destructor has to remove the observers before the
    // object goes.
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
    // Results that arrived while there was no panel are still in pending_; this is their second
    // chance to be applied.
    center.addObserver(this, [this](const kit::Notification&) { applyPending(); },
                       QLatin1String(QBTemplateFunctionView::kPanelDidAppearNotification));
}

// The order matters. Clearing alive_ turns callbacks that are still queued into no-ops, removing
// the observers stops new jobs, and quitting_ must be set before the workers are destroyed, since
// their destructor waits for a job that looks at that flag.
WFDotMacController::~WFDotMacController()
{
    *alive_ = false;
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The workers end here: a running job stops at its next step, waiting
    // ones are dropped.
    quitting_ = true;
    // Ended by hand while received_ and its mutex, which a running subscribing job uses, still
    // exist.
    publisher_.reset();
    subscriber_.reset();
}

// Makes the controller on the first call; later calls answer the same object until release().
WFDotMacController* WFDotMacController::init()
{
    if (!instance())
        instance() = new WFDotMacController;
    return instance();
}

// Null before init() and after release(); it does not make the controller.
WFDotMacController* WFDotMacController::dotMacController()
{
    return instance();
}

// Deleting a null pointer does nothing, so this may be called without an instance. Clearing the
// pointer lets init() make a new one.
void WFDotMacController::release()
{
    delete instance();
    instance() = nullptr;
}

// With testStore_ set, store() no longer consults the account and topicsHaveChanged() ignores the
// receive preference. The subscription is dropped because it is bound to the previous store; the
// next store() call makes another.
void WFDotMacController::setStoreForTesting(std::shared_ptr<kit::dotmac::Store> store, const QString& memberName)
{
    store_ = std::move(store);
    member_ = memberName;
    testStore_ = true;
    subscription_.reset();
}

// The provider takes the place of the user's own category in snapshotTemplates(); an empty
// function brings that category back.
void WFDotMacController::setTemplatesProviderForTesting(
    std::function<std::vector<std::shared_ptr<QBDesignTemplate>>()> provider)
{
    templates_ = std::move(provider);
}

// Loads the account on each call, so a changed folder or member name takes effect with the next
// job. Without an account it answers null, and by way of noAccount() also switches sharing off and
// may show an alert.
std::shared_ptr<kit::dotmac::Store> WFDotMacController::store()
{
    if (!testStore_) {
        const std::optional<kit::dotmac::Account> account = kit::dotmac::Account::load();
        if (!account) {
            noAccount();
            return nullptr;
        }
        // A store not made yet also gives null here, so the first call and a changed account take
        // the same branch. An unchanged account keeps its store and the subscription that goes
        // with it.
        auto* folderStore = dynamic_cast<kit::dotmac::FolderStore*>(store_.get());
        if (!folderStore || folderStore->root() != QFileInfo(account->storeFolder).absoluteFilePath()
            || member_ != account->memberName) {
            store_ = std::make_shared<kit::dotmac::FolderStore>(QFileInfo(account->storeFolder).absoluteFilePath());
            member_ = account->memberName;
            // It still watches the old store; clearing it makes the block below subscribe to the
            // new one.
            subscription_.reset();
        }
    }
    if (store_ && !subscription_) {
        // The subscription's callback may come late, so it checks the flag before it touches the
        // controller. Holding the flag weakly lets it go with the controller.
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
    // Both switches are off and written before the notification is posted, so that its observers
    // read the new state.
    defaults->setBool(false, QLatin1String(WFQuillmarkPrefsDotMacShare));
    defaults->setBool(false, QLatin1String(WFQuillmarkPrefsDotMacReceive));
    defaults->synchronize();
    kit::Defaults::resetStandard();
    kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(WFDotMacPreferencesDidChange));
    kit::Window* window = kit::Application::shared().keyWindow();
    if (!window)
        window = kit::Application::shared().mainWindow();
    // Without a window there is nothing to attach the alert to; sharing stays off all the same.
    if (!window)
        return;
    std::weak_ptr<bool> alive = alive_;
    QWidget* parent = window->widget();
    kit::beginAlertSheet(
        tableString("Your .Mac user name and password is not set in the System Preferences."),
        tableString("System Preferences"), tableString("Join .Mac Now"), tableString("Cancel"), window,
        [this, alive, parent](int code) {
            if (auto a = alive.lock(); a && *a)
                noAccountAlertDidEnd(code, parent);
        },
        tableString(".Mac sharing has been disabled"));
}

// The default answer opens the account dialog and the alternate one goes on to choose the members'
// folder. Any other answer changes nothing more.
void WFDotMacController::noAccountAlertDidEnd(int returnCode, QWidget* parent)
{
    if (returnCode == kit::NSAlertDefaultReturn) {
        kit::dotmac::AccountDialog::run(parent);
        return;
    }
    if (returnCode != kit::NSAlertAlternateReturn)
        return;
    // Joining is becoming a member of the folder the members share: the
    // folder is chosen, and the member is named after the login.
    auto* panel = new kit::OpenPanel(parent);
    panel->setObjectName(QStringLiteral("dotMacMembersFolder"));
    panel->setWindowTitle(tableString(kJoinFolderKey));
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    const bool began =
        panel->beginSheetForDirectory(QDir::homePath(), QString(), {}, parent ? parent->window() : nullptr,
                                      [panel, parent](int code) {
                                          const QString folder = panel->filenames().value(0);
                                          // Deleted later because the panel is still in the middle
                                          // of calling this function. The chosen folder has been
                                          // copied out before.
                                          panel->deleteLater();
                                          if (code != kit::NSOKButton || folder.isEmpty())
                                              return;
                                          // A login that is no member name leaves the naming to the user.
                                          if (!joinMembersFolder(folder))
                                              kit::dotmac::AccountDialog::run(parent);
                                      });
    // The callback above frees the panel after a sheet that was shown; one that did not begin is
    // freed here.
    if (!began)
        panel->deleteLater();
}

// Saving the account comes last, so a refused name or a folder that cannot be made leaves the
// stored account as it was. For the login `guest` and the folder /Volumes/Team, the member's own
// folder is /Volumes/Team/guest.
bool WFDotMacController::joinMembersFolder(const QString& folder)
{
    kit::dotmac::Account account;
    account.memberName = kit::UserAccount::userName();
    account.storeFolder = QFileInfo(folder).absoluteFilePath();
    if (!account.isValid() || !kit::dotmac::Store::isValidName(account.memberName) || !QFileInfo(folder).isDir())
        return false;
    // The member's folder, where its topics will be, tells the others that
    // it has joined.
    const QString own = account.storeFolder + QLatin1Char('/') + account.memberName;
    // Tested before anything is created, so that joining makes no folder outside the chosen one.
    if (!kit::Paths::isUnder(own, account.storeFolder))
        return false;
    // A folder that is already there is accepted, which lets a member join again.
    if (!QFileInfo(own).isDir() && !kit::FileManager::defaultManager().createDirectoryAtPath(own, false, 0775).ok())
        return false;
    return account.save();
}

// Trims the names and drops empty, invalid and repeated ones as well as the user's own, keeping
// the order. With member_ `guest`, the list {" bob ", "guest", "bob", ""} becomes {"bob"}.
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

// Undoes titleForMember(); a title without the suffix comes back unchanged.
// getDocumentForTemplate() depends on the two staying inverse, because it finds the publisher from
// the category's title.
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
    // With both switches off store() is not called, so a user who does not share gets no alert
    // about a missing account at launch.
    if (!(share || receive) || !store())
        return;
    if (share) {
        // All subscribers are granted access again and the templates are compared with what is
        // published, which catches up on changes made while the program was not running.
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

// Switching on grants access to the whole current list and posts the templates; switching off
// takes both topics away with their messages.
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

// The same list is either added or removed; the conditional expression below picks the job field
// it is assigned to.
void WFDotMacController::subscribeToggled(bool subscribe)
{
    SubscribeJob job;
    (subscribe ? job.addPublishers : job.removePublishers) = publishers_;
    startSubscribing(std::move(job));
}

// Only the difference goes into the job: from {a, b} to {b, c}, c is granted access, a loses it
// and b is left alone. The new list is kept for a later publishToggled().
void WFDotMacController::subscribersChanged(const QStringList& newList, const QStringList& oldList)
{
    subscribers_ = newList;
    PublishJob job;
    job.addSubscribers = minus(newList, oldList);
    job.removeSubscribers = minus(oldList, newList);
    startPublishing(std::move(job));
}

// Keeps the new list for subscribeToggled(), then fetches from the added publishers and removes
// the categories of the dropped ones.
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
    // A test store receives changes whatever the preference says.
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
    // Copies what the job needs on the calling thread, so that the worker does not have to use the
    // template objects. The package itself is not copied; the worker packs it later from its path.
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
        s.packagePath = t->documentPathname();
        out.push_back(std::move(s));
    }
    return out;
}

void WFDotMacController::startPublishing(PublishJob job)
{
    // Called before member_ is read, since it may load another account. A null store ends the
    // request here, and noAccount() has by then told the user where an account was missing.
    job.store = store();
    if (!job.store)
        return;
    job.member = member_;
    if (job.templatesChanged)
        job.templates = snapshotTemplates();
    // The job moves into the closure, so later changes to the controller's lists do not alter work
    // that is already queued.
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

// Waits for the workers only; results they have handed to the main thread may still be unapplied
// when this returns.
void WFDotMacController::waitUntilIdle()
{
    publisher_->waitIdle();
    subscriber_->waitIdle();
}

// Runs on the publisher's thread. It either takes everything down, or makes the topics, brings the
// messages into line with the templates and then sets who may read them.
void WFDotMacController::updatePublishing(const PublishJob& job)
{
    kit::dotmac::Store& store = *job.store;
    const QString owner = job.member;
    const QString preview = QLatin1String(WFDotMacPreviewTopic), full = QLatin1String(WFDotMacTemplateTopic);
    using namespace kit::dotmac;
    // A topic left from an earlier run counts as success; otherwise publishing would work only the
    // first time.
    const auto ok = [](Result r) { return r == kSuccess || r == kAlreadyThere; };
    if (job.stopPublishing) {
        for (const QString& topic : {preview, full}) {
            std::vector<Message> messages;
            store.headers(owner, topic, owner, &messages);
            // The messages are removed before the topic that holds them.
            for (const Message& m : messages)
                store.removeMessage(owner, topic, m.messageID);
            store.removeTopic(owner, topic);
        }
        return;
    }
    // Both topics are needed: if either is lacking, no template is posted and no access is
    // changed.
    const bool topics = ok(store.createTopic(owner, preview)) && ok(store.createTopic(owner, full));
    if (job.templatesChanged && topics) {
        // Listed without payloads; only what has no message yet is packed.
        std::vector<Message> stale;
        // Starts as everything published and loses each entry that still has a template; what is
        // left at the end is outdated. With A and B published and the templates B and C, B is
        // renewed, C is posted and A's preview is removed.
        store.headers(owner, preview, owner, &stale);
        for (const TemplateSnapshot& t : job.templates) {
            // Returns instead of leaving the loop, because `stale` still holds templates not
            // looked at yet and the removal below would withdraw them.
            if (quitting_)
                return;
            const auto found = std::find_if(stale.begin(), stale.end(),
                                            [&](const Message& m) { return m.messageString == t.uuid; });
            if (found != stale.end()) {
                // Both live on as long as each other.
                store.renew(owner, preview, found->messageID, kTimeToLive);
                // The ID of the full message, stored in the preview's properties when the pair was
                // posted.
                const QString templateID = found->properties.value(QLatin1String(kDotMacKey)).toString();
                if (!templateID.isEmpty())
                    store.renew(owner, full, templateID, kTimeToLive);
                stale.erase(found);
                continue;
            }
            // One time for both messages, so that a preview does not outlast the template it
            // points to.
            const QDateTime expiry = QDateTime::currentDateTimeUtc().addSecs(kTimeToLive);
            // A package that cannot be packed gives an empty payload, which the test below treats
            // as a failed post.
            Message content{QString(), t.uuid, {}, QLatin1String(kTemplatePayloadType),
                            QBDesignTemplate::packageArchive(t.packagePath, false).value_or(QByteArray()), expiry};
            // The full template goes first, because the preview has to carry its message ID.
            if (content.payload.isEmpty() || !ok(store.publish(owner, full, content))) {
                // No preview of a template others could not fetch.
                kit::log(QStringLiteral("Failed to post content of %1").arg(t.uuid));
                continue;
            }
            // Frees the archive before the preview is built, so the two payloads are not held
            // together.
            content.payload = QByteArray();
            kit::log(QStringLiteral("Posted content of %1").arg(t.uuid));
            QVariantMap properties = t.properties;
            // This key ties the pair together: receivers fetch the full template by it, and the
            // next publishing job renews by it.
            properties.insert(QLatin1String(kDotMacKey), content.messageID);
            Message previewMessage{QString(), t.uuid, properties, QLatin1String(kPreviewPayloadType), t.previewData,
                                   expiry};
            if (ok(store.publish(owner, preview, previewMessage)))
                kit::log(QStringLiteral("Posted preview of %1").arg(t.uuid));
            else
                kit::log(QStringLiteral("Failed to post preview of %1").arg(t.uuid));
        }
        // Once its preview is gone, the full message is no longer found for renewal either.
        for (const Message& m : stale)
            store.removeMessage(owner, preview, m.messageID);
    }
    const QStringList add = usableMembers(job.addSubscribers), remove = usableMembers(job.removeSubscribers);
    if (topics && !add.isEmpty()) {
        store.setReadAccess(owner, preview, add, true);
        store.setReadAccess(owner, full, add, true);
    }
    // Withdrawing comes after granting, so a name in both lists ends up without access.
    if (topics && !remove.isEmpty()) {
        store.setReadAccess(owner, preview, remove, false);
        store.setReadAccess(owner, full, remove, false);
    }
}

// Returns the member's current previews in the order of the headers, on the subscriber's thread.
// Payloads received earlier are reused by message ID, so an update loads only messages that are
// new.
std::vector<WFDotMacController::Preview> WFDotMacController::receivePreviews(kit::dotmac::Store& store,
                                                                           const QString& member,
                                                                           const QString& reader)
{
    const QString topic = QLatin1String(WFDotMacPreviewTopic);
    std::map<QString, Preview> kept;
    {
        std::lock_guard g(receivedMutex_);
        // The cache entry is taken out under the lock and used without it, so the lock is not held
        // during store access. A member not seen before simply gives an empty map.
        kept = std::move(received_[member]);
        received_.erase(member);
    }
    std::vector<kit::dotmac::Message> headers;
    store.headers(member, topic, reader, &headers);
    std::vector<Preview> out;
    std::map<QString, Preview> now;
    qint64 bytes = 0;
    for (const kit::dotmac::Message& header : headers) {
        if (quitting_ || int(out.size()) >= maxReceivedTemplates_)
            break;
        Preview preview;
        if (auto it = kept.find(header.messageID); it != kept.end()) {
            preview = it->second;
        } else {
            kit::dotmac::Message whole;
            // One message that cannot be read, is empty or is over the size limit is passed over;
            // the others are still received.
            if (store.message(member, topic, reader, header.messageID, &whole) != kit::dotmac::kSuccess
                || whole.payload.isEmpty() || whole.payload.size() > kMaxReceivedPreviewBytes)
                continue;
            preview = {whole.properties, whole.payload};
        }
        // Ends the list instead of skipping one item. With a limit of 10 and payloads of 6, 5 and
        // 1, the first is kept, 11 exceeds the limit, and the third is not looked at.
        if (bytes + preview.second.size() > maxReceivedBytes_)
            break;
        bytes += preview.second.size();
        // Holds just what this listing accepted, so messages the publisher has withdrawn leave the
        // cache when it replaces the old entry.
        now[header.messageID] = preview;
        out.push_back(std::move(preview));
    }
    std::lock_guard g(receivedMutex_);
    received_[member] = std::move(now);
    return out;
}

// Collects all results first and hands them over in one piece. Additions and updates both fetch
// the complete preview list; removals need nothing from the store.
void WFDotMacController::updateSubscribing(const SubscribeJob& job)
{
    std::vector<Received> received;
    const QStringList updates = usableMembers(job.updatePublishers);
    for (const QString& member : usableMembers(job.addPublishers) + updates) {
        // Leaves without handing anything over, so a list cut short by quitting does not replace
        // what a category shows.
        if (quitting_)
            return;
        Received r;
        r.member = member;
        r.title = titleForMember(member);
        r.update = updates.contains(member);
        r.previews = receivePreviews(*job.store, member, job.member);
        received.push_back(std::move(r));
    }
    for (const QString& member : usableMembers(job.removePublishers)) {
        {
            std::lock_guard g(receivedMutex_);
            // Forgets the cached previews, so a publisher added again later is fetched afresh.
            received_.erase(member);
        }
        Received r;
        r.member = member;
        r.title = titleForMember(member);
        r.remove = true;
        received.push_back(std::move(r));
    }
    // The controller may be gone by the time the main thread gets to this, so the flag is checked
    // before `this` is used.
    std::weak_ptr<bool> alive = alive_;
    kit::performOnMainThread([this, alive, received = std::move(received)]() mutable {
        if (auto a = alive.lock(); a && *a)
            applyReceived(std::move(received));
    }, false);
}

// Appended in order of arrival, so that a removal following an addition of the same member is also
// applied after it.
void WFDotMacController::applyReceived(std::vector<Received> received)
{
    for (Received& r : received)
        pending_.push_back(std::move(r));
    applyPending();
}

// Runs after new results and whenever the panel appears. Without a panel it leaves pending_
// untouched.
void WFDotMacController::applyPending()
{
    if (pending_.empty())
        return;
    QBTemplateFunctionView* panel = QBTemplateFunctionView::functionView();
    if (!panel)
        return; // again when the panel comes into view
    // Taken out before the panel is changed, so that a nested call through the panel's
    // notification finds nothing to apply twice.
    std::vector<Received> work = std::move(pending_);
    pending_.clear();
    const QString preview = QLatin1String(WFDotMacPreviewTopic), full = QLatin1String(WFDotMacTemplateTopic);
    for (Received& r : work) {
        if (r.remove) {
            // There is no subscription after the store was replaced, until store() is called
            // again.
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
        // folder; a template it already showed keeps its proxy (and the
        // design fetched for it).
        std::map<QString, std::shared_ptr<QBDesignTemplate>> shown;
        // Indexed by the ID of the full message, the one thing that ties a shown proxy to a
        // received preview.
        for (const auto& t : category->templates())
            if (t)
                shown[t->property(QLatin1String(kDotMacKey))] = t;
        // `shown` still holds the proxies, so they outlive this and can be added again below.
        category->removeAllTemplateProxies();
        if (subscription_)
            subscription_->subscribe(r.member, preview);
        for (auto& [properties, previewData] : r.previews) {
            const QString id = properties.value(QLatin1String(kDotMacKey)).toString();
            std::shared_ptr<QBDesignTemplate> proxy;
            // A proxy is reused only if it has an ID and its properties are unchanged; otherwise a
            // new one is built from the received preview.
            if (auto it = shown.find(id); !id.isEmpty() && it != shown.end()
                                          && it->second->properties() == properties)
                proxy = it->second;
            else
                proxy = std::make_shared<QBDesignTemplate>(nullptr, properties, previewData);
            // getDocumentForTemplate() finds the publisher through this category, so a proxy
            // without it could not be opened.
            proxy->setCategory(category);
            category->addTemplateProxy(proxy);
        }
    }
}

// Fetches the full design behind a preview during the call and sets it on the template; on failure
// the template is left as it was. It uses store_ as it stands instead of store(), so it neither
// switches accounts nor brings up the missing-account alert.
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
    // The one message asked for, not the publisher's whole topic.
    kit::dotmac::Message m;
    if (store_->message(member, QLatin1String(WFDotMacTemplateTopic), member_, id, &m) != kit::dotmac::kSuccess
        || m.payload.isEmpty())
        return false;
    // In the private temporary folder, made afresh; never written through a
    // link someone left there.
    const QString path = kit::Paths::temporaryFolder() + QLatin1Char('/') + QLatin1String(kDotMacFileName);
    QFile::remove(path);
    QFile file(path);
    // NewOnly fails if something exists at the path again after the removal. A short write counts
    // as a failure too, and the partial file is deleted.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(m.payload) != m.payload.size()) {
        QFile::remove(path);
        return false;
    }
    // Closing flushes the buffered data, which must be on disk before the file is read again by
    // its path.
    file.close();
    std::shared_ptr<QBDesignDocument> design = QBDesignTemplate::designDocumentFromFile(path);
    // The file is needed only for reading the design and goes whether or not that worked.
    QFile::remove(path);
    if (!design)
        return false;
    designTemplate->setDocument(design);
    return true;
}
