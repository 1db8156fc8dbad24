// The product server's template scripts over a folder of templates, for tests
// and for trying the Templates function by hand (quillmark-template-server).
//
// The folder holds one subfolder per server category, named "<ID> <Name>"
// (for example "12 Jazz"), each holding template packages "<uuid>.qmkt". An
// optional "packs.txt" is appended to the category list as it stands (lines
// of five tab-separated fields). Templates newer than a request's
// "lastupdated" are listed oldest first; a package's time is its
// modification time, in the local zone as the application reads it.
#pragma once

#include "support/HttpTestServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace qmtest {

class TemplateServer {
public:
    // Routes "/cgi-bin/category2.pl" and "/cgi-bin/template.pl" of `server`.
    // Each template is answered `delayMs` late, as a slow server would.
    TemplateServer(HttpTestServer& server, QString folder, int delayMs = 0);

    // The replies, from the folder as it is now.
    QByteArray categoryList() const;
    QByteArray updateReply(const QString& categoryName, const QDateTime& since) const;
    // The gzip tar of a package: preview and properties only, or whole;
    // empty when there is no such template.
    QByteArray templateArchive(const QString& uuid, bool proxyOnly) const;

private:
    QString packagePath(const QString& uuid) const;

    QString folder_;
    int delayMs_ = 0;
};

} // namespace qmtest
