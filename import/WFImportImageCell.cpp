#include "import/WFImportImageCell.h"

#include "kit/graphics/ImageRep.h"

WFImportImageCell::WFImportImageCell(const QImage& thumbnail)
{
    setEnabled(true);
    setImage(thumbnail);
}

void WFImportImageCell::setImage(const QImage& thumbnail)
{
    thumbnail_ = thumbnail;
    // A thumbnail's pixels are its size: the cell scales it to fit.
    setImageRep(thumbnail.isNull() ? nullptr
                                   : kit::ImageRep::imageRepWithBitmap(
                                         thumbnail, kit::Size(float(thumbnail.width()), float(thumbnail.height()))));
}
