/*
 * Turns the bytes of a bitmap, PDF, EPS or PICT picture into an object that reports its size in
 * points, draws itself into the current graphics context and gives back pixels or encoded data.
 * The bytes are recognised by signature, checked and put into a Shared block; copies point to the
 * same block and keep their own size, page and identity. A PNG or JPEG that looks whole is decoded
 * at the first call needing pixels, behind a once flag, while later use of the Poppler document,
 * page recordings and raster cache is guarded by a mutex. Bitmaps are drawn directly, PDF pages
 * are replayed as vectors off screen, and on-screen PDF and EPS go through a raster of device
 * size. PICT is shown as a crossed grey box.
 */
#include "kit/graphics/ImageRep.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPicture>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <poppler/qt6/poppler-qt6.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace kit {

namespace {

const char* const kGhostscriptProgram = "gs";
// The picture proper starts at this offset in a PICT file; the bytes before it are not examined.
const int kPICTFileHeader = 512;
// Vector pictures larger than this (in points, 1.4 km) are refused as absurd.
const double kMaxVectorExtent = 1e5;
// Recorded PDF pages kept per document, and screen rasters per picture.
const size_t kMaxRecordedPages = 4;
// The cache lives in Shared, so all copies and pages compete for these places. Three sizes drawn
// in turn miss every time, because the oldest is dropped just before it is wanted again.
const size_t kMaxRasters = 2;

// Copies take a new number too. It is atomic so that two threads creating pictures cannot get the
// same one.
std::atomic<quint64> nextIdentity{1};
// In milliseconds, for the whole process; read afresh for each Ghostscript run.
std::atomic<int> ghostscriptTimeout{30000};

// ---- replaying a recorded page inside the caller's clip

// A recorded page sets its own clips with Qt's replace and no-clip
// operations (a painter without a clip turns an intersection into a
// replacement, and every restore clears the clip before setting it again),
// so a plain replay would wipe out the clip of the context it is drawn in:
// a picture on a disc would spill over the hole and past the edge. The page
// is therefore played into this device, which keeps the page's clip itself
// and hands each drawing to the target painter under the target's own clip
// and transform, narrowed by the page's.
class ClipKeepingEngine : public QPaintEngine {
public:
    // Captures the target's transform and opacity as they are now, so the caller must have placed
    // the page before constructing this. AllFeatures makes QPainter pass state and drawings on as
    // they are instead of emulating parts of them.
    explicit ClipKeepingEngine(QPainter* target)
        : QPaintEngine(AllFeatures), target_(target), base_(target->worldTransform()),
          baseOpacity_(target->opacity())
    {
    }

    // There is nothing to open or close: the target painter is already active and stays under its
    // owner's control.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    // Stores what changed and leaves the target alone; forward() applies it at the next drawing.
    // The transform must be taken before the clips, since clip() maps new paths through transform_
    // and both can change in the same call.
    void updateState(const QPaintEngineState& s) override
    {
        const QPaintEngine::DirtyFlags f = s.state();
        if (f & DirtyTransform)
            transform_ = s.transform();
        if (f & DirtyPen)
            pen_ = s.pen();
        if (f & DirtyBrush)
            brush_ = s.brush();
        if (f & DirtyBrushOrigin)
            brushOrigin_ = s.brushOrigin();
        if (f & DirtyFont)
            font_ = s.font();
        if (f & DirtyBackground)
            background_ = s.backgroundBrush();
        if (f & DirtyBackgroundMode)
            backgroundMode_ = s.backgroundMode();
        if (f & DirtyHints)
            hints_ = s.renderHints();
        if (f & DirtyCompositionMode)
            composition_ = s.compositionMode();
        if (f & DirtyOpacity)
            opacity_ = s.opacity();
        if (f & DirtyClipRegion) {
            QPainterPath region;
            region.addRegion(s.clipRegion());
            clip(s.clipOperation(), region);
        }
        if (f & DirtyClipPath)
            clip(s.clipOperation(), s.clipPath());
        // Read after the clip itself, so that an explicit on or off overrides the value clip() has
        // just set.
        if (f & DirtyClipEnabled)
            clipOn_ = s.isClipEnabled();
    }

    void drawPath(const QPainterPath& path) override
    {
        forward([&] { target_->drawPath(path); });
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        forward([&] {
            // A polyline is neither closed nor filled, so it cannot go through drawPolygon. The
            // other modes differ in their fill rule, and ConvexMode passes on the sender's word
            // that the shape is convex.
            switch (mode) {
            case PolylineMode: target_->drawPolyline(points, count); break;
            case OddEvenMode: target_->drawPolygon(points, count, Qt::OddEvenFill); break;
            case WindingMode: target_->drawPolygon(points, count, Qt::WindingFill); break;
            case ConvexMode: target_->drawConvexPolygon(points, count); break;
            }
        });
    }
    // Widens the points and goes through the overload above, so the modes are handled in one
    // place.
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        polygon.reserve(count);
        for (int i = 0; i < count; ++i)
            polygon.append(QPointF(points[i]));
        drawPolygon(polygon.constData(), count, mode);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        forward([&] { target_->drawPixmap(r, pm, sr); });
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override
    {
        forward([&] { target_->drawImage(r, image, sr, flags); });
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& s) override
    {
        forward([&] { target_->drawTiledPixmap(r, pixmap, s); });
    }
    // Hands the item on as text, in the font forward() has set, rather than as an outline.
    void drawTextItem(const QPointF& p, const QTextItem& textItem) override
    {
        forward([&] { target_->drawTextItem(p, textItem); });
    }

private:
    // The page's clip, kept in the page's device space.
    void clip(Qt::ClipOperation op, const QPainterPath& path)
    {
        // Mapped once, when the clip is set, so a later change of transform does not move it.
        // Under a scale of 2, a clip of 10 by 10 is stored as 20 by 20 and stays so.
        const QPainterPath mapped = transform_.map(path);
        if (op == Qt::NoClip) {
            clipOn_ = false;
            clip_ = QPainterPath();
        } else if (op == Qt::IntersectClip && clipOn_) {
            // Reached just when a clip is in force. An intersection without one falls to the
            // branch below and becomes the clip itself, as there is nothing to intersect with.
            clip_ = clip_.intersected(mapped);
        } else {
            clip_ = mapped;
            clipOn_ = true;
        }
    }

    // Runs one drawing on the target with the page's complete state and then puts the target back,
    // so nothing leaks from one drawing into the next or into the caller's painter.
    template <typename Draw>
    void forward(Draw draw)
    {
        target_->save();
        // clip_ is in the page's device space, so it has to be applied under base_ alone; with the
        // page's transform in place it would be mapped twice.
        target_->setWorldTransform(base_);
        // Intersecting is what keeps the caller's clip: the page can narrow it but not widen it.
        if (clipOn_)
            target_->setClipPath(clip_, Qt::IntersectClip);
        // A point goes through the page's transform first, then the caller's. With a page scale of
        // 2 and a caller offset of 100, x = 5 becomes 10 and then 110.
        target_->setWorldTransform(transform_ * base_);
        target_->setPen(pen_);
        target_->setBrush(brush_);
        target_->setBrushOrigin(brushOrigin_);
        target_->setFont(font_);
        target_->setBackground(background_);
        target_->setBackgroundMode(backgroundMode_);
        target_->setRenderHints(hints_);
        target_->setCompositionMode(composition_);
        // The two opacities multiply: a page drawing at 0.5 inside a picture drawn at 0.5 comes
        // out at 0.25.
        target_->setOpacity(baseOpacity_ * opacity_);
        draw();
        target_->restore();
    }

