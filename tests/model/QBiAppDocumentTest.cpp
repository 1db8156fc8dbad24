/*
 * Runs documents against a fake shell that records the nib names, main controllers, windows and
 * list saves it is asked for. No shell is passed to a document; constructing the fake is enough
 * for the document to reach it. The tests follow a window's life: controllers are made, the first
 * loaded nib supplies the main window, and closing the last window saves the list and clears the
 * main controller. Application names are checked with a temporary bundle.
 */
#include "QBShellServicesFake.h"

#include "kit/foundation/Bundle.h"
#include "model/QBDesignDocument.h"
#include "model/QBiAppDocument.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleName</key><string>Quillmark</string></dict></plist>
)";

// Installs a temporary directory as the main bundle for one scope. The destructor body runs before
// dir_ is destroyed, so the main bundle is reset before its directory disappears. It resets to
// null and not to the previous bundle, so two of these must not be nested.
class MainBundle {
public:
    explicit MainBundle(const QByteArray& infoPlistStrings)
    {
        qmtest::writeFile(dir_.path() + "/Info.plist", kInfoPlist);
        // With an empty argument no strings file is written, and the localized name has to come
        // from Info.plist.
        if (!infoPlistStrings.isEmpty())
            qmtest::writeFile(dir_.path() + "/English.lproj/InfoPlist.strings", infoPlistStrings);
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(dir_.path()));
    }
    ~MainBundle() { kit::Bundle::setMainBundle(nullptr); }

private:
    QTemporaryDir dir_;
};

TEST(QBiAppDocumentTest, ApplicationNames)
{
    EXPECT_EQ(QBiAppDocument::applicationName(), "quillmark");
    {
        MainBundle bundle("\"CFBundleName\" = \"Quillmark Partner\";\n");
        EXPECT_EQ(QBiAppDocument::applicationNameLocalized(), "Quillmark Partner");
    }
    {
        MainBundle bundle("");
        EXPECT_EQ(QBiAppDocument::applicationNameLocalized(), "Quillmark");
    }
}

TEST(QBiAppDocumentTest, NewDocumentHasNoNameNoUndoAndIsBeingDeleted)
{
    QBiAppDocument document;
    EXPECT_TRUE(document.name().isEmpty());
    EXPECT_TRUE(document.displayName().isEmpty());
    // The flag starts out true and stays so until it is cleared explicitly, as below.
    EXPECT_TRUE(document.beingDeleted());
    EXPECT_FALSE(document.hasUndoManager());
    EXPECT_EQ(document.undoManager(), nullptr);
    EXPECT_TRUE(document.hasViewType("anything"));
    EXPECT_TRUE(document.renameDocument("other"));
    EXPECT_TRUE(document.computedFilename().isEmpty());
    EXPECT_TRUE(document.loadDataRepresentation("bytes", "any").ok());
    EXPECT_EQ(document.viewForDocument(), nullptr);
    document.setBeingDeleted(false);
    EXPECT_FALSE(document.beingDeleted());
}

TEST(QBiAppDocumentTest, WindowControllersComeFromTheShell)
{
    QBDesignDocument design;
    // Without a shell the call adds no controller and does not fail.
    design.makeWindowControllers();
    EXPECT_TRUE(design.windowControllers().empty());

    qbfake::Shell shell;
    qbfake::MainWindow main;
    auto* host = main.add<kit::View>();
    // viewForDocument() is expected to return the view with this tag.
    host->setTag(kQBDocumentHostTag);
    kit::WindowController controller(main.window);
    shell.controllerToMake = &controller;
    design.makeWindowControllers();
    design.makeWindowControllers(); // the same controller is not added twice
    // The shell is asked for the nib on both calls; only the controller list is kept free of
    // duplicates.
    EXPECT_EQ(shell.nibNames, (std::vector<QString>{"QBDesignDocument", "QBDesignDocument"}));
    EXPECT_EQ(design.windowControllers(), std::vector<kit::WindowController*>{&controller});
    EXPECT_EQ(design.viewForDocument(), host);
    // The controller was declared after the design and is destroyed before it, so it is taken out
    // while the pointer is still valid.
    design.removeWindowController(&controller);
}

TEST(QBiAppDocumentTest, FirstLoadedWindowBecomesTheMainWindow)
{
    qbfake::Shell shell;
    qbfake::MainWindow main;
    qbfake::MainWindow other;
    kit::WindowController first(main.window);
    kit::WindowController second(other.window);
    QBiAppDocument document;

    document.windowControllerDidLoadNib(&first);
    EXPECT_EQ(shell.made, std::vector<kit::WindowController*>{&first});
    EXPECT_EQ(shell.windows, std::vector<kit::Window*>{main.window});

    // A main window exists and this is not its controller: nothing.
    shell.window = main.window;
    document.windowControllerDidLoadNib(&second);
    EXPECT_EQ(shell.made.size(), 1u);
    EXPECT_EQ(shell.windows.size(), 1u);
}

TEST(QBiAppDocumentTest, ClosingTheLastWindowSavesTheListAndForgetsTheMainWindow)
{
    qbfake::Shell shell;
    qbfake::MainWindow main;
    qbfake::MainWindow other;
    kit::WindowController mainController(main.window);
    kit::WindowController otherController(other.window);
    QBiAppDocument document;
    document.windowControllerDidLoadNib(&mainController);
    shell.window = main.window;
    shell.addWindow(other.window);

    // Not the last window and not the main one.
    EXPECT_TRUE(document.shouldCloseWindowController(&otherController));
    EXPECT_EQ(shell.listSaves, 0);
    // The single entry dates from the nib load; closing a secondary window leaves the main
    // controller alone.
    EXPECT_EQ(shell.made.size(), 1u);

    EXPECT_TRUE(document.shouldCloseWindowController(&mainController));
    EXPECT_EQ(shell.listSaves, 1);
    EXPECT_TRUE(shell.windows.empty());
    // The shell is made to forget the main window by being handed a null controller.
    EXPECT_EQ(shell.made.back(), nullptr);
}

} // namespace
