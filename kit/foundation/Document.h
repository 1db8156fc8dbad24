// A document without a window: where it is stored and as what type, whether
// it has unsaved changes, its undo manager, and reading and writing through
// file wrappers. Subclasses supply the contents through the hooks.
//
// The change count moves only through updateChangeCount; the document does
// not watch its undo manager.
#pragma once

#include "kit/foundation/FileManager.h"
#include "kit/foundation/FileWrapper.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

class UndoManager;
class WindowController;

class Document {
public:
    // The platform's change kinds.
    enum ChangeType { ChangeDone = 0, ChangeUndone = 1, ChangeCleared = 2 };

    Document();
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Where the document is stored (a path; empty when it has none) and the
    // name of its document type.
    QString fileName() const { return fileName_; }
    void setFileName(const QString& path) { fileName_ = path; }
    QString fileType() const { return fileType_; }
    void setFileType(const QString& type) { fileType_ = type; }

    // The file name's last component without its extension; with no file
    // name, "Untitled" for the first such document of the process and
    // "Untitled 2", "Untitled 3" and so on for the next ones (each document
    // keeps the number it got first).
    virtual QString displayName() const;

    // ChangeDone adds one change, ChangeUndone takes one back (the count may
    // go below zero: undoing past the saved state is an edit too),
    // ChangeCleared marks the document saved.
    virtual void updateChangeCount(ChangeType change);
    bool isDocumentEdited() const { return changeCount_ != 0; }
    int changeCount() const { return changeCount_; }

    // The undo manager: one given with setUndoManager (not owned), else one
    // the document makes on first request and owns, unless the document was
    // told it has none (then null).
    UndoManager* undoManager();
    // Uses `manager` (not owned; null for none) from now on.
    void setUndoManager(UndoManager* manager);
    bool hasUndoManager() const { return hasUndoManager_; }
    // Off drops the undo manager (deleting it when the document made it).
    void setHasUndoManager(bool hasUndoManager);

    // Hooks. The bytes of the document as `type`; the base has none.
    virtual std::optional<QByteArray> dataRepresentation(const QString& type, FileResult* error);
    // Takes the contents from bytes of `type`; the base refuses.
    virtual FileResult loadDataRepresentation(const QByteArray& data, const QString& type);
    // The document as a file wrapper of `type`: the base wraps
    // dataRepresentation in a regular file. Null (with *error set) on failure.
    virtual std::shared_ptr<FileWrapper> fileWrapperRepresentation(const QString& type, FileResult* error);
    // Takes the contents from a wrapper of `type`: the base hands a regular
    // file's bytes to loadDataRepresentation and refuses folders.
    virtual FileResult readFromFileWrapper(const FileWrapper& wrapper, const QString& type);

    // Writes the document's file wrapper to `path`, replacing what is there
    // only once the new file or package is complete. Neither the file name
    // nor the change count is touched.
    FileResult writeToFile(const QString& path, const QString& type);
    // Reads the file or package at `path` and hands it to
    // readFromFileWrapper. Neither the file name nor the change count is
    // touched.
    FileResult readFromFile(const QString& path, const QString& type);

    // Windows. A document shown in windows makes and keeps their
    // controllers (not owned); the base makes none and has none.
    virtual void makeWindowControllers() {}
    virtual const std::vector<WindowController*>& windowControllers() const;

private:
    QString fileName_;
    QString fileType_;
    int changeCount_ = 0;
    mutable int untitledNumber_ = 0;
    bool hasUndoManager_ = true;
    UndoManager* undoManager_ = nullptr;
    std::unique_ptr<UndoManager> ownUndoManager_;
};

} // namespace kit
