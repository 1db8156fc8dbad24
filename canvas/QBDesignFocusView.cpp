/*
 * Edits one label on screen: draws it with its items, selection marks and grid, and turns mouse,
 * key and menu input into undoable changes. setDocument() binds a document; a press then runs
 * through mouseDown(), mouseDragged() and mouseUp(), which share the state of the press and
 * register the undo step at the release. select() replaces the selection and lets
 * changedSelection() bring the Edit panel, layer and fonts into line. Undo steps go through
 * registerUndo(), which first shows the label they were made on. Changes of the item set are
 * enclosed by noMoreDrawingIn() and prepareForDrawing().
 */
#include "canvas/QBDesignFocusView.h"

#include "model/services/QBEditFunctionViewInterface.h"
#include "common/QBLocalizedString.h"
#include "common/QBNSColorExtensions.h"
#include "common/WFQuillmarkPrefs.h"
#include "model/services/WFImportControllerInterface.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/Application.h"
#include "kit/ui/KeyModifiers.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextView.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBCollector.h"
#include "model/QBDesignDrawing.h"
#include "model/QBGraphicsUtil.h"
#include "model/QBImageItem.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "controls/HVNSCursor.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBTextItemHooks.h"
#include "model/WFTracks.h"
#include "printing/WFPrintPaperView.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"
#include "text/QBTextView.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBID3TagSubstitution.h"
#include "model/WFTrackTag.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The defaults key for the current colour: applicationWillTerminate() writes it and
// bindCommonSteps() reads it back.
constexpr char kColorKey[] = "Color";
constexpr char kApplicationWillTerminate[] = "NSApplicationWillTerminateNotification";
constexpr char kCursorAngleKey[] = "angle";
constexpr char kMenuEditImage[] = "MenuEditImage";

// Turns away NaN, infinity, zero and negative values. Zoom factors are divided by and grid
// spacings are stepped with, so one such value would spread into the frame or keep a loop from
// moving on.
bool finitePositive(float v)
{
    return std::isfinite(v) && v > 0;
}

// The room the clip view has with the scrollers its scroll view shows now.
// Laid out in the room of both scrollers while none shows, a label that fits
// would sit a scroller's width off the centre, beside an empty strip.
std::optional<kit::Size> shownContentSize(const kit::View* clip)
{
    // The scroll view is expected as the parent of the clip view. Without one there are no
    // scrollers to allow for, and centerInView() falls back on contentSizeOfScrollView().
    const kit::ScrollView* scroll = clip ? dynamic_cast<const kit::ScrollView*>(clip->superview()) : nullptr;
    if (!scroll)
        return std::nullopt;
    return kit::ScrollView::contentSizeForFrameSize(scroll->frame().size, scroll->isHorizontalScrollerShown(),
                                                    scroll->isVerticalScrollerShown(), scroll->borderType());
}

// Pixels of the current context per user-space point.
float devicePixelsPerPoint()
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    // Without a painter the scale counts as 1, so gridPath() then measures the bare spacing
    // against one pixel.
    if (!context || !context->painter())
        return 1.0f;
    QPainter* painter = context->painter();
    const QTransform t = painter->combinedTransform();
    float ratio = 1.0f;
    if (painter->device())
        ratio = float(painter->device()->devicePixelRatioF());
    // The determinant is the factor by which areas grow, so its root is the factor for lengths,
    // whatever the rotation. A scale of 3 both ways gives 9 and so 3; on a device with ratio 2
    // that makes 6 pixels per point.
    const float scale = float(std::sqrt(std::abs(t.determinant())));
    return scale * ratio;
}

// Whether the notification's sender is `view` or one of its descendants. The
// sender is only compared by identity.
bool senderIsDescendantOf(const void* sender, const kit::View* view)
{
    if (!sender || !view)
        return false;
    // With multiple inheritance one object can have different addresses as a view, as a text view
    // and as the complete object. The sender is a bare pointer that may be any of these, so all
    // three are compared.
    const auto matches = [sender](const kit::View* v) {
        return static_cast<const void*>(v) == sender || dynamic_cast<const void*>(v) == sender
            || static_cast<const void*>(dynamic_cast<const kit::TextView*>(v)) == sender;
    };
    // Walks the view tree with a list of its own instead of recursion. The order of the visit does
    // not matter, as the answer is only yes or no.
    std::vector<const kit::View*> pending{view};
    while (!pending.empty()) {
        const kit::View* v = pending.back();
        pending.pop_back();
        if (matches(v))
            return true;
        for (const kit::View* child : v->subviews())
            pending.push_back(child);
    }
    return false;
}

} // namespace

QBDesignFocusView::QBDesignFocusView(kit::Rect frame) : kit::View(frame), guard_(std::make_unique<QObject>())
{
    // Taken before the observers are set, so the first change of the defaults is compared with a
    // real spacing.
    lastGridValue_ = gridSpacingSetting();
    setAutoresizesSubviews(true);
    observe();
    registerActions();
    registerAttributeAndClipboardActions();
    registerFontActions();
    registerForDraggedTypes(dragPasteboardTypes());
}

QBDesignFocusView::~QBDesignFocusView()
{
    // Observers, undo steps and item views all refer to this view by address, so each is withdrawn
    // here. The items give up their views before the document ends its drawing in this view, and
    // the document is let go last.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    if (kit::UndoManager* manager = undoManager())
        manager->removeAllActionsWithTarget(this);
    selection_.clear();
    iTransform_.reset();
    color_.reset();
    if (document_) {
        document_->makeObjectsPerformSelector([this](QBGraphicsItem& item) { item.resignViews(this); });
        document_->noMoreDrawingIn(this);
        document_.reset();
    }
}

void QBDesignFocusView::observe()
{
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const kit::Notification&) { applicationWillTerminate(); },
                       QString::fromLatin1(kApplicationWillTerminate));
    center.addObserver(this, [this](const kit::Notification&) { bleedDidChange(); },
                       QString::fromLatin1(WFPrintPaperViewBleedDidChange));
    // No sender is named, so text views outside this canvas report here too; textChange() sorts
    // them out.
    center.addObserver(this, [this](const kit::Notification& n) { textChange(n); },
                       QString::fromLatin1(kit::TextDidBeginEditingNotification));
    center.addObserver(this, [this](const kit::Notification&) { userDefaultsChanged(); },
                       QString(kit::kDefaultsDidChangeNotification));
    center.addObserver(this,
                       [this](const kit::Notification& n) {
                           const QVariant angle = n.userInfo.value(QString::fromLatin1(kCursorAngleKey));
                           if (angle.isValid())
                               notifyCursorAngle(angle.toFloat());
                       },
                       QString::fromLatin1(TEXTCURSORANGLENOTIFICATION));
    // The running application quits through Qt; the colour is written then.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, guard_.get(), [this] { applicationWillTerminate(); });
}

// ---- class values

kit::Color QBDesignFocusView::selectedOutlineColor()
{
    // drawSelection() gives this translucent blue to the outlines of the active layer's unselected
    // items; the selected ones get a grey there.
    return kit::Color::calibratedRGB(0, 0, 1, 0.3f);
}

// The steps act on a point in reverse: it is moved so that the pivot lies at the origin, turned,
// and moved back. The pivot itself stays put. With the pivot (50, 50) and 90 degrees, (60, 50)
// goes to (50, 60).
kit::AffineTransform QBDesignFocusView::rotateTransformWithAngleDegrees(float degrees, kit::Point point)
{
    kit::AffineTransform t;
    t.translate(point.x, point.y);
    t.rotateByDegrees(degrees);
    t.translate(-point.x, -point.y);
    return t;
}

float QBDesignFocusView::gridSpacingSetting()
{
    const auto defaults = kit::Defaults::standard();
    const QString key = QString::fromLatin1(QBQuillmarkPrefsGridlineEvery);
    // An unset key must be told from a stored zero, so the object is asked for before the number
    // is read.
    if (!defaults || !defaults->objectForKey(key).isValid())
        return kDefaultGridSpacing;
    const float value = defaults->floatForKey(key);
    // The preference pane stores what it is given; an unusable spacing
    // would never end the grid's loop.
    return finitePositive(value) ? value : kDefaultGridSpacing;
}

// ---- lookups

QBEditFunctionViewInterface* QBDesignFocusView::editFunctionView() const
{
    // The installed panel comes first, a panel found by its tag in this window second. The result
    // can be null, so callers have to check it.
    if (QBEditFunctionViewInterface* panel = QBEditFunctionViewInterface::editFunctionView())
        return panel;
    return QBShellServices::objectWithTag<QBEditFunctionViewInterface>(window(), kQBEditPanelTag);
}

kit::UndoManager* QBDesignFocusView::undoManager()
{
    kit::Window* w = window();
    // The undo manager belongs to the window. Outside a window there is none, and registerUndo()
    // then records nothing although the change itself takes place.
    return w ? w->undoManager() : nullptr;
}

QBLabelSpecPtr QBDesignFocusView::labelSpec() const
{
    return document_ ? document_->currentLabelSpec() : nullptr;
}

kit::Size QBDesignFocusView::labelSize() const
{
    if (const QBLabelSpecPtr spec = labelSpec())
        return spec->size();
    // A fixed square size answers when there is no label, so that zooming and centring still have
    // a size to work with.
    return kit::Size(kNoDocumentLabelSize, kNoDocumentLabelSize);
}

kit::Point QBDesignFocusView::specCenter() const
{
    const kit::Size s = labelSize();
    return kit::Point(s.width / 2, s.height / 2);
}

// ---- binding

void QBDesignFocusView::setDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    if (document && document == document_) {
        // Binding the same document again, as showElementOfStep() does after switching labels,
        // renews the views, the selection and the panel only. Zoom and undo stack stay, which the
        // path below resets.
        removeInternalFocusAndSelection();
        document_->noMoreDrawingIn(this);
        select({});
        setITransform(std::nullopt);
        document_->prepareForDrawing(this);
        bindCommonSteps();
        return;
    }

    trackStateNeedsRefreshing_ = true;
    if (document_) {
        // In-place editing ends while the old items still exist, then drawing ends, then the
        // document is let go. The select() that follows finds no document and skips
        // changedSelection(), which runs once further down with the new one.
        removeInternalFocusAndSelection();
        document_->noMoreDrawingIn(this);
        document_.reset();
    }
    select({});
    setITransform(std::nullopt);
    document_ = document;
    if (document_) {
        // A preferred kind of label is carried over to the new document if it has one. This has to
        // come before zoomToFit(), which measures the current label.
        if (const std::optional<QString> preferred = QBShellServices::shared().preferredElementType()) {
            if (!preferred->isEmpty() && document_->hasViewType(*preferred))
                document_->setCurrentNthDesignElementNamed(*preferred, 0);
        }
        document_->prepareForDrawing(this);
        zoomToFit();
    }
    changedSelection();
    if (kit::UndoManager* manager = undoManager()) {
        // The steps on the stack concern the former document's items, so they go. While an undo or
        // redo is running the manager is still working on that stack, and it is left alone.
        if (!manager->isUndoing() && !manager->isRedoing())
            manager->removeAllActions();
    }
    bindCommonSteps();
}

void QBDesignFocusView::bindCommonSteps()
{
    QBEditFunctionViewInterface* panel = editFunctionView();
    // Without a document only the hole control is reset; the steps below all need one.
    if (!document_) {
        if (panel)
            panel->setHoleSize(NOHOLE, false);
        setNeedsDisplay(true);
        return;
    }
    // The flag is set when a different document is bound, so binding the same one again does not
    // refresh the track state a second time.
    if (trackStateNeedsRefreshing_) {
        document_->refreshTrackPreviewState();
        trackStateNeedsRefreshing_ = false;
    }
    if (panel) {
        const QBLabelSpecPtr spec = labelSpec();
        panel->setHoleSize(document_->holeSize(), spec && spec->isCircular());
    }
    // Tracks just imported go to a design that has none yet (not undoable).
    const std::shared_ptr<WFTracks> tracks = document_->tracks();
    if (WFImportControllerInterface* import = WFImportControllerInterface::importController()) {
        if ((!tracks || tracks->numberOfTracks() == 0) && import->draftTracksFromImport()) {
            if (const std::shared_ptr<WFTracks> draft = import->draftTracks())
                document_->setTracks(draft);
        }
    }
    document_->setTrackPreview(true, std::nullopt);
    // The stored colour is read only while the view has none; later bindings keep the colour in
    // use. A missing or unreadable string gives black.
    if (!color_) {
        const auto defaults = kit::Defaults::standard();
        const QString stored = defaults ? defaults->stringForKey(QString::fromLatin1(kColorKey)) : QString();
        std::optional<kit::Color> parsed = stored.isEmpty() ? std::nullopt : colorWithString(stored);
        color_ = parsed ? *parsed : kit::Color::blackColor();
        if (panel) {
            panel->setColor(*color_);
            panel->changedLayer();
        }
    }
    setNeedsDisplay(true);
}

void QBDesignFocusView::refreshDocHasChanged()
{
    setNeedsDisplay(true);
}

void QBDesignFocusView::setFirstResponderHere()
{
    kit::Window* w = window();
    if (!w)
        return;
    // Giving the focus to the window first lets an in-place editor finish. If that is refused,
    // endEditingFor() ends the editing, and only then does the canvas take the focus.
    if (w->firstResponder() != this) {
        if (!w->makeFirstResponder(w))
            w->endEditingFor(nullptr);
        w->makeFirstResponder(this);
    }
}

void QBDesignFocusView::removeInternalFocusAndSelection()
{
    if (kit::Window* w = window()) {
        // The focus is taken only from a QBTextView; another kind of control in the window keeps
        // it. The inner selections of the items are cleared in either case.
        if (dynamic_cast<QBTextView*>(w->firstResponder()))
            setFirstResponderHere();
    }
    if (document_)
        document_->makeObjectsPerformSelector([](QBGraphicsItem& item) { item.clearSelection(); });
}

void QBDesignFocusView::releaseFocus()
{
    setFirstResponderHere();
    removeInternalFocusAndSelection();
}

void QBDesignFocusView::parentDidMoveToSuperView(kit::View* superview)
{
    if (QBEditFunctionViewInterface* panel = editFunctionView())
        panel->postFocusViewDidMoveToSuperview(superview);
    if (superview)
        setFirstResponderHere();
}

// ---- geometry

kit::Size QBDesignFocusView::contentSizeOfScrollView() const
{
    const kit::View* clip = superview();
    const kit::ScrollView* scroll = clip ? dynamic_cast<const kit::ScrollView*>(clip->superview()) : nullptr;
    // Both scrollers are counted as if shown, so a zoom chosen from this size still fits once they
    // appear. For placing the label, shownContentSize() counts just the scrollers that show now.
    if (scroll)
        return kit::ScrollView::contentSizeForFrameSize(scroll->frame().size, true, true, kit::NoBorder);
    if (clip)
        return clip->bounds().size;
    return frame().size;
}

void QBDesignFocusView::zoomToFit()
{
    const kit::Size label = labelSize();
    const kit::Size content = contentSizeOfScrollView();
    // m is the scale at which the label and 10 more points fit both ways. The zoom factor runs the
    // other way, label points per view point, and 1.05 leaves some air. A label of 290 by 190 in
    // 400 by 300: 400/300 = 1.33 is less than 300/200 = 1.5, so the zoom becomes about 0.79 and
    // the label shows some 368 points wide.
    const float m = std::min(content.height / (label.height + 10), content.width / (label.width + 10));
    if (!finitePositive(m))
        return;
    QBEditFunctionViewInterface* panel =
        QBShellServices::objectWithTag<QBEditFunctionViewInterface>(window(), kQBEditPanelTag);
    if (panel)
        panel->setZoom(1.05f / m);
    else
        centerInView(); // the zoom stays; the label is placed for the design and the room there is
}

