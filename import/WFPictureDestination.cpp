#include "import/WFPictureDestination.h"

#include "browsers/QBTemplateView.h"
#include "canvas/QBDesignFocusView.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"

std::unique_ptr<WFPictureDestination> WFPictureDestination::forWindow(kit::Window* window)
{
    auto destination = std::make_unique<WFPictureDestination>();
    if ((destination->canvas_ = QBShellServices::objectWithTag<QBDesignFocusView>(window, kQBDesignCanvasTag)))
        return destination;
    if ((destination->factoryCanvas_ =
             QBShellServices::objectWithTag<QBPictureDestinationInterface>(window, kQBFactoryCanvasTag)))
        return destination;
    if ((destination->templateView_ = QBShellServices::objectWithTag<QBTemplateView>(window, kQBTemplateViewTag)))
        return destination;
    return nullptr;
}

std::shared_ptr<QBDesignDocument> WFPictureDestination::templateViewDocument(kit::Window* window)
{
    auto* view = QBShellServices::objectWithTag<QBTemplateView>(window, kQBTemplateViewTag);
    return view ? std::dynamic_pointer_cast<QBDesignDocument>(view->document()) : nullptr;
}

bool WFPictureDestination::insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard)
{
    if (canvas_)
        return canvas_->insertFromPasteboard(pasteboard);
    if (factoryCanvas_)
        return factoryCanvas_->insertFromPasteboard(pasteboard);
    if (templateView_)
        return templateView_->insertFromPasteboard(pasteboard);
    return false;
}

std::shared_ptr<QBDesignDocument> WFPictureDestination::destinationDocument() const
{
    if (canvas_)
        return canvas_->document();
    if (factoryCanvas_)
        return factoryCanvas_->destinationDocument();
    if (templateView_)
        return std::dynamic_pointer_cast<QBDesignDocument>(templateView_->document());
    return nullptr;
}
