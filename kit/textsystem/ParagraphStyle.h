// Paragraph attributes: alignment, indents, spacing, line heights, tabs.
//
// A plain value type: copy it, change the copy with the setters, and set it
// back over a range. Two styles are equal when every field is equal.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace kit {

enum TextAlignment : int {
    LeftTextAlignment = 0,
    RightTextAlignment = 1,
    CenterTextAlignment = 2,
    JustifiedTextAlignment = 3,
    NaturalTextAlignment = 4,
};

enum WritingDirection : int {
    WritingDirectionNatural = -1,
    WritingDirectionLeftToRight = 0,
    WritingDirectionRightToLeft = 1,
};

enum LineBreakMode : int {
    LineBreakByWordWrapping = 0,
    LineBreakByCharWrapping = 1,
    LineBreakByClipping = 2,
    LineBreakByTruncatingHead = 3,
    LineBreakByTruncatingTail = 4,
    LineBreakByTruncatingMiddle = 5,
};

enum TextTabType : int {
    LeftTabStopType = 0,
    RightTabStopType = 1,
    CenterTabStopType = 2,
    DecimalTabStopType = 3,
};

struct TextTab {
    TextTabType type = LeftTabStopType;
    float location = 0.0f;
    bool operator==(const TextTab& o) const { return type == o.type && location == o.location; }
    bool operator!=(const TextTab& o) const { return !(*this == o); }
};

class ParagraphStyle {
public:
    // The default style: natural alignment, no indents or spacing, twelve
    // left tabs 28 points apart, natural writing direction, word wrapping.
    ParagraphStyle();
    static const ParagraphStyle& defaultParagraphStyle();
    // The writing direction of a language ("en", "he", "ar_EG"), left to
    // right for unknown languages.
    static WritingDirection defaultWritingDirectionForLanguage(const QString& language);

    TextAlignment alignment() const { return alignment_; }
    float firstLineHeadIndent() const { return firstLineHeadIndent_; }
    float headIndent() const { return headIndent_; }
    // Positive: from the leading margin; zero or negative: from the trailing margin.
    float tailIndent() const { return tailIndent_; }
    float lineSpacing() const { return lineSpacing_; }
    float paragraphSpacing() const { return paragraphSpacing_; }
    float paragraphSpacingBefore() const { return paragraphSpacingBefore_; }
    float minimumLineHeight() const { return minimumLineHeight_; }
    float maximumLineHeight() const { return maximumLineHeight_; }   // 0: no limit
    float lineHeightMultiple() const { return lineHeightMultiple_; } // 0: none
    const QList<TextTab>& tabStops() const { return tabStops_; }
    float defaultTabInterval() const { return defaultTabInterval_; }
    WritingDirection baseWritingDirection() const { return baseWritingDirection_; }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }

    void setAlignment(TextAlignment a) { alignment_ = a; }
    void setFirstLineHeadIndent(float v) { firstLineHeadIndent_ = v; }
    void setHeadIndent(float v) { headIndent_ = v; }
    void setTailIndent(float v) { tailIndent_ = v; }
    void setLineSpacing(float v) { lineSpacing_ = v; }
    void setParagraphSpacing(float v) { paragraphSpacing_ = v; }
    void setParagraphSpacingBefore(float v) { paragraphSpacingBefore_ = v; }
    void setMinimumLineHeight(float v) { minimumLineHeight_ = v; }
    void setMaximumLineHeight(float v) { maximumLineHeight_ = v; }
    void setLineHeightMultiple(float v) { lineHeightMultiple_ = v; }
    // Tabs are kept sorted by location.
    void setTabStops(const QList<TextTab>& tabs);
    void addTabStop(const TextTab& tab);
    void removeTabStop(const TextTab& tab);
    void setDefaultTabInterval(float v) { defaultTabInterval_ = v; }
    void setBaseWritingDirection(WritingDirection d) { baseWritingDirection_ = d; }
    void setLineBreakMode(LineBreakMode m) { lineBreakMode_ = m; }
    void setParagraphStyle(const ParagraphStyle& other) { *this = other; }

    bool operator==(const ParagraphStyle& o) const;
    bool operator!=(const ParagraphStyle& o) const { return !(*this == o); }

private:
    TextAlignment alignment_ = NaturalTextAlignment;
    float firstLineHeadIndent_ = 0;
    float headIndent_ = 0;
    float tailIndent_ = 0;
    float lineSpacing_ = 0;
    float paragraphSpacing_ = 0;
    float paragraphSpacingBefore_ = 0;
    float minimumLineHeight_ = 0;
    float maximumLineHeight_ = 0;
    float lineHeightMultiple_ = 0;
    QList<TextTab> tabStops_;
    float defaultTabInterval_ = 0;
    WritingDirection baseWritingDirection_ = WritingDirectionNatural;
    LineBreakMode lineBreakMode_ = LineBreakByWordWrapping;
};

// The platform names the editable form separately; here it is the same type.
using MutableParagraphStyle = ParagraphStyle;

} // namespace kit

Q_DECLARE_METATYPE(kit::ParagraphStyle)
