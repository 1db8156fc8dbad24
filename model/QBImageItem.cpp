/*
 * Holds a picture on a design: it reads and writes it, draws it and lets the user or a script
 * replace it. The picture is a shared representation, and its source bytes sit in a process-wide
 * table under the picture's identity, so that saving can write them back unchanged. Drawing to the
 * screen goes through a raster made for the current zoom and item size, with some earlier rasters
 * kept for reuse. Picture and filter are to be changed through their setters, which also drop the
 * drawing cache and stale leftovers. The information sheet passes a new picture to the canvas
 * instead of setting it here.
 */
#include "model/QBImageItem.h"

#include "model/services/QBDesignFocusViewInterface.h"
#include "model/services/QBScrollFocusViewInterface.h"
#include "common/QBNSColorExtensions.h"
#include "common/XMLExtensions.h"
#include "model/services/QBImageFilterInterface.h"
#include "model/services/QBImageInfoPanelInterface.h"
#include "kit/foundation/Bundle.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBItemRegistry.h"
#include "model/QBLabelSpec.h"
#include "model/QBNSImageRepExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr char kAttrName[] = "name";
constexpr char kAttrColor[] = "color";
constexpr char kAttrFilter[] = "filter";
constexpr char kArgumentFormat[] = "%1 name=\"%2\"%3";
constexpr char kColorFormat[] = " color=\"%1\"";
constexpr char kFilterFormat[] = "%1 filter=\"%2\"";
constexpr char kFileNameFormat[] = "%1%2";
constexpr char kSuffixFormat[] = ".%1";
constexpr char kNotAvailableKey[] = "N/A";
constexpr char kPDFSuffix[] = ".pdf";
constexpr char kEPSSuffix[] = ".eps";
constexpr char kPICTSuffix[] = ".pict";
constexpr char kTIFFSuffix[] = ".tiff";
constexpr char kJPEGSuffix[] = ".jpg";

// The source bytes of every picture an item has read or written, by the
// picture's identity. Items are read on the template loading thread too, so
// the table is guarded.
struct SourceBytes {
    // Held for each access to the table, in cacheData(), cachedData() and cachedDataCount().
    std::mutex mutex;
    // Keyed by ImageRep::identity(). QByteArray is implicitly shared, so handing out a value does
    // not duplicate the picture's bytes.
    QHash<quint64, QByteArray> bytes;
};

SourceBytes& sourceBytes()
{
    // Never destroyed: items held by other statics (the canvas's copy buffer)
    // still take their bytes out of it while the process exits.
    static SourceBytes* const table = new SourceBytes;
    return *table;
}

// The extension for written bytes: the type of the bytes themselves, so a
// pasted PNG is stored as "1.png", not under a TIFF name (readers go by
// content, so older packages whose names say otherwise still read). Bytes of
// no known kind go by the picture's own kind, bitmaps by whether it has alpha.
QString suffixForBytes(const QByteArray& bytes, const kit::ImageRep& rep)
{
    if (const std::optional<QString> ext = kit::ImageRep::fileExtensionForData(bytes))
        return QString::fromLatin1(kSuffixFormat).arg(*ext);
    switch (rep.kind()) {
    case kit::ImageRep::Kind::PDF:
        return QString::fromLatin1(kPDFSuffix);
    case kit::ImageRep::Kind::EPS:
        return QString::fromLatin1(kEPSSuffix);
    case kit::ImageRep::Kind::PICT:
        return QString::fromLatin1(kPICTSuffix);
    case kit::ImageRep::Kind::Bitmap:
        break;
    }
    // JPEG has no alpha channel, so a bitmap with alpha goes under the TIFF name.
    return QString::fromLatin1(rep.hasAlpha() ? kTIFFSuffix : kJPEGSuffix);
}

// Without a current event the answer is false, so drawIn() then insists on a raster of the right
// size.
bool isDragEvent(const kit::Event* event)
{
    if (!event)
        return false;
    switch (event->type()) {
    case kit::LeftMouseDragged:
    case kit::RightMouseDragged:
    case kit::OtherMouseDragged:
        return true;
    default:
        return false;
    }
}

