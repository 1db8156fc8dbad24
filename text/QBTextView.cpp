/*
 * Lays text out along line paths, then draws, hit-tests and selects it there. The layout manager
 * still thinks in straight line fragments; a fragment's y finds its path in the list headed by
 * path_, x becomes the distance along that path, and ascent and descent become offsets across it.
 * Paths are made on demand while lineWidthForLineAtY answers width questions, starting over at y
 * 0. cacheRect_ remembers the frame the list was made for, so drawing and caret code call
 * initPaths before they ask for glyphs or paths. Without paths, linePathAt gives null and the
 * walks over the lines stop.
 */
#include "text/QBTextView.h"
#include "text/WFRulerController.h"

#include "common/QBGeneralExtensions.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Event.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"
#include "model/QBGraphicsUtil.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBTagThing.h"
#include "text/QBTextContainer.h"

#include <QDateTime>
#include <QDebug>
#include <cmath>

const char* const TEXTCURSORANGLENOTIFICATION = "TEXTCURSORANGLENOTIFICATION";

namespace {

// Given wherever the layout manager's rectangle queries want a selected range, so that no
// selection shapes the rectangles they return.
const kit::Range kNoSelection(kit::Range::NotFound, 0);
// Seconds from the Unix epoch to the reference date (1 January 2001).
constexpr double kReferenceDateOffset = 978307200.0;
// Width of the caret along its line.
constexpr float kCaretWidth = 0.4f;
// Alpha of the selection highlight.
constexpr float kSelectionAlpha = 0.6f;
// Font size step of the larger and smaller commands.

bool sameRect(const kit::Rect& a, const kit::Rect& b)
{
    // Exact comparison is enough: cacheRect_ is a plain copy of the frame, so an unchanged frame
    // matches and the smallest move or resize counts as a change.
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width
           && a.size.height == b.size.height;
}

kit::Point rotateAbout(kit::Point p, kit::Point centre, float degrees)
{
    if (degrees == 0)
        return p;
    // The steps apply to a point in reverse order: it is moved so that the centre is the origin,
    // turned, and moved back. For example (2, 1) about (1, 1) by 90 degrees goes to (1, 0), then
    // (0, 1), and ends at (1, 2).
    kit::AffineTransform t;
    t.translate(centre.x, centre.y);
    t.rotateByDegrees(degrees);
    t.translate(-centre.x, -centre.y);
    return t.transformPoint(p);
}

} // namespace

QBTextView::QBTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container)
    : kit::TextView(frame, container)
{
    setTextContainerInset(kit::Size(0, 0));
    if (kit::TextContainer* c = textContainer()) {
        // With padding, a glyph's x in its fragment would no longer equal its distance along the
        // line path, and everything placed by that distance would shift.
        c->setLineFragmentPadding(0);
        // The container must not follow the view's size by itself: clearPaths sets its width from
        // the length of the first line path.
        c->setWidthTracksTextView(false);
        c->setHeightTracksTextView(false);
        if (auto* qc = dynamic_cast<QBTextContainer*>(c))
            qc->setLineSource(this);
    }
    setInsertionPointColor(kit::Color::blackColor());
    setAllowsUndo(true);
    setImportsGraphics(true);
    // The action names must match the strings validateMenuItem compares with, or the commands lose
    // their link to the font manager's enabled state.
    registerAction(QStringLiteral("increaseFontSize:"), &QBTextView::increaseFontSize);
    registerAction(QStringLiteral("decreaseFontSize:"), &QBTextView::decreaseFontSize);
}

QBTextView::~QBTextView()
{
    // The container can outlive the view, and another view may have become its line source since.
    // The link is cleared only while it still points here, so that neither a dangling pointer nor
    // a lost link is left behind.
    if (auto* qc = dynamic_cast<QBTextContainer*>(textContainer()); qc && qc->lineSource() == this)
        qc->setLineSource(nullptr);
}

