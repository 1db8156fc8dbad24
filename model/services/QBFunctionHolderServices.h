// What a sheet that adds elements asks of the main window's function holder
// (view tag 102) and document host (view tag 101), both above the model. The
// shell installs it; until then the calls do nothing.
#pragma once

#include "model/services/QBServiceSlot.h"

#include <QString>

class QBFunctionHolderServices {
public:
    virtual ~QBFunctionHolderServices() = default;

    // Switches the function holder to that editor view type (1: the
    // element grid).
    virtual void switchFunctionHolderToViewType(int viewType) = 0;
    // The element kind the document host shows first.
    virtual void setPreferredElementType(const QString& type) = 0;

    static QBFunctionHolderServices* shared() { return QBServiceSlot<QBFunctionHolderServices>::get(); }
    static void setShared(QBFunctionHolderServices* services) { QBServiceSlot<QBFunctionHolderServices>::set(services); }
};
