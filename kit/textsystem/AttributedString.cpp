/*
 * Keeps a text together with a list of runs, each holding a length and one attribute dictionary,
 * and edits the two in step. Lookups find a run by binary search over cached start offsets, which
 * changes mark stale from a given run on. Edits follow one pattern: clamp the range, split runs at
 * both ends, change the whole runs between, merge equal neighbours and report through didEdit().
 * The run lengths add up to the text length and neighbouring runs differ, which lookups,
 * substrings and comparison rely on.
 */
#include "kit/textsystem/AttributedString.h"

#include <algorithm>

namespace kit {

const QString FontAttributeName = QStringLiteral("NSFont");
const QString ParagraphStyleAttributeName = QStringLiteral("NSParagraphStyle");
const QString ForegroundColorAttributeName = QStringLiteral("NSColor");
const QString BackgroundColorAttributeName = QStringLiteral("NSBackgroundColor");
const QString UnderlineStyleAttributeName = QStringLiteral("NSUnderline");
const QString UnderlineColorAttributeName = QStringLiteral("NSUnderlineColor");
const QString StrikethroughStyleAttributeName = QStringLiteral("NSStrikethrough");
const QString StrikethroughColorAttributeName = QStringLiteral("NSStrikethroughColor");
const QString StrokeWidthAttributeName = QStringLiteral("NSStrokeWidth");
const QString StrokeColorAttributeName = QStringLiteral("NSStrokeColor");
const QString KernAttributeName = QStringLiteral("NSKern");
const QString SuperscriptAttributeName = QStringLiteral("NSSuperScript");
const QString BaselineOffsetAttributeName = QStringLiteral("NSBaselineOffset");
const QString LigatureAttributeName = QStringLiteral("NSLigature");
const QString AttachmentAttributeName = QStringLiteral("NSAttachment");
const QString ObliquenessAttributeName = QStringLiteral("NSObliqueness");
const QString ExpansionAttributeName = QStringLiteral("NSExpansion");
const QString ShadowAttributeName = QStringLiteral("NSShadow");
const QString LinkAttributeName = QStringLiteral("NSLink");
const QString ToolTipAttributeName = QStringLiteral("NSToolTip");
const QString CursorAttributeName = QStringLiteral("NSCursor");

// ---------------------------------------------------------------------------
// AttributedString

AttributedString::AttributedString() = default;

AttributedString::AttributedString(const QString& string, const Attributes& attributes)
    : string_(string)
{
    // An empty text gets no run, and the attributes passed with it are dropped. A run of length
    // zero would break the rule that each run start is distinct, on which the binary search
    // depends.
    if (!string_.isEmpty())
        runs_.push_back(Run{string_.size(), attributes});
}

AttributedString::AttributedString(const AttributedString&) = default;
AttributedString::AttributedString(AttributedString&&) noexcept = default;
AttributedString& AttributedString::operator=(const AttributedString&) = default;
AttributedString& AttributedString::operator=(AttributedString&&) noexcept = default;
AttributedString::~AttributedString() = default;

bool AttributedString::sameValue(const QVariant& a, const QVariant& b)
{
    // Identical storage is the same value even for types without operator==.
    if (a.isValid() != b.isValid())
        return false;
    // Two absent values count as the same, so the range of a missing attribute can extend over
    // several runs.
    if (!a.isValid())
        return true;
    if (a.metaType() == b.metaType() && a.constData() == b.constData())
        return true;
    return a == b;
}

bool AttributedString::sameAttributes(const Attributes& a, const Attributes& b)
{
    // Dictionaries copied from one another, as the two halves of a split run are, still share
    // storage and need no walk.
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    // QMap iterates in key order, so two equal dictionaries of the same size meet the same key at
    // each step.
    for (auto ia = a.cbegin(), ib = b.cbegin(); ia != a.cend(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !sameValue(ia.value(), ib.value()))
            return false;
    }
    return true;
}

Range AttributedString::clampRange(Range r) const
{
    // The part of r inside the text: a range before the start or past the
    // end covers nothing.
    const qsizetype len = length();
    const qsizetype s = std::clamp<qsizetype>(r.location, 0, len);
    qsizetype e = 0;
    // For a text of 10, (-3, 5) ends at 2 and gives (0, 2), and (12, 4) gives the empty range (10,
    // 0). Location 5 with the largest qsizetype as length overflows here, and the range then runs
    // to the end of the text.
    if (__builtin_add_overflow(r.location, std::max<qsizetype>(r.length, 0), &e))
        e = r.location < 0 ? 0 : len;
    e = std::clamp<qsizetype>(e, s, len);
    return Range(s, e - s);
}

// Recomputes the starts from the first stale entry on, so an edit near the end costs little. Run
// lengths 3, 4, 2 give the starts 0, 3, 7.
void AttributedString::buildRunStarts() const
{
    if (runStartsValid_ >= runs_.size() && runStarts_.size() == runs_.size())
        return;
    // The count is bounded by the real vector size too: moving from a string empties the vector
    // but leaves the number as it was.
    std::size_t k = std::min(runStartsValid_, runStarts_.size());
    runStarts_.resize(runs_.size());
    k = std::min(k, runs_.size());
    qsizetype start = k == 0 ? 0 : runStarts_[k - 1] + runs_[k - 1].length;
    for (; k < runs_.size(); ++k) {
        runStarts_[k] = start;
        start += runs_[k].length;
    }
    runStartsValid_ = runs_.size();
}

std::size_t AttributedString::runIndexAt(qsizetype i, qsizetype* runStart) const
{
    if (i >= length() || runs_.empty()) {
        if (runStart)
            *runStart = length();
        return runs_.size();
    }
    buildRunStarts();
    // The last run starting at or before i.
    auto it = std::upper_bound(runStarts_.begin(), runStarts_.end(), std::max<qsizetype>(i, 0));
    // With starts 0, 3, 7 and i = 5, upper_bound() stops at the 7, so the answer is run 1. The
    // first start is 0 and i is at least 0 here, so the subtraction cannot go below zero.
    const std::size_t k = std::size_t(it - runStarts_.begin()) - 1;
    if (runStart)
        *runStart = runStarts_[k];
    return k;
}

// Cutting a run of 10 at 4 leaves runs of 4 and 6 with the same attributes and answers the index
// of the second. That breaks the rule that neighbours differ, so a caller must coalesce() before
// it finishes. Nothing is inserted when i already lies on a boundary or at the end.
std::size_t AttributedString::splitAt(qsizetype i)
{
    qsizetype start = 0;
    std::size_t k = runIndexAt(i, &start);
    if (k >= runs_.size() || start == i)
        return k;
    // The tail length is worked out before the head is shortened, as it needs the old length.
    Run tail{runs_[k].length - (i - start), runs_[k].attributes};
    runs_[k].length = i - start;
    invalidateRunStarts(k);
    runs_.insert(runs_.begin() + std::ptrdiff_t(k) + 1, std::move(tail));
    return k + 1;
}

void AttributedString::coalesce(std::size_t from, std::size_t to)
{
    if (runs_.empty())
        return;
    // The window grows by one run on each side, because an edited run may now equal a neighbour
    // that was not edited. With five runs, coalesce(2, 3) compares runs 1 with 2 and 2 with 3.
    if (from > 0)
        --from;
    to = std::min(to + 1, runs_.size());
    std::size_t k = from;
    while (k + 1 < to) {
        // After a merge k stays where it is, since the longer run may equal the next one as well.
        if (sameAttributes(runs_[k].attributes, runs_[k + 1].attributes)) {
            runs_[k].length += runs_[k + 1].length;
            invalidateRunStarts(k);
            runs_.erase(runs_.begin() + std::ptrdiff_t(k) + 1);
            --to;
        } else {
            ++k;
        }
    }
}

Attributes AttributedString::attributesAtIndex(qsizetype i, Range* effectiveRange) const
{
    if (i < 0 || i >= length()) {
        if (effectiveRange)
            *effectiveRange = Range(std::clamp<qsizetype>(i, 0, length()), 0);
        return {};
    }
    qsizetype start = 0;
    std::size_t k = runIndexAt(i, &start);
    if (effectiveRange)
        *effectiveRange = Range(start, runs_[k].length);
    return runs_[k].attributes;
}

Attributes AttributedString::attributesAtIndex(qsizetype i, Range* longestEffectiveRange,
                                               Range rangeLimit) const
{
    Range r;
    Attributes a = attributesAtIndex(i, &r);
    if (longestEffectiveRange) {
        // Runs are coalesced, so a run is already the longest range; only the limit cuts it.
        const qsizetype s = std::max(r.location, rangeLimit.location);
        const qsizetype e = std::min(r.maxRange(), rangeLimit.maxRange());
        *longestEffectiveRange = e > s ? Range(s, e - s) : Range(std::clamp(i, qsizetype(0), length()), 0);
    }
    return a;
}

QVariant AttributedString::attributeAtIndex(const QString& name, qsizetype i, Range* effectiveRange) const
{
    return attributeAtIndex(name, i, effectiveRange, Range(0, length()));
}

// Neighbouring runs can differ in one attribute and still agree on this one, so the range is grown
// outwards from the run holding i. If characters 0 to 3 have a font and 4 to 8 the same font plus
// a link, the font's range is (0, 9). The scan stops at the limit, which saves walking a long
// text.
QVariant AttributedString::attributeAtIndex(const QString& name, qsizetype i, Range* longestEffectiveRange,
                                            Range rangeLimit) const
{
    if (i < 0 || i >= length()) {
        if (longestEffectiveRange)
            *longestEffectiveRange = Range(std::clamp<qsizetype>(i, 0, length()), 0);
        return {};
    }
    qsizetype start = 0;
    const std::size_t k = runIndexAt(i, &start);
    const QVariant value = runs_[k].attributes.value(name);
    if (longestEffectiveRange) {
        const qsizetype limitStart = std::max<qsizetype>(0, rangeLimit.location);
        const qsizetype limitEnd = std::min(length(), rangeLimit.maxRange());
        qsizetype s = start;
        std::size_t j = k;
        while (j > 0 && s > limitStart && sameValue(runs_[j - 1].attributes.value(name), value)) {
            --j;
            s -= runs_[j].length;
        }
        qsizetype e = start + runs_[k].length;
        j = k + 1;
        while (j < runs_.size() && e < limitEnd && sameValue(runs_[j].attributes.value(name), value)) {
            e += runs_[j].length;
            ++j;
        }
        // The last run taken on either side may reach past the limit, so both ends are trimmed.
        s = std::max(s, limitStart);
        e = std::min(e, limitEnd);
        *longestEffectiveRange = e > s ? Range(s, e - s) : Range(i, 0);
    }
    return value;
}

AttributedString AttributedString::attributedSubstringFromRange(Range range) const
{
    const Range r = clampRange(range);
    AttributedString out;
    if (r.length == 0)
        return out;
    out.string_ = string_.mid(r.location, r.length);
    qsizetype start = 0;
    std::size_t k = runIndexAt(r.location, &start);
    const qsizetype end = r.maxRange();
    // Only the first and last run can be cut: lengths 3, 4, 2 with the range (2, 4) give pieces of
    // 1 and 3. The pieces need no coalescing, because neighbours in the source already differ.
    for (; k < runs_.size() && start < end; start += runs_[k].length, ++k) {
        const qsizetype s = std::max(start, r.location);
        const qsizetype e = std::min(start + runs_[k].length, end);
        if (e > s)
            out.runs_.push_back(Run{e - s, runs_[k].attributes});
    }
    return out;
}

void AttributedString::enumerateAttribute(const QString& name, Range range,
                                          const std::function<void(const QVariant&, Range, bool*)>& fn) const
{
    const Range r = clampRange(range);
    qsizetype i = r.location;
    bool stop = false;
    while (i < r.maxRange() && !stop) {
        Range eff;
        const QVariant v = attributeAtIndex(name, i, &eff, r);
        // An index outside the text answers an empty range. Going on with it would leave i in
        // place and the loop would not end.
        if (eff.length <= 0)
            break;
        fn(v, eff, &stop);
        i = eff.maxRange();
    }
}

// Works like enumerateAttribute(), but a change in any attribute starts a new piece.
void AttributedString::enumerateAttributes(Range range,
                                           const std::function<void(const Attributes&, Range, bool*)>& fn) const
{
    const Range r = clampRange(range);
    qsizetype i = r.location;
    bool stop = false;
    while (i < r.maxRange() && !stop) {
        Range eff;
        const Attributes a = attributesAtIndex(i, &eff, r);
        if (eff.length <= 0)
            break;
        fn(a, eff, &stop);
        i = eff.maxRange();
    }
}

bool AttributedString::isEqualToAttributedString(const AttributedString& other) const
{
    if (string_ != other.string_ || runs_.size() != other.runs_.size())
        return false;
    // Comparing run by run is enough only because both sides are coalesced; otherwise equal
    // strings could be cut at different places.
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        if (runs_[k].length != other.runs_[k].length
            || !sameAttributes(runs_[k].attributes, other.runs_[k].attributes))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// MutableAttributedString

MutableAttributedString::~MutableAttributedString() = default;

// Copies text and runs directly and does not call didEdit(). setAttributedString() replaces the
// content through the reporting path.
MutableAttributedString& MutableAttributedString::operator=(const AttributedString& other)
{
    AttributedString::operator=(other);
    return *this;
}

void MutableAttributedString::replaceCharactersInRange(Range range, const QString& string)
{
    const Range r = clampRange(range);
    // The new characters take the attributes of the first replaced character,
    // or for an insertion those of the character before it (of the first
    // character at 0); an empty text has none to give.
    Attributes attrs;
    if (r.length > 0)
        attrs = attributesAtIndex(r.location);
    else if (r.location > 0)
        attrs = attributesAtIndex(r.location - 1);
    else if (length() > 0)
        attrs = attributesAtIndex(0);
    replaceRuns(r, AttributedString(string, attrs), EditedCharacters);
}

void MutableAttributedString::replaceCharactersInRange(Range range, const AttributedString& string)
{
    replaceRuns(clampRange(range), string, EditedCharacters | EditedAttributes);
}

void MutableAttributedString::replaceRuns(Range r, const AttributedString& string, unsigned mask)
{
    const qsizetype newLength = string.length();
    if (r.length == 0 && newLength == 0)
        return;

    // Fast path for appending, which readers and builders do run by run.
    if (r.location == length() && r.length == 0) {
        const std::size_t first = runs_.size();
        // The last old run may still grow when it merges with the first new one, so starts are
        // kept only up to that run. The test for 0 stops the unsigned subtraction from wrapping.
        invalidateRunStarts(first == 0 ? 0 : first - 1);
        string_.append(string.string_);
        runs_.insert(runs_.end(), string.runs_.begin(), string.runs_.end());
        coalesce(first, runs_.size());
    } else {
        // Both splits come before string_ changes, because they look runs up against its length.
        // The start is split first, as a later split at the end inserts behind a and leaves that
        // index right. Replacing (2, 4) in runs 5, 5 by one run of 3 splits to 2, 3, 1, 4 and ends
        // as 2, 3, 4 before merging.
        const std::size_t a = splitAt(r.location);
        const std::size_t b = splitAt(r.maxRange());
        invalidateRunStarts(a);
        runs_.erase(runs_.begin() + std::ptrdiff_t(a), runs_.begin() + std::ptrdiff_t(b));
        runs_.insert(runs_.begin() + std::ptrdiff_t(a), string.runs_.begin(), string.runs_.end());
        string_.replace(r.location, r.length, string.string_);
        // This covers the seams on both sides of the new runs. After a plain deletion it compares
        // the two runs that now touch.
        coalesce(a, a + string.runs_.size());
    }
    // Reported last, when text and runs agree again, so an override can read the new content.
    // Replacing 4 characters by 3 reports a range of length 3 and a delta of -1.
    didEdit(mask, Range(r.location, newLength), newLength - r.length);
}

// Uses the attributed overload, so a deletion is reported with both mask bits.
void MutableAttributedString::deleteCharactersInRange(Range range)
{
    replaceCharactersInRange(range, AttributedString());
}

void MutableAttributedString::insertAttributedString(const AttributedString& string, qsizetype index)
{
    replaceCharactersInRange(Range(index, 0), string);
}

void MutableAttributedString::appendAttributedString(const AttributedString& string)
{
    replaceCharactersInRange(Range(length(), 0), string);
}

void MutableAttributedString::setAttributedString(const AttributedString& string)
{
    replaceCharactersInRange(Range(0, length()), string);
}

// Splitting at both ends first lets fn work on whole runs without touching text outside the range.
// A run of 10 with the range (3, 4) becomes 3, 4, 3, and if fn changes nothing, coalesce() joins
// them to 10 again. The edit is reported in that case too.
void MutableAttributedString::applyToRuns(Range range, const std::function<void(Attributes&)>& fn)
{
    const Range r = clampRange(range);
    if (r.length == 0)
        return;
    const std::size_t a = splitAt(r.location);
    const std::size_t b = splitAt(r.maxRange());
    for (std::size_t k = a; k < b; ++k)
        fn(runs_[k].attributes);
    coalesce(a, b);
    didEdit(EditedAttributes, r, 0);
}

void MutableAttributedString::setAttributes(const Attributes& attributes, Range range)
{
    applyToRuns(range, [&](Attributes& a) { a = attributes; });
}

void MutableAttributedString::addAttribute(const QString& name, const QVariant& value, Range range)
{
    if (!value.isValid()) {
        // An invalid value is how an absent attribute reads; setting one removes it.
        removeAttribute(name, range);
        return;
    }
    applyToRuns(range, [&](Attributes& a) { a.insert(name, value); });
}

void MutableAttributedString::addAttributes(const Attributes& attributes, Range range)
{
    // One pass sets the whole dictionary, so there is one report rather than one per name. Invalid
    // values remove the name, in line with addAttribute().
    applyToRuns(range, [&](Attributes& a) {
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            if (it.value().isValid())
                a.insert(it.key(), it.value());
            else
                a.remove(it.key());
        }
    });
}

void MutableAttributedString::removeAttribute(const QString& name, Range range)
{
    applyToRuns(range, [&](Attributes& a) { a.remove(name); });
}

} // namespace kit
