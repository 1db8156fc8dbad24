// Quitting: the library saved, the settings written, and a question when
// designs could not be saved.
#include "LibraryFixture.h"

#include "kit/ui/Application.h"
#include "shell/QBAppDelegate.h"

namespace {

class TerminationTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        kit::Application::shared().resetTerminationForTesting();
        kit::Application::shared().setExitHandler([this] { ++exits; });
        delegate = std::make_unique<QBAppDelegate>();
    }
    void TearDown() override
    {
        delegate.reset();
        QBAppDelegate::resetForTesting();
        kit::Application::shared().setExitHandler({});
        kit::Application::shared().resetTerminationForTesting();
        LibraryTest::TearDown();
    }
    // A listed design whose package cannot be read, so it cannot be saved.
    std::shared_ptr<QBDesignDocument> unsavableDesign()
    {
        makePackage(QStringLiteral("Bad"));
        EXPECT_TRUE(qmtest::writeFile(at(QStringLiteral("Bad.qmkd/data.xml")), "not a design"));
        controller->loadDocumentList();
        auto bad = std::dynamic_pointer_cast<QBDesignDocument>(controller->documentWithDisplayName(QStringLiteral("Bad")));
        EXPECT_TRUE(bad);
        if (!bad)
            return nullptr;
        bad->loadIfNecessary();
        EXPECT_TRUE(bad->packageUnreadable());
        bad->updateChangeCount(kit::Document::ChangeDone);
        return bad;
    }

    std::unique_ptr<QBAppDelegate> delegate;
    int exits = 0;
};

} // namespace

TEST_F(TerminationTest, QuittingSavesTheLibraryAndTheSettings)
{
    MainWindowForAlerts main;
    auto d = design(QStringLiteral("Kept"));
    d->updateChangeCount(kit::Document::ChangeDone);
    kit::Defaults::standard()->setObject(QStringLiteral("yes"), QStringLiteral("quitTestKey"));

    kit::Application::shared().terminate();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(kit::Application::shared().hasTerminated());
    // The list and the design's package are written.
    EXPECT_FALSE(savedList().isEmpty());
    EXPECT_TRUE(exists(at(QStringLiteral("Kept.qmkd/data.xml"))));
    EXPECT_FALSE(d->isDocumentEdited());
    // Another reader of the settings file sees the value.
    kit::Defaults other(kit::Defaults::standard()->domain());
    EXPECT_EQ(other.stringForKey(QStringLiteral("quitTestKey")), QStringLiteral("yes"));
}

TEST_F(TerminationTest, FailedSaveAsksBeforeQuitting)
{
    auto bad = unsavableDesign();
    ASSERT_TRUE(bad);
    MainWindowForAlerts main;
    QStringList asked;
    QBAppDelegate::setQuitDespiteFailedSavesQuestion([&](const QStringList& names) {
        asked = names;
        return false;
    });
    kit::Application::shared().terminate();
    // Don't Quit: the application goes on.
    EXPECT_EQ(asked, QStringList({QStringLiteral("Bad")}));
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(kit::Application::shared().hasTerminated());

    QBAppDelegate::setQuitDespiteFailedSavesQuestion([&](const QStringList& names) {
        asked = names;
        return true;
    });
    asked.clear();
    kit::Application::shared().terminate();
    EXPECT_EQ(asked, QStringList({QStringLiteral("Bad")}));
    EXPECT_EQ(exits, 1);
}

TEST_F(TerminationTest, NothingToAskWhenEverythingSaved)
{
    MainWindowForAlerts main;
    design(QStringLiteral("Fine"))->updateChangeCount(kit::Document::ChangeDone);
    bool asked = false;
    QBAppDelegate::setQuitDespiteFailedSavesQuestion([&](const QStringList&) {
        asked = true;
        return false;
    });
    EXPECT_EQ(delegate->applicationShouldTerminate(), kit::TerminateReply::Now);
    EXPECT_FALSE(asked);
}
