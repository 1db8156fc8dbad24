/*
 * Implements text boxes that can be linked so that one text flows through several of them. Each
 * box stores the identifier of the next; walks over a cached index find the first box of a chain
 * and list the rest in order. Preparing a box for drawing joins it to the first box's text and
 * layout manager, drawing clips it to its text area, and fitting repeats layout over the whole
 * chain while shrinking the shared preview text. Preparation therefore comes before drawing and
 * fitting. Code that changes an identifier or a link must call linksChanged afterwards, or the
 * cached index keeps giving old answers.
 */
#include "text/QBTextRectItem.h"

#include "common/QBGeneralExtensions.h"
#include "common/QBLocalizedString.h"
#include "common/QBNSColorExtensions.h"
#include "common/QBNSStringExtensions.h"
#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"
#include "model/QBCollector.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBGraphicsUtil.h"
#include "model/QBItemListKey.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBShellServices.h"
#include "model/ShapeExtensions.h"
#include "controls/HVNSCursor.h"
#include "text/FontExtensions.h"
#include "text/QBLayoutManager.h"
#include "text/QBPathTextView.h"
#include "text/QBTextContainer.h"

#include <QHash>
#include <cmath>
#include <unordered_set>

using kit::BezierPath;
using kit::Point;
using kit::Range;
using kit::Rect;

const QString QBTextRectItem::kIdAttribute = QStringLiteral("id");
const QString QBTextRectItem::kLinkAttribute = QStringLiteral("link");
const QString QBTextRectItem::kConstrainToEdgeAttribute = QStringLiteral("constrainToEdge");
const QString QBTextRectItem::kShrinkToFitAttribute = QStringLiteral("shrinkToFit");
const QString QBTextRectItem::kOpposeTextAlignmentAttribute = QStringLiteral("opposeTextAlignment");
const QString QBTextRectItem::kTextColorOverrideAttribute = QStringLiteral("textColorOverride");

namespace {

// Growth of the frame that makes a view rebuild its line paths.
constexpr float kPathRebuildGrowth = 10.0f;
// The clip of fitting's layout passes: off the page, one point square.
const Rect kOffPageClip(-1000, -1000, 1, 1);

// Null for a null item and for circular text, so callers can filter mixed lists with it.
QBTextRectItem* asBox(const QBGraphicsItemPtr& item)
{
    return dynamic_cast<QBTextRectItem*>(item.get());
}

// The boxes of a list by identifier; the first box of an identifier wins.
QHash<QString, QBGraphicsItemPtr> indexByUUID(const QBObjectList& boxes)
{
    QHash<QString, QBGraphicsItemPtr> index;
    for (const auto& item : boxes) {
        QBTextRectItem* box = asBox(item);
        if (box && box->uuid() && !index.contains(box->uuid()->uuidString()))
            index.insert(box->uuid()->uuidString(), item);
    }
    return index;
}

// Every change of a box's identifier or link, and every box made or
// destroyed, makes the chain indexes taken before out of date.
void linksChanged()
{
    QBTextItemHooks::noteLinksChanged();
}

// Who links to whom among a list of boxes, by position in that list: the
// first box of each identifier, and the first box whose link names each
// identifier. Drawing a design asks for the chain and the root of every box;
// with the index that is a few look-ups instead of a walk of the list each.
struct ChainIndex {
    QBItemListKey key;
    quint64 generation = 0;
    QHash<QString, int> byUUID;
    QHash<QString, int> linkingTo;
    // Identifiers without a string equal only each other.
    int nullUUID = -1;
    int nullLinkingTo = -1;

