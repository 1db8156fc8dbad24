/*
 * Holds a styled text as an item of a design, shows it through one text view, and reads and writes
 * it as RTF with a few XML attributes. The view is made by prepareForDrawing, which must come
 * before drawing or in-place editing, and is given up when the last drawer leaves. Other code
 * reaches the text through root(), which parses stored RTF without pictures only when something
 * first asks for it. While tags are previewed, a second storage stands in for the root in the
 * view, and style commands change both. Text that hasn't changed since reading is written back
 * from its stored bytes.
 */
#include "text/QBTextItem.h"

#include "common/ByteAppend.h"
#include "common/QBNSColorExtensions.h"
#include "common/XMLExtensions.h"
#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextAttachment.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBItemRegistry.h"
#include "model/QBNSImageRepExtensions.h"
#include "model/QBTagProcessor.h"
#include "model/WFTrackTag.h"
#include "text/AttachmentExtensions.h"
#include "text/ColorExtensions.h"
#include "text/FontExtensions.h"
#include "text/QBCircularTextView.h"
#include "text/QBLayoutManager.h"
#include "text/QBTextContainer.h"
#include "text/QBTextRectItem.h"

#include <cmath>
#include <algorithm>
#include <map>
#include <mutex>

using kit::AttributedString;
using kit::MutableAttributedString;
using kit::Range;
using kit::Rect;
using kit::TextStorage;

// Names of the XML attributes that initWithDictionary and setAttributes look up. The writing
// methods spell the same names out inside their format strings, so a change here must be made
// there too.
const QString QBTextItem::kAlphaAttribute = QStringLiteral("alpha");
const QString QBTextItem::kTrackInsideAttribute = QStringLiteral("trackinside");
const QString QBTextItem::kAttachmentsAttribute = QStringLiteral("attachments");

namespace {

// Side of the square given to an item made from a text alone, which then spans (0, 0) to (200,
// 200).
constexpr float kDefaultItemSize = 200.0f;

// Pictures in a text are kit images; pictures in a package are image
// representations keyed by identity. This table links the two both ways, so
// that one file read by several texts gives one image, and one image
// written twice is stored once. Templates are read on a loading thread.
struct PictureLinks {
    // Taken by imageFor and repFor. prune takes no lock and relies on its callers holding this
    // one, since a std::mutex can't be locked twice by the same thread.
    std::mutex mutex;
    // Weak pointers, so that the table doesn't keep an image alive once the last text using it is
    // gone.
    std::map<quint64, std::weak_ptr<kit::Image>> imagesByRep;
    // The image is held weakly but the representation strongly: the representation lives at least
    // as long as its entry, which the next prune drops once the image has gone.
    struct Link {
        std::weak_ptr<kit::Image> image;
        std::shared_ptr<kit::ImageRep> rep;
    };
    std::map<const kit::Image*, Link> repsByImage;

    // Called only when a lookup misses, just before a new entry goes in, so lookups that hit don't
    // pay for the sweep over both maps.
    void prune()
    {
        for (auto it = repsByImage.begin(); it != repsByImage.end();)
            it = it->second.image.expired() ? repsByImage.erase(it) : std::next(it);
        for (auto it = imagesByRep.begin(); it != imagesByRep.end();)
            it = it->second.expired() ? imagesByRep.erase(it) : std::next(it);
    }

    std::shared_ptr<kit::Image> imageFor(const std::shared_ptr<kit::ImageRep>& rep)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // For an unknown identity operator[] leaves an empty entry behind. It counts as expired,
        // so prune removes it before the real one is stored.
        if (auto image = imagesByRep[rep->identity()].lock())
            return image;
        prune();
        auto image = std::make_shared<kit::Image>(rep->bitmapRepresentation(), rep->size());
        imagesByRep[rep->identity()] = image;
        repsByImage[image.get()] = Link{image, rep};
        return image;
    }

    std::shared_ptr<kit::ImageRep> repFor(const std::shared_ptr<kit::Image>& image)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = repsByImage.find(image.get());
        // The map is keyed by address, and a new image may be given the address of one already
        // freed. Comparing the stored weak pointer with the image keeps such a newcomer from
        // getting the old picture's representation.
        if (found != repsByImage.end() && found->second.image.lock() == image)
            return found->second.rep;
        prune();
        std::shared_ptr<kit::ImageRep> rep = kit::ImageRep::imageRepWithBitmap(image->bitmap(), image->size());
        // A failed conversion isn't remembered. The caller gets null and has to leave that picture
        // out.
        if (rep) {
            repsByImage[image.get()] = Link{image, rep};
            imagesByRep[rep->identity()] = image;
        }
        return rep;
    }
};

PictureLinks& pictureLinks()
{
    // A function-local static is set up on first use, and once only, even when two threads arrive
    // together.
    static PictureLinks links;
    return links;
}

// Runs of one attribute over the whole text, from index 0.
template <class Fn> void forEachRun(const AttributedString& text, const QString& name, Fn fn)
{
    // The length is read once and runs are looked up as the walk goes on, so fn must not edit the
    // text. Callers that change attributes collect the runs first and edit afterwards.
    const qsizetype n = text.length();
    for (qsizetype i = 0; i < n;) {
        Range r;
        const QVariant v = text.attributeAtIndex(name, i, &r);
        // An empty run would keep i where it is and the loop would never end, so it is taken as
        // one character.
        if (r.length <= 0)
            r = Range(i, 1);
        // The reported run may begin before i or reach past the text, and only the part from i on
        // is passed. With n = 10, i = 4 and a run covering 2 to 12, fn gets location 4 and length
        // 6.
        const Range clipped(i, std::min(r.maxRange(), n) - i);
        fn(v, clipped);
        i = clipped.maxRange();
    }
}

// A missing value, or one that doesn't convert to a number, counts as zero.
bool isNonZero(const QVariant& v)
{
    if (!v.isValid())
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d != 0;
}

bool isNonZeroInt(const QVariant& v)
{
    if (!v.isValid())
        return false;
    bool ok = false;
    const int i = v.toInt(&ok);
    return ok && i != 0;
}

} // namespace

// ---- making

QBTextItem::QBTextItem() : rootStorage_(std::make_shared<TextStorage>())
{
    setLayer(1);
}

