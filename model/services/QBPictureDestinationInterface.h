// A view pictures can be handed to: the design canvas (view tag 104), the
// factory canvas (116) or the template view (105). The picture travels as
// one file name on a pasteboard of its own, and the view inserts it as an
// image item at once (the file may be gone right after).
#pragma once

#include <memory>

class QBDesignDocument;

namespace kit {
class Pasteboard;
}

class QBPictureDestinationInterface {
public:
    virtual ~QBPictureDestinationInterface() = default;

    virtual bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard) = 0;
    // The design the picture would go into, or none.
    virtual std::shared_ptr<QBDesignDocument> destinationDocument() const { return nullptr; }

};