    // Answers a position in the indexed list, or -1 when no box matches. A null string is kept out
    // of the hash because QString treats null and empty as equal.
    static int find(const QHash<QString, int>& hash, int nullSlot, const QBUUID& id)
    {
        return id.uuidString().isNull() ? nullSlot : hash.value(id.uuidString(), -1);
    }
    int boxWithUUID(const QBUUID& id) const { return find(byUUID, nullUUID, id); }
    int boxLinkingTo(const QBUUID& id) const { return find(linkingTo, nullLinkingTo, id); }
};

// The index of a list of boxes, kept for the last list seen on each thread.
const ChainIndex& chainIndexFor(const QBObjectList& boxes)
{
    // The returned reference points at this one object, which a call with another list or after a
    // link change refills. Callers must finish with it, and read positions against the same list
    // they passed in.
    thread_local ChainIndex index;
    const quint64 generation = QBTextItemHooks::linksGeneration();
    // Both tests are needed: relinking boxes leaves the list as it was, and switching to another
    // design's list leaves the generation as it was.
    if (index.generation == generation && index.key.matches(boxes))
        return index;
    index.byUUID.clear();
    index.linkingTo.clear();
    index.nullUUID = index.nullLinkingTo = -1;
    auto note = [](QHash<QString, int>& hash, int& nullSlot, const QBUUID& id, int position) {
        if (id.uuidString().isNull()) {
            if (nullSlot < 0)
                nullSlot = position;
        } else if (!hash.contains(id.uuidString())) {
            hash.insert(id.uuidString(), position);
        }
    };
    for (int i = 0; i < int(boxes.size()); ++i) {
        const QBTextRectItem* box = asBox(boxes[size_t(i)]);
        if (!box)
            continue;
        if (box->uuid())
            note(index.byUUID, index.nullUUID, *box->uuid(), i);
        if (box->link())
            note(index.linkingTo, index.nullLinkingTo, *box->link(), i);
    }
    index.key.assign(boxes);
    index.generation = generation;
    return index;
}

// Case does not matter, but the word does: "true" passes, while "1", "yes" and an empty value
// count as false.
bool isTrue(const QString& value)
{
    return value.toUpper() == QLatin1String("TRUE");
}

// Restores the graphics state however the scope ends.
struct GraphicsStateGuard {
    // The saved state includes the clip, so clips added inside a scope end with it, early returns
    // included.
    GraphicsStateGuard() { kit::GraphicsContext::saveGraphicsState(); }
    ~GraphicsStateGuard() { kit::GraphicsContext::restoreGraphicsState(); }
    GraphicsStateGuard(const GraphicsStateGuard&) = delete;
    GraphicsStateGuard& operator=(const GraphicsStateGuard&) = delete;
};

} // namespace

QBTextRectItem::QBTextRectItem() : uuid_(QBUUID::uuid())
{
    linksChanged();
}

QBTextRectItem::~QBTextRectItem()
{
    linksChanged();
}

QBGraphicsItemPtr QBTextRectItem::makeInstance() const
{
    return std::make_shared<QBTextRectItem>();
}

// Null while no shared pointer owns the box, for instance during construction. The const cast lets
// const walks hand out the box like any other list entry.
std::shared_ptr<QBTextRectItem> QBTextRectItem::selfBox() const
{
    auto self = std::const_pointer_cast<QBGraphicsItem>(weak_from_this().lock());
    return std::dynamic_pointer_cast<QBTextRectItem>(self);
}

// Keeps the order of the design's list but drops other items, so a position in the result is not a
// position in the design.
QBObjectList QBTextRectItem::boxesOf(const QBDesignElement* element)
{
    QBObjectList boxes;
    if (!element)
        return boxes;
    for (const auto& item : element->objectList())
        if (asBox(item))
            boxes.push_back(item);
    return boxes;
}

// ---- options

void QBTextRectItem::setConstrainToEdge(bool on)
{
    constrainToEdge_ = on;
    resized();
}

void QBTextRectItem::setShrinkToFit(bool on)
{
    // Fitting does not alter the frame, so the cached area is dropped without laying the view out
    // again as resized does.
    shrinkToFit_ = on;
    needsRedisplayComputation();
}

void QBTextRectItem::setOpposeTextAlignment(bool on)
{
    opposeTextAlignment_ = on;
    resized();
}

void QBTextRectItem::setOverrideTextColor(bool on)
{
    overrideTextColor_ = on;
    resized();
}

void QBTextRectItem::setTextColorOverride(const kit::Color& color)
{
    textColorOverride_ = color;
    resized();
}

// The text of a chain belongs to its root, so a later box keeps the colour as its override and
// passes it up when it does not override. The root recolours its text even when its own override
// is on. Without a current document holding this box there is no root to ask, and the box's own
// text is coloured instead.
void QBTextRectItem::setColor(const kit::Color& color)
{
    setTextColorOverride(color);
    if (std::shared_ptr<QBTextRectItem> root = computeRoot()) {
        if (root.get() == this)
            QBTextItem::setColor(color);
        else if (!overrideTextColor_)
            root->setColor(color);
        if (QBDesignDocument* document = computeDocument())
            document->rePreviewFromTextItem(root, false);
        return;
    }
    if (!overrideTextColor_)
        QBTextItem::setColor(color);
}

// ---- identity and links

