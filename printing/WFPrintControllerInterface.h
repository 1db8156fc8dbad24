// What the rest of the application asks of the print controller: its
// printer and the sheet view that is shown and printed.
#pragma once

#include "model/services/QBServiceSlot.h"

#include <QString>
#include <QStringList>

class WFPrintPaperViewInterface;

class WFPrintControllerInterface {
public:
    virtual ~WFPrintControllerInterface() = default;

    // The name of the printer in its print information.
    virtual QString printer() const = 0;
    // The printers that can be chosen.
    virtual QStringList printerNames() const { return {}; }
    // The sheet view, or none.
    virtual WFPrintPaperViewInterface* printPaperView() = 0;

    // The print controller, or none until the printing layer installs it.
    static WFPrintControllerInterface* printController() { return QBServiceSlot<WFPrintControllerInterface>::get(); }
    static void setPrintController(WFPrintControllerInterface* controller)
    {
        QBServiceSlot<WFPrintControllerInterface>::set(controller);
    }
};