// Wraps a rotation or mirroring so that the point (x, y) stays in place: mirrored horizontally
// about x = 10, a point at 14 lands at 6.
kit::AffineTransform aboutPoint(float x, float y, const std::function<void(kit::AffineTransform&)>& inner)
{
    kit::AffineTransform t;
    t.translate(x, y);
    inner(t);
    t.translate(-x, -y);
    return t;
}

// Known to the registry whenever this class is linked; the application
// also calls registerItemClass() at start-up.
const QBItemRegistry::Registrar registrar(QString::fromLatin1(QBImageItem::kClassName),
                                          [] { return std::make_shared<QBImageItem>(); });

} // namespace

// drawIn() uses only the alpha of this colour, as the picture's opacity; a new item is opaque.
QBImageItem::QBImageItem() : color_(kit::Color::calibratedRGB(0, 0, 0, 1))
{
    filter_ = QBImageFilterInterface::maskOfType(0);
}

// The rectangle is computed before the delegated constructor calls applyPixelSize(), so the item
// takes the size the representation had on arrival. A picture of 600 x 600 pixels with a size of
// 144 x 144 gives an item of 144 x 144, while the representation itself then measures 600 x 600. A
// null picture gives an empty rectangle.
QBImageItem::QBImageItem(const std::shared_ptr<kit::ImageRep>& rep)
    : QBImageItem(rep, kit::Rect(0, 0, rep ? rep->size().width : 0, rep ? rep->size().height : 0))
{
}

QBImageItem::QBImageItem(const std::shared_ptr<kit::ImageRep>& rep, const kit::Rect& rect) : QBImageItem()
{
    imageRep_ = rep;
    applyPixelSize();
    setRectControlPointsOrigin(rect.origin, kit::Point(rect.maxX(), rect.maxY()));
}

// The count is read while this item still has its own reference, so 1 means nobody else has the
// picture. If a copy of the item holds it too, the bytes stay for that copy.
QBImageItem::~QBImageItem()
{
    // The last holder of a picture takes its source bytes with it.
    if (imageRep_ && imageRep_.use_count() == 1)
        cacheData(std::nullopt, *imageRep_);
}

std::shared_ptr<QBImageItem> QBImageItem::imageItemWithImage(const std::shared_ptr<kit::ImageRep>& rep)
{
    return std::make_shared<QBImageItem>(rep);
}

void QBImageItem::registerItemClass()
{
    QBItemRegistry::shared().registerClass(QString::fromLatin1(kClassName),
                                           [] { return std::make_shared<QBImageItem>(); });
}

// ---- source bytes

void QBImageItem::cacheData(const std::optional<QByteArray>& bytes, const kit::ImageRep& rep)
{
    SourceBytes& table = sourceBytes();
    std::lock_guard<std::mutex> lock(table.mutex);
    // An absent value removes the entry, while present bytes replace an earlier entry for the same
    // picture.
    if (bytes)
        table.bytes.insert(rep.identity(), *bytes);
    else
        table.bytes.remove(rep.identity());
}

// The result is a value of its own, taken under the lock, so it remains usable after another item
// removes the entry.
std::optional<QByteArray> QBImageItem::cachedData(const kit::ImageRep& rep)
{
    SourceBytes& table = sourceBytes();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.bytes.constFind(rep.identity());
    if (it == table.bytes.constEnd())
        return std::nullopt;
    return *it;
}

int QBImageItem::cachedDataCount()
{
    SourceBytes& table = sourceBytes();
    std::lock_guard<std::mutex> lock(table.mutex);
    return int(table.bytes.size());
}

// ---- picture, opacity, filter

void QBImageItem::applyPixelSize()
{
    // Makes one unit of the representation's size equal one pixel. Representations that report no
    // pixel dimensions keep the size they have. As the representation is shared, the new size
    // shows in each item holding it.
    if (imageRep_ && imageRep_->pixelsWide() > 0 && imageRep_->pixelsHigh() > 0)
        imageRep_->setSize(kit::Size(float(imageRep_->pixelsWide()), float(imageRep_->pixelsHigh())));
}

