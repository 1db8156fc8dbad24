/*
 * Shows one slot of the sheet and the design element placed in it. Construction fits the bounds to
 * the label kind, then builds the clip path, the wider bleed path and the list of neighbours the
 * bleed reaches; hit testing and drag checks use that clip path afterwards. Designs arrive through
 * setDesignDocument or a drop, and each change of element ends in setActualDesignElement, which
 * keeps the document alive, drops the cached image and posts the change. The clearIf methods empty
 * the slot again once its document has gone.
 */
#include "printing/WFPrintLabelView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBDesignDocument.h"
#include "model/QBGraphicsUtil.h"
#include "model/QBLabelSpec.h"
#include "model/ShapeExtensions2.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintShellHooks.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

namespace {

constexpr char kCoreType[] = "CDCore";
constexpr char kFalse[] = "false";
constexpr char kTrue[] = "true";
// The bleed of a slot with cut marks, whatever the setting says.
constexpr float kCutMarksBleed = 5.0f;

// A property the slot lacks matches neither "true" nor "false", so callers get their default
// behaviour. The comparison ignores case.
bool propertyIs(const WFPrintLabel& label, const char* key, const char* value)
{
    const std::optional<QString> p = label.propertyForKey(QLatin1String(key));
    return p && p->compare(QLatin1String(value), Qt::CaseInsensitive) == 0;
}

kit::Rect grown(const kit::Rect& r, float by)
{
    return kit::Rect(r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by);
}

kit::Rect centredSquare(const kit::Rect& r, float side)
{
    return kit::Rect(r.midX() - side / 2, r.midY() - side / 2, side, side);
}

// The point of r nearest to p, or p itself when it lies inside. std::clamp requires that the
// rectangle's minimum does not exceed its maximum.
kit::Point clamp(kit::Point p, const kit::Rect& r)
{
    return kit::Point(std::clamp(p.x, r.minX(), r.maxX()), std::clamp(p.y, r.minY(), r.maxY()));
}

bool kindIsCircular(const WFPrintLabel& label)
{
    const QBLabelSpecPtr kind = QBLabelSpec::getSpecType(label.labelType());
    return kind && kind->isCircular();
}

// The comparisons are strict, so rectangles that only share an edge do not intersect.
bool intersects(const kit::Rect& a, const kit::Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The pasteboard may hold one identifier or a list of them. List entries that are not strings are
// dropped, and any other type gives an empty list, which callers treat as nothing to accept.
QStringList identifiers(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    QStringList ids;
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : value.toList()) {
            if (v.typeId() == QMetaType::QString)
                ids << v.toString();
        }
    }
    return ids;
}

} // namespace

std::shared_ptr<WFPrintLabelView> WFPrintLabelView::printLabelViewWithLabel(
    const std::shared_ptr<WFPrintLabel>& label, const std::vector<std::shared_ptr<WFPrintLabel>>& pageLabels)
{
    return std::make_shared<WFPrintLabelView>(computeFrameForLabel(*label), label, pageLabels);
}

// The label must not be null. It should be the same object that stands in pageLabels, because
// buildPaths recognises the slot itself by pointer when it looks for neighbours.
WFPrintLabelView::WFPrintLabelView(kit::Rect frame, const std::shared_ptr<WFPrintLabel>& label,
                                   const std::vector<std::shared_ptr<WFPrintLabel>>& pageLabels)
    : kit::View(frame), printLabel_(label)
{
    setBounds(frame);
    adjustOrigin(frame, *label);
    buildPaths(pageLabels);
}

WFPrintLabelView::~WFPrintLabelView() = default;

float WFPrintLabelView::bleedInPoints()
{
    return QBLabelSpec::bleed();
}