    // Borrowed: the painter must stay active for as long as this engine is in use.
    QPainter* target_;
    QTransform base_;
    qreal baseOpacity_;
    // From here on, the page's state as last reported to updateState(), in the page's own terms.
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    QPointF brushOrigin_;
    QFont font_;
    QBrush background_;
    Qt::BGMode backgroundMode_ = Qt::TransparentMode;
    QPainter::RenderHints hints_;
    QPainter::CompositionMode composition_ = QPainter::CompositionMode_SourceOver;
    qreal opacity_ = 1;
    bool clipOn_ = false;
    // Kept when clipping is merely switched off, so switching it on again brings the same clip
    // back; a no-clip operation empties it.
    QPainterPath clip_;
};

// The device a QPainter needs in order to reach the engine above. A painter opened on it must end
// before it is destroyed, because the engine is one of its members.
class ClipKeepingDevice : public QPaintDevice {
public:
    explicit ClipKeepingDevice(QPainter* target) : engine_(target), target_(target->device()) {}
    // Qt declares this method const but wants an engine it can change, hence the cast.
    QPaintEngine* paintEngine() const override { return const_cast<ClipKeepingEngine*>(&engine_); }

protected:
    // The target's metrics, so that the page plays at the same scale.
    int metric(PaintDeviceMetric m) const override
    {
        // A painter may have no device; Qt's own defaults are used then.
        if (!target_)
            return QPaintDevice::metric(m);
        // Playing a picture scales by the device's logical resolution, and drawPDFVectors()
        // cancels that scale using the target's figures. Other values here would make the page
        // come out at the wrong size.
        switch (m) {
        case PdmWidth: return target_->width();
        case PdmHeight: return target_->height();
        case PdmWidthMM: return target_->widthMM();
        case PdmHeightMM: return target_->heightMM();
        case PdmNumColors: return target_->colorCount();
        case PdmDepth: return target_->depth();
        case PdmDpiX: return target_->logicalDpiX();
        case PdmDpiY: return target_->logicalDpiY();
        case PdmPhysicalDpiX: return target_->physicalDpiX();
        case PdmPhysicalDpiY: return target_->physicalDpiY();
        // This metric is a whole number, so a ratio of 1.5 is cut to 1; the scaled metric below
        // carries the fraction.
        case PdmDevicePixelRatio: return int(target_->devicePixelRatio());
        case PdmDevicePixelRatioScaled: return int(target_->devicePixelRatio() * devicePixelRatioFScale());
        }
        return QPaintDevice::metric(m);
    }

private:
    ClipKeepingEngine engine_;
    QPaintDevice* target_;
};

// ---- reading integers from untrusted bytes (every read is bounds-checked)

struct Bytes {
    // A reference, not a copy: the array has to outlive this reader.
    const QByteArray& b;
    // Positions are 64 bits wide, so a 32-bit offset taken from a file plus a length does not wrap
    // round.
    bool has(qint64 pos, qint64 n) const { return pos >= 0 && n >= 0 && pos + n <= b.size(); }
    // Reading outside the data gives 0 instead of failing, here and in the wider reads below. A
    // caller that must tell a real 0 from a missing byte has to ask has() first.
    quint32 u8(qint64 p) const { return has(p, 1) ? quint8(b[p]) : 0; }
    // The bytes 01 02 read as 0x0102 here and as 0x0201 in le16().
    quint32 be16(qint64 p) const { return has(p, 2) ? (u8(p) << 8) | u8(p + 1) : 0; }
    quint32 le16(qint64 p) const { return has(p, 2) ? u8(p) | (u8(p + 1) << 8) : 0; }
    quint32 be32(qint64 p) const { return has(p, 4) ? (be16(p) << 16) | be16(p + 2) : 0; }
    quint32 le32(qint64 p) const { return has(p, 4) ? le16(p) | (le16(p + 2) << 16) : 0; }
    // The length is passed explicitly because several signatures contain zero bytes, where a
    // string comparison would stop early.
    bool at(qint64 p, const char* s, int n) const { return has(p, n) && std::memcmp(b.constData() + p, s, size_t(n)) == 0; }
};

// ---- signatures

enum class BitmapFormat { PNG, JPEG, TIFF, GIF, BMP, WEBP };

// Format names for Qt's reader and writer; fileExtensionForData() uses them as extensions as well,
// except for JPEG.
const char* qtFormatName(BitmapFormat f)
{
    switch (f) {
    case BitmapFormat::PNG: return "png";
    case BitmapFormat::JPEG: return "jpeg";
    case BitmapFormat::TIFF: return "tiff";
    case BitmapFormat::GIF: return "gif";
    case BitmapFormat::BMP: return "bmp";
    case BitmapFormat::WEBP: return "webp";
    }
    return "png";
}

std::optional<BitmapFormat> bitmapFormatOf(const QByteArray& data)
{
    const Bytes in{data};
    if (in.at(0, "\x89PNG\r\n\x1a\n", 8))
        return BitmapFormat::PNG;
    if (in.at(0, "\xff\xd8\xff", 3))
        return BitmapFormat::JPEG;
    if (in.at(0, "II*\0", 4) || in.at(0, "MM\0*", 4))
        return BitmapFormat::TIFF;
    if (in.at(0, "GIF87a", 6) || in.at(0, "GIF89a", 6))
        return BitmapFormat::GIF;
    // Bytes 4 to 7 hold the RIFF length and are skipped.
    if (in.at(0, "RIFF", 4) && in.at(8, "WEBP", 4))
        return BitmapFormat::WEBP;
    if (in.at(0, "BM", 2)) {
        // "BM" alone is too weak: the info header size must be one of the
        // known ones.
        switch (in.le32(14)) {
        // Data too short to hold this field reads as 0 and is therefore not taken for a BMP.
        case 12: case 40: case 52: case 56: case 64: case 108: case 124:
            return BitmapFormat::BMP;
        default:
            break;
        }
    }
    return std::nullopt;
}

// Such a file opens with a binary header that says where the PostScript lies; see parseEPS().
bool isDOSEPS(const QByteArray& data) { return Bytes{data}.at(0, "\xc5\xd0\xd3\xc6", 4); }

// The whole mark must lie in those bytes, so it starts at 1019 at the latest. This test is loose,
// which is why kindForData() tries the bitmap and EPS signatures first.
bool looksLikePDF(const QByteArray& data)
{
    // Readers accept the header anywhere in the first 1024 bytes.
    const int at = data.left(1024).indexOf("%PDF-");
    return at >= 0;
}

// ---- PICT header

struct PICTHeader {
    int width = 0;
    int height = 0;
};

// Reads a picture that starts at o: two bytes that are ignored, the frame as top, left, bottom and
// right, then the version mark at o + 10, which differs between versions 1 and 2.
std::optional<PICTHeader> pictHeaderAt(const QByteArray& data, qint64 o)
{
    const Bytes in{data};
    // Fourteen bytes reach to the end of the longer, version 2 mark.
    if (!in.has(o, 14))
        return std::nullopt;
    const bool v1 = in.u8(o + 10) == 0x11 && in.u8(o + 11) == 0x01;
    const bool v2 = in.at(o + 10, "\x00\x11\x02\xff", 4);
    if (!v1 && !v2)
        return std::nullopt;
    // Coordinates are signed: 0xfff6 is -10, so a frame from there to 90 is 100 wide. The
    // subtraction is done in int, where two 16-bit values cannot overflow.
    const int top = qint16(in.be16(o + 2)), left = qint16(in.be16(o + 4));
    const int bottom = qint16(in.be16(o + 6)), right = qint16(in.be16(o + 8));
    PICTHeader h{right - left, bottom - top};
    // An empty or reversed frame is refused, so the width and height handed on are positive.
    if (h.width <= 0 || h.height <= 0)
        return std::nullopt;
    return h;
}

// ---- EPS

struct EPSInfo {
    QByteArray postscript;
    Rect box;
};

// Reads the four numbers after the key found at position at. Nothing is returned for a malformed,
// empty or oversized box, or for "(atend)", which is what sends parseEPS() to the trailer.
std::optional<Rect> parseBoundingBox(const QByteArray& ps, qint64 at)
{
    static const QByteArray key("%%BoundingBox:");
    // The line ends at the first LF or CR, whichever comes sooner, or at the end of the data, so
    // all three line-end styles work.
    qint64 end = ps.indexOf('\n', at);
    const qint64 cr = ps.indexOf('\r', at);
    if (end < 0 || (cr >= 0 && cr < end))
        end = cr;
    if (end < 0)
        end = ps.size();
    const QList<QByteArray> parts = ps.mid(at + key.size(), end - at - key.size()).simplified().split(' ');
    // Words after the fourth are ignored.
    if (parts.size() < 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v[i]))
            return std::nullopt;
    }
    // The comment gives two corners: "10 20 110 220" becomes origin 10, 20 and size 100 by 200.
    const double w = v[2] - v[0], h = v[3] - v[1];
    // A positive size matters later, when ghostscriptRaster() divides by it.
    if (!(w > 0) || !(h > 0) || w > kMaxVectorExtent || h > kMaxVectorExtent)
        return std::nullopt;
    return Rect(float(v[0]), float(v[1]), float(w), float(h));
}