void QBImageItem::setImageRep(const std::shared_ptr<kit::ImageRep>& rep)
{
    // Setting the picture already held must not reach the removal below, which could discard the
    // source bytes of a picture still in use. The size and the drawing are refreshed all the same.
    if (rep == imageRep_) {
        applyPixelSize();
        dropCache();
        return;
    }
    // A replaced picture nobody else holds would otherwise keep its bytes
    // for the rest of the session.
    if (imageRep_ && imageRep_.use_count() == 1)
        cacheData(std::nullopt, *imageRep_);
    imageRep_ = rep;
    // The new picture takes the place of a file that could not be decoded, so the bytes kept for
    // that file are given up. copy() has to restore them after calling this setter.
    undecodedName_.clear();
    undecodedBytes_.clear();
    applyPixelSize();
    dropCache();
}

void QBImageItem::setColorFromScript(const QStringList& components)
{
    // Components that give no colour leave the item and its display as they are.
    if (const std::optional<kit::Color> color = colorFromScriptComponents(components)) {
        setColor(*color);
        updateDisplay();
    }
}

void QBImageItem::setImageFilter(const std::shared_ptr<QBImageFilterInterface>& filter)
{
    filter_ = filter;
    // The kept text stands in only while no filter object could be made. Any explicit choice, a
    // null filter included, discards it.
    filterText_.reset();
    dropCache();
}

std::optional<QString> QBImageItem::filterString() const
{
    // A live filter takes precedence over kept text. Empty text counts as no filter, so no filter
    // attribute is written for it.
    if (filter_)
        return filter_->description();
    if (filterText_ && !filterText_->isEmpty())
        return filterText_;
    return std::nullopt;
}

// The same jpeg flag goes to both helpers, so that extension and bytes agree. When no extension is
// known, *suffix is left untouched; argumentStringRepresentation() starts with an empty one and
// then writes no file.
std::optional<QByteArray> QBImageItem::getImageDataAndSuffix(QString* suffix, bool jpeg) const
{
    if (!imageRep_)
        return std::nullopt;
    std::optional<QByteArray> bytes = getImageData(*imageRep_, jpeg);
    if (!bytes)
        return std::nullopt;
    if (suffix) {
        if (const std::optional<QString> ext = getImageFileExtension(*imageRep_, jpeg))
            *suffix = QString::fromLatin1(kSuffixFormat).arg(*ext);
    }
    return bytes;
}

// An item without a picture counts as croppable; only an EPS representation rules it out.
bool QBImageItem::isCroppable() const { return !(imageRep_ && imageRep_->EPSRepresentation()); }

// ---- reading and writing

bool QBImageItem::initWithDictionary(const Attributes& attributes, const QByteArray& content, QBPackageFiles& files)
{
    const QString name = attributes.value(kAttrName);
    // Items that name the same file share one representation and so one identity, which lets a
    // later save write the file once for all of them.
    auto shared = files.fileInfo.picturesByFileName.find(name);
    if (!name.isEmpty() && shared != files.fileInfo.picturesByFileName.end()) {
        imageRep_ = shared->second;
    } else if (!name.isEmpty() && files.files.contains(name)) {
        const QByteArray bytes = files.files.value(name);
        // Bytes no picture class accepts leave the item without a picture:
        // it keeps its place and draws the placeholder.
        if (std::shared_ptr<kit::ImageRep> rep = kit::ImageRep::imageRepWithData(bytes)) {
            files.fileInfo.picturesByFileName[name] = rep;
            // Stored under the new identity so that argumentStringRepresentation() finds the bytes
            // exactly as they were read.
            cacheData(bytes, *rep);
            imageRep_ = rep;
        } else {
            // Kept as read: the user's picture must survive a save even
            // where it cannot be shown.
            qWarning("Picture file %s of an image item cannot be read; kept unchanged", qPrintable(name));
            undecodedName_ = name;
            undecodedBytes_ = bytes;
        }
    } else {
        qWarning("Picture file %s of an image item is missing", qPrintable(name));
    }
    applyPixelSize();
    setAttributes(attributes);
    return true;
}

