// The sharing of My Templates with other copies on the local network.
#pragma once

#include "kit/ui/Responder.h"
#include "model/services/QBServiceSlot.h"

class WFRendezvousControllerInterface {
public:
    virtual ~WFRendezvousControllerInterface() = default;

    // Stops the service and closes its listening socket.
    virtual void stopSharing(const kit::Sender& sender) = 0;

    // The sharing service, or none until the browsers install it.
    static WFRendezvousControllerInterface* rendezvousController()
    {
        return QBServiceSlot<WFRendezvousControllerInterface>::get();
    }
    static void setRendezvousController(WFRendezvousControllerInterface* controller)
    {
        QBServiceSlot<WFRendezvousControllerInterface>::set(controller);
    }
};
