/*
 * Sizes the preview cell to its column and paints the page picture unscaled, cut to the cell when
 * it is larger.
 */
#include "printing/QBLabelCellPreview.h"

#include "kit/ui/ColumnBrowser.h"

#include <QPainter>

namespace {

constexpr int kPreviewMargin = 4;

} // namespace

QBLabelCellPreview* QBLabelCellPreview::cellForPreview(const QImage& image)
{
    return new QBLabelCellPreview(image);
}

QBLabelCellPreview::QBLabelCellPreview(const QImage& image, QWidget* parent) : QWidget(parent), image_(image)
{
    setAutoFillBackground(false);
}

QSize QBLabelCellPreview::computeCellSizeFromBrowser(const kit::ColumnBrowser& browser, int column)
{
    const QSize inside = browser.contentSizeOfColumn(column);
    const int scroller = kit::ColumnBrowser::scrollerWidth();
    const int width = inside.width() - (scroller + kPreviewMargin);
    const int height = inside.height() - kPreviewMargin - (browser.hasHorizontalScroller() ? scroller : 0);
    // A column smaller than its margins would go negative, so it ends at 0. An inside 200 wide
    // with a scroller of 15 gives 200 - 19 = 181.
    return QSize(std::max(width, 0), std::max(height, 0));
}

QRect QBLabelCellPreview::shownPartOfImage(QSize image, QSize cell)
{
    const int w = std::min(image.width(), cell.width());
    const int h = std::min(image.height(), cell.height());
    // A 600 x 800 image in a 200 x 300 cell gives (0, 500, 200, 300); one that fits gives y = 0.
    return QRect(0, image.height() - h, w, h);
}

void QBLabelCellPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Automatic filling is off, so the background is painted here, even without an image.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (image_.isNull())
        return;
    const QRect part = shownPartOfImage(image_.size(), size());
    painter.drawImage(QPoint(0, 0), image_, part);
}
