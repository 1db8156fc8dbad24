// How a picture held in memory becomes file bytes, and which extension those
// bytes get.
//
// PICT, PDF and EPS pictures give their own bytes. Bitmaps with alpha, or
// where JPEG is not wanted, become LZW-compressed TIFF; other bitmaps become
// JPEG at compression factor 0.85, falling back to LZW TIFF when the JPEG
// encoder fails. The extension functions answer the extension (no dot) that
// matches the bytes the data functions give for the same flag. None of them
// changes the representation.
#pragma once

#include "kit/graphics/ImageRep.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The encoded bytes, or none (after the log line "Cannot write image %@")
// when the representation has no form that can be written. A bitmap whose
// JPEG encoding gives no bytes falls back to LZW TIFF, as one whose encoder
// fails does, so that getImageFileExtension's "tiff" always comes with
// bytes.
std::optional<QByteArray> getImageData(const kit::ImageRep& rep, bool jpegAllowed);
std::optional<QByteArray> getImageData(const kit::ImageRep& rep);
std::optional<QByteArray> getImageDataNoJpeg(const kit::ImageRep& rep);

// "pict", "pdf", "eps", "tiff" or "jpg", or none for a representation with
// no writable form.
std::optional<QString> getImageFileExtension(const kit::ImageRep& rep, bool jpegAllowed);
std::optional<QString> getImageFileExtension(const kit::ImageRep& rep);
std::optional<QString> getImageFileExtensionNoJpeg(const kit::ImageRep& rep);

// A new plain bitmap of the picture, whatever its kind: drawn at its pixel
// size (at its size in points when it has no pixels) and sized to the
// receiver's size in points. None when the picture cannot be rendered within
// the raster limits.
std::shared_ptr<kit::ImageRep> rerendered(const kit::ImageRep& rep);