double QBTextView::now()
{
    // Seconds since the reference date, with a fraction. Only differences matter to the caret
    // code, which compares two of these values.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

qsizetype QBTextView::glyphCount() const
{
    return layoutManager() ? layoutManager()->numberOfGlyphs() : 0;
}

QBBezierPathFlattener* QBTextView::linePathAt(float y)
{
    // Null until a layout has made the first path, and possibly null for a y that has no line, so
    // callers must test the result before using it.
    return path_ ? path_->pathForYLocation(y) : nullptr;
}

// ---------------------------------------------------------------- line paths

void QBTextView::initPaths()
{
    // Nothing is rebuilt here. A changed frame drops the paths and invalidates the layout; the
    // next width question for the line at y 0 then makes a new first path through clearPaths,
    // which also records the new frame. Calling this again before that happens drops and
    // invalidates once more.
    if (!sameRect(cacheRect_, frame())) {
        path_.reset();
        invalidateTextContainers();
    }
}

void QBTextView::invalidateTextContainers()
{
    kit::LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    lm->invalidateGlyphsForCharacterRange(kit::Range(0, glyphCount()), 0);
    // Told about the new geometry as well as the lost glyphs, so that the line breaks are worked
    // out again for the new widths and not taken from the old ones.
    lm->textContainerChangedGeometry(textContainer());
}

// Starts the path list over with a single path for the line at y 0 and height h. The paths of the
// later lines go with the old list and come back one by one as the layout reaches them.
void QBTextView::clearPaths(float h)
{
    // Recorded at the moment the paths are made, so that initPaths leaves them alone until the
    // frame differs from this one.
    cacheRect_ = frame();
    path_.reset();
    path_ = computePath(0, h);
    if (!path_)
        return;
    postInitNewPath(path_.get());
    kit::LayoutManager* lm = layoutManager();
    if (textStorage() && lm && textContainer()) {
        const auto& containers = lm->textContainers();
        // The last container of the layout manager has none after it to take overflowing text, so
        // it gets the fixed kLastContainerHeight. The others get the view's height, where the text
        // passes on to the next one.
        const bool last = !containers.empty() && containers.back().get() == textContainer();
        textContainer()->setContainerSize(
            kit::Size(path_->length(), last ? kLastContainerHeight : bounds().size.height));
    }
}

// Makes a straight horizontal path across the bounds at height y. The line height h is stored as
// the path's y offset, which is how lineWidthForLineAtY later tells whether the path was made for
// the same line height.
std::unique_ptr<QBBezierPathFlattener> QBTextView::computePath(float y, float h)
{
    kit::BezierPath line;
    line.moveToPoint(kit::Point(0, y));
    line.lineToPoint(kit::Point(bounds().size.width, y));
    auto p = QBBezierPathFlattener::init(line, h);
    p->setYLocation(y);
    p->setYOffset(h);
    return p;
}

QBBezierPathFlattener* QBTextView::createPathFrom(QBBezierPathFlattener* prev, float y, float h)
{
    std::unique_ptr<QBBezierPathFlattener> p = computePath(y, h);
    if (!p)
        return nullptr;
    // Location and offset are set here too, whatever computePath left in them, because
    // pathForLineAt and pathBeforeYLocation search the list by these values.
    p->setYLocation(y);
    p->setYOffset(h);
    // Ownership moves into the list. The returned pointer is borrowed and becomes invalid as soon
    // as path_ is reset.
    return QBBezierPathFlattener::linkAfter(std::move(p), prev);
}

// Does nothing here. Both places that add a path call it when the path is already in the list but
// before its length is read, so a change made at this point still counts in the line's width.
void QBTextView::postInitNewPath(QBBezierPathFlattener*) {}

float QBTextView::formatHeight()
{
    return bounds().size.height;
}

// Answers how wide the line at y with height h may be, and makes its path on the way. An answer of
// 0 means that no line goes there. Repeating a question with the same y and h finds the stored
// path and gives the same width without adding to the list.
float QBTextView::lineWidthForLineAtY(float y, float h)
{
    if (!textStorage())
        return bounds().size.width;
    // A question for y 0 begins a layout pass. If the first path was made for another line height,
    // the whole list is stale: a path made for height 12 is replaced when 14 is asked for, and
    // kept when 14 is asked for again.
    if (y == 0 && (!path_ || path_->yOffset() != h))
        clearPaths(h);
    if (!path_)
        return bounds().size.width;
    if (y + h >= formatHeight())
        return 0;
    if (QBBezierPathFlattener* same = path_->pathForLineAt(y, h))
        return same->length();
    // The new path goes in behind its nearest predecessor by y, or at the end when there is none,
    // which keeps the list in the line order that the baseline searches walk with nextPath.
    QBBezierPathFlattener* prev = path_->pathBeforeYLocation(y);
    if (!prev)
        prev = path_->lastPath();
    QBBezierPathFlattener* p = createPathFrom(prev, y, h);
    if (!p)
        return 0;
    postInitNewPath(p);
    return p->length();
}

// Reads what the layout has stored and adds no path. The path at y is preferred, then the nearest
// one before it, then the first, so a y between two lines gets the width and height of the line
// above.
float QBTextView::storedLineWidthForLineAtY(float y, float* h)
{
    if (!path_) {
        if (h)
            *h = kDefaultLineHeight;
        return bounds().size.width;
    }
    QBBezierPathFlattener* p = path_->pathForYLocation(y);
    if (!p)
        p = path_->pathBeforeYLocation(y);
    if (!p)
        p = path_.get();
    if (h)
        *h = p->yOffset();
    return p->length();
}

void QBTextView::setTrackingInside(bool on)
{
    if (on == trackingInside_)
        return;
    trackingInside_ = on;
    // An empty rectangle no longer matches the frame, so the next initPaths drops the paths, whose
    // baselines depend on this setting.
    cacheRect_ = kit::Rect();
}

// Gives the distance from the first line's baseline to the bottom of a line of height h when the
// text is set w wide. With h 12 and a baseline 9 below the top the result is 3. Without text there
// is no baseline to measure and h itself is returned.
float QBTextView::baselineForTopLineWidth(float w, float h)
{
    kit::TextStorage* storage = textStorage();
    if (!storage)
        return h;
    if (storage->length() == 0)
        return h;
    // The view's own layout manager answers from the glyphs it keeps, so
    // that the searches of one layout pass shape nothing again.
    if (kit::LayoutManager* own = layoutManager()) {
        if (const auto m = own->measureFirstLine(0, storage->length(), w, kScratchContainerHeight))
            return h - m->baseline;
    }
    float b = 0;
    {
        // A scratch layout for when the view's own manager cannot measure the line. It works on
        // the live storage, not on a copy, so it must only read. If it makes no glyphs, b stays 0
        // and the result is h.
        auto lm = std::make_shared<kit::LayoutManager>();
        auto c = std::make_shared<kit::TextContainer>(kit::Size(w, kScratchContainerHeight));
        c->setLineFragmentPadding(0);
        lm->addTextContainer(c);
        lm->setTextStorage(storage);
        if (lm->numberOfGlyphs() > 0)
            b = lm->locationForGlyphAtIndex(0).y;
        // Detached before the scratch manager is destroyed, so that the storage being edited keeps
        // no tie to it.
        lm->setTextStorage(nullptr);
    }
    return h - b;
}

// Finds where the baseline of a line starting at y lies, by setting the first paragraph line by
// line into the existing paths until the heights add up to y. The cheap way measures glyphs the
// view already has; if that cannot decide, a copy of the paragraph is laid out and eaten up from
// the front.
float QBTextView::baselineStartingLineAtY(float y, float w, float h)
{
    // The estimate used whenever the search gives no answer: for a height of 12 it is 10 when
    // tracking inside and 2 otherwise.
    const float fallback = trackingInside_ ? 5 * h / 6 : h / 6;
    kit::TextStorage* storage = textStorage();
    if (!storage || !useAccurateBaseline())
        return fallback;
    if (!path_ || y == 0)
        return baselineForTopLineWidth(w, h);

    // The first paragraph; the whole text when it has no break. Found once
    // for the glyphs the measurements are made on.
    kit::LayoutManager* own = layoutManager();
    qsizetype cut = -1;
    // The stored cut is reused only for the same layout manager, the same glyph generation and the
    // same text length. Without a layout manager nothing vouches for it, and the break is searched
    // for each time.
    if (own && cutBy_ == own && cutGeneration_ == own->glyphGeneration() && cutLength_ == storage->length())
        cut = cut_;
    if (cut < 0) {
        cut = indexOfFirstLineBreakAfter(storage->string(), 1);
        if (cut < 0 || cut > storage->length())
            cut = storage->length();
        cutBy_ = own;
        cutGeneration_ = own ? own->glyphGeneration() : 0;
        cutLength_ = storage->length();
        cut_ = cut;
    }
    // An empty result means that measuring could not decide, and only then is the costlier walk
    // below made. An estimate returned from there is a final answer.
    if (const std::optional<float> b = measuredBaselineStartingLineAtY(y, w, h, cut))
        return *b;
    // A copy, because the walk deletes lines from its front. It is declared before the layout
    // manager that is given its address and so outlives it.
    kit::TextStorage copy(storage->attributedSubstringFromRange(kit::Range(0, std::max<qsizetype>(0, cut))));
    auto lm = std::make_shared<kit::LayoutManager>();
    auto c = std::make_shared<kit::TextContainer>(kit::Size(w, kScratchContainerHeight));
    c->setLineFragmentPadding(0);
    lm->addTextContainer(c);
    lm->setTextStorage(&copy);

    float acc = 0;
    QBBezierPathFlattener* line = path_.get();
    bool triedPastList = false;
    // Each step removes at least one character, so the walk ends.
    for (qsizetype steps = 0; steps <= copy.length() + 1; ++steps) {
        const float width = line ? line->length() : w;
        // A path shorter than 10 is too narrow to set a line in, so the walk gives up with the
        // estimate.
        if (width < 10)
            return fallback;
        if (c->containerSize().width != width)
            c->setContainerSize(kit::Size(width, kScratchContainerHeight));
        kit::Range lineGlyphs;
        const kit::Rect l = lm->lineFragmentRectForGlyphAtIndex(0, &lineGlyphs);
        const float lh = l.size.height;
        if ((acc <= y && y < acc + lh) || acc > y) {
            const float b = copy.length() > 0 ? lm->locationForGlyphAtIndex(0).y : 12.0f;
            return trackingInside_ ? b : lh - b;
        }
        // The line being asked about usually has no path yet, so its width is w. One such step
        // past the end of the list is allowed; a second would measure a line that nothing has a
        // width for.
        if (!line) {
            if (triedPastList)
                return fallback;
            triedPastList = true;
        }
        acc += lh;
        const kit::Range chars = lm->characterRangeForGlyphRange(lineGlyphs);
        // The paragraph ended before the walk reached y, or the line took in no characters.
        // Neither leaves a next line to measure.
        if (chars.length <= 0 || chars.maxRange() >= copy.length())
            return fallback;
        // With the finished line gone, index 0 is the start of the next one, so the next step can
        // again ask for glyph 0.
        copy.deleteCharactersInRange(kit::Range(0, chars.maxRange()));
        if (line)
            line = line->nextPath();
        if (!line && triedPastList)
            return fallback;
    }
    return fallback;
}

void QBTextView::beginBaselineSearches()
{
    ++baselineSearches_;
}

void QBTextView::endBaselineSearches()
{
    // Begin and end are counted, so searches may nest. An end without a begin leaves the count at
    // 0 and does not make it negative.
    if (baselineSearches_ > 0)
        --baselineSearches_;
}

// Measures the line that starts at glyph g, through a small memo. An entry matches only if start,
// limit and width are all exactly equal, and the memo is emptied when the layout manager or its
// glyph generation changes.
std::optional<kit::LayoutManager::LineMeasurement> QBTextView::measureLine(kit::LayoutManager* lm, qsizetype g,
                                                                           qsizetype limit, float width)
{
    // A measurement holds for as long as the glyphs it was made on: the
    // searches of all line paths of a layout walk the same first lines.
    if (measuredBy_ != lm || measuredGeneration_ != lm->glyphGeneration()) {
        measuredLines_.clear();
        measuredBy_ = lm;
        measuredGeneration_ = lm->glyphGeneration();
    }
    for (const MeasuredLine& m : measuredLines_)
        if (m.start == g && m.limit == limit && m.width == width)
            return m.line;
    const auto m = lm->measureFirstLine(g, limit, width, kScratchContainerHeight);
    if (measuredGeneration_ != lm->glyphGeneration()) {
        // The glyphs were made again on the way (the text had changed).
        measuredLines_.clear();
        measuredGeneration_ = lm->glyphGeneration();
    }
    // When the memo is full, new measurements are still returned but no longer kept. Failed
    // measurements are not kept either and are tried again next time.
    if (m && measuredLines_.size() < kMaxMeasuredLines)
        measuredLines_.push_back(MeasuredLine{g, limit, width, *m});
    return m;
}

std::optional<float> QBTextView::measuredBaselineStartingLineAtY(float y, float w, float h, qsizetype cut)
{
    // The first paragraph laid line by line into the widths of the existing
    // line paths, each line set as if it began the text: the same walk as
    // laying out a copy and cutting its first line off after each step, but
    // measured on the glyphs the view's layout manager already has.
    kit::LayoutManager* lm = layoutManager();
    // No value tells the caller to walk a copy, whereas the estimate ends the search. The two must
    // not be mixed up when a new exit is added here.
    if (!lm || cut <= 0)
        return std::nullopt;
    const float fallback = trackingInside_ ? 5 * h / 6 : h / 6;
    float acc = 0;
    qsizetype g = 0;
    QBBezierPathFlattener* line = path_.get();
    bool triedPastList = false;
    for (qsizetype steps = 0; steps <= cut + 1; ++steps) {
        const float width = line ? line->length() : w;
        if (width < 10)
            return fallback;
        const auto m = measureLine(lm, g, cut, width);
        if (!m)
            return std::nullopt; // the copy would not fit: the full walk decides
        const float lh = m->height;
        if ((acc <= y && y < acc + lh) || acc > y)
            return trackingInside_ ? m->baseline : lh - m->baseline;
        if (!line) {
            if (triedPastList)
                return fallback;
            triedPastList = true;
        }
        acc += lh;
        // A line that does not move forward would repeat for ever, and one that ends at the cut is
        // the paragraph's last. In both cases y lies beyond what can be measured.
        if (m->end <= g || m->end >= cut)
            return fallback;
        g = m->end;
        if (line)
            line = line->nextPath();
        if (!line && triedPastList)
            return fallback;
    }
    return fallback;
}

// ---------------------------------------------------------------- hit testing

namespace {
constexpr float kHitSlack = 1.0f;
}

// Takes a window point into the superview's space and turns it back about the frame's origin, so
// that it can be compared with the frame as if the view were not rotated. It is not yet relative
// to the frame.
kit::Point QBTextView::convertPointToLocal(kit::Point windowPoint) const
{
    kit::Point p = superview() ? superview()->convertPoint(windowPoint, nullptr) : windowPoint;
    return rotateAbout(p, frame().origin, -frameRotation());
}

const kit::Event* QBTextView::currentEventForHitTesting() const
{
    return window() ? window()->currentEvent() : nullptr;
}

kit::Point QBTextView::localPointOfEvent(const kit::Event& e)
{
    const kit::Point p = convertPointToLocal(e.locationInWindow());
    const kit::Rect f = frame();
    // Measures x from the left edge and y downwards from the top, as the layout does. In a frame
    // at (10, 20) sized 100 by 50, the point (30, 60) becomes (20, 10).
    return kit::Point(p.x - f.origin.x, f.origin.y + f.size.height - p.y);
}

// Takes a point in the superview's space and claims it only when it lies on the text. Points in
// the empty part of the view give null, which is what lets mouseDown hand such clicks to the
// superview.
kit::View* QBTextView::hitTest(kit::Point point)
{
    const kit::Rect f = frame();
    const kit::Point p = rotateAbout(point, f.origin, -frameRotation());
    const kit::Rect b = bounds();
    // Turns y over within the bounds: with bounds from 0 to 50, a point 10 above the frame's
    // bottom becomes 40 from the top.
    const kit::Point local(p.x - f.origin.x, 2 * b.origin.y + b.size.height - (p.y - f.origin.y));
    if (!b.containsPoint(local))
        return nullptr;
    bool inside = false;
    rangeForLineAtPointOrNot(local, &inside);
    return inside ? this : nullptr;
}

// Builds the closed strip that follows a line path between two distances. Positive offsets lie on
// the descent side and negative ones on the ascent side, so callers pass the ascent negated. A
// missing or empty path gives an empty strip, which holds no point and fills nothing.
kit::BezierPath QBTextView::bandAlong(QBBezierPathFlattener* line, float from, float to, float below,
                                      float above, bool logMissing)
{
    kit::BezierPath band;
    if (!line || line->count() == 0)
        return band;
    const int s0 = line->lineSegmentAtDistance(from);
    const int s1 = line->lineSegmentAtDistance(to);
    band.moveToPoint(line->pointAtDistance(from, s0, below));
    // The strip needs a corner wherever the path bends between its ends. With the ends in segments
    // 2 and 4, corners are added at the starts of segments 3 and 4.
    for (int k = s0 + 1; k <= s1; ++k) {
        const QBLineSegment* seg = line->lineSegment(k);
        if (!seg) {
            if (logMissing)
                qWarning().noquote()
                    << QStringLiteral("rangeForLineAPON Looking at non-existent line segment! index = %1").arg(k);
            continue;
        }
        band.lineToPoint(line->pointAtDistance(seg->distance, k, below));
    }
    band.lineToPoint(line->pointAtDistance(to, s1, below));
    band.lineToPoint(line->pointAtDistance(to, s1, above));
    // The far edge visits the same bends in the opposite order, 4 and then 3 in that example. In
    // the same order the outline would cross itself.
    for (int k = s1; k > s0; --k) {
        const QBLineSegment* seg = line->lineSegment(k);
        if (!seg) {
            if (logMissing)
                qWarning().noquote()
                    << QStringLiteral("rangeForLineAPON Looking at non-existent line segment! endIndex = %1").arg(k);
            continue;
        }
        band.lineToPoint(line->pointAtDistance(seg->distance, k, above));
    }
    band.lineToPoint(line->pointAtDistance(from, s0, above));
    band.closePath();
    return band;
}

kit::BezierPath QBTextView::glyphBoxAlong(QBBezierPathFlattener* line, float from, float width, float below,
                                          float above)
{
    kit::BezierPath box;
    if (!line || line->count() == 0)
        return box;
    // As the glyph is drawn: centred on the path at the middle of its
    // advance and turned to the path's direction there.
    const float mid = from + width / 2;
    const int seg = line->lineSegmentAtDistance(mid);
    const float theta = line->angleDegreesOfLineSegment(seg, line->pointAtDistance(mid, seg)) * float(M_PI) / 180;
    // Half the advance, laid along the path's direction at the glyph's middle. For a width of 10
    // on a level stretch this is (5, 0), so the box reaches 5 to either side of the point on the
    // path.
    const kit::Point half(std::cos(theta) * width / 2, std::sin(theta) * width / 2);
    const kit::Point inner = line->pointAtDistance(mid, seg, below);
    const kit::Point outer = line->pointAtDistance(mid, seg, above);
    box.moveToPoint(kit::Point(inner.x - half.x, inner.y - half.y));
    box.lineToPoint(kit::Point(inner.x + half.x, inner.y + half.y));
    box.lineToPoint(kit::Point(outer.x + half.x, outer.y + half.y));
    box.lineToPoint(kit::Point(outer.x - half.x, outer.y - half.y));
    box.closePath();
    return box;
}

// Walks the container's lines in order and returns the characters of the first one whose drawn
// area holds the point. If none does, the result is the range (-1, -1) and inside stays false. The
// inside pointer may be null.
kit::Range QBTextView::rangeForLineAtPointOrNot(kit::Point p, bool* inside)
{
    if (inside)
        *inside = false;
    kit::LayoutManager* lm = layoutManager();
    kit::TextContainer* container = textContainer();
    if (lm && container && textStorage()) {
        const kit::Range all = lm->glyphRangeForTextContainer(container);
        qsizetype g = all.location;
        while (g < all.maxRange()) {
            kit::Range lineGlyphs;
            const kit::Rect l = lm->lineFragmentRectForGlyphAtIndex(g, &lineGlyphs);
            // A fragment that does not reach past g would make this loop run for ever.
            if (lineGlyphs.maxRange() <= g) {
                qWarning() << "XXX not making any progress in rangeForLineAtPointOrNot";
                break;
            }
            g = lineGlyphs.maxRange();
            QBBezierPathFlattener* line = linePathAt(l.origin.y);
            if (!line)
                break;
            const kit::Range chars = lm->characterRangeForGlyphRange(lineGlyphs);
            const std::vector<kit::Rect> rects = lm->rectArrayForCharacterRange(chars, kNoSelection, container);
            kit::Rect r = rects.empty() ? lm->boundingRectForGlyphRange(lineGlyphs, container) : rects.front();
            r.size.width -= 0.01f;
            // The band covers the glyph boxes as they are drawn: the baseline
            // lies on the line path, the ascent on one side and the descent
            // on the other, as the selection highlight shows them. Glyphs are
            // drawn straight along the curve, so their corners bulge a little
            // past the band's edges: a point of slack on either side.
            const float baseline = lm->locationForGlyphAtIndex(lineGlyphs.location).y + kHitSlack;
            const float below = r.size.height - baseline + 2 * kHitSlack;
            // The point is tried at three places half a unit apart, so that one falling exactly on
            // an edge still counts.
            const auto holds = [p](const kit::BezierPath& area) {
                return area.containsPoint(p) || area.containsPoint(kit::Point(p.x + 0.5f, p.y))
                       || area.containsPoint(kit::Point(p.x + 0.5f, p.y + 0.5f));
            };
            bool hit = holds(bandAlong(line, r.origin.x, r.origin.x + r.size.width, below, -baseline, true));
            // The outer corners of a line's first and last glyph also reach
            // past the band's ends.
            for (const qsizetype end : {lineGlyphs.location, lineGlyphs.maxRange() - 1}) {
                if (hit)
                    break;
                const std::optional<kit::Rect> glyph = lm->rectForGlyphAtIndex(end, container);
                const float x = lm->locationForGlyphAtIndex(end).x;
                // A glyph that starts beyond the path's end is not drawn by drawGlyphs, so it must
                // not catch clicks either.
                if (glyph && glyph->size.width > 0 && x <= line->length())
                    hit = holds(glyphBoxAlong(line, x, glyph->size.width, below, -baseline));
            }
            if (hit) {
                if (inside)
                    *inside = true;
                return chars;
            }
        }
    }
    return kit::Range(-1, -1);
}

// The sign of the result carries its meaning. Zero or more is a character whose box holds the
// point, with distance as the share of the way across it, from 0 to 1. A negative value is the
// nearest character as -index - 1, so character 4 comes back as -5, with distance as the length to
// its centre. QBNoCharacterLocation means there was nothing to compare with.
qsizetype QBTextView::characterLocationAtPointOrNot(kit::Point p, float* distance)
{
    if (distance)
        *distance = 0;
    kit::LayoutManager* lm = layoutManager();
    kit::TextContainer* container = textContainer();
    kit::TextStorage* storage = textStorage();
    if (!lm || !container || !storage)
        return QBNoCharacterLocation;
    // Looking only at the line that was hit keeps the search short. A point off the text is
    // compared with the whole text.
    kit::Range c = rangeForLineAtPointOrNot(p, nullptr);
    if (c == kit::Range(-1, -1))
        c = kit::Range(0, glyphCount());
    if (c.length == 1)
        return c.location;

    const qsizetype textLength = storage->length();
    qsizetype best = -1;
    float bestSquare = 100000000.0f;
    float bestDistance = 0;
    // Empty text still gets one round, with an empty range at 0, so that a click near the place
    // where typing would start finds location 0.
    const qsizetype count = std::max<qsizetype>(c.length, 1);
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype i = c.location + k;
        const kit::Range one(i, textLength == 0 ? 0 : 1);
        const std::vector<kit::Rect> rects = lm->rectArrayForCharacterRange(one, kNoSelection, container);
        if (rects.empty())
            break;
        const kit::Rect r = rects.front();
        // Empty text has no glyph to ask for a baseline, so the bottom of the rectangle serves and
        // the descent comes out as 0.
        const float b = textLength == 0 ? r.origin.y + r.size.height
                                        : lm->locationForGlyphAtIndex(lm->glyphIndexForCharacterAtIndex(i)).y;
        const float desc = r.size.height - b;
        QBBezierPathFlattener* line = linePathAt(r.origin.y);
        if (!line || line->count() == 0)
            break;
        const float d0 = r.origin.x;
        const float d1 = r.origin.x + r.size.width;
        const int s0 = line->lineSegmentAtDistance(d0);
        const int s1 = line->lineSegmentAtDistance(d1);
        const kit::Point p1 = line->pointAtDistance(d0, s0, desc);
        const kit::Point p2 = line->pointAtDistance(d0, s0, -(r.size.height - desc));
        const kit::Point p3 = line->pointAtDistance(d1, s1, -(r.size.height - desc));
        const kit::Point p4 = line->pointAtDistance(d1, s1, desc);
        kit::BezierPath box;
        box.moveToPoint(p1);
        box.lineToPoint(p2);
        box.lineToPoint(p3);
        box.lineToPoint(p4);
        box.closePath();
        if (box.containsPoint(p)) {
            // u and v are the distances to the leading and trailing edges. With u 2 and v 6 the
            // share is 0.25, a point in the first half of the character.
            const float u = QBGraphicsUtil::distanceToLineFrom(p1, p2, p);
            const float v = QBGraphicsUtil::distanceToLineFrom(p3, p4, p);
            if (distance)
                *distance = (u + v) > 0 ? u / (u + v) : 0;
            return i;
        }
        const kit::Point centre((p1.x + p2.x + p3.x + p4.x) / 4, (p1.y + p2.y + p3.y + p4.y) / 4);
        const float dx = p.x - centre.x;
        const float dy = p.y - centre.y;
        // Squares are enough for comparing, and the root is taken only for a new best. Of two
        // equally near characters the earlier one stays.
        const float square = dx * dx + dy * dy;
        if (square < bestSquare || bestSquare < 0) {
            bestDistance = std::sqrt(square);
            best = i;
            bestSquare = square;
        }
    }
    // Nothing measured: the point is near no character at all, which must not
    // read as the nearest character being the first one.
    if (best < 0)
        return QBNoCharacterLocation;
    if (distance)
        *distance = bestDistance;
    return -best - 1;
}

