// The Paper function's editor in the document host.
#pragma once

#include <memory>

class QBDesignDocument;

class WFPaperViewHolderInterface {
public:
    virtual ~WFPaperViewHolderInterface() = default;

    // The focused design, passed on to the element strip and the sheet view.
    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document) = 0;
};
