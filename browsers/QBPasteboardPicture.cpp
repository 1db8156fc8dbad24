/*
 * Turns the contents of a pasteboard into one image representation. One type is chosen up front
 * and decides the path: a file list is walked until a file can be read, while direct data goes to
 * ImageRep together with the kind that matches its type.
 */
#include "browsers/QBPasteboardPicture.h"

#include "kit/graphics/ImageRep.h"
#include "kit/ui/Pasteboard.h"

#include <QFileInfo>
#include <QVariant>

std::shared_ptr<kit::ImageRep> QBPasteboardPicture::read(kit::Pasteboard& pasteboard)
{
    const QString type = pasteboard.availableTypeFromArray({kit::NSPDFPboardType, kit::NSPostScriptPboardType,
                                                            kit::NSTIFFPboardType, kit::NSPICTPboardType,
                                                            kit::NSFilenamesPboardType});
    if (type.isEmpty())
        return nullptr;
    if (type == kit::NSFilenamesPboardType) {
        for (const QVariant& v : pasteboard.propertyListForType(type).toList()) {
            const QFileInfo info(v.toString());
            // Folders and missing paths fail isFile(), and the size is tested before the file is
            // opened as a picture. A file that fails either test gives way to the next one.
            if (!info.isFile() || info.size() > kit::ImageRep::kMaxEncodedBytes)
                continue;
            if (std::shared_ptr<kit::ImageRep> rep = kit::ImageRep::imageRepWithContentsOfFile(info.filePath()))
                return rep;
        }
        return nullptr;
    }
    const std::optional<QByteArray> data = pasteboard.dataForType(type);
    if (!data)
        return nullptr;
    // The file list has returned above, so the type left over for Bitmap is TIFF.
    const kit::ImageRep::Kind kind = type == kit::NSPDFPboardType          ? kit::ImageRep::Kind::PDF
                                     : type == kit::NSPostScriptPboardType ? kit::ImageRep::Kind::EPS
                                     : type == kit::NSPICTPboardType       ? kit::ImageRep::Kind::PICT
                                                                           : kit::ImageRep::Kind::Bitmap;
    return kit::ImageRep::imageRepWithData(*data, kind);
}
