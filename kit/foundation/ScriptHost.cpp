/*
 * Runs helper programs and turns the JSON they print into values within fixed limits.
 * ScriptHost::call() starts one process per call and reads its output to the end; a ScriptSession
 * keeps one process open and exchanges one line per call. Both go through Child, which owns the
 * process and its buffers, and then through parseReply(), which checks the envelope and has
 * bounded() trim the result. The remaining functions turn an accepted value into text, lists or
 * bytes.
 */
#include "kit/foundation/ScriptHost.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <limits>

namespace kit {

namespace {

constexpr char kVersionKey[] = "v";
constexpr char kResultKey[] = "result";
constexpr char kDataKey[] = "data";
// How long one wait for output lasts, so that standard error is drained
// (and capped) and a cancel is noticed while the helper runs.
constexpr int kSliceMs = 20;
// How long a session's helper has to end by itself once its input closes.
constexpr int kSessionEndMs = 1000;

// One Budget serves a whole reply, so items add up over all nested containers rather than per
// container. A change in cut across a nested call tells the caller that the value came back
// altered.
struct Budget {
    int items = 0;
    int cut = 0;
};

// A cut that keeps a surrogate pair whole.
QString cutText(const QString& text)
{
    // Needs text longer than the limit, as bounded() ensures, or at(n - 1) could read past the
    // end. Sizes here count UTF-16 units.
    qsizetype n = ScriptHost::kMaxStringBytes;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// The value within the limits: over-long strings cut, over-large data
// dropped; none when it is nested too deep or holds too many items. What
// needs no change is answered as it is, without a copy.
std::optional<QJsonValue> bounded(const QJsonValue& value, int depth, Budget& budget)
{
    // The result itself is depth 1, and each array or object around a value adds one.
    if (depth > ScriptHost::kMaxDepth)
        return std::nullopt;
    if (value.isString()) {
        if (value.toString().size() <= ScriptHost::kMaxStringBytes)
            return value;
        ++budget.cut;
        return QJsonValue(cutText(value.toString()));
    }
    if (value.isArray()) {
        QJsonArray list = value.toArray();
        // Counted before the elements are visited, so an over-long list is refused without walking
        // it. The refusal passes up through every level and drops the whole result.
        budget.items += int(list.size());
        if (budget.items > ScriptHost::kMaxItems)
            return std::nullopt;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const int before = budget.cut;
            const std::optional<QJsonValue> item = bounded(list.at(i), depth + 1, budget);
            if (!item)
                return std::nullopt;
            // Writing an element back detaches the shared array, so it is done only when the
            // element changed.
            if (budget.cut != before)
                list.replace(i, *item);
        }
        return list;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        budget.items += int(object.size());
        if (budget.items > ScriptHost::kMaxItems)
            return std::nullopt;
        // Must come before the walk over the members, which would shorten long base64 text as an
        // ordinary string and so damage the data.
        if (ScriptHost::isData(value)) {
            // Base64 holds three bytes in four characters.
            if (object.value(QLatin1String(kDataKey)).toString().size() / 4 * 3 <= ScriptHost::kMaxDataBytes)
                return value;
            // The empty string put in its place no longer has the data shape, so dataOf() answers
            // no bytes for it.
            ++budget.cut;
            return QJsonValue(QString());
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            // An over-long key refuses the result, where an over-long string value is only cut:
            // two shortened keys could become the same one.
            if (it.key().size() > ScriptHost::kMaxStringBytes)
                return std::nullopt;
            const int before = budget.cut;
            const std::optional<QJsonValue> item = bounded(it.value(), depth + 1, budget);
            if (!item)
                return std::nullopt;
            if (budget.cut != before)
                it.value() = *item;
        }
        return object;
    }
    return value;
}

void logFailure(const QString& program, const QString& handler, const QString& why, const QByteArray& errors)
{
    QString line = QStringLiteral("Helper %1 %2: %3").arg(program, handler, why);
    if (!errors.isEmpty())
        line += QStringLiteral(": ") + QString::fromUtf8(errors).trimmed();
    kit::log(line);
}

void logCut(const QString& program, const QString& handler, int cut)
{
    if (cut > 0)
        kit::log(QStringLiteral("Helper %1 %2: %3 values over the limits cut or dropped").arg(program, handler).arg(cut));
}

// Cancelled and None have no text; ScriptHost::call() and ScriptSession::call() do not log a
// cancel.
QString whyFailed(ScriptFailure failure, int exitCode)
{
    switch (failure) {
    case ScriptFailure::NotStarted: return QStringLiteral("could not start");
    case ScriptFailure::TimedOut: return QStringLiteral("timed out");
    case ScriptFailure::TooLarge: return QStringLiteral("reply too large");
    case ScriptFailure::Crashed: return QStringLiteral("crashed");
    case ScriptFailure::ExitStatus: return QStringLiteral("exit status %1").arg(exitCode);
    case ScriptFailure::Unreadable: return QStringLiteral("unreadable reply");
    case ScriptFailure::Cancelled:
    case ScriptFailure::None: break;
    }
    return QString();
}

} // namespace

// One helper process and what it has written so far. Standard error is kept
// up to the logged amount and the rest thrown away, so the helper never
// blocks on a full pipe.
struct ScriptSession::Child {
    QProcess process;
    QByteArray output;
    QByteArray errors;
    QElapsedTimer clock;

