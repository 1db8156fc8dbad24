/*
 * Turns a picture in memory into bytes for a file, names the extension for those bytes, and can
 * redraw any picture as a plain bitmap. The data and extension functions ask for the same forms in
 * the same order, PICT, PDF, EPS and then bitmap, so a change to the order or conditions in one
 * has to be made in the other. Both share the JPEG helper, whose failure sends either of them to
 * TIFF.
 */
#include "model/QBNSImageRepExtensions.h"

#include "kit/foundation/Log.h"

#include <cmath>

using kit::ImageRep;

namespace {

const char* const kCannotWriteImage = "Cannot write image %@";
const char* const kExtensionPICT = "pict";
const char* const kExtensionPDF = "pdf";
const char* const kExtensionEPS = "eps";
const char* const kExtensionTIFF = "tiff";
const char* const kExtensionJPEG = "jpg";
const float kJPEGCompressionFactor = 0.85f;

std::optional<QByteArray> lzwTIFF(const ImageRep& rep)
{
    return rep.TIFFRepresentationUsingCompression(ImageRep::TIFFCompression::LZW, 1.0f);
}

// JPEG of a copy of the representation, as the encoder may not touch the
// picture being saved.
std::optional<QByteArray> jpeg(const ImageRep& rep)
{
    ImageRep::Properties p;
    p.compressionFactor = kJPEGCompressionFactor;
    return rep.copy()->representationUsingType(ImageRep::FileType::JPEG, p);
}

std::optional<QByteArray> cannotWrite(const ImageRep& rep)
{
    kit::log(QString::fromLatin1(kCannotWriteImage).replace(QLatin1String("%@"), rep.description()));
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> getImageData(const ImageRep& rep, bool jpegAllowed)
{
    if (std::optional<QByteArray> pict = rep.PICTRepresentation())
        return pict;
    if (std::optional<QByteArray> pdf = rep.PDFRepresentation())
        return pdf;
    if (std::optional<QByteArray> eps = rep.EPSRepresentation())
        return eps;
    if (!rep.isBitmap())
        return cannotWrite(rep);
    std::optional<QByteArray> bytes;
    // JPEG has no alpha channel, so a picture with alpha goes straight to TIFF to keep its
    // transparency.
    if (!rep.hasAlpha() && jpegAllowed)
        bytes = jpeg(rep);
    if (!bytes)
        bytes = lzwTIFF(rep);
    // A bitmap no encoder takes is reported, never answered as empty bytes.
    if (!bytes)
        return cannotWrite(rep);
    return bytes;
}

std::optional<QByteArray> getImageData(const ImageRep& rep) { return getImageData(rep, true); }
std::optional<QByteArray> getImageDataNoJpeg(const ImageRep& rep) { return getImageData(rep, false); }

std::optional<QString> getImageFileExtension(const ImageRep& rep, bool jpegAllowed)
{
    if (rep.PICTRepresentation())
        return QString::fromLatin1(kExtensionPICT);
    if (rep.PDFRepresentation())
        return QString::fromLatin1(kExtensionPDF);
    if (rep.EPSRepresentation())
        return QString::fromLatin1(kExtensionEPS);
    if (!rep.isBitmap())
        return std::nullopt;
    if (rep.hasAlpha() || !jpegAllowed)
        return QString::fromLatin1(kExtensionTIFF);
    // The encoder is run and its bytes dropped, because only its outcome tells whether
    // getImageData would have fallen back to TIFF.
    return QString::fromLatin1(jpeg(rep) ? kExtensionJPEG : kExtensionTIFF);
}

std::optional<QString> getImageFileExtension(const ImageRep& rep) { return getImageFileExtension(rep, true); }
std::optional<QString> getImageFileExtensionNoJpeg(const ImageRep& rep) { return getImageFileExtension(rep, false); }

std::shared_ptr<ImageRep> rerendered(const ImageRep& rep)
{
    double w = rep.pixelsWide(), h = rep.pixelsHigh();
    if (rep.pixelsWide() == 0) {
        w = rep.size().width;
        h = rep.size().height;
    }
    // Written as negated comparisons so that a NaN size is refused too; a zero would end up as a
    // divisor below.
    if (!(w > 0) || !(h > 0))
        return nullptr;
    // A vector picture of absurd nominal size is drawn at the largest pixel
    // size allowed; it keeps its size in points all the same.
    double scale = 1;
    if (w * h > double(ImageRep::kMaxPixelCount))
        scale = std::sqrt(double(ImageRep::kMaxPixelCount) / (w * h));
    // A long thin strip can meet the pixel count and still break the side limit. The smallest
    // factor serves both sides, which keeps the proportions.
    scale = std::min({scale, ImageRep::kMaxPixelDimension / w, ImageRep::kMaxPixelDimension / h});
    // The small subtraction absorbs rounding noise: 100.0000001 gives 100 pixels, not 101, while
    // 10.5 still gives 11. A side of 0.3 becomes 1 pixel, never 0.
    const int pw = std::max(1, int(std::ceil(w * scale - 1e-6)));
    const int ph = std::max(1, int(std::ceil(h * scale - 1e-6)));
    const QImage pixels = rep.rasterized(pw, ph);
    if (pixels.isNull())
        return nullptr;
    return ImageRep::imageRepWithBitmap(pixels, rep.size());
}