void QBTextRectItem::replaceUUID(const QBUUID& oldId, const QBUUID& newId, const QBGraphicsItemList& items)
{
    // Follows a renamed neighbour and cuts a link that leads out of the given items. With link 7,
    // a call changing 7 to 9 gives link 9; a call changing 3 to 4 keeps link 7 only if some listed
    // item has identifier 7 at that moment. The outcome thus depends on the order in which items
    // are renamed.
    if (link_) {
        if (*link_ == oldId) {
            link_ = newId;
        } else {
            const bool inList = std::any_of(items.begin(), items.end(), [this](const QBGraphicsItemPtr& item) {
                const std::optional<QBUUID> id = item ? item->uuid() : std::nullopt;
                return id && *id == *link_;
            });
            if (!inList)
                link_.reset();
        }
    }
    if (uuid_ && *uuid_ == oldId)
        uuid_ = newId;
    linksChanged();
}

void QBTextRectItem::linkTo(const QBGraphicsItemPtr& next, QBDesignElement* element)
{
    // Looked up before the link is overwritten, since the old link is the one way to the box being
    // let go. That box has been showing the chain's text, so it receives the placeholder as a text
    // of its own. A null next, or one that is not a text box, simply unlinks.
    QBGraphicsItemPtr previous = (link_ && element) ? element->itemWithUUID(*link_) : nullptr;
    auto* nextBox = asBox(next);
    link_ = nextBox ? nextBox->uuid() : std::nullopt;
    linksChanged();
    if (auto* box = asBox(previous))
        box->setTextStorage(QBLocalizedString(QString::fromLatin1(kPlaceholderTextKey)));
}

// Walks backwards by asking who links to the current box. For A to B to C, starting at C gives B,
// then A, and nobody links to A, so A is the root. The visited set ends the walk in a ring, where
// the answer depends on the start: if A and B link to each other, the root seen from A is B.
QBGraphicsItemPtr QBTextRectItem::rootAmongObjects(const QBObjectList& boxes) const
{
    QBGraphicsItemPtr current = selfBox();
    if (!current)
        return nullptr;
    const ChainIndex& index = chainIndexFor(boxes);
    std::unordered_set<const QBGraphicsItem*> visited{current.get()};
    for (;;) {
        const std::optional<QBUUID> id = current->uuid();
        const int at = id ? index.boxLinkingTo(*id) : -1;
        const QBGraphicsItemPtr before = at >= 0 ? boxes[size_t(at)] : nullptr;
        if (!before || !visited.insert(before.get()).second)
            return current;
        current = before;
    }
}

// Finds the root first and then follows links forwards, so any box of an open chain yields the
// same list in text order. A link to a box outside the list ends the chain, and a box already
// listed ends a ring.
QBObjectList QBTextRectItem::linkedItemsAmongObjects(const QBObjectList& boxes) const
{
    QBObjectList chain;
    QBGraphicsItemPtr current = rootAmongObjects(boxes);
    if (!current)
        return chain;
    const ChainIndex& index = chainIndexFor(boxes);
    std::unordered_set<const QBGraphicsItem*> visited;
    while (current && visited.insert(current.get()).second) {
        chain.push_back(current);
        QBTextRectItem* box = asBox(current);
        const int at = box && box->link_ ? index.boxWithUUID(*box->link_) : -1;
        current = at >= 0 ? boxes[size_t(at)] : nullptr;
    }
    return chain;
}

// Tells whether linking source to this box would close a ring or give this box a second
// predecessor. If A links to B, asking A about source B walks from A to B and answers true. The
// second loop answers true when another box already links here; a box without an identifier cannot
// be linked to.
bool QBTextRectItem::islinkedIntoControlItem(const QBGraphicsItemPtr& source, const QBObjectList& boxes) const
{
    const QHash<QString, QBGraphicsItemPtr> index = indexByUUID(boxes);
    QBGraphicsItemPtr current = selfBox();
    std::unordered_set<const QBGraphicsItem*> visited;
    while (current && visited.insert(current.get()).second) {
        if (current == source)
            return true;
        QBTextRectItem* box = asBox(current);
        current = (box && box->link_) ? index.value(box->link_->uuidString()) : nullptr;
    }
    if (!uuid_)
        return false;
    for (const auto& item : boxes) {
        QBTextRectItem* box = asBox(item);
        if (box && box != this && box->link_ && *box->link_ == *uuid_)
            return true;
    }
    return false;
}

// Gives the host document just when its current design contains this very object. A copy, or a box
// in another design, gets null, and callers then treat it as standing alone.
QBDesignDocument* QBTextRectItem::computeDocument() const
{
    auto document = std::dynamic_pointer_cast<QBDesignDocument>(QBShellServices::shared().documentHostDocument());
    if (!document)
        return nullptr;
    const QBDesignElementPtr element = document->currentDesignElement();
    if (!element || !element->containsGraphicsItem(this))
        return nullptr;
    return document.get();
}

