/*
 * Answers the layout manager's request for a line with the width of the view's path at that
 * height. Asking the view for a width can lead to nested requests to this container, so a depth
 * counter sends the deeper ones to plainAnswer, which records nothing. Accepted lines go into a
 * ring of six entries that reveals a layout proposing the same y again and again. findEnd walks
 * the laid-out lines and puts that ring back afterwards.
 */
#include "text/QBTextContainer.h"

#include "kit/textsystem/LayoutManager.h"
#include "text/QBTextLineSource.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Lines are effectively never cut by the format height here: the view's line
// widths already end at it.
constexpr float kFormatHeightSlack = 10000000.0f;

} // namespace

QBTextContainer::QBTextContainer(kit::Size size)
    : kit::TextContainer(size)
{
    // Entries that never agree, so no oscillation is seen before six real
    // lines have been recorded.
    for (int i = 0; i < kHistorySize; ++i)
        history_[i] = HistoryEntry{float(i), float(i), float(i)};
    pushHistory_ = history_;
}

QBTextContainer::~QBTextContainer() = default;

bool QBTextContainer::isSimpleRectangularTextContainer() const
{
    return false;
}

bool QBTextContainer::hasTextStorage() const
{
    return layoutManager() && layoutManager()->textStorage();
}

kit::Rect QBTextContainer::plainAnswer(kit::Rect proposed, kit::LineSweepDirection sweep,
                                       kit::LineMovementDirection movement, kit::Rect* remaining)
{
    kit::Rect r = kit::TextContainer::lineFragmentRectForProposedRect(proposed, sweep, movement, remaining);
    if (remaining)
        *remaining = kit::ZeroRect;
    // A proposal the container refuses stays refused: turning it into a line
    // at y 0 would restart the text at the top.
    if (!lineSource_ || r.size.height <= 0)
        return r;
    // Stays at 20 unless the view writes a stored height into it; the width returned by that call
    // is not used.
    float h = kDefaultStoredLineHeight;
    lineSource_->storedLineWidthForLineAtY(r.origin.y, &h);
    r.size.height = h;
    r.size.width = lineSource_->lineWidthForLineAtY(r.origin.y, h) - r.origin.x;
    return r;
}

kit::Rect QBTextContainer::lineFragmentRectForProposedRect(kit::Rect proposed, kit::LineSweepDirection sweep,
                                                           kit::LineMovementDirection movement,
                                                           kit::Rect* remaining)
{
    // Each exit must undo this increment, or later requests would count as nested and get the
    // plain answer. Depth 2 still follows the path, except in circular views, where only depth 1
    // does.
    ++guard_;
    QBTextLineSource* v = lineSource_;
    const float limit = v ? v->formatHeight() + kFormatHeightSlack : 0.0f;
    const bool pathFollowing = v && guard_ <= 2 && (!v->isCircularTextView() || guard_ == 1)
                               && hasTextStorage() && limit >= 1.0f;
    if (!pathFollowing) {
        --guard_;
        return plainAnswer(proposed, sweep, movement, remaining);
    }

    kit::Rect r = proposed;
    const bool pastLimit = r.origin.y + r.size.height > limit;
    if (pastLimit) {
        float h = r.size.height;
        v->storedLineWidthForLineAtY(r.origin.y, &h);
        r.size.height = h;
    }
    // An indented line gets what is left of the path's width: 300 at x 20 leaves 280.
    const float w = v->lineWidthForLineAtY(r.origin.y, r.size.height) - r.origin.x;

    // The container only decides whether the line fits in height: the width
    // is the line path's, and a line without room keeps its height so that
    // it can become an invisible wide line below.
    const float height = pastLimit ? 0.0f : r.size.height;
    if (!(height > 0) || r.origin.y < 0 || r.origin.y + height > containerSize().height)
        r = kit::ZeroRect;
    else
        r.size.height = height;
    if (remaining)
        *remaining = kit::ZeroRect;
    r.size.width = w;

    if (r.size.height != 0) {
        // Stores the path's own width, before the narrowing below, so a narrowed result does not
        // enter the history. After the step, historyIndex_ names the oldest entry.
        history_[historyIndex_] = HistoryEntry{r.origin.y, r.size.height, w};
        historyIndex_ = (historyIndex_ + 1) % kHistorySize;
    }

    if (repeatingHistory(historyIndex_) || repeatingHistory((historyIndex_ + 1) % kHistorySize)) {
        const float a = history_[historyIndex_].ww;
        const float b = history_[(historyIndex_ + 2) % kHistorySize].ww;
        const float c = history_[(historyIndex_ + 4) % kHistorySize].ww;
        if (!(a == b && b == c)) {
            for (int i : {0, 2, 4}) {
                // A recorded width of 0 or less would win the minimum and turn the line into one
                // without room.
                if (history_[i].ww > 0)
                    r.size.width = std::min(r.size.width, history_[i].ww);
            }
        }
    }

    // A width of 0.2 with height 14 becomes 911 by 14; a refused line has height 0 and is cleared
    // by the next test.
    if (r.size.width < 0.5f)
        r.size.width = kNoRoomLineWidth;
    if (r.size.height < 0.5f)
        r = kit::ZeroRect;
    --guard_;
    return r;
}

