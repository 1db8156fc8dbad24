/*
 * Answers two HTTP routes from a folder of template packages, reading the folder again for each
 * request, so a test can add or touch packages between calls. The handlers decode the form body
 * and pass its fields to the public reply methods, which a test can also call directly. The
 * handlers hold `this`, so the object must stay in place for as long as the server may call them.
 */
#include "support/TemplateServer.h"

#include "kit/foundation/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qmtest {

namespace {

// Form encoding writes a space as "+", which QUrlQuery leaves alone, so it is swapped before the
// percent codes are decoded; a real plus arrives as "%2B" and survives. If a key comes twice, the
// last value stays.
QMap<QString, QString> formFields(const QByteArray& body)
{
    QMap<QString, QString> out;
    const QUrlQuery query(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded))
        out.insert(k, v);
    return out;
}

// The uuid becomes part of a path, so a slash or a leading dot is refused: "../x" would name
// something outside the category folder.
bool validUuid(const QString& uuid)
{
    return !uuid.isEmpty() && !uuid.startsWith(QLatin1Char('.')) && !uuid.contains(QLatin1Char('/'));
}

} // namespace

TemplateServer::TemplateServer(HttpTestServer& server, QString folder, int delayMs)
    : folder_(std::move(folder)), delayMs_(delayMs)
{
    server.route("/cgi-bin/category2.pl", [this](const RecordedRequest& r) {
        const auto fields = formFields(r.body);
        if (fields.contains(QStringLiteral("version")))
            return Reply(200, categoryList());
        // "2026-01-02 10:00:00 +0100"
        const QString stamp = fields.value(QStringLiteral("lastupdated"));
        // The first 19 characters are date and time, then comes a space, and the zone starts at
        // 20. Without a five-character zone the time counts as local.
        QDateTime since = QDateTime::fromString(stamp.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString zone = stamp.mid(20);
        if (since.isValid() && zone.size() == 5) {
            const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
            // "+0100" gives 3600 seconds and "-0330" gives -12600. Setting the zone keeps the
            // clock reading and changes the moment it stands for.
            since.setTimeZone(QTimeZone(sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60)));
        }
        // A request with no "lastupdated" field ends here too, since an empty stamp does not
        // parse.
        if (!since.isValid())
            return Reply(400, "https://example.invalid/help\nThe request could not be read.");
        return Reply(200, updateReply(fields.value(QStringLiteral("name")), since));
    });
    server.route("/cgi-bin/template.pl", [this](const RecordedRequest& r) {
        // On the server's own thread: the client waits as on a slow line.
        if (delayMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        const auto fields = formFields(r.body);
        const QByteArray archive = templateArchive(fields.value(QStringLiteral("uuid")),
                                                   fields.value(QStringLiteral("proxy")) == QLatin1String("1"));
        // An unusable uuid, an unknown one and a package that could not be archived all come back
        // empty and get the same answer.
        if (archive.isEmpty())
            return Reply(404, "https://example.invalid/help\nThere is no such template.");
        return Reply(200, archive, "application/x-gzip");
    });
}

QByteArray TemplateServer::categoryList() const
{
    struct Entry {
        int id;
        QString name;
    };
    std::vector<Entry> entries;
    for (const QString& sub : QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // "12 Jazz Club" gives the ID 12 and the name "Jazz Club"; a folder whose first word is
        // not a number is left out.
        const int id = sub.section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (ok)
            entries.push_back({id, sub.section(QLatin1Char(' '), 1)});
    }
    // The folder listing is in name order, which puts "12 Jazz" before "2 Rock"; this puts 2
    // first.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    QByteArray out;
    for (const Entry& e : entries)
        out += e.name.toUtf8() + '\t' + QByteArray::number(e.id) + '\n';
    QFile packs(QDir(folder_).filePath(QStringLiteral("packs.txt")));
    if (packs.open(QIODevice::ReadOnly))
        out += packs.readAll();
    return out;
}

QByteArray TemplateServer::updateReply(const QString& categoryName, const QDateTime& since) const
{
    QString category;
    for (const QString& sub : QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sub.section(QLatin1Char(' '), 1) == categoryName)
            category = QDir(folder_).filePath(sub);
    // An unknown category gives the same empty reply, with status 200, as one with nothing new.
    if (category.isEmpty())
        return {};
    QFileInfoList packages = QDir(category).entryInfoList({QStringLiteral("*.qmkt")}, QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(packages.begin(), packages.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    QByteArray out;
    for (const QFileInfo& p : packages) {
        const QDateTime time = p.lastModified();
        // Compared in whole seconds because the stamp has no fractions: a package changed at
        // 10:00:00.5 is not listed again to a client that sends 10:00:00.
        if (time.toSecsSinceEpoch() <= since.toSecsSinceEpoch())
            continue;
        out += p.completeBaseName().toUtf8() + ','
            + time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + '\n';
    }
    return out;
}

QString TemplateServer::packagePath(const QString& uuid) const
{
    if (!validUuid(uuid))
        return {};
    for (const QString& sub : QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A package is a folder, so a plain file of that name does not count.
        const QString path = QDir(QDir(folder_).filePath(sub)).filePath(uuid + QStringLiteral(".qmkt"));
        if (QFileInfo(path).isDir())
            return path;
    }
    return {};
}

QByteArray TemplateServer::templateArchive(const QString& uuid, bool proxyOnly) const
{
    const QString package = packagePath(uuid);
    if (package.isEmpty())
        return {};
    // The folder inside the archive has this name whatever the uuid is.
    const QString top = QStringLiteral("design");
    std::optional<QByteArray> bytes;
    if (proxyOnly)
        bytes = kit::Archive::createDataOfMembers(package, top,
                                                  {QStringLiteral("preview.jpg"), QStringLiteral("properties.plist")},
                                                  kit::Archive::MemberNames::Plain);
    else
        bytes = kit::Archive::createData(package, top, kit::Archive::MemberNames::Plain);
    return bytes.value_or(QByteArray());
}

} // namespace qmtest