QBTextItem::~QBTextItem()
{
    // A canvas may still own the view at this point. dropView takes it back and destroys it, so
    // that no subview is left working for an item that has gone.
    dropView();
}

void QBTextItem::registerItemClasses()
{
    QBItemRegistry& registry = QBItemRegistry::shared();
    registry.registerClass(QString::fromLatin1(QBTextItem::kClassName), [] { return std::make_shared<QBTextItem>(); });
    registry.registerClass(QString::fromLatin1(QBTextRectItem::kClassName),
                           [] { return std::make_shared<QBTextRectItem>(); });
}

std::shared_ptr<QBTextItem> QBTextItem::textItemWithTextStorage(std::shared_ptr<TextStorage> text)
{
    // The item is created inside a shared_ptr before it is filled, because prepareForDrawing later
    // passes weak_from_this() to the view, and that is empty for an item nobody shares.
    auto item = std::make_shared<QBTextItem>();
    item->initWithTextStorage(std::move(text));
    return item;
}

void QBTextItem::initWithTextStorage(std::shared_ptr<TextStorage> text, Rect rect)
{
    setTextStorage(std::move(text));
    setRectControlPointsOrigin(rect.origin, kit::Point(rect.maxX(), rect.maxY()));
}

void QBTextItem::initWithTextStorage(std::shared_ptr<TextStorage> text)
{
    initWithTextStorage(std::move(text), Rect(0, 0, kDefaultItemSize, kDefaultItemSize));
}

QBGraphicsItemPtr QBTextItem::makeInstance() const
{
    return std::make_shared<QBTextItem>();
}

bool QBTextItem::isCircularText() const
{
    // This compares the exact type, so every derived class answers false although it inherits this
    // code. Inside the constructor and destructor of QBTextItem the answer is true even for a
    // derived object, because its dynamic type is then the base.
    return typeid(*this) == typeid(QBTextItem);
}

// ---- texts

namespace {

// A storage whose only layout manager has no container left is cut loose
// from it: views dropped by noMoreDrawingIn leave such managers behind.
void detachOrphanLayoutManager(TextStorage* storage)
{
    // A storage with two or more managers, or whose one manager still has a container, is left as
    // it is.
    if (!storage || storage->layoutManagers().size() != 1)
        return;
    if (auto* lm = dynamic_cast<kit::LayoutManager*>(storage->layoutManagers().front());
        lm && lm->textContainers().empty())
        lm->setTextStorage(nullptr);
}

} // namespace

// Swaps the storage object itself, whereas replaceTextStorage changes the contents of the present
// one. A null text becomes an empty storage, so rootStorage_ is not null afterwards.
void QBTextItem::setTextStorage(std::shared_ptr<TextStorage> text)
{
    if (!text)
        text = std::make_shared<TextStorage>();
    // What was read from a file no longer describes this item. A pending text left here would
    // overwrite the new storage at the next root() call, and a kept read text belongs to the old
    // storage.
    pendingText_.reset();
    readText_.reset();
    readStorage_ = nullptr;
    // The old storage is kept in a local until its layout manager has been looked at. Setting the
    // same storage again must not detach anything, hence the comparison below.
    std::shared_ptr<TextStorage> old = std::move(rootStorage_);
    rootStorage_ = std::move(text);
    if (old && old != rootStorage_)
        detachOrphanLayoutManager(old.get());
    if (isCircularText())
        turnOffLigaturesIn(*rootStorage_);
}

void QBTextItem::setTextStorage(const QString& text)
{
    setTextStorage(std::make_shared<TextStorage>(text));
}

// Unlike the root, the preview may be null, which means there is none; shownStorage then falls
// back to the root.
void QBTextItem::setPreviewStorage(std::shared_ptr<TextStorage> text)
{
    std::shared_ptr<TextStorage> old = std::move(previewStorage_);
    previewStorage_ = std::move(text);
    if (old && old != previewStorage_)
        detachOrphanLayoutManager(old.get());
    if (previewStorage_ && isCircularText())
        turnOffLigaturesIn(*previewStorage_);
}

std::shared_ptr<TextStorage> QBTextItem::shownStorage() const
{
    return (preview_ && previewStorage_) ? previewStorage_ : root();
}

void QBTextItem::replaceTextStorage(const AttributedString& text)
{
    // The storage object stays the same, so layout managers attached to it remain attached. The
    // begin and end calls bracket the replacement as one edit.
    root()->beginEditing();
    root()->setAttributedString(text);
    root()->endEditing();
}

void QBTextItem::setTrackingInside(bool on)
{
    if (trackingInside_ == on)
        return;
    trackingInside_ = on;
    if (QBEditTextView* view = textView())
        view->setTrackingInside(on);
}

// ---- preview

void QBTextItem::setupPreviewStorageFrom(QBTagProcessor& processor)
{
    // previewBase_ keeps the processed text as it came out, while the storage is built from a copy
    // that later style commands may change.
    previewBase_ = processor.processString(*root(), showEmptyTags_);
    setPreviewStorage(std::make_shared<TextStorage>(AttributedString(*previewBase_)));
}

void QBTextItem::tagPreview(const std::shared_ptr<QBTagProcessor>& processor)
{
    QBEditTextView* view = textView();
    kit::LayoutManager* lm = view ? view->layoutManager() : nullptr;
    // The layout manager was given its storage as a raw pointer. It has to let go before
    // setPreviewStorage drops what may be the last reference to that storage, and is put on the
    // new preview or back on the root further down.
    if (lm)
        lm->setTextStorage(nullptr);
    setPreviewStorage(nullptr);
    if (processor) {
        preview_ = true;
        setupPreviewStorageFrom(*processor);
        if (lm)
            lm->replaceTextStorage(previewStorage_.get());
    } else {
        preview_ = false;
        if (lm)
            lm->replaceTextStorage(root().get());
    }
    if (view)
        setTextViewEditStateForPreview();
}

std::optional<int> QBTextItem::previewAlignment() const
{
    if (!previewStorage_)
        return std::nullopt;
    return int(::alignment(*previewStorage_));
}

// ---- view

QBEditTextView* QBTextItem::textView() const
{
    // A view handed to a superview dies with it when the superview goes
    // without giving it back.
    if (textView_ && !ownedView_ && !kit::View::isLive(textView_))
        return nullptr;
    // Ownership has two states: ownedView_ holds the view while the item keeps it, and is empty
    // while a superview owns it; textView_ points to it in both. Code that needs the view should
    // ask this method rather than read the field, so that a view destroyed with its superview
    // counts as none.
    return textView_;
}

