/*
 * Reads and changes fonts and paragraph styles of attributed text run by run. The queries answer
 * from the first suitable run or add up over the runs; the changes first copy the list of runs,
 * then put a modified copy of a value back over the run it came from. Alignment falls back in
 * steps: the text's own style, the default style's writing direction, then the language.
 */
#include "text/FontExtensions.h"

#include "common/QBGeneralExtensions.h"
#include "common/QBLocalizedString.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/FontManager.h"

#include <algorithm>
#include <vector>

using namespace kit;

namespace {

const QString kISOLangCodeKey = QStringLiteral("ISOLangCode");
constexpr float kFallbackHeight = 12.0f;

std::optional<ParagraphStyle> styleOf(const QVariant& v)
{
    if (v.isValid() && v.metaType() == QMetaType::fromType<ParagraphStyle>())
        return v.value<ParagraphStyle>();
    return std::nullopt;
}

std::optional<Font> fontOf(const QVariant& v)
{
    // An invalid font counts as no font, so callers can measure or scale what they get without a
    // further test.
    if (v.isValid() && v.metaType() == QMetaType::fromType<Font>()) {
        Font f = v.value<Font>();
        if (f.isValid())
            return f;
    }
    return std::nullopt;
}

float lineHeightOf(const Font& f)
{
    // The descender is negative below the baseline, so subtracting adds its depth: 9 and -3 make
    // 12.
    return float(f.ascender() - f.descender());
}

// The runs of one attribute over the whole text, read before any is changed.
std::vector<std::pair<QVariant, Range>> runsOf(const AttributedString& text, const QString& name, Range range)
{
    // Copied out because callers set attributes inside their loops, which would change the runs
    // under a running enumeration.
    std::vector<std::pair<QVariant, Range>> runs;
    text.enumerateAttribute(name, range, [&](const QVariant& v, Range r, bool*) { runs.emplace_back(v, r); });
    return runs;
}

} // namespace

TextAlignment defaultAlignmentForLanguage(const QString& isoLanguage)
{
    return ParagraphStyle::defaultWritingDirectionForLanguage(isoLanguage) == WritingDirectionLeftToRight
        ? LeftTextAlignment
        : RightTextAlignment;
}

TextAlignment defaultAlignment()
{
    switch (ParagraphStyle::defaultParagraphStyle().baseWritingDirection()) {
    case WritingDirectionLeftToRight:
        return LeftTextAlignment;
    case WritingDirectionRightToLeft:
        return RightTextAlignment;
    default:
        return defaultAlignmentForLanguage(QBLocalizedString(kISOLangCodeKey));
    }
}

TextAlignment alignment(const AttributedString& text)
{
    std::optional<TextAlignment> found;
    text.enumerateAttribute(ParagraphStyleAttributeName, Range(0, text.length()),
                            [&](const QVariant& v, Range, bool* stop) {
                                if (auto p = styleOf(v)) {
                                    found = p->alignment();
                                    *stop = true;
                                }
                            });
    return found ? *found : defaultAlignment();
}

QVariant singleAttributeOrNil(const AttributedString& text, const QString& name)
{
    if (text.isEmpty())
        return {};
    Range r;
    const QVariant v = text.attributeAtIndex(name, 0, &r, Range(0, text.length()));
    // The first run must reach the end of the text: a change of value at index 5 of 8 leaves r at
    // length 5, and the answer is invalid.
    if (r.location == 0 && r.length == text.length())
        return v;
    return {};
}