// Attributes that are absent keep their current values, and so does the colour when its text
// cannot be parsed.
void QBImageItem::setAttributes(const Attributes& attributes)
{
    QBGraphicsItem::setAttributes(attributes);
    if (attributes.contains(kAttrColor)) {
        if (const std::optional<kit::Color> c = colorWithString(attributes.value(kAttrColor)))
            color_ = *c;
    }
    if (attributes.contains(kAttrFilter)) {
        const QString filter = attributes.value(kAttrFilter);
        filter_ = QBImageFilterInterface::maskFromString(filter);
        // Without filters installed the text is kept, so saving does not
        // lose the user's mask and effects.
        filterText_ = filter_ ? std::nullopt : std::optional<QString>(filter);
        dropCache();
    }
}

// Besides returning the attribute text, this adds the picture's file to the context. The order of
// calls over the items therefore decides which numbers the files get.
std::optional<QString> QBImageItem::argumentStringRepresentation(QBPackageFiles& context)
{
    QString fileName;
    if (imageRep_) {
        // Another item with the same picture may have written it already; its file name is then
        // reused.
        const auto written = context.fileInfo.fileNamesByPicture.find(QString::number(imageRep_->identity()));
        if (written != context.fileInfo.fileNamesByPicture.end()) {
            fileName = written->second;
        } else {
            // Source bytes are written unchanged, so a JPEG stays the same
            // JPEG across saves; only pictures made in memory are encoded.
            std::optional<QByteArray> bytes = cachedData(*imageRep_);
            // The bytes come from the table first, then from the representation's own data, and
            // only when both have nothing from encoding the picture.
            if (!bytes && !imageRep_->data().isEmpty())
                bytes = imageRep_->data();
            QString suffix;
            if (bytes) {
                suffix = suffixForBytes(*bytes, *imageRep_);
            } else {
                bytes = getImageDataAndSuffix(&suffix, true);
            }
            // Without a suffix nothing is stored, and the name stays empty.
            if (bytes && !suffix.isEmpty()) {
                // Freshly encoded bytes are remembered too, so the next save writes the same bytes
                // instead of encoding the picture again.
                cacheData(bytes, *imageRep_);
                // Takes the lowest number free for this extension. If "1.png" exists, the next PNG
                // becomes "2.png", while a JPEG can still become "1.jpg".
                for (int counter = 1;; ++counter) {
                    const QString candidate = QString::fromLatin1(kFileNameFormat).arg(counter).arg(suffix);
                    if (!context.files.contains(candidate)) {
                        fileName = candidate;
                        break;
                    }
                }
                context.files.insert(fileName, *bytes);
                context.fileInfo.fileNamesByPicture[QString::number(imageRep_->identity())] = fileName;
            }
        }
    }
    // A picture kept undecoded goes back under its own name when that is
    // free (items that read one file share it again), else under a free
    // name with the same extension.
    if (!imageRep_ && !undecodedName_.isEmpty()) {
        // The prefix keeps these keys apart from picture identities, which are plain decimal
        // numbers in the same map.
        const QString key = QStringLiteral("undecoded:") + undecodedName_;
        const auto written = context.fileInfo.fileNamesByPicture.find(key);
        // The bytes are compared as well as the name, because two items can hold different content
        // that was read under one name.
        if (written != context.fileInfo.fileNamesByPicture.end() && context.files.value(written->second) == undecodedBytes_) {
            fileName = written->second;
        } else if (context.files.value(undecodedName_) == undecodedBytes_ && context.files.contains(undecodedName_)) {
            // The very file is there already (kept with content that names
            // it): shared, not stored twice.
            fileName = undecodedName_;
            context.fileInfo.fileNamesByPicture[key] = fileName;
        } else {
            fileName = undecodedName_;
            // With "3.xyz" taken, the loop below tries "1.xyz", then "2.xyz" and so on. A dot at
            // the very front does not start an extension, so such a name gets bare numbers.
            const int dot = undecodedName_.lastIndexOf(QLatin1Char('.'));
            const QString suffix = dot > 0 ? undecodedName_.mid(dot) : QString();
            for (int counter = 1; context.files.contains(fileName); ++counter)
                fileName = QString::fromLatin1(kFileNameFormat).arg(counter).arg(suffix);
            context.files.insert(fileName, undecodedBytes_);
            context.fileInfo.fileNamesByPicture[key] = fileName;
        }
    }
    // An item without a writable picture names no file: reading it back
    // gives the placeholder again instead of some other item's picture.

    QString tail;
    // An opaque colour is left out, as a new item is opaque anyway.
    if (color_.alphaComponent() < 1)
        tail = QString::fromLatin1(kColorFormat).arg(colorString(color_));
    if (const std::optional<QString> filter = filterString())
        tail = QString::fromLatin1(kFilterFormat).arg(tail, escapeAttributeString(*filter));

    const std::optional<QString> base = QBGraphicsItem::argumentStringRepresentation(context);
    // The three-argument form of arg() fills all places in one step, so a "%1" or "%3" inside a
    // file name or filter text is not taken for a placeholder.
    QString s = QString::fromLatin1(kArgumentFormat).arg(base.value_or(QString()), escapeAttributeString(fileName), tail);
    if (!base)
        s.remove(0, 1); // no base attributes: no separating blank either
    return s;
}

