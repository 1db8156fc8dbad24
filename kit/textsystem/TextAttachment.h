// An inline picture: the value of the attachment attribute on U+FFFC.
//
// The attachment holds the picture (a kit::Image, which keeps its original
// encoded bytes) and, optionally, the file bytes it came from. Its display
// size is its own, so sizing a picture in one text leaves the image object,
// which other texts or items may share, unchanged. Attachments are objects:
// they are held by shared_ptr and compare by identity.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/textsystem/AttributedString.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <memory>

namespace kit {

class Image;

class TextAttachment {
public:
    TextAttachment();
    explicit TextAttachment(std::shared_ptr<Image> image);
    ~TextAttachment();

    static std::shared_ptr<TextAttachment> attachmentWithImage(std::shared_ptr<Image> image);

    // The picture the attachment's cell shows; nullptr when it has none.
    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);

    // The file the attachment was made from, when it came from one.
    const QString& fileName() const { return fileName_; }
    const QByteArray& fileContents() const { return fileContents_; }
    void setFileContents(const QString& fileName, const QByteArray& bytes);

    // The size the picture is laid out and drawn at, in points: the display
    // size when one was set, else the image's own size, else (0, 0).
    Size cellSize() const;
    bool hasDisplaySize() const { return hasDisplaySize_; }
    Size displaySize() const { return displaySize_; }
    void setDisplaySize(Size size);
    void clearDisplaySize() { hasDisplaySize_ = false; }

    // The offset of the cell's origin from the baseline (y up); 0 by default.
    Point cellBaselineOffset() const { return baselineOffset_; }
    void setCellBaselineOffset(Point p) { baselineOffset_ = p; }

private:
    std::shared_ptr<Image> image_;
    QString fileName_;
    QByteArray fileContents_;
    Size displaySize_{};
    bool hasDisplaySize_ = false;
    Point baselineOffset_{};
};

using TextAttachmentPtr = std::shared_ptr<TextAttachment>;

// A one-character string (U+FFFC) carrying the attachment.
AttributedString attributedStringWithAttachment(const TextAttachmentPtr& attachment);
// The attachment stored in an attribute value, or nullptr.
TextAttachmentPtr attachmentFromValue(const QVariant& value);
QVariant valueForAttachment(const TextAttachmentPtr& attachment);

} // namespace kit

Q_DECLARE_METATYPE(kit::TextAttachmentPtr)
