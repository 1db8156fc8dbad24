#include "kit/textsystem/TextStorage.h"

#include <algorithm>

namespace kit {

TextStorageObserver::~TextStorageObserver() = default;

TextStorage::TextStorage() = default;

TextStorage::TextStorage(const QString& string, const Attributes& attributes)
    : MutableAttributedString(string, attributes)
{
}

TextStorage::TextStorage(const AttributedString& string)
    : MutableAttributedString(string)
{
}

TextStorage::~TextStorage()
{
    const QList<TextStorageObserver*> observers = observers_;
    for (TextStorageObserver* o : observers) {
        if (observers_.contains(o))
            o->textStorageWillBeDestroyed(this);
    }
}

void TextStorage::beginEditing()
{
    ++editingDepth_;
}

void TextStorage::endEditing()
{
    if (editingDepth_ <= 0)
        return;   // unbalanced: nothing is open
    if (--editingDepth_ == 0)
        processEditing();
}

void TextStorage::didEdit(unsigned mask, Range range, qsizetype delta)
{
    edited(mask, range, delta);
}

void TextStorage::edited(unsigned editedMask, Range range, qsizetype changeInLength)
{
    ++changeCount_;
    if (!hasPending_) {
        pending_ = Change{editedMask, range, changeInLength};
        hasPending_ = true;
    } else {
        // Map the pending range through this change (which replaced, in the
        // text before it, the characters [range.location, oldEnd)), then take
        // the union with the changed range.
        const qsizetype cs = range.location;
        const qsizetype oldEnd = range.maxRange() - changeInLength;
        auto map = [&](qsizetype p, qsizetype inside) {
            if (p <= cs)
                return p;
            if (p >= oldEnd)
                return p + changeInLength;
            return inside;
        };
        const qsizetype s = std::min(map(pending_.range.location, cs), cs);
        const qsizetype e = std::max(map(pending_.range.maxRange(), range.maxRange()), range.maxRange());
        pending_.mask |= editedMask;
        pending_.range = Range(s, std::max<qsizetype>(0, e - s));
        pending_.delta += changeInLength;
    }
    // Keep the pending range inside the text.
    const qsizetype len = length();
    pending_.range.location = std::clamp<qsizetype>(pending_.range.location, 0, len);
    pending_.range.length = std::clamp<qsizetype>(pending_.range.length, 0, len - pending_.range.location);
    if (editingDepth_ == 0)
        processEditing();
}

unsigned TextStorage::editedMask() const
{
    return processing_ ? current_.mask : (hasPending_ ? pending_.mask : 0);
}

Range TextStorage::editedRange() const
{
    return processing_ ? current_.range : (hasPending_ ? pending_.range : Range(Range::NotFound, 0));
}

qsizetype TextStorage::changeInLength() const
{
    return processing_ ? current_.delta : (hasPending_ ? pending_.delta : 0);
}

void TextStorage::processEditing()
{
    // A change made while observers hear of another is reported after it,
    // by the loop below, so observers never see a report inside a report.
    if (processing_)
        return;
    processing_ = true;
    while (hasPending_) {
        current_ = pending_;
        hasPending_ = false;
        const Range invalidated = paragraphRangeForRange(current_.range);
        const QList<TextStorageObserver*> observers = observers_;
        for (TextStorageObserver* o : observers) {
            // One removed by an earlier observer hears no more.
            if (observers_.contains(o))
                o->textStorageEdited(this, current_.mask, current_.range, current_.delta, invalidated);
        }
        if (didProcessEditing_)
            didProcessEditing_(this);
    }
    processing_ = false;
    current_ = Change{};
}

void TextStorage::addLayoutManager(TextStorageObserver* observer)
{
    if (observer && !observers_.contains(observer))
        observers_.append(observer);
}

void TextStorage::removeLayoutManager(TextStorageObserver* observer)
{
    observers_.removeAll(observer);
}

static bool isParagraphSeparator(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029);
}

Range TextStorage::paragraphRangeForRange(Range range) const
{
    const QString& s = string();
    const qsizetype len = s.size();
    qsizetype start = std::clamp<qsizetype>(range.location, 0, len);
    qsizetype endChar = std::clamp<qsizetype>(range.maxRange(), start, len);
    while (start > 0 && !isParagraphSeparator(s.at(start - 1)))
        --start;
    // The paragraph holding the last character of the range (or the location
    // of an empty range) ends after its separator.
    qsizetype i = endChar > range.location && endChar > start ? endChar - 1 : endChar;
    while (i < len && !isParagraphSeparator(s.at(i)))
        ++i;
    if (i < len) {
        if (s.at(i) == QLatin1Char('\r') && i + 1 < len && s.at(i + 1) == QLatin1Char('\n'))
            ++i;
        ++i;
    }
    return Range(start, std::max(i, endChar) - start);
}

} // namespace kit
