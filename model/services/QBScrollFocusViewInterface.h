// The Edit function's scroll container (view tag 108 while Edit shows):
// the image information sheet it keeps, and its text-template list.
#pragma once

#include "model/services/QBShellServices.h"

#include <memory>

class QBDesignDocument;
class QBImageInfoPanelInterface;
class QBVerticalSelectView;

class QBScrollFocusViewInterface {
public:
    virtual ~QBScrollFocusViewInterface() = default;

    // The image information sheet of the Edit function, or none.
    virtual QBImageInfoPanelInterface* imageInfoPanel() = 0;
    // From its text-template list (the index -1 for none): applies that text
    // template to the current design unless selection actions are disabled;
    // from any other sender nothing.
    virtual void verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index) = 0;
    // Shows the design again (after elements were added or removed).
    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document) {}

    // The Edit function's scroll container, or none.
    static QBScrollFocusViewInterface* scrollFocusView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBScrollFocusViewInterface>(kQBScrollFocusViewTag);
    }
};
