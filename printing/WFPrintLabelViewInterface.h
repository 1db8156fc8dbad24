// One slot of the print sheet.
#pragma once

#include <memory>

class QBDesignDocument;

class WFPrintLabelViewInterface {
public:
    virtual ~WFPrintLabelViewInterface() = default;

    // The design whose element the slot shows, or none for an empty slot.
    virtual std::shared_ptr<QBDesignDocument> designDocument() const = 0;
    // The slot's place and size on the page, in points from the page's
    // bottom-left corner (what scripts see of it).
    virtual float xPosition() const = 0;
    virtual float yPosition() const = 0;
    virtual float width() const = 0;
    virtual float height() const = 0;
};
