// One slot of the print sheet.
#pragma once

#include <memory>

class QBDesignDocument;

class WFPrintLabelViewInterface {
public:
    virtual ~WFPrintLabelViewInterface() = default;

    // The design whose element the slot shows, or none for an empty slot.
    virtual std::shared_ptr<QBDesignDocument> designDocument() const = 0;
};
