/*
 * Sets up a helper program under a chosen name with its JSON table, and watches the log for a call
 * so that a flag can be raised while the helper works.
 */
#include "FakeHelper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <chrono>

namespace qmtest {

QString installFakeHelper(const QString& program, const QString& folder, const QString& name,
                          const QJsonObject& table)
{
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(name);
    // QFile::link does not replace an existing file, so a link left by an earlier call must go
    // first.
    QFile::remove(path);
    if (!QFile::link(program, path))
        return {};
    QFile json(path + QStringLiteral(".json"));
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    json.write(QJsonDocument(table).toJson(QJsonDocument::Compact));
    return path;
}

// The thread keeps a reference to `flag`, so the flag must outlive it, and the caller has to join
// it. A log that does not exist yet counts as not called.
std::thread cancelOnceCalled(std::atomic<bool>& flag, const QString& log, const QByteArray& handler)
{
    return std::thread([&flag, log, handler] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QFile file(log);
            bool called = false;
            if (file.open(QIODevice::ReadOnly)) {
                // The name must fill the line or end at the separator: "read" does not match a
                // line starting with "readAll".
                for (const QByteArray& line : file.readAll().split('\n'))
                    called = called || line == handler || line.startsWith(handler + '\x1f');
            }
            if (called)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        flag.store(true);
    });
}

} // namespace qmtest
