// A holder of one attributed text in which track tags are written. The tag
// conversions answer their result wrapped in it, and old design files keep
// the per-item track text in this form.
#pragma once

#include <QString>
#include <memory>

namespace kit {
class AttributedString;
class MutableAttributedString;
class TextStorage;
} // namespace kit

class WFTrackTag {
public:
    // Copies the text into a new text storage without tail indents.
    static std::shared_ptr<WFTrackTag> trackTagWithTextStorage(const kit::TextStorage& text);
    static std::shared_ptr<WFTrackTag> trackTagWithAttributedString(const kit::AttributedString& text);
    // A new holder whose text is the localized "DefaultTrackTag", turned from
    // the stored tag form into the display form.
    static std::shared_ptr<WFTrackTag> defaultTrackTag();

    // An empty text.
    WFTrackTag();
    explicit WFTrackTag(const kit::AttributedString& text);
    ~WFTrackTag();

    // The text storage; never null.
    const std::shared_ptr<kit::TextStorage>& trackTag() const { return trackTag_; }
    // Holds the given storage itself (null is ignored).
    void setTrackTag(const std::shared_ptr<kit::TextStorage>& text);
    // Wraps a plain string into a new text storage without attributes.
    void setTrackTag(const QString& text);

    // Sets the tail indent of every paragraph style in the text to 0, in
    // place, and answers the text.
    static kit::MutableAttributedString& textStorageWithTailIndentRemoved(kit::MutableAttributedString& text);

private:
    std::shared_ptr<kit::TextStorage> trackTag_;
};