std::optional<EPSInfo> parseEPS(const QByteArray& data)
{
    EPSInfo info;
    if (isDOSEPS(data)) {
        const Bytes in{data};
        // The header is 30 bytes long, so a smaller offset would point back into it.
        const qint64 offset = in.le32(4), length = in.le32(8);
        if (offset < 30 || length <= 0 || !in.has(offset, length))
            return std::nullopt;
        info.postscript = data.mid(offset, length);
    } else if (data.startsWith("%!PS")) {
        info.postscript = data;
    } else {
        return std::nullopt;
    }
    static const QByteArray key("%%BoundingBox:");
    qint64 at = info.postscript.indexOf(key);
    if (at < 0)
        return std::nullopt;
    std::optional<Rect> box = parseBoundingBox(info.postscript, at);
    if (!box) {
        // "(atend)": the trailer holds the real box.
        at = info.postscript.lastIndexOf(key);
        // If the key occurs just once, this reads the same line again and fails in the same way.
        box = parseBoundingBox(info.postscript, at);
    }
    if (!box)
        return std::nullopt;
    info.box = *box;
    return info;
}

// ---- resolution recorded in bitmap files, in pixels per inch

struct Resolution {
    double x = 0;
    double y = 0;
};

// Accepts both axes or neither; the caller falls back to 72 when nothing is returned. Written as a
// negated range so that NaN is refused too, and an axis left at 0 by a parser fails here.
std::optional<Resolution> checkedResolution(double x, double y)
{
    if (!(x >= 1 && x <= 1e5 && y >= 1 && y <= 1e5))
        return std::nullopt;
    return Resolution{x, y};
}

// Reads the first directory of a TIFF. It also serves the Exif block of a JPEG, which is a small
// TIFF with offsets counted from its own start.
std::optional<Resolution> tiffResolution(const QByteArray& data)
{
    const Bytes in{data};
    const bool le = in.at(0, "II*\0", 4);
    if (!le && !in.at(0, "MM\0*", 4))
        return std::nullopt;
    // The first two bytes of the file decide the byte order of every number after them.
    auto u16 = [&](qint64 p) { return le ? in.le16(p) : in.be16(p); };
    auto u32 = [&](qint64 p) { return le ? in.le32(p) : in.be32(p); };
    const qint64 ifd = u32(4);
    const int count = int(u16(ifd));
    // The whole table of 12-byte entries must be present; after that only the offsets inside
    // entries need checking.
    if (!in.has(ifd + 2, qint64(count) * 12))
        return std::nullopt;
    double res[2] = {0, 0};
    int unit = 2; // inches unless the file says otherwise
    for (int i = 0; i < count; ++i) {
        const qint64 e = ifd + 2 + qint64(i) * 12;
        const quint32 tag = u16(e), type = u16(e + 2);
        // Tags 282 and 283 are the horizontal and vertical resolution, type 5 a fraction. It does
        // not fit in the entry, which holds the offset of its two numbers.
        if ((tag == 282 || tag == 283) && type == 5) {
            const qint64 off = u32(e + 8);
            const double num = u32(off), den = u32(off + 4);
            // A fraction outside the data or with a zero denominator leaves its axis at 0, and
            // checkedResolution() then refuses the pair.
            if (in.has(off, 8) && den > 0)
                res[tag - 282] = num / den;
        } else if (tag == 296 && type == 3) {
            // A 16-bit value sits at the start of the four-byte field in either byte order.
            unit = int(u16(e + 8));
        }
    }
    // Unit 3 is the centimetre: 118.11 pixels per centimetre is 300 per inch.
    if (unit == 3)
        return checkedResolution(res[0] * 2.54, res[1] * 2.54);
    // Other units give no absolute size, just the ratio of the two axes.
    if (unit != 2)
        return std::nullopt;
    return checkedResolution(res[0], res[1]);
}

std::optional<Resolution> pngResolution(const QByteArray& data)
{
    const Bytes in{data};
    qint64 pos = 8;
    // Each chunk is a four-byte length, a four-byte name, the data and a four-byte checksum.
    while (in.has(pos, 8)) {
        const qint64 length = in.be32(pos);
        if (in.at(pos + 4, "pHYs", 4)) {
            if (length < 9 || !in.has(pos + 8, 9) || in.u8(pos + 16) != 1)
                return std::nullopt; // unit 0 gives only the aspect ratio
            // PNG counts pixels per metre: 2835 times 0.0254 is 72.009 per inch.
            return checkedResolution(in.be32(pos + 8) * 0.0254, in.be32(pos + 12) * 0.0254);
        }
        // pHYs has to come before the image data, so there is no point in searching further.
        if (in.at(pos + 4, "IDAT", 4) || in.at(pos + 4, "IEND", 4))
            break;
        // The step is at least 12, so the loop moves on even over empty chunks.
        pos += 12 + length;
    }
    return std::nullopt;
}

// Walks the segments up to the first scan, collecting the density from JFIF and from Exif.
std::optional<Resolution> jpegResolution(const QByteArray& data)
{
    const Bytes in{data};
    std::optional<Resolution> jfif, exif;
    qint64 pos = 2;
    while (in.has(pos, 4) && in.u8(pos) == 0xff) {
        const quint32 marker = in.u8(pos + 1);
        if (marker == 0xff) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) // end of image, start of scan
            break;
        // These markers stand alone: no length follows, so the next marker comes straight after.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            pos += 2;
            continue;
        }
        const qint64 length = in.be16(pos + 2);
        const qint64 seg = pos + 4;
        // The stored length includes its own two bytes, hence the 2 taken off here and in the step
        // to the next segment.
        if (length < 2 || !in.has(seg, length - 2))
            break;
        if (marker == 0xe0 && in.at(seg, "JFIF\0", 5) && length >= 16) {
            // Units of 0 mean that the numbers are just an aspect ratio; jfif then stays unset and
            // Exif can still supply a resolution.
            const int units = int(in.u8(seg + 7));
            const double x = in.be16(seg + 8), y = in.be16(seg + 10);
            if (units == 1)
                jfif = checkedResolution(x, y);
            else if (units == 2)
                jfif = checkedResolution(x * 2.54, y * 2.54);
        } else if (marker == 0xe1 && in.at(seg, "Exif\0\0", 6) && length > 8) {
            // The 8 is the two length bytes plus the six of the Exif mark; what remains is the
            // embedded TIFF.
            exif = tiffResolution(data.mid(seg + 6, length - 8));
        }
        pos = seg + length - 2;
    }
    // JFIF wins when both are usable.
    return jfif ? jfif : exif;
}

std::optional<Resolution> bmpResolution(const QByteArray& data)
{
    const Bytes in{data};
    // The short 12-byte header has no resolution fields; bytes 38 to 45 would be something else
    // there.
    if (in.le32(14) < 40)
        return std::nullopt;
    // Pixels per metre, as signed numbers: 2835 comes to about 72 per inch.
    const qint32 x = qint32(in.le32(38)), y = qint32(in.le32(42));
    if (x <= 0 || y <= 0)
        return std::nullopt;
    return checkedResolution(x * 0.0254, y * 0.0254);
}

