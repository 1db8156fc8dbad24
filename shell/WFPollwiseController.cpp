/*
 * Runs version checks through one client and reports how each ended. The launch call, which the
 * defaults can hold back, and the notification both lead to performCheck(), which settles whether
 * a user is waiting. The client answers through versionCheckFinished() or versionCheckFailed(),
 * which may begin a sheet, then post the status and store it in the defaults. The finished
 * notification follows at once when no sheet began, otherwise from sheetDidEnd(). interactive_
 * ties request and answer together, so it is set before the client is asked.
 */
#include "shell/WFPollwiseController.h"

#include "common/QBLocalizedString.h"
#include "common/QBNSStringExtensions.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Window.h"
#include "kit/ui/Workspace.h"
#include "model/services/QBShellServices.h"
#include "shell/WFPrefsController.h"
#include "shell/WFServerSettings.h"

#include <QAbstractButton>
#include <QApplication>

namespace {

constexpr qint64 kSecondsPerDay = 86400;

constexpr char kUpToDateTitle[] = "Quillmark is up to date";
constexpr char kUpToDateMessage[] =
    "You've got the latest version of Quillmark. Please tell your friends all about it.";
constexpr char kNewVersionTitle[] = "Quillmark %@ is now available";
constexpr char kNewVersionMessage[] = "New features include:\r%@";
constexpr char kDownloadNow[] = "Download Now";
constexpr char kLater[] = "Later";
constexpr char kFailedTitle[] = "Cannot check for updates now";
constexpr char kFailedMessage[] =
    "Unable to contact server. Please ensure you can connect to the Internet and try again later.";
constexpr char kOK[] = "OK";
constexpr char kDownloadURLKey[] = "Download URL";
constexpr char kProductPath[] = "/quillmark/";
constexpr char kEditionPath[] = "/ZARVO/";

WFPollwiseController*& instanceSlot()
{
    static WFPollwiseController* instance = nullptr;
    return instance;
}

std::function<QDateTime()>& clockSlot()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// An empty function means the normal search; a provider that is set has the last word, even when
// it answers null.
std::function<kit::Window*()>& windowSlot()
{
    static std::function<kit::Window*()> provider;
    return provider;
}

// Replaces the first marker by position, so a "%@" inside the argument stays as it is. With "2.1"
// the title becomes "Quillmark 2.1 is now available"; a translation without the marker comes back
// unchanged.
QString fillFormat(const QString& format, const QString& argument)
{
    QString text = format;
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    if (at >= 0)
        text.replace(at, 2, argument);
    return text;
}

// The button behind an opaque notification sender: looked up among the
// live widgets by identity, never dereferenced otherwise.
QAbstractButton* buttonWithIdentity(const void* object)
{
    if (!object || !qApp)
        return nullptr;
    // Comparing addresses needs no access to the object, which may already be gone. A match that
    // is no button gives null too, and the check then counts as not interactive.
    for (QWidget* w : QApplication::allWidgets())
        if (static_cast<const void*>(w) == object)
            return qobject_cast<QAbstractButton*>(w);
    return nullptr;
}

} // namespace

WFPollwiseController* WFPollwiseController::pollwiseController()
{
    return instanceSlot();
}

WFPollwiseController* WFPollwiseController::init()
{
    if (!instanceSlot())
        instanceSlot() = new WFPollwiseController;
    return instanceSlot();
}

void WFPollwiseController::resetForTesting()
{
    delete instanceSlot();
    instanceSlot() = nullptr;
}

WFPollwiseController::WFPollwiseController() : client_(std::make_unique<WFVersionCheckClient>(this))
{
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification& n) { doUpdateFromPrefs(n.object); },
        QLatin1String(WFPollwiseControllerDoUpdateNotification));
}