kit::LayoutManager* QBTextItem::layoutManager() const
{
    QBEditTextView* view = textView();
    return view ? view->layoutManager() : nullptr;
}

QBTextContainer* QBTextItem::textContainer() const
{
    QBEditTextView* view = textView();
    return view ? dynamic_cast<QBTextContainer*>(view->textContainer()) : nullptr;
}

std::unique_ptr<QBEditTextView> QBTextItem::createTextViewWithContainer(std::shared_ptr<QBTextContainer> container)
{
    // The view starts with an empty frame; the resized() call at the end of prepareForDrawing
    // gives it its real one.
    return std::make_unique<QBCircularTextView>(Rect(), std::move(container));
}

std::shared_ptr<QBLayoutManager> QBTextItem::makeLayoutManager()
{
    auto lm = std::make_shared<QBLayoutManager>();
    // This mark is what shareableLayoutManagerOf looks for. Through it a second item on the same
    // storage adds its container to this manager and doesn't make another.
    lm->setSharedByTextItems(true);
    lm->setBackgroundLayoutEnabled(false);
    lm->setUsesScreenFonts(false);
    return lm;
}

QBLayoutManager* QBTextItem::shareableLayoutManagerOf(TextStorage* storage)
{
    if (!storage)
        return nullptr;
    const auto& managers = storage->layoutManagers();
    for (auto it = managers.rbegin(); it != managers.rend(); ++it) {
        auto* lm = dynamic_cast<QBLayoutManager*>(*it);
        // The caller goes on to call shared_from_this(), which throws for an object no shared_ptr
        // holds, so a manager without a living owner is passed over.
        if (lm && lm->sharedByTextItems() && !lm->weak_from_this().expired())
            return lm;
    }
    return nullptr;
}

void QBTextItem::retainViewLayoutManager()
{
    kit::LayoutManager* lm = layoutManager();
    // Takes a share in whatever manager the view uses now, or gives up the held one when there is
    // no view.
    layoutManager_ = lm ? lm->shared_from_this() : nullptr;
}

void QBTextItem::setTextViewEditStateForPreview()
{
    QBEditTextView* view = textView();
    if (!view || preview_)
        return;
    view->setSelectable(true);
    view->setEditable(true);
}

void QBTextItem::prepareForDrawing(kit::View* drawer, QBDesignElement*, QBDesignDocument* document)
{
    // A live drawer entered here keeps the view in being until noMoreDrawingIn is called for it,
    // so the two calls belong in pairs.
    drawers_.insert(drawer);
    QBEditTextView* view = textView();
    if (!view) {
        // textView() also gives null for a view that died with its superview. The stale pointer is
        // cleared before a new view is built.
        textView_ = nullptr;
        ownedView_.reset();
        TextStorage* storage = (preview_ && previewStorage_) ? previewStorage_.get() : root().get();
        std::shared_ptr<kit::LayoutManager> lm;
        // When another item already shows this storage, its manager is joined: one manager then
        // lays out the text with a container for each item.
        if (QBLayoutManager* existing = shareableLayoutManagerOf(storage))
            lm = existing->shared_from_this();
        else
            lm = makeLayoutManager();
        lm->setBackgroundLayoutEnabled(false);
        // Only a manager made just now needs attaching, since a shared one was found in this
        // storage's own list.
        if (!storage->layoutManagers().contains(lm.get()))
            lm->setTextStorage(storage);
        lm->setUsesScreenFonts(false);
        auto container = std::make_shared<QBTextContainer>(kit::Size(kContainerSize, kContainerSize));
        lm->addTextContainer(container);
        ownedView_ = createTextViewWithContainer(container);
        textView_ = ownedView_.get();
        textView_->setDocument(document, weak_from_this());
        textView_->setTrackingInside(trackingInside_);
        textView_->setDrawsBackground(false);
        setTextViewEditStateForPreview();
        // The item keeps a share in the manager, because shareableLayoutManagerOf accepts only
        // managers that somebody holds.
        layoutManager_ = std::move(lm);
    } else {
        TextStorage* storage = previewStorage_ ? previewStorage_.get() : root().get();
        // The storage may have been exchanged since the view was made, and a new one has no layout
        // manager. It gets one here, and the view's existing container is moved over to it.
        if (storage->layoutManagers().isEmpty()) {
            std::shared_ptr<QBLayoutManager> lm = makeLayoutManager();
            lm->setTextStorage(storage);
            view->textContainer()->replaceLayoutManager(lm.get());
            layoutManager_ = lm;
        }
        view->setDocument(document, weak_from_this());
    }
    resized();
}

void QBTextItem::dropView()
{
    QBEditTextView* view = textView();
    // With no living view there is nothing to detach, and only what a dead one left behind is
    // cleared. The method can therefore be called at any time, as the destructor does.
    if (!view) {
        textView_ = nullptr;
        ownedView_.reset();
        layoutManager_.reset();
        return;
    }
    if (!ownedView_) {
        // The superview returns ownership as a pointer to the base view class, while ownedView_
        // holds the derived type. The returned pointer is released and the same object wrapped
        // again; without the release two owners would delete it. The other places that take the
        // view back do the same.
        std::unique_ptr<kit::View> back = view->removeFromSuperviewWithoutNeedingDisplay();
        back.release();
        ownedView_.reset(view);
    }
    // The manager may serve other items on the same storage, so only this view's container is
    // taken out. The loop ends right after the removal, as the list it was walking has changed.
    if (kit::LayoutManager* lm = view->layoutManager()) {
        const auto& containers = lm->textContainers();
        for (size_t i = 0; i < containers.size(); ++i) {
            if (containers[i].get() == view->textContainer()) {
                lm->removeTextContainerAtIndex(i);
                break;
            }
        }
    }
    // The view is told first and destroyed next, and the item's share in the layout manager is
    // given up last, so the manager outlives the view that uses it.
    view->aboutToDispose();
    ownedView_.reset();
    textView_ = nullptr;
    layoutManager_.reset();
}

