/*
 * Finds the view of a window that should receive pictures and passes pasteboard inserts and
 * document queries on to it. forWindow() sets one of the three view members, and the other methods
 * test them in the same order. The design and factory canvases are held by plain pointers, so a
 * destination must not be used after its canvas is gone.
 */
#include "import/WFPictureDestination.h"

#include "browsers/QBFactoryFocusView.h"
#include "browsers/QBTemplateView.h"
#include "canvas/QBDesignFocusView.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"
#include "kit/ui/ViewHost.h"

namespace {

// The editors of the other functions stay in the window, put aside and
// hidden: only a view on screen takes pictures.
bool onScreen(const kit::View* view)
{
    // A missing view or one without a host counts as off screen.
    const kit::ViewHost* host = view ? view->host() : nullptr;
    return host && host->isVisible() && !view->isHiddenOrHasHiddenAncestor();
}

} // namespace

std::unique_ptr<WFPictureDestination> WFPictureDestination::forWindow(kit::Window* window)
{
    auto destination = std::make_unique<WFPictureDestination>();
    auto* canvas = QBShellServices::objectWithTag<QBDesignFocusView>(window, kQBDesignCanvasTag);
    if (canvas && onScreen(canvas)) {
        destination->canvas_ = canvas;
        return destination;
    }
    auto* factory = QBShellServices::objectWithTag<QBFactoryFocusView>(window, kQBFactoryCanvasTag);
    if (factory && onScreen(factory)) {
        destination->factoryCanvas_ = factory;
        return destination;
    }
    auto* templateView = QBShellServices::objectWithTag<QBTemplateView>(window, kQBTemplateViewTag);
    // A hidden template view is passed over as well, and then the window has no destination.
    if (templateView && templateView->isVisible()) {
        destination->templateView_ = templateView;
        return destination;
    }
    return nullptr;
}

std::shared_ptr<QBDesignDocument> WFPictureDestination::templateViewDocument(kit::Window* window)
{
    // Visibility is not asked here, unlike in forWindow(), so a hidden template view still gives
    // its design.
    auto* view = QBShellServices::objectWithTag<QBTemplateView>(window, kQBTemplateViewTag);
    return view ? std::dynamic_pointer_cast<QBDesignDocument>(view->document()) : nullptr;
}

bool WFPictureDestination::insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard)
{
    if (canvas_)
        return canvas_->insertFromPasteboard(pasteboard);
    if (factoryCanvas_)
        return factoryCanvas_->insertFromPasteboard(pasteboard);
    // This pointer turns null when the view is destroyed; the insert then reports false and
    // destinationDocument() gives none.
    if (templateView_)
        return templateView_->insertFromPasteboard(pasteboard);
    return false;
}

std::shared_ptr<QBDesignDocument> WFPictureDestination::destinationDocument() const
{
    if (canvas_)
        return canvas_->document();
    if (factoryCanvas_)
        return factoryCanvas_->document();
    // The template view may hold a document of another kind, for which the cast gives none.
    if (templateView_)
        return std::dynamic_pointer_cast<QBDesignDocument>(templateView_->document());
    return nullptr;
}
