// The base of every document the design library holds: the design's name
// (a relative path inside the library, stored canonically decomposed), the
// flag of a document being deleted, and empty hooks the library calls on any
// document. Documents have no undo manager of their own (all undo goes
// through the main window) and no window of their own: only the first
// document ever gets a window controller, which the library then moves from
// document to document.
//
// Everything the document asks of the window and the library goes through
// QBShellServices, which answers "none" until the shell is up.
#pragma once

#include "kit/foundation/Document.h"
#include "kit/ui/Responder.h"

#include <QString>
#include <memory>
#include <vector>

namespace kit {
class View;
class WindowController;
} // namespace kit

class QBiAppDocument : public kit::Document,
                       public kit::Responder,
                       public std::enable_shared_from_this<QBiAppDocument> {
public:
    // The fixed lower-case product word naming the application's folders.
    static QString applicationName();
    // The localized "CFBundleName" of the main bundle's "InfoPlist" strings
    // table, or the info dictionary's entry when the table has none.
    static QString applicationNameLocalized();

    // No name, no undo manager, being deleted until the main window shows it.
    QBiAppDocument();
    // Logs "Freeing document %@\n" at the debug priority.
    ~QBiAppDocument() override;

    // The name, canonically decomposed; "displayName" answers it as stored,
    // folder part included (empty when the document has none).
    QString name() const { return name_; }
    virtual void setName(const QString& name);
    QString displayName() const override { return name_; }

    // Documents never make an undo manager (the window's serves); this
    // settles the name both bases declare.
    kit::UndoManager* undoManager() override { return kit::Document::undoManager(); }

    bool beingDeleted() const { return beingDeleted_; }
    virtual void setBeingDeleted(bool beingDeleted) { beingDeleted_ = beingDeleted; }

    // ---- windows
    // The interface file of the document's window; none in the base.
    virtual QString windowNibName() const { return {}; }
    // Asks the shell for the main window controller with windowNibName and
    // adds it (nothing when the shell makes none).
    void makeWindowControllers() override;
    // Registers the window with the document controller when no main window
    // exists yet or the controller is the main one.
    void windowControllerDidLoadNib(kit::WindowController* controller);
    // Ends editing in the window, saves the design list when it is the last
    // window, unregisters the window and records that there is no main
    // window when it was the main one or none is left. Designs are saved by
    // the library, so closing never asks; answers true.
    bool shouldCloseWindowController(kit::WindowController* controller);
    // The controllers attached to this document (not owned: the shell owns
    // the main window controller and moves it between documents).
    const std::vector<kit::WindowController*>& windowControllers() const override { return windowControllers_; }
    void addWindowController(kit::WindowController* controller);
    void removeWindowController(kit::WindowController* controller);
    // The document host (view tag 101) in the first controller's window, or
    // none.
    kit::View* viewForDocument() const;
    // With the Paper function current, the Paper panel prints; otherwise the
    // application switches to the Paper function. The flag is ignored.
    void printShowingPrintPanel(bool showPanel);

    // ---- hooks the library calls on any document; empty in the base
    virtual QString computedFilename() const { return {}; }
    virtual void loadIfNecessary() {}
    virtual void unloadIfLoaded() {}
    virtual void drawIn(kit::View* view) {}
    virtual bool renameDocument(const QString& newName) { return true; }
    virtual bool hasViewType(const QString& type) { return true; }
    // Accepts any bytes without taking anything from them.
    kit::FileResult loadDataRepresentation(const QByteArray& data, const QString& type) override;

private:
    QString name_;
    bool beingDeleted_ = true;
    std::vector<kit::WindowController*> windowControllers_;
};

using QBiAppDocumentPtr = std::shared_ptr<QBiAppDocument>;