// GIF and WEBP give no resolution here, so those pictures count one point per pixel.
std::optional<Resolution> resolutionOf(const QByteArray& data, BitmapFormat f)
{
    switch (f) {
    case BitmapFormat::PNG: return pngResolution(data);
    case BitmapFormat::JPEG: return jpegResolution(data);
    case BitmapFormat::TIFF: return tiffResolution(data);
    case BitmapFormat::BMP: return bmpResolution(data);
    case BitmapFormat::GIF: return std::nullopt;
    case BitmapFormat::WEBP: return std::nullopt;
    }
    return std::nullopt;
}

// ---- limits

bool withinPixelLimits(qint64 w, qint64 h)
{
    // The sides are tested before the product, so w * h is formed only from sides already within
    // bounds.
    return w > 0 && h > 0 && w <= ImageRep::kMaxPixelDimension && h <= ImageRep::kMaxPixelDimension
        && w * h <= ImageRep::kMaxPixelCount;
}

// The largest size of the same aspect that stays within a pixel budget.
QSize fitRaster(double w, double h)
{
    // At least one pixel a side, which also keeps the divisions below away from zero.
    w = std::max(1.0, w);
    h = std::max(1.0, h);
    double scale = 1;
    // The scale applies to both sides, hence the root: four times the budget gives 0.5, a quarter
    // of the pixels.
    if (w * h > double(ImageRep::kMaxRasterPixels))
        scale = std::sqrt(double(ImageRep::kMaxRasterPixels) / (w * h));
    // A long thin picture can meet the budget and still have a side that is too long.
    scale = std::min(scale, std::min(ImageRep::kMaxPixelDimension / w, ImageRep::kMaxPixelDimension / h));
    // Rounds up, but takes off a trifle first so that rounding noise does not add a pixel:
    // 100.0000001 gives 100, while 100.2 gives 101.
    return QSize(std::max(1, int(std::ceil(w * scale - 1e-6))), std::max(1, int(std::ceil(h * scale - 1e-6))));
}

// The pixel size of a PNG file that is there whole: the signature, an IHDR
// chunk first, every chunk complete with its checksum right, at least one
// IDAT and IEND last. Such a file is decoded only when its pixels are first
// needed; anything else is decoded at once, so that what does not decode is
// refused when it is read.
// The CRC-32 of PNG chunks: a picture's bytes are all checked when it is
// read, so the check runs at zlib's speed (several bytes a step), which a
// table look-up per eight bytes was far from.
quint32 crc32Of(const unsigned char* p, qint64 length)
{
    return quint32(crc32_z(0, p, size_t(length)));
}

// alpha may be null. It is only ever set to true, so the caller must start it at false, and it
// means nothing if no size is returned.
std::optional<QSize> wholePNGSize(const QByteArray& data, bool* alpha)
{
    const Bytes in{data};
    if (!in.at(0, "\x89PNG\r\n\x1a\n", 8) || !in.at(12, "IHDR", 4) || in.be32(8) != 13)
        return std::nullopt;
    const qint64 w = in.be32(16), h = in.be32(20);
    bool sawData = false;
    qint64 pos = 8;
    while (true) {
        const qint64 length = in.be32(pos);
        // Twelve bytes is the smallest chunk. Running out of data before IEND ends here too, so a
        // truncated file is not reported as whole.
        if (!in.has(pos, 12) || length > 0x7fffffff || !in.has(pos + 8, length + 4))
            return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + pos + 4);
        // The checksum covers the name and the data but not the length field, hence length + 4
        // bytes from the name on.
        if (crc32Of(p, length + 4) != in.be32(pos + 8 + length))
            return std::nullopt;
        sawData = sawData || in.at(pos + 4, "IDAT", 4);
        // Colour types 4 and 6 carry alpha; a tRNS chunk gives any other
        // type transparency (Qt decodes both with an alpha channel).
        if (alpha && (in.at(pos + 4, "tRNS", 4) || (in.at(pos + 4, "IHDR", 4) && (in.u8(25) == 4 || in.u8(25) == 6))))
            *alpha = true;
        // Whatever follows IEND is not looked at.
        if (in.at(pos + 4, "IEND", 4))
            break;
        pos += 12 + length;
    }
    if (!sawData || w <= 0 || h <= 0)
        return std::nullopt;
    // Clamped so that a huge side does not turn negative as an int; the caller's pixel limits then
    // judge it.
    return QSize(int(std::min<qint64>(w, 0x7fffffff)), int(std::min<qint64>(h, 0x7fffffff)));
}

// The pixel size of a JPEG file that is there whole: SOI, well-formed
// segments up to the first scan, a Huffman-coded frame (baseline, extended or
// progressive, as every decoder has them) of one, three or four components,
// and EOI as its last bytes. Such a file is decoded only when its pixels are
// first needed, at the size its frame header gives (the pixels are used as
// stored, without the Exif orientation, when decoded at once as well).
// Anything else is decoded at once, so that what does not decode is refused
// when it is read.
std::optional<QSize> wholeJPEGSize(const QByteArray& data)
{
    const Bytes in{data};
    const qint64 size = data.size();
    // The end marker must be the very last two bytes, so a file cut short or with anything
    // appended is decoded at once.
    if (!in.at(0, "\xff\xd8", 2) || size < 4 || !in.at(size - 2, "\xff\xd9", 2))
        return std::nullopt;
    std::optional<QSize> frame;
    qint64 pos = 2;
    while (in.has(pos, 4)) {
        if (in.u8(pos) != 0xff)
            return std::nullopt;
        const quint32 marker = in.u8(pos + 1);
        if (marker == 0xff) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9))
            return std::nullopt; // no stand-alone marker belongs before the scan
        const qint64 length = in.be16(pos + 2);
        const qint64 seg = pos + 4;
        if (length < 2 || !in.has(seg, length - 2))
            return std::nullopt;
        // Markers c0 to cf start a frame, except c4 (Huffman tables), c8 (reserved) and cc
        // (arithmetic coding conditions).
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            // One frame, Huffman-coded: SOF0, SOF1 or SOF2.
            if (frame || marker > 0xc2 || length < 8)
                return std::nullopt;
            const int components = int(in.u8(seg + 5));
            const qint64 h = in.be16(seg + 1), w = in.be16(seg + 3);
            // The frame header is 8 bytes plus 3 per component, so 17 for three. A height of 0
            // would mean that the real one follows later in the file, so it is left to the full
            // decoder.
            if ((components != 1 && components != 3 && components != 4) || length != 8 + 3 * components || w <= 0
                || h <= 0)
                return std::nullopt;
            frame = QSize(int(w), int(h));
        }
        // The scan data itself is not checked. If no frame header came before it, frame is empty
        // and nothing is returned.
        if (marker == 0xda)
            return frame;
        pos = seg + length - 2;
    }
    return std::nullopt;
}

// Decodes with the format already recognised, and gives a null image for anything unreadable or
// over the pixel limits.
QImage decodeBitmap(const QByteArray& data, BitmapFormat format)
{
    QByteArray copy = data; // QBuffer needs a non-const array; this only shares it
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, qtFormatName(format));
    // Holds the reader to the format bitmapFormatOf() found, with no second guess from the
    // content.
    reader.setDecideFormatFromContent(false);
    // Applying the Exif orientation could swap width and height; the result would then differ from
    // the size wholeJPEGSize() announced, and pixels() would discard it.
    reader.setAutoTransform(false);
    const QSize announced = reader.size();
    // Tested before reading, so an oversized picture is turned away before its pixels are
    // allocated. Not every file announces a size, so the decoded image is tested again.
    if (announced.isValid() && !withinPixelLimits(announced.width(), announced.height()))
        return QImage();
    QImage image = reader.read();
    if (image.isNull() || !withinPixelLimits(image.width(), image.height()))
        return QImage();
    return image;
}

// A negative compression or quality leaves the writer's own default in place. A failed write or an
// empty result gives nothing.
std::optional<QByteArray> encode(const QImage& image, const char* format, int compression, int quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, format);
    if (compression >= 0)
        writer.setCompression(compression);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

