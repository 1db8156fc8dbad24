/*
 * Draws one picture inside a frame, reports mouse presses as clicks and, while editable, replaces
 * the picture with a dropped one. Changes to the image, its alignment or its scaling only store
 * the value and request a repaint; the placement is worked out afresh from them at each paint. A
 * drop passes two checks: a cheap one on entry that looks at the kind of data, and the real
 * decoding when it lands.
 */
#include "model/QBClickableImage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {
// Dropped picture files larger than this are not read.
constexpr qint64 kMaxDroppedFileSize = 64 * 1024 * 1024;
}

QBClickableImage::QBClickableImage(QWidget* parent) : QFrame(parent)
{
    setAcceptDrops(false);
}

void QBClickableImage::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void QBClickableImage::setImageAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void QBClickableImage::setImageScaling(ImageScaling scaling)
{
    scaling_ = scaling;
    update();
}

void QBClickableImage::setEditable(bool editable)
{
    editable_ = editable;
    // Qt delivers drag and drop events only to widgets that accept drops, so the attribute has to
    // follow the flag.
    setAcceptDrops(editable);
}

std::unique_ptr<QBClickableImage> QBClickableImage::copy(QWidget* parent) const
{
    auto view = std::make_unique<QBClickableImage>(parent);
    view->setImage(image_);
    view->setImageAlignment(alignment_);
    view->setImageScaling(scaling_);
    view->setFrameStyle(frameStyle());
    view->setEditable(editable_);
    view->resize(size());
    return view;
}

QRectF QBClickableImage::imageRect() const
{
    const QRectF area = contentsRect();
    if (image_.isNull() || area.isEmpty())
        return QRectF();
    // Logical size, not pixels: a 400 x 200 pixel image with a device pixel ratio of 2 counts as
    // 200 x 100.
    QSizeF size = image_.deviceIndependentSize();
    switch (scaling_) {
    case ImageScaling::AxesIndependently:
        return area;
    case ImageScaling::None:
        break;
    case ImageScaling::ProportionallyDown:
        // One side too long is enough to shrink: 200 x 100 in an area of 100 x 100 becomes 100 x
        // 50, while 50 x 50 stays as it is.
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        break;
    case ImageScaling::ProportionallyUpOrDown:
        size.scale(area.size(), Qt::KeepAspectRatio);
        break;
    }
    // Centred unless a flag below says otherwise: a height of 50 in an area of 100 starts 25 below
    // its top. An image larger than the area gets a negative offset and overhangs equally on both
    // sides.
    qreal x = area.left() + (area.width() - size.width()) / 2;
    qreal y = area.top() + (area.height() - size.height()) / 2;
    if (alignment_ & Qt::AlignLeft)
        x = area.left();
    else if (alignment_ & Qt::AlignRight)
        x = area.left() + area.width() - size.width();
    if (alignment_ & Qt::AlignTop)
        y = area.top();
    else if (alignment_ & Qt::AlignBottom)
        y = area.top() + area.height() - size.height();
    return QRectF(QPointF(x, y), size);
}

void QBClickableImage::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit clicked();
}

void QBClickableImage::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With scaling None the image can be larger than the area and would otherwise be painted over
    // the frame.
    painter.setClipRect(contentsRect());
    painter.drawImage(imageRect(), image_);
}

QImage QBClickableImage::imageFromDrop(const QMimeData* data) const
{
    if (!data)
        return QImage();
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return image;
    }
    // The first local file that decodes wins. Its size is checked before decoding, so an oversized
    // file is skipped without being read.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.isFile() || info.size() > kMaxDroppedFileSize)
            continue;
        const QImage image(info.filePath());
        if (!image.isNull())
            return image;
    }
    return QImage();
}

void QBClickableImage::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (editable_ && data && (data->hasImage() || data->hasUrls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QBClickableImage::dropEvent(QDropEvent* event)
{
    if (!editable_) {
        event->ignore();
        return;
    }
    const QImage image = imageFromDrop(event->mimeData());
    if (image.isNull()) {
        event->ignore();
        return;
    }
    setImage(image);
    event->acceptProposedAction();
}
