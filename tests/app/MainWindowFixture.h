// The main window with the application's own registrations (the canvas as
// the Edit editor, the Edit and Paper panels), a fake printer and probes that
// let it open without alerts; and the main menu as a user reaches it.
#pragma once

#include "canvas/QBDesignFocusView.h"
#include "canvas/QBEditFunctionView.h"
#include "canvas/QBPassThroughView.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/UndoManager.h"
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PrintInfo.h"
#include "kit/textsystem/FontManager.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBRectItem.h"
#include "printing/WFPaperFunctionView.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintLabel.h"
#include "shell/QBFunctionHolderView.h"
#include "controls/QBFunctionRegistry.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppListController.h"
#include "shell/QBiAppWindowController.h"
#include "support/TestEnv.h"
#include "text/QBTextMenus.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace apptest {

class MainWindowFixture : public ::testing::Test {
protected:
    // The Edit panel joins only the suites that ask for it.
    bool withEditPanel = false;
    // The name editDesign gives its design, when not empty.
    QString designName;

    // The text commands of main() (the Format menu, Cut, Copy and Paste in
    // Edit) join only the suites that ask for them.
    bool withTextMenus = false;
    // The real web-store bundle of the build tree joins only the suites
    // that ask for it.
    bool withWebStore = false;
    // The window's size once shown.
    QSize windowSize{1000, 700};

    void SetUp() override
    {
        tree.activate();
        kit::Defaults::resetStandard();
        kit::FontManager::sharedFontManager().reset();
        backend = std::make_shared<kit::print::FakePrinterBackend>();
        kit::print::PrinterBackend::setCurrent(backend);
        kit::print::PrintInfo info;
        info.setPaperName(QStringLiteral("A4"));
        kit::print::PrintInfo::setShared(info);
        WFPrintLabel::resetPageSizeCache();
        WFPrintController::resetForTesting();
        QBFunctionRegistry::reset();
        WFPaperFunctionView::registerPanel();
        if (withEditPanel)
            QBEditFunctionView::registerPanel();
        QBPassThroughView::registerEditor();
        QBiAppWindowController::Probes probes;
        probes.archiverWorks = [] { return true; };
        probes.runningFromDiskImage = [] { return false; };
        probes.webStoreAvailable = [] { return true; };
        if (withWebStore)
            probes.webStoreBundle = [] { return kit::Bundle::builtInPlugIn(QStringLiteral("Vitrine")); };
        probes.canCreateTemplatesFolders = [] { return true; };
        probes.isoLangCode = [] { return QStringLiteral("en"); };
        QBiAppWindowController::setProbes(probes);
        openWindow();
    }
    void TearDown() override
    {
        controller.reset();
        // The design list the window made goes with it: the next case's
        // window lists its own library.
        QBiAppListController::resetForTesting();
        QBFunctionRegistry::reset();
        QBiAppWindowController::resetProbes();
        backend->releaseEnumeration();
        WFPrintController::resetForTesting();
        WFPrintLabel::resetPageSizeCache();
        kit::print::PrinterBackend::setCurrent(nullptr);
        kit::FontManager::sharedFontManager().reset();
        kit::Defaults::resetStandard();
    }

    // A new main window, shown and done starting up, as main() leaves it.
    void openWindow()
    {
        controller = std::make_unique<QBiAppWindowController>();
        controller->showWindow();
        ASSERT_TRUE(qmtest::waitUntil([&] { return controller->window()->widget()->isVisible(); }));
        controller->window()->widget()->resize(windowSize);
        holder()->setStartingUp(false);
        if (withTextMenus)
            QBTextMenus::install();
    }

    QBFunctionHolderView* holder() const { return controller->functionHolder(); }
    kit::Window* window() const { return controller->window(); }
    kit::UndoManager* undo() const { return window()->undoManager(); }
    QBDesignFocusView* canvas() const { return dynamic_cast<QBDesignFocusView*>(window()->viewWithTag(104)); }

    // A disc design with three rectangles, focused in Edit.
    void editDesign()
    {
        design = std::make_shared<QBDesignDocument>();
        design->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
        if (!designName.isEmpty())
            design->setName(designName);
        for (int i = 0; i < 3; ++i) {
            auto item = std::make_shared<QBRectItem>(kit::Rect(40 + 60 * i, 100, 50, 50));
            item->setLayer(1);
            item->setFill(true);
            items.push_back(item);
            design->currentObjectList().push_back(item);
        }
        holder()->setCurrentFunction(kQBEditFunction);
        // As the library's selection does: the document host, then the panel.
        controller->focusView()->setDocument(design);
        holder()->setDocument(design);
    }

    // The main menu's item for `action`, validated as before it shows.
    std::shared_ptr<kit::MenuItem> validated(const char* action)
    {
        auto item = kit::MainMenu::itemWithAction(QString::fromLatin1(action));
        EXPECT_TRUE(item) << action;
        if (item && item->menu())
            item->menu()->validateItem(*item);
        return item;
    }
    // Chooses the item as the menu would; answers whether it was enabled.
    bool choose(const char* action)
    {
        auto item = validated(action);
        if (!item || !item->menu())
            return false;
        const bool acted = item->menu()->performActionForItemAtIndex(item->menu()->indexOfItem(item.get()));
        undo()->endEventGroupingNow();
        return acted;
    }
    QBObjectList order() const { return design->currentObjectList(); }
    // The actions of the main menu's items by their keys, as Qt writes them.
    static std::map<QString, std::vector<QString>> commandsByKey()
    {
        std::map<QString, std::vector<QString>> byKey;
        std::function<void(const kit::Menu&)> walk = [&](const kit::Menu& menu) {
            for (const auto& item : menu.itemArray()) {
                if (item->submenu())
                    walk(*item->submenu());
                else if (!item->qaction()->shortcut().isEmpty())
                    byKey[item->qaction()->shortcut().toString()].push_back(item->action());
            }
        };
        walk(*kit::MainMenu::mainMenu());
        return byKey;
    }

    qmtest::TempTree tree;
    std::shared_ptr<kit::print::FakePrinterBackend> backend;
    std::unique_ptr<QBiAppWindowController> controller;
    std::shared_ptr<QBDesignDocument> design;
    QBObjectList items;
};

} // namespace apptest
