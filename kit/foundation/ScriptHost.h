// Runs a helper program once per call and reads its typed reply. The helper
// programs stand in for the compiled scripts that talk to music and photo
// libraries: a call is "program handler args..." (an argument vector, never a
// shell), and the reply is one JSON object {"v":1,"result":...} on standard
// output with exit status 0. Bytes travel as {"data":"<base64>"}.
//
// Every failure (the program missing, a non-zero exit, a signal, the time-out,
// output over the cap, bad JSON, another version, a reply over the limits)
// reads as no result. Callable from any thread; the calling thread blocks for
// at most the time-out, without running an event loop.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace kit {

struct ScriptCallOptions {
    int timeoutMs = 20000;
    qint64 maxOutputBytes = qint64(64) << 20;
};

class ScriptHost {
public:
    // Limits on a reply, checked before anyone reads it.
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxItems = 100000;
    static constexpr int kMaxStringBytes = 64 * 1024;
    static constexpr qint64 kMaxDataBytes = qint64(16) << 20;
    static constexpr int kLoggedErrorBytes = 4096;
    static constexpr int kReplyVersion = 1;

    // The reply's "result", or none when the call failed in any way.
    static std::optional<QJsonValue> call(const QString& program, const QString& handler,
                                          const QStringList& args = {}, const ScriptCallOptions& options = {});

    // Parses a helper's standard output; none unless it is a reply of this
    // version within the limits.
    static std::optional<QJsonValue> parseReply(const QByteArray& output);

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
    // The item at index as text, else the empty string.
    static QString stringItem(const QJsonArray& list, int index);
    // Every item as text (the empty string where there is none).
    static QStringList stringArray(const QJsonArray& list);
    // The data of {"data": ...} as a JSON value, for helpers.
    static QJsonValue dataValue(const QByteArray& bytes);
};

} // namespace kit