void WFPrintLabelView::adjustOrigin(kit::Rect f, const WFPrintLabel& label)
{
    const QBLabelSpecPtr kind = QBLabelSpec::getSpecType(label.labelType());
    const kit::Size s = kind ? kind->size() : kit::Size();
    const float x = f.minX(), y = f.minY(), w = f.width(), h = f.height();
    if (s.width > s.height && h > w) {
        // A wide kind in a tall slot turns a quarter; its turned rectangle is
        // centred on the slot, where the element is drawn.
        rotate_ = true;
        // A 340 x 200 kind in a 220 x 360 slot at (10, 20) gets x = 10 + (220 - 200) / 2 = 20 and
        // y = 20 + (360 - 340) / 2 = 30, with size 200 x 340.
        setBounds(kit::Rect(x + (w - s.height) / 2, y + (h - s.width) / 2, s.height, s.width));
    } else {
        rotate_ = false;
        // The bounds take the kind's size, not the slot's, and share the slot's centre. A kind 10
        // points wider than the slot starts 5 points to its left.
        setBounds(kit::Rect(x - (s.width - w) / 2, y - (s.height - h) / 2, s.width, s.height));
    }
}

bool WFPrintLabelView::hasCutMarks() const
{
    return propertyIs(*printLabel_, kWFLabelPropertyCutMarks, kTrue);
}

// Works from frame(), so the paths are in page coordinates and do not depend on the bounds
// adjustOrigin sets. The bleed is read here and stored; a later change of the setting has no
// effect on this view until the paths are built again.
void WFPrintLabelView::buildPaths(const std::vector<std::shared_ptr<WFPrintLabel>>& pageLabels)
{
    const WFPrintLabel& label = *printLabel_;
    const kit::Rect f = frame();
    clipPath_ = kit::BezierPath();
    bleedClip_ = kit::BezierPath();
    // With the even-odd rule, an oval appended inside the outer shape cuts a hole instead of
    // adding to the filled area.
    clipPath_.setWindingRule(kit::WindingRule::EvenOdd);
    bleedClip_.setWindingRule(kit::WindingRule::EvenOdd);

    // The order matters: an explicit bleed of "false" wins over cut marks, and cut marks win over
    // the setting.
    if (propertyIs(label, kWFLabelPropertyBleed, kFalse))
        bleed_ = 0;
    else if (hasCutMarks())
        bleed_ = kCutMarksBleed;
    else
        bleed_ = bleedInPoints();
    holeDiameter_ = WFPrintReadNumber(label.propertyForKey(QLatin1String(kWFLabelPropertyHole)).value_or(QString()))
        * kWFPointsPerMillimetre;
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // infinity needs the second test.
    if (!(holeDiameter_ > 0) || !std::isfinite(holeDiameter_))
        holeDiameter_ = 0;
    // Both conditions are needed: a circular kind in a slot that is not exactly square is not
    // treated as a circle and takes one of the other two shapes.
    circle_ = kindIsCircular(label) && f.width() == f.height();

    const kit::Rect b = grown(f, bleed_);
    if (circle_) {
        clipPath_.appendBezierPathWithOvalInRect(f);
        bleedClip_.appendBezierPathWithOvalInRect(b);
    } else if (holeDiameter_ > 0) {
        // A slot with a hole that is not a full circle is outlined as a circle chopped by its
        // rectangle.
        clipPath_.appendBezierPath(bezierPathWithChoppedCircleInRect(f));
        bleedClip_.appendBezierPath(bezierPathWithChoppedCircleInRect(b));
    } else {
        clipPath_.appendBezierPathWithRect(f);
        bleedClip_.appendBezierPathWithRect(b);
    }
    // The bleed grows inwards at the hole. A 15 mm hole is 42.52 points across; with a bleed of 5
    // the bleed path leaves 42.52 - 10 = 32.52 open.
    if (holeDiameter_ > 0) {
        clipPath_.appendBezierPathWithOvalInRect(centredSquare(f, holeDiameter_));
        // A bleed as wide as the hole's radius closes the hole.
        if (holeDiameter_ > 2 * bleed_)
            bleedClip_.appendBezierPathWithOvalInRect(centredSquare(f, holeDiameter_ - 2 * bleed_));
    }

    overlaps_.clear();
    // Without bleed nothing reaches a neighbour, and slots with cut marks record no overlaps
    // whatever their bleed is.
    if (!(bleed_ > 0) || hasCutMarks())
        return;
    const kit::Point c(f.midX(), f.midY());
    const float r = f.height() / 2;
    for (const auto& other : pageLabels) {
        if (!other || other.get() == printLabel_.get())
            continue;
        const kit::Rect R = other->frame();
        // A cheap first test on rectangles; circles need the distance tests below. Two discs of
        // radius 170 with a bleed of 9, set 250 apart both ways, have intersecting rectangles, but
        // their centres are 353.6 apart and 170 + 9 + 170 = 349, so they do not overlap.
        if (!intersects(R, b))
            continue;
        const bool otherCircle = kindIsCircular(*other) && R.width() == R.height();
        const kit::Point c2(R.midX(), R.midY());
        const float r2 = R.height() / 2;
        bool overlaps;
        if (circle_) {
            if (otherCircle)
                overlaps = r2 + bleed_ + r > QBGraphicsUtil::distanceFrom(c, c2);
            else
                overlaps = bleed_ + r > QBGraphicsUtil::distanceFrom(c, clamp(c, R));
        } else {
            // Here the bleed is already part of b, so the neighbouring circle's plain radius is
            // enough. Two rectangles were settled by the intersection test above.
            overlaps = otherCircle ? r2 > QBGraphicsUtil::distanceFrom(c2, clamp(c2, b)) : true;
        }
        if (overlaps)
            overlaps_.push_back(other);
    }
}

