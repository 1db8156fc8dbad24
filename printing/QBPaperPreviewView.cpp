/*
 * Draws one page at its own paper size and fits it into a target rectangle by a transform. Setting
 * the paper gives the view the page's size and its slot views; drawRect paints page and slots in
 * page units; drawInRect scales and places that drawing in the current context. The static image
 * maker chains the three on a temporary view, so it needs no window.
 */
#include "printing/QBPaperPreviewView.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"

namespace {

constexpr float kSurroundWhite = 0.8f;
constexpr float kFrameInset = 1.0f;

} // namespace

QBPaperPreviewView::QBPaperPreviewView(kit::Rect frame) : kit::View(frame) {}

QBPaperPreviewView::~QBPaperPreviewView() = default;

void QBPaperPreviewView::setPrintPaper(const WFPrintPaperPtr& paper)
{
    printPaper_ = paper;
    printLabelViews_.clear();
    if (paper) {
        const kit::Size page = paper->paperSize();
        setFrameSize(page);
        setBoundsSize(page);
        for (const auto& label : paper->printLabels())
            printLabelViews_.push_back(WFPrintLabelView::printLabelViewWithLabel(label, paper->printLabels()));
    }
    setNeedsDisplay(true);
}

void QBPaperPreviewView::drawRect(kit::Rect)
{
    const kit::Rect b = bounds();
    kit::Color::whiteColor().set();
    kit::BezierPath::fillRect(b);
    kit::Color::blackColor().setStroke();
    kit::BezierPath::strokeRect(
        kit::Rect(b.minX() + kFrameInset, b.minY() + kFrameInset, b.width() - 2 * kFrameInset, b.height() - 2 * kFrameInset));
    for (const auto& v : printLabelViews_)
        v->drawRect(v->frame(), true, this);
}

void QBPaperPreviewView::drawInRect(kit::Rect rect)
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    const kit::Rect b = bounds();
    if (!context || b.isEmpty())
        return;
    const float sx = rect.width() / b.width();
    const float sy = rect.height() / b.height();
    kit::AffineTransform t;
    // With a 200 x 100 page in a 100 x 100 rectangle sx is 0.5 and sy is 1, so 0.5 is taken and
    // the 50 points left over are split 25 above and 25 below. A 100 x 200 page takes sy, 0.5, and
    // its spare width stays at the right.
    if (sy > sx) {
        t.translate(rect.minX(), rect.minY() + (rect.height() - b.height() * sx) / 2);
        t.scaleBy(sx);
    } else {
        t.translate(rect.minX(), rect.minY());
        t.scaleBy(sy);
    }
    kit::Color::calibratedWhite(kSurroundWhite, 1).set();
    kit::BezierPath::fillRect(rect);
    context->save();
    context->concat(t);
    drawRect(b);
    context->restore();
}

QImage QBPaperPreviewView::pageImageForPaper(const WFPrintPaperPtr& paper, QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without a paper the view keeps this frame, and the image shows an empty framed page.
    QBPaperPreviewView view(kit::Rect(0, 0, float(size.width()), float(size.height())));
    view.setPrintPaper(paper);
    std::unique_ptr<kit::GraphicsContext> context = kit::GraphicsContext::forImage(&image);
    if (!context)
        return {};
    context->setDrawingToScreen(false);
    kit::GraphicsContext::Scope scope(context.get());
    view.drawInRect(kit::Rect(0, 0, float(size.width()), float(size.height())));
    return image;
}
