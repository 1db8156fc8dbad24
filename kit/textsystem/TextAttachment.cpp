/*
 * Ties a picture to text: the attachment is wrapped in an attribute value, set on a single
 * attachment character, and later unwrapped by checking the value's type. The layout size is
 * worked out on each request, so a replaced image changes it unless a display size was set.
 */
#include "kit/textsystem/TextAttachment.h"

#include "kit/graphics/Image.h"

namespace kit {

TextAttachment::TextAttachment() = default;

TextAttachment::TextAttachment(std::shared_ptr<Image> image)
    : image_(std::move(image))
{
}

TextAttachment::~TextAttachment() = default;

std::shared_ptr<TextAttachment> TextAttachment::attachmentWithImage(std::shared_ptr<Image> image)
{
    return std::make_shared<TextAttachment>(std::move(image));
}

void TextAttachment::setImage(std::shared_ptr<Image> image)
{
    image_ = std::move(image);
}

void TextAttachment::setFileContents(const QString& fileName, const QByteArray& bytes)
{
    fileName_ = fileName;
    fileContents_ = bytes;
}

Size TextAttachment::cellSize() const
{
    // The flag decides, not the stored size, so a display size of (0, 0) still overrides the
    // image's own.
    if (hasDisplaySize_)
        return displaySize_;
    if (image_)
        return image_->size();
    return {};
}

void TextAttachment::setDisplaySize(Size size)
{
    displaySize_ = size;
    hasDisplaySize_ = true;
}

AttributedString attributedStringWithAttachment(const TextAttachmentPtr& attachment)
{
    Attributes attrs;
    // A null attachment still gives the one-character string, but without the attribute.
    if (attachment)
        attrs.insert(AttachmentAttributeName, valueForAttachment(attachment));
    return AttributedString(QString(AttachmentCharacter), attrs);
}

TextAttachmentPtr attachmentFromValue(const QVariant& value)
{
    // The type must match exactly; any other value, an invalid one included, gives nullptr.
    if (value.metaType() == QMetaType::fromType<TextAttachmentPtr>())
        return value.value<TextAttachmentPtr>();
    return nullptr;
}

QVariant valueForAttachment(const TextAttachmentPtr& attachment)
{
    if (!attachment)
        return {};
    return QVariant::fromValue(attachment);
}

} // namespace kit
