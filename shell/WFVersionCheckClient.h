// The version-check client: fetches the version description property list
// on a worker thread and compares its "productVersion" with the running
// version. The result comes back on the main thread through the delegate.
#pragma once

#include "kit/foundation/Workers.h"

#include <QString>
#include <functional>
#include <memory>

class WFVersionCheckClient {
public:
    // Failure codes.
    static constexpr int kFailedNoAddress = 1;  // no address, no running version, unreadable resource
    static constexpr int kFailedLoading = 2;    // not loaded, or not a dictionary
    static constexpr int kFailedNoVersion = 4;  // no "productVersion"
    // Results of a finished check.
    static constexpr int kUpToDate = 0;
    static constexpr int kNewVersion = 5;
    // The version file is small; anything bigger is refused.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void versionCheckFinished(int result) = 0;
        virtual void versionCheckFailed(int code) = 0;
    };

    explicit WFVersionCheckClient(Delegate* delegate);
    // A check still running ends without reaching the delegate; its thread
    // is waited for (a quit aborts its transfer first).
    ~WFVersionCheckClient();
    WFVersionCheckClient(const WFVersionCheckClient&) = delete;
    WFVersionCheckClient& operator=(const WFVersionCheckClient&) = delete;

    // Starts a check of `runningVersion` (the main bundle's "CFBundleVersion"
    // when empty) against the file at WFServerSettings::versionFileAddress().
    // Answers false, starting nothing, while a check runs.
    bool checkVersion(const QString& runningVersion = {});
    bool isChecking() const { return checking_; }

    // After a finished check: "productVersion" and "productReleaseNotes"
    // (empty when absent).
    QString newVersion() const { return newVersion_; }
    QString releaseNotes() const { return releaseNotes_; }

    // True when `remote` is newer than `running` by the version rules:
    // digits, letter runs and "." are tokens; a number beats a ".", a "."
    // beats letters; numbers compare by value, letters as text; with equal
    // tokens a longer version is newer unless its first extra token is letters.
    static bool isNewerVersion(const QString& remote, const QString& running);
    // kNewVersion when remote is newer, else kUpToDate.
    static int compareVersions(const QString& remote, const QString& running);

    struct Outcome {
        bool ok = false;
        int code = 0; // result when ok, failure code otherwise
        QString newVersion;
        QString releaseNotes;
    };
    // A server that sends nothing for this long fails the check.
    static constexpr int kIdleMs = 15000;
    // The whole check, run on the calling thread (the worker runs this).
    // Redirects are followed on the same host only: the answer decides what
    // the user is asked to download. The load fails once `stop` answers true.
    static Outcome runCheck(const QString& address, const QString& runningVersion, int idleMs = kIdleMs,
                            std::function<bool()> stop = {});
    // The part of the check that reads the server's reply (a status 200 body).
    static Outcome readReply(const QByteArray& body, const QString& runningVersion);

private:
    struct State;
    Delegate* delegate_;
    std::shared_ptr<State> state_;
    bool checking_ = false;
    QString newVersion_;
    QString releaseNotes_;
    // Last: destroyed first, so the thread has ended before the rest goes.
    kit::Workers workers_;
};
