/*
 * Draws a design element into a PDF and returns either those bytes or a bitmap made from them.
 * exportDesignElement checks format, resolution and size first, has a temporary WFExportView draw
 * the PDF, then hands the bitmap formats to makeBitmapFrom, which rasterises and encodes.
 * pixelSizeFor holds the limits both steps use. A refusal returns none and leaves its reason in a
 * per-thread text that a successful export clears, so the reason must be read on the thread that
 * exported.
 */
#include "printing/WFExportController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Log.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "printing/WFExportView.h"

#include <QImage>
#include <cmath>

namespace {

// Texts of the failure reasons, shown with the "ExportFailed" alert.
constexpr char kReasonResolution[] = "ExportResolutionOutOfRange";
constexpr char kReasonSize[] = "ExportSizeInvalid";
// Takes the refused bitmap's size in megapixels as its argument.
constexpr char kReasonTooLarge[] = "ExportImageTooLarge";
constexpr char kReasonUnsupported[] = "ExportFormatUnsupported";
constexpr char kReasonNoElement[] = "ExportNoElement";
constexpr char kReasonEncoding[] = "ExportEncodingFailed";

thread_local QString tLastReason;

WFExportController* gInstance = nullptr;

void fail(const QString& reason)
{
    tLastReason = reason;
    kit::log(QStringLiteral("Export failed: %1").arg(reason));
}

} // namespace

WFExportController::WFExportController()
{
    if (!gInstance)
        gInstance = this;
}

WFExportController::~WFExportController()
{
    // Both registrations are taken back only if they name this object, so deleting a second
    // instance leaves the first one installed.
    if (gInstance == this)
        gInstance = nullptr;
    if (WFExportControllerInterface::exportController() == this)
        WFExportControllerInterface::setExportController(nullptr);
}

WFExportController* WFExportController::exportController()
{
    return gInstance;
}

void WFExportController::install()
{
    // Made at the first call and never deleted; later calls install the same object again.
    static WFExportController* instance = new WFExportController();
    WFExportControllerInterface::setExportController(instance);
}

QString WFExportController::lastFailureReason()
{
    return tLastReason;
}

std::optional<QByteArray> WFExportController::exportElement(QBDesignDocument& document, QBDesignElement& element,
                                                            int format, kit::Size size, int ppi, int compression,
                                                            int quality)
{
    return exportDesignElement(document, element, format, size, ppi, compression, quality);
}

std::optional<QSize> WFExportController::pixelSizeFor(kit::Size size, int ppi, QString* reason)
{
    auto refuse = [reason](const QString& why) -> std::optional<QSize> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (ppi < kMinPPI || ppi > kMaxPPI)
        return refuse(QBLocalizedString(kReasonResolution));
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0))
        return refuse(QBLocalizedString(kReasonSize));
    // A point is 1/72 inch, and part pixels round up: 100 points at 300 ppi are 416.67, so 417
    // pixels.
    const double scale = ppi / 72.0;
    const double pw = std::ceil(double(size.width) * scale);
    const double ph = std::ceil(double(size.height) * scale);
    // Checked in floating point before anything is multiplied as integers.
    if (pw * ph > double(kMaxPixels) || pw > 1e9 || ph > 1e9)
        return refuse(QBLocalizedString(kReasonTooLarge).arg(QString::number(pw * ph / 1e6, 'f', 0)));
    // The conversion to int holds, as both sides were limited to 1e9 above; a page of 612 x 792
    // points at 4800 ppi would be 40800 x 52800, about 2154 megapixels, and has been refused by
    // now.
    return QSize(int(pw), int(ph));
}