std::shared_ptr<QBTextRectItem> QBTextRectItem::computeRoot() const
{
    QBDesignDocument* document = computeDocument();
    if (!document)
        return nullptr;
    const QBDesignElementPtr element = document->currentDesignElement();
    return std::dynamic_pointer_cast<QBTextRectItem>(rootAmongObjects(boxesOf(element.get())));
}

// ---- text area

BezierPath QBTextRectItem::intersectingPath(QBDesignElement* element)
{
    const QBHoleSize hole = element ? element->holeSize() : NOHOLE;
    // The cache is keyed by hole size alone. Changes of frame or of the edge option must clear it
    // through resized or needsRedisplayComputation, or the old shape is returned.
    if (intersectingPath_ && QBEqualHoleSize(hole, holeSize_))
        return *intersectingPath_;
    holeSize_ = hole;
    intersectingPath_.reset();
    BezierPath path = boundsPath();
    const QBLabelSpecPtr spec = element ? element->labelSpec() : nullptr;
    if (constrainToEdge_ && spec) {
        // A box that misses the label entirely has no text area at all.
        path = bezierPathIntersectingClosedPath(spec->pathFromHoleSize(holeSize_, -1), boundsPath())
                   .value_or(BezierPath());
    }
    // Stored before the view is touched, so a request for the area during the rebuild finds the
    // new path instead of starting over.
    intersectingPath_ = path;
    if (QBEditTextView* view = textView()) {
        const Rect frame = view->frame();
        Rect grown = frame;
        // The larger size lasts just for initPaths: a 200 by 100 frame becomes 210 by 110 and is
        // then put back. Leaving out the last step would make the box's view grow with each
        // rebuild.
        grown.size.width += kPathRebuildGrowth;
        grown.size.height += kPathRebuildGrowth;
        view->setFrame(grown);
        view->initPaths();
        view->setFrame(frame);
    }
    return path;
}

void QBTextRectItem::needsRedisplayComputation()
{
    intersectingPath_.reset();
}

void QBTextRectItem::resized()
{
    // The area goes first, because it was cut from the old bounds. The view then takes the
    // unrotated rectangle and the angle separately, before the base class does its own part.
    intersectingPath_.reset();
    if (QBPathTextView* view = pathTextView()) {
        float r = 0;
        const Rect R = boundsWithRotation(&r);
        view->setStandardFrame(R, r);
    }
    QBTextItem::resized();
}

std::unique_ptr<QBEditTextView> QBTextRectItem::createTextViewWithContainer(std::shared_ptr<QBTextContainer> container)
{
    return std::make_unique<QBPathTextView>(drawnBounds(), std::move(container));
}

QBPathTextView* QBTextRectItem::pathTextView() const
{
    return dynamic_cast<QBPathTextView*>(textView());
}

std::optional<BezierPath> QBTextRectItem::selectionOutlinePath(QBDesignElement* element) const
{
    // Asking for the outline can fill the cache and rebuild the view's line paths, so despite the
    // const signature this call changes state.
    return const_cast<QBTextRectItem*>(this)->intersectingPath(element);
}

// ---- joining the chain's text

void QBTextRectItem::prepareForDrawing(kit::View* drawer, QBDesignElement* element, QBDesignDocument* document)
{
    // The element names the text this box should show, which for a linked box is the text of its
    // chain. Without an element, or when it names none, the box shows its own text.
    std::shared_ptr<kit::TextStorage> root = element ? element->rootTextStorageFor(selfBox()) : textStorage();
    if (!root)
        root = textStorage();
    const std::shared_ptr<kit::TextStorage> current = previewStorageOrNil() ? previewStorageOrNil() : textStorage();
    if (current != root) {
        if (QBEditTextView* view = textView()) {
            // The view's manager lets go of the old text before the item changes storages, so it
            // does not stay attached to a text the box no longer shows.
            if (kit::LayoutManager* lm = view->layoutManager())
                lm->setTextStorage(nullptr);
            if (previewStorageOrNil())
                setPreviewStorage(root);
            else
                setTextStorage(root);
            // Sharing one manager is what lets text run on from box to box: this view's container
            // joins the manager already laying out the root text. If the root has no shareable
            // manager yet, this view's own is attached to it and later boxes can join that one.
            if (QBLayoutManager* shared = shareableLayoutManagerOf(root.get()))
                view->textContainer()->replaceLayoutManager(shared);
            else if (kit::LayoutManager* lm = view->layoutManager())
                lm->setTextStorage(root.get());
            // The view may now use a different manager, so the item's share has to move to it as
            // well.
            retainViewLayoutManager();
        } else {
            // Without a view there is no manager to move. The texts are put in place here, and the
            // base class's preparation below continues with them.
            if (previewStorageOrNil()) {
                auto* rootBox = asBox(rootAmongObjects(boxesOf(element)));
                if (rootBox && rootBox->previewStorageOrNil())
                    setPreviewStorage(rootBox->previewStorageOrNil());
            }
            setTextStorage(root);
        }
    }
    QBTextItem::prepareForDrawing(drawer, element, document);
    if (root->layoutManagers().size() == 2)
        kit::log(QStringLiteral("too many layout managers"));
}