// Answers the name of the label kind the slot takes, not the element placed in it.
QString WFPrintLabelView::designElement() const
{
    return printLabel_->labelType();
}

// A core slot also takes disc elements. For other slots the given type comes back unchanged, so
// the second test in the compatibility methods adds nothing there.
QString WFPrintLabelView::altTypeForType(const QString& type) const
{
    return printLabel_->labelType() == QLatin1String(kCoreType) ? QString::fromLatin1(QBLabelSpec::discString) : type;
}

bool WFPrintLabelView::labelCompatibleWithElementType(const QString& type) const
{
    const QString own = printLabel_->labelType();
    return type == own || type == altTypeForType(own);
}

bool WFPrintLabelView::labelCompatibleWithDesignElement(const QBDesignElement& element) const
{
    return labelCompatibleWithElementType(element.name());
}

bool WFPrintLabelView::labelCompatibleWithDesign(QBDesignDocument& document) const
{
    const QString own = printLabel_->labelType();
    return document.containsDesignElementOfType(own) || document.containsDesignElementOfType(altTypeForType(own));
}

// Null for an empty slot, for an element without a document and for a document whose last owner
// has already let go, since lock() then fails.
std::shared_ptr<QBDesignDocument> WFPrintLabelView::designDocument() const
{
    if (!element_)
        return nullptr;
    QBDesignDocument* document = element_->document();
    if (!document)
        return nullptr;
    return std::dynamic_pointer_cast<QBDesignDocument>(document->weak_from_this().lock());
}

void WFPrintLabelView::postChanged()
{
    kit::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(WFPrintPaperViewDidChange), this);
}

void WFPrintLabelView::setActualDesignElement(const QBDesignElementPtr& element)
{
    // The element gives only a plain pointer to its document, so the view keeps a shared one
    // beside it. Taking it before designHold_ is overwritten means that replacing one element by
    // another of the same document never drops the last reference in between.
    std::shared_ptr<QBiAppDocument> hold;
    if (element) {
        if (QBDesignDocument* document = element->document()) {
            hold = document->weak_from_this().lock();
            WFPrintShellHooks::markDocumentRecentlyUsed(std::dynamic_pointer_cast<QBDesignDocument>(hold));
        }
    }
    element_ = element;
    designHold_ = std::move(hold);
    // Remembered for clearIfDesignRemoved, which must tell a document deleted after it was placed
    // from one that was already being deleted.
    designWasLive_ = element && element->document() && !element->document()->beingDeleted();
    labelImage_.reset();
    setNeedsDisplay(true);
    postChanged();
}

// Null empties the slot, while an incompatible document leaves the present design in place. The
// first element of the slot's own kind is preferred; the alternative kind is tried only when there
// is none.
void WFPrintLabelView::setDesignDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    if (!document) {
        setActualDesignElement(nullptr);
        return;
    }
    if (!labelCompatibleWithDesign(*document))
        return;
    WFPrintShellHooks::markDocumentRecentlyUsed(document);
    const QString own = printLabel_->labelType();
    QBDesignElementPtr element = document->nthDesignElementNamed(own, 0);
    if (!element)
        element = document->nthDesignElementNamed(altTypeForType(own), 0);
    if (element)
        setActualDesignElement(element);
}