void QBDesignFocusView::showZoom(float zoomFactor)
{
    // Through the Edit panel, as zoomToFit does, so that its slider shows it.
    QBEditFunctionViewInterface* panel =
        QBShellServices::objectWithTag<QBEditFunctionViewInterface>(window(), kQBEditPanelTag);
    if (panel)
        panel->setZoom(zoomFactor);
    else
        setZoom(zoomFactor);
}

void QBDesignFocusView::setZoom(float zoomFactor)
{
    // No content size yet, or a slider at its limit, must not reach the
    // frame as infinity or NaN.
    if (!finitePositive(zoomFactor))
        return;
    // A larger factor shows the label smaller, since centerInView() divides by it: at 2, a width
    // of 300 takes 150 points on screen.
    zoomFactor_ = zoomFactor;
    centerInView();
    setNeedsDisplay(true);
}

void QBDesignFocusView::centerInView()
{
    const kit::Size label = labelSize();
    const float z = zoomFactor_;
    // width, height and the origins are in label points, while content and the frame are in view
    // points; the zoom factor converts between them. kSurround adds a margin on both sides of the
    // label.
    float width = label.width + 2 * kSurround;
    float height = label.height + 2 * kSurround;
    float originX = -kSurround;
    float originY = -kSurround;
    const kit::View* clip = superview();
    const kit::Size content = shownContentSize(clip).value_or(contentSizeOfScrollView());
    if (!std::isfinite(content.width) || !std::isfinite(content.height))
        return;

    // The centre of what the clip view shows, in its own space.
    const kit::Rect visible = clip ? clip->bounds() : kit::Rect(kit::ZeroPoint, content);
    float frameX = 0;
    float frameY = 0;
    // With room to spare the canvas grows to fill it, half of the growth on each side, which keeps
    // the label in the middle. Example: 320 label points at zoom 2 take 160 of 400 view points, so
    // the growth is (400 - 160) * 2 = 480, the width 800, and the frame 800 / 2 = 400.
    if (content.width > width / z) {
        const float growth = (content.width - width / z) * z;
        width += growth;
        originX -= growth / 2;
    } else {
        // A canvas wider than the room keeps its size and is placed so that its middle lies at the
        // middle of what the clip view shows now.
        frameX = visible.midX() - (width / z) / 2;
    }
    if (content.height > height / z) {
        const float growth = (content.height - height / z) * z;
        height += growth;
        originY -= growth / 2;
    } else {
        frameY = visible.midY() - (height / z) / 2;
    }
    const kit::Rect newFrame(frameX, frameY, width / z, height / z);
    if (!std::isfinite(newFrame.origin.x) || !std::isfinite(newFrame.origin.y) || !finitePositive(newFrame.width())
        || !finitePositive(newFrame.height()))
        return;
    // Equal values are not set again, so a layout pass that leads back here through
    // resizeSubviewsWithOldSize() comes to rest. The bounds follow the frame, and the ratio of the
    // two sizes is the zoom factor.
    if (newFrame != frame())
        setFrame(newFrame);
    const kit::Rect newBounds(originX, originY, width, height);
    if (newBounds != bounds())
        setBounds(newBounds);
}

void QBDesignFocusView::resizeSubviewsWithOldSize(kit::Size)
{
    centerInView();
}

kit::Point QBDesignFocusView::convertPointFromView(kit::Point point, const kit::View* view) const
{
    // A null view means window coordinates, as mouse events carry them. Those are also taken
    // through the inverse of the display rotation that drawRect() stored; points from another view
    // are only converted.
    kit::Point p = convertPoint(point, view);
    if (!view && iTransform_)
        p = iTransform_->transformPoint(p);
    return p;
}

void QBDesignFocusView::setForegroundVisible(bool visible)
{
    foregroundVisible_ = visible;
    setNeedsDisplay(true);
}

void QBDesignFocusView::setBackgroundVisible(bool visible)
{
    backgroundVisible_ = visible;
    setNeedsDisplay(true);
}

void QBDesignFocusView::setLayer(int layer)
{
    if (layer != layer_) {
        layer_ = layer;
        // A selection whose last item lies on another layer is given up. When changedSelection()
        // calls with that item's own layer, the test fails, which keeps the two methods from
        // calling each other without end.
        if (!selection_.empty() && selection_.back()->layer() != layer)
            select({});
        setNeedsDisplay(true);
    }
    if (QBEditFunctionViewInterface* panel = editFunctionView())
        panel->setLayer(layer);
}

void QBDesignFocusView::toggleShowGrid()
{
    viewGrid_ = !viewGrid_;
    setNeedsDisplay(true);
}

void QBDesignFocusView::refreshIfDisplaysItem(const QBGraphicsItem* item)
{
    if (document_) {
        const QBObjectList& list = document_->currentObjectList();
        // An item of the label shown here marks this document changed and redraws the canvas; any
        // other item is left to the document that contains it.
        if (std::any_of(list.begin(), list.end(), [item](const QBGraphicsItemPtr& i) { return i.get() == item; })) {
            document_->updateChangeCount(kit::Document::ChangeDone, kInvalAllElementThumbs);
            setNeedsDisplay(true);
            return;
        }
    }
    QBDesignDocument::updateDocumentContaining(item);
}

void QBDesignFocusView::bleedDidChange()
{
    if (window())
        setNeedsDisplay(true);
}

void QBDesignFocusView::userDefaultsChanged()
{
    const float spacing = gridSpacingSetting();
    // The notification comes for other settings too. Only a new spacing counts, and it needs a
    // redraw only while the grid shows.
    if (spacing != lastGridValue_) {
        lastGridValue_ = spacing;
        if (viewGrid_)
            setNeedsDisplay(true);
    }
}

void QBDesignFocusView::notifyCursorAngle(float angleDegrees)
{
    // The view stays unrotated: the request is taken and nothing turns.
    float angle = angleDegrees;
    // While an item is edited in place its own rotation is taken off: a reported angle of 30 in an
    // item turned by 20 leaves 10.
    if (const QBGraphicsItemPtr item = itemWithFirstResponder()) {
        float rotation = 0;
        item->boundsWithRotation(&rotation);
        angle -= rotation;
    }
    setAngleDegreesRotation(angle);
}

void QBDesignFocusView::applicationWillTerminate()
{
    // Nothing is written as long as the view has no colour, so the stored one stays as it was.
    // This can run twice at the end, by notification and by Qt's signal, and then writes the same
    // value again.
    if (!color_)
        return;
    if (const auto defaults = kit::Defaults::standard())
        defaults->setObject(colorString(*color_), QString::fromLatin1(kColorKey));
}

// ---- selection

void QBDesignFocusView::select(const QBObjectList& items)
{
    // Replaced before changedSelection() runs, as that reads the new selection to set up the
    // panel. Without a document the panel is left as it is.
    selection_ = items;
    if (document_)
        changedSelection();
}

void QBDesignFocusView::changedSelection()
{
    // Both items of a pending link are dropped here, so code that still needs the pressed control
    // must not call select() first.
    selectMoreTextItem_.reset();
    controlItem_.reset();
    // A new selection calls off the choosing of a link target: the window stops sending mouse
    // moves and the arrow cursor returns.
    if (selectMoreTextMode_) {
        selectMoreTextMode_ = false;
        if (kit::Window* w = window())
            w->setAcceptsMouseMovedEvents(false);
        if (kit::ScrollView* scroll = enclosingScrollView())
            scroll->setDocumentCursor(kit::Cursor::arrowCursor());
        kit::Cursor::arrowCursor().set();
    }
    if (QBEditFunctionViewInterface* panel = editFunctionView()) {
        panel->setCropButtonEnabled(hasSingleCroppableImageSelected());
        panel->setMaskButtonEnabled(firstImageFilter());
        const QBGraphicsItemPtr box = firstTextBox();
        QBTextItemHooks* hooks = box ? dynamic_cast<QBTextItemHooks*>(box.get()) : nullptr;
        panel->setConstrainTextEnabled(hooks);
        auto* textBox = dynamic_cast<QBTextRectItem*>(box.get());
        panel->setConstrainText(textBox && textBox->constrainToEdge());
        panel->setShrinkToFitEnabled(hooks);
        panel->setShrinkToFit(hooks && hooks->shrinkToFit());
        panel->setOpposeTextAlignmentEnabled(hooks);
        panel->setOpposeTextAlignment(hooks && hooks->opposeTextAlignment());
        panel->setOverrideTextColorEnabled(hooks);
        panel->setOverrideTextColor(textBox && textBox->overrideTextColor());
        panel->setEnableChangeFormatChoice(hasSingleTextItemSelected());
        panel->setNumberOfItemsSelected(int(selection_.size()));
        if (!selection_.empty()) {
            if (const std::optional<kit::Color> c = selectedColor()) {
                panel->setColor(*c);
                _setColor(*c);
            }
            // 1 means that the shapes are filled, 0 that none is, and -1 that they differ or that
            // there is none. For 0 the width is shown only if the items share one, as
            // blendedSelectedStrokeWidth() answers -1 otherwise.
            const int fill = blendedSelectedFill();
            if (fill == 1) {
                panel->setFilled();
                _setFilled();
            } else if (fill == 0) {
                const float w = blendedSelectedStrokeWidth();
                if (w > 0) {
                    panel->setStrokeWidth(w);
                    _setNoFillStrokeWidth(w);
                } else {
                    panel->setUnknownFillAndStrokeWidth();
                }
            } else {
                panel->setUnknownFillAndStrokeWidth();
            }
        }
    }
    // The last selected item decides the active layer. It already lies on the layer passed, so
    // setLayer() does not clear the selection.
    if (!selection_.empty())
        setLayer(selection_.back()->layer());
    setFontManagerFont();
    // Only a mark; the next drawRect() has the window rebuild the cursor areas.
    needsCursorsUpdating_ = true;
}

int QBDesignFocusView::circularTextType() const
{
    QBEditFunctionViewInterface* panel = editFunctionView();
    return panel ? panel->circularTextType() : 0;
}

void QBDesignFocusView::registerActions()
{
    // Wraps a plain function as an action and drops the sender, which none of these commands
    // needs.
    const auto on = [this](const char* action, std::function<void()> fn) {
        registerAction(QString::fromLatin1(action), [fn](const kit::Sender&) { fn(); });
    };
    on("moveLeft:", [this] { genericMoveXBy(-1, 0, QStringLiteral("KeyNudgeLeft")); });
    on("moveRight:", [this] { genericMoveXBy(1, 0, QStringLiteral("KeyNudgeRight")); });
    // Up adds to y, since the label's y axis points upwards.
    on("moveUp:", [this] { genericMoveXBy(0, 1, QStringLiteral("KeyNudgeUp")); });
    on("moveDown:", [this] { genericMoveXBy(0, -1, QStringLiteral("KeyNudgeDown")); });
    // Both delete keys name the step "KeyDelete". The name has to be set after deleteSelection(),
    // which sets the one of the menu command.
    const auto deleteKey = [this] {
        if (!hasSelection())
            return;
        deleteSelection();
        setActionName(QStringLiteral("KeyDelete"));
    };
    on("deleteForward:", deleteKey);
    on("deleteBackward:", deleteKey);
    on("delete:", [this] { deleteSelection(); });
    on("selectAll:", [this] { selectAll(); });
    on("clearAll:", [this] { clearAll(); });
    on("moveToFront:", [this] { moveToFront(); });
    on("moveForward:", [this] { moveForward(); });
    on("moveBackward:", [this] { moveBackward(); });
    on("moveToBack:", [this] { moveToBack(); });
    on("lockSelection:", [this] { lockSelection(); });
    on("unlockAll:", [this] { unlockAll(); });
    on("toggleShowGrid:", [this] { toggleShowGrid(); });
    on("toggleSnapToGrid:", [this] { toggleSnapToGrid(); });
}

QBObjectList QBDesignFocusView::itemsSelectedBySelectionRect() const
{
    QBObjectList result;
    if (!document_)
        return result;
    // The collector gathers the items of the active layer that the band touches. drawSelection()
    // calls this for the preview and mouseUp() for the result, so what is marked during the drag
    // is what gets selected.
    QBCollector collector(selectionRect_.standardized(), zoomFactor_, layer_);
    for (const QBGraphicsItemPtr& item : document_->currentObjectList())
        item->addIfSelected(collector);
    result = collector.array();
    // The former selection is merged in. With A and B selected and a band over B and C, toggling
    // gives C and A, since B was in both; without toggling the result is B, C and A.
    for (const QBGraphicsItemPtr& item : selection_) {
        const auto found = std::find(result.begin(), result.end(), item);
        if (found != result.end()) {
            if (doToggle_)
                result.erase(found);
        } else {
            result.push_back(item);
        }
    }
    return result;
}

QBGraphicsItemPtr QBDesignFocusView::itemWithFirstResponder() const
{
    kit::Window* w = window();
    if (!w || !document_)
        return nullptr;
    // The first responder need not be a view; the window itself can hold the focus, as
    // setFirstResponderHere() arranges for a moment.
    const kit::View* responder = dynamic_cast<const kit::View*>(w->firstResponder());
    if (!responder)
        return nullptr;
    for (const QBGraphicsItemPtr& item : document_->currentObjectList()) {
        if (item->hasEditingView(responder))
            return item;
    }
    return nullptr;
}

// ---- undo glue

void QBDesignFocusView::registerUndo(std::function<void()> action)
{
    // A step that the manager runs calls a method of this class that registers its own inverse,
    // which the manager then files as the redo. Thus one method serves both directions.
    kit::UndoManager* manager = undoManager();
    if (!manager)
        return;
    // The undo stack outlives a look at the label grid, where another label
    // may become current; the steps change the current label's items.
    std::weak_ptr<QBDesignElement> made;
    // pinned tells two cases apart that both leave an empty weak pointer: a step made without a
    // label still runs, but a step whose label is gone must do nothing.
    const bool pinned = document_ && document_->currentDesignElement();
    if (pinned)
        made = document_->currentDesignElement();
    manager->registerUndo(this, [this, pinned, made, action = std::move(action)] {
        if (!pinned || showElementOfStep(made.lock()))
            action();
    });
}

bool QBDesignFocusView::showElementOfStep(const QBDesignElementPtr& element)
{
    if (!document_ || !element)
        return false;
    if (element == document_->currentDesignElement())
        return true;
    const auto& elements = document_->enumerateDesignElements();
    // A label removed from the document can still be kept alive elsewhere, so it is looked for
    // among the present ones; if it is missing, the step is not run.
    if (std::find(elements.begin(), elements.end(), element) == elements.end())
        return false;
    // The label is made current before setDocument() is called with the same document, which then
    // only renews views and selection and leaves the undo stack alone.
    document_->setCurrentDesignElement(element);
    QBShellServices::shared().setPreferredElementType(element->name());
    setDocument(document_);
    return true;
}

void QBDesignFocusView::setActionName(const QString& localizedKey)
{
    if (kit::UndoManager* manager = undoManager())
        manager->setActionName(QBLocalizedString(localizedKey));
}

void QBDesignFocusView::markChanged(int thumbnailMode)
{
    if (!document_)
        return;
    kit::UndoManager* manager = undoManager();
    // An undo counts the change back, whereas a redo counts as a change again, so the count
    // returns to where it was before the step.
    const bool undoing = manager && manager->isUndoing();
    document_->updateChangeCount(undoing ? kit::Document::ChangeUndone : kit::Document::ChangeDone, thumbnailMode);
}