// Turns the signed result into a plain insertion location. Inside character 4 a share of 0.7 gives
// 5 and 0.3 gives 4; a nearest character returned as -5 gives 4. The distance is ignored for a
// near miss because it is a length there and not a share.
qsizetype QBTextView::characterLocationAtPoint(kit::Point p)
{
    float d = 0;
    const qsizetype loc = characterLocationAtPointOrNot(p, &d);
    if (loc == QBNoCharacterLocation)
        return -1;
    if (loc >= 0)
        return d > 0.5f ? loc + 1 : loc;
    return -loc - 1;
}

bool QBTextView::rangeContainsPoint(kit::Range range, kit::Point point)
{
    const qsizetype loc = characterLocationAtPoint(point);
    // A point near no character gives -1, which must be turned away before the range is asked.
    return loc >= 0 && range.locationInRange(loc);
}

kit::Range QBTextView::selectionRangeForProposedRange(kit::Range proposed, kit::SelectionGranularity g)
{
    const kit::Range platform = kit::TextView::selectionRangeForProposedRange(proposed, g);
    // Tags matter only when selecting by word; other granularities keep the platform's range.
    if (g != kit::SelectionGranularity::Word || !textStorage())
        return platform;
    return tagAwareWordRange(textStorage()->string(), proposed, platform);
}