QBGraphicsItemPtr QBImageItem::copy() const
{
    QBGraphicsItemPtr item = QBGraphicsItem::copy();
    // The cast is unchecked and relies on the base class returning an item of this class.
    auto* image = static_cast<QBImageItem*>(item.get());
    // The setters come before the plain assignments because they clear state: setImageRep() drops
    // the undecoded bytes when the picture differs and setImageFilter() drops the filter text, and
    // both drop the drawing cache. Assigned earlier, these values would be lost from the copy.
    image->setImageRep(imageRep_);
    image->undecodedName_ = undecodedName_;
    image->undecodedBytes_ = undecodedBytes_;
    image->color_ = color_;
    image->setImageFilter(filter_);
    image->filterText_ = filterText_;
    image->drawingCache_ = drawingCache_;
    image->lastOnScreenPixelSize_ = lastOnScreenPixelSize_;
    image->screenVisibleFullSize_ = screenVisibleFullSize_;
    // The rasters are shared with the original and held as const images, so both items can draw
    // from them without copying pixels.
    image->keptRasters_ = keptRasters_;
    return item;
}

// ---- drawing

qint64 QBImageItem::keptScreenRasterBytes() const
{
    qint64 bytes = 0;
    for (const KeptRaster& kept : keptRasters_)
        bytes += kept.raster->bitmap().sizeInBytes();
    return bytes;
}

// Looks for an earlier raster made at exactly this zoom and for the same size in whole points, so
// 100.2 matches 100.8. On success it becomes the drawing cache, and both remembered sizes are set
// to match it, as drawIn() compares against them next time.
bool QBImageItem::useKeptRaster(kit::Size u, float w, float h)
{
    if (int(h) == 0)
        return false;
    for (auto it = keptRasters_.begin(); it != keptRasters_.end(); ++it) {
        if (it->pixelSize.width != u.width || it->pixelSize.height != u.height ||
            int(it->fullSize.width) != int(w) || int(it->fullSize.height) != int(h))
            continue;
        // Moves the hit to the front and shifts the others back: with A, B, C and a hit on C the
        // order becomes C, A, B. The least recently used raster thus stays last, where
        // keepRaster() removes it.
        std::rotate(keptRasters_.begin(), it, it + 1);
        drawingCache_ = keptRasters_.front().raster;
        lastOnScreenPixelSize_ = u;
        screenVisibleFullSize_ = keptRasters_.front().fullSize;
        return true;
    }
    return false;
}

// Files the raster under the two remembered sizes, so drawIn() has to set these before the call.
void QBImageItem::keepRaster(const std::shared_ptr<const kit::Image>& raster)
{
    keptRasters_.insert(keptRasters_.begin(), KeptRaster{lastOnScreenPixelSize_, screenVisibleFullSize_, raster});
    if (keptRasters_.size() > size_t(kScreenRastersKept))
        keptRasters_.resize(size_t(kScreenRastersKept));
    // The newest raster stays even when it exceeds the byte limit on its own, since it is the one
    // being drawn.
    while (keptRasters_.size() > 1 && keptScreenRasterBytes() > kScreenRasterBytesKept)
        keptRasters_.pop_back();
}

