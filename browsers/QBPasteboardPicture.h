// The picture a pasteboard offers to the template preview and the Factory:
// the first of PDF, PostScript, TIFF and PICT data, else the first file of
// its file list that reads as a picture, at most as large as a picture may be
// (kit::ImageRep::kMaxEncodedBytes).
#pragma once

#include <memory>

namespace kit {
class ImageRep;
class Pasteboard;
} // namespace kit

class QBPasteboardPicture {
public:
    // None when the pasteboard offers no usable picture.
    static std::shared_ptr<kit::ImageRep> read(kit::Pasteboard& pasteboard);
};