// Makes a word selection treat a tag as one word and keeps ordinary words from running into tags.
// The first and last characters of the tag format serve as the opening and closing delimiters. If
// no delimiter comes before the location, the platform's range stands.
kit::Range QBTextView::tagAwareWordRange(const QString& s, kit::Range proposed, kit::Range platform)
{
    const QString format = QBID3TagSubstitution::tagFormat();
    if (format.size() < 2)
        return platform;
    const QChar open = format.front();
    const QChar close = format.back();
    const qsizetype n = s.size();
    const qsizetype i = proposed.location;
    // A location equal to the length is valid: it is the place after the last character. The tests
    // on s[i] below therefore check i < n first.
    if (i < 0 || i > n)
        return platform;
    auto isDelimiter = [&](qsizetype k) { return s[k] == open || s[k] == close; };

    // nearest delimiter at or before i (before i when s[i] closes a tag)
    const qsizetype limit = std::min(n, (i < n && s[i] == close) ? i : i + 1);
    qsizetype k = -1;
    for (qsizetype j = limit - 1; j >= 0; --j) {
        if (isDelimiter(j)) {
            k = j;
            break;
        }
    }
    if (k < 0)
        return platform;
    // The location is inside a tag if the nearest delimiter before it opens one. With [ and ] as
    // delimiters, location 5 in "ab [artist] cd" finds the opening at 3 and the closing at 10 and
    // selects (3, 8), both delimiters included. If another opening comes first, or no closing at
    // all, it is not a tag.
    if (s[k] == open) {
        for (qsizetype j = k + 1; j < n; ++j) {
            if (isDelimiter(j)) {
                if (s[j] == close)
                    return kit::Range(k, j - k + 1);
                break;
            }
        }
        return platform;
    }
    // The nearest delimiter closes a tag, so the location is in plain text behind it, and the
    // platform's range is trimmed on both sides. In "[a]bc[d]" at location 4, a range of (1, 6)
    // first becomes (3, 4) and then, cut at the opening at 5, (3, 2), which is "bc".
    kit::Range w = platform;
    if (w.location <= k) {
        const qsizetype end = w.maxRange();
        w.location = k + 1;
        // The range may end before its new start, in which case it becomes empty and not negative.
        w.length = std::max<qsizetype>(0, end - w.location);
    }
    const qsizetype from = (k + 1 == i && i < n - 1) ? i + 1 : i;
    for (qsizetype j = from; j < n; ++j) {
        if (isDelimiter(j)) {
            if (s[j] == open && w.maxRange() > j)
                w.length = j - w.location;
            break;
        }
    }
    return w;
}