// Answers whether the slot was emptied. It goes by the document's present state alone, unlike
// clearIfDesignRemoved.
bool WFPrintLabelView::clearIfDesignDeleted()
{
    if (!element_)
        return false;
    QBDesignDocument* document = element_->document();
    if (document && !document->beingDeleted())
        return false;
    setActualDesignElement(nullptr);
    return true;
}

bool WFPrintLabelView::clearIfDesignRemoved()
{
    if (!element_)
        return false;
    QBDesignDocument* document = element_->document();
    // A design that was already being deleted when it was placed stays in the slot. It is cleared
    // only when its document is gone, or when deletion began after placing.
    if (document && !(designWasLive_ && document->beingDeleted()))
        return false;
    setActualDesignElement(nullptr);
    return true;
}

// The point must be in the coordinates of frame(), which the clip path is built from. The bleed
// area outside the slot does not count as a hit.
kit::View* WFPrintLabelView::hitTest(kit::Point point)
{
    return clipPath_.containsPoint(point) ? this : nullptr;
}

void WFPrintLabelView::setHilite(bool on)
{
    hilite_ = on;
    setNeedsDisplay(true);
    postChanged();
}

// Falls back to a lookup by the base type; the cast then turns a document that is not a design
// into null.
std::shared_ptr<QBDesignDocument> WFPrintLabelView::designFromIdentifier(const QString& identifier)
{
    if (auto document = kit::ObjectRegistry::lookup<QBDesignDocument>(identifier))
        return document;
    return std::dynamic_pointer_cast<QBDesignDocument>(kit::ObjectRegistry::lookup<QBiAppDocument>(identifier));
}

bool WFPrintLabelView::privateDraggingUpdated(kit::Pasteboard& pasteboard, kit::Point dragPoint, bool leave)
{
    bool accept = false;
    const QStringList types = pasteboard.types();
    if (types.contains(QLatin1String(QBDesignDocumentPboardType))) {
        // Only dragged documents are tested against the slot's shape. Dragged slots and elements
        // are judged by compatibility alone.
        if (clipPath_.containsPoint(dragPoint)) {
            for (const QString& id : identifiers(pasteboard.propertyListForType(QLatin1String(QBDesignDocumentPboardType)))) {
                const auto document = designFromIdentifier(id);
                if (document && labelCompatibleWithDesign(*document)) {
                    accept = true;
                    break;
                }
            }
        }
    }
    if (types.contains(QLatin1String(WFPrintLabelViewPboardType))) {
        const QStringList ids = identifiers(pasteboard.propertyListForType(QLatin1String(WFPrintLabelViewPboardType)));
        const auto source = ids.isEmpty() ? nullptr : kit::ObjectRegistry::lookup<WFPrintLabelView>(ids.first());
        if (source && source.get() != this) {
            const auto document = source->designDocument();
            if (document && labelCompatibleWithDesign(*document))
                accept = true;
        }
    } else if (types.contains(QLatin1String(QBDesignElementPboardType))) {
        const QStringList ids = identifiers(pasteboard.propertyListForType(QLatin1String(QBDesignElementPboardType)));
        const auto element = ids.isEmpty() ? nullptr : kit::ObjectRegistry::lookup<QBDesignElement>(ids.first());
        if (element && labelCompatibleWithDesignElement(*element))
            accept = true;
    }
    // setHilite redraws and posts on each call, so it is skipped while the highlight is already
    // on; otherwise each mouse move would post a change.
    if (accept && !hilite_)
        setHilite(true);
    // Leaving comes last and turns the highlight off even for an acceptable drag; the answer still
    // tells whether the drag would be accepted.
    if (leave)
        setHilite(false);
    return accept;
}

