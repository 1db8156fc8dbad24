// The booklet page import sheet.
#pragma once

#include "model/services/QBServiceSlot.h"

#include <memory>

class QBDesignDocument;

namespace kit {
class ImageRep;
class Window;
} // namespace kit

class QBBookletImportControllerInterface {
public:
    virtual ~QBBookletImportControllerInterface() = default;

    // Opens the sheet on the window for that design and PDF.
    virtual void openImportBookletPage(kit::Window* window, const std::shared_ptr<QBDesignDocument>& document,
                                       const std::shared_ptr<kit::ImageRep>& pdf) = 0;

    // Through the shared controller; nothing opens while the import layer
    // has installed none.
    static void openImportBookletPageForWindow(kit::Window* window, const std::shared_ptr<QBDesignDocument>& document,
                                               const std::shared_ptr<kit::ImageRep>& pdf)
    {
        if (auto* controller = QBServiceSlot<QBBookletImportControllerInterface>::get())
            controller->openImportBookletPage(window, document, pdf);
    }
    static void setBookletImportController(QBBookletImportControllerInterface* controller)
    {
        QBServiceSlot<QBBookletImportControllerInterface>::set(controller);
    }
};