void QBTextItem::noMoreDrawingIn(kit::View* drawer)
{
    QBEditTextView* view = textView();
    // A superview going away must not take the view with it, whoever else
    // still draws the item.
    if (view && !ownedView_ && view->superview() == drawer) {
        std::unique_ptr<kit::View> back = view->removeFromSuperviewWithoutNeedingDisplay();
        back.release();
        ownedView_.reset(view);
    }
    drawers_.erase(drawer);
    // Drawers destroyed without a call of their own are swept out too, or they would hold the view
    // for good. A null drawer is kept, as there is nothing to test; only a call with null removes
    // it.
    for (auto it = drawers_.begin(); it != drawers_.end();)
        it = (*it && !kit::View::isLive(*it)) ? drawers_.erase(it) : std::next(it);
    if (!drawers_.empty())
        return;
    dropView();
}

void QBTextItem::setDisplayTransform(const std::optional<kit::AffineTransform>& transform)
{
    if (displayTransform_ == transform)
        return;
    displayTransform_ = transform;
    resized();
}

// Gives the frame and angle for placing the view: the corners go through the display transform
// first, and the turned rectangle is worked out from the results. drawInViewSpace uses the bounds
// without this transform.
Rect QBTextItem::boundsWithRotationAndDisplayTransform(float* rotation) const
{
    if (!displayTransform_)
        return boundsWithRotation(rotation);
    std::vector<kit::Point> p = points();
    for (kit::Point& q : p)
        q = displayTransform_->transformPoint(q);
    // The angle is worked out from four corners. With any other count the result is the upright
    // box around the transformed path, with an angle of 0.
    if (p.size() != 4) {
        if (rotation)
            *rotation = 0;
        kit::BezierPath path = boundsPath();
        return displayTransform_->transformBezierPath(path).bounds();
    }
    return boundsWithRotationOfCorners(p, rotation);
}

void QBTextItem::placeView()
{
    QBEditTextView* view = textView();
    if (!view)
        return;
    float r = 0;
    const Rect R = boundsWithRotationAndDisplayTransform(&r);
    view->setFrame(R);
    // The bounds start at zero and have the frame's size, so the view's contents are not scaled.
    view->setBounds(Rect(0, 0, R.size.width, R.size.height));
    // The manager is told of the container's new geometry, so that the text is laid out for it.
    if (kit::LayoutManager* lm = view->layoutManager())
        lm->textContainerChangedGeometry(view->textContainer());
    // R is the rectangle before turning, so the angle is set separately and after the frame.
    view->setFrameRotation(r);
}

void QBTextItem::resized()
{
    placeView();
}

// ---- drawing

void QBTextItem::drawIn(kit::View* view, QBDesignElement* element)
{
    drawIn(view, element, false);
}

void QBTextItem::drawIn(kit::View* drawer, QBDesignElement*, bool layoutOnly)
{
    QBEditTextView* view = textView();
    if (!view)
        return;
    const Rect b = view->bounds();
    // Written as not greater than zero, so that a NaN size is refused along with empty and
    // negative ones.
    if (!(b.size.width > 0) || !(b.size.height > 0))
        return;
    if (drawer && view->superview() == drawer) {
        // Being edited: the view is a subview of the drawer and is painted
        // right after it, in the same pass. Asking for another pass here
        // would repaint the canvas without end.
        return;
    }
    if (layoutOnly) {
        view->performLayoutForDrawRect(view->frame());
        return;
    }
    drawInViewSpace([view] { view->drawRect(view->frame(), false); });
}

void QBTextItem::drawInViewSpace(const std::function<void()>& draw) const
{
    // The view is flipped and turned with the item; clipped to the item.
    kit::GraphicsContext::saveGraphicsState();
    // The clip comes before the transform because the path is in the item's coordinates, not the
    // view's.
    boundsPath().addClip();
    float r = 0;
    const Rect R = boundsWithRotation(&r);
    // The first three steps turn about the corner R.origin; the last two move the view's origin to
    // the opposite edge and flip the y axis. With R at (10, 20), 100 wide and 50 high, and no
    // rotation, the view's point (0, 0) lands on (10, 70) and (0, 50) on (10, 20).
    kit::AffineTransform t;
    t.translate(R.origin.x, R.origin.y);
    t.rotateByDegrees(r);
    t.translate(-R.origin.x, -R.origin.y);
    t.translate(R.origin.x, R.origin.y + R.size.height);
    t.scaleXY(1, -1);
    t.concat();
    draw();
    kit::GraphicsContext::restoreGraphicsState();
}

void QBTextItem::drawSelection(QBDesignElement* element, float zoom)
{
    QBEditTextView* view = textView();
    // Baselines are drawn here only while the view has no superview, since drawInViewSpace paints
    // a view that the item itself holds.
    if (view && !view->superview()) {
        const Rect b = view->bounds();
        if (b.size.width > 0 && b.size.height > 0)
            drawInViewSpace([view] { view->drawBaselines(view->frame(), false); });
    }
    QBGraphicsItem::drawSelection(element, zoom);
}

bool QBTextItem::hitTest(kit::Point point) const
{
    // A text that draws nothing would be out of reach of every click: it is
    // hit inside its circle (a text box inside its box) instead.
    const std::shared_ptr<kit::TextStorage> shown = shownStorage();
    if (!shown || shown->string().trimmed().isEmpty()) {
        if (!isCircularText())
            return true;
        float degrees = 0;
        const Rect r = boundsWithRotation(&degrees);
        // A mirrored circle has a negative extent, which the sums below take.
        if (r.size.width == 0 || r.size.height == 0)
            return false;
        // The point is turned back about the rectangle's origin and scaled so that the ellipse has
        // radius 1. For an unturned 200 by 100 rectangle at (0, 0), the point (150, 50) gives u =
        // 0.5 and v = 0 and hits, while (190, 90) gives 0.9 and 0.8, a sum of 1.45, and misses.
        const double a = -degrees * M_PI / 180.0;
        const double dx = point.x - r.origin.x, dy = point.y - r.origin.y;
        const double x = dx * std::cos(a) - dy * std::sin(a), y = dx * std::sin(a) + dy * std::cos(a);
        const double u = (x - r.size.width / 2) / (r.size.width / 2), v = (y - r.size.height / 2) / (r.size.height / 2);
        return u * u + v * v <= 1.0;
    }
    QBEditTextView* view = textView();
    return view && view->hitTest(point) != nullptr;
}

