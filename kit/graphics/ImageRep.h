// One picture as it was read: a bitmap, a PDF document, EPS or PICT bytes.
//
// A representation always keeps the encoded bytes it was made from (data()),
// so that a picture read from a file can be written back byte for byte; a
// bitmap made in memory has no such bytes until a caller encodes it.
//
// The kind is decided from the bytes, never from a file name:
//  - PNG, JPEG, TIFF, GIF and BMP by their signatures, decoded by Qt's image
//    readers into a bitmap;
//  - "%PDF" (within the first 1024 bytes, as PDF readers allow) through
//    Poppler;
//  - EPS: "%!PS" text, or the DOS EPS binary header C5 D0 D3 C6 whose
//    PostScript section is used; the size comes from %%BoundingBox;
//  - PICT: a 512-byte file header followed by the picture header (the caller
//    may also say the bytes are PICT, as pasteboard data has no file header).
//
// Sizes: pixelsWide/pixelsHigh are the bitmap's pixels (0 for PDF and EPS,
// which have none; a PICT answers its frame). size() is in points: a bitmap
// starts at its pixels x 72 / its resolution (72 when the file records none),
// a vector picture at its page or bounding box. setSize() changes only the
// point size, the scale at which draw() lays the picture down.
//
// Drawing goes to the current GraphicsContext:
//  - bitmaps through the context's bitmap drawing;
//  - PDF pages as vectors when the context does not draw to the screen
//    (printing, PDF export, off-screen images), and on screen from a raster
//    made at the device resolution and kept until another size is needed;
//  - EPS through Ghostscript ("gs", run as an argument vector with -dSAFER
//    and a time-out) when it is installed, else as a placeholder: a light
//    grey box with a cross. PICT always draws the placeholder.
//
// Identity: every representation gets a process-unique serial number when it
// is made (copies get their own). Caches of pictures and the package writer
// key by identity(), never by an address.
//
// Threads: a representation may be drawn from any thread into that thread's
// own contexts; the PDF document and the raster caches are shared by copies
// and guarded internally. setSize and setCurrentPage are not synchronised.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/graphics/GraphicsContext.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

namespace kit {

class ImageRep {
public:
    enum class Kind { Bitmap, PDF, EPS, PICT };
    // Encodings a bitmap can be written in.
    enum class FileType { TIFF, BMP, JPEG, PNG };
    // The TIFF compression codes. Qt's TIFF writer has no PackBits; it is
    // written as LZW, the other lossless compression it has.
    enum class TIFFCompression { None = 1, LZW = 5, PackBits = 32773 };

    struct Properties {
        std::optional<TIFFCompression> compressionMethod; // TIFF only
        std::optional<float> compressionFactor;           // JPEG: quality = factor x 100
    };

    // Limits on what is decoded: pictures beyond them are refused. The pixel
    // count keeps a 32-bit decode within Qt's own 256 MB allocation limit.
    static constexpr int kMaxPixelDimension = 30000;
    static constexpr qint64 kMaxPixelCount = 64'000'000;
    static constexpr qint64 kMaxEncodedBytes = qint64(256) * 1024 * 1024;
    // Rasters made for drawing (screen caches, EPS renders) stay within this.
    static constexpr qint64 kMaxRasterPixels = 25'000'000;

    // The kind the bytes announce, or none. Only the signature is checked;
    // the representation may still fail to be made.
    static std::optional<Kind> kindForData(const QByteArray& bytes);
    // The usual file extension of what the bytes are ("png", "jpg", "tiff",
    // "gif", "bmp", "webp", "pdf", "eps", "pict"), by their signature; none
    // for bytes of no known kind.
    static std::optional<QString> fileExtensionForData(const QByteArray& bytes);

    // A representation of the kind found in the bytes, or none when the
    // bytes are of no known kind, do not decode or exceed the limits.
    static std::shared_ptr<ImageRep> imageRepWithData(const QByteArray& bytes);
    // The same for bytes the caller knows to be of `kind` (PICT without its
    // 512-byte file header, for one).
    static std::shared_ptr<ImageRep> imageRepWithData(const QByteArray& bytes, Kind kind);
    // The file's bytes, read up to kMaxEncodedBytes; none when it cannot be
    // read or is no picture. Only regular files are read, so a FIFO or a
    // device named where a picture was expected never blocks the caller.
    static std::shared_ptr<ImageRep> imageRepWithContentsOfFile(const QString& path);
    // A bitmap made in memory (no encoded bytes), one point per pixel or at
    // the given size. None for a null image or one beyond the limits.
    static std::shared_ptr<ImageRep> imageRepWithBitmap(const QImage& bitmap);
    static std::shared_ptr<ImageRep> imageRepWithBitmap(const QImage& bitmap, Size size);