kit::Point QBTextView::rectLocationForGlyphRange(kit::Range range)
{
    kit::LayoutManager* lm = layoutManager();
    const qsizetype n = glyphCount();
    if (!lm || n == 0)
        return kit::Point();
    // A range that reaches the end of the glyphs is replaced by the last glyph alone: of 10
    // glyphs, (8, 2) becomes (9, 1). A caret behind the text thus still has a glyph to stand for
    // it.
    if (range.maxRange() >= n)
        range = kit::Range(n - 1, 1);
    if (lm->rectArrayForGlyphRange(range, kNoSelection, textContainer()).empty())
        return kit::Point();
    // This is the place within the straight line fragment. For the point on the line path, use
    // locationForGlyphRange.
    return lm->locationForGlyphAtIndex(range.location);
}

kit::Point QBTextView::locationForGlyphRange(kit::Range range)
{
    if (!path_)
        return kit::Point();
    kit::LayoutManager* lm = layoutManager();
    const qsizetype n = glyphCount();
    if (lm && n > 0) {
        if (range.maxRange() >= n)
            range = kit::Range(n - 1, 1);
        const std::vector<kit::Rect> rects = lm->rectArrayForGlyphRange(range, kNoSelection, textContainer());
        if (!rects.empty()) {
            if (QBBezierPathFlattener* line = linePathAt(rects.front().origin.y); line && line->count() > 0) {
                // The far end of the range's first rectangle, taken as a distance along the path,
                // is the point returned.
                const float d = rects.front().origin.x + rects.front().size.width;
                return line->pointAtDistance(d, line->lineSegmentAtDistance(d));
            }
        }
    }
    // Without glyphs or a usable path for them, the start of the first line path stands in, so
    // scrolling to empty text goes to where typing begins.
    if (const QBLineSegment* first = path_->lineSegment(0))
        return first->start;
    return kit::Point();
}

// Finds the last character shown in this view that carries the attribute, or simply the last one
// shown if the attribute name is empty. Text laid out in other containers, and lines from the
// first one without a path onwards, are left out. The result is -1 when nothing matches.
qsizetype QBTextView::lastDisplayedIndexWithAttribute(const QString& attribute)
{
    kit::LayoutManager* lm = layoutManager();
    kit::TextStorage* storage = textStorage();
    if (!lm || !storage || !textContainer())
        return -1;
    qsizetype last = -1;
    const kit::Range all = lm->glyphRangeForTextContainer(textContainer());
    qsizetype g = all.location;
    while (g < all.maxRange()) {
        kit::Range lineGlyphs;
        const kit::Rect l = lm->lineFragmentRectForGlyphAtIndex(g, &lineGlyphs);
        if (lineGlyphs.maxRange() <= g)
            break;
        g = lineGlyphs.maxRange();
        if (!linePathAt(l.origin.y))
            break;
        const kit::Range chars = lm->characterRangeForGlyphRange(lineGlyphs);
        // Going backwards, the first match is the line's last, so the rest of the line need not be
        // looked at.
        for (qsizetype i = chars.maxRange() - 1; i >= chars.location; --i) {
            if (attribute.isEmpty() || storage->attributeAtIndex(attribute, i).isValid()) {
                last = std::max(last, i);
                break;
            }
        }
    }
    return last;
}

// ---------------------------------------------------------------- events

void QBTextView::mouseDown(const kit::Event& e)
{
    // hitTest expects the superview's space, hence the conversion from window coordinates. A click
    // that misses the text goes on to the superview.
    const kit::Point p = superview() ? superview()->convertPoint(e.locationInWindow(), nullptr) : e.locationInWindow();
    if (hitTest(p) != this) {
        if (superview())
            superview()->mouseDown(e);
        return;
    }
    // Restarts the clock that drawInsertionPointInRect uses, so the caret angle is not broadcast
    // from there during the first second after a click.
    insertionPointLastDrawnTime_ = now();
    try {
        kit::TextView::mouseDown(e);
    } catch (...) {
        // The editor must still take focus after a failed gesture.
    }
    if (kit::Window* w = window(); w && w->firstResponder() != this) {
        // Making the window itself first responder asks the previous editor to finish. If it
        // refuses, its editing is ended by force, so that this view can then take the focus.
        if (!w->makeFirstResponder(w))
            w->endEditingFor(nullptr);
        w->makeFirstResponder(this);
    }
}

bool QBTextView::becomeFirstResponder()
{
    const bool became = kit::TextView::becomeFirstResponder();
    // The font panel now speaks to the text being edited: it shows the font
    // at the selection and takes changes.
    if (became) {
        kit::FontManager::sharedFontManager().setEnabled(true);
        updateFontPanel();
    }
    return became;
}

bool QBTextView::resignFirstResponder()
{
    const bool resigned = kit::TextView::resignFirstResponder();
    // Sent whether or not the base class agreed to resign: listeners go back to an angle of 0.
    broadcastCursorAngle(0);
    // The ruler panel closes with the edited text's focus.
    if (resigned)
        if (WFRulerController* ruler = WFRulerController::rulerController(false))
            ruler->stopControllingTextView(this);
    return resigned;
}

kit::UndoManager* QBTextView::undoManager()
{
    // The superview's undo manager is used when there is a superview, so that typing here is
    // undone in the same sequence as changes made there.
    if (superview())
        return superview()->undoManager();
    return kit::TextView::undoManager();
}

