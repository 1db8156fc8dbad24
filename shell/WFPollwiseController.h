// The version checker: decides when to ask the maker's server for a newer
// version, shows the result sheets on the main window, keeps the last
// result in the defaults and tells the Update pane about it.
#pragma once

#include "shell/WFVersionCheckClient.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace kit {
class Sender;
class Window;
} // namespace kit

// Notifications.
inline constexpr char WFPollwiseControllerDoUpdateNotification[] = "WFPollwiseControllerDoUpdateNotification";
inline constexpr char WFPollwiseControllerUpdateStatusNotification[] = "WFPollwiseControllerUpdateStatusNotification";
// Posted when a check has ended, its sheet included: the class name.
inline constexpr char WFPollwiseControllerFinishedNotification[] = "WFPollwiseController";
// userInfo keys of the status notification.
inline constexpr char WFPollwiseControllerResultKey[] = "result";
inline constexpr char WFPollwiseControllerTimeKey[] = "time";
// Defaults keys written after every check.
inline constexpr char WFPollwiseControllerLastUpdatePreference[] = "applastupdated";
inline constexpr char WFPollwiseControllerLastStatusPreference[] = "applaststatus";
// The result of a failed check.
inline constexpr int WFPollwiseControllerFailedResult = -1;

class WFPollwiseController : public WFVersionCheckClient::Delegate {
public:
    // The instance, or null before init() made it.
    static WFPollwiseController* pollwiseController();
    // The instance, made on the first call; observes
    // "WFPollwiseControllerDoUpdateNotification" from any object.
    static WFPollwiseController* init();
    // Drops the instance (tests).
    static void resetForTesting();

    ~WFPollwiseController() override;

    // Posts "WFPollwiseController"; once per check.
    void finishedCheckForUpdates();
    // The scheduled check, sent once after the main window has opened.
    void launchCheckForUpdates();
    // A check now; interactive when the sender is a menu item or a button.
    // While a check runs nothing new starts; an interactive request makes
    // the running check interactive.
    void performCheck(const kit::Sender& sender);
    // The Update pane's Check Now: the notification's object is the sender.
    void doUpdateFromPrefs(const void* object);
    bool isInteractive() const { return interactive_; }
    bool isChecking() const;

    // Client callbacks, on the main thread.
    void versionCheckFinished(int result) override;
    void versionCheckFailed(int code) override;
    // The end of a result sheet: opens the download page for a new version
    // and Download Now (return code 1), then finishes the check.
    void sheetDidEnd(int returnCode, int result);

    WFVersionCheckClient& versionClient() { return *client_; }

    // The download page: the localized "Download URL" with every
    // "/quillmark/" replaced by the edition's path, resolved against the web
    // host when it is relative.
    static QUrl downloadURL();

    // ---- test hooks
    // The clock ("now"); an empty function restores the system clock.
    static void setClockForTesting(std::function<QDateTime()> clock);
    // The window the sheets go on; an empty function restores the default
    // (the shell's application window, else the main window other than the
    // preferences window).
    static void setApplicationWindowProviderForTesting(std::function<kit::Window*()> provider);

private:
    WFPollwiseController();
    static QDateTime now();
    static kit::Window* applicationWindow();
    void postStatus(int result, const QDateTime& time);
    void storeStatus(int result, const QDateTime& time);
    bool beginSheet(const QString& title, const QString& message, const QString& defaultButton,
                    const QString& alternateButton, int result);

    std::unique_ptr<WFVersionCheckClient> client_;
    bool interactive_ = false;
};