void QBImageItem::drawIn(kit::View* view, QBDesignElement*)
{
    if (nControlPoints() == 0)
        return;
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx)
        return;

    if (!imageRep_) {
        // The placeholder: outline and both diagonals.
        const std::vector<kit::Point> p = points();
        // The default line width is shared by all paths and the diagonal strokes accept no width
        // of their own, so it is changed for them and put back at the end.
        const float savedWidth = kit::BezierPath::defaultLineWidth();
        kit::BezierPath::setDefaultLineWidth(0.5f);
        kit::Color::calibratedRGB(0, 0, 0, 1).set();
        kit::BezierPath outline = boundsPath();
        outline.setLineWidth(0.5f);
        outline.stroke();
        if (p.size() >= 4) {
            kit::BezierPath::strokeLineFromPoint(p[0], p[2]);
            kit::BezierPath::strokeLineFromPoint(p[1], p[3]);
        }
        kit::BezierPath::setDefaultLineWidth(savedWidth);
        return;
    }

    float r = 0;
    const kit::Rect bounds = boundsWithRotation(&r);
    const float x = bounds.origin.x;
    const float y = bounds.origin.y;
    float w = bounds.size.width;
    float h = bounds.size.height;
    bool saved = false;
    // Saves the graphics state at most once, and only when some step really changes the transform.
    // The restore at the end depends on the same flag.
    auto save = [&] {
        if (!saved) {
            ctx->save();
            saved = true;
        }
    };
    // A whole turn leaves the picture as it is; skipping it keeps the
    // corners exact.
    if (r != 0 && std::fmod(double(r), 360.0) != 0) {
        save();
        ctx->concat(aboutPoint(x, y, [r](kit::AffineTransform& t) { t.rotateByDegrees(r); }));
    }
    // Exactly one negative dimension means a mirrored picture. With x = 100 and w = -40 the item
    // covers 60 to 100; it is drawn as 100 to 140 and mirrored about x = 100, which lands it
    // there. The dimension is made positive to match.
    if ((w < 0) != (h < 0)) {
        save();
        const bool flipX = w < 0;
        ctx->concat(aboutPoint(x, y, [flipX](kit::AffineTransform& t) {
            t.scaleXY(flipX ? -1.0f : 1.0f, flipX ? 1.0f : -1.0f);
        }));
        if (flipX)
            w = -w;
        else
            h = -h;
    }

    const float opacity = color_.alphaComponent();
    const bool screen = ctx->isDrawingToScreen();
    const kit::Size repSize = imageRep_->size();

    // The screen raster.
    if (!screen || !view) {
        // Output that does not go to the screen must not use a raster made for screen resolution,
        // so it draws from the picture itself.
        dropCache();
    } else {
        // The size of one unit in the view's conversion gives the current scale. Only its
        // magnitude matters, hence the absolute values.
        kit::Size u = view->convertSizeToView(kit::Size(1, 1), nullptr);
        u = kit::Size(std::fabs(u.width), std::fabs(u.height));
        // A different scale drops the raster even during a drag; only a change of the item's size
        // is tolerated there.
        if (drawingCache_ && (u.width != lastOnScreenPixelSize_.width || u.height != lastOnScreenPixelSize_.height))
            drawingCache_.reset();
        // During drags a raster of a stale size is stretched, which keeps
        // moving and resizing fast; otherwise a new width or height takes
        // the raster of that size.
        if (drawingCache_ && !isDragEvent(kit::Application::shared().currentEvent())) {
            // Sizes are compared in whole points, so a change from 100.2 to 100.8 keeps the
            // raster. A height below one point never does.
            if (int(w) != int(screenVisibleFullSize_.width) || int(h) != int(screenVisibleFullSize_.height) ||
                int(screenVisibleFullSize_.height) == 0 || int(h) == 0)
                drawingCache_.reset();
        }
        // Rounded up so that the raster covers the last partial pixel: at a scale of 2, a height
        // of 50.3 needs 100.6 and gets 101 pixels.
        const double pixelsWide = std::ceil(double(w) * u.width);
        const double pixelsHigh = std::ceil(double(h) * u.height);
        // The order of the tests matters: useKeptRaster() sets drawingCache_ when it succeeds, and
        // a new raster is made only if it fails. A raster over the pixel limit is not made at all,
        // and the picture is then drawn directly.
        if (!drawingCache_ && !useKeptRaster(u, w, h) && pixelsWide >= 1 && pixelsHigh >= 1 &&
            pixelsWide * pixelsHigh <= double(kit::ImageRep::kMaxRasterPixels) && repSize.width > 0 &&
            repSize.height > 0) {
            lastOnScreenPixelSize_ = u;
            screenVisibleFullSize_ = kit::Size(w, h);
            auto cache = std::make_shared<kit::Image>(kit::Size(float(pixelsWide), float(pixelsHigh)));
            cache->lockFocus();
            // While the raster has the focus, the current context is the raster's own, so it is
            // asked for again; ctx still stands for the view.
            if (kit::GraphicsContext* c = kit::GraphicsContext::currentContext()) {
                c->save();
                kit::AffineTransform t;
                // Stretches the picture's own size to the raster: a picture 600 wide drawn into
                // 201 pixels is scaled by 0.335.
                t.scaleXY(float(pixelsWide) / repSize.width, float(pixelsHigh) / repSize.height);
                c->concat(t);
                std::shared_ptr<kit::ImageRep> rep = imageRep_->copy();
                // Drawn without filter or opacity, which are applied when the raster goes to the
                // view. The same raster therefore serves for any opacity.
                rep->drawInRect(kit::Rect(0, 0, repSize.width, repSize.height));
                c->restore();
            }
            cache->unlockFocus();
            drawingCache_ = cache;
            keepRaster(cache);
        }
    }

    const kit::Rect destination(x, y, w, h);
    // Reached for vectors when no raster exists, for instance off screen or when the raster would
    // be too large. They then keep their sharpness at any output resolution.
    if (!drawingCache_ && (imageRep_->isPDF() || imageRep_->isEPS())) {
        // Vectors: the representation itself, scaled to the item.
        const kit::Rect whole(0, 0, repSize.width, repSize.height);
        if (repSize.width > 0 && repSize.height > 0) {
            save();
            kit::AffineTransform t;
            // After this transform the picture's own rectangle falls on the item, so the calls
            // below work in the picture's coordinates.
            t.translate(x, y);
            t.scaleXY(w / repSize.width, h / repSize.height);
            ctx->concat(t);
            std::shared_ptr<kit::ImageRep> rep = imageRep_->copy();
            if (filter_)
                filter_->drawRepresentation(*rep, whole, whole, opacity);
            else if (opacity >= 1)
                rep->drawInRect(whole);
            else
                rep->drawInRect(whole, kit::CompositingOperation::SourceOver, opacity);
        }
    } else {
        kit::Image image;
        if (drawingCache_) {
            image = *drawingCache_;
        } else {
            // Without a raster the full bitmap is used. When the picture gives no pixels, the
            // image stays invalid and nothing is drawn.
            const QImage pixels = imageRep_->bitmapRepresentation();
            if (!pixels.isNull())
                image = kit::Image(pixels);
        }
        if (image.isValid()) {
            // The source is measured in the image's own units, raster pixels or bitmap size, and
            // the drawing call scales it to the destination.
            const kit::Rect source(0, 0, image.size().width, image.size().height);
            if (filter_)
                filter_->drawImage(image, source, destination, opacity);
            else
                // Source-over rather than source-atop: the picture must also
                // show on transparent targets (thumbnails, exported images).
                image.drawInRect(destination, source, kit::CompositingOperation::SourceOver, opacity);
        }
    }
    if (saved)
        ctx->restore();
}