// ---- in-place editing

bool QBTextItem::hasEditingView(const kit::View* view) const
{
    // Null is refused first, or it would match an item that has no view.
    return view && view == textView();
}

bool QBTextItem::hasFirstResponder() const
{
    QBEditTextView* view = textView();
    if (!view || !view->superview())
        return false;
    kit::Window* window = view->window();
    return window && window->firstResponder() == view;
}

void QBTextItem::focusView()
{
    QBEditTextView* view = textView();
    if (!view)
        return;
    kit::Window* window = view->window();
    if (!window || window->firstResponder() == view)
        return;
    // Handing the focus to the window first lets the present holder finish its edit. If it
    // refuses, editing is ended for it before the view takes over.
    if (!window->makeFirstResponder(window))
        window->endEditingFor(nullptr);
    window->makeFirstResponder(view);
}

// Moves the view onto the canvas for editing. The canvas owns it from then on and textView_ is the
// item's remaining link to it, until resignViews or another taker brings it back.
void QBTextItem::assignViews(kit::View* canvas, const kit::Event* mouseDown)
{
    QBEditTextView* view = textView();
    if (!view || !canvas)
        return;
    const kit::Point p = mouseDown ? canvas->convertPoint(mouseDown->locationInWindow(), nullptr) : kit::Point();
    if (view->superview() != canvas) {
        // The view still sits in another superview. It is taken back first, because addSubview
        // below needs the owning pointer.
        if (!ownedView_) {
            std::unique_ptr<kit::View> back = view->removeFromSuperviewWithoutNeedingDisplay();
            back.release();
            ownedView_.reset(view);
        }
        canvas->addSubview(ownedView_.release());
    }
    // Without a mouse press the view is only put in place; focus and selection stay as they are.
    if (!mouseDown)
        return;
    if (boundsPath().containsPoint(p)) {
        // Only the press that brings the focus sets a selection here: by character for one click,
        // by word for two, by paragraph for any other count. Later presses go straight to the
        // view. A press outside the item's outline gives the focus but is not passed on.
        if (!hasFirstResponder()) {
            focusView();
            kit::LayoutManager* lm = view->layoutManager();
            if (lm) {
                const qsizetype index = lm->glyphIndexForPoint(p, view->textContainer());
                kit::SelectionGranularity g = kit::SelectionGranularity::Paragraph;
                if (mouseDown->clickCount() == 1)
                    g = kit::SelectionGranularity::Character;
                else if (mouseDown->clickCount() == 2)
                    g = kit::SelectionGranularity::Word;
                view->setSelectedRange(view->selectionRangeForProposedRange(Range(index, 0), g));
            }
        }
        view->pseudoMouseDown(*mouseDown);
    } else {
        focusView();
    }
}

void QBTextItem::resignViews(kit::View* canvas)
{
    QBEditTextView* view = textView();
    // Does nothing when the view is in some other superview or already back with the item, so
    // repeated calls do no harm.
    if (!view || !canvas || view->superview() != canvas || ownedView_)
        return;
    std::unique_ptr<kit::View> back = view->removeFromSuperviewWithoutNeedingDisplay();
    back.release();
    ownedView_.reset(view);
    // While the view was a subview, drawIn left the painting to it. The canvas must now paint the
    // text through the item again.
    canvas->setNeedsDisplay(true);
}

void QBTextItem::selectAndSetFocus()
{
    QBEditTextView* view = textView();
    if (!view)
        return;
    view->selectAll(nullptr);
    focusView();
}

void QBTextItem::clearSelection()
{
    QBEditTextView* view = textView();
    // A caret without a selection is left where it is; only a real selection collapses to the
    // start of the text.
    if (view && view->selectedRange().length > 0)
        view->setSelectedRange(Range(0, 0));
}

// ---- whole-item style commands

void QBTextItem::applyToTexts(const std::function<void(MutableAttributedString&)>& fn)
{
    // fn may run twice, on texts of different lengths, so it must work out its ranges from the
    // text it is handed. The edit calls around it make each run a single edit of its storage.
    auto apply = [&fn](TextStorage& storage) {
        storage.beginEditing();
        fn(storage);
        storage.endEditing();
    };
    apply(*root());
    // Changing the preview as well keeps the shown text in step without processing the tags again.
    // The comparison prevents a second pass over one storage, which would double a relative change
    // such as a larger font size.
    if (preview_ && previewStorage_ && previewStorage_ != root())
        apply(*previewStorage_);
}

void QBTextItem::align(kit::TextAlignment alignment)
{
    applyToTexts([alignment](MutableAttributedString& text) { applyAlignment(text, alignment); });
}

kit::TextAlignment QBTextItem::alignment() const
{
    return ::alignment(*root());
}

void QBTextItem::underline(bool on, MutableAttributedString& text)
{
    // Runs are gathered before any is changed, because forEachRun can't walk a text under edit.
    // Only runs in the other state are touched: switching on keeps an underline value already
    // there, and switching off removes whatever there is.
    std::vector<std::pair<QVariant, Range>> runs;
    forEachRun(text, kit::UnderlineStyleAttributeName, [&](const QVariant& v, Range r) { runs.emplace_back(v, r); });
    for (const auto& [value, r] : runs) {
        if (!on && value.isValid())
            text.removeAttribute(kit::UnderlineStyleAttributeName, r);
        else if (on && !value.isValid())
            text.addAttribute(kit::UnderlineStyleAttributeName, 1, r);
    }
}

void QBTextItem::outline(bool on, MutableAttributedString& text)
{
    // Works like underline: a run that already has a stroke width keeps it when the outline is
    // switched on.
    std::vector<std::pair<QVariant, Range>> runs;
    forEachRun(text, kit::StrokeWidthAttributeName, [&](const QVariant& v, Range r) { runs.emplace_back(v, r); });
    for (const auto& [value, r] : runs) {
        if (!on && value.isValid())
            text.removeAttribute(kit::StrokeWidthAttributeName, r);
        else if (on && !value.isValid())
            text.addAttribute(kit::StrokeWidthAttributeName, kOutlineStrokeWidth, r);
    }
}

void QBTextItem::underline(bool on)
{
    applyToTexts([on](MutableAttributedString& text) { underline(on, text); });
}

