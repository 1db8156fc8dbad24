// Test doubles for the services the design model asks of higher layers: a
// shell with a main window whose tagged views are fakes of the canvas, the
// Edit panel and the Paper panel, and a thumbnail controller that records.
// Each installs itself for its lifetime.
#pragma once

#include "model/services/QBElementThumbControllerInterface.h"
#include "model/services/QBDesignFocusViewInterface.h"
#include "model/services/QBEditFunctionViewInterface.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"
#include "model/services/WFPaperFunctionViewInterface.h"

#include <memory>
#include <vector>

namespace qbfake {

// The constructor installs the object as the shared shell, and the destructor sets the shared
// shell to null instead of restoring an earlier one. Two of these must therefore not overlap,
// since the end of the inner one would also uninstall the outer one. Answers come from the public
// fields, which a test fills in directly, and requests are recorded in the vectors and the
// counter.
class Shell : public QBShellServices {
public:
    Shell() { QBShellServices::setShared(this); }
    ~Shell() override { QBShellServices::setShared(nullptr); }

    kit::Window* applicationWindow() override { return window; }
    kit::WindowController* mainApplicationWindowController() override { return mainController; }
    std::optional<int> currentFunctionAsInt() override { return function; }
    // The request is only recorded. The field function stays as it was, so a test that needs the
    // current function to change has to set it itself.
    void setCurrentFunction(uint32_t code) override { functionSwitches.push_back(code); }
    std::vector<std::shared_ptr<QBiAppDocument>> documents() override { return docs; }
    // Hands out the controller the test stored beforehand, the same one on each call, and null if
    // none was stored. The nib name is kept so that a test can tell what was asked for.
    kit::WindowController* makeWindowController(QBiAppDocument&, const QString& nib) override
    {
        nibNames.push_back(nib);
        return controllerToMake;
    }
    int windowCount() override { return int(windows.size()); }
    void addWindow(kit::Window* w) override { windows.push_back(w); }
    // Erases each entry equal to the pointer, so a window added twice disappears in one call and
    // the count drops by two. A window that isn't in the list changes nothing.
    void removeWindow(kit::Window* w) override { std::erase(windows, w); }
    // The new controller is both recorded and made the main one, so
    // mainApplicationWindowController answers it from here on.
    void madeApplicationWindowController(kit::WindowController* c) override
    {
        made.push_back(c);
        mainController = c;
    }
    void saveDocumentList() override { ++listSaves; }
    std::shared_ptr<QBiAppDocument> documentHostDocument() override { return hosted; }
    void selectItem(const std::shared_ptr<QBiAppDocument>& d) override { selected.push_back(d); }
    // Reports success whatever the arguments are, unlike the state without a shell, where
    // renameItem answers false.
    bool renameItem(const std::shared_ptr<QBiAppDocument>& d, const QString& name, bool fromScript) override
    {
        renames.push_back({d, name, fromScript});
        return true;
    }

    struct Rename {
        std::shared_ptr<QBiAppDocument> document;
        QString name;
        bool fromScript;
    };

