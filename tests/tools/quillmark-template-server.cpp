// A development stand-in for the product server's template scripts: serves
// the template folder given on the command line on 127.0.0.1 only, prints its
// address, and runs until it is ended. Point the application's
// "serverScriptsHost" setting at the address (README: trying the Templates
// function with a server).
#include "support/TemplateServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 || !QFileInfo(QString::fromLocal8Bit(argv[1])).isDir()) {
        std::fprintf(stderr, "usage: quillmark-template-server FOLDER\n");
        return 2;
    }
    qmtest::HttpTestServer server;
    qmtest::TemplateServer templates(server, QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    std::printf("%s\n", qPrintable(server.url(QString())));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
