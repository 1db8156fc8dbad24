#include "kit/foundation/ScriptHost.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

namespace kit {

namespace {

constexpr char kVersionKey[] = "v";
constexpr char kResultKey[] = "result";
constexpr char kDataKey[] = "data";
// How long one wait for output lasts, so that standard error is drained
// (and capped) while the helper runs.
constexpr int kSliceMs = 20;

struct Budget {
    int items = 0;
};

bool withinLimits(const QJsonValue& value, int depth, Budget& budget)
{
    if (depth > ScriptHost::kMaxDepth)
        return false;
    if (value.isString())
        return value.toString().size() <= ScriptHost::kMaxStringBytes;
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        budget.items += int(list.size());
        if (budget.items > ScriptHost::kMaxItems)
            return false;
        for (const QJsonValue& item : list) {
            if (!withinLimits(item, depth + 1, budget))
                return false;
        }
        return true;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        budget.items += int(object.size());
        if (budget.items > ScriptHost::kMaxItems)
            return false;
        if (object.size() == 1 && object.contains(QLatin1String(kDataKey)) &&
            object.value(QLatin1String(kDataKey)).isString()) {
            // Base64 holds three bytes in four characters.
            return object.value(QLatin1String(kDataKey)).toString().size() / 4 * 3 <= ScriptHost::kMaxDataBytes;
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().size() > ScriptHost::kMaxStringBytes || !withinLimits(it.value(), depth + 1, budget))
                return false;
        }
        return true;
    }
    return true;
}

void logFailure(const QString& program, const QString& handler, const QString& why, const QByteArray& errors)
{
    QString line = QStringLiteral("Helper %1 %2: %3").arg(program, handler, why);
    if (!errors.isEmpty())
        line += QStringLiteral(": ") + QString::fromUtf8(errors).trimmed();
    kit::log(line);
}

} // namespace

std::optional<QJsonValue> ScriptHost::call(const QString& program, const QString& handler, const QStringList& args,
                                           const ScriptCallOptions& options)
{
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{handler} + args);
    process.setStandardInputFile(QProcess::nullDevice());
    const QString folder = Paths::temporaryFolder();
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(options.timeoutMs)) {
        logFailure(program, handler, QStringLiteral("could not start"), {});
        return std::nullopt;
    }

    QByteArray output;
    QByteArray errors;
    QElapsedTimer clock;
    clock.start();
    auto drain = [&] {
        output += process.readAllStandardOutput();
        const QByteArray more = process.readAllStandardError();
        if (errors.size() < kLoggedErrorBytes)
            errors += more.left(kLoggedErrorBytes - errors.size());
    };
    auto stop = [&](const QString& why) {
        process.kill();
        process.waitForFinished(-1);
        logFailure(program, handler, why, errors);
        return std::nullopt;
    };
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = options.timeoutMs - clock.elapsed();
        if (left <= 0)
            return stop(QStringLiteral("timed out"));
        process.waitForReadyRead(int(std::min<qint64>(left, kSliceMs)));
        drain();
        if (output.size() > options.maxOutputBytes)
            return stop(QStringLiteral("reply too large"));
    }
    drain();
    if (output.size() > options.maxOutputBytes) {
        logFailure(program, handler, QStringLiteral("reply too large"), errors);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        logFailure(program, handler, QStringLiteral("crashed"), errors);
        return std::nullopt;
    }
    if (process.exitCode() != 0) {
        logFailure(program, handler, QStringLiteral("exit status %1").arg(process.exitCode()), errors);
        return std::nullopt;
    }
    std::optional<QJsonValue> result = parseReply(output);
    if (!result)
        logFailure(program, handler, QStringLiteral("unreadable reply"), errors);
    return result;
}

std::optional<QJsonValue> ScriptHost::parseReply(const QByteArray& output)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject reply = document.object();
    const QJsonValue version = reply.value(QLatin1String(kVersionKey));
    if (!version.isDouble() || version.toDouble() != kReplyVersion || !reply.contains(QLatin1String(kResultKey)))
        return std::nullopt;
    const QJsonValue result = reply.value(QLatin1String(kResultKey));
    Budget budget;
    if (!withinLimits(result, 1, budget))
        return std::nullopt;
    return result;
}

QJsonArray ScriptHost::listOf(const QJsonValue& value) { return value.isArray() ? value.toArray() : QJsonArray(); }

bool ScriptHost::isData(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return object.size() == 1 && object.value(QLatin1String(kDataKey)).isString();
}

QByteArray ScriptHost::dataOf(const QJsonValue& value)
{
    if (!isData(value))
        return {};
    const QByteArray text = value.toObject().value(QLatin1String(kDataKey)).toString().toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > kMaxDataBytes)
        return {};
    return decoded.decoded;
}

std::optional<QString> ScriptHost::textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers in the 64-bit range, [-2^63, 2^63) (both bounds exact
        // as doubles), print in full. The range is checked on the double:
        // converting one outside it is undefined.
        constexpr double kLowest = -9223372036854775808.0;
        constexpr double kPastHighest = 9223372036854775808.0;
        if (d >= kLowest && d < kPastHighest && d == std::trunc(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    default: return std::nullopt;
    }
}

QString ScriptHost::stringItem(const QJsonArray& list, int index)
{
    if (index < 0 || index >= list.size())
        return QString();
    return textOf(list.at(index)).value_or(QString());
}

QStringList ScriptHost::stringArray(const QJsonArray& list)
{
    QStringList strings;
    strings.reserve(list.size());
    for (int i = 0; i < list.size(); ++i)
        strings.append(stringItem(list, i));
    return strings;
}

QJsonValue ScriptHost::dataValue(const QByteArray& bytes)
{
    return QJsonObject{{QLatin1String(kDataKey), QString::fromLatin1(bytes.toBase64())}};
}

} // namespace kit