void silencePoppler()
{
    static std::once_flag once;
    // Broken PDFs make Poppler chatter on stderr; a picture that fails to
    // load is reported by the caller instead.
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

// A grey box with both diagonals. The line is a hundredth of the shorter side but at least one
// pixel: 3 for 400 by 300.
QImage placeholderRaster(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), std::max(1.0, std::min(w, h) / 100.0)));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(0, h), QPointF(w, 0));
    return image;
}

// Renderers work from a resolution and may round to a neighbouring size; callers and the raster
// cache count on exactly w x h. A null image passes through unchanged.
QImage exactSize(QImage image, int w, int h)
{
    if (image.isNull() || (image.width() == w && image.height() == h))
        return image;
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Renders EPS through Ghostscript into w x h pixels; a null image when gs is
// missing, fails, or runs past the time-out.
QImage ghostscriptRaster(const QByteArray& postscript, const Rect& box, int w, int h)
{
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kGhostscriptProgram));
    if (program.isEmpty())
        return QImage();
    const QString tmp = Paths::temporaryFolder();
    if (tmp.isEmpty())
        return QImage();
    // The folder goes away with this object on every return path, taking the input and output with
    // it.
    QTemporaryDir dir(tmp + QStringLiteral("/eps-XXXXXX"));
    if (!dir.isValid())
        return QImage();
    const QString input = dir.filePath(QStringLiteral("picture.eps"));
    const QString output = dir.filePath(QStringLiteral("picture.png"));
    {
        // The enclosing block closes the file, so everything is written out before gs opens it.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(postscript) != postscript.size())
            return QImage();
    }
    // One point is 1/72 inch, so a box 144 points wide rendered to 300 pixels needs 150 dpi. The
    // axes are worked out separately because the raster may have another aspect.
    const double xres = 72.0 * w / box.width(), yres = 72.0 * h / box.height();
    // EPSCrop makes the page the bounding box, which the resolution above relies on; pngalpha
    // leaves unpainted areas transparent; BATCH and NOPAUSE make gs exit instead of waiting for
    // input.
    const QStringList args = {
        QStringLiteral("-dSAFER"),
        QStringLiteral("-dBATCH"),
        QStringLiteral("-dNOPAUSE"),
        QStringLiteral("-dQUIET"),
        QStringLiteral("-sDEVICE=pngalpha"),
        QStringLiteral("-dEPSCrop"),
        QStringLiteral("-dTextAlphaBits=4"),
        QStringLiteral("-dGraphicsAlphaBits=4"),
        QStringLiteral("-r%1x%2").arg(xres, 0, 'f', 4).arg(yres, 0, 'f', 4),
        QStringLiteral("-sOutputFile=") + output,
        QStringLiteral("-f"),
        input,
    };
    QProcess gs;
    gs.setProgram(program);
    gs.setArguments(args);
    gs.setWorkingDirectory(dir.path());
    // With null devices on all three channels, gs can neither wait for input nor stall on a pipe
    // that nobody reads.
    gs.setStandardInputFile(QProcess::nullDevice());
    gs.setStandardOutputFile(QProcess::nullDevice());
    gs.setStandardErrorFile(QProcess::nullDevice());
    gs.start();
    if (!gs.waitForStarted(5000))
        return QImage();
    if (!gs.waitForFinished(ImageRep::ghostscriptTimeoutMs())) {
        // The second wait lets the killed process end before its folder is removed.
        gs.kill();
        gs.waitForFinished(2000);
        return QImage();
    }
    if (gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0)
        return QImage();
    QFile f(output);
    // The file size is tested before reading, so a huge output is not pulled into memory.
    if (!f.open(QIODevice::ReadOnly) || f.size() > ImageRep::kMaxEncodedBytes)
        return QImage();
    const QByteArray png = f.readAll();
    if (bitmapFormatOf(png) != BitmapFormat::PNG)
        return QImage();
    QImage image = decodeBitmap(png, BitmapFormat::PNG);
    if (image.isNull())
        return image;
    return exactSize(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), w, h);
}

} // namespace

// ---- shared state of a picture and its copies

struct ImageRep::Shared {
    Kind kind = Kind::Bitmap;
    // The bytes as given, needed for deferred decoding and for the representations; empty for a
    // picture made from a QImage.
    QByteArray data;
    QImage bitmap;                  // bitmaps; see pixels()
    // A bitmap whose decoding waits for its first use, and its size.
    std::optional<BitmapFormat> deferredFormat;
    // Answers size questions until the pixels exist.
    QSize deferredSize;
    bool deferredAlpha = false;
    // Separate from lock, which pixels() does not take.
    std::once_flag decodeOnce;

    // The bitmap's pixels, decoded on first use when that was deferred; a
    // null image when they then do not decode after all.
    const QImage& pixels()
    {
        if (deferredFormat) {
            // Threads that arrive during the decoding wait for it to finish. deferredFormat is not
            // cleared afterwards, so later calls pass through here too and simply find the work
            // done.
            std::call_once(decodeOnce, [this] {
                QImage image = decodeBitmap(data, *deferredFormat);
                // An image of another size than announced is dropped, since pixelSize() has
                // already been telling callers the announced one.
                bitmap = image.size() == deferredSize ? image : QImage();
            });
        }
        return bitmap;
    }
    QSize pixelSize() const { return deferredFormat ? deferredSize : bitmap.size(); }
    QByteArray postscript;          // EPS: the PostScript part
    Rect box;                       // EPS bounding box, PICT frame
    // One entry per page, each with positive sides; the code divides by them without checking
    // again.
    std::vector<QSizeF> pageSizes;  // PDF, in points

    struct Raster {
        // EPS rasters use page 0.
        int page = 0;
        QSize pixels;
        QImage image;
    };

    std::mutex lock; // guards everything below
    std::unique_ptr<Poppler::Document> pdf;
    std::vector<std::pair<int, QByteArray>> recordedPages; // page, QPicture bytes
    std::vector<Raster> rasters;                           // most recent first
    // Once set it stays set, and it holds for all copies of the picture.
    bool ghostscriptFailed = false;

    // The caller must hold lock. Page and size must match exactly; a near size is not scaled.
    std::optional<QImage> cachedRaster(int page, QSize pixels)
    {
        for (size_t i = 0; i < rasters.size(); ++i) {
            if (rasters[i].page == page && rasters[i].pixels == pixels) {
                // Moves the hit to the front and keeps the order of the rest: a hit on B in A, B
                // gives B, A. This makes the last entry the least recently used.
                std::rotate(rasters.begin(), rasters.begin() + long(i), rasters.begin() + long(i) + 1);
                return rasters.front().image;
            }
        }
        return std::nullopt;
    }

    // Does not look for an existing entry, so it is to be called after a miss, under the same hold
    // of lock.
    void keepRaster(int page, QSize pixels, const QImage& image)
    {
        rasters.insert(rasters.begin(), Raster{page, pixels, image});
        if (rasters.size() > kMaxRasters)
            rasters.pop_back();
    }

    // The page as QPainter commands (vectors), recorded once. Poppler's
    // painter output sets absolute transforms on the painter it is given, so
    // it cannot draw straight into a context whose transform must stay; the
    // recording is replayed under the caller's transform instead.
    QByteArray recordedPage(int page)
    {
        // A hit is not moved forward, so the page recorded longest ago is the one dropped, however
        // often it is used.
        for (const auto& [p, bytes] : recordedPages)
            if (p == page)
                return bytes;
        std::unique_ptr<Poppler::Page> pg(pdf ? pdf->page(page) : nullptr);
        if (!pg)
            return QByteArray();
        // Set each time because pdfRaster() switches the same document to the other backend.
        pdf->setRenderBackend(Poppler::Document::QPainterBackend);
        QPicture picture;
        {
            // The painter must end before the recording is read, hence the inner block.
            QPainter painter(&picture);
            // At 72 dpi one unit of the recording is one point, the unit of pageSizes.
            if (!pg->renderToPainter(&painter, 72, 72))
                return QByteArray();
        }
        QByteArray bytes(picture.data(), int(picture.size()));
        recordedPages.insert(recordedPages.begin(), {page, bytes});
        if (recordedPages.size() > kMaxRecordedPages)
            recordedPages.pop_back();
        return bytes;
    }

