// The application's shared document controller: the documents registered
// with it, the current document (the main window's), untitled documents made
// with or without a window, and the document that belongs to a window.
//
// The first controller made becomes the shared one, so an application that
// makes its own subclass early gets that subclass everywhere; otherwise a
// plain controller is made on first use. Main thread only.
#pragma once

#include "kit/ui/Responder.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kit {

class Document;
class Window;

class DocumentController : public Responder {
public:
    using DocumentPtr = std::shared_ptr<Document>;
    // Makes an empty document of a type; null when it cannot.
    using DocumentFactory = std::function<DocumentPtr(const QString& type)>;

    // The shared controller (made on first use when none exists).
    static DocumentController& sharedDocumentController();
    // Tests: forgets the shared controller (deleting it when it was made by
    // sharedDocumentController), so the next one made becomes shared.
    static void resetSharedForTesting();

    // The first controller made becomes the shared one.
    DocumentController();
    ~DocumentController() override;

    // ---- registered documents, in registration order
    const std::vector<DocumentPtr>& documents() const { return documents_; }
    // Registers the document once; null is ignored.
    virtual void addDocument(const DocumentPtr& document);
    // Unregisters it (nothing when it is not registered).
    virtual void removeDocument(const Document* document);
    // The registered object for that document, or null.
    DocumentPtr documentFor(const Document* document) const;

    // ---- windows
    // The document whose window controller controls the window, or null.
    virtual Document* documentForWindow(const Window* window) const;
    // The main window's document, or null.
    virtual Document* currentDocument() const;

    // ---- untitled documents
    // The type of new documents (newDocument).
    QString defaultType() const { return defaultType_; }
    void setDefaultType(const QString& type) { defaultType_ = type; }
    // Makes the documents of every type (none set: no document is made).
    void setDocumentFactory(DocumentFactory factory) { factory_ = std::move(factory); }
    virtual DocumentPtr makeUntitledDocumentOfType(const QString& type);
    // Whether new documents get windows (on by default).
    bool shouldCreateUI() const { return shouldCreateUI_; }
    void setShouldCreateUI(bool create) { shouldCreateUI_ = create; }
    // Makes an untitled document and registers it; when shouldCreateUI, it
    // makes its window controllers and, with `display`, shows their windows.
    // Null when no document could be made.
    virtual DocumentPtr openUntitledDocumentOfType(const QString& type, bool display);
    // openUntitledDocumentOfType with the default type, shown.
    virtual DocumentPtr newDocument();

    // Whether some registered document has unsaved changes.
    virtual bool hasEditedDocuments() const;

private:
    std::vector<DocumentPtr> documents_;
    DocumentFactory factory_;
    QString defaultType_;
    bool shouldCreateUI_ = true;
};

} // namespace kit