WFPollwiseController::~WFPollwiseController()
{
    // The registered lambda captures this, so it has to go before the members do.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

QDateTime WFPollwiseController::now()
{
    return clockSlot() ? clockSlot()() : QDateTime::currentDateTimeUtc();
}

kit::Window* WFPollwiseController::applicationWindow()
{
    if (windowSlot())
        return windowSlot()();
    if (kit::Window* window = QBShellServices::shared().applicationWindow())
        return window;
    // Until the shell names its window: the main window, but never the
    // preferences window (Check Now makes it the main one), whose sheet
    // would hide the pane that asked.
    const WFPrefsController* prefs = WFPrefsController::sharedInstance();
    const kit::Window* prefsWindow = prefs ? prefs->prefsWindow() : nullptr;
    kit::Application& app = kit::Application::shared();
    if (app.mainWindow() && app.mainWindow() != prefsWindow)
        return app.mainWindow();
    // Last choice: the first other visible window that could be main. With none, beginSheet()
    // answers false and the check ends without a sheet.
    for (kit::Window* window : app.windows())
        if (window != prefsWindow && window->isVisible() && window->canBecomeMainWindow())
            return window;
    return nullptr;
}

void WFPollwiseController::setClockForTesting(std::function<QDateTime()> clock)
{
    clockSlot() = std::move(clock);
}

void WFPollwiseController::setApplicationWindowProviderForTesting(std::function<kit::Window*()> provider)
{
    windowSlot() = std::move(provider);
}

bool WFPollwiseController::isChecking() const
{
    return client_->isChecking();
}

void WFPollwiseController::finishedCheckForUpdates()
{
    kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(WFPollwiseControllerFinishedNotification),
                                                              this);
}

// Goes ahead unless checks are switched off or the last one is recent enough; in both of those
// cases the finished notification is still posted for whoever waits for it.
void WFPollwiseController::launchCheckForUpdates()
{
    std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    if (!defaults->boolForKey(QLatin1String(WFQuillmarkPrefsCheckForUpdates))) {
        finishedCheckForUpdates();
        return;
    }
    const QVariant last = defaults->objectForKey(QLatin1String(WFPollwiseControllerLastUpdatePreference));
    const QDateTime current = now();
    // A missing value, one of another type or an invalid date counts as never checked.
    if (last.typeId() == QMetaType::QDateTime && last.toDateTime().isValid()) {
        const QDateTime lastCheck = last.toDateTime();
        // Days times seconds in 64 bits; a last check in the future (a clock
        // put back) counts as no check at all.
        const qint64 interval = defaults->integerForKey(QLatin1String(WFQuillmarkPrefsCheckFrequency)) * kSecondsPerDay;
        // Both ends count as recent. A frequency of 7 gives 7 * 86400 = 604800 seconds, so a check
        // exactly seven days old still holds this one back, and one a second older does not.
        if (lastCheck <= current && current <= lastCheck.addSecs(interval)) {
            finishedCheckForUpdates();
            return;
        }
    }
    // A null sender makes the check quiet: unless a user asks meanwhile, a sheet appears for a new
    // version alone.
    performCheck(kit::Sender(nullptr));
}

void WFPollwiseController::performCheck(const kit::Sender& sender)
{
    const bool interactive = sender.as<kit::MenuItem>() || sender.as<QAbstractButton>();
    if (client_->isChecking()) {
        // One check at a time; a user asking meanwhile sees its result.
        if (interactive)
            interactive_ = true;
        return;
    }
    // Overwritten for each new check, so an earlier user request does not make a later scheduled
    // check show its sheets.
    interactive_ = interactive;
    client_->checkVersion();
}

void WFPollwiseController::doUpdateFromPrefs(const void* object)
{
    performCheck(kit::Sender(static_cast<QObject*>(buttonWithIdentity(object))));
}

void WFPollwiseController::postStatus(int result, const QDateTime& time)
{
    kit::NotificationCenter::defaultCenter().postNotification(
        QLatin1String(WFPollwiseControllerUpdateStatusNotification), this,
        QVariantMap{{QLatin1String(WFPollwiseControllerResultKey), result},
                    {QLatin1String(WFPollwiseControllerTimeKey), time}});
}

