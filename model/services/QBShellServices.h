// What the design model asks of the application shell: the main window and
// its current function, the documents of the shared document controller,
// window registration, and the design library. The shell sits above the
// model, so it installs its implementation here at start-up; until then the
// default answers "none" everywhere (no main window, no function, no
// documents) and every request does nothing, as callers expect when the
// main window is absent.
#pragma once

#include "kit/ui/View.h"
#include "model/QBDesignElement.h" // QBFourCharCode

#include <QString>
#include <QWidget>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QBiAppDocument;

namespace kit {
class Window;
class WindowController;
} // namespace kit

// Fixed view tags of the main window's content.
enum QBViewTag : int {
    kQBDocumentHostTag = 101,
    kQBFunctionHolderTag = 102,
    kQBFunctionControlTag = 103,
    kQBDesignCanvasTag = 104,
    kQBTemplateViewTag = 105,
    kQBTemplatesPanelTag = 107,
    kQBScrollFocusViewTag = 108,
    kQBEditPanelTag = 109,
    kQBPaperPanelTag = 110,
    kQBStoreCartViewTag = 111,
    kQBStoreViewTag = 112,
    kQBLibrarySplitViewTag = 113,
    kQBSheetViewTag = 114,
    kQBFactoryCanvasTag = 116,
    kQBFactoryPanelTag = 117,
    kQBElementGridTag = 118,
    kQBElementStripTag = 119,
};

// The functions of the main window and their script codes.
enum QBFunction : int {
    kQBTemplatesFunction = 0,
    kQBFactoryFunction = 1,
    kQBEditFunction = 2,
    kQBPaperFunction = 3,
    kQBStoreFunction = 4,
};
inline constexpr uint32_t kQBTemplatesFunctionCode = QBFourCharCode("qMK[");
inline constexpr uint32_t kQBFactoryFunctionCode = QBFourCharCode("qMK]");
inline constexpr uint32_t kQBEditFunctionCode = QBFourCharCode("qMK{");
inline constexpr uint32_t kQBPaperFunctionCode = QBFourCharCode("qMK}");
inline constexpr uint32_t kQBStoreFunctionCode = QBFourCharCode("qMK?");

class QBShellServices {
public:
    virtual ~QBShellServices() = default;

    // The installed services, or the default that has nothing. Never null.
    static QBShellServices& shared();
    // Installs `services` (not owned; null goes back to the default).
    static void setShared(QBShellServices* services);

    // ---- the main window
    // None until the first document's window has loaded.
    virtual kit::Window* applicationWindow() { return nullptr; }
    virtual kit::WindowController* mainApplicationWindowController() { return nullptr; }
    // The main window's current function (QBFunction); none without a
    // function holder.
    virtual std::optional<int> currentFunctionAsInt() { return std::nullopt; }
    // Switches the main window's function by script code.
    virtual void setCurrentFunction(uint32_t code) {}

    // ---- the shared document controller
    // The registered documents, in registration order.
    virtual std::vector<std::shared_ptr<QBiAppDocument>> documents() { return {}; }
    // The main window controller for a document's window, or none.
    virtual kit::WindowController* makeWindowController(QBiAppDocument& document, const QString& nibName)
    {
        return nullptr;
    }
    // The windows counted in by addWindow.
    virtual int windowCount() { return 0; }
    virtual void addWindow(kit::Window* window) {}
    virtual void removeWindow(kit::Window* window) {}
    virtual void madeApplicationWindowController(kit::WindowController* controller) {}
    virtual void saveDocumentList() {}
    // A design could not be saved (its last name component).
    virtual void failedToSaveNotify(const QString& name, const QString& reason) {}

    // ---- the design library
    // The names of the folders enclosing the design, outermost first (empty
    // at the top level); none when it is not in the library.
    virtual std::optional<QStringList> nodePathToItem(const QBiAppDocument& document) { return std::nullopt; }
    virtual void selectItem(const std::shared_ptr<QBiAppDocument>& document) {}
    // Renames a design in its folder; answers whether it worked.
    virtual bool renameItem(const std::shared_ptr<QBiAppDocument>& document, const QString& newName,
                            bool fromScript)
    {
        return false;
    }

    // The document controller's current document: the design focused in the
    // main window; none when there is none or it has no display name.
    virtual std::shared_ptr<QBiAppDocument> currentDocument() { return nullptr; }
    // The design the document host (view tag 101) shows, or none.
    virtual std::shared_ptr<QBiAppDocument> documentHostDocument() { return nullptr; }
    // The element kind the document host shows first when a design is
    // focused, or none.
    virtual std::optional<QString> preferredElementType() { return std::nullopt; }
    // The function holder's editor view type (0 design canvas, 1 element
    // grid); none without a function holder.
    virtual std::optional<int> functionHolderViewType() { return std::nullopt; }

    // ---- lookups by view tag
    // The view or widget tagged `tag` in the window's content as T, or none
    // (no window, no such tag, or not a T).
    template <class T> static T* objectWithTag(kit::Window* window, int tag)
    {
        kit::View* view = nullptr;
        QWidget* widget = nullptr;
        if (!findInWindow(window, tag, &view, &widget))
            return nullptr;
        if (view)
            return dynamic_cast<T*>(view);
        return widget ? dynamic_cast<T*>(widget) : nullptr;
    }
    // The same in the main window.
    template <class T> static T* mainWindowObjectWithTag(int tag)
    {
        return objectWithTag<T>(shared().applicationWindow(), tag);
    }
    // The current function is `function`.
    static bool currentFunctionIs(int function);

private:
    static bool findInWindow(kit::Window* window, int tag, kit::View** view, QWidget** widget);
};