bool QBTextItem::underline() const
{
    return testIntAttribute(*root(), kit::UnderlineStyleAttributeName);
}

void QBTextItem::outline(bool on)
{
    applyToTexts([on](MutableAttributedString& text) { outline(on, text); });
}

bool QBTextItem::outline() const
{
    return testFloatAttribute(*root(), kit::StrokeWidthAttributeName);
}

bool QBTextItem::testIntAttribute(const AttributedString& text, const QString& attribute)
{
    // An empty text counts as not set. Otherwise every run needs a non-zero value, though the
    // values may differ: ten characters with 1 on the first four and 2 on the rest give true.
    if (text.isEmpty())
        return false;
    bool all = true;
    bool spans = false;
    forEachRun(text, attribute, [&](const QVariant& v, Range r) {
        const bool nonZero = isNonZeroInt(v);
        if (nonZero && r.location == 0 && r.length == text.length())
            spans = true;
        if (!nonZero)
            all = false;
    });
    return spans || all;
}

bool QBTextItem::testFloatAttribute(const AttributedString& text, const QString& attribute)
{
    if (text.isEmpty())
        return false;
    // Stricter than the integer test: the run reported for index 0 must itself cover the whole
    // text. Runs reported separately for two different widths give false, even though both are
    // non-zero.
    Range r;
    const QVariant v = text.attributeAtIndex(attribute, 0, &r);
    return isNonZero(v) && r.location == 0 && r.length >= text.length();
}

void QBTextItem::turnOffLigaturesIn(MutableAttributedString& text)
{
    if (text.isEmpty())
        return;
    text.beginEditing();
    text.removeAttribute(kit::LigatureAttributeName, Range(0, text.length()));
    // An explicit 0 is written over the whole text, since merely removing the attribute would
    // leave the choice to the default.
    text.addAttribute(kit::LigatureAttributeName, 0, Range(0, text.length()));
    text.endEditing();
}

void QBTextItem::setColor(const kit::Color& color, MutableAttributedString& text)
{
    const Range all(0, text.length());
    // Black is stored as no attribute at all, which color() reads back as black. Any other colour
    // is put over the whole text, so earlier differences between runs are lost in both cases.
    text.removeAttribute(kit::ForegroundColorAttributeName, all);
    if (!(color == kit::Color::blackColor()) && all.length > 0)
        text.addAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(color), all);
}

void QBTextItem::setColor(const kit::Color& color)
{
    applyToTexts([&color](MutableAttributedString& text) { setColor(color, text); });
}

kit::Color QBTextItem::color() const
{
    const AttributedString& text = *root();
    for (qsizetype i = 0; i < text.length();) {
        Range r;
        const QVariant v = text.attributeAtIndex(kit::ForegroundColorAttributeName, i, &r);
        // The first run that carries a colour decides, even when uncoloured characters stand
        // before it.
        if (v.canConvert<kit::Color>() && v.metaType() == QMetaType::fromType<kit::Color>())
            return v.value<kit::Color>();
        // Moves on by at least one character, so that an empty run can't hold the loop in place.
        i = std::max(r.maxRange(), i + 1);
    }
    return kit::Color::blackColor();
}

void QBTextItem::convertFontWithSender(const kit::FontConversionSender& sender, MutableAttributedString& text)
{
    std::vector<std::pair<QVariant, Range>> runs;
    forEachRun(text, kit::FontAttributeName, [&](const QVariant& v, Range r) { runs.emplace_back(v, r); });
    for (const auto& [value, r] : runs) {
        // A run without a font of its own is set in the default font, and
        // converts from it, as the font panel shows it.
        const kit::Font font = value.metaType() == QMetaType::fromType<kit::Font>() ? value.value<kit::Font>()
                                                                                     : kit::LayoutManager::defaultFont();
        text.addAttribute(kit::FontAttributeName, QVariant::fromValue(sender.convertFont(font)), r);
    }
}

void QBTextItem::convertAttributesWithSender(const kit::FontConversionSender& sender, MutableAttributedString& text)
{
    std::vector<std::pair<kit::Attributes, Range>> runs;
    for (qsizetype i = 0; i < text.length();) {
        Range r;
        kit::Attributes a = text.attributesAtIndex(i, &r);
        const Range clipped(i, std::min(r.maxRange(), text.length()) - i);
        if (clipped.length <= 0)
            break;
        runs.emplace_back(std::move(a), clipped);
        i = clipped.maxRange();
    }
    // The whole set of attributes is replaced, so one that the sender leaves out of its result is
    // gone from the run.
    for (const auto& [attributes, r] : runs)
        text.setAttributes(sender.convertAttributes(attributes), r);
}

void QBTextItem::convertFontWithSender(const kit::FontConversionSender& sender)
{
    applyToTexts([&sender](MutableAttributedString& text) { convertFontWithSender(sender, text); });
}

void QBTextItem::convertAttributesWithSender(const kit::FontConversionSender& sender)
{
    applyToTexts([&sender](MutableAttributedString& text) { convertAttributesWithSender(sender, text); });
}

void QBTextItem::fontAttributesInto(std::vector<kit::Font>& fonts) const
{
    forEachRun(*root(), kit::FontAttributeName, [&](const QVariant& v, Range) {
        // A run without a font of its own is set in the default font.
        const kit::Font font = v.metaType() == QMetaType::fromType<kit::Font>() ? v.value<kit::Font>()
                                                                                 : kit::LayoutManager::defaultFont();
        // Fonts are appended in order of first appearance, without repeats, and entries the caller
        // already had in the list count as seen.
        if (std::find(fonts.begin(), fonts.end(), font) == fonts.end())
            fonts.push_back(font);
    });
}

// ---- scripting

QStringList QBTextItem::colorFromScript() const
{
    return colorComponentsForScript(color());
}

void QBTextItem::setColorFromScript(const QStringList& components)
{
    // Components that give no colour leave the item as it was, with no redraw.
    if (const std::optional<kit::Color> c = colorFromScriptComponents(components)) {
        setColor(*c);
        updateDisplay();
    }
}

void QBTextItem::setTrackingInsideFromScript(bool on)
{
    setTrackingInside(on);
    updateDisplay();
}

// ---- XML