// ---- the image information sheet

void QBImageItem::assignViews(kit::View* view, const kit::Event*)
{
    if (!isCroppable()) {
        kit::beep();
        return;
    }
    QBScrollFocusViewInterface* focus = QBScrollFocusViewInterface::scrollFocusView();
    QBImageInfoPanelInterface* panel = focus ? focus->imageInfoPanel() : nullptr;
    if (!panel || !view)
        return;
    const kit::Rect bounds = boundsWithRotation();
    // A mirrored item has a negative width or height, and the panel is to show plain lengths.
    panel->setSizeInPicas(kit::Size(std::fabs(bounds.size.width), std::fabs(bounds.size.height)));
    panel->setImageRep(imageRep_);
    // The size shown is that of the data getImageDataAndSuffix() gives when asked for JPEG, not of
    // the cached source bytes, so it can differ from the stored file.
    const std::optional<QByteArray> bytes = getImageDataAndSuffix(nullptr, true);
    panel->setNoOfBytes(bytes ? int32_t(bytes->size()) : 0);
    auto* widget = dynamic_cast<QWidget*>(panel);
    // The open sheet must not keep the item alive. If the item is gone when the sheet ends, the
    // panel still has to let go of the picture, or it would remain a holder of it.
    const std::weak_ptr<QBGraphicsItem> weak = weak_from_this();
    kit::Sheet::beginSheet(widget, view->window(), [weak, panel](int returnCode) {
        if (auto item = std::dynamic_pointer_cast<QBImageItem>(weak.lock()))
            item->sheetDidEnd(panel, returnCode);
        else
            panel->getAndReleaseImageRep();
    });
}

