/*
 * Makes a small bitmap from encoded bytes. The kind found in the signature picks the path: bitmaps
 * go through a QImageReader that is asked to shrink while decoding, and other kinds become an
 * ImageRep that is rasterized at the reduced size. Pictures that already fit are never enlarged,
 * and failures give a null image.
 */
#include "kit/graphics/ImageThumbnail.h"

#include "kit/foundation/FileManager.h"
#include "kit/graphics/ImageRep.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

bool withinLimits(QSize s)
{
    // Both tests matter: 30000 x 2134 has sides in range but is 64,020,000 pixels, so it is
    // refused.
    return s.width() > 0 && s.height() > 0 && s.width() <= ImageRep::kMaxPixelDimension &&
           s.height() <= ImageRep::kMaxPixelDimension &&
           qint64(s.width()) * s.height() <= ImageRep::kMaxPixelCount;
}

} // namespace

QImage ImageThumbnail::ofData(const QByteArray& bytes, int maxSide)
{
    if (bytes.isEmpty() || bytes.size() > ImageRep::kMaxEncodedBytes || maxSide <= 0)
        return QImage();
    const std::optional<ImageRep::Kind> kind = ImageRep::kindForData(bytes);
    if (!kind)
        return QImage();
    auto bounded = [maxSide](QSize s) {
        return s.width() <= maxSide && s.height() <= maxSide ? s : s.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    };
    if (*kind == ImageRep::Kind::Bitmap) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        if (!buffer.open(QIODevice::ReadOnly))
            return QImage();
        // The signature said bitmap; Qt names the format from the same bytes.
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        // The announced size is checked before read(), so an oversized picture is refused before
        // its pixels are decoded. An unknown size is invalid (-1 x -1) and fails too.
        const QSize announced = reader.size();
        if (!withinLimits(announced))
            return QImage();
        // Scaling can round a thin side to zero: 4000 x 3 with maxSide 100 gives 100 x 0, raised
        // here to 100 x 1.
        const QSize target = bounded(announced).expandedTo(QSize(1, 1));
        if (target != announced)
            reader.setScaledSize(target);
        const QImage image = reader.read();
        if (image.isNull() || (image.width() <= maxSide && image.height() <= maxSide))
            return image;
        return image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(bytes);
    if (!rep || !(rep->size().width > 0) || !(rep->size().height > 0))
        return QImage();
    const QSize natural(std::max(1, int(std::ceil(rep->size().width))), std::max(1, int(std::ceil(rep->size().height))));
    const QSize target = bounded(natural).expandedTo(QSize(1, 1));
    return rep->rasterized(target.width(), target.height());
}

QImage ImageThumbnail::ofFile(const QString& path, int maxSide)
{
    // Regular files only: a FIFO would block the read.
    const std::optional<QByteArray> bytes = FileManager::defaultManager().contentsAtPath(path, ImageRep::kMaxEncodedBytes);
    return bytes ? ofData(*bytes, maxSide) : QImage();
}

} // namespace kit