// ---- drawing

void QBTextRectItem::drawIn(kit::View* drawer, QBDesignElement* element, bool layoutOnly)
{
    GraphicsStateGuard state;
    const BezierPath area = intersectingPath(element);
    area.addClip();
    QBPathTextView* view = pathTextView();
    if (!view) {
        QBTextItem::drawIn(drawer, element, layoutOnly);
        return;
    }
    // The view receives the same area that clips the drawing, so the lines are shaped to what will
    // be visible.
    view->setIntersectingPath(area);
    QBTextContainer* container = textContainer();
    kit::LayoutManager* lm = view->layoutManager();
    const Range shown = container ? container->drawnRange() : Range(0, 0);
    const bool colours = overrideTextColor_ && lm && shown.length > 0;
    // A temporary attribute colours the glyphs without editing the text. The text is shared by the
    // chain, so a real colour attribute would outlast this drawing and end up in the text itself.
    if (colours)
        lm->addTemporaryAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(textColorOverride_), shown);
    QBTextItem::drawIn(drawer, element, layoutOnly);
    // Must follow the drawing. The empty set removes all temporary attributes over the range, not
    // just the colour added above.
    if (colours)
        lm->setTemporaryAttributes({}, shown);
}

// ---- link control

void QBTextRectItem::addIfControlSelected(QBCollector& collector)
{
    const std::optional<Point> point = collector.pointArg();
    // The rectangle is the one left by the last selected drawing of the outline, so the control
    // can be hit only where it was drawn.
    if (point && textControlRect_.containsPoint(*point))
        collector.addObject(selfBox());
}

bool QBTextRectItem::highlightControl(bool flag, Point point)
{
    controlHighlighted_ = flag && textControlRect_.containsPoint(point);
    return controlHighlighted_;
}

// Strokes the text area's outline and, for a selected box, places the link control on it. As a
// side effect it records the control's rectangle, which hit testing, highlighting and the cursor
// rectangles rely on.
void QBTextRectItem::drawSelectionOutline(QBDesignElement* element, const kit::Color& color, bool selected)
{
    const std::optional<BezierPath> outline = selectionOutlinePath(element);
    if (!outline)
        return;
    BezierPath P = *outline;
    float r = 0;
    const Rect B = boundsWithRotation(&r);
    const kit::AffineTransform T = rotationTransform(r);
    const std::vector<Point> p = points();
    std::optional<Point> X;
    if (!p.empty()) {
        // The probes are set up as vectors turned with the box. For an unturned box 200 wide with
        // its first corner at (0, 0), the first probe runs at y kProbeSpacing from x 0.5 to x
        // 210.5, past the far edge so that it can cross it.
        const Point step = T.transformPoint(Point(0, kProbeSpacing));
        const Point start = T.transformPoint(Point(0.5f, kProbeSpacing));
        const Point reach = T.transformPoint(Point(B.size.width + kPathRebuildGrowth, 0));
        Point A(p[0].x + start.x, p[0].y + start.y);
        for (int line = 0; line < kMaxProbeLines && !X; ++line) {
            const Point Z(A.x + reach.x, A.y + reach.y);
            // Inside the loop this name hides the design element and holds a position in the path.
            // Raising it after a hit moves the search on; otherwise the same crossing would be
            // found again.
            qsizetype element = 0;
            Point crossing;
            float best = 0;
            while (intersectionOfLineFrom(P, A, Z, &crossing, &element)) {
                const float d = QBGraphicsUtil::squaredDistanceFrom(crossing, Z);
                // Keeps the crossing nearest the probe's far end. With crossings at x 3 and x 200
                // and the end at 210.5, 200 wins. The outer loop stops at the first probe that
                // hits.
                if (!X || d < best) {
                    X = crossing;
                    best = d;
                }
                ++element;
            }
            A = Point(A.x + step.x, A.y + step.y);
        }
    }
    GraphicsStateGuard outer;
    color.set();
    P.setLineWidth(0.5f);
    if (!X || !selected) {
        P.stroke();
        return;
    }
    textControlRect_ = Rect(X->x - kControlSize / 2, X->y - kControlSize / 2, kControlSize, kControlSize);
    {
        GraphicsStateGuard inner;
        BezierPath clip = BezierPath::bezierPathWithRect(P.bounds().insetBy(-2, -2));
        clip.appendBezierPathWithRect(textControlRect_);
        // With the even-odd rule the overlap of the two rectangles falls outside the clip, so the
        // outline is not stroked beneath the control. The inner guard lifts this clip before the
        // control is filled.
        clip.setWindingRule(kit::WindingRule::EvenOdd);
        clip.addClip();
        P.stroke();
    }
    kit::rectFill(textControlRect_);
    kit::Color::whiteColor().set();
    const float width = controlHighlighted_ ? 4.0f : 2.0f;
    const float half = kControlSize / 2 - 1;
    // A vertical bar joins the horizontal one to form a plus when the box has no valid link,
    // including a link whose target is gone from the design. A linked box shows the horizontal bar
    // alone.
    if (!link_ || !element || !element->validateUUIDExists(*link_)) {
        BezierPath bar;
        bar.setLineWidth(width);
        bar.moveToPoint(Point(X->x, X->y - half));
        bar.lineToPoint(Point(X->x, X->y + half));
        bar.stroke();
    }
    BezierPath bar;
    bar.setLineWidth(width);
    bar.moveToPoint(Point(X->x - half, X->y));
    bar.lineToPoint(Point(X->x + half, X->y));
    bar.stroke();
}

