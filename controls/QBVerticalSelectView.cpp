/*
 * Shows images in a grid of equal cells and keeps one selected index, -1 for none. Clicks are
 * turned into an index by imageNoForPoint and go through select, which scrolls, marks for
 * repainting and tells the delegate; drawRect places the cells with rectForImageNo, the reverse
 * mapping. Both mappings measure from the bounds height, so setupSize has to run after a change of
 * image count, cell size or columns. Focus and key-window flags only choose the highlight colour.
 */
#include "controls/QBVerticalSelectView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Image.h"
#include "kit/ui/Event.h"
#include "kit/ui/PromisedFiles.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Timer.h"
#include "kit/ui/Window.h"
#include "model/QBTemplateCategory.h"

#include <cmath>

namespace {
// The cell is the image plus a point of margin on each side.
constexpr float kCellMargin = 2;
constexpr float kHighlightAlpha = 0.6f;
constexpr float kInactiveHighlightWhite = 0.75f;
constexpr double kFirstResponderDelay = 0.1;
constexpr float kDragRectSize = 32;
} // namespace

QBVerticalSelectView::QBVerticalSelectView(kit::Rect frame) : View(frame)
{
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const kit::Notification&) { keyWindowChanged(); },
                       QLatin1String(kit::WindowDidBecomeKeyNotification));
    center.addObserver(this, [this](const kit::Notification&) { keyWindowChanged(); },
                       QLatin1String(kit::WindowDidResignKeyNotification));
}

QBVerticalSelectView::~QBVerticalSelectView()
{
    // The observers and the delayed focus call capture this view, so they must be gone before it
    // is.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    kit::Timer::cancelPreviousPerformRequests(this);
}

// Counts cells from the top left in reverse index order, with y growing upwards. Of 5 images in 2
// columns, image 4 has k 0 and fills the first cell, while image 0 has k 4 and starts the third
// row.
kit::Rect QBVerticalSelectView::rectForImageNo(int n) const
{
    const int c = int(images_.size());
    const int k = c - 1 - n;
    const int row = k / numberOfColumns_;
    const int column = k % numberOfColumns_;
    const float h = bounds().size.height;
    const float x = std::trunc(column * imageSize_.width);
    const float y = h - std::trunc(row * imageSize_.height) - imageSize_.height;
    return kit::Rect(x, y, imageSize_.width, imageSize_.height);
}

// With 5 images, 2 columns, cells of 130 by 130 and a height of 390, the point (140, 380) gives
// column 1, row 0, k 1 and so image 3. An empty cell at the end of the last row gives a negative n
// and therefore -1.
int QBVerticalSelectView::imageNoForPoint(kit::Point p) const
{
    // Guards the divisions below.
    if (imageSize_.width <= 0 || imageSize_.height <= 0)
        return -1;
    const float h = bounds().size.height;
    const int column = int(std::trunc(p.x / imageSize_.width));
    const int row = int(std::trunc((h - p.y) / imageSize_.height));
    const int k = column + row * numberOfColumns_;
    const int c = int(images_.size());
    const int n = c - k - 1;
    return (n >= 0 && n < c) ? n : -1;
}

void QBVerticalSelectView::scrollToSelection()
{
    if (selection_ < 0)
        return;
    auto* clip = dynamic_cast<kit::ClipView*>(superview());
    auto* scroll = clip ? dynamic_cast<kit::ScrollView*>(clip->superview()) : nullptr;
    if (!clip || !scroll)
        return;
    const kit::Rect v = scroll->documentVisibleRect();
    const kit::Rect r = rectForImageNo(selection_);
    const float top = r.origin.y + imageSize_.height;
    bool moved = false;
    // A cell reaching past the upper edge by no more than a point counts as visible. Otherwise its
    // top is lined up with the top of the visible part.
    if (top > v.origin.y + v.size.height + 1) {
        clip->scrollToPoint(kit::Point(0, top - v.size.height));
        moved = true;
    } else if (v.origin.y > r.origin.y) {
        clip->scrollToPoint(kit::Point(0, r.origin.y));
        moved = true;
    }
    if (moved)
        scroll->reflectScrolledClipView(clip);
}

// Takes -1 to clear the selection, which is reported to the delegate like any other. There is no
// test for an unchanged index here; mouseDown does that itself. While disabled, nothing changes
// and nobody is told.
void QBVerticalSelectView::select(int n)
{
    if (disabled_)
        return;
    selection_ = n;
    scrollToSelection();
    // Marked, not drawn at once: a selection made while the window paints
    // (a design shown from a paint) must not ask for a paint inside it.
    if (superview())
        superview()->setNeedsDisplay(true);
    else
        setNeedsDisplay(true);
    if (delegate_ && delegate_->respondsToDidSelect())
        delegate_->verticalSelectViewDidSelect(this, n);
}

void QBVerticalSelectView::removeAllImages()
{
    // The delegate is not told, and the frame keeps its size until setupSize runs again.
    images_.clear();
    selection_ = -1;
    setNeedsDisplay(true);
}

void QBVerticalSelectView::setImages(const std::vector<QImage>& images, int index)
{
    images_ = images;
    // Must come before select, whose scrolling works out the cell from the new bounds.
    setupSize();
    // Set directly so that a disabled view takes the index too, although select then returns at
    // once. An index below -1 is stored without scrolling or a report.
    selection_ = index;
    setNeedsDisplay(true);
    if (index >= -1)
        select(index);
}

void QBVerticalSelectView::setNumberOfColumns(int columns)
{
    // The column count is a divisor in rectForImageNo and setupSize, so it may not fall below 1.
    numberOfColumns_ = columns > 0 ? columns : 1;
    setupSize();
}

