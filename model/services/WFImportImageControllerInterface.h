// The picture import sheet, as the views below the import layer open it.
#pragma once

#include "model/services/QBServiceSlot.h"

class QBPictureDestinationInterface;

namespace kit {
class Window;
}

class WFImportImageControllerInterface {
public:
    virtual ~WFImportImageControllerInterface() = default;

    // Opens the sheet on the window; the chosen picture goes to the view,
    // or with none to the window's own destination (the canvas first).
    virtual void doImportImage(kit::Window* window, QBPictureDestinationInterface* view) = 0;

    // Through the shared controller; nothing opens while the import layer
    // has installed none.
    static void doImportImageFor(kit::Window* window, QBPictureDestinationInterface* view)
    {
        if (auto* controller = QBServiceSlot<WFImportImageControllerInterface>::get())
            controller->doImportImage(window, view);
    }
    static WFImportImageControllerInterface* imageImportController()
    {
        return QBServiceSlot<WFImportImageControllerInterface>::get();
    }
    static void setImageImportController(WFImportImageControllerInterface* controller)
    {
        QBServiceSlot<WFImportImageControllerInterface>::set(controller);
    }
};
