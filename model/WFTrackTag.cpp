/*
 * Keeps a tag's styled text in a shared text storage and clears paragraph tail indents when a tag
 * is built from attributed text. Both factories and the default tag's fallback construct through
 * make_shared, and the attributed-text constructor runs the indent pass on its own new storage.
 * The setters replace the storage without that pass.
 */
#include "model/WFTrackTag.h"

#include "common/QBLocalizedString.h"
#include "model/QBID3TagSubstitution.h"

#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextStorage.h"

std::shared_ptr<WFTrackTag> WFTrackTag::trackTagWithTextStorage(const kit::TextStorage& text)
{
    return std::make_shared<WFTrackTag>(static_cast<const kit::AttributedString&>(text));
}

std::shared_ptr<WFTrackTag> WFTrackTag::trackTagWithAttributedString(const kit::AttributedString& text)
{
    return std::make_shared<WFTrackTag>(text);
}

WFTrackTag::WFTrackTag()
    : trackTag_(std::make_shared<kit::TextStorage>())
{
}

// Falls back to an empty tag when the substitution yields no holder, so the result is never null.
std::shared_ptr<WFTrackTag> WFTrackTag::defaultTrackTag()
{
    static const QString kDefaultTrackTagKey = QStringLiteral("DefaultTrackTag");
    auto holder = QBID3TagSubstitution::withLocalizedTagsFromID3(
        kit::AttributedString(QBLocalizedString(kDefaultTrackTagKey)));
    return holder ? holder : std::make_shared<WFTrackTag>();
}

WFTrackTag::WFTrackTag(const kit::AttributedString& text)
    : trackTag_(std::make_shared<kit::TextStorage>(text))
{
    textStorageWithTailIndentRemoved(*trackTag_);
}

WFTrackTag::~WFTrackTag() = default;

void WFTrackTag::setTrackTag(const std::shared_ptr<kit::TextStorage>& text)
{
    // A null argument keeps the current storage; otherwise the storage is shared with the caller,
    // not copied.
    if (text)
        trackTag_ = text;
}

void WFTrackTag::setTrackTag(const QString& text)
{
    trackTag_ = std::make_shared<kit::TextStorage>(text);
}

kit::MutableAttributedString& WFTrackTag::textStorageWithTailIndentRemoved(kit::MutableAttributedString& text)
{
    const QString& name = kit::ParagraphStyleAttributeName;
    qsizetype index = 0;
    text.beginEditing();
    while (index < text.length()) {
        kit::Range run;
        const QVariant value = text.attributeAtIndex(name, index, &run, kit::Range(index, text.length() - index));
        // An empty run would leave index unchanged and loop forever.
        if (run.length <= 0)
            break;
        if (value.userType() == qMetaTypeId<kit::ParagraphStyle>()) {
            // This is a copy, so the change reaches the text only through addAttribute.
            kit::ParagraphStyle style = value.value<kit::ParagraphStyle>();
            if (style.tailIndent() != 0) {
                style.setTailIndent(0);
                text.removeAttribute(name, run);
                text.addAttribute(name, QVariant::fromValue(style), run);
            }
        }
        // A run at 0 of length 5 resumes at 5.
        index = run.maxRange();
    }
    text.endEditing();
    return text;
}