// Does not scroll at once. The range is remembered and drawRect scrolls to it when the layout has
// settled. If several calls arrive before that, the last range wins and one redraw is requested.
void QBTextView::scrollRangeToVisible(kit::Range range)
{
    // Called mainly for its side effect: a caret that could be computed has just updated
    // lastCursorAngle_.
    if (computeSelectionPath())
        broadcastCursorAngle(lastCursorAngle_);
    scrollingRange_ = range;
    const bool was = hasScrollingRange_;
    hasScrollingRange_ = true;
    if (!was)
        setNeedsDisplay(true);
}

void QBTextView::forceScrollRangeToVisible(kit::Range range)
{
    kit::Point p = locationForGlyphRange(range);
    if (superview())
        p = convertPointToView(p, superview());
    kit::ClipView* clip = nullptr;
    for (kit::View* v = this; v && !clip; v = v->superview())
        clip = dynamic_cast<kit::ClipView*>(v);
    if (!clip)
        return;
    const kit::Rect visible = clip->documentVisibleRect();
    const float dx = visible.size.width * 0.1f;
    const float dy = visible.size.height * 0.1f;
    const kit::Rect inner(visible.origin.x + dx, visible.origin.y + dy, visible.size.width - 2 * dx,
                          visible.size.height - 2 * dy);
    if (inner.containsPoint(p))
        return;
    // The two axes are treated apart, and one on which the point is already visible stays as it
    // is. With x visible from 0 to 200 and the point at 250, the origin moves to 150, which
    // centres the point.
    kit::Point origin = visible.origin;
    if (!(visible.origin.x <= p.x && p.x <= visible.origin.x + visible.size.width))
        origin.x = p.x - visible.size.width / 2;
    if (!(visible.origin.y <= p.y && p.y <= visible.origin.y + visible.size.height))
        origin.y = p.y - visible.size.height / 2;
    if (origin.x != visible.origin.x || origin.y != visible.origin.y)
        clip->scrollToPoint(origin);
    if (clip->superview())
        clip->superview()->setNeedsDisplay(true);
}

bool QBTextView::validateMenuItem(kit::ValidatedItem& item)
{
    if (item.action() == QLatin1String("increaseFontSize:") || item.action() == QLatin1String("decreaseFontSize:"))
        return kit::FontManager::sharedFontManager().isEnabled();
    return kit::TextView::validateMenuItem(item);
}

void QBTextView::increaseFontSize(const kit::Sender&)
{
    // The font manager reads the direction of the change from its sender's tag. The sender holds a
    // bare pointer, so the shared pointer has to live until the call is over.
    const std::shared_ptr<QBTagThing> sizeUp = QBTagThing::tagThingWithTag(kit::SizeUpFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(sizeUp.get()));
}

void QBTextView::decreaseFontSize(const kit::Sender&)
{
    const std::shared_ptr<QBTagThing> sizeDown = QBTagThing::tagThingWithTag(kit::SizeDownFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(sizeDown.get()));
}

QImage QBTextView::dragImageForSelectionWithEvent(const kit::Event& e, kit::Point* origin)
{
    // No picture of the dragged text is supplied, but the drag still gets its starting point at
    // the mouse.
    if (origin)
        *origin = convertPoint(e.locationInWindow(), nullptr);
    return QImage();
}

void QBTextView::cleanUpAfterDragOperation()
{
    // -1 means that no drag caret is shown. Until it is reset, computeSelectionPath prefers the
    // drag position to the selection.
    drawInsertionPointOnDrag_ = -1;
    kit::TextView::cleanUpAfterDragOperation();
}

void QBTextView::updateDragInsertionIndicatorWith(const kit::DraggingInfo& info, qsizetype)
{
    updateDragInsertionIndicatorAt(convertPoint(info.draggingLocation(), nullptr));
}

void QBTextView::updateDragInsertionIndicatorAt(kit::Point p)
{
    float d = 0;
    const qsizetype loc = characterLocationAtPointOrNot(p, &d);
    lastDrawInsertionPointOnDrag_ = drawInsertionPointOnDrag_;
    // The caret shows only when the point is inside a character's box; the negative results for a
    // nearest character end as -1 here. Inside character 4, a share of 0.7 puts the caret at 5.
    drawInsertionPointOnDrag_ = (loc != QBNoCharacterLocation && loc >= -1) ? loc : -1;
    if (drawInsertionPointOnDrag_ >= 0 && d >= 0.5f)
        ++drawInsertionPointOnDrag_;
    // Redrawing only when the position changed keeps a slow drag within one character from
    // repainting at every move.
    if (drawInsertionPointOnDrag_ != lastDrawInsertionPointOnDrag_)
        setNeedsDisplay(true);
}

// ---------------------------------------------------------------- drawing

void QBTextView::drawRect(kit::Rect rect)
{
    if (kit::TextStorage* storage = textStorage()) {
        // Carries out the scroll that scrollRangeToVisible put off. While an edit is in progress
        // nothing is drawn and the flag stays set, so a later paint tries again.
        if (hasScrollingRange_) {
            // An edit still being processed: the layout is not final yet.
            if (storage->changeInLength() > 0)
                return;
            hasScrollingRange_ = false;
            // The text may have become shorter since the range was stored, so a range that no
            // longer fits is dropped.
            if (scrollingRange_.location >= 0 && scrollingRange_.maxRange() <= storage->length())
                forceScrollRangeToVisible(scrollingRange_);
        }
    }
    // Only the glyphs that reach the dirty area: the caret's blink asks for
    // its own few pixels, and drawing the whole circle's glyphs for them
    // cost a whole repaint.
    drawGlyphs(rect, superview() != nullptr);
    // The blinking caret of in-place editing, along its line.
    if (insertionPointIsOn() && shouldDrawInsertionPoint())
        drawInsertionPointInRect(bounds(), insertionPointColor(), true);
}

void QBTextView::drawRect(kit::Rect, bool flipped)
{
    // Its callers pass the frame, which is in the superview's space.
    drawGlyphs(std::nullopt, flipped);
}