void QBTextRectItem::resetCursorRects(kit::View& view, float zoom)
{
    QBTextItem::resetCursorRects(view, zoom);
    view.addCursorRect(textControlRect_, HVNSCursor::handCursor());
}

// ---- fitting

float QBTextRectItem::factorForLines(float p)
{
    if (p >= 0.9f)
        return 1.4f - p;
    if (p >= 0.75f)
        return 1.35f - p;
    if (p >= 0.7f)
        return 1.25f - p;
    if (p >= 0.55f)
        return 0.7f;
    if (p >= 0.4f)
        return 0.75f;
    if (p >= 0.275f)
        return 0.82f;
    if (p >= 0.25f)
        return 0.85f;
    if (p >= 0.2f)
        return 0.9f;
    return std::min(1.0f - p / 4, 0.965f);
}

// Here p is the share of characters left over: 500 of 1000 gives 0.5 and a factor of 0.75. Towards
// p 1 the factor falls to 0, which is why the caller stops when no character was placed.
float QBTextRectItem::factorForCharacters(float p)
{
    if (p >= 0.9f)
        return 7 * (1 - p);
    if (p >= 0.8f)
        return 4 * (1 - p);
    if (p >= 0.7f)
        return 3 * (1 - p);
    if (p >= 0.4f)
        return 0.75f;
    if (p >= 0.25f)
        return 0.8f;
    if (p >= 0.16f)
        return 0.9f;
    if (p >= 0.12f)
        return 0.95f;
    return 0.975f;
}

