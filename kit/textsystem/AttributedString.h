// Attributed strings: a QString with runs of attribute dictionaries.
//
// Indices and lengths are UTF-16 code units, as QString counts them. An
// attribute dictionary maps attribute names to QVariant values. Value types
// (numbers, strings, kit::Font, kit::Color, kit::ParagraphStyle) compare by
// value; object values are stored as std::shared_ptr and compare by identity,
// so two neighbouring runs holding different but equal-looking objects (two
// tag specs, two attachments) stay separate runs.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <vector>

namespace kit {

using Attributes = QMap<QString, QVariant>;

// Standard attribute names (the values the platform's names stand for).
extern const QString FontAttributeName;             // kit::Font
extern const QString ParagraphStyleAttributeName;   // kit::ParagraphStyle
extern const QString ForegroundColorAttributeName;  // kit::Color
extern const QString BackgroundColorAttributeName;  // kit::Color
extern const QString UnderlineStyleAttributeName;   // int (0 none, 1 single, 2 thick, 9 double)
extern const QString UnderlineColorAttributeName;   // kit::Color
extern const QString StrikethroughStyleAttributeName; // int
extern const QString StrikethroughColorAttributeName; // kit::Color
extern const QString StrokeWidthAttributeName;      // double, percent of font size; > 0 outline only
extern const QString StrokeColorAttributeName;      // kit::Color
extern const QString KernAttributeName;             // double, points; 0 turns kerning off
extern const QString SuperscriptAttributeName;      // int, > 0 superscript, < 0 subscript
extern const QString BaselineOffsetAttributeName;   // double, points
extern const QString LigatureAttributeName;         // int, 0 none, 1 standard, 2 all
extern const QString AttachmentAttributeName;       // std::shared_ptr<kit::TextAttachment>
extern const QString ObliquenessAttributeName;      // double, skew
extern const QString ExpansionAttributeName;        // double, log of horizontal expansion
extern const QString ShadowAttributeName;           // platform shadow (not read or written as RTF)
extern const QString LinkAttributeName;             // QString or QUrl
extern const QString ToolTipAttributeName;          // QString
extern const QString CursorAttributeName;           // cursor (not used by the text system)

// Underline and strikethrough values.
enum UnderlineStyle : int {
    UnderlineStyleNone = 0x00,
    UnderlineStyleSingle = 0x01,
    UnderlineStyleThick = 0x02,
    UnderlineStyleDouble = 0x09,
};

// The one character that stands for an inline attachment.
inline constexpr QChar AttachmentCharacter = QChar(0xFFFC);

class AttributedString {
public:
    AttributedString();
    explicit AttributedString(const QString& string, const Attributes& attributes = {});
    AttributedString(const AttributedString&);
    AttributedString(AttributedString&&) noexcept;
    AttributedString& operator=(const AttributedString&);
    AttributedString& operator=(AttributedString&&) noexcept;
    virtual ~AttributedString();

    const QString& string() const { return string_; }
    qsizetype length() const { return string_.size(); }
    bool isEmpty() const { return string_.isEmpty(); }

    // The attributes at index i (0 <= i < length()). When effectiveRange is
    // given, it receives the run the attributes hold over; runs are kept
    // coalesced, so that is also the longest range with equal attributes.
    // An index outside the text answers no attributes and an empty range.
    Attributes attributesAtIndex(qsizetype i, Range* effectiveRange = nullptr) const;
    // The same, with the range limited to rangeLimit.
    Attributes attributesAtIndex(qsizetype i, Range* longestEffectiveRange, Range rangeLimit) const;

    // The value of one attribute at index i (invalid QVariant when absent),
    // with the range over which that attribute alone keeps the same value.
    QVariant attributeAtIndex(const QString& name, qsizetype i, Range* effectiveRange = nullptr) const;
    QVariant attributeAtIndex(const QString& name, qsizetype i, Range* longestEffectiveRange,
                              Range rangeLimit) const;

    AttributedString attributedSubstringFromRange(Range range) const;