    // The caller must hold lock, as the backend is a setting of the shared document.
    QImage pdfRaster(int page, int w, int h)
    {
        std::unique_ptr<Poppler::Page> pg(pdf ? pdf->page(page) : nullptr);
        if (!pg || page >= int(pageSizes.size()))
            return QImage();
        const QSizeF pt = pageSizes[size_t(page)];
        pdf->setRenderBackend(Poppler::Document::SplashBackend);
        // A page 612 points wide asked for at 1224 pixels is rendered at 144 dpi.
        const QImage image = pg->renderToImage(72.0 * w / pt.width(), 72.0 * h / pt.height());
        return exactSize(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), w, h);
    }
};

// ---- construction

ImageRep::ImageRep(std::shared_ptr<Shared> shared)
    : d_(std::move(shared)), identity_(nextIdentity.fetch_add(1))
{
}

ImageRep::~ImageRep() = default;

std::shared_ptr<ImageRep> ImageRep::make(std::shared_ptr<Shared> shared, Size size)
{
    std::shared_ptr<ImageRep> rep(new ImageRep(std::move(shared)));
    rep->size_ = size;
    return rep;
}

// The order matters: exact signatures come first, then the loose PDF search, then the PICT test. A
// PICT without its file header is not recognised here, so the caller has to name that kind.
std::optional<ImageRep::Kind> ImageRep::kindForData(const QByteArray& bytes)
{
    if (bitmapFormatOf(bytes))
        return Kind::Bitmap;
    if (bytes.startsWith("%!PS") || isDOSEPS(bytes))
        return Kind::EPS;
    if (looksLikePDF(bytes))
        return Kind::PDF;
    if (pictHeaderAt(bytes, kPICTFileHeader))
        return Kind::PICT;
    return std::nullopt;
}

std::optional<QString> ImageRep::fileExtensionForData(const QByteArray& bytes)
{
    if (const std::optional<BitmapFormat> format = bitmapFormatOf(bytes))
        return *format == BitmapFormat::JPEG ? QStringLiteral("jpg") : QString::fromLatin1(qtFormatName(*format));
    const std::optional<Kind> kind = kindForData(bytes);
    if (!kind)
        return std::nullopt;
    switch (*kind) {
    case Kind::PDF: return QStringLiteral("pdf");
    case Kind::EPS: return QStringLiteral("eps");
    case Kind::PICT: return QStringLiteral("pict");
    // Not reached in practice, since any recognised bitmap has returned above.
    case Kind::Bitmap: break;
    }
    return std::nullopt;
}

std::shared_ptr<ImageRep> ImageRep::imageRepWithData(const QByteArray& bytes)
{
    const std::optional<Kind> kind = kindForData(bytes);
    if (!kind)
        return nullptr;
    return imageRepWithData(bytes, *kind);
}

// The kind is the caller's claim, and each branch checks the bytes against it; a mismatch gives
// null.
std::shared_ptr<ImageRep> ImageRep::imageRepWithData(const QByteArray& bytes, Kind kind)
{
    if (bytes.isEmpty() || bytes.size() > kMaxEncodedBytes)
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->kind = kind;
    shared->data = bytes;
    switch (kind) {
    case Kind::Bitmap: {
        const std::optional<BitmapFormat> format = bitmapFormatOf(bytes);
        if (!format)
            return nullptr;
        bool alpha = false;
        std::optional<QSize> whole;
        if (*format == BitmapFormat::PNG)
            whole = wholePNGSize(bytes, &alpha);
        else if (*format == BitmapFormat::JPEG)
            whole = wholeJPEGSize(bytes); // no alpha in a JPEG
        // A whole file over the pixel limits takes the other branch, where decodeBitmap() refuses
        // it.
        if (whole && withinPixelLimits(whole->width(), whole->height())) {
            shared->deferredFormat = format;
            shared->deferredSize = *whole;
            shared->deferredAlpha = alpha;
        } else {
            shared->bitmap = decodeBitmap(bytes, *format);
            if (shared->bitmap.isNull())
                return nullptr;
        }
        const QSize pixels = shared->pixelSize();
        const std::optional<Resolution> res = resolutionOf(bytes, *format);
        const double dpiX = res ? res->x : 72, dpiY = res ? res->y : 72;
        // 600 pixels at 300 dpi make 144 points; without a recorded resolution a pixel is a point.
        const Size size(float(pixels.width() * 72.0 / dpiX), float(pixels.height() * 72.0 / dpiY));
        return make(std::move(shared), size);
    }
    case Kind::PDF: {
        if (!looksLikePDF(bytes))
            return nullptr;
        silencePoppler();
        shared->pdf = Poppler::Document::loadFromData(bytes);
        // A document that needs a password is refused along with unreadable and empty ones.
        if (!shared->pdf || shared->pdf->isLocked() || shared->pdf->numPages() < 1)
            return nullptr;
        shared->pdf->setRenderHint(Poppler::Document::Antialiasing, true);
        shared->pdf->setRenderHint(Poppler::Document::TextAntialiasing, true);
        // Leaves the paper unpainted, so a page can be laid over what is already drawn; hasAlpha()
        // answers true for PDF accordingly.
        shared->pdf->setRenderHint(Poppler::Document::IgnorePaperColor, true);
        const int pages = shared->pdf->numPages();
        shared->pageSizes.reserve(size_t(pages));
        for (int i = 0; i < pages; ++i) {
            std::unique_ptr<Poppler::Page> page(shared->pdf->page(i));
            const QSizeF s = page ? page->pageSizeF() : QSizeF();
            // One page without a usable size refuses the whole document, so later code can divide
            // by any page's size. Negated comparisons catch NaN as well.
            if (!(s.width() > 0) || !(s.height() > 0) || s.width() > kMaxVectorExtent
                || s.height() > kMaxVectorExtent)
                return nullptr;
            shared->pageSizes.push_back(s);
        }
        // Copied out beforehand because shared is moved away in the call below, and the order in
        // which arguments are evaluated is not fixed.
        const QSizeF first = shared->pageSizes.front();
        return make(std::move(shared), Size(float(first.width()), float(first.height())));
    }
    case Kind::EPS: {
        std::optional<EPSInfo> eps = parseEPS(bytes);
        if (!eps)
            return nullptr;
        shared->postscript = eps->postscript;
        shared->box = eps->box;
        const Size size = eps->box.size;
        return make(std::move(shared), size);
    }
    case Kind::PICT: {
        std::optional<PICTHeader> h = pictHeaderAt(bytes, kPICTFileHeader);
        if (!h)
            h = pictHeaderAt(bytes, 0); // pasteboard data has no file header
        if (!h)
            return nullptr;
        // The frame is moved to the origin; only its size is kept.
        shared->box = Rect(0, 0, float(h->width), float(h->height));
        return make(std::move(shared), Size(float(h->width), float(h->height)));
    }
    }
    return nullptr;
}

// The kind is judged from the content, not from the file's name.
std::shared_ptr<ImageRep> ImageRep::imageRepWithContentsOfFile(const QString& path)
{
    const std::optional<QByteArray> bytes = FileManager::defaultManager().contentsAtPath(path, kMaxEncodedBytes);
    return bytes ? imageRepWithData(*bytes) : nullptr;
}

std::shared_ptr<ImageRep> ImageRep::imageRepWithBitmap(const QImage& bitmap)
{
    return imageRepWithBitmap(bitmap, Size(float(bitmap.width()), float(bitmap.height())));
}

// Nothing is encoded here, so data() stays empty for such a picture.
std::shared_ptr<ImageRep> ImageRep::imageRepWithBitmap(const QImage& bitmap, Size size)
{
    if (bitmap.isNull() || !withinPixelLimits(bitmap.width(), bitmap.height()))
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->kind = Kind::Bitmap;
    shared->bitmap = bitmap;
    return make(std::move(shared), size);
}