// Alternates layout and shrinking until the last box of the chain reaches the end of the text,
// progress stalls or the pass limit is reached. Text with line breaks is judged by lines, other
// text by characters.
void QBTextRectItem::reducePointSizeToFit(kit::View* drawer, QBDesignElement* element)
{
    lastFitPasses_ = 0;
    lastFitFactors_.clear();
    // Shrinking edits the text in place. While previewing that is the preview text; otherwise it
    // would be what the user typed.
    if (!preview())
        return;
    kit::LayoutManager* lm = layoutManager();
    kit::TextStorage* S = lm ? lm->textStorage() : nullptr;
    if (!S)
        return;
    const qsizetype L = S->length();
    const bool breaks = containsCR(S->string());
    const int N = breaks ? std::max(2, numberOfLines(S->string())) : 1;

    GraphicsStateGuard state;
    // Replaces the clip so that the layout passes leave no marks on the page. The guard brings
    // back the caller's clip on every return.
    BezierPath::bezierPathWithRect(kOffPageClip).setClip();

    const QBObjectList chain = linkedItemsAmongObjects(boxesOf(element));
    std::optional<int> rememberedLines;
    int stalls = 0;
    bool firstEvaluation = true;
    for (int iteration = 0;;) {
        // One layout pass over the chain.
        qsizetype D = 0;
        for (const auto& item : chain) {
            QBTextRectItem* box = asBox(item);
            if (!box)
                continue;
            box->drawIn(drawer, element, true);
            QBTextContainer* container = box->textContainer();
            Range shown = container ? container->drawnRange() : Range(0, 0);
            // An empty range gets one more layout pass. If the box is still empty, fitting ends,
            // since there is no reliable end position to compute a factor from.
            if (shown.length <= 0) {
                box->drawIn(drawer, element, true);
                shown = container ? container->drawnRange() : Range(0, 0);
                if (shown.length <= 0) {
                    lastFitPasses_ = iteration + 1;
                    return;
                }
            }
            // Each box overwrites the value, so after the loop it is the end of the text placed in
            // the last box. Drawing in chain order is therefore essential.
            D = shown.maxRange();
        }
        ++iteration;
        lastFitPasses_ = iteration;
        if (iteration > kMaxFitIterations)
            return;

        const qsizetype R = L - D;
        if (R <= 0)
            return;
        float f = 1;
        if (breaks) {
            if (firstEvaluation) {
                firstEvaluation = false;
                float heights = 0;
                for (const auto& item : chain)
                    heights += std::fabs(item->boundsWithRotation().size.height);
                const float perceived = perceivedHeightWithoutWrapping(*S);
                // The first guess compares the room with the height the text needs unwrapped: 300
                // points of boxes for 400 points of text give 0.75.
                f = perceived > 0 ? heights / perceived : 1;
                // The unwrapped lines would have fitted, so wrapping causes the overflow. The text
                // is left alone, and the next round uses the line counts instead.
                if (f > 1)
                    continue;
            } else {
                const int K = numberOfLinesToIndex(S->string(), D);
                const float p = 1.0f - float(K) / float(N);
                f = factorForLines(p);
                // Stops when shrinking no longer brings in lines. With 3 of 10 lines shown in
                // three rounds running, the first remembers 3, the second counts one stall and
                // still shrinks, and the third returns. A changed count, at most 2 lines shown, or
                // at most 30 percent missing resets the stalls.
                if (K <= 2 || !rememberedLines || K != *rememberedLines) {
                    rememberedLines = K;
                    stalls = 0;
                } else if (p <= 0.3f) {
                    stalls = 0;
                } else if (++stalls >= 2) {
                    return;
                }
            }
        } else {
            if (R == L)
                return;
            f = factorForCharacters(float(R) / float(L));
        }
        if (f < 1) {
            lastFitFactors_.push_back(f);
            // The boxes share this text, so the next pass lays out the whole chain smaller.
            // Factors compound: 0.75 followed by 0.85 leaves about 64 percent.
            reduceSizeOfText(*S, f);
        }
    }
}

// Aligns the part of the shown text that lies in this box, sparing a paragraph carried over from
// the box before. Alignment is a paragraph matter, so changing the carried part would disagree
// with its beginning in the other box.
void QBTextRectItem::applyOpposingTextAlignment(kit::View*, QBDesignElement*, int alignment)
{
    kit::LayoutManager* lm = layoutManager();
    kit::TextContainer* container = textView() ? textView()->textContainer() : nullptr;
    // The text the chain shows: the box's own preview when it is the last
    // box of the chain, the last box's otherwise.
    kit::TextStorage* P = lm ? lm->textStorage() : nullptr;
    if (!lm || !container || !P)
        return;
    const Range G = lm->characterRangeForGlyphRange(lm->glyphRangeForTextContainer(container));
    const qsizetype end = G.maxRange();
    const auto a = kit::TextAlignment(alignment);
    if (G.location == 0) {
        if (G.length > 0) {
            P->beginEditing();
            applyAlignment(*P, a, G);
            P->endEditing();
        }
        return;
    }
    // If the box holds characters 40 to 99 and the first break found is at 60, the range is 60
    // with length 40. Without a break inside the box all its text belongs to the carried paragraph
    // and stays as it is.
    const qsizetype b = indexOfFirstLineBreakAfter(P->string(), G.location - 1);
    if (b < 0 || b >= end)
        return;
    P->beginEditing();
    applyAlignment(*P, a, Range(b, end - b));
    P->endEditing();
}

// ---- scripting

void QBTextRectItem::setConstrainToEdgeFromScript(bool on)
{
    // The script setters add a display update, which the plain setters leave to their callers.
    setConstrainToEdge(on);
    updateDisplay();
}

void QBTextRectItem::setShrinkToFitFromScript(bool on)
{
    setShrinkToFit(on);
    updateDisplay();
}

void QBTextRectItem::setOpposeTextAlignmentFromScript(bool on)
{
    setOpposeTextAlignment(on);
    updateDisplay();
}

void QBTextRectItem::setOverrideTextColorFromScript(bool on)
{
    setOverrideTextColor(on);
    updateDisplay();
}