    // Visits the runs of one attribute (value, range) over range; a missing
    // attribute is reported as an invalid QVariant. Setting *stop ends the walk.
    void enumerateAttribute(const QString& name, Range range,
                            const std::function<void(const QVariant&, Range, bool* stop)>& fn) const;
    // Visits the attribute runs over range.
    void enumerateAttributes(Range range,
                             const std::function<void(const Attributes&, Range, bool* stop)>& fn) const;

    bool isEqualToAttributedString(const AttributedString& other) const;
    bool operator==(const AttributedString& other) const { return isEqualToAttributedString(other); }
    bool operator!=(const AttributedString& other) const { return !isEqualToAttributedString(other); }

    // Number of attribute runs (0 for an empty string); for tests and debugging.
    qsizetype runCount() const { return qsizetype(runs_.size()); }

    // Two values the same for run purposes: value types by value, objects by identity.
    static bool sameValue(const QVariant& a, const QVariant& b);
    static bool sameAttributes(const Attributes& a, const Attributes& b);

protected:
    struct Run {
        qsizetype length;
        Attributes attributes;
    };

    // Index of the run holding character i, and that run's start.
    std::size_t runIndexAt(qsizetype i, qsizetype* runStart) const;
    // Splits so that a run boundary lies at i (0 <= i <= length); answers the
    // index of the run starting at i (runs_.size() when i == length).
    std::size_t splitAt(qsizetype i);
    // Merges neighbouring runs with the same attributes between run indices.
    void coalesce(std::size_t from, std::size_t to);
    Range clampRange(Range r) const;

    QString string_;
    std::vector<Run> runs_;

private:
    // Start of each run, rebuilt on demand after a change, so that lookups
    // by index are a binary search.
    void invalidateRunStarts(std::size_t from) { runStartsValid_ = std::min(runStartsValid_, from); }
    void buildRunStarts() const;
    mutable std::vector<qsizetype> runStarts_;
    mutable std::size_t runStartsValid_ = 0;   // entries of runStarts_ that are right

    friend class MutableAttributedString;
};

// The editable form. Every change funnels through didEdit(), which the text
// storage uses for its edit bookkeeping.
class MutableAttributedString : public AttributedString {
public:
    using AttributedString::AttributedString;
    MutableAttributedString() = default;
    MutableAttributedString(const AttributedString& other) : AttributedString(other) {}
    MutableAttributedString(const MutableAttributedString&) = default;
    MutableAttributedString& operator=(const MutableAttributedString&) = default;
    // Moves too: a reader hands its whole result over without copying runs.
    MutableAttributedString(MutableAttributedString&&) noexcept = default;
    MutableAttributedString& operator=(MutableAttributedString&&) noexcept = default;
    MutableAttributedString& operator=(const AttributedString& other);
    ~MutableAttributedString() override;

    // Replaces the characters of range by string. The new characters take the
    // attributes of the first replaced character; when nothing is replaced
    // (an insertion), those of the character before the location, or of the
    // first character when inserting at 0; none in an empty text.
    void replaceCharactersInRange(Range range, const QString& string);
    // Replaces the characters of range by an attributed string, attributes and all.
    void replaceCharactersInRange(Range range, const AttributedString& string);
    void deleteCharactersInRange(Range range);
    void insertAttributedString(const AttributedString& string, qsizetype index);
    void appendAttributedString(const AttributedString& string);
    void setAttributedString(const AttributedString& string);

    void setAttributes(const Attributes& attributes, Range range);
    void addAttribute(const QString& name, const QVariant& value, Range range);
    void addAttributes(const Attributes& attributes, Range range);
    void removeAttribute(const QString& name, Range range);

    // Brackets a batch of changes; a text storage reports the batch once.
    virtual void beginEditing() {}
    virtual void endEditing() {}

    // Edit mask bits handed to didEdit() and to text storage observers.
    enum EditMask : unsigned {
        EditedAttributes = 1,
        EditedCharacters = 2,
    };

protected:
    // Called after every change: range is the changed range in the new text,
    // delta the change in length.
    virtual void didEdit(unsigned mask, Range range, qsizetype delta) {}

private:
    void applyToRuns(Range range, const std::function<void(Attributes&)>& fn);
    void replaceRuns(Range clamped, const AttributedString& string, unsigned mask);
};

} // namespace kit