// The first type found among document, slot and element decides, and later types are not tried. In
// a list of documents the first compatible one is placed and the rest are ignored. The highlight
// ends whether or not anything was placed.
bool WFPrintLabelView::performDrop(kit::Pasteboard& pasteboard)
{
    bool done = false;
    const QStringList types = pasteboard.types();
    if (types.contains(QLatin1String(QBDesignDocumentPboardType))) {
        for (const QString& id : identifiers(pasteboard.propertyListForType(QLatin1String(QBDesignDocumentPboardType)))) {
            const auto document = designFromIdentifier(id);
            if (document && labelCompatibleWithDesign(*document)) {
                setDesignDocument(document);
                done = true;
                break;
            }
        }
    } else if (types.contains(QLatin1String(WFPrintLabelViewPboardType))) {
        const QStringList ids = identifiers(pasteboard.propertyListForType(QLatin1String(WFPrintLabelViewPboardType)));
        const auto source = ids.isEmpty() ? nullptr : kit::ObjectRegistry::lookup<WFPrintLabelView>(ids.first());
        // A slot never takes its own design: a drag that ends where it began
        // changes nothing.
        if (source && source.get() != this) {
            // The exact element is tried first, so a slot showing a later element of its kind
            // passes on that one. Otherwise the source's document supplies its first fitting
            // element. The source slot keeps its design.
            const QBDesignElementPtr element = source->actualDesignElement();
            if (element && labelCompatibleWithDesignElement(*element)) {
                setActualDesignElement(element);
                done = true;
            } else if (const auto document = source->designDocument(); document && labelCompatibleWithDesign(*document)) {
                setDesignDocument(document);
                done = true;
            }
        }
    } else if (types.contains(QLatin1String(QBDesignElementPboardType))) {
        const QStringList ids = identifiers(pasteboard.propertyListForType(QLatin1String(QBDesignElementPboardType)));
        const auto element = ids.isEmpty() ? nullptr : kit::ObjectRegistry::lookup<QBDesignElement>(ids.first());
        if (element && labelCompatibleWithDesignElement(*element)) {
            setActualDesignElement(element);
            done = true;
        }
    }
    setHilite(false);
    return done;
}

kit::Point WFPrintLabelView::closeBoxTopLeft() const
{
    const kit::Rect f = frame();
    const QBLabelSpecPtr kind = element_ ? element_->labelSpec() : nullptr;
    // On a circular element the corner would lie outside the disc, so the box moves to about its
    // upper left edge: 0.15 of the width and 0.85 of the height, or (51, 289) in a 340-point slot
    // at the origin. An empty slot uses the corner.
    if (kind && kind->isCircular())
        return kit::Point(f.minX() + f.width() * 1.2f / 8, f.minY() + f.height() * 6.8f / 8);
    return kit::Point(f.minX(), f.maxY());
}

QByteArray WFPrintLabelView::dataWithPDFInsideRect(kit::Rect rect)
{
    QByteArray bytes;
    if (rect.isEmpty())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one drawing unit is one point, so the drawing code's coordinates fit
        // the page unscaled. ExactMatch keeps the page at the rectangle's size instead of a
        // similar standard one.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(rect.width(), rect.height()), QPageSize::Point, QString(),
                                     QPageSize::ExactMatch));
        std::unique_ptr<kit::GraphicsContext> context = kit::GraphicsContext::forPdfWriter(&writer);
        if (!context)
            return {};
        kit::GraphicsContext::Scope scope(context.get());
        kit::AffineTransform t;
        // Moves the rectangle's lower left corner to the origin. The whole label is then drawn,
        // and what lies outside the rectangle falls off the page.
        t.translate(-rect.minX(), -rect.minY());
        context->concat(t);
        drawRect(labelRect());
    }
    // The scope, the context and the writer are destroyed in that order at the end of the block
    // above, so the PDF is finished before the bytes are returned.
    return bytes;
}

// Zero-based position, found by comparing pointers; no value when this view is not in the list.
std::optional<int> WFPrintLabelView::objectSpecifierIndex(const std::vector<WFPrintLabelView*>& labels) const
{
    const auto it = std::find(labels.begin(), labels.end(), this);
    if (it == labels.end())
        return std::nullopt;
    return int(it - labels.begin());
}