void QBDesignFocusView::doNSChange()
{
    if (!document_)
        return;
    // This method and undoNSChange() register each other, so the start of a text edit counts as
    // one change that undo takes back and redo makes again.
    document_->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    registerUndo([this] { undoNSChange(); });
    kit::UndoManager* manager = undoManager();
    // Only a redo needs the redraw here: on the first call the text view is just beginning to
    // edit.
    if (manager && manager->isRedoing())
        setNeedsDisplay(true);
}

void QBDesignFocusView::undoNSChange()
{
    if (!document_)
        return;
    document_->updateChangeCount(kit::Document::ChangeUndone, kInvalCurrentElementThumb);
    registerUndo([this] { doNSChange(); });
    setNeedsDisplay(true);
}

void QBDesignFocusView::textChange(const kit::Notification& notification)
{
    if (notification.name != QLatin1String(kit::TextDidBeginEditingNotification))
        return;
    // The canvas itself is ruled out first, because the search below starts with it and would find
    // it. What remains are the editors inside it.
    if (notification.object == static_cast<const void*>(this))
        return;
    if (senderIsDescendantOf(notification.object, this))
        doNSChange();
}

void QBDesignFocusView::setTracks(const std::shared_ptr<WFTracks>& tracks)
{
    if (!document_)
        return;
    for (const QBGraphicsItemPtr& item : document_->currentObjectList()) {
        if (dynamic_cast<QBTextItemHooks*>(item.get()))
            item->assignViews(this, nullptr);
    }
    markChanged(kInvalAllElementThumbs);
    // Kept before it is replaced: the undo step calls this method with it. The preview is switched
    // off for the exchange of the tracks and on again afterwards, so that it is made from the new
    // ones.
    const std::shared_ptr<WFTracks> present = document_->tracks();
    registerUndo([this, present] { setTracks(present); });
    document_->setTrackPreview(false, std::nullopt);
    document_->setTracks(tracks);
    document_->setTrackPreview(true, std::nullopt);
    setNeedsDisplay(true);
}

void QBDesignFocusView::setTracksNotification(const kit::Notification& notification)
{
    // The object is the track list just imported, which the import
    // controller holds as its draft; it is only compared, never followed.
    WFImportControllerInterface* import = WFImportControllerInterface::importController();
    const std::shared_ptr<WFTracks> tracks = import ? import->draftTracks() : nullptr;
    if (tracks && notification.object == static_cast<const void*>(tracks.get()))
        setTracks(tracks);
}

void QBDesignFocusView::changeImageRepFor(const ImageRepSnapshot& snapshot)
{
    auto* image = dynamic_cast<QBImageItem*>(snapshot.item.get());
    if (!image || !document_)
        return;
    markChanged(kInvalCurrentElementThumb);
    // Picture and points are captured before either is replaced. The undo step passes them to this
    // same method, so undo and redo are one exchange of the two states.
    ImageRepSnapshot present{snapshot.item, image->imageRep(), snapshot.item->points()};
    image->setImageRep(snapshot.rep);
    // Passes no more points than the snapshot holds or the item reports: 4 stored points for an
    // item with 2 give 2. An item that reports none gets all the stored ones.
    const int count = std::min<int>(int(snapshot.points.size()), std::max(snapshot.item->nControlPoints(), 0));
    snapshot.item->setControlPoints(snapshot.points.data(), count > 0 ? count : int(snapshot.points.size()));
    registerUndo([this, present] { changeImageRepFor(present); });
    setActionName(QString::fromLatin1(kMenuEditImage));
    setNeedsDisplay(true);
}

// ---- responder

bool QBDesignFocusView::acceptsFirstResponder()
{
    // When an item's editor has the focus, the press that brings the focus back here only ends the
    // editing: mouseDown() then selects and creates nothing, mouseDragged() returns, and mouseUp()
    // clears the flag.
    skipNextClick_ = itemWithFirstResponder() != nullptr;
    return true;
}

bool QBDesignFocusView::becomeFirstResponder()
{
    isResponder_ = true;
    setNeedsDisplay(true);
    // Back from editing a text in place: the font panel follows the
    // selection again.
    if (document_)
        setFontManagerFont();
    return kit::View::becomeFirstResponder();
}

bool QBDesignFocusView::resignFirstResponder()
{
    isResponder_ = false;
    setNeedsDisplay(true);
    return kit::View::resignFirstResponder();
}

void QBDesignFocusView::viewWillMoveToSuperview(kit::View* newSuperview)
{
    if (newSuperview)
        return;
    // Leaving the view tree: the items give up their views here.
    if (document_) {
        document_->makeObjectsPerformSelector([this](QBGraphicsItem& item) { item.resignViews(this); });
        // Emptied directly and not through select(), so changedSelection() does not set up the
        // panel from a view that is leaving.
        selection_.clear();
        document_->noMoreDrawingIn(this);
    }
    // Undo records name this canvas; they must not outlive its place.
    if (kit::UndoManager* manager = undoManager(); manager && !undoKeptByContainer_)
        manager->removeAllActionsWithTarget(this);
}

void QBDesignFocusView::viewWillMoveToWindow(kit::Window* newWindow)
{
    // Undo records name this canvas; none may outlive its place in the window.
    if (!newWindow && !undoKeptByContainer_) {
        if (kit::UndoManager* manager = undoManager())
            manager->removeAllActionsWithTarget(this);
    }
}

void QBDesignFocusView::viewDidMoveToSuperview()
{
    parentDidMoveToSuperView(superview());
}

void QBDesignFocusView::resetCursorRects()
{
    discardCursorRects();
    // While a link target is chosen the join cursor has to hold over the items as well, and a tool
    // that does not select has no use for their handles.
    if (selectMoreTextMode_ || !paletteItemSelects())
        return;
    for (const QBGraphicsItemPtr& item : selection_)
        item->resetCursorRects(*this, zoomFactor_);
}

// ---- drawing

void QBDesignFocusView::drawRect(kit::Rect dirtyRect)
{
    // The order matters: the ground, the clipped label with its items, the selection marks, and
    // the grid on top. The rotation is set up first, so that it applies to all of these.
    currentTransform_ = kit::AffineTransform();
    if (!document_)
        return;
    const QBLabelSpecPtr spec = labelSpec();
    if (!spec)
        return;
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    if (!context)
        return;

    const kit::Point c = specCenter();
    if (displayAngleDegreesRotation_ != 0) {
        currentTransform_ = rotateTransformWithAngleDegrees(displayAngleDegreesRotation_, c);
        currentTransform_.concat();
    }
    // The inverse is kept for convertPointFromView(), which leads mouse points back into the
    // unrotated label. Without a rotation it is the identity.
    kit::AffineTransform inverse = currentTransform_;
    if (inverse.invert())
        iTransform_ = inverse;

    // During a live resize the picture made at its start is scaled into place instead of drawing
    // the items for each new size.
    const bool fromCache = inLiveResize() && !displayCache_.isNull();
    context->save();
    backgroundColor().set();
    kit::BezierPath::fillRect(bounds());
    spec->addClip(std::nullopt, true);
    if (fromCache) {
        const float b = QBLabelSpec::bleed();
        const kit::Size s = labelSize();
        context->drawBitmap(displayCache_, QRectF(0, 0, displayCache_.width(), displayCache_.height()),
                            kit::Rect(-b, -b, s.width + 2 * b, s.height + 2 * b),
                            kit::CompositingOperation::SourceAtop, 1.0f);
    } else {
        drawLabelAndItems(false);
    }
    // Pairs with the save inside drawLabelAndItems(), if that ran, because it has already restored
    // the state saved above.
    context->restore();
    context->save();
    // Marks belong on the screen only, not in print. The resize picture already contains them.
    if (!fromCache && kit::View::isDrawingToScreen())
        drawSelection();
    // The flag is cleared before the window is told, so the request is made once for each change.
    if (needsCursorsUpdating_) {
        needsCursorsUpdating_ = false;
        if (kit::Window* w = window())
            w->invalidateCursorRectsForView(this);
    }
    context->restore();
    if (viewGrid_)
        drawGrid(dirtyRect);
}

void QBDesignFocusView::drawLabelAndItems(bool intoCache)
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    const QBLabelSpecPtr spec = labelSpec();
    // The caller must have saved the graphics state. It is restored after the outline is drawn,
    // which ends the label's clip for the wash, and a new one is saved that the caller restores.
    const float b = QBLabelSpec::bleed();
    const kit::Size s = labelSize();
    // The resize picture covers the label and its bleed only: 300 by 200 with a bleed of 9 gives
    // an area of 318 by 218 from (-9, -9).
    const kit::Rect area = intoCache ? kit::Rect(-b, -b, s.width + 2 * b, s.height + 2 * b) : bounds();

    kit::Color::whiteColor().set();
    kit::BezierPath::fillRect(area);
    // Layer 1 is the foreground and layer 0 the background; a hidden one leaves its flag out.
    int flags = (foregroundVisible_ ? kQBDrawLayer1 : 0) + (backgroundVisible_ ? kQBDrawLayer0 : 0);
    if (intoCache) {
        document_->drawIn(this, flags + kQBDrawDeferTextRefit);
    } else if (optionDragging_ && editTransform_) {
        // In an Option-drag the items themselves follow the mouse. The document gets the selection
        // and the way back to its former place, so that the originals can be shown there too.
        kit::AffineTransform inverse = *editTransform_;
        if (inverse.invert())
            document_->drawIn(this, flags + kQBDrawDeferTextRefit, &selection_, inverse);
        else
            document_->drawIn(this, flags + kQBDrawDeferTextRefit);
    } else {
        // Fitting text anew at each mouse step is put off while something is dragged; the first
        // draw after the release goes without the flag.
        if (dragging_ || controlPointItem_)
            flags += kQBDrawDeferTextRefit;
        document_->drawIn(this, flags);
    }
    const bool disc = spec->getType() == QBLabelSpec::disc();
    kit::Color::blackColor().set();
    spec->draw(disc ? std::optional<QBHoleSize>(document_->holeSize()) : std::nullopt);
    context->restore();

    // The bleed: what prints past the label's edges shows washed out.
    context->save();
    // Only discs have a hole. For a large one, outside of the resize picture, the outline is asked
    // for in another form, so that the wash meets the core ring.
    const bool largeHole = disc && QBEqualHoleSize(document_->holeSize(), LARGEHOLE);
    // Outside the label (the core ring's inner edge for a large hole), and
    // within the label grown by the bleed.
    const kit::BezierPath outside = spec->pathViaRect(area, 0.0f, !(largeHole && !intoCache), -1, std::nullopt);
    const kit::BezierPath grown = spec->pathViaRect(std::nullopt, b, true, -1, std::nullopt);
    const kit::Color wash = kit::Color::calibratedWhite(1.0f, 0.6f);
    if (intoCache || !drawWashFromImage(outside, grown, area, wash)) {
        outside.addClip();
        grown.addClip();
        wash.set();
        kit::BezierPath::fillRect(area);
    }
}