namespace {

// The root text of stored RTF: its tags turned into display form.
MutableAttributedString textFromRTF(const QByteArray& content)
{
    // Content that is empty or can't be read as RTF gives an empty text, so the caller gets a
    // usable text in either case.
    MutableAttributedString text;
    if (!content.isEmpty()) {
        if (std::optional<MutableAttributedString> read = kit::RTFReader::read(content))
            text = std::move(*read);
    }
    if (auto display = QBID3TagSubstitution::withLocalizedTagsFromID3(text); display && display->trackTag())
        text = MutableAttributedString(*display->trackTag());
    return text;
}

} // namespace

// Although const, this may create the storage: the first call after reading parses the pending
// RTF. It returns a reference to the member, so the pointer seen through it changes when the
// storage is exchanged; a caller that needs to keep the storage should copy the shared_ptr.
const std::shared_ptr<TextStorage>& QBTextItem::root() const
{
    if (pendingText_) {
        ReadText read = std::move(*pendingText_);
        pendingText_.reset();
        // As initWithDictionary would have made it at once: the text, no
        // ligatures along circles, then the colours' transparency.
        rootStorage_ = std::make_shared<TextStorage>(AttributedString(textFromRTF(read.rtf)));
        if (isCircularText())
            turnOffLigaturesIn(*rootStorage_);
        if (read.alpha) {
            rootStorage_->beginEditing();
            applyAlphaString(*rootStorage_, *read.alpha);
            rootStorage_->endEditing();
        }
        // Noted only after the ligature and alpha edits, so that these don't count as changes.
        // When the count or the storage differs later, unchangedReadText stops offering the stored
        // RTF.
        readStorage_ = rootStorage_.get();
        readChangeCount_ = rootStorage_->changeCount();
        readText_ = std::move(read);
    }
    return rootStorage_;
}

// Gives the stored text while it still matches the item: either it was never parsed, or the
// storage is the same object with the same change count. Null means the text has to be written
// from root(). Use the pointer before calling root(), which may move the pending text away and
// leave it dangling.
const QBTextItem::ReadText* QBTextItem::unchangedReadText() const
{
    if (pendingText_)
        return &*pendingText_;
    if (readText_ && readStorage_ == rootStorage_.get() && rootStorage_->changeCount() == readChangeCount_)
        return &*readText_;
    return nullptr;
}

bool QBTextItem::initWithDictionary(const Attributes& attributes, const QByteArray& content, QBPackageFiles& files)
{
    pendingText_.reset();
    readText_.reset();
    // The choice hangs on the attribute being present. Pictures come from the package files passed
    // to this call, so a text with pictures is built at once and can't wait.
    if (!attributes.contains(kAttachmentsAttribute)) {
        // Without pictures the text needs nothing from the package: it is
        // made when first asked for.
        setTextStorage(std::make_shared<TextStorage>());
        // This follows setTextStorage, which clears any pending text, and comes before
        // setAttributes, which adds the alpha value to it. The bytes are copied, so the item
        // doesn't depend on the buffer behind content.
        pendingText_ = ReadText{QByteArray(content.constData(), content.size()), std::nullopt};
        setAttributes(attributes);
        return true;
    }
    MutableAttributedString text = textFromRTF(content);
    const QString pictures = attributes.value(kAttachmentsAttribute);
    if (!pictures.isEmpty()) {
        // Entries are handled in order while the text grows, so a location counts the pictures
        // inserted before it. For the text ab and the entries 1=1.jpg,3=2.tiff, the first goes
        // between the letters; the text is then three characters long, and location 3 puts the
        // second at its end.
        for (const QString& entry : pictures.split(QLatin1Char(','))) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            bool ok = false;
            const qsizetype location = entry.left(eq).trimmed().toLongLong(&ok);
            const QString name = entry.mid(eq + 1);
            // A location from the file that lies outside the text read so
            // far is dropped, never put somewhere else.
            if (!ok || location < 0 || location > text.length())
                continue;
            std::shared_ptr<kit::ImageRep> rep;
            // A file named more than once in a package is decoded once. The shared representation
            // then leads imageFor to the same image.
            auto known = files.fileInfo.picturesByFileName.find(name);
            if (known != files.fileInfo.picturesByFileName.end()) {
                rep = known->second;
            } else {
                // Names are looked up among the package's own files only.
                auto file = files.files.constFind(name);
                if (file == files.files.constEnd())
                    continue;
                rep = kit::ImageRep::imageRepWithData(*file);
                if (!rep)
                    continue;
                files.fileInfo.picturesByFileName[name] = rep;
            }
            if (!rep)
                continue;
            std::shared_ptr<kit::Image> image = pictureLinks().imageFor(rep);
            text.replaceCharactersInRange(
                Range(location, 0),
                kit::attributedStringWithAttachment(kit::TextAttachment::attachmentWithImage(image)));
        }
        cleanUpAttachmentsInRange(text, Range(0, text.length()));
    }
    // setAttributes has to follow, because it applies the alpha value to the root storage put in
    // place here.
    initWithTextStorage(std::make_shared<TextStorage>(AttributedString(text)));
    setAttributes(attributes);
    return true;
}

void QBTextItem::setAttributes(const Attributes& attributes)
{
    QBGraphicsItem::setAttributes(attributes);
    // While the RTF is unread, the alpha value is only noted, and root() applies it after parsing.
    // Calling root() here would force the very parsing that initWithDictionary puts off.
    if (attributes.contains(kAlphaAttribute) && pendingText_) {
        pendingText_->alpha = attributes.value(kAlphaAttribute);
    } else if (attributes.contains(kAlphaAttribute)) {
        root()->beginEditing();
        applyAlphaString(*root(), attributes.value(kAlphaAttribute));
        root()->endEditing();
    }
    // Only the word true, in any case, switches it on and any other value switches it off, while a
    // missing attribute leaves the setting alone.
    if (isCircularText() && attributes.contains(kTrackInsideAttribute))
        setTrackingInside(attributes.value(kTrackInsideAttribute).compare(QLatin1String("true"), Qt::CaseInsensitive)
                          == 0);
}

