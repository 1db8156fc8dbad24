// The Factory function's scroll container (view tag 108 while the Factory
// shows).
#pragma once

#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"

#include <memory>

class QBVerticalSelectView;
class WFTracks;

class QBFactoryScrollFocusViewInterface {
public:
    virtual ~QBFactoryScrollFocusViewInterface() = default;

    virtual std::shared_ptr<QBDesignDocument> document() const = 0;
    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document) = 0;
    // The Edit container's behaviour, then the keyboard focus goes back to
    // its document view when the sender is its text-template list.
    virtual void verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index) = 0;

    // The Factory's scroll container, or none.
    static QBFactoryScrollFocusViewInterface* factoryScrollFocusView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBFactoryScrollFocusViewInterface>(kQBScrollFocusViewTag);
    }
    // When the container shows a design whose track list is `tracks` (the
    // same object), shows that design afresh; otherwise nothing.
    static void updateIfTracksMatch(const std::shared_ptr<WFTracks>& tracks)
    {
        QBFactoryScrollFocusViewInterface* view = factoryScrollFocusView();
        if (!view || !tracks)
            return;
        std::shared_ptr<QBDesignDocument> shown = view->document();
        if (!shown || shown->tracks() != tracks)
            return;
        view->setDocument(nullptr);
        view->setDocument(shown);
    }
};