    bool start(const QString& program, const QStringList& arguments, bool withInput, int timeoutMs)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        // A helper that reads its input then meets end of file at once instead of waiting for text
        // that nobody sends.
        if (!withInput)
            process.setStandardInputFile(QProcess::nullDevice());
        const QString folder = Paths::temporaryFolder();
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        process.start(withInput ? QIODevice::ReadWrite : QIODevice::ReadOnly);
        // The callers start the clock after this, so starting may take up to timeoutMs on its own
        // before the time of the call begins to run.
        return process.waitForStarted(timeoutMs);
    }

    void drain()
    {
        output += process.readAllStandardOutput();
        // Everything waiting is read, even when little or none of it is kept. With a cap of 100
        // and 90 bytes held, 30 new bytes add 10 and the other 20 are dropped.
        const QByteArray more = process.readAllStandardError();
        if (errors.size() < ScriptHost::kLoggedErrorBytes)
            errors += more.left(ScriptHost::kLoggedErrorBytes - errors.size());
    }

    void kill()
    {
        process.kill();
        // Waits without a limit, so that the process has really ended before its exit code is read
        // or the QProcess is destroyed.
        process.waitForFinished(-1);
    }

    // Reads until `ready` holds (checked after every read), the helper ends,
    // the output passes the cap, the time of the call runs out or the call
    // is cancelled. Answers None for ready (or ended, without `ready`).
    ScriptFailure wait(const std::function<bool()>& ready, const ScriptCallOptions& options)
    {
        for (;;) {
            // Tested before the process state and the time left, so a complete reply already in
            // the buffer counts even if the helper has just ended or the time has just run out.
            if (ready && ready())
                return ScriptFailure::None;
            if (output.size() > options.maxOutputBytes)
                return ScriptFailure::TooLarge;
            if (process.state() == QProcess::NotRunning) {
                // Output written just before the end may still be unread, so one last read comes
                // before judging the reply.
                drain();
                if (ready && !ready())
                    return ScriptFailure::Unreadable;
                return output.size() > options.maxOutputBytes ? ScriptFailure::TooLarge : ScriptFailure::None;
            }
            if (options.cancel && options.cancel->load())
                return ScriptFailure::Cancelled;
            const qint64 left = options.timeoutMs - clock.elapsed();
            if (left <= 0)
                return ScriptFailure::TimedOut;
            // Sleeps for the shorter of the slice and the time left: 500 ms left waits at most 20,
            // 7 ms left at most 7.
            process.waitForReadyRead(int(std::min<qint64>(left, kSliceMs)));
            drain();
        }
    }
};

std::optional<QJsonValue> ScriptHost::call(const QString& program, const QString& handler, const QStringList& args,
                                           const ScriptCallOptions& options, ScriptFailure* failure)
{
    ScriptFailure ignored = ScriptFailure::None;
    // Lets the code below set the reason without testing for a null pointer each time.
    ScriptFailure& why = failure ? *failure : ignored;
    why = ScriptFailure::None;
    if (program.isEmpty()) {
        why = ScriptFailure::NotStarted;
        return std::nullopt;
    }
    ScriptSession::Child child;
    if (!child.start(program, QStringList{handler} + args, false, options.timeoutMs)) {
        why = ScriptFailure::NotStarted;
        logFailure(program, handler, whyFailed(why, 0), {});
        return std::nullopt;
    }
    child.clock.start();
    // With no ready test, None means only that the helper ended within the limits; how it ended is
    // checked next.
    why = child.wait(nullptr, options);
    if (why == ScriptFailure::None) {
        // Looked at before the exit code, which means something only after a normal exit.
        if (child.process.exitStatus() != QProcess::NormalExit)
            why = ScriptFailure::Crashed;
        else if (child.process.exitCode() != 0)
            why = ScriptFailure::ExitStatus;
    } else {
        child.kill();
    }
    if (why != ScriptFailure::None) {
        if (why != ScriptFailure::Cancelled)
            logFailure(program, handler, whyFailed(why, child.process.exitCode()), child.errors);
        return std::nullopt;
    }
    int cut = 0;
    // The whole output has to be one JSON document, so any other text the helper prints makes the
    // reply unreadable.
    std::optional<QJsonValue> result = parseReply(child.output, &cut);
    if (!result) {
        why = ScriptFailure::Unreadable;
        logFailure(program, handler, whyFailed(why, 0), child.errors);
    }
    logCut(program, handler, cut);
    return result;
}

