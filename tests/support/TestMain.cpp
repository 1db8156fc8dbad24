// Entry point of every test executable: a private HOME and XDG tree for each
// case, Qt's offscreen platform, and a QApplication for code that needs one.
#include "support/TestEnv.h"

#include "kit/foundation/Defaults.h"
#include "kit/foundation/Workers.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each case starts in a tree of its own, whether CTest runs it in a process
// of its own or the whole program runs in one: no case finds the files or
// settings another left.
class CaseTree : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        tree_ = std::make_unique<qmtest::TempTree>();
        tree_->activate();
        kit::Defaults::resetStandard();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        kit::Defaults::resetStandard();
        tree_.reset();
    }
    std::unique_ptr<qmtest::TempTree> tree_;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // For what runs outside the cases (suite set-ups, the application object).
    qmtest::TempTree home;
    home.activate();
    // The offscreen platform's own screen is 800 x 600, smaller than the
    // windows the application opens, which are kept on the screen: the tests
    // get a desktop's screen of 1400 x 1000 instead.
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QString config = home.path(QStringLiteral("offscreen-screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)
            && file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1400, "height": 1000,)"
                          R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") > 0) {
            file.close();
            platform = "offscreen:configfile=" + QFile::encodeName(config);
        } else {
            platform = "offscreen";
        }
    }
    qputenv("QT_QPA_PLATFORM", platform);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseTree);
    // Requests to the in-process test servers never go through a proxy of
    // the machine the tests run on.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(proxy);
    // As in the application: the web engine, loaded later from the store
    // bundle, needs it before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the application at quit: no worker runs on into the exit.
    if (!kit::Workers::cancelAndWaitForEvery(30000))
        return 1;
    return result;
}
