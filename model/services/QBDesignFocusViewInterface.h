// What the rest of the application asks of the design canvas (view tag 104
// of the main window). The canvas implements it beside its view class;
// callers find it by tag and do nothing when it is absent.
#pragma once

#include "kit/graphics/Color.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"

#include <memory>

class WFTracks;

namespace kit {
class Event;
class ImageRep;
class UndoManager;
} // namespace kit

class QBDesignFocusViewInterface {
public:
    virtual ~QBDesignFocusViewInterface() = default;

    // The design shown, or none. Setting none and then the same design again
    // makes the canvas rebuild its display of that design.
    virtual std::shared_ptr<QBDesignDocument> document() const = 0;
    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document) = 0;
    // When the item is in the current object list of the design shown,
    // marks that design changed and redisplays; otherwise asks the design
    // class to update the design that holds the item.
    virtual void refreshIfDisplaysItem(const QBGraphicsItem* item) = 0;
    // Gives the image item a new picture, re-fitted about its old position
    // and rotation (scaled to fit when asked), as one undoable edit.
    virtual void changeImageRepForItem(const QBGraphicsItemPtr& imageItem, const std::shared_ptr<kit::ImageRep>& rep,
                                       bool scaleToFit) = 0;
    // The window's undo manager; text views inside the canvas register there.
    virtual kit::UndoManager* undoManager() = 0;
    // The canvas's own press handling; text views forward presses that miss
    // their text.
    virtual void mouseDown(const kit::Event& event) = 0;
    // The caret angle of the text view being edited, in degrees.
    virtual void notifyCursorAngle(float angleDegrees) = 0;

    // The canvas of the main window, or none.
    static QBDesignFocusViewInterface* designFocusView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBDesignFocusViewInterface>(kQBDesignCanvasTag);
    }
    // When the canvas shows a design whose track list is `tracks` (the same
    // object), shows that design afresh; otherwise nothing.
    static void updateIfTracksMatch(const std::shared_ptr<WFTracks>& tracks)
    {
        QBDesignFocusViewInterface* canvas = designFocusView();
        if (!canvas || !tracks)
            return;
        std::shared_ptr<QBDesignDocument> shown = canvas->document();
        if (!shown || shown->tracks() != tracks)
            return;
        canvas->setDocument(nullptr);
        canvas->setDocument(shown);
    }
    // The grey of the work area around a label.
    static kit::Color backgroundColor() { return kit::Color::calibratedWhite(0.95f, 1); }
};
