// A development stand-in for the product server's template scripts: serves
// the template folder given on the command line on 127.0.0.1 only, prints its
// address, and runs until it is ended. Point the application's
// "serverScriptsHost" setting at the address (README: trying the Templates
// function with a server). With --delay-ms N every template is answered N
// milliseconds late, as over a slow line.
#include "support/TemplateServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int delayMs = 0;
    if (args.size() == 3 && args.at(0) == QLatin1String("--delay-ms")) {
        bool ok = false;
        delayMs = args.at(1).toInt(&ok);
        if (!ok || delayMs < 0)
            delayMs = -1;
        args = args.mid(2);
    }
    if (args.size() != 1 || delayMs < 0 || !QFileInfo(args.at(0)).isDir()) {
        std::fprintf(stderr, "usage: quillmark-template-server [--delay-ms N] FOLDER\n");
        return 2;
    }
    qmtest::HttpTestServer server;
    qmtest::TemplateServer templates(server, QFileInfo(args.at(0)).absoluteFilePath(), delayMs);
    std::printf("%s\n", qPrintable(server.url(QString())));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
