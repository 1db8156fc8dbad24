/*
 * Makes imported pictures and decodes each on the first image() call, then hands out the kept
 * result.
 */
#include "import/WFImportedImage.h"

std::shared_ptr<WFImportedImage> WFImportedImage::importedImageWithData(const QByteArray& data, const QString& path,
                                                                        const QString& title, const QString& comment)
{
    return std::make_shared<WFImportedImage>(data, path, title, comment);
}

WFImportedImage::WFImportedImage(const QByteArray& data, const QString& path, const QString& title,
                                 const QString& comment)
    : imageData_(data), path_(path), title_(title), comment_(comment)
{
}

std::shared_ptr<kit::ImageRep> WFImportedImage::image()
{
    // A picture given through setImage() is returned without any reading. A failed read leaves
    // image_ empty, so the next call tries again.
    if (!image_) {
        // The path counts only when there are no bytes; bytes that fail to decode do not fall back
        // to it.
        if (!imageData_.isEmpty())
            image_ = kit::ImageRep::imageRepWithData(imageData_);
        else if (!path_.isEmpty())
            image_ = kit::ImageRep::imageRepWithContentsOfFile(path_);
    }
    return image_;
}
