// The main window's views that take pictures, as picture destinations: the
// design canvas (view tag 104), else the factory canvas (116), else the
// template view (105), whichever is on screen first. Each is wrapped.
#pragma once

#include "model/services/QBPictureDestinationInterface.h"

#include <QPointer>

#include <memory>

class QBDesignFocusView;
class QBFactoryFocusView;
class QBTemplateView;

namespace kit {
class Window;
}

class WFPictureDestination : public QBPictureDestinationInterface {
public:
    // The first destination found in the window; none when it has none.
    static std::unique_ptr<WFPictureDestination> forWindow(kit::Window* window);
    // The design of the window's template view, or none.
    static std::shared_ptr<QBDesignDocument> templateViewDocument(kit::Window* window);

    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard) override;
    std::shared_ptr<QBDesignDocument> destinationDocument() const override;

    QBDesignFocusView* canvas() const { return canvas_; }

private:
    QBDesignFocusView* canvas_ = nullptr;
    QBFactoryFocusView* factoryCanvas_ = nullptr;
    QPointer<QBTemplateView> templateView_;
};
