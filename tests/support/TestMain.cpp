// Entry point of every test executable: a private HOME and XDG tree for the
// process, Qt's offscreen platform, and a QApplication for code that needs one.
#include "support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    qmtest::TempTree home; // lives for the whole run: each ctest test is its own process
    home.activate();
    // Requests to the in-process test servers never go through a proxy of
    // the machine the tests run on.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(proxy);
    // As in the application: the web engine, loaded later from the store
    // bundle, needs it before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
