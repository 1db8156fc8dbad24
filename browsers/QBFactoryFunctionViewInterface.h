// What the rest of the application asks of the Factory panel (view tag 117
// of the main window).
#pragma once

#include "kit/ui/Responder.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"

#include <memory>

class QBFactoryFunctionViewInterface {
public:
    virtual ~QBFactoryFunctionViewInterface() = default;

    // The design the Factory generates, or none before the panel made one.
    virtual std::shared_ptr<QBDesignDocument> factoryDocument() const = 0;
    // Turns the factory design into an ordinary design and switches to Edit;
    // nothing without a factory design.
    virtual void designFromFactory(const kit::Sender& sender) = 0;
    virtual void setFunction(int function) = 0;
    virtual void setViewType(int viewType) = 0;
    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document) = 0;

    // The Factory panel of the main window, or none.
    static QBFactoryFunctionViewInterface* factoryFunctionView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBFactoryFunctionViewInterface>(kQBFactoryPanelTag);
    }
};
