/*
 * Lays out a scroll container and a collapsible list side by side and forwards the host's editor
 * calls to the container. Sizing runs through layout(), which derives both panes from the
 * divider's place, and that place depends on the bounds and the collapsed flag. A frame change of
 * the right pane comes back as a notification that makes the container store whether the list is
 * open. The container must therefore know its list and this view before the first layout. Calls
 * meant for the canvas look it up afresh, since the container can swap its document view.
 */
#include "canvas/QBPassThroughView.h"

#include "canvas/QBDesignFocusView.h"
#include "canvas/QBEditScrollFocusView.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/ui/Event.h"
#include "kit/ui/ScrollView.h"
#include "controls/QBDocEditorHost.h"
#include "controls/QBFunctionRegistry.h"

QBPassThroughView::QBPassThroughView(kit::Rect frame)
    : QBPassThroughView(frame, new QBEditScrollFocusView(kit::Rect(kit::ZeroPoint, frame.size)))
{
}

QBPassThroughView::QBPassThroughView(kit::Rect frame, QBScrollFocusView* container)
    : kit::View(frame), scrollFocusView_(container)
{
    setUp();
}

QBPassThroughView::~QBPassThroughView()
{
    // The observer's handler captures this view, so its registration has to end with the view.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The container, the list's delegate, may go before the list.
    if (QBVerticalSelectView* list = rightSelectView())
        list->setDelegate(nullptr);
}

void QBPassThroughView::setUp()
{
    setAutoresizesSubviews(true);
    addSubview(scrollFocusView_);
    scrollFocusView_->setPassThroughView(this);

    rightScrollView_ = new kit::ScrollView(kit::Rect(0, 0, formWidth(), frame().height()));
    rightScrollView_->setHasHorizontalScroller(false);
    rightScrollView_->setHasVerticalScroller(true);
    if (kit::Scroller* scroller = rightScrollView_->verticalScroller())
        scroller->setControlSize(kit::ControlSize::Small);
    rightScrollView_->setVerticalPageScroll(0.9f);
    rightScrollView_->setVerticalLineScroll(130.0f);
    rightScrollView_->setBorderType(kit::NoBorder);
    rightScrollView_->setAutoresizesSubviews(true);
    addSubview(rightScrollView_);

    auto* list = new QBVerticalSelectView(kit::Rect{});
    rightScrollView_->setDocumentView(list);
    // This must come before layout(), which reaches the list through the container to size it.
    scrollFocusView_->setRightSelectView(list);

    // The container keeps the list's visibility for the current function.
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification&) { scrollFocusView_->storeRightSplitState(); },
        QString::fromLatin1(kit::ViewFrameDidChangeNotification), rightScrollView_);
    // The first layout may already fire the observer above; the container then stores nothing,
    // because this view has no window yet.
    layout();
}

QBDocEditorHost* QBPassThroughView::makeEditor()
{
    auto* view = new QBPassThroughView(kit::Rect(0, 0, 400, 300));
    QBScrollFocusView* container = view->scrollFocusView();
    // The canvas is looked up at each call and not captured, because it is null while the element
    // view is shown.
    const auto canvas = [container] { return container->designCanvas(); };
    QBDocEditorHost::Calls calls;
    calls.setDocument = [view](const QBiAppDocumentPtr& document) {
        // A document of another type casts to null, so the container is then given no design.
        view->setDocument(std::dynamic_pointer_cast<QBDesignDocument>(document));
    };
    calls.setViewType = [view](int viewType) { view->setViewType(viewType); };
    calls.releaseFocus = [view] { view->releaseFocus(); };
    // The canvas's own calls, sent when the container shows the canvas.
    const auto onCanvas = [canvas](void (QBDesignFocusView::*call)()) {
        // A canvas call made while another view is shown does nothing, and undoManager below
        // answers null.
        return [canvas, call] {
            if (QBDesignFocusView* c = canvas())
                (c->*call)();
        };
    };
    calls.refreshDocHasChanged = onCanvas(&QBDesignFocusView::refreshDocHasChanged);
    calls.zoomToFit = onCanvas(&QBDesignFocusView::zoomToFit);
    calls.setFirstResponderHere = onCanvas(&QBDesignFocusView::setFirstResponderHere);
    calls.removeInternalFocusAndSelection = onCanvas(&QBDesignFocusView::removeInternalFocusAndSelection);
    calls.needsTrackRefreshAtStart = onCanvas(&QBDesignFocusView::needsTrackRefreshAtStart);
    calls.undoManager = [canvas]() -> kit::UndoManager* {
        QBDesignFocusView* c = canvas();
        return c ? c->undoManager() : nullptr;
    };
    // The host takes ownership of the view, while the calls keep plain pointers to it and its
    // container.
    return new QBDocEditorHost(std::unique_ptr<kit::View>(view), std::move(calls));
}

