// The track import, as the design model uses it: the tracks of the last
// import.
#pragma once

#include "model/services/QBServiceSlot.h"

#include <memory>

class WFTracks;

class WFImportControllerInterface {
public:
    virtual ~WFImportControllerInterface() = default;

    // The track list of the last import, or none.
    virtual std::shared_ptr<WFTracks> draftTracks() const = 0;
    // Whether those tracks came from a source application (not typed in or
    // made up as samples).
    virtual bool draftTracksFromImport() const { return false; }

    // The import controller, or none before the import layer installs it.
    static WFImportControllerInterface* importController() { return QBServiceSlot<WFImportControllerInterface>::get(); }
    static void setImportController(WFImportControllerInterface* controller)
    {
        QBServiceSlot<WFImportControllerInterface>::set(controller);
    }
};
