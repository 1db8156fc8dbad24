#include "FakeHelper.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace qmtest {

QString installFakeHelper(const QString& program, const QString& folder, const QString& name,
                          const QJsonObject& table)
{
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(name);
    QFile::remove(path);
    if (!QFile::link(program, path))
        return {};
    QFile json(path + QStringLiteral(".json"));
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    json.write(QJsonDocument(table).toJson(QJsonDocument::Compact));
    return path;
}

} // namespace qmtest