    ~ImageRep();
    ImageRep(const ImageRep&) = delete;
    ImageRep& operator=(const ImageRep&) = delete;

    // A new representation of the same picture (bytes, pixels and document
    // shared) with the same size and page, and an identity of its own.
    std::shared_ptr<ImageRep> copy() const;

    quint64 identity() const { return identity_; }
    Kind kind() const;
    bool isBitmap() const { return kind() == Kind::Bitmap; }
    bool isPDF() const { return kind() == Kind::PDF; }
    bool isEPS() const { return kind() == Kind::EPS; }
    bool isPICT() const { return kind() == Kind::PICT; }

    // The encoded bytes the representation was made from; empty for a
    // bitmap made in memory.
    const QByteArray& data() const;

    int pixelsWide() const;
    int pixelsHigh() const;
    Size size() const { return size_; }
    void setSize(Size s) { size_ = s; }
    // Bitmaps: whether the pixels carry alpha. PDF and EPS pictures are
    // transparent outside what they draw; PICT pictures are opaque.
    bool hasAlpha() const;

    // The picture's own bytes when it is of that kind, else none.
    std::optional<QByteArray> PICTRepresentation() const;
    std::optional<QByteArray> PDFRepresentation() const;
    std::optional<QByteArray> EPSRepresentation() const;

    // Bitmaps only (none for other kinds): the pixels encoded as TIFF
    // (uncompressed, or with a compression), or in another file type.
    // None also when the encoder fails.
    std::optional<QByteArray> TIFFRepresentation() const;
    std::optional<QByteArray> TIFFRepresentationUsingCompression(TIFFCompression compression,
                                                                 float factor) const;
    std::optional<QByteArray> representationUsingType(FileType type, const Properties& properties) const;

    // Encodes pixels that stand for `size` points, recording the resolution
    // (pixels x 72 / points per inch, each direction) in the file: TIFF
    // resolution tags, the JFIF density, BMP pixels per metre. JPEG, which
    // has no alpha, is flattened over white. None when the encoder fails or
    // the size is not finite and positive.
    static std::optional<QByteArray> encodeBitmap(const QImage& pixels, Size size, FileType type,
                                                  const Properties& properties);

    // PDF: the number of pages and the page drawn (from 0). Other kinds have
    // one page. setCurrentPage ignores indexes out of range; the size stays.
    int pageCount() const;
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    // PDF: the current page's box at the origin. EPS: the bounding box as
    // recorded. PICT: the frame at the origin. Bitmaps: (0, 0, size).
    Rect bounds() const;

    // Bitmaps: the pixels; a null image for other kinds.
    const QImage& bitmap() const;
    // The picture as pixels at its natural pixel size: a bitmap's own pixels,
    // other kinds rendered at one pixel per point of their size.
    QImage bitmapRepresentation() const;
    // The whole picture drawn into exactly `pixelsWide` x `pixelsHigh`
    // transparent pixels; a null image for sizes beyond the limits.
    QImage rasterized(int pixelsWide, int pixelsHigh) const;

    // draw() lays the picture down at the origin of the current user space:
    // bitmaps, EPS and PICT over (0, 0, size), a PDF page over its bounds.
    // drawInRect stretches the whole picture to the rectangle. They answer
    // false when nothing could be drawn (no current context, empty target).
    bool draw() const;
    bool drawAtPoint(Point p) const;
    bool drawInRect(const Rect& rect) const;
    bool drawInRect(const Rect& rect, CompositingOperation op, float fraction) const;

    // For log lines: the identity, kind and sizes.
    QString description() const;

    // Ghostscript runs longer than this are stopped (tests shorten it).
    static int ghostscriptTimeoutMs();
    static void setGhostscriptTimeoutMs(int ms);

private:
    struct Shared;
    explicit ImageRep(std::shared_ptr<Shared> shared);
    static std::shared_ptr<ImageRep> make(std::shared_ptr<Shared> shared, Size size);

    QImage rasterFor(int pixelsWide, int pixelsHigh, bool useCache) const;
    bool drawPDFVectors(GraphicsContext* ctx, const Rect& rect, float fraction) const;
    void drawPlaceholder(GraphicsContext* ctx, const Rect& rect, float fraction) const;

    std::shared_ptr<Shared> d_;
    quint64 identity_;
    Size size_;
    int currentPage_ = 0;
};

} // namespace kit