bool QBDesignFocusView::drawWashFromImage(const kit::BezierPath& outside, const kit::BezierPath& grown,
                                          kit::Rect area, const kit::Color& wash)
{
    // Tells the caller whether the wash is done. With false the caller clips and fills directly,
    // which is the way for printing and for a painter whose shadow, blending or opacity would not
    // suit a ready image.
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    QPainter* painter = ctx ? ctx->painter() : nullptr;
    QPaintDevice* device = painter ? painter->device() : nullptr;
    if (!device || !ctx->isDrawingToScreen() || painter->viewTransformEnabled() || ctx->shadow() ||
        ctx->compositingOperation() != kit::CompositingOperation::SourceOver || painter->opacity() != 1.0)
        return false;
    // On screen the wash comes from an image of it, made again only when the
    // label's shape, the zoom, the scroll position or the device changes:
    // clipping to the two outlines rasterises each over the whole canvas,
    // which cost a quarter of a canvas draw. The image holds what the clipped
    // fill leaves on a transparent ground, so drawing it over the canvas
    // blends the same colour with the same coverage.
    const QTransform toDevice = ctx->currentTransform().toQTransform() * ctx->baseTransform();
    const qreal ratio = device->devicePixelRatioF();
    const QRectF deviceArea(0, 0, device->width() / ratio, device->height() / ratio);
    const kit::Rect g = grown.bounds().intersection(area);
    if (g.isEmpty())
        return true; // the fill would be clipped away whole
    // Two units more on each side leave room for softened edges. Cutting at the device's area
    // keeps the image small at a high zoom, where the label reaches far outside the window.
    const QRect pixels = toDevice.mapRect(QRectF(g.minX(), g.minY(), g.width(), g.height()))
                             .adjusted(-2, -2, 2, 2)
                             .intersected(deviceArea)
                             .toAlignedRect();
    if (pixels.isEmpty())
        return true;
    WashCache& cache = washCache_;
    const QPainter::RenderHints hints = painter->renderHints();
    // Whatever influences the pixels has to be compared here. An input left out would leave an
    // outdated wash on the screen after it changed.
    if (cache.image.isNull() || cache.toDevice != toDevice || cache.pixels != pixels || cache.ratio != ratio ||
        cache.hints != hints || !(cache.colour == wash) || !(cache.fillArea == area) || !(cache.outside == outside) ||
        !(cache.grown == grown)) {
        // The old image goes before the new one is made, so a failure below leaves an empty cache
        // and not an outdated one.
        cache = WashCache();
        QImage image(int(std::ceil(pixels.width() * ratio)), int(std::ceil(pixels.height() * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return false;
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            // The enclosing block ends this painter before the image is put into the cache; an
            // image should not be shared while it is still painted on.
            QPainter p(&image);
            // The added translation brings the top left corner of the region to (0, 0) of the
            // image, which covers that region only.
            auto made = kit::GraphicsContext::forPainter(
                &p, toDevice * QTransform::fromTranslate(-pixels.left(), -pixels.top()), true);
            if (!made)
                return false;
            // Exactly the canvas painter's hints (the context turned some on).
            p.setRenderHints(p.renderHints(), false);
            p.setRenderHints(hints, true);
            kit::GraphicsContext::Scope scope(made.get());
            outside.addClip();
            grown.addClip();
            wash.set();
            kit::BezierPath::fillRect(area);
        }
        cache = WashCache{image, outside, grown, area, wash, toDevice, pixels, ratio, hints};
    }
    painter->save();
    // The image is laid out in device coordinates already, so the canvas transform is taken off;
    // otherwise zoom and scroll position would apply twice.
    painter->setWorldTransform(QTransform());
    painter->drawImage(pixels.topLeft(), cache.image);
    painter->restore();
    return true;
}

void QBDesignFocusView::drawSelection()
{
    if (!document_)
        return;
    const QBDesignElementPtr element = document_->currentDesignElement();
    // The default line width is shared by all drawing, so it is kept here and put back at the end.
    const float savedWidth = kit::BezierPath::defaultLineWidth();
    if (hasSelectionRect_) {
        kit::BezierPath::setDefaultLineWidth(0.2f);
        // Shows in advance which items the release would select.
        if (paletteItemSelects()) {
            for (const QBGraphicsItemPtr& item : itemsSelectedBySelectionRect())
                item->drawSelection(element.get(), zoomFactor_);
        }
        const kit::Rect band = selectionRect_.standardized();
        kit::Color::calibratedWhite(0.95f, 0.6f).set();
        kit::BezierPath::fillRect(band);
        kit::Color::calibratedWhite(0.95f, 0.8f).set();
        kit::BezierPath::strokeRect(band);
    } else if (!selection_.empty()) {
        kit::BezierPath::setDefaultLineWidth(0.2f);
        if (isResponder_)
            kit::Color::calibratedRGB(0.48f, 0.75f, 0.93f, 0.9f).set();
        else
            kit::Color::calibratedWhite(0.75f, 0.6f).set();
        for (const QBGraphicsItemPtr& item : selection_)
            item->drawSelection(element.get(), zoomFactor_);
    }
    // The centre marks appear only while the button is down and something is moved, edited or
    // drawn, as a help for lining things up.
    const bool tracking = mouseIsDown_ && (dragging_ || potentiallyDragging_ || editTransform_ || newCreateItem_);
    const kit::Color cross = kit::Color::calibratedRGB(0, 0, 1, 0.7f);
    // -1 matches no item, so a hidden active layer gets no outlines.
    int outlineLayer = -1;
    if ((layer_ == 0 && backgroundVisible_) || (layer_ == 1 && foregroundVisible_))
        outlineLayer = layer_;
    for (const QBGraphicsItemPtr& item : document_->currentObjectList()) {
        if (item->layer() != outlineLayer)
            continue;
        const bool selected = std::find(selection_.begin(), selection_.end(), item) != selection_.end();
        item->drawSelectionOutline(element.get(),
                                   selected ? kit::Color::calibratedWhite(0.75f, 0.6f) : selectedOutlineColor(),
                                   selected);
        if (tracking) {
            cross.set();
            item->drawCenterCrossHair();
        }
    }
    // The box under the mouse that a click would link to is filled with a light tint.
    if (selectMoreTextItem_) {
        if (const std::optional<kit::BezierPath> outline = selectMoreTextItem_->selectionOutlinePath(element.get())) {
            kit::Color::calibratedWhite(0.95f, 0.6f).set();
            outline->fill();
        }
    }
    if (newCreateItem_) {
        // An item being drawn is not in the document yet. It is therefore prepared, drawn and
        // released within this pass; mouseUp() adds it.
        newCreateItem_->prepareForDrawing(this, element.get(), document_.get());
        newCreateItem_->drawIn(this, element.get());
        newCreateItem_->drawSelection(element.get(), zoomFactor_);
        newCreateItem_->noMoreDrawingIn(this);
        cross.set();
        newCreateItem_->drawCenterCrossHair();
    }
    if (tracking) {
        cross.set();
        if (const QBLabelSpecPtr spec = labelSpec())
            spec->drawCenterCrossHairs();
    }
    kit::BezierPath::setDefaultLineWidth(savedWidth);
}

std::optional<kit::BezierPath> QBDesignFocusView::gridPath(float spacing, float pixelsPerPoint) const
{
    const float g = finitePositive(spacing) ? spacing : kDefaultGridSpacing;
    // Lines closer than a device pixel would only grey the label over and
    // could take without end to draw.
    if (!(g * pixelsPerPoint >= 1.0f))
        return std::nullopt;
    const kit::Rect b = bounds();
    const kit::Point c = specCenter();
    kit::BezierPath path;
    // Starts one step beyond the left edge, on the lattice that has a line through the label's
    // centre. With the centre at 50, the edge at -20 and a spacing of 30: trunc(70 / 30) + 1 = 3,
    // so the start is -40 and the lines follow at -10, 20, 50, 80. gridSnap() uses the same
    // lattice.
    double x = c.x - (std::trunc((c.x - b.minX()) / g) + 1) * g;
    for (; x < b.maxX(); x += g) {
        path.moveToPoint(kit::Point(float(x), b.minY()));
        path.lineToPoint(kit::Point(float(x), b.maxY()));
    }
    // The same for the level lines. The position is a double so that many additions of the spacing
    // do not let it drift.
    double y = c.y - (std::trunc((c.y - b.minY()) / g) + 1) * g;
    for (; y < b.maxY(); y += g) {
        path.moveToPoint(kit::Point(b.minX(), float(y)));
        path.lineToPoint(kit::Point(b.maxX(), float(y)));
    }
    return path;
}

void QBDesignFocusView::drawGrid(kit::Rect)
{
    const float g = gridSpacingSetting();
    // Kept so that userDefaultsChanged() redraws only when the spacing differs from the one last
    // drawn.
    lastGridValue_ = g;
    std::optional<kit::BezierPath> path = gridPath(g, devicePixelsPerPoint());
    if (!path)
        return;
    path->setLineWidth(0.1f);
    const kit::Color colour = kit::Color::calibratedWhite(0.5f, 0.5f);
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    QPainter* painter = ctx ? ctx->painter() : nullptr;
    QPaintDevice* device = painter ? painter->device() : nullptr;
    // Print and other targets get real strokes, which stay sharp at their resolution; the image
    // below suits the screen only.
    if (!device || !ctx->isDrawingToScreen() || painter->viewTransformEnabled()) {
        colour.set();
        path->stroke();
        return;
    }
    // On screen the grid comes from an image of it, made again only when the
    // spacing, the zoom, the scroll position or the device changes. Stroked
    // each time, its thin lines cost most of a canvas draw: the raster engine
    // hands their many short spans to its thread pool batch by batch.
    const QTransform toDevice = ctx->currentTransform().toQTransform() * ctx->baseTransform();
    const qreal ratio = device->devicePixelRatioF();
    const QRectF deviceArea(0, 0, device->width() / ratio, device->height() / ratio);
    const kit::Rect b = path->bounds();
    // The grid's area in device coordinates, with two units more for line edges and cut to the
    // device, so that the image does not grow with the zoom.
    const QRect area = toDevice.mapRect(QRectF(b.minX(), b.minY(), b.width(), b.height()))
                           .adjusted(-2, -2, 2, 2)
                           .intersected(deviceArea)
                           .toAlignedRect();
    if (area.isEmpty())
        return;
    GridCache& cache = gridCache_;
    const kit::Point centre = specCenter();
    const kit::Rect extent = bounds();
    // Spacing, centre and extent fix the lines; transform, area and ratio fix the pixels. A change
    // of one of them means a new image.
    if (cache.image.isNull() || cache.spacing != g || !(cache.centre == centre) ||
        !(cache.bounds == extent) || cache.toDevice != toDevice || cache.area != area || cache.ratio != ratio) {
        cache = GridCache();
        QImage image(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        // When no image can be had the grid is stroked directly, so it still shows, only more
        // slowly.
        if (image.isNull()) {
            colour.set();
            path->stroke();
            return;
        }
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHints(painter->renderHints());
            // The translation brings the area's corner to the image's origin. Drawing back with
            // the canvas transform taken off puts it where the strokes would have been.
            auto grid = kit::GraphicsContext::forPainter(
                &p, toDevice * QTransform::fromTranslate(-area.left(), -area.top()), true);
            if (!grid)
                return;
            kit::GraphicsContext::Scope scope(grid.get());
            colour.set();
            path->stroke();
        }
        cache = GridCache{image, g, centre, extent, toDevice, area, ratio};
    }
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawImage(area.topLeft(), cache.image);
    painter->restore();
}

// ---- live resize

void QBDesignFocusView::viewWillStartLiveResize()
{
    // Cleared first, so that each early return leaves drawRect() without a picture and it draws
    // the items as usual.
    displayCache_ = QImage();
    if (!document_ || !labelSpec())
        return;
    const kit::Size s = labelSize();
    const float b = QBLabelSpec::bleed();
    const float w = s.width + 2 * b;
    const float h = s.height + 2 * b;
    float ratio = 1.0f;
    if (kit::ViewHost* viewHost = host())
        ratio = float(viewHost->devicePixelRatioF());
    // Device pixels at the current zoom, capped so a huge zoom cannot ask
    // for a huge image.
    float scale = ratio / zoomFactor_;
    // At a pixel ratio of 2 and a zoom of 0.5 a point takes 4 pixels, so an area 500 points wide
    // needs 2000. The cap lowers the scale when the longer side would exceed kMaxCachePixels, and
    // the picture is then a little coarser.
    scale = std::min(scale, float(kMaxCachePixels) / std::max(w, h));
    if (!finitePositive(scale))
        return;
    QImage image(std::max(1, int(std::ceil(w * scale))), std::max(1, int(std::ceil(h * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        std::unique_ptr<kit::GraphicsContext> context = kit::GraphicsContext::forImage(&image, scale);
        if (!context)
            return;
        kit::GraphicsContext::Scope scope(context.get());
        kit::AffineTransform shift;
        // The area begins at (-b, -b); the shift brings that corner to the image's origin so that
        // the bleed is not cut off.
        shift.translate(b, b);
        shift.concat();
        labelSpec()->addClip(std::nullopt, true);
        // Gives drawLabelAndItems() the saved state that it restores midway.
        context->save();
        drawLabelAndItems(true);
        context->restore();
        // The marks become part of the picture, which is why drawRect() adds none while it uses
        // it.
        drawSelection();
    }
    // Stored last, once the painting context is gone and the picture complete.
    displayCache_ = image;
}

void QBDesignFocusView::viewDidEndLiveResize()
{
    displayCache_ = QImage();
    setNeedsDisplay(true);
}

// ---- selection, tools and keys (the press, the lattice, item sets, keys)

namespace {

constexpr char kMenuAdd[] = "MenuAdd";
constexpr char kKeyDelete[] = "KeyDelete";
constexpr char kMenuClear[] = "MenuClear";
constexpr char kMenuAlign[] = "MenuAlign";
constexpr char kMenuMove[] = "MenuMove";
constexpr char kMenuRotate[] = "MenuRotate";
constexpr char kMenuScale[] = "MenuScale";
constexpr char kMenuDuplicate[] = "MenuDuplicate";
constexpr char kMenuLink[] = "MenuLink";
constexpr char kMenuLock[] = "MenuLock";
constexpr char kMenuUnlockAll[] = "MenuUnlockAll";
constexpr char kQBTextItemText[] = "QBTextItemText";
constexpr float kDefaultConstrainAngle = 45.0f;
constexpr float kDefaultKeyboardIncrement = 1.0f;
// The width and height that finishNewItem() gives a shape or text box made by a click without a
// drag.
constexpr float kNewItemSize = 32.0f;
// A circle narrower than two lines of the 12-point text a new circular text
// starts with cannot hold it: a drag that thin counts as a click.
constexpr float kThinnestTextCircle = 24.0f;
// A line whose shorter side stays below this becomes exactly level or upright under Shift; see
// constrainLine().
constexpr float kLineSnapLimit = 16.0f;

// Compares pointers, not contents, so a copy of an item does not count as contained.
bool contains(const QBObjectList& list, const QBGraphicsItemPtr& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Zero counts as positive, so that a factor of zero still gets a direction when constrainScale()
// puts the sign back.
float sign(float v)
{
    return v < 0 ? -1.0f : 1.0f;
}

// Null for an item that is not text. Text boxes and circular texts both have these hooks;
// isTextBox() tells them apart.
QBTextItemHooks* textHooks(const QBGraphicsItemPtr& item)
{
    return dynamic_cast<QBTextItemHooks*>(item.get());
}

bool isTextBox(const QBGraphicsItemPtr& item)
{
    QBTextItemHooks* hooks = textHooks(item);
    return hooks && hooks->isTextBox();
}

float settingOr(const char* key, float fallback)
{
    const auto defaults = kit::Defaults::standard();
    const QString k = QString::fromLatin1(key);
    // Falls back when the key is unset or the number is not finite. Zero and negative values come
    // through, so a caller that needs a positive one checks for it, as constrainAngleSetting()
    // does.
    if (!defaults || !defaults->objectForKey(k).isValid())
        return fallback;
    const float v = defaults->floatForKey(k);
    return std::isfinite(v) ? v : fallback;
}

// True for an empty list. It keeps NaN and infinity, which a scale by a degenerate size can
// produce, out of the items.
bool allFinite(const std::vector<kit::Point>& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const kit::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

} // namespace

float QBDesignFocusView::keyboardIncrementSetting()
{
    return settingOr(QBQuillmarkPrefsKeyboardIncrement, kDefaultKeyboardIncrement);
}

float QBDesignFocusView::constrainAngleSetting()
{
    const float v = settingOr(QBQuillmarkPrefsConstrainAngle, kDefaultConstrainAngle);
    // The step is a divisor in constrainAngle(), so zero or less is replaced by 45.
    return v > 0 ? v : kDefaultConstrainAngle;
}

bool QBDesignFocusView::hasSingleCroppableImageSelected() const
{
    if (selection_.size() != 1)
        return false;
    auto* image = dynamic_cast<QBImageItem*>(selection_.front().get());
    return image && image->isCroppable();
}

bool QBDesignFocusView::hasSingleTextItemSelected() const
{
    return selection_.size() == 1 && textHooks(selection_.front());
}

QBGraphicsItemPtr QBDesignFocusView::firstTextBox() const
{
    // The first in the order of selection, which need not be the order on the label.
    for (const QBGraphicsItemPtr& item : selection_) {
        if (isTextBox(item))
            return item;
    }
    return nullptr;
}

bool QBDesignFocusView::selectionContainsPoint(kit::Point point) const
{
    // A rectangle without size turns the collector into a test of one point. Only selected items
    // are asked, so an unselected one lying above them does not matter.
    QBCollector collector(kit::Rect(point, kit::ZeroSize), zoomFactor_, layer_);
    for (const QBGraphicsItemPtr& item : selection_)
        item->addIfSelected(collector);
    return collector.hasArray();
}

QBGraphicsItemPtr QBDesignFocusView::frontmostItemAt(kit::Point point) const
{
    if (!document_)
        return nullptr;
    // The list runs from back to front, so the last item collected is the one the user sees on
    // top.
    QBCollector collector(kit::Rect(point, kit::ZeroSize), zoomFactor_, layer_);
    for (const QBGraphicsItemPtr& item : document_->currentObjectList())
        item->addIfSelected(collector);
    return collector.lastObject();
}

bool QBDesignFocusView::selectItemAt(kit::Point p, bool toggle)
{
    // Decides what a press at p takes hold of: first a handle of a selected item, then a control
    // of one, then the frontmost item. True means that the item hit is selected and can be
    // dragged; for a handle or a control the answer is false and the member tells which.
    controlItem_.reset();
    controlPointItem_.reset();
    if (hasSelection()) {
        QBCollector handles(p, zoomFactor_, layer_);
        for (const QBGraphicsItemPtr& item : selection_)
            item->addIfControlPointSelected(handles);
        controlPointItem_ = handles.lastObject();
        // The number of the handle is not looked up yet; -1 makes checkDraggingItem() find it at
        // the first movement.
        controlPointIndex_ = -1;
        if (controlPointItem_)
            return false;
        QBCollector controls(p, zoomFactor_, layer_);
        for (const QBGraphicsItemPtr& item : selection_)
            item->addIfControlSelected(controls);
        controlItem_ = controls.lastObject();
        if (controlItem_)
            return false;
    }
    const QBGraphicsItemPtr hit = frontmostItemAt(p);
    if (toggle && hasSelection()) {
        // A toggling press on an empty spot keeps the selection, so that a band can add to it.
        if (!hit) {
            setNeedsDisplay(true);
            return false;
        }
        QBObjectList next = selection_;
        const auto found = std::find(next.begin(), next.end(), hit);
        const bool added = found == next.end();
        if (added)
            next.push_back(hit);
        else
            next.erase(found);
        select(next);
        setNeedsDisplay(true);
        // An item just taken out of the selection must not start a drag, so only an added one
        // answers true.
        return added;
    }
    // A press on a selected item leaves the selection as it is, so that several items can be
    // dragged together.
    if (hit && contains(selection_, hit))
        return true;
    select(hit ? QBObjectList{hit} : QBObjectList{});
    setNeedsDisplay(true);
    return hit != nullptr;
}

kit::Point QBDesignFocusView::centerPointOfSelection() const
{
    if (selection_.empty())
        return kit::ZeroPoint;
    // The mean of the centres, not the middle of the common bounds: (10, 20) and (30, 40) give
    // (20, 30). The sums are doubles to lose less in the additions.
    double x = 0, y = 0;
    for (const QBGraphicsItemPtr& item : selection_) {
        const kit::Point c = item->centerPoint();
        x += c.x;
        y += c.y;
    }
    return kit::Point(float(x / selection_.size()), float(y / selection_.size()));
}

kit::Point QBDesignFocusView::gridSnap(kit::Point p) const
{
    const float g = gridSpacingSetting();
    const kit::Size s = labelSize();
    const double cx = s.width / 2.0, cy = s.height / 2.0;
    // ox is the smallest lattice position on the label that shares the line through its centre.
    // For a width of 100 and a spacing of 30 it is 50 - 1 * 30 = 20. A point at 64 then gives
    // floor(44 / 30 + 0.5) = 1 and snaps to 50; 66 gives 2 and snaps to 80.
    const double ox = cx - std::trunc(cx / g) * g;
    const double oy = cy - std::trunc(cy / g) * g;
    const double kx = std::floor((p.x - ox) / g + 0.5);
    const double ky = std::floor((p.y - oy) / g + 0.5);
    return kit::Point(float(ox + kx * g), float(oy + ky * g));
}

void QBDesignFocusView::addItem(const QBGraphicsItemPtr& item)
{
    if (!item)
        return;
    addItems({item});
    setActionName(QString::fromLatin1(kMenuAdd));
}

void QBDesignFocusView::addItems(const QBObjectList& items)
{
    if (!document_ || items.empty())
        return;
    // New items take the active layer. This comes before the insertion, whose place depends on the
    // layer.
    for (const QBGraphicsItemPtr& item : items)
        item->setLayer(layer_);
    const QBObjectList present = document_->currentObjectList();
    QBObjectList next = present;
    // Right after the layer's topmost item, so that the new ones lie in front within their layer;
    // the clamp keeps the place inside the list.
    const int at = std::clamp(document_->maxIndexForLayer(layer_) + 1, 0, int(next.size()));
    next.insert(next.begin() + at, items.begin(), items.end());
    addRemoveItems({items, next, present});
}

void QBDesignFocusView::deleteItems(const QBObjectList& items)
{
    if (!document_ || items.empty())
        return;
    // The full lists from before and after are recorded. An undo thus brings the items back at
    // their former depth, not just somewhere in the layer.
    const QBObjectList present = document_->currentObjectList();
    QBObjectList next;
    for (const QBGraphicsItemPtr& item : present) {
        if (!contains(items, item))
            next.push_back(item);
    }
    addRemoveItems({items, next, present});
}

void QBDesignFocusView::addRemoveItems(const ItemSetRecord& record)
{
    if (!document_)
        return;
    // Drawing in this view ends for the old set before the list is replaced and is prepared for
    // the new one afterwards; an item taken out would otherwise keep its views.
    document_->noMoreDrawingIn(this);
    // The two lists change places, so the same method takes back an addition, a deletion, and its
    // own undo.
    const ItemSetRecord inverse{record.items, record.restore, record.install};
    registerUndo([this, inverse] { addRemoveItems(inverse); });
    markChanged(kInvalCurrentElementThumb);
    document_->currentObjectList() = record.install;
    bool chained = false;
    QBObjectList boxes;
    for (const QBGraphicsItemPtr& item : record.install) {
        if (isTextBox(item))
            boxes.push_back(item);
    }
    for (const QBGraphicsItemPtr& item : record.items) {
        QBTextItemHooks* hooks = textHooks(item);
        // An item that has just been removed needs no preview, so it is passed over.
        if (!hooks || !contains(record.install, item))
            continue;
        // A text box linked to others shares its text with them, so the previews of the whole
        // label are renewed, once after the loop. Text that stands alone is renewed by itself.
        if (hooks->isTextBox() && hooks->linkedItemsAmongObjects(boxes).size() > 1)
            chained = true;
        else
            document_->rePreviewFromTextItem(item, true);
    }
    if (chained)
        document_->rePreviewAllRemoveFocus(true);
    document_->prepareForDrawing(this);
    // A longer list than before means that items were added, or brought back by an undo, and they
    // become the selection. After a removal nothing is selected.
    select(record.install.size() > record.restore.size() ? record.items : QBObjectList{});
    refreshDocHasChanged();
}

void QBDesignFocusView::assignTextViews(const QBGraphicsItemPtr& item, const kit::Event* event)
{
    if (!item || !document_)
        return;
    if (!isTextBox(item)) {
        item->assignViews(this, event);
        return;
    }
    QBObjectList boxes;
    for (const QBGraphicsItemPtr& i : document_->currentObjectList()) {
        if (isTextBox(i))
            boxes.push_back(i);
    }
    // Linked boxes show one text, so the whole chain gets its views, not the pressed box alone.
    QBObjectList chain = textHooks(item)->linkedItemsAmongObjects(boxes);
    // The item itself serves when no chain is reported, so that it can be edited in any case.
    if (chain.empty())
        chain = {item};
    // Only the box that was pressed gets the event; the others get their views without one.
    for (const QBGraphicsItemPtr& box : chain)
        box->assignViews(this, box == item ? event : nullptr);
}

void QBDesignFocusView::setPaletteItem(int tool)
{
    paletteItem_ = tool;
    // A drawing tool starts without a selection, so the next press cannot take hold of an old
    // item's handle.
    if (paletteItemIsTool() && hasSelection()) {
        select({});
        setNeedsDisplay(true);
    }
    if (kit::Window* w = window())
        w->invalidateCursorRectsForView(this);
}

QBGraphicsItemPtr QBDesignFocusView::createFromPaletteItemInRect(kit::Rect rect, kit::Point origin,
                                                                 kit::Point corner) const
{
    const kit::Color c = color_.value_or(kit::Color::blackColor());
    // Makes the item for a tool without adding it to the document. Numbers without a case give
    // null, and then no item is drawn. mouseDown() calls this with an empty rectangle, and the
    // drag gives the item its size.
    switch (paletteItem_) {
    case 3: {
        auto box = std::make_shared<QBTextRectItem>();
        box->initWithTextStorage(
            std::make_shared<kit::TextStorage>(QBLocalizedString(QString::fromLatin1(kQBTextItemText))), rect);
        return box;
    }
    case 4: {
        const int kind = circularTextType();
        kit::Attributes attributes;
        // Kinds other than 0 are centred. Kind 2 also runs inside the circle, and kind 1 is later
        // turned half around by the drag or by finishNewItem().
        if (kind != 0) {
            kit::ParagraphStyle centred = kit::ParagraphStyle::defaultParagraphStyle();
            centred.setAlignment(kit::CenterTextAlignment);
            attributes.insert(kit::ParagraphStyleAttributeName, QVariant::fromValue(centred));
        }
        const kit::AttributedString text(QBLocalizedString(QString::fromLatin1(kQBTextItemText)), attributes);
        const std::shared_ptr<WFTrackTag> tagged = QBID3TagSubstitution::withLocalizedTagsFromID3(text);
        auto circular = std::make_shared<QBTextItem>();
        // The text with its track tags is preferred; if the substitution gives none, the plain
        // text is used.
        circular->initWithTextStorage(tagged && tagged->trackTag() ? tagged->trackTag()
                                                                   : std::make_shared<kit::TextStorage>(text),
                                      rect);
        if (kind == 2)
            circular->setTrackingInside(true);
        return circular;
    }
    case 6: {
        // Takes the two points and not the rectangle, which would not tell from which corner to
        // which the line runs.
        auto line = std::make_shared<QBLineItem>(origin, corner);
        line->setColor(c);
        line->setStrokeWidth(strokeWidthItem_);
        return line;
    }
    case 7: {
        auto oval = std::make_shared<QBOvalItem>(rect);
        oval->setColor(c);
        oval->setStrokeWidth(strokeWidthItem_);
        oval->setFill(fillItem_);
        return oval;
    }
    case 8: {
        auto box = std::make_shared<QBRectItem>(rect);
        box->setColor(c);
        box->setStrokeWidth(strokeWidthItem_);
        box->setFill(fillItem_);
        return box;
    }
    default:
        return nullptr;
    }
}

void QBDesignFocusView::toggleSnapToGrid()
{
    snapToGrid_ = !snapToGrid_;
}

void QBDesignFocusView::keyDown(const kit::Event& event)
{
    switch (event.keyCode()) {
    case 33: // [
        setAngleDegreesRotation(destinationAngleDegreesRotation_ - 5);
        setNeedsDisplay(true);
        return;
    case 30: // ]
        setAngleDegreesRotation(destinationAngleDegreesRotation_ + 5);
        setNeedsDisplay(true);
        return;
    case 36: // Return
    case 76: // keypad Enter
        // Return opens a single selected text for editing. With another selection the key goes on
        // to interpretKeyEvents() like the rest.
        if (hasSingleTextItemSelected()) {
            const QBGraphicsItemPtr item = selection_.front();
            item->assignViews(this, nullptr);
            if (auto* text = dynamic_cast<QBTextItem*>(item.get()))
                text->selectAndSetFocus();
            return;
        }
        break;
    default:
        break;
    }
    interpretKeyEvents({event});
}

void QBDesignFocusView::genericMoveXBy(float dx, float dy, const QString& menuKey)
{
    if (!hasSelection() || !document_)
        return;
    const float n = keyboardIncrementSetting();
    // The direction is multiplied by the setting: "moveLeft:" gives (-1, 0), which at an increment
    // of 2 moves the items by -2 in x.
    kit::AffineTransform t;
    t.translate(n * dx, n * dy);
    transformSelection(t);
    document_->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    const QBObjectList items = selection_;
    // transformObjectsWith() applies the inverse of what it is given, so it gets the move just
    // made and not its opposite. The items are kept along, since the selection can be another one
    // by then.
    registerUndo([this, t, items] { transformObjectsWith(t, items); });
    setActionName(menuKey);
}

std::optional<kit::Color> QBDesignFocusView::selectedColor() const
{
    // The first shape or line in the order of selection gives the colour. A selection without one
    // gives none, and the panel keeps the colour it shows.
    for (const QBGraphicsItemPtr& item : selection_) {
        if (auto* r = dynamic_cast<QBRectItem*>(item.get()))
            return r->color();
        if (auto* l = dynamic_cast<QBLineItem*>(item.get()))
            return l->color();
    }
    return std::nullopt;
}

int QBDesignFocusView::blendedSelectedFill() const
{
    // -2 stands for no shape met so far and does not leave the method: mixed shapes and no shapes
    // both end as -1.
    int state = -2;
    for (const QBGraphicsItemPtr& item : selection_) {
        auto* r = dynamic_cast<QBRectItem*>(item.get());
        if (!r)
            continue;
        const int mine = r->fill() ? 1 : 0;
        if (state == -2)
            state = mine;
        else if (state != mine)
            return -1;
    }
    return state == -2 ? -1 : state;
}

float QBDesignFocusView::blendedSelectedStrokeWidth() const
{
    std::optional<float> width;
    for (const QBGraphicsItemPtr& item : selection_) {
        std::optional<float> mine;
        if (auto* r = dynamic_cast<QBRectItem*>(item.get()))
            mine = r->strokeWidth();
        else if (auto* l = dynamic_cast<QBLineItem*>(item.get()))
            mine = l->strokeWidth();
        if (!mine)
            continue;
        // The first width found is the measure for the others; the first that differs ends the
        // search with -1, which is also the answer when no item has a width.
        if (!width)
            width = mine;
        else if (*width != *mine)
            return -1.0f;
    }
    return width.value_or(-1.0f);
}

// ---- arrange, lock, transform, align, distribute

QBObjectList QBDesignFocusView::documentOrder(const QBObjectList& items) const
{
    QBObjectList ordered;
    if (!document_)
        return ordered;
    // Walks the document's list and not the given one, so items that are not on the current label
    // drop out.
    for (const QBGraphicsItemPtr& item : document_->currentObjectList()) {
        if (contains(items, item))
            ordered.push_back(item);
    }
    return ordered;
}

QBObjectList QBDesignFocusView::reverseDocumentOrder(const QBObjectList& items) const
{
    QBObjectList ordered = documentOrder(items);
    std::reverse(ordered.begin(), ordered.end());
    return ordered;
}

void QBDesignFocusView::arrange(const QBObjectList& items, Arranger arranger)
{
    if (!document_ || items.empty())
        return;
    // A reference: the document's own list is changed in place, so the caller must copy it
    // beforehand, as moveItems() does for the undo.
    QBObjectList& list = document_->currentObjectList();
    // The last item decides the layer whose range bounds the moves.
    const int layer = items.back()->layer();
    // Both bounds are taken once, before anything moves.
    const int maxIndex = document_->maxIndexForLayer(layer);
    const int minIndex = document_->minIndexForLayer(layer);
    const auto indexOf = [&list](const QBGraphicsItemPtr& item) {
        return int(std::find(list.begin(), list.end(), item) - list.begin());
    };
    switch (arranger) {
    case Arranger::ToFront:
        // Back to front, so that several items keep their order among themselves. Moving A and B
        // to the front of A, B, C: A gives B, C, A and then B gives C, A, B.
        for (const QBGraphicsItemPtr& item : documentOrder(items)) {
            const int i = indexOf(item);
            // An item that is not on this label any more is left out.
            if (i >= int(list.size()))
                continue;
            list.erase(list.begin() + i);
            list.insert(list.begin() + std::clamp(maxIndex, 0, int(list.size())), item);
        }
        break;
    case Arranger::ToBack:
        // From front to back here, since each insertion at the bottom lands below the one before.
        // Moving B and C to the back of A, B, C gives C, A, B and then B, C, A.
        for (const QBGraphicsItemPtr& item : reverseDocumentOrder(items)) {
            const int i = indexOf(item);
            if (i >= int(list.size()))
                continue;
            list.erase(list.begin() + i);
            list.insert(list.begin() + std::clamp(minIndex, 0, int(list.size())), item);
        }
        break;
    case Arranger::Forward:
        // The front item goes first and clears the way for the one behind it. For A and B in A, B,
        // C, D: B passes C, then A passes C, which gives C, A, B, D. An item does not pass another
        // that moves too, so a group at the top keeps its order.
        for (const QBGraphicsItemPtr& item : reverseDocumentOrder(items)) {
            const int i = indexOf(item);
            if (i < maxIndex && i + 1 < int(list.size()) && !contains(items, list[size_t(i) + 1]))
                std::swap(list[size_t(i)], list[size_t(i) + 1]);
        }
        break;
    case Arranger::Backward:
        // The mirror image of Forward: the item furthest back goes first, and the layer's lowest
        // place is the limit.
        for (const QBGraphicsItemPtr& item : documentOrder(items)) {
            const int i = indexOf(item);
            if (i > minIndex && i < int(list.size()) && !contains(items, list[size_t(i) - 1]))
                std::swap(list[size_t(i)], list[size_t(i) - 1]);
        }
        break;
    }
}

void QBDesignFocusView::moveItems(const QBObjectList& items, const QString& menuKey, Arranger arranger)
{
    if (!document_ || items.empty())
        return;
    select(items);
    // Copied before arrange() changes the list. The whole order is stored, because several items
    // moved at once have no simple way back.
    const QBObjectList copy = document_->currentObjectList();
    arrange(items, arranger);
    const ArrangementRecord record{items, copy};
    registerUndo([this, record] { restoreArrangement(record); });
    setActionName(menuKey);
    markChanged(kInvalCurrentElementThumb);
    setNeedsDisplay(true);
}

void QBDesignFocusView::restoreArrangement(const ArrangementRecord& record)
{
    if (!document_)
        return;
    // The present order is kept before it is replaced and becomes the next step, so undo and redo
    // exchange the same two lists.
    const ArrangementRecord present{record.items, document_->currentObjectList()};
    document_->currentObjectList() = record.list;
    markChanged(kInvalCurrentElementThumb);
    registerUndo([this, present] { restoreArrangement(present); });
    select(record.items);
    setNeedsDisplay(true);
}

void QBDesignFocusView::moveToFront()
{
    moveItems(selection_, QStringLiteral("MenuMoveToFront"), Arranger::ToFront);
}

void QBDesignFocusView::moveForward()
{
    moveItems(selection_, QStringLiteral("MenuMoveForward"), Arranger::Forward);
}

void QBDesignFocusView::moveBackward()
{
    moveItems(selection_, QStringLiteral("MenuMoveBackward"), Arranger::Backward);
}

void QBDesignFocusView::moveToBack()
{
    moveItems(selection_, QStringLiteral("MenuMoveToBack"), Arranger::ToBack);
}

void QBDesignFocusView::toggleLockItems(const QBObjectList& items)
{
    if (!document_ || items.empty())
        return;
    bool someWereUnlocked = false;
    for (const QBGraphicsItemPtr& item : items) {
        // Each item is switched by itself, so a second call with the same items brings a mixed set
        // back exactly; that is why the undo step is this same call.
        someWereUnlocked = someWereUnlocked || !item->locked();
        item->setLocked(!item->locked());
    }
    markChanged(kInvalCurrentElementThumb);
    registerUndo([this, items] { toggleLockItems(items); });
    // Items that were all locked are selected now that they can be used. If at least one was
    // unlocked, and so is locked now, nothing stays selected.
    select(someWereUnlocked ? QBObjectList{} : items);
    setNeedsDisplay(true);
}

void QBDesignFocusView::lockSelection()
{
    if (!hasSelection())
        return;
    toggleLockItems(selection_);
    setActionName(QString::fromLatin1(kMenuLock));
}

void QBDesignFocusView::unlockAll()
{
    if (!document_)
        return;
    // Only the active layer is touched, and without locked items there no undo step is made.
    const QBObjectList locked = document_->lockedItemsInLayer(layer_);
    if (locked.empty())
        return;
    toggleLockItems(locked);
    setActionName(QString::fromLatin1(kMenuUnlockAll));
}

void QBDesignFocusView::deleteSelection()
{
    if (!hasSelection())
        return;
    // The name is set after this call, because the undo step that it names is registered inside
    // it.
    deleteItems(selection_);
    refreshDocHasChanged();
    setActionName(QString::fromLatin1(kMenuClear));
}

void QBDesignFocusView::clearAll()
{
    if (!document_)
        return;
    // Locked items and those of the other layer stay.
    const QBObjectList items = document_->unlockedItemsInLayer(layer_);
    if (items.empty())
        return;
    deleteItems(items);
    refreshDocHasChanged();
    setActionName(QString::fromLatin1(kMenuClear));
}

void QBDesignFocusView::selectAll()
{
    if (!document_)
        return;
    select(document_->unlockedItemsInLayer(layer_));
    setNeedsDisplay(true);
}

void QBDesignFocusView::transformSelection(const kit::AffineTransform& transform)
{
    // Registers no undo and counts no change, since drags call it for each mouse step; the callers
    // do that once at the end.
    for (const QBGraphicsItemPtr& item : selection_)
        item->transform(transform);
    needsCursorsUpdating_ = true;
    setNeedsDisplay(true);
}

void QBDesignFocusView::transformObjectsWith(const kit::AffineTransform& transform, const QBObjectList& items)
{
    kit::AffineTransform inverse = transform;
    // A transform without an inverse cannot be undone; it is not applied.
    if (!inverse.invert())
        return;
    select(items);
    transformSelection(inverse);
    registerUndo([this, inverse, items] { transformObjectsWith(inverse, items); });
    markChanged(kInvalCurrentElementThumb);
}

QBDesignFocusView::Positions QBDesignFocusView::positionsOfSelection() const
{
    Positions positions;
    // One list of points for each item, in the order of the selection; setPositionsOfSelection()
    // relies on that order.
    for (const QBGraphicsItemPtr& item : selection_)
        positions.push_back(item->points());
    return positions;
}

void QBDesignFocusView::setPositionsOfSelection(const Positions& positions)
{
    // Positions are matched with items by index, so the selection must be the one they were taken
    // from. Lists with NaN or infinity are passed over, and the item stays where it is.
    for (size_t i = 0; i < selection_.size() && i < positions.size(); ++i) {
        if (allFinite(positions[i]))
            selection_[i]->setControlPoints(positions[i]);
    }
}

void QBDesignFocusView::repositionObjectsWith(const RepositionRecord& record)
{
    markChanged(kInvalCurrentElementThumb);
    // Must come before the positions are set, as these go to the selected items by index. The user
    // also sees what the undo has moved.
    select(record.items);
    const RepositionRecord inverse{selection_, record.restore, record.install};
    registerUndo([this, inverse] { repositionObjectsWith(inverse); });
    setPositionsOfSelection(record.install);
    setNeedsDisplay(true);
}

kit::Rect QBDesignFocusView::regionBoundsForSelection() const
{
    return kit::Rect(kit::ZeroPoint, labelSize());
}

kit::Rect QBDesignFocusView::alignmentBounds(const QBGraphicsItem& item)
{
    // Rectangles and lines are measured by their path, other items by what they draw.
    if (auto* r = dynamic_cast<const QBRectItem*>(&item))
        return r->getDrawingPath().bounds();
    if (auto* l = dynamic_cast<const QBLineItem*>(&item))
        return l->getDrawingPath().bounds();
    return item.drawnBounds();
}

namespace {

void translateItem(QBGraphicsItem& item, float dx, float dy)
{
    // A shift that is not finite would ruin the item's points for good, and a shift of nothing
    // needs no work.
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0))
        return;
    kit::AffineTransform t;
    t.translate(dx, dy);
    item.transform(t);
}

} // namespace

void QBDesignFocusView::finishAlignment(const Positions& before)
{
    // Each item may have moved differently, so the step stores the points before and after instead
    // of one transform. The undo puts the first set in place and the redo the second.
    const Positions after = positionsOfSelection();
    const RepositionRecord record{selection_, before, after};
    registerUndo([this, record] { repositionObjectsWith(record); });
    setActionName(QString::fromLatin1(kMenuAlign));
    markChanged(kInvalCurrentElementThumb);
    setNeedsDisplay(true);
}

void QBDesignFocusView::align(Alignment how)
{
    if (!hasSelection())
        return;
    const Positions before = positionsOfSelection();
    // One item alone is aligned to the label; several are aligned to each other.
    const bool single = selection_.size() == 1;
    const kit::Rect region = regionBoundsForSelection();
    float ref = 0;
    switch (how) {
    case Alignment::Left:
    case Alignment::Bottom: {
        ref = std::numeric_limits<float>::max();
        // The outermost edge of the selection is the line to meet. Left edges at 10, 25 and 40
        // give 10, so the items move by 0, -15 and -30.
        for (const QBGraphicsItemPtr& item : selection_) {
            const kit::Rect b = alignmentBounds(*item);
            ref = std::min(ref, how == Alignment::Left ? b.minX() : b.minY());
        }
        if (single)
            ref = 0;
        break;
    }
    case Alignment::Right:
    case Alignment::Top: {
        ref = std::numeric_limits<float>::lowest();
        for (const QBGraphicsItemPtr& item : selection_) {
            const kit::Rect b = alignmentBounds(*item);
            ref = std::max(ref, how == Alignment::Right ? b.maxX() : b.maxY());
        }
        if (single)
            ref = how == Alignment::Right ? region.width() : region.height();
        break;
    }
    case Alignment::Horizontal:
    case Alignment::Vertical: {
        double sum = 0;
        for (const QBGraphicsItemPtr& item : selection_) {
            const kit::Point c = item->centerPoint();
            sum += how == Alignment::Horizontal ? c.y : c.x;
        }
        // The centres meet at their mean. Horizontal works on y and so lines the items up side by
        // side; Vertical works on x and stacks them.
        ref = float(sum / selection_.size());
        if (single)
            ref = how == Alignment::Horizontal ? region.height() / 2 : region.width() / 2;
        break;
    }
    }
    for (const QBGraphicsItemPtr& item : selection_) {
        // Measured again for each item; moving one does not change the bounds of the others, so
        // the order is of no importance.
        const kit::Rect b = alignmentBounds(*item);
        const kit::Point c = item->centerPoint();
        switch (how) {
        case Alignment::Left: translateItem(*item, ref - b.minX(), 0); break;
        case Alignment::Right: translateItem(*item, ref - b.maxX(), 0); break;
        case Alignment::Top: translateItem(*item, 0, ref - b.maxY()); break;
        case Alignment::Bottom: translateItem(*item, 0, ref - b.minY()); break;
        case Alignment::Horizontal: translateItem(*item, 0, ref - c.y); break;
        case Alignment::Vertical: translateItem(*item, ref - c.x, 0); break;
        }
    }
    finishAlignment(before);
}

namespace {

// The items in key order: a stable sort, ties kept in selection order, so
// that every item is placed (items with equal keys are not dropped).
QBObjectList sortedByKey(const QBObjectList& items, const std::function<float(const QBGraphicsItemPtr&)>& key)
{
    std::vector<std::pair<float, QBGraphicsItemPtr>> keyed;
    for (const QBGraphicsItemPtr& item : items)
        keyed.emplace_back(key(item), item);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QBObjectList out;
    for (const auto& k : keyed)
        out.push_back(k.second);
    return out;
}

} // namespace

void QBDesignFocusView::distribute(bool horizontal)
{
    // With two items both are at the ends and nothing lies between them to be placed.
    if (selection_.size() < 3)
        return;
    const Positions before = positionsOfSelection();
    // Ordered by centre, not by the order of selection, so that the items keep their sequence on
    // the label.
    const QBObjectList ordered = sortedByKey(selection_, [horizontal](const QBGraphicsItemPtr& item) {
        const kit::Point c = item->centerPoint();
        return horizontal ? c.x : c.y;
    });
    const auto lo = [horizontal](const kit::Rect& b) { return horizontal ? b.minX() : b.minY(); };
    const auto extent = [horizontal](const kit::Rect& b) { return horizontal ? b.width() : b.height(); };
    double total = 0;
    for (const QBGraphicsItemPtr& item : selection_)
        total += extent(alignmentBounds(*item));
    const kit::Rect first = alignmentBounds(*ordered.front());
    const kit::Rect last = alignmentBounds(*ordered.back());
    const double start = lo(first);
    const double end = lo(last) + extent(last);
    // Evens out the space between the items, not the distance of their centres. Widths 10, 20, 10
    // at 0, 15 and 60 span 70 and fill 40, so each of the 2 gaps is 15 and the middle item moves
    // to 25. Items too wide for the span give a negative gap and overlap evenly.
    const double gap = (end - start - total) / double(selection_.size() - 1);
    double r = start;
    for (size_t i = 0; i < ordered.size(); ++i) {
        const kit::Rect b = alignmentBounds(*ordered[i]);
        // The first item marks the start and does not move; the last lands where it was, up to
        // rounding.
        if (i > 0) {
            const float d = float(r - lo(b));
            translateItem(*ordered[i], horizontal ? d : 0, horizontal ? 0 : d);
        }
        r += gap + extent(b);
    }
    finishAlignment(before);
}

void QBDesignFocusView::equalCircle()
{
    if (selection_.size() < 2)
        return;
    const Positions before = positionsOfSelection();
    const kit::Point c = specCenter();
    double sum = 0;
    for (const QBGraphicsItemPtr& item : selection_)
        sum += QBGraphicsUtil::distanceFrom(c, item->centerPoint());
    // The mean distance from the label's centre becomes the radius: items at 40 and 60 both go to
    // 50. Each keeps its own angle, so they move straight in or out.
    const float radius = float(sum / selection_.size());
    for (const QBGraphicsItemPtr& item : selection_) {
        const kit::Point centre = item->centerPoint();
        const float angle = QBGraphicsUtil::angleDegreesOfLineSegmentFrom(c, centre);
        const kit::Point to = QBGraphicsUtil::endPointForLineOfLength(radius, angle, c);
        translateItem(*item, to.x - centre.x, to.y - centre.y);
    }
    finishAlignment(before);
}

bool QBDesignFocusView::optionHeldInCurrentEvent() const
{
    kit::Window* w = window();
    const kit::Event* e = w ? w->currentEvent() : nullptr;
    if (!e)
        e = kit::Application::shared().currentEvent();
    // The Edit panel's buttons are Qt controls: their clicks are no events
    // of the window, and the keys held now answer instead.
    const kit::ModifierFlags flags = e ? e->modifierFlags() : kit::currentModifierFlags();
    return flags & kit::AlternateKeyMask;
}

void QBDesignFocusView::distributeCircle()
{
    if (selection_.size() < 2)
        return;
    const bool option = optionHeldInCurrentEvent();
    const Positions before = positionsOfSelection();
    const kit::Point c = specCenter();
    // Sorted by angle, so that items go to neighbouring places and do not cross the circle.
    const QBObjectList ordered = sortedByKey(selection_, [c](const QBGraphicsItemPtr& item) {
        return QBGraphicsUtil::angleDegreesOfLineSegmentFrom(c, item->centerPoint());
    });
    // The first item keeps its angle and the others follow in equal steps. Three items at 10, 100
    // and 200 degrees go to 10, 130 and 250, each at its own distance from the centre.
    const float step = 360.0f / float(selection_.size());
    float a = QBGraphicsUtil::angleDegreesOfLineSegmentFrom(c, ordered.front()->centerPoint());
    for (const QBGraphicsItemPtr& item : ordered) {
        const kit::Point centre = item->centerPoint();
        const float own = QBGraphicsUtil::angleDegreesOfLineSegmentFrom(c, centre);
        const float distance = QBGraphicsUtil::distanceFrom(c, centre);
        const kit::Point to = QBGraphicsUtil::endPointForLineOfLength(distance, a, c);
        translateItem(*item, to.x - centre.x, to.y - centre.y);
        // The item also turns by as much as it went around, about its new centre, so that it faces
        // the label's centre as before. With Option held it only moves.
        if (!option && a != own)
            item->transform(rotateTransformWithAngleDegrees(a - own, to));
        a += step;
    }
    finishAlignment(before);
}

void QBDesignFocusView::alignLeft() { align(Alignment::Left); }
void QBDesignFocusView::alignRight() { align(Alignment::Right); }
void QBDesignFocusView::alignTop() { align(Alignment::Top); }
void QBDesignFocusView::alignBottom() { align(Alignment::Bottom); }
void QBDesignFocusView::alignHorizontal() { align(Alignment::Horizontal); }
void QBDesignFocusView::alignVertical() { align(Alignment::Vertical); }
void QBDesignFocusView::distributeHorizontal() { distribute(true); }
void QBDesignFocusView::distributeVertical() { distribute(false); }

bool QBDesignFocusView::validateMenuItem(kit::ValidatedItem& item)
{
    const QString action = item.action();
    const auto is = [&action](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&action](const char* n) { return action == QLatin1String(n); });
    };
    // The attribute, clipboard and font commands answer first; the tests below see only what those
    // two leave open.
    if (std::optional<bool> answer = validateAttributeOrClipboardItem(item))
        return *answer;
    if (std::optional<bool> answer = validateFontItem(item))
        return *answer;
    if (is({"toggleShowGrid:"})) {
        item.setState(viewGrid_ ? 1 : 0);
        return true;
    }
    if (is({"toggleSnapToGrid:"})) {
        item.setState(snapToGrid_ ? 1 : 0);
        return true;
    }
    if (is({"delete:", "cut:", "copy:", "duplicate:", "moveForward:", "moveToFront:", "moveBackward:", "moveToBack:",
            "lockSelection:"}))
        return hasSelection();
    // Tests the same set of items that selectAll() and clearAll() use, so that an enabled command
    // has something to do.
    if (is({"selectAll:", "clearAll:"}))
        return document_ && !document_->unlockedItemsInLayer(layer_).empty();
    if (is({"unlockAll:"}))
        return document_ && !document_->lockedItemsInLayer(layer_).empty();
    // Commands not named here are enabled.
    return true;
}

// ---- gestures

kit::Point QBDesignFocusView::constrainSquare(kit::Point p, kit::Point d)
{
    const float dx = std::abs(p.x - d.x);
    const float dy = std::abs(p.y - d.y);
    // The longer side sets the size of the square and each axis keeps its direction from d. From
    // (0, 0), the point (10, 4) becomes (10, 10) and (10, -4) becomes (10, -10).
    if (dx > dy)
        p.y = d.y + (p.y > d.y ? 1.0f : -1.0f) * dx;
    else
        p.x = d.x + (p.x > d.x ? 1.0f : -1.0f) * dy;
    return p;
}

kit::Point QBDesignFocusView::constrainLine(kit::Point p, kit::Point d)
{
    const float dx = std::abs(p.x - d.x);
    const float dy = std::abs(p.y - d.y);
    if (dx > dy) {
        // Close to an axis the line snaps onto it, otherwise to the diagonal. From (0, 0), the
        // point (100, 10) becomes (100, 0), as 10 is below 16, and (100, 40) becomes (100, 100).
        p.y = dy < kLineSnapLimit ? d.y : d.y + (p.y > d.y ? 1.0f : -1.0f) * dx;
    } else {
        p.x = dx < kLineSnapLimit ? d.x : d.x + (p.x > d.x ? 1.0f : -1.0f) * dy;
    }
    return p;
}

kit::Point QBDesignFocusView::constrainMove(kit::Point p, kit::Point d)
{
    // Keeps the longer of the two movements and drops the other, so a Shift-drag runs level or
    // upright.
    if (std::abs(p.x - d.x) > std::abs(p.y - d.y))
        p.y = d.y;
    else
        p.x = d.x;
    return p;
}

void QBDesignFocusView::constrainScale(float* sx, float* sy)
{
    const float ax = std::abs(*sx);
    const float ay = std::abs(*sy);
    const float rxy = ay != 0 ? ax / ay : 0;
    const float ryx = ax != 0 ? ay / ax : 0;
    // Factors within a ratio of 2 are taken for an even scale and both get the larger size: 1.5
    // and -1.2 become 1.5 and -1.5. Otherwise the axis nearer to 1 is set to 1 and the other one
    // stretches alone: 3 and 1.1 become 3 and 1. The signs, and with them a flip, stay.
    if (rxy > 0.5f && rxy < 2.0f && ryx > 0.5f && ryx < 2.0f) {
        const float m = std::max(ax, ay);
        *sx = sign(*sx) * m;
        *sy = sign(*sy) * m;
    } else if (std::abs(ax - 1) <= std::abs(ay - 1)) {
        *sx = sign(*sx);
    } else {
        *sy = sign(*sy);
    }
}

float QBDesignFocusView::constrainAngle(float angle, float step)
{
    if (!(step > 0) || !std::isfinite(step))
        step = kDefaultConstrainAngle;
    // Rounds to the nearest multiple of the step, by size and apart from the sign. With a step of
    // 45, 50 gives trunc(72.5 / 45) = 1 and so 45, and -70 gives trunc(92.5 / 45) = 2 and so -90.
    return step * sign(angle) * std::trunc((std::abs(angle) + step / 2) / step);
}

void QBDesignFocusView::mouseDown(const kit::Event& event)
{
    // Moving the focus below can end an edit and set off further events; the flag turns away a
    // press that arrives before this one is dealt with.
    if (handlingPress_ || !document_)
        return;
    if (kit::ScrollView* scroll = enclosingScrollView())
        scroll->setDocumentCursor(kit::Cursor::arrowCursor());
    if (kit::Window* w = window())
        w->setAcceptsMouseMovedEvents(false);
    handlingPress_ = true;
    mouseIsDown_ = true;
    setFirstResponderHere();
    // Open editors are closed before anything is hit, so that the press meets the items and not
    // their text views.
    document_->makeObjectsPerformSelector([this](QBGraphicsItem& item) { item.resignViews(this); });
    hasSelectionRect_ = false;
    // The press that follows a click on a link control completes the link, if a box lies under the
    // mouse, and in any case ends the choosing. It goes on as an ordinary press afterwards.
    if (selectMoreTextMode_) {
        selectMoreTextMode_ = false;
        if (selectMoreTextItem_ && controlItem_) {
            undoRedoLink({controlItem_, selectMoreTextItem_, 1});
            setActionName(QString::fromLatin1(kMenuLink));
        }
        selectMoreTextItem_.reset();
        setNeedsDisplay(true);
    }
    // Converted after the link is settled and before the hit test; mouseUp() uses this point again
    // to find the item clicked.
    downMouse_ = convertPointFromView(event.locationInWindow(), nullptr);
    // Taken before the press changes the selection, because mouseUp() opens a text only if it was
    // selected before.
    previouslySelected_ = selection_;
    controlItem_.reset();
    const kit::ModifierFlags m = event.modifierFlags();
    // Shift or Command toggles, but not together with Option, which stands for a drag that
    // duplicates.
    doToggle_ = (m & (kit::ShiftKeyMask | kit::CommandKeyMask)) && !(m & kit::AlternateKeyMask);
    if (!skipNextClick_ && paletteItemSelects()) {
        potentiallyDragging_ = selectItemAt(downMouse_, doToggle_);
        if (controlItem_) {
            lastControlWasDisplayed_ = controlItem_->highlightControl(true, downMouse_);
            if (lastControlWasDisplayed_)
                setNeedsDisplay(true);
        }
    }
    editTransform_.reset();
    if (!skipNextClick_ && paletteItemIsTool()) {
        if (snapToGrid_)
            downMouse_ = gridSnap(downMouse_);
        // The item starts without a size at the press point, and the drag stretches it. The point
        // is snapped first, so that the item begins on the grid.
        newCreateItem_ = createFromPaletteItemInRect(kit::Rect(downMouse_, kit::ZeroSize), downMouse_, downMouse_);
        initializedCreateItem_ = false;
    }
    // The three positions start out equal, so the first movement is measured from the press.
    lastMouseTrans_ = lastMouse_ = lastDragLocation_ = downMouse_;
    handlingPress_ = false;
}

void QBDesignFocusView::mouseDragged(const kit::Event& event)
{
    if (!document_ || skipNextClick_)
        return;
    kit::Point p = convertPointFromView(event.locationInWindow(), nullptr);
    // Without a movement nothing is begun. mouseUp() calls this too, and a plain click must not
    // turn into a drag there.
    if (p == lastMouse_)
        return;
    const kit::ModifierFlags m = event.modifierFlags();
    const bool shift = m & kit::ShiftKeyMask;
    kit::Point constrained = p;
    if (newCreateItem_) {
        // Snapping comes before the Shift constraint, which therefore has the last word on the
        // shape.
        if (snapToGrid_)
            constrained = gridSnap(constrained);
        if (shift)
            constrained = paletteItemIsLine() ? constrainLine(constrained, downMouse_)
                                              : constrainSquare(constrained, downMouse_);
        QBTextItemHooks* hooks = textHooks(newCreateItem_);
        if (hooks && !hooks->isTextBox()) {
            // A circular text gets its whole rectangle anew at each step, from the lower left to
            // the upper right, in whatever direction the drag goes. That is why the half turn
            // below does not add up from step to step.
            newCreateItem_->setRectControlPointsOrigin(
                kit::Point(std::min(constrained.x, downMouse_.x), std::min(constrained.y, downMouse_.y)),
                kit::Point(std::max(constrained.x, downMouse_.x), std::max(constrained.y, downMouse_.y)), 0);
            if (circularTextType() == 1)
                turnHalfAround(*newCreateItem_);
            initializedCreateItem_ = true;
        } else {
            const int opposite = newCreateItem_->indexOriginForControlPoint(0);
            // The corner opposite to point 0 follows the mouse by the difference to the last
            // constrained position; measuring from the raw one would let it drift away from the
            // snapped point.
            newCreateItem_->translateViaControlPoint(opposite, constrained.x - lastMouseTrans_.x,
                                                     constrained.y - lastMouseTrans_.y);
        }
        setNeedsDisplay(true);
    } else {
        // An item or a handle under the press is moved first; only if the press has taken hold of
        // nothing does the band begin.
        if (hasSelection() && !hasSelectionRect_)
            checkDraggingItem(p, event);
        if (!controlPointItem_ && !dragging_ && !controlItem_) {
            if (!hasSelectionRect_) {
                // lastMouse_ is still the point of the press on the first movement, so the band
                // starts there.
                selectionRectOrigin_ = lastMouse_;
                hasSelectionRect_ = true;
            }
            if (shift)
                constrained = constrainSquare(constrained, selectionRectOrigin_);
            selectionRect_ = kit::Rect(std::min(selectionRectOrigin_.x, constrained.x),
                                       std::min(selectionRectOrigin_.y, constrained.y),
                                       std::abs(constrained.x - selectionRectOrigin_.x),
                                       std::abs(constrained.y - selectionRectOrigin_.y));
        }
    }
    // The raw point is for telling whether the mouse moved, the constrained one for the next
    // difference; both are stored after their use above.
    lastMouse_ = p;
    lastMouseTrans_ = constrained;
    if (hasSelectionRect_) {
        // Looked at again at each step, so pressing or letting go of Shift or Command during the
        // band changes what it selects.
        doToggle_ = m & (kit::ShiftKeyMask | kit::CommandKeyMask);
        setNeedsDisplay(true);
    }
}

void QBDesignFocusView::flagsChanged(const kit::Event& event)
{
    // Repeats the last step with the new keys, so that Shift, Command or Option take effect while
    // the mouse rests.
    if (mouseIsDown_ && hasSelection() && !hasSelectionRect_ && !newCreateItem_)
        checkDraggingItem(lastMouse_, event);
}

void QBDesignFocusView::checkDraggingItem(kit::Point p, const kit::Event& event)
{
    // Starts as the identity and takes up the steps of a move; a scale or a rotation replaces it
    // as a whole.
    if (!editTransform_)
        editTransform_ = kit::AffineTransform();
    const kit::ModifierFlags m = event.modifierFlags();
    if (controlPointItem_) {
        if (controlPointIndex_ == -1) {
            // At the first movement lastMouse_ is still where the press hit the handle; the
            // current point may already be beside it.
            controlPointIndex_ = controlPointItem_->controlPointIndexAt(lastMouse_, zoomFactor_);
            // A handle that cannot be found ends the drag.
            if (controlPointIndex_ < 0) {
                controlPointItem_.reset();
                return;
            }
            // Origin and centre are taken once, before the item changes, so that the whole drag
            // scales about a fixed point.
            controlPointOrigin_ = controlPointItem_->originForControlPoint(controlPointIndex_);
            controlPointCenter_ = controlPointItem_->centerPoint();
            controlPointCorner_ = controlPointItem_->points()[size_t(controlPointIndex_)];
        }
        if (snapToGrid_)
            p = gridSnap(p);
        if (paletteItemRotatesAboutCenter() || paletteItemRotates())
            checkRotate(p, event);
        else
            checkScale(p, event);
        return;
    }
    // A control works like a button: it is lit only while the mouse is over it, and nothing moves.
    if (controlItem_) {
        const bool h = controlItem_->highlightControl(true, p);
        if (h != lastControlWasDisplayed_) {
            lastControlWasDisplayed_ = h;
            setNeedsDisplay(true);
        }
        return;
    }
    if (dragging_ || potentiallyDragging_) {
        if (snapToGrid_)
            p = gridSnap(p);
        if (potentiallyDragging_) {
            // The centre is taken before the first step moves the items and then serves as the
            // fixed point of a rotation.
            controlPointCenter_ = centerPointOfSelection();
            // An Option-drag puts the items back from these at the release:
            // the inverse of the summed steps could leave them a rounding
            // error away from where they were.
            if (!pastPositionsOfSelection_)
                pastPositionsOfSelection_ = positionsOfSelection();
        }
        dragging_ = true;
        potentiallyDragging_ = false;
        // Read at each step, so Option can be pressed or released until the end, and only its last
        // state decides whether copies are made.
        optionDragging_ = m & kit::AlternateKeyMask;
        if (paletteItemRotatesAboutCenter() || paletteItemRotates()) {
            checkRotate(p, event);
            return;
        }
        kit::Point d = downMouse_;
        kit::Point l = lastDragLocation_;
        if (snapToGrid_) {
            d = gridSnap(d);
            // Both reference points are snapped like the mouse, so the items move by whole steps
            // of the grid and keep their distance from its lines.
            l = gridSnap(l);
        }
        if (m & kit::ShiftKeyMask)
            p = constrainMove(p, d);
        kit::AffineTransform t;
        t.translate(p.x - l.x, p.y - l.y);
        // The step since the last position is added to the sum, and the items move by that step
        // only; the sum later serves the undo or the copies.
        editTransform_->append(t);
        transformSelection(t);
        lastDragLocation_ = p;
    }
}

void QBDesignFocusView::checkScale(kit::Point p, const kit::Event& event)
{
    if (!controlPointItem_ || controlPointIndex_ < 0)
        return;
    // Each step starts from the positions at the beginning of the drag, so the factor applies once
    // and not on top of the last one, and rounding errors do not grow.
    if (pastPositionsOfSelection_)
        setPositionsOfSelection(*pastPositionsOfSelection_);
    else
        pastPositionsOfSelection_ = positionsOfSelection();
    const kit::ModifierFlags m = event.modifierFlags();
    float angle = 0;
    const kit::Rect r = controlPointItem_->boundsWithRotation(&angle);
    // Turns points back by the item's rotation, so that the two factors can be read along its own
    // sides.
    kit::AffineTransform toItem;
    toItem.translate(r.origin.x, r.origin.y);
    toItem.rotateByDegrees(-angle);
    toItem.translate(-r.origin.x, -r.origin.y);
    const std::vector<kit::Point> points = controlPointItem_->points();
    const kit::Point q = toItem.transformPoint(p);
    const kit::Point h = toItem.transformPoint(points[size_t(controlPointIndex_)]);
    kit::Point o = toItem.transformPoint(points[size_t(controlPointItem_->indexOriginForControlPoint(controlPointIndex_))]);
    kit::Point f = controlPointOrigin_;
    // With Command the item's centre stays in place instead of the corner opposite the handle.
    if (m & kit::CommandKeyMask) {
        f = controlPointCenter_;
        o = toItem.transformPoint(f);
    }
    kit::Point q2 = q, o2 = o;
    if (snapToGrid_) {
        q2 = gridSnap(q);
        o2 = gridSnap(o);
    }
    // A zero denominator (no extent, or the handle level with its opposite)
    // keeps that axis unscaled.
    float sx = h.x != o.x ? (q2.x - o2.x) / (h.x - o.x) : 1.0f;
    float sy = h.y != o.y ? (q2.y - o2.y) / (h.y - o.y) : 1.0f;
    if (!std::isfinite(sx))
        sx = 1.0f;
    if (!std::isfinite(sy))
        sy = 1.0f;
    if (m & kit::ShiftKeyMask)
        constrainScale(&sx, &sy);
    kit::AffineTransform s;
    s.scaleXY(sx, sy);
    kit::AffineTransform move;
    move.translate(-f.x, -f.y);
    for (const QBGraphicsItemPtr& item : selection_) {
        // An item with two points is not scaled: the end that is dragged goes to the mouse and the
        // other stays.
        if (item == controlPointItem_ && item->nControlPoints() == 2) {
            std::vector<kit::Point> line = item->points();
            line[size_t(controlPointIndex_ % 2)] = q2;
            if (allFinite(line))
                item->setControlPoints(line);
        } else {
            // Scaling by an extreme factor can give points that are not finite; the item then goes
            // back to its last good ones.
            const std::vector<kit::Point> before = item->points();
            item->scaleAroundTranslation(move, s);
            if (!allFinite(item->points()))
                item->setControlPoints(before);
        }
    }
    editTransform_ = s;
    setNeedsDisplay(true);
}

void QBDesignFocusView::checkRotate(kit::Point p, const kit::Event& event)
{
    // As in checkScale(), each step turns the items from their first positions by the whole angle
    // so far.
    if (pastPositionsOfSelection_)
        setPositionsOfSelection(*pastPositionsOfSelection_);
    else
        pastPositionsOfSelection_ = positionsOfSelection();
    kit::Point c = specCenter();
    // This tool turns about the centre of the item whose handle is held, or of the selection; the
    // other rotating tool turns about the centre of the label.
    if (paletteItemRotates())
        c = controlPointItem_ ? controlPointItem_->centerPoint() : controlPointCenter_;
    // The angle runs from the press point to the mouse as seen from the centre, so the items do
    // not jump when the drag begins.
    float a = QBGraphicsUtil::angleDegreesOfLineSegmentFrom(c, p) -
              QBGraphicsUtil::angleDegreesOfLineSegmentFrom(c, downMouse_);
    if (event.modifierFlags() & kit::ShiftKeyMask)
        a = constrainAngle(a, constrainAngleSetting());
    const kit::AffineTransform r = rotateTransformWithAngleDegrees(a, c);
    editTransform_ = r;
    transformSelection(r);
}

void QBDesignFocusView::turnHalfAround(QBGraphicsItem& item)
{
    // The corners are put in order first, and the turn is made about the middle of the resulting
    // bounds, so the item stays in its place.
    item.normalizeRectangle();
    const kit::Rect b = item.boundsWithRotation();
    const kit::Point c(b.midX(), b.midY());
    item.transform(rotateTransformWithAngleDegrees(180, c));
}

void QBDesignFocusView::mouseUp(const kit::Event& event)
{
    mouseIsDown_ = false;
    // Opening an editor can bring another release here before the first is finished; it is
    // ignored.
    if (assigningViews_ || !document_)
        return;
    // Takes in the way since the last drag event, so the result belongs to the point of release.
    // If the mouse has not moved, it does nothing.
    mouseDragged(event);
    const kit::ModifierFlags m = event.modifierFlags();
    const kit::Point p = convertPointFromView(event.locationInWindow(), nullptr);
    if (dragging_) {
        if (optionDragging_ && editTransform_) {
            kit::AffineTransform back = *editTransform_;
            if (pastPositionsOfSelection_) {
                // The originals go back to their place before they are copied; the copies then get
                // the whole movement, so they end up where the mouse let go.
                setPositionsOfSelection(*pastPositionsOfSelection_);
            } else if (back.invert()) {
                for (const QBGraphicsItemPtr& item : selection_)
                    item->transform(back);
            }
            QBObjectList copies;
            // Copied in the order of the label, so that the copies lie above one another like
            // their originals.
            for (const QBGraphicsItemPtr& item : documentOrder(selection_)) {
                QBGraphicsItemPtr copy = item->copy();
                copy->transform(*editTransform_);
                copies.push_back(copy);
            }
            // Copies bring the UUIDs of their originals along and need their own before they join
            // the same label.
            if (const QBDesignElementPtr element = document_->currentDesignElement())
                QBGraphicsItem::renumberUUIDConflictsIn(copies, *element);
            addItems(copies);
            setActionName(QString::fromLatin1(kMenuDuplicate));
        } else if (editTransform_) {
            kit::AffineTransform done = *editTransform_;
            kit::AffineTransform check = done;
            // A transform without an inverse could never be undone.
            if (check.invert()) {
                const QBObjectList items = selection_;
                // The items have moved already during the drag, so only the way back is
                // registered. The step keeps its own list, as the selection may change later.
                registerUndo([this, done, items] { transformObjectsWith(done, items); });
                setActionName(QString::fromLatin1(
                    paletteItemRotatesAboutCenter() || paletteItemRotates() ? kMenuRotate : kMenuMove));
            }
            needsCursorsUpdating_ = true;
        }
        document_->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
        optionDragging_ = false;
        dragging_ = false;
        setNeedsDisplay(true);
    } else if (controlPointItem_) {
        const Positions present = positionsOfSelection();
        // The undo brings back the points from the start of the drag. If the handle was pressed
        // without moving, the present ones serve for both sides.
        const RepositionRecord record{selection_, pastPositionsOfSelection_.value_or(present), present};
        registerUndo([this, record] { repositionObjectsWith(record); });
        setActionName(QString::fromLatin1(
            paletteItemRotatesAboutCenter() || paletteItemRotates() ? kMenuRotate : kMenuScale));
        document_->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
        controlPointItem_.reset();
        controlPointIndex_ = -1;
        pastPositionsOfSelection_.reset();
        needsCursorsUpdating_ = true;
        setNeedsDisplay(true);
    } else if (controlItem_) {
        finishLinkPress(p);
    } else if (newCreateItem_) {
        finishNewItem();
    } else if (hasSelectionRect_) {
        // Evaluated while the band still exists; the flag is cleared afterwards.
        select(itemsSelectedBySelectionRect());
        hasSelectionRect_ = false;
        setNeedsDisplay(true);
    } else if (potentiallyDragging_ && event.clickCount() >= 1 && paletteItemSelects()
               && !(m & (kit::ShiftKeyMask | kit::AlternateKeyMask | kit::CommandKeyMask))) {
        // A plain click opens a text only if it was selected before the press, so the first click
        // selects and the next one edits. Items without text need a double click.
        const QBGraphicsItemPtr hit = frontmostItemAt(downMouse_);
        assigningViews_ = true;
        if (hit && textHooks(hit) && contains(previouslySelected_, hit))
            assignTextViews(hit, &event);
        else if (hit && !textHooks(hit) && event.clickCount() == 2)
            hit->assignViews(this, &event);
        assigningViews_ = false;
    }
    // The state of the press is cleared in whatever way it ended, so that nothing is carried into
    // the next one.
    potentiallyDragging_ = false;
    dragging_ = false;
    editTransform_.reset();
    pastPositionsOfSelection_.reset();
    previouslySelected_.clear();
    skipNextClick_ = false;
}

void QBDesignFocusView::finishNewItem()
{
    const QBGraphicsItemPtr item = newCreateItem_;
    const kit::Rect b = item->drawnBounds();
    bool turned = false;
    QBTextItemHooks* hooks = textHooks(item);
    const bool circular = hooks && !hooks->isTextBox();
    // A level or upright drag gives a circle no height or width, an item that
    // draws nothing: it gets the circle of a click.
    const bool thin = circular && std::min(b.width(), b.height()) < kThinnestTextCircle;
    if (thin)
        initializedCreateItem_ = false;
    if (thin || (b.width() == 0 && b.height() == 0)) {
        if (circular) {
            const QBLabelSpecPtr spec = labelSpec();
            const kit::Size s = labelSize();
            // A click gives a circular text the largest circle the label has room for: a disc less
            // the outer inset on each side, the widest panel of a folded label, or the whole
            // label.
            float x0 = 0, y0 = 0, w = s.width, h = s.height;
            if (spec && spec->isCircular()) {
                const float inset = document_->holeSize().outerInset;
                x0 += inset;
                y0 += inset;
                w -= 2 * inset;
                h -= 2 * inset;
            } else if (spec && spec->getNumberOfFolds() > 0) {
                const int folds = spec->getNumberOfFolds();
                float bestX = x0, bestW = -1;
                // The folds split the width into one panel more than there are folds. With folds
                // at 200 and 450 on a width of 600 the panels are 200, 250 and 150 wide, and the
                // middle one is taken; of equal panels the first wins.
                for (int i = 0; i <= folds; ++i) {
                    const float from = i == 0 ? x0 : spec->getFold(i - 1);
                    const float to = i < folds ? spec->getFold(i) : s.width;
                    if (to - from > bestW) {
                        bestW = to - from;
                        bestX = from;
                    }
                }
                x0 = bestX;
                w = bestW;
            }
            // The longer side is cut to the shorter and the square centred: 400 by 300 becomes 300
            // by 300 from x = 50.
            if (h > w) {
                y0 += (h - w) / 2;
                h = w;
            } else if (w > h) {
                x0 += (w - h) / 2;
                w = h;
            }
            // One point less on each side keeps the circle off the edge: the square from (50, 0)
            // with a side of 300 gives the corners (51, 1) and (349, 299).
            item->setRectControlPointsOrigin(kit::Point(x0 + 1, y0 + 1), kit::Point(x0 + w - 1, y0 + h - 1));
            // A dragged circle has had its half turn already in mouseDragged(), so only one placed
            // by a click is turned here.
            if (circularTextType() == 1 && !initializedCreateItem_) {
                turnHalfAround(*item);
                turned = true;
            }
        } else {
            // A click leaves a size of zero, so the corner opposite to point 0 moves out to make
            // the item 32 by 32.
            const int opposite = item->indexOriginForControlPoint(0);
            item->translateViaControlPoint(opposite, kNewItemSize - b.width(), kNewItemSize - b.height());
        }
    }
    // Normalising would undo nothing useful on items that turnHalfAround() has already put in
    // order and turned, so those are left as they are.
    if (item->nControlPoints() == 4 && !initializedCreateItem_ && !turned)
        item->normalizeRectangle();
    addItem(item);
    newCreateItem_.reset();
    // After one item the tool goes back to 0, in the panel and here, so the next press does not
    // draw another.
    if (QBEditFunctionViewInterface* panel = editFunctionView())
        panel->setPaletteItem(0);
    paletteItem_ = 0;
    setNeedsDisplay(true);
}

// ---- text-box links

QBObjectList QBDesignFocusView::textBoxes() const
{
    QBObjectList boxes;
    if (!document_)
        return boxes;
    // In the order of the label; linkedItemsAmongObjects() gets these as the candidates for a
    // chain.
    for (const QBGraphicsItemPtr& item : document_->currentObjectList()) {
        if (isTextBox(item))
            boxes.push_back(item);
    }
    return boxes;
}

QBGraphicsItemPtr QBDesignFocusView::nextInChain(const QBGraphicsItemPtr& box) const
{
    QBTextItemHooks* hooks = textHooks(box);
    if (!hooks)
        return nullptr;
    const QBObjectList chain = hooks->linkedItemsAmongObjects(textBoxes());
    const auto at = std::find(chain.begin(), chain.end(), box);
    // The last box of a chain, and one that is not in any, has no successor.
    if (at == chain.end() || at + 1 == chain.end())
        return nullptr;
    return *(at + 1);
}

void QBDesignFocusView::finishLinkPress(kit::Point p)
{
    const QBGraphicsItemPtr c = controlItem_;
    // As with a button, letting go beside the control calls the click off.
    if (!c->highlightControl(true, p)) {
        controlItem_.reset();
        setNeedsDisplay(true);
        return;
    }
    // A box that already leads on to another is unlinked by the click. The former target goes into
    // the record, so that the undo can link it again.
    if (const QBGraphicsItemPtr next = nextInChain(c)) {
        undoRedoLink({c, next, 0});
        setActionName(QString::fromLatin1(kMenuLink));
        c->highlightControl(false, p);
        controlItem_.reset();
        setNeedsDisplay(true);
        return;
    }
    // For an open end the target is chosen by a second click. controlItem_ stays set as the source
    // until then, and the window has to send mouse moves, which it otherwise does not.
    selectMoreTextMode_ = true;
    if (kit::Window* w = window())
        w->setAcceptsMouseMovedEvents(true);
    const kit::Cursor join = HVNSCursor::textJoinCursor();
    if (kit::ScrollView* scroll = enclosingScrollView())
        scroll->setDocumentCursor(join);
    join.set();
    c->highlightControl(false, p);
    setNeedsDisplay(true);
}

void QBDesignFocusView::mouseMoved(const kit::Event& event)
{
    if (!selectMoreTextMode_ || !document_ || !controlItem_)
        return;
    const kit::Point p = convertPointFromView(event.locationInWindow(), nullptr);
    const QBObjectList boxes = textBoxes();
    const QBDesignElementPtr element = document_->currentDesignElement();
    QBGraphicsItemPtr target;
    // Only the bounds are tested at first, and the exact outline for the few boxes that pass. The
    // loop goes on after a hit, so of overlapping boxes the frontmost is taken.
    for (const QBGraphicsItemPtr& box : boxes) {
        if (box == controlItem_ || !box->boundsPath().containsPoint(p))
            continue;
        // A box already in a chain (the source's included) is never a target.
        if (textHooks(box)->linkedItemsAmongObjects(boxes).size() > 1)
            continue;
        const std::optional<kit::BezierPath> outline = box->selectionOutlinePath(element.get());
        if (outline && outline->containsPoint(p))
            target = box;
    }
    // Redraws only when the target changes, not at each movement of the mouse.
    if (target != selectMoreTextItem_) {
        selectMoreTextItem_ = target;
        setNeedsDisplay(true);
    }
}

void QBDesignFocusView::undoRedoLink(const LinkRecord& record)
{
    if (!document_ || !record.box)
        return;
    markChanged(kInvalCurrentElementThumb);
    // Changing the chain moves text from box to box, so drawing and track preview are stopped
    // around it and set up again for the new chain.
    document_->noMoreDrawingIn(this);
    document_->setTrackPreview(false, std::nullopt);
    if (QBTextItemHooks* hooks = textHooks(record.box))
        hooks->linkTo(record.flag == 1 ? record.target : nullptr, document_->currentDesignElement().get());
    document_->prepareForDrawing(this);
    // 1 links the box to the target and 0 unlinks it, so 1 - flag is the opposite. The target is
    // kept in both cases, as the way back from an unlink needs it.
    const LinkRecord inverse{record.box, record.target, 1 - record.flag};
    registerUndo([this, inverse] { undoRedoLink(inverse); });
    document_->setTrackPreview(true, std::nullopt);
    setNeedsDisplay(true);
}
