/*
 * Holds the registered documents by shared pointer and one process-wide slot for the shared
 * controller, which whichever controller is built first fills. New documents come from the
 * factory, are registered, and then get their window controllers. A window leads back to its
 * document through its window controller, and the current document is found that way from the main
 * window.
 */
#include "kit/ui/DocumentController.h"

#include "kit/foundation/Document.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"

#include <algorithm>

namespace kit {

namespace {

DocumentController*& sharedSlot()
{
    static DocumentController* shared = nullptr;
    return shared;
}

// Whether sharedDocumentController made the shared one (and so owns it).
bool& madeByShared()
{
    static bool made = false;
    return made;
}

} // namespace

DocumentController& DocumentController::sharedDocumentController()
{
    if (!sharedSlot()) {
        new DocumentController(); // records itself; lives for the process
        madeByShared() = true;
    }
    return *sharedSlot();
}

void DocumentController::resetSharedForTesting()
{
    DocumentController* shared = sharedSlot();
    // Read before the flag is cleared. The slot is emptied before the delete as well, so the
    // destructor sees that it is no longer shared and leaves both alone. A controller the
    // application made itself is forgotten but not deleted.
    const bool owned = madeByShared();
    sharedSlot() = nullptr;
    madeByShared() = false;
    if (owned)
        delete shared;
}

DocumentController::DocumentController()
{
    if (!sharedSlot())
        sharedSlot() = this;
}

DocumentController::~DocumentController()
{
    // A second controller may come and go without disturbing the shared one.
    if (sharedSlot() == this) {
        sharedSlot() = nullptr;
        madeByShared() = false;
    }
}

void DocumentController::addDocument(const DocumentPtr& document)
{
    if (!document || documentFor(document.get()))
        return;
    documents_.push_back(document);
}

void DocumentController::removeDocument(const Document* document)
{
    auto it = std::find_if(documents_.begin(), documents_.end(),
                           [document](const DocumentPtr& d) { return d.get() == document; });
    // Erasing drops this list's share. If it was the last one, the document is destroyed here and
    // the caller's pointer no longer points to anything.
    if (it != documents_.end())
        documents_.erase(it);
}

// Turns a plain pointer into a share in the document, comparing addresses only. Since addDocument
// refuses null, asking for null gives null.
DocumentController::DocumentPtr DocumentController::documentFor(const Document* document) const
{
    for (const DocumentPtr& d : documents_)
        if (d.get() == document)
            return d;
    return nullptr;
}

Document* DocumentController::documentForWindow(const Window* window) const
{
    if (!window || !window->windowController())
        return nullptr;
    const WindowController* controller = window->windowController();
    // Searches registered documents alone, so a window of a document that was removed gives null.
    for (const DocumentPtr& d : documents_) {
        const auto& controllers = d->windowControllers();
        if (std::find(controllers.begin(), controllers.end(), controller) != controllers.end())
            return d.get();
    }
    return nullptr;
}

Document* DocumentController::currentDocument() const
{
    return documentForWindow(Application::shared().mainWindow());
}

DocumentController::DocumentPtr DocumentController::makeUntitledDocumentOfType(const QString& type)
{
    // Null means either that no factory is set or that the factory could not make this type.
    return factory_ ? factory_(type) : nullptr;
}

DocumentController::DocumentPtr DocumentController::openUntitledDocumentOfType(const QString& type, bool display)
{
    DocumentPtr document = makeUntitledDocumentOfType(type);
    if (!document)
        return nullptr;
    // Registered before any window exists, so documentForWindow can already find the document
    // while its windows are being shown.
    addDocument(document);
    if (shouldCreateUI_) {
        document->makeWindowControllers();
        if (display) {
            // A copy: showing a window may change the document's controllers.
            const std::vector<WindowController*> controllers = document->windowControllers();
            for (WindowController* controller : controllers)
                controller->showWindow();
        }
    }
    return document;
}

DocumentController::DocumentPtr DocumentController::newDocument()
{
    return openUntitledDocumentOfType(defaultType_, true);
}

bool DocumentController::hasEditedDocuments() const
{
    // False for an empty list, and the search stops at the first edited document.
    return std::any_of(documents_.begin(), documents_.end(),
                       [](const DocumentPtr& d) { return d->isDocumentEdited(); });
}

} // namespace kit
