// Runs a helper program once per call and reads its typed reply. The helper
// programs stand in for the compiled scripts that talk to music and photo
// libraries: a call is "program handler args..." (an argument vector, never a
// shell), and the reply is one JSON object {"v":1,"result":...} on standard
// output with exit status 0. Bytes travel as {"data":"<base64>"}.
//
// Every failure (the program missing, a non-zero exit, a signal, the time-out,
// output over the cap, bad JSON, another version, a reply nested too deep or
// with too many items) reads as no result. A string over the limit is cut and
// bytes over the limit are dropped (an empty string): one oversized value
// costs that value, not the reply. Callable from any thread; the calling
// thread blocks for at most the time-out, without running an event loop.
//
// A helper that keeps a session ("program session", ScriptSession) answers
// many calls in one run: it reads what it needs once, which is what makes a
// large library import quickly.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace kit {

struct ScriptCallOptions {
    int timeoutMs = 20000;
    qint64 maxOutputBytes = qint64(64) << 20;
    // Set from another thread to end the call early: the helper is killed
    // within a few milliseconds and the call fails as cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// Why a call gave no result.
enum class ScriptFailure { None, NotStarted, TimedOut, TooLarge, Crashed, ExitStatus, Unreadable, Cancelled };

class ScriptHost {
public:
    // Limits on a reply, checked before anyone reads it.
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxItems = 100000;
    static constexpr int kMaxStringBytes = 64 * 1024;
    static constexpr qint64 kMaxDataBytes = qint64(16) << 20;
    static constexpr int kLoggedErrorBytes = 4096;
    static constexpr int kReplyVersion = 1;

    // The reply's "result", or none when the call failed in any way; the
    // reason goes to `failure` when given.
    static std::optional<QJsonValue> call(const QString& program, const QString& handler,
                                          const QStringList& args = {}, const ScriptCallOptions& options = {},
                                          ScriptFailure* failure = nullptr);

    // Parses a helper's standard output; none unless it is a reply of this
    // version within the limits. Over-long strings are cut and over-large
    // data dropped; `cut` (when given) counts them.
    static std::optional<QJsonValue> parseReply(const QByteArray& output, int* cut = nullptr);

    // ---- typed readers of a result
    // The items of a list; empty for anything else.
    static QJsonArray listOf(const QJsonValue& value);
    // Whether the value is {"data": ...}.
    static bool isData(const QJsonValue& value);
    // The bytes of {"data":"<base64>"}; empty when the value is no such
    // object or the text is not base64.
    static QByteArray dataOf(const QJsonValue& value);
    // The text form of a value: strings as they are, numbers in their
    // shortest form, truth values as "true" or "false"; none for lists,
    // objects and null.
    static std::optional<QString> textOf(const QJsonValue& value);
    // A number as the whole 64-bit number it is, when it is one in
    // [-2^63, 2^63) (both bounds exact as doubles); none otherwise, NaN and
    // the infinities included. The range is checked on the double, since
    // converting one outside it is undefined. constexpr, so that where the
    // compiler evaluates it an undefined conversion does not build at all.
    static constexpr std::optional<qint64> wholeNumberOf(double d)
    {
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return std::nullopt;
        const qint64 whole = qint64(d);
        if (double(whole) != d)
            return std::nullopt;
        return whole;
    }
    // The item at index as text, else the empty string.
    static QString stringItem(const QJsonArray& list, int index);
    // Every item as text (the empty string where there is none).
    static QStringList stringArray(const QJsonArray& list);
    // The data of {"data": ...} as a JSON value, for helpers.
    static QJsonValue dataValue(const QByteArray& bytes);
};

// One run of a helper that answers many calls: "program session" is started
// with a pipe on its standard input; it opens with the reply "session", then
// answers each request line (a JSON list: the handler, then its arguments)
// with one reply line of the form above. The time-out and the output cap
// apply to each call; a reply over the cap fails that call alone. A helper
// that does not keep sessions simply fails to open one.
//
// Used from one thread, the one that made it; the cancel flag of the options
// ends a waiting call from any thread (and the session with it).
class ScriptSession {
public:
    static constexpr char kSessionHandler[] = "session";

    explicit ScriptSession(const QString& program, const ScriptCallOptions& options = {});
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

    // Whether the helper opened the session and has not failed since.
    bool isOpen() const;
    std::optional<QJsonValue> call(const QString& handler, const QStringList& args = {},
                                   ScriptFailure* failure = nullptr);

private:
    friend class ScriptHost; // one call runs in the same process wrapper
    struct Child;
    QString program_;
    ScriptCallOptions options_;
    std::unique_ptr<Child> child_;
};

} // namespace kit
