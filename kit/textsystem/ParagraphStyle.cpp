/*
 * Holds paragraph formatting as a value whose tab stops stay in order of location. setTabStops()
 * sorts the list it is given, and addTabStop() needs that order for its binary search. Equality
 * covers the tab list in order. A separate lookup turns a language code into a writing direction
 * through QLocale.
 */
#include "kit/textsystem/ParagraphStyle.h"

#include <QLocale>
#include <algorithm>

namespace kit {

ParagraphStyle::ParagraphStyle()
{
    // Twelve left tabs 28 points apart: the stops a new text starts with.
    for (int i = 1; i <= 12; ++i)
        tabStops_.append(TextTab{LeftTabStopType, 28.0f * float(i)});
}

const ParagraphStyle& ParagraphStyle::defaultParagraphStyle()
{
    // Built on the first call and shared by later callers, hence the const reference.
    static const ParagraphStyle style;
    return style;
}

WritingDirection ParagraphStyle::defaultWritingDirectionForLanguage(const QString& language)
{
    const QString code = language.trimmed();
    if (code.isEmpty())
        return WritingDirectionLeftToRight;
    const QLocale locale(code);
    // QLocale answers "C" for codes it does not know; those read left to right.
    if (locale.language() == QLocale::C)
        return WritingDirectionLeftToRight;
    return locale.textDirection() == Qt::RightToLeft ? WritingDirectionRightToLeft
                                                     : WritingDirectionLeftToRight;
}

void ParagraphStyle::setTabStops(const QList<TextTab>& tabs)
{
    tabStops_ = tabs;
    // Stable, so tabs at the same location keep the order they came in.
    std::stable_sort(tabStops_.begin(), tabStops_.end(),
                     [](const TextTab& a, const TextTab& b) { return a.location < b.location; });
}

void ParagraphStyle::addTabStop(const TextTab& tab)
{
    // A tab goes after those at the same location: 56 added to 28, 56, 84 lands just before 84.
    auto it = std::upper_bound(tabStops_.begin(), tabStops_.end(), tab,
                               [](const TextTab& a, const TextTab& b) { return a.location < b.location; });
    tabStops_.insert(it, tab);
}

void ParagraphStyle::removeTabStop(const TextTab& tab)
{
    // Type and location must both match exactly. One match is removed per call, and no match
    // changes nothing.
    const qsizetype i = tabStops_.indexOf(tab);
    if (i >= 0)
        tabStops_.removeAt(i);
}

bool ParagraphStyle::operator==(const ParagraphStyle& o) const
{
    return alignment_ == o.alignment_ && firstLineHeadIndent_ == o.firstLineHeadIndent_
        && headIndent_ == o.headIndent_ && tailIndent_ == o.tailIndent_ && lineSpacing_ == o.lineSpacing_
        && paragraphSpacing_ == o.paragraphSpacing_ && paragraphSpacingBefore_ == o.paragraphSpacingBefore_
        && minimumLineHeight_ == o.minimumLineHeight_ && maximumLineHeight_ == o.maximumLineHeight_
        && lineHeightMultiple_ == o.lineHeightMultiple_ && tabStops_ == o.tabStops_
        && defaultTabInterval_ == o.defaultTabInterval_ && baseWritingDirection_ == o.baseWritingDirection_
        && lineBreakMode_ == o.lineBreakMode_;
}

} // namespace kit