bool QBTextContainer::repeatingHistory(int i) const
{
    if (i < 0 || i >= kHistorySize)
        return false;
    const float y = history_[i].yy;
    std::set<float> heights;
    for (const HistoryEntry& e : history_) {
        if (e.yy != y)
            return false;
        // A NaN would break the ordering that std::set relies on.
        if (std::isnan(e.hh))
            return false;
        heights.insert(e.hh);
    }
    return heights.size() < 3;
}

void QBTextContainer::saveHistory()
{
    // Two saves and two restores take the depth through 1, 2, 1, 0: the first save copies, the
    // last restore writes back.
    if (historyStackIndex_ < 1) {
        pushHistory_ = history_;
        pushHistoryIndex_ = historyIndex_;
    }
    ++historyStackIndex_;
}

void QBTextContainer::restoreHistory()
{
    // A restore without a save reaches -1, is reset to 0 and brings back the last copy, so the
    // next save copies again.
    --historyStackIndex_;
    if (historyStackIndex_ < 1) {
        historyStackIndex_ = 0;
        history_ = pushHistory_;
        historyIndex_ = pushHistoryIndex_;
    }
}

qsizetype QBTextContainer::findEnd()
{
    saveHistory();
    kit::LayoutManager* lm = layoutManager();
    if (!lm || !lm->textStorage()) {
        restoreHistory();
        return 0;
    }
    const qsizetype n = lm->numberOfGlyphs();
    const float fh = lineSource_ ? lineSource_->formatHeight() : containerSize().height;
    qsizetype g = lm->glyphRangeForTextContainer(this).location;
    qsizetype end = 0;
    while (g < n) {
        kit::Range line;
        const kit::Rect rect = lm->lineFragmentRectForGlyphAtIndex(g, &line);
        if (rect.size.width == 0) {
            restoreHistory();
            return line.location;
        }
        // The bottom edge decides: at format height 100, a line from 90 to 104 is left out and its
        // first glyph ends the visible text.
        if (rect.origin.y + rect.size.height > fh) {
            restoreHistory();
            return g;
        }
        // A line that ends where it began would never let the walk finish.
        if (line.maxRange() <= g)
            break;
        g = line.maxRange();
        end = g;
    }
    restoreHistory();
    return end;
}

kit::Range QBTextContainer::drawnRange()
{
    return kit::Range(0, findEnd());
}

QString QBTextContainer::description() const
{
    QString s;
    // Listed by slot, not by age.
    for (const HistoryEntry& e : history_)
        s += QString::asprintf("%.f %f %f\n", double(e.yy), double(e.hh), double(e.ww));
    return s;
}
