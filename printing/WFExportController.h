// Export of one design element: drawn by an off-screen WFExportView into
// PDF, and for the bitmap formats rasterised from that PDF at the requested
// pixels per inch, which the file records.
//
// The class keeps one instance, the one installed as the application's
// export controller; the export itself needs none (class members).
#pragma once

#include "kit/graphics/ImageRep.h"
#include "model/services/WFExportControllerInterface.h"

#include <QString>

// The log line of a format other than 1 to 4.
inline constexpr char kWFExportUnsupportedFormat[] = "Attempt to export to unsupported image format: %d";

class WFExportController : public WFExportControllerInterface {
public:
    // Limits that keep an export from asking for an impossible bitmap.
    static constexpr int kMinPPI = 1;
    static constexpr int kMaxPPI = 4800;
    // About 200 megapixels: 800 MB of 32-bit pixels.
    static constexpr qint64 kMaxPixels = 200'000'000;

    // The first instance made records itself; later ones answer to it.
    WFExportController();
    ~WFExportController() override;
    // The recorded instance, none before one was made.
    static WFExportController* exportController();
    // Makes the instance (once) and installs it as the export service.
    static void install();

    // `export:element:format:...` ("export" is a C++ keyword): the bytes of
    // the element drawn at `size` points, or none for an unknown format or
    // an export that cannot be made (failureReason() tells why).
    static std::optional<QByteArray> exportDesignElement(QBDesignDocument& document, QBDesignElement& element,
                                                         int format, kit::Size size, int ppi, int compression,
                                                         int quality);
    std::optional<QByteArray> exportElement(QBDesignDocument& document, QBDesignElement& element, int format,
                                            kit::Size size, int ppi, int compression, int quality) override;
    QString failureReason() const override { return lastFailureReason(); }

    // The PDF rasterised at ceil(size x ppi / 72) pixels over white and
    // encoded as `type` with the properties, recording ppi. Empty or
    // unreadable PDF data gives a white bitmap. None (with a reason) for a
    // ppi outside 1 to 4800, a size not finite or not positive, or more
    // than kMaxPixels pixels; nothing is allocated then.
    static std::optional<QByteArray> makeBitmapFrom(const QByteArray& pdf, kit::Size size, int ppi,
                                                    kit::ImageRep::FileType type,
                                                    const kit::ImageRep::Properties& properties);
    // The pixel size an export would have, or none beyond the limits.
    static std::optional<QSize> pixelSizeFor(kit::Size size, int ppi, QString* reason = nullptr);

    // Why the last export on this thread answered none; empty after one
    // that succeeded.
    static QString lastFailureReason();
};