std::optional<QString> QBTextItem::textArgumentStringRepresentation(QBPackageFiles& context)
{
    std::optional<QString> base = QBGraphicsItem::argumentStringRepresentation(context);
    QString s = base.value_or(QString());
    if (const ReadText* read = unchangedReadText()) {
        // The text as read, which held no pictures.
        if (read->alpha)
            s = QStringLiteral("%1 alpha=\"%2\"").arg(s, escapeAttributeString(*read->alpha));
        if (isCircularText() && trackingInside_)
            s = QStringLiteral("%1 trackinside=\"true\"").arg(s);
        return s;
    }
    const QString alpha = alphaString(*root());
    if (!alpha.isEmpty())
        s = QStringLiteral("%1 alpha=\"%2\"").arg(s, alpha);
    if (isCircularText() && trackingInside_)
        s = QStringLiteral("%1 trackinside=\"true\"").arg(s);
    const ImageAttachmentsByLocation pictures = imageAttachmentsIndexedByLocation(*root());
    QStringList entries;
    for (const auto& [location, image] : pictures) {
        std::shared_ptr<kit::ImageRep> rep = pictureLinks().repFor(image);
        if (!rep)
            continue;
        // The identity is the key in the table that context carries, so a picture used again is
        // not added a second time and keeps its first file name.
        const QString key = QString::number(rep->identity());
        QString name;
        auto written = context.fileInfo.fileNamesByPicture.find(key);
        if (written != context.fileInfo.fileNamesByPicture.end()) {
            name = written->second;
        } else {
            const std::optional<QByteArray> bytes = getImageData(*rep);
            const std::optional<QString> extension = getImageFileExtension(*rep);
            // A picture without bytes or a file extension gets neither a file nor an entry in the
            // attribute.
            if (!bytes || !extension)
                continue;
            // Counters are not shared between kinds: pictures are numbered
            // 1.jpg, 2.tiff, never 1.jpg and 1.tiff.
            for (int counter = 1;; ++counter) {
                // The dot belongs to the stem, so that 1. doesn't match 10.jpg. With 1.jpg and
                // 2.tiff present, the next picture takes the stem 3. whatever its kind.
                const QString stem = QStringLiteral("%1.").arg(counter);
                const bool taken = std::any_of(context.files.keyBegin(), context.files.keyEnd(),
                                               [&stem](const QString& file) { return file.startsWith(stem); });
                if (!taken) {
                    name = stem + *extension;
                    break;
                }
            }
            context.files.insert(name, *bytes);
            context.fileInfo.fileNamesByPicture[key] = name;
        }
        entries << QStringLiteral("%1=%2").arg(location).arg(name);
    }
    if (!entries.isEmpty())
        s = QStringLiteral("%1 attachments=\"%2\"").arg(s, entries.join(QLatin1Char(',')));
    // Each piece added above begins with a space to set it off from the base string. Without a
    // base, that first space is cut off.
    if (!base && s.startsWith(QLatin1Char(' ')))
        s.remove(0, 1);
    // No value, as opposed to an empty string, tells the caller that there were no arguments from
    // the base or the text.
    if (!base && s.isEmpty())
        return std::nullopt;
    return s;
}

std::optional<QString> QBTextItem::argumentStringRepresentation(QBPackageFiles& context)
{
    return textArgumentStringRepresentation(context);
}

bool QBTextItem::appendArgumentBytes(QByteArray& out, QBPackageFiles& context)
{
    const ReadText* read = unchangedReadText();
    // The byte route mirrors the unchanged branch of textArgumentStringRepresentation, with the
    // same attributes in the same order, so a change to one needs the other changed too. A text
    // that must be written anew, or an item without four points, takes the base class's route.
    if (!read || !hasFourPoints())
        return QBGraphicsItem::appendArgumentBytes(out, context);
    appendBytes(out, ' ');
    appendBaseArgumentBytes(out);
    if (read->alpha) {
        out += " alpha=\"";
        out += escapeAttributeString(*read->alpha).toUtf8();
        out += '"';
    }
    if (isCircularText() && trackingInside_)
        appendLiteral(out, " trackinside=\"true\"");
    return true;
}

std::optional<QString> QBTextItem::contentStringRepresentation(QBPackageFiles&)
{
    if (const ReadText* read = unchangedReadText())
        return QString::fromUtf8(read->rtf);
    // Turns tags from display form back into their stored form, the reverse of what happens on
    // reading. The result stays in a named variable because text below may refer into it; if there
    // is none, the root text is written as it stands.
    std::shared_ptr<WFTrackTag> stored = QBID3TagSubstitution::withID3SaveTagsFromLocalized(*root());
    const AttributedString& text = (stored && stored->trackTag()) ? *stored->trackTag() : *root();
    return QString::fromUtf8(kit::RTFWriter::write(text));
}

bool QBTextItem::appendEscapedContent(QByteArray& out, QBPackageFiles& context)
{
    if (const ReadText* read = unchangedReadText()) {
        // Escapes the stored bytes straight into the output, without the QString that
        // contentStringRepresentation would build.
        appendEscapedUtf8(out, read->rtf);
        return true;
    }
    return QBGraphicsItem::appendEscapedContent(out, context);
}

// ---- copying

void QBTextItem::copyTextTo(QBTextItem& target) const
{
    // Going through RTF gives the target a text built apart from the source's storage. The
    // pictures are put back separately, by location, from the source's own list. If the RTF can't
    // be read back, the copy starts out empty.
    std::optional<MutableAttributedString> text = kit::RTFReader::read(kit::RTFWriter::write(*root()));
    MutableAttributedString copy = text ? std::move(*text) : MutableAttributedString();
    setImageAttachmentsIndexedByLocation(copy, imageAttachmentsIndexedByLocation(*root()));
    // RTF keeps no transparency: the source's alpha string carries it over.
    const QString alpha = alphaString(*root());
    if (!alpha.isEmpty())
        applyAlphaString(copy, alpha);
    // setTextStorage also discards whatever text the target had read or pending, and turns
    // ligatures off again when the target is circular.
    target.setTextStorage(std::make_shared<TextStorage>(AttributedString(copy)));
    target.trackingInside_ = trackingInside_;
}

QBGraphicsItemPtr QBTextItem::copy() const
{
    QBGraphicsItemPtr item = QBGraphicsItem::copy();
    // The cast accepts derived classes as well, so an item of such a class gets its text copied
    // here too.
    if (auto* text = dynamic_cast<QBTextItem*>(item.get()))
        copyTextTo(*text);
    return item;
}