void QBImageItem::sheetDidEnd(QBImageInfoPanelInterface* sheet, int returnCode)
{
    if (!sheet)
        return;
    // Code 0 leaves the item's picture alone; the panel's reference is still released.
    if (returnCode == 0) {
        sheet->getAndReleaseImageRep();
        if (auto* widget = dynamic_cast<QWidget*>(sheet))
            kit::Sheet::endSheet(widget, returnCode);
        return;
    }
    const std::shared_ptr<kit::ImageRep> rep = sheet->getAndReleaseImageRep();
    const bool fit = sheet->scaleToFit();
    // The change goes through the canvas, so nothing happens when there is none, or when the panel
    // returns the picture the item already has.
    if (rep && rep != imageRep_) {
        if (QBDesignFocusViewInterface* canvas = QBDesignFocusViewInterface::designFocusView())
            canvas->changeImageRepForItem(shared_from_this(), rep, fit);
    }
}

// ---- scripting

QString QBImageItem::path() const
{
    // The item does not remember where its picture came from, so the answer is the same text for
    // every item; the key itself serves as the fallback.
    const QString key = QString::fromLatin1(kNotAvailableKey);
    return kit::Bundle::mainBundle()->localizedString(key, key);
}

bool QBImageItem::setPath(const QString& path, QBDesignElement* element)
{
    // Only the user's own home directory is expanded: "~" and "~/a.png" are, while "~name/a.png"
    // is taken literally.
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded.replace(0, 1, QDir::homePath());
    // Both checks come before any change, so a failed call leaves the item as it was. Directories
    // are refused here too.
    if (!QFileInfo(expanded).isFile())
        return false;
    std::shared_ptr<kit::ImageRep> rep = kit::ImageRep::imageRepWithContentsOfFile(expanded);
    if (!rep)
        return false;
    // The source bytes are not entered in the table here; a later save takes them from the
    // representation's data() if it has any, and encodes the picture otherwise.
    setImageRep(rep);
    // Read after setImageRep() has set the pixel size, so a bitmap of 600 x 400 pixels makes the
    // item 600 x 400 points before it is fitted to the label.
    setWidth(rep->size().width);
    setHeight(rep->size().height);
    if (element) {
        if (const QBLabelSpecPtr spec = element->labelSpec())
            scaleToFit(spec->size(), true, true, false, QBLabelSpec::bleed());
    }
    updateDisplay();
    // An element without a document has no change count to update; the call succeeds all the same.
    if (element && element->document())
        element->document()->updateChangeCount(kit::Document::ChangeDone);
    return true;
}