// Cheap: pixels, document, caches and the failure flag are shared. Size and page can then differ
// between the two.
std::shared_ptr<ImageRep> ImageRep::copy() const
{
    std::shared_ptr<ImageRep> rep = make(d_, size_);
    rep->currentPage_ = currentPage_;
    return rep;
}

// ---- properties

ImageRep::Kind ImageRep::kind() const { return d_->kind; }
const QByteArray& ImageRep::data() const { return d_->data; }

// Does not decode: a deferred bitmap answers from its header. PDF and EPS have no pixels of their
// own and give 0.
int ImageRep::pixelsWide() const
{
    switch (d_->kind) {
    case Kind::Bitmap: return d_->pixelSize().width();
    case Kind::PICT: return int(d_->box.width());
    default: return 0;
    }
}

int ImageRep::pixelsHigh() const
{
    switch (d_->kind) {
    case Kind::Bitmap: return d_->pixelSize().height();
    case Kind::PICT: return int(d_->box.height());
    default: return 0;
    }
}

bool ImageRep::hasAlpha() const
{
    switch (d_->kind) {
    // Must not look at bitmap while decoding is deferred, since another thread may be filling it
    // at that moment.
    case Kind::Bitmap: return d_->deferredFormat ? d_->deferredAlpha : d_->bitmap.hasAlphaChannel();
    case Kind::PDF:
    case Kind::EPS: return true;
    case Kind::PICT: return false;
    }
    return false;
}

std::optional<QByteArray> ImageRep::PICTRepresentation() const
{
    return d_->kind == Kind::PICT ? std::optional<QByteArray>(d_->data) : std::nullopt;
}

std::optional<QByteArray> ImageRep::PDFRepresentation() const
{
    return d_->kind == Kind::PDF ? std::optional<QByteArray>(d_->data) : std::nullopt;
}

// Gives the whole original data, including a binary header if there was one, not just the
// PostScript part.
std::optional<QByteArray> ImageRep::EPSRepresentation() const
{
    return d_->kind == Kind::EPS ? std::optional<QByteArray>(d_->data) : std::nullopt;
}

int ImageRep::pageCount() const { return d_->kind == Kind::PDF ? int(d_->pageSizes.size()) : 1; }

// A page out of range is ignored, so currentPage_ stays a valid index into pageSizes. size_ is not
// touched; bounds() is what follows the page.
void ImageRep::setCurrentPage(int page)
{
    if (page >= 0 && page < pageCount())
        currentPage_ = page;
}

Rect ImageRep::bounds() const
{
    switch (d_->kind) {
    case Kind::PDF: {
        const QSizeF s = d_->pageSizes[size_t(currentPage_)];
        return Rect(0, 0, float(s.width()), float(s.height()));
    }
    case Kind::EPS:
    // An EPS box keeps its own origin, which need not be zero.
    case Kind::PICT: return d_->box;
    case Kind::Bitmap: return Rect(ZeroPoint, size_);
    }
    return Rect(ZeroPoint, size_);
}

// The reference points into the shared block, so it is valid while some copy lives. Other kinds
// get an empty image.
const QImage& ImageRep::bitmap() const
{
    static const QImage none;
    return d_->kind == Kind::Bitmap ? d_->pixels() : none;
}

QString ImageRep::description() const
{
    // Indexed by the value of Kind, so the order must follow that enum.
    static const char* const names[] = {"bitmap", "PDF", "EPS", "PICT"};
    return QStringLiteral("<ImageRep: %1> %2, %3 x %4 pixels, %5 x %6 points")
        .arg(QString::number(identity_, 16).toUpper().rightJustified(8, QLatin1Char('0')))
        .arg(QLatin1String(names[int(d_->kind)]))
        .arg(pixelsWide())
        .arg(pixelsHigh())
        .arg(double(size_.width), 0, 'f', 2)
        .arg(double(size_.height), 0, 'f', 2);
}

// ---- encoding

std::optional<QByteArray> ImageRep::TIFFRepresentation() const
{
    return TIFFRepresentationUsingCompression(TIFFCompression::None, 1);
}

std::optional<QByteArray> ImageRep::TIFFRepresentationUsingCompression(TIFFCompression compression,
                                                                       float factor) const
{
    Properties p;
    p.compressionMethod = compression;
    // encodeBitmap() uses the factor for JPEG only; a TIFF comes out the same whatever it is.
    p.compressionFactor = factor;
    return representationUsingType(FileType::TIFF, p);
}

std::optional<QByteArray> ImageRep::representationUsingType(FileType type, const Properties& properties) const
{
    // Other kinds must be turned into pixels first, for instance with bitmapRepresentation().
    if (d_->kind != Kind::Bitmap)
        return std::nullopt;
    return encodeBitmap(d_->pixels(), size_, type, properties);
}

std::optional<QByteArray> ImageRep::encodeBitmap(const QImage& pixels, Size size, FileType type,
                                                 const Properties& properties)
{
    // The size is a divisor below, so zero, negative and non-finite values are refused.
    if (pixels.isNull() || !(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) ||
        !std::isfinite(size.height))
        return std::nullopt;
    // Pixels per metre from pixels per inch: every writer records its own
    // unit from these (TIFF tags, JFIF density, BMP's own field).
    constexpr double kMetresPerInch = 0.0254;
    // 600 pixels over 144 points are 300 per inch, so 11811 per metre. This is the reverse of the
    // sum made on loading, so a written picture reads back at nearly the same size.
    const int dpmX = int(std::lround(pixels.width() * 72.0 / size.width / kMetresPerInch));
    const int dpmY = int(std::lround(pixels.height() * 72.0 / size.height / kMetresPerInch));
    // Setting the density changes this copy; the shared pixels keep theirs.
    QImage image = pixels;
    // A density that rounds to 0 is not recorded, and the image keeps the one it had.
    if (dpmX > 0)
        image.setDotsPerMeterX(dpmX);
    if (dpmY > 0)
        image.setDotsPerMeterY(dpmY);
    switch (type) {
    case FileType::TIFF: {
        // Qt's TIFF writer: compression 0 writes none, 1 writes LZW.
        const TIFFCompression c = properties.compressionMethod.value_or(TIFFCompression::None);
        // Any method other than None comes out as LZW.
        return encode(image, "tiff", c == TIFFCompression::None ? 0 : 1, -1);
    }
    case FileType::JPEG: {
        int quality = -1;
        // The factor is held to 0 to 1 and becomes a percentage: 0.8 gives 80, and 3 gives 100.
        // Without one, Qt's default quality applies.
        if (properties.compressionFactor)
            quality = int(std::lround(std::clamp(*properties.compressionFactor, 0.0f, 1.0f) * 100));
        // JPEG has no alpha: what is transparent comes out over black unless
        // flattened, so flatten over white as printed paper would show it.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.drawImage(0, 0, image);
            p.end();
            // flat is a new image with a default density, so the one worked out above has to be
            // carried over.
            flat.setDotsPerMeterX(image.dotsPerMeterX());
            flat.setDotsPerMeterY(image.dotsPerMeterY());
            return encode(flat, "jpeg", -1, quality);
        }
        return encode(image, "jpeg", -1, quality);
    }
    case FileType::PNG: return encode(image, "png", -1, -1);
    case FileType::BMP: return encode(image, "bmp", -1, -1);
    }
    return std::nullopt;
}

// ---- rasters

QImage ImageRep::rasterized(int w, int h) const { return rasterFor(w, h, false); }

// A bitmap gives its stored pixels whatever size_ says. Other kinds are rendered at one pixel per
// point, bypassing the PDF cache.
QImage ImageRep::bitmapRepresentation() const
{
    if (d_->kind == Kind::Bitmap)
        return d_->pixels();
    // Taking off 1e-4 hides float noise: 612.00003 gives 612, while 595.28 still rounds up to 596.
    const QSize px = fitRaster(std::ceil(double(size_.width) - 1e-4), std::ceil(double(size_.height) - 1e-4));
    return rasterFor(px.width(), px.height(), false);
}