std::optional<QJsonValue> ScriptHost::parseReply(const QByteArray& output, int* cut)
{
    // Set before the early returns, so that a caller logging the count after a refused reply reads
    // zero.
    if (cut)
        *cut = 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject reply = document.object();
    const QJsonValue version = reply.value(QLatin1String(kVersionKey));
    // The key is tested with contains() because a null result is a proper answer: it comes back as
    // a null value, while a missing key answers nullopt.
    if (!version.isDouble() || version.toDouble() != kReplyVersion || !reply.contains(QLatin1String(kResultKey)))
        return std::nullopt;
    Budget budget;
    std::optional<QJsonValue> result = bounded(reply.value(QLatin1String(kResultKey)), 1, budget);
    if (cut)
        *cut = budget.cut;
    return result;
}

// ---- sessions

ScriptSession::ScriptSession(const QString& program, const ScriptCallOptions& options)
    : program_(program), options_(options)
{
    // The session then stays closed, and each call() on it answers NotStarted.
    if (program.isEmpty())
        return;
    child_ = std::make_unique<Child>();
    if (!child_->start(program, {QString::fromLatin1(kSessionHandler)}, true, options.timeoutMs)) {
        child_.reset();
        logFailure(program, QString::fromLatin1(kSessionHandler), whyFailed(ScriptFailure::NotStarted, 0), {});
        return;
    }
    // The opening reply; a helper without sessions fails here, quietly,
    // and its caller calls it once per handler instead.
    ScriptFailure failure = ScriptFailure::None;
    const std::optional<QJsonValue> hello = call(QString(), {}, &failure);
    if (!hello || hello->toString() != QLatin1String(kSessionHandler)) {
        // call() has already dropped the child if the wait failed. It is still there when a line
        // came but was too large, unreadable or not the expected greeting.
        if (child_)
            child_->kill();
        child_.reset();
    }
}

ScriptSession::~ScriptSession()
{
    if (!child_)
        return;
    // End of input ends the helper; one that lingers is killed.
    child_->process.closeWriteChannel();
    if (!child_->process.waitForFinished(kSessionEndMs))
        child_->kill();
}

bool ScriptSession::isOpen() const { return child_ != nullptr; }