// Failed checks are stored with their time too, so launchCheckForUpdates() counts the interval
// from them as well.
void WFPollwiseController::storeStatus(int result, const QDateTime& time)
{
    std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    defaults->setInteger(result, QLatin1String(WFPollwiseControllerLastStatusPreference));
    defaults->setObject(time, QLatin1String(WFPollwiseControllerLastUpdatePreference));
    // The panes read the domain through objects of their own.
    defaults->synchronize();
}

// On false no sheet will end, and the caller must finish the check itself. The result travels in
// the callback, so sheetDidEnd() knows which sheet it was.
bool WFPollwiseController::beginSheet(const QString& title, const QString& message, const QString& defaultButton,
                                      const QString& alternateButton, int result)
{
    kit::Window* window = applicationWindow();
    if (!window)
        return false;
    return kit::beginAlertSheet(title, defaultButton, alternateButton, QString(), window,
                                [this, result](int returnCode) { sheetDidEnd(returnCode, result); }, message);
}

void WFPollwiseController::versionCheckFinished(int result)
{
    // Read once, so the notification and the defaults carry the same time.
    const QDateTime time = now();
    bool sheet = false;
    // A new version is shown even for a quiet check; other results get a sheet just when a user
    // asked.
    if (result == WFVersionCheckClient::kNewVersion) {
        sheet = beginSheet(fillFormat(QBLocalizedString(QLatin1String(kNewVersionTitle)), client_->newVersion()),
                           fillFormat(QBLocalizedString(QLatin1String(kNewVersionMessage)), client_->releaseNotes()),
                           QBLocalizedString(QLatin1String(kDownloadNow)), QBLocalizedString(QLatin1String(kLater)),
                           result);
    } else if (interactive_) {
        sheet = beginSheet(QBLocalizedString(QLatin1String(kUpToDateTitle)),
                           QBLocalizedString(QLatin1String(kUpToDateMessage)), QLatin1String(kOK), QString(), result);
    }
    postStatus(result, time);
    storeStatus(result, time);
    // A sheet that began finishes the check from sheetDidEnd(); finishing here as well would post
    // the notification twice.
    if (!sheet)
        finishedCheckForUpdates();
}

// The code is dropped: every failure is posted and stored as -1.
void WFPollwiseController::versionCheckFailed(int)
{
    const QDateTime time = now();
    bool sheet = false;
    if (interactive_)
        sheet = beginSheet(QBLocalizedString(QLatin1String(kFailedTitle)),
                           QBLocalizedString(QLatin1String(kFailedMessage)), QLatin1String(kOK), QString(),
                           WFPollwiseControllerFailedResult);
    postStatus(WFPollwiseControllerFailedResult, time);
    storeStatus(WFPollwiseControllerFailedResult, time);
    // Without a window to show it on, the interactive sheet ends here too.
    if (!sheet)
        finishedCheckForUpdates();
}

QUrl WFPollwiseController::downloadURL()
{
    const QString text = stringByReplacing(kit::Bundle::mainBundle()->localizedString(QLatin1String(kDownloadURLKey),
                                                                                     QString()),
                                           QLatin1String(kProductPath), QLatin1String(kEditionPath));
    // Getting the key itself back is taken as no translation; the empty URL then keeps
    // sheetDidEnd() from opening anything.
    if (text.isEmpty() || text == QLatin1String(kDownloadURLKey))
        return {};
    const QUrl url(text);
    // For example, "/quillmark/new" has become "/ZARVO/new" by now and, being relative, takes its
    // scheme and host from the web host; a full URL is kept as it stands.
    return url.isRelative() ? QUrl(WFServerSettings::webHost()).resolved(url) : url;
}

void WFPollwiseController::sheetDidEnd(int returnCode, int result)
{
    // Later, the end of another sheet or an empty URL opens nothing, yet the check is finished on
    // every path.
    if (result == WFVersionCheckClient::kNewVersion && returnCode == kit::NSAlertDefaultReturn) {
        const QUrl url = downloadURL();
        if (!url.isEmpty())
            kit::Workspace::openURL(url);
    }
    finishedCheckForUpdates();
}