// Draws in layers: selection, glyphs, underlines, and the drag caret on top. Each glyph gets a
// transform that sets its middle on the line path and turns it to the path's direction. Without a
// dirty area no glyph is skipped for lying outside it.
void QBTextView::drawGlyphs(const std::optional<kit::Rect>& within, bool flipped)
{
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    kit::LayoutManager* lm = layoutManager();
    kit::TextStorage* storage = textStorage();
    kit::TextContainer* container = textContainer();
    if (!ctx || !lm || !storage || !container)
        return;
    // Must come before the glyph range is asked for: a changed frame invalidates the layout, and a
    // range taken earlier would belong to the old one.
    initPaths();
    const kit::Range all = lm->glyphRangeForTextContainer(container);
    const qsizetype end = all.maxRange();
    // The highlight goes under the glyphs and is left out when the output is not a screen.
    if (window() && ctx->isDrawingToScreen())
        drawSelection(end);

    // Glyphs, each alone under its own transform, drawn together.
    const QString text = storage->string();
    // Kept between paints: a repaint allocates nothing for it.
    thread_local std::vector<kit::LayoutManager::GlyphPlacement> placements;
    placements.clear();
    std::vector<kit::LayoutManager::GlyphPlace> places;
    const QRectF dirty = within ? within->toQRectF() : QRectF();
    // A dirty area that holds the whole view leaves no glyph to skip: those
    // outside it are clipped with the view, and mapping every glyph's cell to
    // find that out was a twentieth of a repaint.
    const bool cull = within && !within->containsRect(bounds());
    kit::Range previous(-1, -1);
    for (qsizetype g = all.location; g < end;) {
        kit::Range f;
        lm->lineFragmentRectForGlyphAtIndex(g, &f);
        if (f == previous || f.maxRange() <= g)
            break;
        previous = f;
        g = f.maxRange();
        const std::vector<kit::Rect> lineRects = lm->rectArrayForGlyphRange(f, kNoSelection, container);
        if (lineRects.empty() || lineRects.front().size.width < 0)
            continue;
        const float lineHeight = lineRects.front().size.height;
        QBBezierPathFlattener* line = linePathAt(lineRects.front().origin.y);
        if (!line)
            break;
        if (line->count() == 0)
            continue;
        // The line's glyphs in one question, not two a glyph.
        lm->placesOfGlyphs(f, container, &places);
        if (places.empty())
            continue;
        // The first glyph's baseline stands for the line. A glyph whose own baseline differs, such
        // as a raised one, is moved off the path by the difference.
        const float base = places.front().location.y;
        float desc = lineHeight - base;
        if (flipped)
            desc = -desc;
        int seg = -1;
        for (qsizetype i = f.location; i < f.maxRange(); ++i) {
            const qsizetype ch = lm->characterIndexForGlyphAtIndex(i);
            // Upright glyphs skip the mirroring below. That covers a flipped context and
            // attachments, which would otherwise appear upside down.
            const bool upright = flipped || (ch >= 0 && ch < text.size() && text[ch] == kit::AttachmentCharacter);
            const kit::LayoutManager::GlyphPlace& place = places[size_t(i - f.location)];
            const kit::Point loc = place.location;
            if (!place.rect || place.rect->size.width < 0)
                continue;
            const kit::Rect gr = *place.rect;
            // Text longer than its path is cut off here: a glyph that starts beyond the end has no
            // place to go.
            if (loc.x > line->length())
                continue;
            float d2 = gr.size.height - loc.y;
            if (flipped)
                d2 = -d2;
            const float t = upright ? loc.y + gr.origin.y : loc.y - gr.origin.y;
            const float mid = loc.x + gr.size.width / 2;
            // Found from the glyph before's segment: the glyphs go along the line.
            seg = line->lineSegmentAtDistance(mid, seg);
            const kit::Point c = line->pointAtDistance(mid, seg);
            float theta = line->angleDegreesOfLineSegment(seg, c);
            // An angle from 360 up to just under 361 degrees is taken as 0. For example 360.5
            // gives 36050 - 36000 = 50, and the glyph is drawn without rotation.
            const long long hundredths = (long long)(theta * 100) - 36000;
            if (hundredths >= 0 && hundredths <= 99)
                theta = 0;
            // Read from the last step back: the point on the path is moved to the origin, the
            // glyph mirrored unless upright, turned, and moved back. Mirroring and turning thus
            // leave the point on the path where it is.
            kit::AffineTransform m;
            m.translate(c.x, c.y);
            if (theta != 0)
                m.rotateByDegrees(theta);
            if (!upright)
                m.scaleXY(1, -1);
            m.translate(-c.x, -c.y);
            // The layout manager adds the glyph's own location to this origin, so that is taken
            // off first. With c.x 100, a location of 20 and a width of 10, the origin is 75 and
            // the glyph covers 95 to 105, centred on 100. In y, d2 and desc cancel for a glyph on
            // the line's baseline and leave the offset for a shifted one.
            const kit::Point origin(c.x - loc.x - gr.size.width / 2,
                                    d2 + (c.y - t) - desc - (upright ? 0 : 2 * gr.origin.y));
            if (cull) {
                // The glyph is drawn in its cell (its advance by the line's
                // height, baseline shifts included) at `origin`; a line's
                // height around the cell holds any ink that overhangs it.
                const float margin = gr.size.height;
                const QRectF cell(origin.x + gr.origin.x - margin, origin.y + gr.origin.y - margin,
                                  gr.size.width + 2 * margin, gr.size.height + 2 * margin);
                if (!m.toQTransform().mapRect(cell).intersects(dirty))
                    continue;
            }
            placements.push_back({i, m, origin});
        }
    }
    {
        // Taken out while drawing, in case drawing paints another view.
        std::vector<kit::LayoutManager::GlyphPlacement> batch;
        batch.swap(placements);
        lm->drawGlyphsWithPlacements(batch);
        batch.clear();
        // Hands the emptied vector back so that its capacity serves the next paint. Until then
        // placements is empty, and a nested paint on the same thread cannot disturb this batch.
        placements.swap(batch);
    }

    // Underlines along the paths.
    previous = kit::Range(-1, -1);
    bool stop = false;
    for (qsizetype g = 0; g < end && !stop;) {
        kit::Range f;
        lm->lineFragmentRectForGlyphAtIndex(g, &f);
        if (f.length <= 0 || f.maxRange() <= g || f == previous)
            break;
        previous = f;
        g = f.maxRange();
        const kit::Range lineChars = lm->characterRangeForGlyphRange(f);
        for (qsizetype at = lineChars.location; at < lineChars.maxRange();) {
            kit::Range run;
            const QVariant value =
                storage->attributeAtIndex(kit::UnderlineStyleAttributeName, at, &run, lineChars);
            // An empty run would never move the walk on, so it ends the underlining altogether.
            if (run.length <= 0) {
                stop = true;
                break;
            }
            at = run.maxRange();
            // Every run that has the attribute is underlined, whatever its value.
            if (!value.isValid())
                continue;
            const kit::Range u = run.intersection(lineChars);
            // One underline for the whole run: the thickest of its fonts' lines at the lowest of
            // their positions, which are negative below the baseline. Fonts with 0.5 at -1 and 1.2
            // at -2.4 give 1.2 at -2.4. The value 999 marks that no font was found.
            double thickness = 0;
            double position = 999.0;
            for (qsizetype k = u.location; k < u.maxRange();) {
                kit::Range fontRun;
                const QVariant font = storage->attributeAtIndex(kit::FontAttributeName, k, &fontRun, u);
                if (fontRun.length <= 0)
                    break;
                k = fontRun.maxRange();
                if (font.canConvert<kit::Font>() && font.isValid()) {
                    const kit::Font f2 = font.value<kit::Font>();
                    thickness = std::max(thickness, f2.underlineThickness());
                    position = std::min(position, f2.underlinePosition());
                }
            }
            if (position == 999.0) {
                position = -1.0;
                thickness = 0.5;
            }
            // Colours are walked separately from fonts, so that a change of colour starts a new
            // piece without making the line jump in height or thickness.
            for (qsizetype k = u.location; k < u.maxRange();) {
                kit::Range colorRun;
                const QVariant color =
                    storage->attributeAtIndex(kit::ForegroundColorAttributeName, k, &colorRun, u);
                if (colorRun.length <= 0)
                    break;
                k = colorRun.maxRange();
                kit::GraphicsContext::saveGraphicsState();
                (color.isValid() ? color.value<kit::Color>() : kit::Color::blackColor()).set();
                // The position changes sign because offsets from a line path are positive on the
                // descent side, while font metrics are negative there.
                drawUnderlineForGlyphRange(lm->glyphRangeForCharacterRange(colorRun.intersection(u)), value.toInt(),
                                           float(-position), float(thickness));
                kit::GraphicsContext::restoreGraphicsState();
            }
        }
    }

    if (drawInsertionPointOnDrag_ != -1 && ctx->isDrawingToScreen())
        drawInsertionPointInRect(bounds(), insertionPointColor(), true);
}

void QBTextView::performLayoutForDrawRect(kit::Rect)
{
    kit::LayoutManager* lm = layoutManager();
    if (!textStorage() || !lm)
        return;
    auto* qc = dynamic_cast<QBTextContainer*>(textContainer());
    if (qc)
        qc->doEnd(false);
    // The answers are not used. Asking for the fragments one after another makes the layout
    // manager finish the layout here, ahead of drawing.
    const qsizetype n = lm->numberOfGlyphs();
    for (qsizetype g = 0; g < n;) {
        kit::Range f;
        const kit::Rect l = lm->lineFragmentRectForGlyphAtIndex(g, &f);
        if (f.maxRange() <= g)
            break;
        g = f.maxRange();
        linePathAt(l.origin.y);
    }
    // The loop leaves by break and not by return, so this call is reached whenever the matching
    // doEnd(false) was made.
    if (qc)
        qc->doEnd(true);
}