// Sends one line and reads one line: handler "title" with argument "3" writes ["title","3"]. A
// failed wait closes the session for good, while a reply that is too large or unreadable fails
// this call alone, since its line has been taken whole from the buffer.
std::optional<QJsonValue> ScriptSession::call(const QString& handler, const QStringList& args, ScriptFailure* failure)
{
    ScriptFailure ignored = ScriptFailure::None;
    ScriptFailure& why = failure ? *failure : ignored;
    why = ScriptFailure::None;
    if (!child_) {
        why = ScriptFailure::NotStarted;
        return std::nullopt;
    }
    Child& c = *child_;
    // Each call gets the full timeoutMs, and error text gathered by earlier calls is not logged
    // again.
    c.clock.start();
    c.errors.clear();
    // The empty handler is the opening: nothing is asked, the first line is read.
    if (!handler.isEmpty()) {
        QJsonArray request{handler};
        for (const QString& arg : args)
            request.append(arg);
        // Compact JSON escapes line breaks inside strings, so the added one is the only one and
        // marks the end of the request.
        c.process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        c.process.waitForBytesWritten(options_.timeoutMs);
    }
    // Reads up to the end of the reply's line. Past the cap the line is
    // thrown away as it comes, and only that call fails.
    qsizetype scanned = 0;
    // Stays set once the cap is passed. With a cap of 100, chunks of 60 and 60 bytes reach 120 and
    // are cleared; a last chunk of 30 ending the line would fit by itself, yet the call still
    // fails.
    bool tooLarge = false;
    qsizetype end = -1;
    const auto ready = [&] {
        end = c.output.indexOf('\n', scanned);
        if (end >= 0) {
            tooLarge = tooLarge || end > options_.maxOutputBytes;
            return true;
        }
        if (c.output.size() > options_.maxOutputBytes) {
            tooLarge = true;
            c.output.clear();
        }
        // The next search starts where this one stopped, so no byte is searched twice; after a
        // clear it starts again at 0.
        scanned = c.output.size();
        return false;
    };
    ScriptCallOptions unbounded = options_;
    // The cap is handled in ready() instead, because a TooLarge from wait() would end up killing
    // the helper below.
    unbounded.maxOutputBytes = std::numeric_limits<qint64>::max();
    why = c.wait(ready, unbounded);
    if (why != ScriptFailure::None) {
        // Here Unreadable means that the helper ended before finishing its line. That is reported
        // as ExitStatus even when the status is 0.
        if (why == ScriptFailure::Unreadable)
            why = c.process.exitStatus() == QProcess::NormalExit ? ScriptFailure::ExitStatus : ScriptFailure::Crashed;
        if (why != ScriptFailure::Cancelled && !handler.isEmpty())
            logFailure(program_, handler, whyFailed(why, c.process.exitCode()), c.errors);
        // After a timeout or a cancel the helper might still answer, and the next call would take
        // that late line for its own reply. The reference c dangles after the reset, so nothing
        // may use it from there on.
        c.kill();
        child_.reset();
        return std::nullopt;
    }
    const QByteArray line = c.output.left(end);
    // Removes the line break too, and does so before the size check, so that the next call does
    // not start on the rest of this reply.
    c.output.remove(0, end + 1);
    if (tooLarge) {
        why = ScriptFailure::TooLarge;
        logFailure(program_, handler, whyFailed(why, 0), c.errors);
        return std::nullopt;
    }
    int cut = 0;
    std::optional<QJsonValue> result = ScriptHost::parseReply(line, &cut);
    if (!result) {
        why = ScriptFailure::Unreadable;
        if (!handler.isEmpty())
            logFailure(program_, handler, whyFailed(why, 0), c.errors);
    }
    logCut(program_, handler, cut);
    return result;
}

// Anything but an array gives an empty list, so a caller can loop over the answer without checking
// its type.
QJsonArray ScriptHost::listOf(const QJsonValue& value) { return value.isArray() ? value.toArray() : QJsonArray(); }

// The object must hold that one member and nothing else: {"data":"TWFu"} is data, but with a
// second member it is an ordinary object.
bool ScriptHost::isData(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return object.size() == 1 && object.value(QLatin1String(kDataKey)).isString();
}

// Decodes "TWFu" to the three bytes "Man". An empty answer can mean empty data, a value of another
// shape, a character outside base64 or too many bytes; the caller cannot tell which.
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

// Null, arrays and objects have no text and answer nullopt, which differs from an empty string.
std::optional<QString> ScriptHost::textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Whole numbers in the 64-bit range print in full.
        const double d = value.toDouble();
        // Tried first because 15 digits would round a long whole number: 1234567890123456 would
        // print as 1.23456789012346e+15.
        if (const std::optional<qint64> whole = wholeNumberOf(d))
            return QString::number(*whole);
        return QString::number(d, 'g', 15);
    }
    default: return std::nullopt;
    }
}

// An index out of range and an item without text both give an empty string.
QString ScriptHost::stringItem(const QJsonArray& list, int index)
{
    if (index < 0 || index >= list.size())
        return QString();
    return textOf(list.at(index)).value_or(QString());
}

// Items without text keep their place as empty strings, so indexes still match the list: ["a",
// null, 2] gives "a", "" and "2".
QStringList ScriptHost::stringArray(const QJsonArray& list)
{
    QStringList strings;
    strings.reserve(list.size());
    for (int i = 0; i < list.size(); ++i)
        strings.append(stringItem(list, i));
    return strings;
}

// Builds the shape that isData() recognises and dataOf() decodes. The size is not limited here,
// but dataOf() answers nothing above kMaxDataBytes.
QJsonValue ScriptHost::dataValue(const QByteArray& bytes)
{
    return QJsonObject{{QLatin1String(kDataKey), QString::fromLatin1(bytes.toBase64())}};
}

} // namespace kit
