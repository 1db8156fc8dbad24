// A design library without a window: a document controller, the list
// controller with a fake outline view, and helpers for the library's files
// in the test's private application folder.
#pragma once

#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Alert.h"
#include "kit/ui/DocumentController.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppListController.h"
#include "shell/QBiAppShellServices.h"
#include "support/FakeOutlineView.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

// Owns the document controller, the fake view and the services, while the list controller is a
// static instance that the fixture only points to. The controllers and the view refer to each
// other by plain pointers, so the order of building and releasing them matters.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both shared controllers are dropped first, so that nothing an earlier test in this
        // process left behind is picked up.
        QBiAppListController::resetForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = std::make_unique<QBiAppDocumentController>();
        QBShellServices::setShared(&services);
        list = &QBiAppListController::makeListController();
        view = std::make_unique<FakeOutlineView>(list);
        // The view has to be connected before awakeFromNib, as with outlets loaded from a nib.
        list->setOutlineView(view.get());
        list->addView(view.get());
        list->awakeFromNib();
        // Installed after the controllers are built, so logLines does not hold what they logged
        // until then. The sink captures this and must be taken out again in TearDown.
        previousSink = kit::setLogSink([this](const QString& line) { logLines.append(line); });
        QBiAppDocumentController::ensureBaseDirectoryExists();
    }
    void TearDown() override
    {
        kit::setLogSink(previousSink);
        QBShellServices::setShared(nullptr);
        // The list controller goes before the view, because it still holds the view's address.
        QBiAppListController::resetForTesting();
        view.reset();
        controller.reset();
        kit::DocumentController::resetSharedForTesting();
    }

    // Starts over with new controllers on the same files (a second run).
    void restart()
    {
        // Files, services, log sink and the lines collected so far stay as they are. Designs and
        // folders held only in memory are gone unless the library's files bring them back.
        QBiAppListController::resetForTesting();
        controller.reset();
        kit::DocumentController::resetSharedForTesting();
        controller = std::make_unique<QBiAppDocumentController>();
        list = &QBiAppListController::makeListController();
        view = std::make_unique<FakeOutlineView>(list);
        list->setOutlineView(view.get());
        list->addView(view.get());
        list->awakeFromNib();
    }

    static QString base() { return kit::Paths::userApplicationFolder(); }
    static QString at(const QString& relative) { return base() + QLatin1Char('/') + relative; }
    static QString folderDir(const QString& path) { return at(QStringLiteral("My Folders/") + path); }
    static bool exists(const QString& path) { return QFileInfo::exists(path); }

    // A design package with a small data.xml at a path relative to the base.
    static void makePackage(const QString& relative)
    {
        // ASSERT_TRUE needs a function returning void and leaves only this helper, so the calling
        // test carries on after a failure.
        ASSERT_TRUE(qmtest::writeFile(at(relative + QStringLiteral(".qmkd/data.xml")),
                                      QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                 "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n"
                                                 "<Design version=\"2.0\"></Design>\n")));
    }

    // Registers a new design with both controllers, the list first, and returns it so that the
    // test can hold on to it.
    std::shared_ptr<QBDesignDocument> design(const QString& name = {}, bool select = false)
    {
        auto d = std::make_shared<QBDesignDocument>();
        list->addDocument(d, name, select);
        controller->addDocument(d);
        return d;
    }
    QBiAppFolderPtr folder(const QString& name, const QBiAppFolderPtr& parent = nullptr)
    {
        return list->addFolderNamed(name, parent, false, false);
    }
    // The names shown, row by row.
    QStringList rows() const
    {
        QStringList names;
        for (int r = 0; r < view->numberOfRows(); ++r)
            names.append(list->objectValueForItem(view->itemAtRow(r)).toString());
        return names;
    }
    QVariantList savedList() const
    {
        // A missing or unreadable file, or one whose top level is no list, gives an empty list; a
        // test that must tell these apart has to check the file itself.
        const auto read = kit::PropertyList::readFile(at(QStringLiteral("docsfolders.plist")));
        return read ? read->toList() : QVariantList();
    }
    // Matches a whole line, not a part of one.
    bool logged(const QString& line) const { return logLines.contains(line); }

    QBiAppShellServices services;
    std::unique_ptr<QBiAppDocumentController> controller;
    QBiAppListController* list = nullptr;
    std::unique_ptr<FakeOutlineView> view;
    QStringList logLines;
    kit::LogSink previousSink;
};

// A main window registered with the document controller, for the alert
// sheets and the undo manager.
struct MainWindowForAlerts {
    // Create this inside a test body: it needs the shared controller from LibraryTest::SetUp, and
    // its destructor has to run before TearDown. The undo provider captures this, so the object
    // must stay where it was built.
    MainWindowForAlerts()
    {
        window.setUndoManagerProvider([this] { return &undo; });
        controller.setWindow(&window);
        QBiAppDocumentController::shared()->addWindow(&window);
        QBiAppDocumentController::madeApplicationWindowController(&controller);
    }
    // As the application's window controller does when it goes.
    ~MainWindowForAlerts() { QBiAppDocumentController::applicationWindowControllerGone(&controller); }
    // The informative text of the sheet shown, if any.
    QString sheetText() const
    {
        // The cast gives null both without a sheet and with a sheet that is no alert, and the text
        // is then empty.
        auto* alert = qobject_cast<kit::Alert*>(kit::Sheet::attachedSheet(window.widget()));
        return alert ? alert->informativeText() : QString();
    }
    void dismiss()
    {
        if (QWidget* sheet = kit::Sheet::attachedSheet(window.widget()))
            kit::Sheet::endSheet(sheet, 1);
    }
    // Declared before the window and therefore destroyed after it, since the window's provider
    // hands out its address.
    kit::UndoManager undo;
    kit::Window window;
    kit::WindowController controller;
};
