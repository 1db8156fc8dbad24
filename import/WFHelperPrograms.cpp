#include "import/WFHelperPrograms.h"

#include "kit/foundation/Paths.h"
#include "kit/foundation/ScriptHost.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

QList<WFHelperProgram> WFHelperPrograms::list(const QString& folder, const std::function<int(const QString&)>& rank)
{
    QList<WFHelperProgram> helpers;
    if (folder.isEmpty())
        return helpers;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!kit::Paths::isValidName(entry.fileName()))
            continue;
        const std::optional<QJsonValue> reply = kit::ScriptHost::call(entry.absoluteFilePath(), QStringLiteral("describe"));
        if (!reply || !reply->isObject())
            continue;
        const QJsonObject d = reply->toObject();
        WFHelperProgram h{entry.absoluteFilePath(), d.value(QStringLiteral("title")).toString(),
                          d.value(QStringLiteral("role")).toString(), d.value(QStringLiteral("desktopId")).toString()};
        if (!h.title.isEmpty())
            helpers.append(h);
    }
    std::stable_sort(helpers.begin(), helpers.end(), [&rank](const WFHelperProgram& a, const WFHelperProgram& b) {
        const int ra = rank(a.role), rb = rank(b.role);
        if (ra != rb)
            return ra < rb;
        return a.title.localeAwareCompare(b.title) < 0;
    });
    return helpers;
}