float perceivedHeightWithoutWrapping(const AttributedString& text)
{
    const QString& s = text.string();
    // With one font throughout, the product is the answer as it stands; the carry-over between
    // runs and the fallback of 12 below do not apply.
    if (auto single = fontOf(singleAttributeOrNil(text, FontAttributeName)))
        return float(numberOfLineBreaks(s)) * lineHeightOf(*single);
    if (text.isEmpty())
        return 0.0f;

    // lineHeight is the tallest font so far on the line still open, firstLine the height of the
    // first line closed by a break. Runs of heights 12, 20 and 10, with one break in the second,
    // give 20 for the first line, then max(10, 20) for the last: 40.
    float total = 0, lineHeight = 0, firstLine = 0;
    for (const auto& [value, r] : runsOf(text, FontAttributeName, Range(0, text.length()))) {
        const auto font = fontOf(value);
        if (!font)
            continue;
        const int breaks = numberOfLineBreaksFrom(s, r.location, r.maxRange());
        const float m = std::max(lineHeight, lineHeightOf(*font));
        if (firstLine == 0 && breaks != 0)
            firstLine = m;
        lineHeight = breaks > 0 ? 0 : m;
        total += m * float(breaks);
    }
    // The last line has no break of its own; it is at least as high as the first.
    if (lineHeight > 0)
        total += std::max(lineHeight, firstLine);
    return total == 0 ? kFallbackHeight : total;
}

void applyAlignment(MutableAttributedString& text, TextAlignment a, Range range)
{
    // The range is cut to the text: location 8 and length 10 in 12 characters leave 8 to 12. An
    // empty range or one past the end fails the next test.
    const qsizetype end = std::min(range.maxRange(), text.length());
    if (range.location < 0 || range.location >= end)
        return;
    const Range g(range.location, end - range.location);
    auto setUp = [a](ParagraphStyle p) {
        p.setAlignment(a);
        if (a == RightTextAlignment)
            p.setHeadIndent(0);
        return p;
    };
    for (const auto& [value, r] : runsOf(text, ParagraphStyleAttributeName, g)) {
        const auto style = styleOf(value);
        // A run without a style takes the default one over that run only;
        // the styles of the other runs stay theirs.
        const ParagraphStyle base = style ? *style : ParagraphStyle::defaultParagraphStyle();
        text.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(setUp(base)), r);
    }
}

void applyAlignment(MutableAttributedString& text, TextAlignment a)
{
    const Range all(0, text.length());
    auto setUp = [a](ParagraphStyle p) {
        p.setAlignment(a);
        p.setHeadIndent(0);
        return p;
    };
    for (const auto& [value, r] : runsOf(text, ParagraphStyleAttributeName, all)) {
        const auto style = styleOf(value);
        // A run without a style takes the default one over that run only;
        // the styles of the other runs stay theirs.
        const ParagraphStyle base = style ? *style : ParagraphStyle::defaultParagraphStyle();
        text.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(setUp(base)), r);
    }
}

void reduceSizeOfText(MutableAttributedString& text, float factor)
{
    const Range all(0, text.length());
    FontManager& fm = FontManager::sharedFontManager();
    // No return may come between this and endEditing(), or the bracket would stay open; unsuitable
    // runs are therefore skipped with continue.
    text.beginEditing();
    for (const auto& [value, r] : runsOf(text, FontAttributeName, all)) {
        const auto font = fontOf(value);
        if (!font || !(font->pointSize() > 1.0))
            continue;
        // A 10 point font with factor 0.05 would come to 0.5 and is set to 1 instead.
        const double size = std::max(1.0, font->pointSize() * double(factor));
        text.addAttribute(FontAttributeName, QVariant::fromValue(fm.convertFontToSize(*font, size)), r);
    }
    for (const auto& [value, r] : runsOf(text, ParagraphStyleAttributeName, all)) {
        auto style = styleOf(value);
        if (!style)
            continue;
        const float height = std::max(style->minimumLineHeight(), style->maximumLineHeight());
        if (!(height > 0))
            continue;
        // Minimum 14 and maximum 18 with factor 0.5 become minimum 9; the old maximum is cleared
        // so that it cannot hold lines to its unscaled height.
        style->setMinimumLineHeight(height * factor);
        style->setMaximumLineHeight(0);
        text.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(*style), r);
    }
    text.endEditing();
}

void removeAttribute(MutableAttributedString& text, const QString& name)
{
    text.removeAttribute(name, Range(0, text.length()));
}