void QBTextView::drawSelection(qsizetype glyphEnd)
{
    kit::LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    // An empty selection needs no test of its own, as colorRange returns at once for a range
    // without glyphs.
    colorRange(glyphEnd, lm->glyphRangeForCharacterRange(selectedRange()),
               kit::Color::selectedTextBackgroundColor().colorWithAlphaComponent(kSelectionAlpha));
}

void QBTextView::colorRange(qsizetype glyphEnd, kit::Range range, const kit::Color& color)
{
    kit::LayoutManager* lm = layoutManager();
    kit::TextContainer* container = textContainer();
    if (range.length <= 0 || !lm || !container)
        return;
    kit::GraphicsContext::saveGraphicsState();
    color.set();
    // Starts at the range's first glyph and moves on by whole lines, colouring on each the part
    // that belongs to the range. The exits inside are breaks, so the graphics state saved above is
    // restored.
    for (qsizetype g = range.location; g < glyphEnd;) {
        kit::Range f;
        const kit::Rect l = lm->lineFragmentRectForGlyphAtIndex(g, &f);
        if (f.maxRange() <= g)
            break;
        g = f.maxRange();
        const kit::Range part = f.intersection(range);
        QBBezierPathFlattener* line = linePathAt(l.origin.y);
        if (!line)
            break;
        std::vector<kit::Rect> rects = lm->rectArrayForGlyphRange(part, kNoSelection, container);
        if (rects.empty() || rects.front().size.width < 0)
            break;
        rects.front().size.width -= 0.1f;
        // The line's boxes are gathered into one path and filled once, so the translucent colour
        // is not laid on twice where they overlap.
        kit::BezierPath bands;
        const float b = lm->locationForGlyphAtIndex(part.location).y;
        for (const kit::Rect& box : rects) {
            const float desc = box.size.height - b;
            bands.appendBezierPath(
                bandAlong(line, box.origin.x, box.origin.x + box.size.width, desc, -b, false));
        }
        bands.fill();
        if (range.maxRange() <= f.maxRange())
            break;
    }
    kit::GraphicsContext::restoreGraphicsState();
}

// Expects glyphs of a single line, because only the first rectangle is used; drawGlyphs cuts its
// runs at line ends. The style value has no influence here, and the colour is the one the caller
// has set.
void QBTextView::drawUnderlineForGlyphRange(kit::Range glyphRange, int, float baselineOffset, float lineWidth)
{
    kit::LayoutManager* lm = layoutManager();
    if (!lm || glyphRange.length <= 0)
        return;
    const kit::Rect l = lm->lineFragmentRectForGlyphAtIndex(glyphRange.location);
    const std::vector<kit::Rect> rects = lm->rectArrayForGlyphRange(glyphRange, kNoSelection, textContainer());
    if (rects.empty() || rects.front().size.width < 0)
        return;
    QBBezierPathFlattener* line = linePathAt(l.origin.y);
    if (!line)
        return;
    const float from = lm->locationForGlyphAtIndex(glyphRange.location).x;
    kit::GraphicsContext::saveGraphicsState();
    line->underlineFrom(from, from + rects.front().size.width, baselineOffset, lineWidth);
    kit::GraphicsContext::restoreGraphicsState();
}

void QBTextView::drawBaselines(kit::Rect, bool)
{
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    kit::LayoutManager* lm = layoutManager();
    // Baselines are drawn only for a view that stands alone, without a superview, and only on a
    // screen.
    if (superview() || !ctx || !ctx->isDrawingToScreen() || !lm || !textContainer())
        return;
    const kit::Range all = lm->glyphRangeForTextContainer(textContainer());
    for (qsizetype g = all.location; g < all.maxRange();) {
        kit::Range f;
        const kit::Rect l = lm->lineFragmentRectForGlyphAtIndex(g, &f);
        if (f.maxRange() <= g)
            break;
        g = f.maxRange();
        // The path is drawn up to where the line's last glyph begins, not to the path's end.
        if (QBBezierPathFlattener* line = linePathAt(l.origin.y))
            line->drawToDistance(lm->locationForGlyphAtIndex(f.maxRange() - 1).x);
    }
}

// Builds the caret as a short stroke across the line path, and stores the path's angle there in
// lastCursorAngle_ for later broadcasts. A drag position takes precedence over the selection. A
// selection with characters in it has no caret and gives no value.
std::optional<kit::BezierPath> QBTextView::computeSelectionPath()
{
    kit::LayoutManager* lm = layoutManager();
    if (!lm || !textContainer())
        return std::nullopt;
    qsizetype pos = drawInsertionPointOnDrag_;
    if (pos < 0) {
        if (selectedRange().length > 0)
            return std::nullopt;
        pos = selectedRange().location;
    }
    initPaths();
    const qsizetype n = glyphCount();
    // A caret behind the text borrows the last glyph's baseline: with 10 glyphs, position 10 uses
    // glyph 9. With no glyphs g becomes -1 and the bottom of the rectangle serves as the baseline.
    qsizetype g = std::min(pos, n);
    if (g == n)
        g = n - 1;
    const std::vector<kit::Rect> rects =
        lm->rectArrayForCharacterRange(kit::Range(pos, 0), kNoSelection, textContainer());
    if (rects.empty())
        return std::nullopt;
    const kit::Rect r = rects.front();
    const float base = g >= 0 ? lm->locationForGlyphAtIndex(g).y : r.origin.y + r.size.height;
    QBBezierPathFlattener* line = linePathAt(r.origin.y);
    if (!line || line->count() == 0)
        return std::nullopt;
    // Cut to a whole unit, so 20.7 becomes 20 and the caret does not shift by fractions as widths
    // vary slightly.
    const float d = std::trunc(r.origin.x + r.size.width);
    const int seg = line->lineSegmentAtDistance(d);
    const kit::Point bottom = line->pointAtDistance(d, seg, r.size.height - base);
    const kit::Point top = line->pointAtDistance(d, seg, -base);
    kit::BezierPath caret;
    caret.moveToPoint(bottom);
    caret.lineToPoint(top);
    caret.setLineWidth(kCaretWidth);
    lastCursorAngle_ = line->angleDegreesOfLineSegment(seg, bottom);
    return caret;
}

void QBTextView::drawInsertionPointInRect(kit::Rect, const kit::Color& color, bool turnedOn)
{
    const std::optional<kit::BezierPath> caret = computeSelectionPath();
    if (!caret || !kit::GraphicsContext::currentContext())
        return;
    kit::GraphicsContext::saveGraphicsState();
    // The caret is erased by stroking the same path in the background colour. Without antialiasing
    // both strokes cover the same pixels fully and no faint edge remains.
    kit::GraphicsContext::currentContext()->setShouldAntialias(false);
    (turnedOn ? color : backgroundColor()).setStroke();
    caret->stroke();
    kit::GraphicsContext::restoreGraphicsState();

    const double t = now();
    const double dt = t - insertionPointLastDrawnTime_;
    // Limits how often the angle is sent while the caret blinks. With draws every half second,
    // those at 0.5 and 1.0 send nothing, and the one at 1.5 sends and restarts the clock. After a
    // pause of 3 seconds or more only the clock is restarted.
    if (dt > 1.0 && dt < 3.0) {
        broadcastCursorAngle(lastCursorAngle_);
        insertionPointLastDrawnTime_ = t;
    } else if (dt >= 3.0) {
        insertionPointLastDrawnTime_ = t;
    }
}

void QBTextView::drawInsertionPointInRectInner(kit::Rect rect, const kit::Color& color)
{
    drawInsertionPointInRect(rect, color, true);
}

void QBTextView::broadcastCursorAngle(float degrees)
{
    // Posted with this view as the sender and the angle in degrees as a float, which is the type
    // listeners have to read from the value.
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(TEXTCURSORANGLENOTIFICATION), this,
        {{QString::fromLatin1(QBTextCursorAngleKey), QVariant::fromValue(degrees)}});
}

void QBTextView::setNeedsDisplayInRect(kit::Rect, bool)
{
    // The given rectangle is widened to the whole bounds: one taken from the straight line
    // fragments does not tell where the text lies along its path.
    kit::TextView::setNeedsDisplayInRect(bounds(), true);
}
