// Quitting: the library saved, the settings written, and a question when
// designs could not be saved.
#include "LibraryFixture.h"

#include "kit/ui/Application.h"
#include "shell/QBAppDelegate.h"
#include "support/ChildCase.h"

#include <QApplication>
#include <QTimer>
#include <csignal>

namespace {

// Adds a delegate and an exit handler that counts instead of leaving, so terminate() returns and a
// test can look at the result. The application object is shared by the whole process, so its state
// is reset both before and after a test.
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
        // The delegate goes while the library fixture still stands, and the exit handler is
        // emptied because it holds this fixture's address.
        delegate.reset();
        QBAppDelegate::resetForTesting();
        kit::Application::shared().setExitHandler({});
        kit::Application::shared().resetTerminationForTesting();
        LibraryTest::TearDown();
    }
    // A listed design whose package cannot be read, so it cannot be saved.
    std::shared_ptr<QBDesignDocument> unsavableDesign()
    {
        // The package is made first and its data.xml overwritten before the list is loaded, so the
        // design can be found by name though its contents are no design.
        makePackage(QStringLiteral("Bad"));
        EXPECT_TRUE(qmtest::writeFile(at(QStringLiteral("Bad.qmkd/data.xml")), "not a design"));
        controller->loadDocumentList();
        auto bad = std::dynamic_pointer_cast<QBDesignDocument>(controller->documentWithDisplayName(QStringLiteral("Bad")));
        EXPECT_TRUE(bad);
        if (!bad)
            return nullptr;
        // packageUnreadable() is asked only after a load has been tried. The change then marks the
        // design as edited, so that quitting has something to save.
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
    // The question gets the display names of the designs that failed, here Bad, and its answer
    // decides: false keeps the application running, true lets it exit.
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
    // Emptied so that the second comparison can pass only if the question is put again after a
    // refused quit.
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
    // Goes to the delegate directly instead of through terminate(), so the reply itself can be
    // checked.
    EXPECT_EQ(delegate->applicationShouldTerminate(), kit::TerminateReply::Now);
    EXPECT_FALSE(asked);
}

// ---- the end of a desktop session, through a real child process

namespace {

// The child: its library lives in the folder the parent handed over.
class SessionEndChild : public TerminationTest {
protected:
    void SetUp() override
    {
        if (qmtest::childFolder().isEmpty())
            GTEST_SKIP() << "runs as the child of another case";
        // Set before the base fixture runs, so that the library is looked up below the parent's
        // folder, where the parent later reads it.
        qputenv("XDG_DATA_HOME", qmtest::childFolder().toUtf8());
        TerminationTest::SetUp();
        // Takes the counting handler away again: this process has to end for real when the signal
        // comes.
        kit::Application::shared().setExitHandler({});
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown() also after a skip in SetUp(), and then the base fixture was
        // never set up.
        if (!qmtest::childFolder().isEmpty())
            TerminationTest::TearDown();
    }
};

} // namespace

TEST_F(SessionEndChild, ChangesThenWaits)
{
    MainWindowForAlerts main;
    auto changed = design(QStringLiteral("Changed"));
    changed->updateChangeCount(kit::Document::ChangeDone);
    folder(QStringLiteral("Fresh"));
    // The design is not on disk yet, so the package that the parent finds must have been written
    // on the way out.
    ASSERT_FALSE(exists(at(QStringLiteral("Changed.qmkd"))));
    kit::Application::shared().quitOnTerminationSignals(30);
    // A zero timer fires only once exec() runs the event loop, so the parent does not send its
    // signal before the child has got there.
    QTimer::singleShot(0, [] { qmtest::tellParent(QStringLiteral("ready")); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(SessionEnd, AChangedDesignAndANewFolderSurviveTheSignal)
{
    // Each signal gets a tree and a child of its own, so files left by the SIGTERM round cannot
    // make the SIGHUP round pass.
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        qmtest::TempTree tree;
        const QString data = tree.root() + QStringLiteral("/data");
        ASSERT_TRUE(QDir().mkpath(data));
        qmtest::ChildCase child(QStringLiteral("SessionEndChild.ChangesThenWaits"), data);
        ASSERT_TRUE(child.waitForLine(QStringLiteral("ready"))) << child.output().toStdString();
        child.signal(signal);
        ASSERT_TRUE(child.waitForExit());
        EXPECT_EQ(child.exitStatus(), 0);
        const QString library = data + QStringLiteral("/quillmark");
        EXPECT_TRUE(QFileInfo(library + QStringLiteral("/Changed.qmkd/data.xml")).isFile());
        const auto list = kit::PropertyList::readFile(library + QStringLiteral("/docsfolders.plist"));
        ASSERT_TRUE(list && list->typeId() == QMetaType::QVariantList);
        QStringList names;
        // An entry is either a map with its name under NAME_KEY or the plain name itself; both
        // forms are reduced to names.
        for (const QVariant& entry : list->toList())
            names << (entry.typeId() == QMetaType::QVariantMap ? entry.toMap().value(QStringLiteral("NAME_KEY")).toString()
                                                              : entry.toString());
        EXPECT_EQ(names, (QStringList{QStringLiteral("Changed"), QStringLiteral("Fresh")}));
    }
}
