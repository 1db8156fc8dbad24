/*
 * Fetches a property list describing the latest version and decides whether it is newer than the
 * running one. checkVersion() gathers the inputs on the calling thread and hands them to a worker,
 * which runs runCheck() and, for a loaded body, readReply(). The outcome is then posted to the
 * main thread, where the members are updated and the delegate is told. A shared flag lets that
 * posted step notice that the client has gone.
 */
#include "shell/WFVersionCheckClient.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/PropertyList.h"
#include "kit/net/HttpClient.h"
#include "shell/WFProductInfo.h"
#include "shell/WFServerSettings.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <vector>

namespace {

constexpr char kBundleVersionKey[] = "CFBundleVersion";
constexpr char kProductVersionKey[] = "productVersion";
constexpr char kReleaseNotesKey[] = "productReleaseNotes";
constexpr int kConnectMs = 20000;
constexpr int kTotalMs = 60000;

enum class Kind { Number, Dot, Letters };
struct Token {
    Kind kind;
    QString text;
};

// Splits a version into runs: "3.0b12" gives 3, ".", 0, "b", 12. Whatever is neither digit nor
// point, blanks and hyphens included, counts as letters, and an empty string gives no tokens.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('.')) {
            tokens.push_back({Kind::Dot, QStringLiteral(".")});
            ++i;
            continue;
        }
        const bool digit = c.isDigit();
        qsizetype j = i + 1;
        while (j < s.size() && s.at(j) != QLatin1Char('.') && s.at(j).isDigit() == digit)
            ++j;
        tokens.push_back({digit ? Kind::Number : Kind::Letters, s.mid(i, j - i)});
        i = j;
    }
    return tokens;
}

// Only the order of these values matters, since compareTokens() uses the sign of their difference.
int rank(Kind k)
{
    switch (k) {
    case Kind::Number:
        return 2;
    case Kind::Dot:
        return 1;
    case Kind::Letters:
    default:
        return 0;
    }
}

// Compares digit runs by value without overflow: leading zeros dropped,
// then the longer run is larger, then text order.
int compareNumbers(const QString& a, const QString& b)
{
    auto strip = [](const QString& s) {
        qsizetype i = 0;
        // Stops before the last character, so "000" becomes "0" and not an empty string.
        while (i + 1 < s.size() && s.at(i) == QLatin1Char('0'))
            ++i;
        return s.mid(i);
    };
    const QString x = strip(a), y = strip(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

// <0 when a is older than b, 0 when equal, >0 when newer.
int compareTokens(const std::vector<Token>& a, const std::vector<Token>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The first differing kind decides: "3.0.1" against "3.0b1" meets "." and "b" at the
        // fourth token, 1 - 0, so the first is newer.
        if (a[i].kind != b[i].kind)
            return rank(a[i].kind) - rank(b[i].kind);
        if (a[i].kind == Kind::Number) {
            if (const int c = compareNumbers(a[i].text, b[i].text))
                return c;
        } else if (a[i].kind == Kind::Letters) {
            if (const int c = a[i].text.compare(b[i].text, Qt::CaseSensitive))
                return c;
        }
    }
    if (a.size() == b.size())
        return 0;
    // All shared tokens are equal here, so the first extra one decides. "3.0.1" is newer than
    // "3.0" because "." follows, while "3.0b" is older. The sign is turned round when b is the
    // longer one.
    const bool aLonger = a.size() > b.size();
    const Token& extra = aLonger ? a[n] : b[n];
    // A letter suffix (3.0b) is a pre-release of the shorter version.
    const int longerIsNewer = extra.kind == Kind::Letters ? -1 : 1;
    return aLonger ? longerIsNewer : -longerIsNewer;
}

} // namespace

// Shared by the client and its worker, so the flag can still be read after the client is
// destroyed.
struct WFVersionCheckClient::State {
    std::atomic<bool> abandoned{false};
};

WFVersionCheckClient::WFVersionCheckClient(Delegate* delegate) : delegate_(delegate) {}

WFVersionCheckClient::~WFVersionCheckClient()
{
    // Set before the members are destroyed, so a result already queued for the main thread finds
    // the flag and leaves the client alone.
    if (state_)
        state_->abandoned = true;
}

bool WFVersionCheckClient::isNewerVersion(const QString& remote, const QString& running)
{
    return compareTokens(tokenize(remote), tokenize(running)) > 0;
}

