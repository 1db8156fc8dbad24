// One process-wide slot for a service that a higher layer of the
// application provides (the print controller, the thumbnail controller, the
// import controller, ...). The layer that makes the service installs it;
// until then the slot answers none and callers do nothing.
#pragma once

template <class T> class QBServiceSlot {
public:
    static T* get() { return slot(); }
    // Installs `service` (not owned; null empties the slot).
    static void set(T* service) { slot() = service; }

private:
    static T*& slot()
    {
        static T* service = nullptr;
        return service;
    }
};
