// The off-screen view an export draws with: white, the element's label kind
// centred in the output and clipped to its outline without bleed, the items
// of both layers drawn with the track preview on. The design's current
// element and track-preview state are put back afterwards.
#pragma once

#include "kit/ui/View.h"

#include <memory>

class QBDesignDocument;
class QBDesignElement;

class WFExportView : public kit::View {
public:
    explicit WFExportView(kit::Rect frame = kit::Rect());

    // The design is not owned: the export runs while its caller holds it.
    void setDesignDocument(QBDesignDocument* document) { designDocument_ = document; }
    void setElement(std::shared_ptr<QBDesignElement> element) { element_ = std::move(element); }
    QBDesignDocument* designDocument() const { return designDocument_; }
    const std::shared_ptr<QBDesignElement>& element() const { return element_; }

    void drawRect(kit::Rect rect) override;
    void doDraw();

private:
    QBDesignDocument* designDocument_ = nullptr;
    std::shared_ptr<QBDesignElement> element_;
};