QImage ImageRep::rasterFor(int w, int h, bool useCache) const
{
    if (!withinPixelLimits(w, h))
        return QImage();
    switch (d_->kind) {
    case Kind::Bitmap: {
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content, and transparent parts of the source would let it
        // show through.
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(0, 0, w, h), d_->pixels(), QRectF(d_->pixels().rect()));
        return out;
    }
    case Kind::PDF: {
        // Held for the whole rendering: Poppler's document is used by one thread at a time, and a
        // second request for the same cached raster waits and then finds it ready.
        std::lock_guard<std::mutex> guard(d_->lock);
        const QSize px(w, h);
        if (useCache)
            if (std::optional<QImage> hit = d_->cachedRaster(currentPage_, px))
                return *hit;
        QImage image = d_->pdfRaster(currentPage_, w, h);
        // Failures are not kept, so the page is tried again next time.
        if (useCache && !image.isNull())
            d_->keepRaster(currentPage_, px, image);
        return image;
    }
    case Kind::EPS: {
        std::lock_guard<std::mutex> guard(d_->lock);
        const QSize px(w, h);
        // Looked up even when useCache is false, since a hit saves starting a process; a new
        // raster is stored only when the caller asks for it.
        if (std::optional<QImage> hit = d_->cachedRaster(0, px))
            return *hit;
        QImage image;
        // A missing gs does not set the flag, so it is looked for again at each request and works
        // once it is installed.
        if (!d_->ghostscriptFailed) {
            image = ghostscriptRaster(d_->postscript, d_->box, w, h);
            // A picture gs cannot render once is not tried on every redraw.
            d_->ghostscriptFailed = image.isNull()
                                    && !QStandardPaths::findExecutable(QString::fromLatin1(kGhostscriptProgram)).isEmpty();
        }
        // The placeholder is not cached, so it cannot hide a later success.
        if (image.isNull())
            return placeholderRaster(w, h);
        if (useCache)
            d_->keepRaster(0, px, image);
        return image;
    }
    case Kind::PICT: return placeholderRaster(w, h);
    }
    return QImage();
}

// ---- drawing

bool ImageRep::draw() const
{
    // A PDF takes the size of its current page, which may differ from size_; the other kinds use
    // size_.
    if (d_->kind == Kind::PDF)
        return drawInRect(Rect(ZeroPoint, bounds().size));
    return drawInRect(Rect(ZeroPoint, size_));
}

bool ImageRep::drawAtPoint(Point p) const
{
    const Size s = d_->kind == Kind::PDF ? bounds().size : size_;
    return drawInRect(Rect(p, s));
}

bool ImageRep::drawInRect(const Rect& rect) const
{
    return drawInRect(rect, CompositingOperation::SourceOver, 1);
}

bool ImageRep::drawInRect(const Rect& rect, CompositingOperation op, float fraction) const
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    // False means that nothing was drawn. The negated test also refuses a NaN fraction.
    if (!ctx || rect.isEmpty() || !(fraction > 0))
        return false;
    if (d_->kind == Kind::Bitmap) {
        ctx->drawBitmap(d_->pixels(), QRectF(d_->pixels().rect()), rect, op, fraction);
        return true;
    }
    if (d_->kind == Kind::PICT) {
        drawPlaceholder(ctx, rect, fraction);
        return true;
    }
    // Printers and other non-screen targets get vectors, which stay sharp at any resolution; op is
    // not used on this path.
    if (d_->kind == Kind::PDF && !ctx->isDrawingToScreen())
        return drawPDFVectors(ctx, rect, fraction);

    // On screen (and EPS everywhere): a raster at the device resolution.
    QPainter* painter = ctx->painter();
    const QTransform m = painter->combinedTransform();
    const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The length of each transformed axis gives its scale even when rotated: a quarter turn at
    // scale 2 has m11 = 0 and m12 = 2, so hypot is still 2.
    const QSize px = fitRaster(std::hypot(m.m11(), m.m12()) * rect.width() * dpr,
                               std::hypot(m.m21(), m.m22()) * rect.height() * dpr);
    // Cached, because a screen redraw usually asks for the same size again.
    const QImage raster = rasterFor(px.width(), px.height(), true);
    if (raster.isNull())
        return false;
    ctx->drawBitmap(raster, QRectF(raster.rect()), rect, op, fraction);
    return true;
}

bool ImageRep::drawPDFVectors(GraphicsContext* ctx, const Rect& rect, float fraction) const
{
    QByteArray recording;
    {
        // The lock covers fetching the recording only; the replay works on its own data without
        // it.
        std::lock_guard<std::mutex> guard(d_->lock);
        recording = d_->recordedPage(currentPage_);
    }
    if (recording.isEmpty())
        return false;
    // Each drawing plays its own QPicture: one shared between threads would
    // share its read position.
    QPicture picture;
    picture.setData(recording.constData(), uint(recording.size()));
    const QSizeF page = d_->pageSizes[size_t(currentPage_)];
    QPainter* p = ctx->painter();
    p->save();
    // The page's y runs down from its top edge; the rectangle is y up.
    const QTransform place(rect.width() / page.width(), 0, 0, -rect.height() / page.height(), rect.minX(),
                           rect.maxY());
    // Page coordinates go through place first. For a 792-point page in a rectangle 396 high
    // starting at y = 100, page y 0 lands on 496, the top, and 792 on 100.
    p->setWorldTransform(place * p->worldTransform());
    // Set after the transform, so it is given in page points; it keeps drawings that run off the
    // page out of the surroundings.
    p->setClipRect(QRectF(QPointF(0, 0), page), Qt::IntersectClip);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Multiplied into the painter's own opacity, with fractions above 1 counting as 1.
    p->setOpacity(p->opacity() * std::min(1.0, double(fraction)));
    // Playing a picture scales it from its own resolution to the device's;
    // the recording is in points already.
    const QPaintDevice* dev = p->device();
    // For a 96 dpi recording on a 1200 dpi device, playback enlarges by 12.5 and this factor of
    // 0.08 cancels it.
    if (dev && dev->logicalDpiX() > 0 && dev->logicalDpiY() > 0)
        p->scale(double(picture.logicalDpiX()) / dev->logicalDpiX(),
                 double(picture.logicalDpiY()) / dev->logicalDpiY());
    {
        // Must come after all the settings above, as the device's engine captures the transform
        // and opacity here. The block ends the replay painter first, then the device, before the
        // target is restored.
        ClipKeepingDevice device(p);
        QPainter replay(&device);
        replay.drawPicture(0, 0, picture);
    }
    p->restore();
    return true;
}

// The same box and cross as placeholderRaster(), but drawn as paths, so it scales with the device.
// The line is at least half a point: 1 for a rectangle of 200 by 100.
void ImageRep::drawPlaceholder(GraphicsContext* ctx, const Rect& rect, float fraction) const
{
    QPainterPath box;
    box.addRect(rect.toQRectF());
    ctx->fillPath(box, Color::calibratedWhite(0.85f, std::min(1.0f, fraction)), CompositingOperation::SourceOver);
    QPainterPath cross;
    cross.moveTo(rect.minX(), rect.minY());
    cross.lineTo(rect.maxX(), rect.maxY());
    cross.moveTo(rect.minX(), rect.maxY());
    cross.lineTo(rect.maxX(), rect.minY());
    QPen pen(Color::calibratedWhite(0.5f, std::min(1.0f, fraction)).toQColor());
    pen.setWidthF(std::max(0.5, std::min(rect.width(), rect.height()) / 100.0));
    ctx->strokePath(cross, pen);
}

int ImageRep::ghostscriptTimeoutMs() { return ghostscriptTimeout.load(); }
// At least 1, because QProcess takes a negative time-out to mean waiting without end.
void ImageRep::setGhostscriptTimeoutMs(int ms) { ghostscriptTimeout.store(std::max(1, ms)); }

} // namespace kit
