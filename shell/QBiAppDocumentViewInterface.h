// What the design library and the document controller ask of the main
// window's document host (view tag 101) and function holder (view tag 102). The views implement it beside their view base; the library finds
// them by tag and does nothing when they are absent.
#pragma once

#include "model/QBiAppDocument.h"

#include <QString>

class QBiAppDocumentViewInterface {
public:
    virtual ~QBiAppDocumentViewInterface() = default;

    // Shows the design (none: no design).
    virtual void setDocument(const QBiAppDocumentPtr& document) = 0;
    // The design shown, or none.
    virtual QBiAppDocumentPtr document() const { return nullptr; }
    // The label kind the view would rather show (the document host's
    // choice); empty for no preference.
    virtual QString preferredElementType() const { return {}; }
    virtual void setPreferredElementType(const QString& type) {}
    // The function holder's view type (0 or 1) and its switch.
    virtual int viewType() const { return 0; }
    virtual void switchToViewType(int viewType) {}
};
