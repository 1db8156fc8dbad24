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
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