void QBPassThroughView::registerEditor()
{
    QBFunctionRegistry::registerEditor(kQBEditFunction, [] { return makeEditor(); });
}

QBVerticalSelectView* QBPassThroughView::rightSelectView() const
{
    return scrollFocusView_->rightSelectView();
}

void QBPassThroughView::setDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    scrollFocusView_->setDocument(document);
}

void QBPassThroughView::setViewType(int viewType)
{
    scrollFocusView_->setViewType(viewType);
}

void QBPassThroughView::releaseFocus()
{
    scrollFocusView_->releaseFocus();
}

// The two move hooks work as a pair: this one prepares the container's flags before the move, and
// the next one finishes the installation.
void QBPassThroughView::viewWillMoveToSuperview(kit::View* newSuperview)
{
    scrollFocusView_->parentWillMoveToSuperView(newSuperview);
}

void QBPassThroughView::viewDidMoveToSuperview()
{
    scrollFocusView_->parentDidMoveToSuperView(superview());
}

float QBPassThroughView::formWidth() const
{
    return QBScrollFocusView::kTextTemplateImageSize + kit::Scroller::scrollerWidth(kit::ControlSize::Small);
}

float QBPassThroughView::rightPaneWidth() const
{
    return rightScrollView_->isHidden() ? 0.0f : rightScrollView_->frame().width();
}

void QBPassThroughView::collapseRHS()
{
    collapsed_ = true;
    layout();
}

void QBPassThroughView::snapRightSideToForm()
{
    collapsed_ = false;
    layout();
}

void QBPassThroughView::toggleRightPane()
{
    collapsed_ ? snapRightSideToForm() : collapseRHS();
}

// Places the divider from the right edge inwards. With bounds 400 wide and a form width of 140, it
// starts at 400 - 140 - 6 = 254 and the list at 260; collapsed, it starts at 394 and the list has
// no width. With bounds only 100 wide, the list gets 94 and the container nothing.
kit::Rect QBPassThroughView::dividerRect() const
{
    const kit::Rect b = bounds();
    const float right = collapsed_ ? 0.0f : std::min(formWidth(), std::max(0.0f, b.width() - kDividerThickness));
    return kit::Rect(b.maxX() - right - kDividerThickness, b.minY(), kDividerThickness, b.height());
}

void QBPassThroughView::layout()
{
    const kit::Rect b = bounds();
    const kit::Rect divider = dividerRect();
    // The clamps to zero keep both widths from going negative when the view is narrower than the
    // divider.
    const kit::Rect left(b.minX(), b.minY(), std::max(0.0f, divider.minX() - b.minX()), b.height());
    const kit::Rect right(divider.maxX(), b.minY(), std::max(0.0f, b.maxX() - divider.maxX()), b.height());
    // An unchanged frame is not set again, so a layout that moves nothing causes no needless
    // resizing or storing of the list's state.
    if (scrollFocusView_->frame() != left)
        scrollFocusView_->setFrame(left);
    if (rightScrollView_->frame() != right)
        rightScrollView_->setFrame(right);
    // The list is sized after its scroll view, whose new frame it has to fit.
    if (QBVerticalSelectView* list = rightSelectView())
        list->setupSize();
    setNeedsDisplay(true);
}

void QBPassThroughView::resizeSubviewsWithOldSize(kit::Size)
{
    layout();
}

void QBPassThroughView::drawRect(kit::Rect)
{
    kit::Color::calibratedWhite(0.8f, 1).set();
    kit::BezierPath::fillRect(dividerRect());
}

void QBPassThroughView::mouseDown(const kit::Event& event)
{
    // A click on the divider opens or closes the list.
    const kit::Point p = convertPoint(event.locationInWindow(), nullptr);
    if (dividerRect().containsPoint(p))
        toggleRightPane();
}
