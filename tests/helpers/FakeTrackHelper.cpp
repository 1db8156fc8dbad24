// A stand-in helper program for the tests: it plays the replies of the JSON
// table "<program>.json" beside it. Each handler's entry may hold
//   "result": the reply's result, printed as {"v":1,"result":...}
//   "raw": text printed as it is (bad JSON, another version)
//   "exit": the exit status, "crash": true to die of a signal,
//   "sleep": milliseconds to wait first, "flood": bytes of output,
//   "echo": true to answer the arguments as a list,
//   "rows": a row template for "tracks" ("{n}" becomes the 1-based index),
//   "emptyFrom": the first index from which "tracks" answers no rows.
// A top-level "log" names a file that gets one line per call.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

void print(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void reply(const QJsonValue& result)
{
    print(QJsonDocument(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("result"), result}})
              .toJson(QJsonDocument::Compact));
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
    if (table.contains(QStringLiteral("log"))) {
        QFile log(table.value(QStringLiteral("log")).toString());
        if (log.open(QIODevice::Append))
            log.write((QStringList{handler} + args).join(QChar(0x1f)).toUtf8() + '\n');
    }
    const QJsonObject entry = table.value(handler).toObject();
    if (entry.contains(QStringLiteral("sleep")))
        QThread::msleep(entry.value(QStringLiteral("sleep")).toInt());
    if (entry.value(QStringLiteral("crash")).toBool())
        std::raise(SIGSEGV);
    if (entry.contains(QStringLiteral("flood"))) {
        const QByteArray chunk(1 << 16, 'x');
        for (qint64 done = 0; done < qint64(entry.value(QStringLiteral("flood")).toDouble()); done += chunk.size())
            print(chunk);
    }
    if (entry.contains(QStringLiteral("raw")))
        print(entry.value(QStringLiteral("raw")).toString().toUtf8());
    else if (entry.value(QStringLiteral("echo")).toBool())
        reply(QJsonArray::fromStringList(args));
    else if (entry.contains(QStringLiteral("rows"))) {
        const qint64 first = args.value(2).toLongLong(), last = args.value(3).toLongLong();
        const qint64 emptyFrom = qint64(entry.value(QStringLiteral("emptyFrom")).toDouble(1e18));
        QJsonArray rows;
        for (qint64 n = first; n <= last && n < emptyFrom; ++n)
            rows.append(fill(entry.value(QStringLiteral("rows")), n));
        reply(rows);
    } else if (entry.contains(QStringLiteral("result")))
        reply(entry.value(QStringLiteral("result")));
    return entry.value(QStringLiteral("exit")).toInt(entry.isEmpty() ? 2 : 0);
}
