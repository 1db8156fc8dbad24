// Export of one design element into file bytes (PDF, TIFF, JPEG, BMP).
#pragma once

#include "kit/graphics/Geometry.h"
#include "model/services/QBServiceSlot.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QBDesignDocument;
class QBDesignElement;

class WFExportControllerInterface {
public:
    // Export formats.
    enum Format { kExportPDF = 1, kExportTIFF = 2, kExportJPEG = 3, kExportBMP = 4 };

    virtual ~WFExportControllerInterface() = default;

    // The bytes of a file showing the element drawn at `size` (points), or
    // none. TIFF takes the compression method when `compression` is above 0
    // and then the factor quality / 100 when quality is at most 99; JPEG the
    // factor quality / 100 when compression is above 0.
    virtual std::optional<QByteArray> exportElement(QBDesignDocument& document, QBDesignElement& element, int format,
                                                    kit::Size size, int ppi, int compression, int quality) = 0;
    // Why the last export on this thread answered none (empty when there is
    // no reason to give), for the failure alert.
    virtual QString failureReason() const { return {}; }

    // The same through the installed controller; none while the printing
    // layer has installed none, so nothing is ever claimed exported.
    static std::optional<QByteArray> exportDocument(QBDesignDocument& document, QBDesignElement& element, int format,
                                                    kit::Size size, int ppi, int compression, int quality)
    {
        if (auto* controller = exportController())
            return controller->exportElement(document, element, format, size, ppi, compression, quality);
        return std::nullopt;
    }
    static QString exportFailureReason()
    {
        if (auto* controller = exportController())
            return controller->failureReason();
        return {};
    }
    static WFExportControllerInterface* exportController() { return QBServiceSlot<WFExportControllerInterface>::get(); }
    static void setExportController(WFExportControllerInterface* controller)
    {
        QBServiceSlot<WFExportControllerInterface>::set(controller);
    }
};
