// A stand-in helper program for the tests: it plays the replies of the JSON
// table "<program>.json" beside it. Each handler's entry may hold
//   "result": the reply's result, printed as {"v":1,"result":...}
//   "raw": text printed as it is (bad JSON, another version)
//   "exit": the exit status, "crash": true to die of a signal,
//   "sleep": milliseconds to wait first, "flood": bytes of output,
//   "echo": true to answer the arguments as a list,
//   "rows": a row template for "tracks" ("{n}" becomes the 1-based index),
//   "emptyFrom": the first index from which "tracks" answers no rows,
//   "bloat": {"row": n, "bytes": b} adds a string of b bytes to row n,
//   "pictures": {"count": c, "bytes": b}: in "tracks", each row n up to c
//   gets a last cell naming picture n ({"cover": its SHA-256}); in "cover",
//   the picture with the hash asked for is answered. Picture n is b bytes:
//   a JPEG's first bytes, then noise seeded by n.
// A top-level "log" names a file that gets one line per call (a session's
// opening too), and a top-level "session": true makes the helper keep
// sessions: "session" opens one, and each line of standard input is a call
// answered by one line.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void print(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QByteArray reply(const QJsonValue& result)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("result"), result}})
        .toJson(QJsonDocument::Compact);
}

QByteArray picture(qint64 n, qint64 bytes)
{
    QByteArray out("\xFF\xD8\xFF\xE0", 4);
    out.reserve(bytes);
    quint64 x = quint64(n) * 0x9E3779B97F4A7C15ull + 1;
    while (out.size() < bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out.append(char(x & 0xff));
    }
    out.truncate(bytes);
    return out;
}

QString hashOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The picture with that hash among the first `count`, found once per run.
QByteArray pictureWithHash(const QString& hash, qint64 count, qint64 bytes)
{
    static QHash<QString, qint64> known;
    static qint64 hashed = 0;
    for (; !known.contains(hash) && hashed < count; ++hashed)
        known.insert(hashOf(picture(hashed + 1, bytes)), hashed + 1);
    const auto it = known.constFind(hash);
    return it == known.constEnd() ? QByteArray() : picture(*it, bytes);
}

QJsonValue fill(const QJsonValue& value, qint64 n)
{
    if (value.isString())
        return value.toString().replace(QStringLiteral("{n}"), QString::number(n));
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(fill(v, n));
        return out;
    }
    return value;
}

void log(const QJsonObject& table, const QString& handler, const QStringList& args)
{
    if (!table.contains(QStringLiteral("log")))
        return;
    QFile log(table.value(QStringLiteral("log")).toString());
    if (log.open(QIODevice::Append))
        log.write((QStringList{handler} + args).join(QChar(0x1f)).toUtf8() + '\n');
}

// Answers one call: what it prints, and the exit status it asks for.
int answer(const QJsonObject& table, const QString& handler, const QStringList& args, QByteArray& out)
{
    log(table, handler, args);
    const QJsonObject entry = table.value(handler).toObject();
    if (entry.contains(QStringLiteral("sleep")))
        QThread::msleep(entry.value(QStringLiteral("sleep")).toInt());
    if (entry.value(QStringLiteral("crash")).toBool())
        std::raise(SIGSEGV);
    if (entry.contains(QStringLiteral("flood"))) {
        const QByteArray chunk(1 << 16, 'x');
        for (qint64 done = 0; done < qint64(entry.value(QStringLiteral("flood")).toDouble()); done += chunk.size())
            out += chunk;
    }
    if (entry.contains(QStringLiteral("raw")))
        out += entry.value(QStringLiteral("raw")).toString().toUtf8();
    else if (entry.value(QStringLiteral("echo")).toBool())
        out += reply(QJsonArray::fromStringList(args));
    else if (entry.contains(QStringLiteral("rows"))) {
        const qint64 first = args.value(2).toLongLong(), last = args.value(3).toLongLong();
        const qint64 emptyFrom = qint64(entry.value(QStringLiteral("emptyFrom")).toDouble(1e18));
        const QJsonObject bloat = entry.value(QStringLiteral("bloat")).toObject();
        QJsonArray rows;
        for (qint64 n = first; n <= last && n < emptyFrom; ++n) {
            QJsonArray row = fill(entry.value(QStringLiteral("rows")), n).toArray();
            if (n == bloat.value(QStringLiteral("row")).toInteger(-1))
                row.append(QString(bloat.value(QStringLiteral("bytes")).toInteger(), QLatin1Char('b')));
            const QJsonObject pictures = entry.value(QStringLiteral("pictures")).toObject();
            if (n <= pictures.value(QStringLiteral("count")).toInteger())
                row.append(QJsonObject{
                    {QStringLiteral("cover"), hashOf(picture(n, pictures.value(QStringLiteral("bytes")).toInteger()))}});
            rows.append(row);
        }
        out += reply(rows);
    } else if (entry.contains(QStringLiteral("pictures"))) {
        const QJsonObject pictures = entry.value(QStringLiteral("pictures")).toObject();
        const QByteArray bytes = pictureWithHash(args.value(2), pictures.value(QStringLiteral("count")).toInteger(),
                                                 pictures.value(QStringLiteral("bytes")).toInteger());
        out += reply(bytes.isEmpty() ? QJsonValue(QString())
                                     : QJsonValue(QJsonObject{{QStringLiteral("data"),
                                                               QString::fromLatin1(bytes.toBase64())}}));
    } else if (entry.contains(QStringLiteral("result")))
        out += reply(entry.value(QStringLiteral("result")));
    return entry.value(QStringLiteral("exit")).toInt(entry.isEmpty() ? 2 : 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QFile file(args.first() + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return 9;
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    args.removeFirst();
    const QString handler = args.isEmpty() ? QString() : args.takeFirst();
    if (handler == QLatin1String("session") && table.value(QStringLiteral("session")).toBool()) {
        log(table, handler, args);
        print(reply(QStringLiteral("session")) + '\n');
        std::string line;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, stdin)) {
            line += buffer;
            if (line.empty() || line.back() != '\n')
                continue;
            QStringList words;
            for (const QJsonValue& w : QJsonDocument::fromJson(QByteArray::fromStdString(line)).array())
                words.append(w.toString());
            line.clear();
            const QString call = words.isEmpty() ? QString() : words.takeFirst();
            QByteArray out;
            const int status = answer(table, call, words, out);
            if (status != 0 && status != 2)
                return status;
            print(out + '\n');
        }
        return 0;
    }
    QByteArray out;
    const int status = answer(table, handler, args, out);
    print(out);
    return status;
}
