// The drawing entry of a design, its track preview, element thumbnails and
// image data. Members of QBDesignDocument kept apart from the document's
// bookkeeping.
//
// Threads: everything here runs on the main thread. The thumbnail thread
// calls buildThumbForElement, which hands the rendering to the main thread
// and waits: the items (text items above all) use the text system and the
// document has no lock, so rendering the live document on a worker, or
// switching its current element there, would race with editing.
#include "model/QBDesignDrawing.h"

#include "model/services/QBElementThumbControllerInterface.h"
#include "model/QBElementThumbImage.h"
#include "model/services/WFImportControllerInterface.h"
#include "kit/foundation/MainThread.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/ui/TextView.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBGraphicsItem.h"
#include "model/services/QBShellServices.h"
#include "model/QBTagProcessor.h"
#include "model/services/QBTextItemHooks.h"
#include "model/WFTracks.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

using kit::AffineTransform;
using kit::Rect;
using kit::Size;

namespace {

// Text alignments as the text items keep them.
constexpr int kAlignLeft = 0;
constexpr int kAlignRight = 1;
constexpr int kAlignCenter = 2;
constexpr int kAlignJustified = 3;
constexpr int kAlignNatural = 4;

// The ghost copy of a dragged text box: its bounds in translucent blue.
constexpr float kGhostAlpha = 0.2f;
// Label outline widths: thumbnails (divided by the scale), image data.
constexpr float kThumbOutlineWidth = 0.75f;
constexpr float kImageOutlineWidth = 0.25f;
// Small labels are shown as if the largest label were this much smaller.
constexpr float kSmallLabelShrink = 0.7f;

// Null both for no item and for an item without the text hooks, so a non-null answer doubles as
// the test for a text item; callers must check it before use.
QBTextItemHooks* hooks(const QBGraphicsItemPtr& item)
{
    return item ? dynamic_cast<QBTextItemHooks*>(item.get()) : nullptr;
}

bool isTextBox(const QBGraphicsItemPtr& item)
{
    QBTextItemHooks* h = hooks(item);
    return h && h->isTextBox();
}

// Keeps list order, which the chain calls and the backward walk in prepareForDrawing receive
// unchanged.
QBObjectList textBoxesIn(const QBObjectList& items)
{
    QBObjectList boxes;
    for (const auto& item : items)
        if (isTextBox(item))
            boxes.push_back(item);
    return boxes;
}

// A box's chain among `boxes`; a box that answers no chain is its own.
QBObjectList chainOf(const QBGraphicsItemPtr& box, const QBObjectList& boxes)
{
    QBTextItemHooks* h = hooks(box);
    QBObjectList chain = h ? h->linkedItemsAmongObjects(boxes) : QBObjectList{};
    if (chain.empty())
        chain.push_back(box);
    return chain;
}

// A box that names no root counts as its own root, so for a real box the answer is not null and a
// lone box is handled as a chain of one.
QBGraphicsItemPtr rootOf(const QBGraphicsItemPtr& box, const QBObjectList& boxes)
{
    QBTextItemHooks* h = hooks(box);
    QBGraphicsItemPtr root = h ? h->rootAmongObjects(boxes) : nullptr;
    return root ? root : box;
}

// Compares the pointers, not the contents: two equal-looking items are still two entries.
bool contains(const QBObjectList& list, const QBGraphicsItemPtr& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

void addOnce(QBObjectList& list, const QBGraphicsItemPtr& item)
{
    if (!contains(list, item))
        list.push_back(item);
}

// Only a disc label has its hole size passed on to the outline; every other kind is outlined
// without one.
std::optional<QBHoleSize> outlineHole(const QBLabelSpec& spec, const QBDesignElement& element)
{
    if (spec.getType() == QBLabelSpec::disc())
        return element.holeSize();
    return std::nullopt;
}

} // namespace

// ---- drawing

void QBDesignDocument::drawIn(kit::View* view, int flags, const QBObjectList* doubleDrawItems,
                              const std::optional<AffineTransform>& transform)
{
    // Loading comes before the current element is fetched, because reading the package can change
    // which element that is. The local shared pointer then keeps the element alive until the
    // drawing ends.
    loadIfNecessary();
    const QBDesignElementPtr element = currentDesignElement_;
    if (!element)
        return;
    // Without a background colour no clip is added here. The thumbnail and image methods add a
    // clip of their own before they call this one.
    const QBLabelSpecPtr spec = currentLabelSpec();
    if (spec && element->backgroundColor())
        spec->addClip(std::nullopt, true, element->backgroundColor());

    const QBObjectList boxes = textBoxesIn(element->objectList());
    QBObjectList roots;
    // Collects the shrink-to-fit chains that need a new layout. One stale box is enough to list
    // its root, since the point size is fitted for the chain as a whole; with A-B-C linked and
    // only C stale, A is listed once and the search of that chain stops.
    for (const auto& root : rootedTextRectItems(true)) {
        for (const auto& box : chainOf(root, boxes)) {
            QBTextItemHooks* h = hooks(box);
            if (h && h->requiresDisplayComputation()) {
                addOnce(roots, root);
                break;
            }
        }
    }
    // While refits are deferred, the stale roots pile up in optimizedOutTextRects_ and this pass
    // draws the boxes as they are. The first draw without the flag adds them to the roots it found
    // itself and refits them all: A put off during a drag and B stale now give B, then A.
    if (flags & kQBDrawDeferTextRefit) {
        if (!optimizedOutTextRects_)
            optimizedOutTextRects_.emplace();
        for (const auto& root : roots)
            addOnce(*optimizedOutTextRects_, root);
        roots.clear();
    } else if (optimizedOutTextRects_) {
        for (const auto& root : *optimizedOutTextRects_)
            addOnce(roots, root);
        // Forgets the deferred roots once they are taken over, so the next ordinary draw does not
        // refit them again.
        optimizedOutTextRects_.reset();
    }

    // The order within a chain matters. Every box first drops its preview, then every box gets the
    // current processor, and only then is the size fitted, so the fit is made for the text that
    // will be shown and not for the bare tags.
    for (const auto& root : roots) {
        const QBObjectList chain = chainOf(root, boxes);
        for (const auto& box : chain)
            if (QBTextItemHooks* h = hooks(box))
                h->tagPreview(nullptr);
        const std::shared_ptr<QBTagProcessor> processor = computeTagProcessor();
        for (const auto& box : chain)
            if (QBTextItemHooks* h = hooks(box))
                h->tagPreview(processor);
        QBTextItemHooks* rootHooks = hooks(root);
        if (!rootHooks)
            continue;
        // Called on the root alone, which stands for its whole chain; the alignment pass that
        // follows goes box by box.
        rootHooks->reducePointSizeToFit(view, element.get());
        // The root's alignment sets the base for the chain, left when it reports none. With a
        // left-aligned root, the boxes that ask to oppose it are set right and the others are not
        // touched.
        const int base = rootHooks->previewAlignment().value_or(kAlignLeft);
        for (const auto& box : chain) {
            QBTextItemHooks* h = hooks(box);
            if (h && h->opposeTextAlignment())
                h->applyOpposingTextAlignment(view, element.get(), opposingAlignmentFor(base));
        }
    }

    // A copy: an item drawing itself must not disturb the walk.
    const QBObjectList items = element->objectList();
    for (const auto& item : items) {
        // The ghost is drawn whatever layer flags are set, and before the item itself, so the item
        // lies on top where they overlap. The saved graphics state keeps the transform and the
        // ghost colour from reaching the items that follow.
        if (doubleDrawItems && contains(*doubleDrawItems, item)) {
            kit::GraphicsContext::saveGraphicsState();
            if (transform)
                transform->concat();
            if (isTextBox(item)) {
                kit::Color::calibratedRGB(0, 0, 1, kGhostAlpha).set();
                item->boundsPath().fill();
            } else {
                item->drawIn(view, element.get());
            }
            kit::GraphicsContext::restoreGraphicsState();
        }
        // An item needs both its layer and the matching flag; one on a layer other than 0 or 1 is
        // not drawn by this test under any flags.
        if ((item->layer() == 0 && (flags & kQBDrawLayer0)) || (item->layer() == 1 && (flags & kQBDrawLayer1)))
            item->drawIn(view, element.get());
    }
}

void QBDesignDocument::drawIn(kit::View* view, int flags)
{
    drawIn(view, flags, nullptr, std::nullopt);
}

void QBDesignDocument::drawIn(kit::View* view)
{
    drawIn(view, kQBDrawBothLayers);
}

void QBDesignDocument::prepareForDrawing(kit::View* view)
{
    // Unlike drawIn, this does not read the package: it prepares the current element as it stands.
    const QBDesignElementPtr element = currentDesignElement_;
    if (!element)
        return;
    const QBObjectList items = element->objectList();
    for (const auto& item : items)
        if (!isTextBox(item))
            item->prepareForDrawing(view, element.get(), this);
    const QBObjectList boxes = textBoxesIn(items);
    QBObjectList waiting = boxes;
    // Works from the end of the list and takes a whole chain at a time. With boxes A, B, C and A
    // linked to B, C is prepared first, then B brings in the chain of A and B, and both leave the
    // waiting list together.
    while (!waiting.empty()) {
        const QBGraphicsItemPtr last = waiting.back();
        for (const auto& box : chainOf(last, boxes)) {
            box->prepareForDrawing(view, element.get(), this);
            waiting.erase(std::remove(waiting.begin(), waiting.end(), box), waiting.end());
        }
        // A chain that leaves out its own box must not loop for ever.
        waiting.erase(std::remove(waiting.begin(), waiting.end(), last), waiting.end());
    }
}

void QBDesignDocument::noMoreDrawingIn(kit::View* view)
{
    if (!currentDesignElement_)
        return;
    const QBObjectList items = currentDesignElement_->objectList();
    for (const auto& item : items)
        item->noMoreDrawingIn(view);
}

int QBDesignDocument::opposingAlignmentFor(int alignment)
{
    switch (alignment) {
    case kAlignLeft:
        return kAlignRight;
    case kAlignCenter:
        return kAlignCenter;
    case kAlignJustified:
        return kAlignJustified;
    case kAlignNatural:
        return kit::ParagraphStyle::defaultParagraphStyle().baseWritingDirection() == kit::WritingDirectionLeftToRight
                   ? kAlignLeft
                   : kAlignRight;
    // Right alignment ends up here and becomes left, as does any value outside the five known
    // ones.
    default:
        return kAlignLeft;
    }
}

QBObjectList QBDesignDocument::rootedTextRectItems(bool shrinkToFitOnly) const
{
    QBObjectList roots;
    if (!currentDesignElement_)
        return roots;
    const QBObjectList boxes = textBoxesIn(currentDesignElement_->objectList());
    for (const auto& box : boxes) {
        const QBGraphicsItemPtr root = rootOf(box, boxes);
        // Gives one entry per box, so roots repeat: a chain A-B-C yields A, A, A. Callers that
        // walk the chains of these roots must skip the boxes they have already seen.
        if (!shrinkToFitOnly) {
            roots.push_back(root);
            continue;
        }
        QBTextItemHooks* h = hooks(root);
        if (h && h->shrinkToFit())
            addOnce(roots, root);
    }
    return roots;
}

// ---- track preview

void QBDesignDocument::setTrackPreview(bool on, const std::optional<QString>& trackList)
{
    trackPreview_ = on;
    trackPreviewTrackList_ = trackList;
    // Must follow both assignments: the refresh drops the cached processor, and the new one is
    // built from the flag and the list name just stored.
    refreshTrackPreviewState();
}

bool QBDesignDocument::trackPreviewWith(std::optional<QString>* trackList) const
{
    if (trackList)
        *trackList = trackPreviewTrackList_;
    return trackPreview_;
}

std::shared_ptr<WFTracks> QBDesignDocument::choiceOfDraftTracks()
{
    if (WFImportControllerInterface* importer = WFImportControllerInterface::importController()) {
        std::shared_ptr<WFTracks> draft = importer->draftTracks();
        if (draft && draft->numberOfTracks() > 0)
            return draft;
    }
    return WFTracks::templateInstructionalTracks();
}

std::shared_ptr<QBTagProcessor> QBDesignDocument::computeTagProcessor()
{
    if (!trackPreview_)
        return nullptr;
    // The cached processor is kept until refreshTrackPreviewState drops it, so a change to the
    // tracks or the list name has no effect on it before that call.
    if (!tagProcessor_) {
        std::shared_ptr<WFTracks> tracks;
        // With no list name, a design list without tracks counts as missing and the draft or
        // sample tracks step in: 0 own tracks and a draft of 12 give the draft. A name that
        // matches neither known list leaves no tracks, and the processor is then built with an
        // empty tag list.
        if (!trackPreviewTrackList_)
            tracks = (tracks_ && tracks_->numberOfTracks() > 0) ? tracks_ : importedTracks();
        else if (*trackPreviewTrackList_ == QBTrackPreviewList::instructionalTracks())
            tracks = WFTracks::templateInstructionalTracks();
        else if (*trackPreviewTrackList_ == QBTrackPreviewList::draftTracks())
            tracks = choiceOfDraftTracks();
        tagProcessor_ = QBTagProcessor::tagProcessorWithTracks(tracks, tracks ? tracks->ID3Tags() : QStringList());
    }
    return tagProcessor_;
}

void QBDesignDocument::refreshTrackPreviewState()
{
    // Dropped before any item is visited, so the first computeTagProcessor call below builds a
    // fresh processor and the later ones share it.
    tagProcessor_.reset();
    if (!currentDesignElement_)
        return;
    const QBObjectList items = currentDesignElement_->objectList();
    for (const auto& item : items) {
        QBTextItemHooks* h = hooks(item);
        if (h && !h->isTextBox())
            h->tagPreview(computeTagProcessor());
    }
    const QBObjectList boxes = textBoxesIn(items);
    // The unfiltered roots repeat, once per box. For a chain of three boxes the loops make nine
    // visits, and this set lets three of them through, so each box is marked and previewed once.
    std::unordered_set<const QBGraphicsItem*> handled;
    for (const auto& root : rootedTextRectItems(false)) {
        for (const auto& box : chainOf(root, boxes)) {
            if (!handled.insert(box.get()).second)
                continue;
            if (QBTextItemHooks* h = hooks(box)) {
                h->needsRedisplayComputation();
                h->tagPreview(trackPreview_ ? computeTagProcessor() : nullptr);
            }
        }
    }
}

void QBDesignDocument::setTagProcessor(const std::shared_ptr<QBTagProcessor>& processor,
                                       const QBGraphicsItemPtr& textItem)
{
    QBTextItemHooks* h = hooks(textItem);
    if (!h)
        return;
    if (!h->isTextBox()) {
        h->tagPreview(processor);
        return;
    }
    const QBObjectList boxes =
        currentDesignElement_ ? textBoxesIn(currentDesignElement_->objectList()) : QBObjectList{};
    // Starts from the root, so the whole chain gets the processor whichever of its boxes was
    // passed in.
    for (const auto& box : chainOf(rootOf(textItem, boxes), boxes)) {
        if (QBTextItemHooks* b = hooks(box)) {
            b->needsRedisplayComputation();
            b->tagPreview(processor);
        }
    }
}

namespace {

// Ends in-place text editing so that the canvas takes the focus again;
// answers the canvas (none without a main window).
kit::View* canvasEndingEditing(bool removeFocus)
{
    kit::Window* window = QBShellServices::shared().applicationWindow();
    auto* canvas = QBShellServices::mainWindowObjectWithTag<kit::View>(kQBDesignCanvasTag);
    // Focus is moved only when a text view holds it; any other first responder is left alone. The
    // canvas is returned in either case, so the caller can redisplay it.
    if (removeFocus && window && dynamic_cast<kit::TextView*>(window->firstResponder())) {
        // The window refuses the focus when the text view will not give it up; ending the editing
        // by force then clears the way for the canvas.
        if (!window->makeFirstResponder(window))
            window->endEditingFor(nullptr);
        if (canvas)
            window->makeFirstResponder(canvas);
    }
    return canvas;
}

} // namespace

void QBDesignDocument::rePreviewFromTextItem(const QBGraphicsItemPtr& textItem, bool removeFocus)
{
    kit::View* canvas = canvasEndingEditing(removeFocus);
    // Uses the cached processor when there is one, so this is the lighter path for an edit to one
    // item. After a change of tracks rePreviewAllRemoveFocus is needed, since it rebuilds the
    // processor.
    setTagProcessor(computeTagProcessor(), textItem);
    if (canvas)
        canvas->setNeedsDisplay(true);
}

void QBDesignDocument::rePreviewAllRemoveFocus(bool removeFocus)
{
    kit::View* canvas = canvasEndingEditing(removeFocus);
    refreshTrackPreviewState();
    if (canvas)
        canvas->setNeedsDisplay(true);
}

// ---- thumbnails and image data

void QBDesignDocument::buildThumbForElement(const QBDesignElementPtr& element)
{
    if (!element)
        return;
    if (!kit::isMainThread()) {
        // The lambda shares ownership of the element but holds the document by a bare pointer, so
        // the caller must keep the document alive until this call returns.
        kit::performOnMainThread([this, element] { buildThumbForElement(element); }, true);
        return;
    }
    QBElementThumbControllerInterface* controller = QBElementThumbControllerInterface::elementThumbController();
    const QBLabelSpecPtr spec = element->labelSpec();
    if (!controller || !spec)
        return;
    const Size thumb = controller->thumbSize();
    const float W = thumb.width;
    const float H = thumb.height;
    // A side of 1 or less would give a scale of zero or below, and the scale is a divisor further
    // down. The negated form turns away NaN as well.
    if (!(W > 1) || !(H > 1))
        return;

    const QBDesignElementPtr remembered = currentDesignElement_;
    // Preparing, previewing and drawing all work on the current element, so the wanted one has to
    // take that place for the time being.
    setCurrentDesignElement(element);

    kit::Image image(thumb);
    image.lockFocus();
    {
        const Size max = QBLabelSpec::maxElementDimensions();
        const float w = spec->size().width;
        const float h = spec->size().height;
        // The scale comes from the largest label, not from this one, so thumbnails keep the
        // labels' relative sizes. For a 121 by 121 thumbnail and a largest label of 480 by 480 it
        // is 120 / 480 = 0.25.
        float s = std::min((W - 1) / max.width, (H - 1) / max.height);
        const bool small = w > h ? w < max.width / 2 : h < max.height / 2;
        // A label whose longer side is under half the maximum is enlarged. In the same example a
        // 200 by 100 label gets 120 / (0.7 * 480), about 0.357, and comes out about 71 wide
        // instead of 50.
        if (small)
            s = std::min((W - 1) / (kSmallLabelShrink * max.width), (H - 1) / (kSmallLabelShrink * max.height));
        AffineTransform t;
        t.scaleBy(s);
        // The shift is in label units because the scale is already in force. With W = 121 and s =
        // 0.25 the thumbnail is 484 units wide, so a label 480 wide is moved by 2.
        t.translate((W / s - w) / 2, (H / s - h) / 2);
        t.concat();
        spec->addClip(std::nullopt, false);

        kit::View scratch(Rect(0, 0, W, H));
        prepareForDrawing(&scratch);
        // Needed after the switch of element: it gives this element's text items a newly built
        // preview before they are drawn.
        refreshTrackPreviewState();
        drawIn(&scratch);
        noMoreDrawingIn(&scratch);

        kit::Color::blackColor().set();
        // Dividing by the scale cancels it: at s = 0.25 the pen is 3 label units wide, which comes
        // out as 0.75 in the thumbnail.
        spec->draw(outlineHole(*spec, *element), kThumbOutlineWidth / s);
    }
    image.unlockFocus();

    // An existing thumbnail object is refilled and not replaced, so whoever shares it gets the new
    // picture too.
    if (std::shared_ptr<QBElementThumbImage> holder = element->thumbnail()) {
        holder->updateThumbImage(image);
    } else {
        holder = QBElementThumbImage::elementThumbImage();
        holder->updateThumbImage(image);
        element->setThumbnail(holder);
    }

    setCurrentDesignElement(remembered);
    // Has to come after the switch back, since it works on the current element: the processor
    // built for the thumbnail is dropped and the restored element's items are previewed afresh.
    refreshTrackPreviewState();
}

std::optional<QByteArray> QBDesignDocument::bestImageRepresentationForSize(Size drawSize, Size imageSize,
                                                                           int imageType, QBDesignElementPtr element,
                                                                           const kit::BezierPath*, kit::View* view)
{
    const QBDesignElementPtr remembered = currentDesignElement_;
    // Only the preview type chooses an element by itself; for the other types a missing element
    // ends in no data.
    if (imageType == kQBDesignDocumentPreviewImage && !element)
        element = bestDesignElementForPreview();
    if (!element)
        return std::nullopt;
    const QBLabelSpecPtr spec = element->labelSpec();
    const float fw = imageSize.width;
    const float fh = imageSize.height;
    const float rw = drawSize.width;
    const float rh = drawSize.height;
    // Every early return lies before the current element is switched, so none of them has anything
    // to restore. NaN sizes fail these tests too.
    if (!spec || !(fw >= 1) || !(fh >= 1) || !(rw > 0) || !(rh > 0))
        return std::nullopt;
    const bool wasCurrent = element == remembered;
    setCurrentDesignElement(element);
    const bool opaque = imageType == kQBDesignDocumentPreviewImage || imageType == kQBDesignDocumentExportImage;

    kit::Image image(imageSize);
    image.lockFocus();
    {
        kit::Color::whiteColor().set();
        // JPEG cannot store transparency, so the images bound for it start out white; draft and
        // paper images become TIFF and get no fill.
        if (opaque)
            kit::rectFill(Rect(0, 0, fw, fh));
        const float w = spec->size().width;
        const float h = spec->size().height;
        AffineTransform t;
        // Shifted before scaling, so the offset is in image units. A 600 by 400 label drawn at 300
        // by 200 in a 400 by 300 image moves by 50 and 50 and is scaled by 300 / 600 = 0.5.
        t.translate((fw - rw) / 2, (fh - rh) / 2);
        t.scaleBy(std::max(rw, rh) / std::max(w, h));
        t.concat();
        spec->addClip(std::nullopt, imageType == kQBDesignDocumentPaperImage);

        kit::View scratch(Rect(0, 0, rw, rh));
        const bool canvasExists = QBShellServices::mainWindowObjectWithTag<kit::View>(kQBDesignCanvasTag) != nullptr;
        // The canvas has prepared the element it shows; anything else is
        // prepared here, and released again below so that no item keeps
        // state for the scratch view once it is gone.
        const bool prepared = !(canvasExists && wasCurrent);
        if (prepared)
            prepareForDrawing(&scratch);

        const bool oldPreview = trackPreview_;
        const std::optional<QString> oldList = trackPreviewTrackList_;
        // Paper and export images leave the name unset, so their text shows the design's own
        // tracks when it has some. The preview is switched on for every image type, whatever the
        // user's setting.
        std::optional<QString> list;
        if (imageType == kQBDesignDocumentPreviewImage)
            list = QBTrackPreviewList::instructionalTracks();
        else if (imageType == kQBDesignDocumentDraftImage)
            list = QBTrackPreviewList::draftTracks();
        setTrackPreview(true, list);
        drawIn(view ? view : &scratch);
        // Restored while the drawn element is still current, because the refresh reaches only that
        // element's items; after the switch back they would keep the tracks chosen for the image.
        setTrackPreview(oldPreview, oldList);

        if (prepared)
            noMoreDrawingIn(&scratch);

        kit::Color::blackColor().set();
        // The width is not divided by the scale here, so the outline grows and shrinks with the
        // label: at scale 0.5 it is 0.125 wide in the image.
        spec->draw(outlineHole(*spec, *element), kImageOutlineWidth);
    }
    image.unlockFocus();

    // Stays empty when no bitmap can be made from the image; the current element is put back in
    // that case too.
    std::optional<QByteArray> bytes;
    if (auto rep = kit::ImageRep::imageRepWithBitmap(image.bitmap())) {
        if (opaque) {
            kit::ImageRep::Properties properties;
            properties.compressionFactor = kQBDesignImageJPEGFactor;
            bytes = rep->representationUsingType(kit::ImageRep::FileType::JPEG, properties);
        } else {
            bytes = rep->TIFFRepresentation();
        }
    }
    setCurrentDesignElement(remembered);
    return bytes;
}

std::optional<QByteArray> QBDesignDocument::bestImageRepresentationForSize(Size size, int imageType,
                                                                           const QBDesignElementPtr& element,
                                                                           kit::View* view)
{
    // With equal sizes the centring offset is zero, so the drawing area is the whole image.
    return bestImageRepresentationForSize(size, size, imageType, element, nullptr, view);
}
