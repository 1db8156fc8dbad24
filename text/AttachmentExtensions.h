// Inline pictures of a text: attachment characters (U+FFFC) carrying a text
// attachment whose cell shows an image. Their locations and images travel as
// a map from location to image.
#pragma once

#include "kit/graphics/Image.h"
#include "kit/textsystem/AttributedString.h"

#include <map>
#include <memory>

using ImageAttachmentsByLocation = std::map<qsizetype, std::shared_ptr<kit::Image>>;

// Every attachment character that carries an attachment whose cell has an
// image, with that image. Characters without an attachment, and attachments
// without an image, are left out.
ImageAttachmentsByLocation imageAttachmentsIndexedByLocation(const kit::AttributedString& text);

// The first attachment character that carries no attachment; -1 when none.
qsizetype firstAttachmentIndexWithoutAttachment(const kit::AttributedString& text);

// Inserts one attachment character per entry, in ascending order of location,
// each carrying a new attachment that shows the entry's image; inserting in
// that order puts every picture back where it was taken from. An entry whose
// location lies outside the text at its turn, or without an image, is skipped.
void setImageAttachmentsIndexedByLocation(kit::MutableAttributedString& text,
                                          const ImageAttachmentsByLocation& images);

// Sizes the pictures in a range to their line: each picture becomes as high as
// the ascender of the font of the character before it (of itself at index 0;
// 12 points without a font), keeping its proportions.
void cleanUpAttachmentsInRange(kit::MutableAttributedString& text, kit::Range range);