    // The window and controller pointers are borrowed: the shell never deletes them, so their
    // owners must keep them alive while code under test may ask for them.
    kit::Window* window = nullptr;
    kit::WindowController* mainController = nullptr;
    kit::WindowController* controllerToMake = nullptr;
    // Empty means that there is no current function, which is different from a function with code
    // 0.
    std::optional<int> function;
    std::vector<uint32_t> functionSwitches;
    std::vector<std::shared_ptr<QBiAppDocument>> docs;
    std::shared_ptr<QBiAppDocument> hosted;
    std::vector<QString> nibNames;
    std::vector<std::shared_ptr<QBiAppDocument>> selected;
    std::vector<Rename> renames;
    std::vector<kit::Window*> windows;
    std::vector<kit::WindowController*> made;
    int listSaves = 0;
};

// Sets its tag on construction and is both a view and a focus view interface, because the lookup
// needs the tag as well as the type. It is found only after it has been added to the window the
// shell answers.
class Canvas : public kit::View, public QBDesignFocusViewInterface {
public:
    Canvas() { setTag(kQBDesignCanvasTag); }
    std::shared_ptr<QBDesignDocument> document() const override { return shown; }
    // Null is recorded too, so settings shows a clearing followed by a new setting as two entries,
    // while shown keeps only the latest.
    void setDocument(const std::shared_ptr<QBDesignDocument>& d) override
    {
        shown = d;
        settings.push_back(d);
    }
    void refreshIfDisplaysItem(const QBGraphicsItem*) override {}
    void changeImageRepForItem(const QBGraphicsItemPtr&, const std::shared_ptr<kit::ImageRep>&, bool) override {}
    kit::UndoManager* undoManager() override { return nullptr; }
    void mouseDown(const kit::Event&) override {}
    void notifyCursorAngle(float) override {}

    std::shared_ptr<QBDesignDocument> shown;
    std::vector<std::shared_ptr<QBDesignDocument>> settings;
};

class EditPanel : public kit::View, public QBEditFunctionViewInterface {
public:
    EditPanel() { setTag(kQBEditPanelTag); }
    void setHoleSize(QBHoleSize h, bool enabled) override { holes.push_back({h, enabled}); }
    void zoomIn(const kit::Sender&) override {}
    void zoomOut(const kit::Sender&) override {}
    void zoomToFit(const kit::Sender&) override {}
    void setFunction(int) override {}
    void setViewType(int) override {}
    void setDocument(const std::shared_ptr<QBDesignDocument>&) override {}

    std::vector<std::pair<QBHoleSize, bool>> holes;
};

class PaperPanel : public kit::View, public WFPaperFunctionViewInterface {
public:
    PaperPanel() { setTag(kQBPaperPanelTag); }
    void printLabels(const kit::Sender&) override { ++prints; }
    // Shares the counter with printLabels, so prints alone doesn't tell the two apart; only this
    // route fills lastFile. The error string is left untouched because the call reports success.
    bool printLabelsFromScript(const QString& pdfFile, QString*) override
    {
        ++prints;
        lastFile = pdfFile;
        return true;
    }
    void runPageLayout(const kit::Sender&) override { ++pageLayouts; }
    void printerDidChange(const QString&) override {}
    void labelDidChange(const QString&) override {}
    void setFunction(int) override {}

    int prints = 0;
    int pageLayouts = 0;
    QString lastFile;
};

// A main window whose content holds the given views (owned by the window).
class MainWindow {
public:
    MainWindow() : window(new kit::Window()), content(new kit::View(kit::Rect({0, 0}, {400, 300})))
    {
        window->setContentView(content);
    }
    // Deleting the window is the only release needed. Pointers obtained from add are dead after
    // this.
    ~MainWindow() { delete window; }
    // V needs a default constructor and must be a view. The returned pointer is for use by the
    // test and must not be deleted by it.
    template <class V> V* add()
    {
        auto* v = new V();
        content->addSubview(v);
        return v;
    }

    kit::Window* window;
    kit::View* content;
};

class ThumbController : public QBElementThumbControllerInterface {
public:
    ThumbController() { setElementThumbController(this); }
    ~ThumbController() override { setElementThumbController(nullptr); }
    kit::Size thumbSize() const override { return {64, 64}; }
    // Raw pointers are kept for counting and comparing. They don't keep a document alive, so they
    // shouldn't be dereferenced later.
    void buildThumbsIfInterestedForDoc(QBDesignDocument* d) override { builds.push_back(d); }
    void docDeleted(QBDesignDocument* d) override { deleted.push_back(d); }

    std::vector<QBDesignDocument*> builds;
    std::vector<QBDesignDocument*> deleted;
};

} // namespace qbfake