QStringList QBTextRectItem::textColorOverrideFromScript() const
{
    return colorComponentsForScript(textColorOverride_);
}

void QBTextRectItem::setTextColorOverrideFromScript(const QStringList& components)
{
    // Components that give no colour leave the old override in place and cause no redraw.
    if (const std::optional<kit::Color> c = colorFromScriptComponents(components)) {
        setTextColorOverride(*c);
        updateDisplay();
    }
}

// ---- XML

void QBTextRectItem::setAttributes(const Attributes& attributes)
{
    // An absent attribute leaves its field as it was, which for a new box means the default.
    // Identifier and link are both read before the index is declared out of date.
    if (attributes.contains(kIdAttribute))
        uuid_ = QBUUID::uuidWithString(attributes.value(kIdAttribute));
    if (attributes.contains(kLinkAttribute))
        link_ = QBUUID::uuidWithString(attributes.value(kLinkAttribute));
    linksChanged();
    if (attributes.contains(kConstrainToEdgeAttribute))
        setConstrainToEdge(isTrue(attributes.value(kConstrainToEdgeAttribute)));
    if (attributes.contains(kShrinkToFitAttribute))
        setShrinkToFit(isTrue(attributes.value(kShrinkToFitAttribute)));
    if (attributes.contains(kOpposeTextAlignmentAttribute))
        setOpposeTextAlignment(isTrue(attributes.value(kOpposeTextAlignmentAttribute)));
    if (attributes.contains(kTextColorOverrideAttribute)) {
        // The presence of the attribute switches the override on, even if its value cannot be read
        // as a colour; the previous override colour then applies.
        setOverrideTextColor(true);
        if (const std::optional<kit::Color> c = colorWithString(attributes.value(kTextColorOverrideAttribute)))
            setTextColorOverride(*c);
    }
    QBTextItem::setAttributes(attributes);
}

// Goes past the text item's shortcut, which writes the common arguments alone and would lose the
// identifier, link and options added below.
bool QBTextRectItem::appendArgumentBytes(QByteArray& out, QBPackageFiles& context)
{
    return QBGraphicsItem::appendArgumentBytes(out, context);
}

std::optional<QString> QBTextRectItem::argumentStringRepresentation(QBPackageFiles& context)
{
    const QString base = textArgumentStringRepresentation(context).value_or(QString());
    QBDesignElement* element = context.designElement;
    QString tail;
    if (link_ && element) {
        // Links are written as positions in the design, matching the id written below: a box at 2
        // linked to the one at 5 gets id 2 and link 5. A link whose target is not in the design is
        // left out.
        const int position = element->indexOfUUID(*link_);
        if (position >= 0)
            tail += QStringLiteral(" link=\"%1\"").arg(position);
    }
    // Options are written when they differ from their defaults. Constraining to the edge is on by
    // default, so it is the one written as FALSE.
    if (!constrainToEdge_)
        tail += QStringLiteral(" constrainToEdge=\"FALSE\"");
    if (shrinkToFit_)
        tail += QStringLiteral(" shrinkToFit=\"TRUE\"");
    if (opposeTextAlignment_)
        tail += QStringLiteral(" opposeTextAlignment=\"TRUE\"");
    if (overrideTextColor_)
        tail += QStringLiteral(" textColorOverride=\"%1\"").arg(colorString(textColorOverride_));
    // Stays -1 without an element or when the design does not contain this box.
    int position = -1;
    if (element) {
        const QBObjectList& items = element->objectList();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].get() == this) {
                position = int(i);
                break;
            }
        }
    }
    return QStringLiteral("%1 id=\"%2\"%3").arg(base).arg(position).arg(tail);
}

// The copy keeps the identifier and link, so boxes copied together stay linked among themselves;
// replaceUUID can separate them from the originals. Fields are set directly instead of through the
// setters, which avoids a resize for each one.
QBGraphicsItemPtr QBTextRectItem::copy() const
{
    QBGraphicsItemPtr item = QBTextItem::copy();
    if (auto* box = asBox(item)) {
        box->uuid_ = uuid_;
        box->link_ = link_;
        // The constructor announced a fresh identifier that has just been overwritten, so the
        // index must be declared out of date again.
        linksChanged();
        box->constrainToEdge_ = constrainToEdge_;
        box->shrinkToFit_ = shrinkToFit_;
        box->opposeTextAlignment_ = opposeTextAlignment_;
        box->overrideTextColor_ = overrideTextColor_;
        box->textColorOverride_ = textColorOverride_;
    }
    return item;
}