void QBVerticalSelectView::resizeWithOldSuperviewSize(kit::Size oldSize)
{
    View::resizeWithOldSuperviewSize(oldSize);
    setupSize();
}

void QBVerticalSelectView::addImage(const QImage& image)
{
    // Appending leaves the selected index valid, but the new image takes the top-left cell and the
    // others move on by one.
    images_.push_back(image);
    setupSize();
}

void QBVerticalSelectView::replaceImage(const QImage& image, int index)
{
    if (index < 0 || size_t(index) >= images_.size())
        return;
    images_[size_t(index)] = image;
    setNeedsDisplay(true);
}

bool QBVerticalSelectView::becomeFirstResponder()
{
    isResponder_ = true;
    setNeedsDisplay(true);
    return View::becomeFirstResponder();
}

bool QBVerticalSelectView::resignFirstResponder()
{
    isResponder_ = false;
    setNeedsDisplay(true);
    return View::resignFirstResponder();
}

// Asks the view's own window again instead of relying on which notification came, and repaints
// only when the answer has changed.
void QBVerticalSelectView::keyWindowChanged()
{
    kit::Window* w = window();
    const bool key = w && w->isKeyWindow();
    if (key != isKeyWindow_) {
        isKeyWindow_ = key;
        setNeedsDisplay(true);
    }
}

void QBVerticalSelectView::setFirstResponderHereReally()
{
    kit::Window* w = window();
    if (!superview() || !w)
        return;
    // Read afresh, since the highlight colour depends on it and no notification need have come
    // since the view joined the window.
    isKeyWindow_ = w->isKeyWindow();
    if (w->firstResponder() != this) {
        // The present responder is asked to let go first; if that is refused, its editing is ended
        // before this view takes the focus.
        if (!w->makeFirstResponder(nullptr))
            w->endEditingFor(nullptr);
        w->makeFirstResponder(this);
        setNeedsDisplay(true);
    }
}

void QBVerticalSelectView::setFirstResponderHere()
{
    if (!superview() || !window())
        return;
    // The view may have left its window when the delay is over, so the called method tests for it
    // again.
    kit::Timer::performAfterDelay(this, [this] { setFirstResponderHereReally(); }, kFirstResponderDelay);
}

void QBVerticalSelectView::mouseDown(const kit::Event& e)
{
    setFirstResponderHereReally();
    int n = imageNoForPoint(convertPoint(e.locationInWindow(), nullptr));
    // A click with Command or Shift on the selected image clears the selection, and n being -1
    // also keeps a double click from opening it.
    if ((e.modifierFlags() & (kit::CommandKeyMask | kit::ShiftKeyMask)) && n == selection_)
        n = -1;
    // The second click of a double click finds its image selected already and does not report it
    // again.
    if (n != selection_)
        select(n);
    if (n >= 0 && e.clickCount() == 2 && !disabled_ && delegate_ && delegate_->respondsToDidOpen())
        delegate_->verticalSelectViewDidOpen(this, n);
}

void QBVerticalSelectView::mouseDragged(const kit::Event& e)
{
    kit::Window* w = window();
    if (!w || w->firstResponder() != this || selection_ < 0 || !delegate_ || !allowsDraggingFrom_)
        return;
    const kit::Point p = convertPoint(e.locationInWindow(), nullptr);
    const kit::Rect rect(p.x - kDragRectSize / 2, p.y - kDragRectSize / 2, kDragRectSize, kDragRectSize);
    // The closure holds the delegate rather than the view, so the delegate has to live until the
    // files have been asked for.
    QBVerticalSelectViewDelegate* source = delegate_;
    kit::dragPromisedFilesOfTypes(this, {QBTemplateCategory::kTemplateExtension}, rect,
                                  [source](const QString& folder) {
                                      return source->namesOfPromisedFilesDroppedAtDestination(folder);
                                  },
                                  e);
}

void QBVerticalSelectView::setImageSize(kit::Size size)
{
    // Images of 128 by 96 get cells of 130 by 98; drawRect uses the extra as an offset of one
    // point.
    imageSize_ = kit::Size(size.width + kCellMargin, size.height + kCellMargin);
    setupSize();
}

void QBVerticalSelectView::drawRect(kit::Rect)
{
    for (size_t n = 0; n < images_.size(); ++n) {
        const kit::Rect cell = rectForImageNo(int(n));
        const kit::Image image(images_[n]);
        image.drawInRect(kit::Rect(cell.origin.x + 1, cell.origin.y + 1, image.size().width, image.size().height),
                         kit::Rect(), kit::CompositingOperation::SourceOver, 1);
        if (int(n) == selection_) {
            const kit::Color highlight = (isResponder_ && isKeyWindow_)
                ? kit::Color::selectedControlColor().colorWithAlphaComponent(kHighlightAlpha)
                : kit::Color::calibratedWhite(kInactiveHighlightWhite, kHighlightAlpha);
            // Painted after the image and partly transparent, so the picture shows through.
            highlight.set();
            kit::BezierPath::fillRect(cell);
        }
    }
}

void QBVerticalSelectView::setupSize()
{
    const int c = int(images_.size());
    // Rounds up: 5 images in 2 columns need 3 rows, and no images give 0 rows and a height of 0.
    const int rows = (c + numberOfColumns_ - 1) / numberOfColumns_;
    const kit::Rect r(0, 0, numberOfColumns_ * imageSize_.width, rows * imageSize_.height);
    setFrame(r);
    setBounds(r);
}