std::optional<QByteArray> WFExportController::makeBitmapFrom(const QByteArray& pdf, kit::Size size, int ppi,
                                                             kit::ImageRep::FileType type,
                                                             const kit::ImageRep::Properties& properties)
{
    QString reason;
    const std::optional<QSize> pixels = pixelSizeFor(size, ppi, &reason);
    if (!pixels) {
        fail(reason);
        return std::nullopt;
    }
    QImage image(*pixels, QImage::Format_ARGB32_Premultiplied);
    // Qt gives a null image when it cannot allocate the pixels, which can happen within the limit
    // too.
    if (image.isNull()) {
        fail(QBLocalizedString(kReasonTooLarge).arg(QString::number(double(pixels->width()) * pixels->height() / 1e6, 'f', 0)));
        return std::nullopt;
    }
    image.fill(Qt::white);
    if (auto rep = kit::ImageRep::imageRepWithData(pdf, kit::ImageRep::Kind::PDF)) {
        // The scales come from the rounded pixel size, not from ppi / 72, so that the drawing
        // reaches the last row and column: 417 pixels for 100 points give 4.17 instead of 4.1667.
        auto ctx = kit::GraphicsContext::forImage(&image, float(pixels->width() / double(size.width)),
                                                  float(pixels->height() / double(size.height)));
        if (ctx) {
            kit::GraphicsContext::Scope scope(ctx.get());
            rep->drawInRect(kit::Rect(kit::ZeroPoint, size));
        }
    }
    std::optional<QByteArray> bytes = kit::ImageRep::encodeBitmap(image, size, type, properties);
    if (!bytes) {
        fail(QBLocalizedString(kReasonEncoding));
        return std::nullopt;
    }
    tLastReason.clear();
    return bytes;
}

std::optional<QByteArray> WFExportController::exportDesignElement(QBDesignDocument& document,
                                                                  QBDesignElement& element, int format,
                                                                  kit::Size size, int ppi, int compression,
                                                                  int quality)
{
    if (format < kExportPDF || format > kExportBMP) {
        kit::log(QString::asprintf(kWFExportUnsupportedFormat, format));
        tLastReason = QBLocalizedString(kReasonUnsupported);
        return std::nullopt;
    }
    QString reason;
    if (format == kExportPDF) {
        // The PDF has no pixels, but its size must still be a page.
        if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0)) {
            fail(QBLocalizedString(kReasonSize));
            return std::nullopt;
        }
    } else if (!pixelSizeFor(size, ppi, &reason)) {
        // Refused before anything is drawn.
        fail(reason);
        return std::nullopt;
    }
    // The view shares ownership of the element, so the element must already be held by a shared
    // pointer; for one that is not, lock() gives null and the export ends here.
    QBDesignElementPtr shared = element.weak_from_this().lock();
    if (!shared) {
        fail(QBLocalizedString(kReasonNoElement));
        return std::nullopt;
    }

    WFExportView view(kit::Rect(0, 0, size.width, size.height));
    view.setDesignDocument(&document);
    view.setElement(shared);
    // The bitmap formats are made from this same PDF, so they show what the PDF export shows.
    const QByteArray pdf = view.dataWithPDFInsideRect(kit::Rect(0, 0, size.width, size.height));

    kit::ImageRep::Properties properties;
    switch (format) {
    case kExportPDF:
        if (pdf.isEmpty()) {
            fail(QBLocalizedString(kReasonEncoding));
            return std::nullopt;
        }
        tLastReason.clear();
        return pdf;
    case kExportTIFF:
        // A compression of 0 or less leaves both properties unset. Otherwise a quality of 80
        // becomes a factor of 0.8, while 100 sets no factor at all.
        if (compression > 0) {
            // Qt writes no other TIFF compression than LZW; kit maps the rest.
            properties.compressionMethod = compression == int(kit::ImageRep::TIFFCompression::None)
                                               ? kit::ImageRep::TIFFCompression::None
                                               : kit::ImageRep::TIFFCompression::LZW;
            if (quality <= 99)
                properties.compressionFactor = float(quality) / 100.0f;
        }
        return makeBitmapFrom(pdf, size, ppi, kit::ImageRep::FileType::TIFF, properties);
    case kExportJPEG:
        // Here compression is just a switch for whether quality counts; its value picks nothing.
        if (compression > 0)
            properties.compressionFactor = float(quality) / 100.0f;
        return makeBitmapFrom(pdf, size, ppi, kit::ImageRep::FileType::JPEG, properties);
    case kExportBMP:
    default:
        return makeBitmapFrom(pdf, size, ppi, kit::ImageRep::FileType::BMP, properties);
    }
}