int WFVersionCheckClient::compareVersions(const QString& remote, const QString& running)
{
    // A remote version older than the running one also counts as up to date.
    return isNewerVersion(remote, running) ? kNewVersion : kUpToDate;
}

WFVersionCheckClient::Outcome WFVersionCheckClient::runCheck(const QString& address, const QString& runningVersion,
                                                             int idleMs, std::function<bool()> stop)
{
    Outcome out;
    // The code is set ahead of each stage, so an early return carries the failure of the stage it
    // stopped in.
    out.code = kFailedNoAddress;
    if (address.isEmpty() || runningVersion.isEmpty())
        return out;
    auto client = kit::net::HttpClient::URLHandleUsingCache(QUrl(address), false);
    if (!client)
        return out;
    out.code = kFailedLoading;
    client->setUserAgent(WFProductInfo::userAgent());
    client->setConnectTimeout(kConnectMs);
    client->setTotalTimeout(kTotalMs);
    client->setIdleTimeout(idleMs);
    client->setFollowsRedirectsOnSameHostOnly(true);
    client->setMaximumSize(kMaxFileSize);
    client->setStopCondition(std::move(stop));
    const std::optional<QByteArray> body = client->loadInForeground();
    // A body with another status is refused too, so an error page is not parsed as a version file.
    if (!body || client->statusCode() != 200)
        return out;
    return readReply(*body, runningVersion);
}

WFVersionCheckClient::Outcome WFVersionCheckClient::readReply(const QByteArray& body, const QString& runningVersion)
{
    Outcome out;
    out.code = kFailedLoading;
    const std::optional<QVariant> plist = kit::PropertyList::fromData(body, nullptr, kMaxFileSize);
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap dict = plist->toMap();
    const QVariant version = dict.value(QLatin1String(kProductVersionKey));
    // An absent key gives an invalid variant, so a missing version and one of the wrong type end
    // alike.
    if (version.typeId() != QMetaType::QString) {
        out.code = kFailedNoVersion;
        return out;
    }
    const QVariant notes = dict.value(QLatin1String(kReleaseNotesKey));
    out.ok = true;
    out.newVersion = version.toString();
    out.releaseNotes = notes.typeId() == QMetaType::QString ? notes.toString() : QString();
    out.code = compareVersions(out.newVersion, runningVersion);
    return out;
}

bool WFVersionCheckClient::checkVersion(const QString& runningVersion)
{
    if (checking_)
        return false;
    QString running = runningVersion;
    // If the bundle has no string either, the version stays empty and runCheck() fails with
    // kFailedNoAddress, so the caller still hears of it through the delegate.
    if (running.isEmpty()) {
        const QVariant v = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QLatin1String(kBundleVersionKey));
        running = v.typeId() == QMetaType::QString ? v.toString() : QString();
    }
    // Settings and bundle are read here, before the thread starts, and the worker gets copies.
    const QString address = WFServerSettings::versionFileAddress();
    checking_ = true;
    auto state = std::make_shared<State>();
    state_ = state;
    // The worker holds only the shared state; a client that went away
    // meanwhile is never called.
    workers_.start([this, state, address, running] {
        // The client's going cancels: its thread ends within a second.
        const Outcome outcome = runCheck(address, running, kIdleMs, [this] { return workers_.isCancelled(); });
        // After the application object has gone nobody is left to tell.
        if (!QCoreApplication::instance())
            return;
        kit::performOnMainThread(
            [this, state, outcome] {
                // This test must come before any use of the client. It relies on the client being
                // destroyed on the main thread, so that it can't go between the test and the calls
                // below.
                if (state->abandoned.load())
                    return;
                // Cleared before the delegate is called, so the delegate may start another check
                // from its callback. A failed check leaves the version and notes of an earlier one
                // in place.
                checking_ = false;
                state_.reset();
                if (outcome.ok) {
                    newVersion_ = outcome.newVersion;
                    releaseNotes_ = outcome.releaseNotes;
                    if (delegate_)
                        delegate_->versionCheckFinished(outcome.code);
                } else if (delegate_) {
                    delegate_->versionCheckFailed(outcome.code);
                }
            },
            false);
    }, "Version check");
    // True means only that the check was started; its result comes later.
    return true;
}
