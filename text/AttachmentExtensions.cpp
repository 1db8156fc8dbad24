/*
 * Takes the pictures of a text out as a map from location to image, puts them back, and fits them
 * to their line. Locations count the attachment characters themselves, so the map belongs to a
 * text from which these have been removed, and its ascending order lets each insertion move the
 * rest into place. Fitting sets the display size of the attachment and leaves the characters
 * alone.
 */
#include "text/AttachmentExtensions.h"

#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextAttachment.h"

using namespace kit;

namespace {
constexpr double kHeightWithoutFont = 12.0;
}

ImageAttachmentsByLocation imageAttachmentsIndexedByLocation(const AttributedString& text)
{
    ImageAttachmentsByLocation out;
    const QString& s = text.string();
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        if (s.at(i) != AttachmentCharacter)
            continue;
        const TextAttachmentPtr a = attachmentFromValue(text.attributeAtIndex(AttachmentAttributeName, i));
        // A cell without an image has nothing to restore; an entry for it
        // would be a hole in the map.
        if (a && a->image())
            out[i] = a->image();
    }
    return out;
}

qsizetype firstAttachmentIndexWithoutAttachment(const AttributedString& text)
{
    const QString& s = text.string();
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == AttachmentCharacter && !attachmentFromValue(text.attributeAtIndex(AttachmentAttributeName, i)))
            return i;
    }
    return -1;
}

void setImageAttachmentsIndexedByLocation(MutableAttributedString& text, const ImageAttachmentsByLocation& images)
{
    // With pictures at 0 and 2, "ab" first becomes "*ab" and then "*a*b", where * is the
    // attachment character. The length is read anew for each entry, and a location equal to it
    // appends.
    for (const auto& [location, image] : images) {
        // Locations come from stored files: one outside the text is dropped,
        // never inserted somewhere else.
        if (!image || location < 0 || location > text.length())
            continue;
        text.replaceCharactersInRange(Range(location, 0),
                                      attributedStringWithAttachment(TextAttachment::attachmentWithImage(image)));
    }
}

void cleanUpAttachmentsInRange(MutableAttributedString& text, Range range)
{
    const QString& s = text.string();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, s.size());
    // The lower bound is start, so a range outside the text gives an empty loop.
    const qsizetype end = std::clamp<qsizetype>(range.maxRange(), start, s.size());
    for (qsizetype i = start; i < end; ++i) {
        if (s.at(i) != AttachmentCharacter)
            continue;
        const TextAttachmentPtr a = attachmentFromValue(text.attributeAtIndex(AttachmentAttributeName, i));
        if (!a || !a->image())
            continue;
        const Size natural = a->image()->size();
        // Written as negations so that a NaN size is skipped too.
        if (!(natural.height > 0) || !(natural.width > 0))
            continue;   // no proportions to keep
        const qsizetype from = i > 0 ? i - 1 : i;
        const QVariant fv = text.attributeAtIndex(FontAttributeName, from);
        double h = kHeightWithoutFont;
        if (fv.metaType() == QMetaType::fromType<Font>() && fv.value<Font>().isValid())
            h = fv.value<Font>().ascender();
        // An image 40 wide and 20 high beside an ascender of 10 becomes 20 wide and 10 high.
        a->setDisplaySize(Size(float(h / natural.height * natural.width), float(h)));
    }
}
