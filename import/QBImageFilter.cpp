/*
 * Draws a picture clipped to a mask shape, after running it through the effects chosen by a set of
 * flags. A filter comes from a mask type or from a comma-separated text, and can be turned back
 * into such text. To draw, the code works out how many pixels the target can show, scales the
 * picture down to that, applies tone, named filters and soften in that order, and clips the result
 * to the mask. Finished pictures, intermediate steps and the soften map are kept in caches that
 * const methods fill, so access to them goes through cacheMutex_. Vector representations skip the
 * pixel route when no effect or fading is wanted.
 */
#include "import/QBImageFilter.h"

#include "import/QBImageFilters.h"
#include "import/QBNSImageExtensions.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "model/ShapeExtensions.h"

#include <QDebug>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

// The separator and the words below are written by description() and read by maskFromString(), so
// changing one makes text written earlier parse differently.
constexpr char kSeparator[] = ",";
constexpr char kSoftenWord[] = "soften";
constexpr char kGrayscaleWord[] = "grayscale";
constexpr char kSepiaWord[] = "sepia";
constexpr int kMaskTypes = 12;
// Indexed by mask type: the position of a matching word is the type itself, so entries must not be
// reordered. An empty entry is a type without a word.
const char* const kMaskNames[kMaskTypes] = {"",      "circle", "oval", "square",  "roundedrect", "roundedsquare",
                                            "",      "star",   "",     "heart",   "",            "diamond"};
const int kOfferedMasks[] = {QB_MASK_NONE,          QB_MASK_CIRCLE, QB_MASK_OVAL,  QB_MASK_SQUARE, QB_MASK_ROUNDEDRECT,
                             QB_MASK_ROUNDEDSQUARE, QB_MASK_STAR,   QB_MASK_HEART, QB_MASK_DIAMOND};
// Measured in the unit square, so a stretched mask stretches its corners too: in a 200 x 100
// rectangle they become 20 wide and 10 high.
constexpr float kRoundRadius = 0.1f;
// Side of the square that kStarPoints are given in, with y running down; maskPath() divides by it
// and turns y over.
constexpr double kStarSquare = 282.72;
const double kStarPoints[10][2] = {{185.414, 89.3047}, {282.72, 103.444},  {212.309, 172.079}, {228.931, 268.991},
                                   {141.897, 223.235}, {54.8638, 268.991}, {71.4854, 172.079}, {1.07422, 103.444},
                                   {98.3814, 89.3047}, {141.897, 1.13086}};
constexpr float kOutlineAlpha = 0.7f;
constexpr float kIconMargin = 0.025f;
constexpr float kIconScale = 0.95f;
constexpr float kIconStrokeWidth = 0.5f;
// The soften layer map is made at most this many pixels on a side; the ramp
// is smooth, and the mask clip gives the crisp edge when drawing.
constexpr int kMaxLayerMapSide = 1024;
// Map bytes per covering layer.
constexpr int kLayerStep = 8;

// The layered result of the soften draws: after the first n layers (of the
// largest k) covered a pixel of alpha A, its premultiplied value is the
// source's times F(n, A) (each layer draws source-over at its own opacity).
struct SoftenTable {
    // By map byte (n x 8, fractions between) and alpha; 16.16 fixed point
    // (255 x 255 x 65536 still fits 32 bits).
    std::array<std::array<quint32, 256>, 256> factor{};
    // Builds the factors in two steps: exact values for whole layer counts in f, then a value for
    // each map byte, interpolated between two counts. It takes the opacities 0.08, 0.10, 0.12 and
    // so on, one per layer.
    SoftenTable()
    {
        std::array<std::array<double, 256>, QBImageFilter::kSoftenLayers + 1> f{};
        for (int alpha = 0; alpha < 256; ++alpha) {
            double value = 0;
            float a = 0.08f;
            f[0][size_t(alpha)] = 0;
            for (int n = 1; n <= QBImageFilter::kSoftenLayers; ++n) {
                const double layer = a > 1 ? 1.0 : double(a);
                // The new layer adds its own share and lets through what its alpha leaves of the
                // earlier ones. For an opaque pixel, one layer gives 0.08 and two give 0.10 + 0.08
                // x 0.90 = 0.172.
                value = layer + value * (1 - alpha / 255.0 * layer);
                f[size_t(n)][size_t(alpha)] = value;
                a = float(double(a) + 0.02);
            }
        }
        for (int byte = 0; byte < 256; ++byte) {
            // Antialiased layer edges give bytes between the multiples of 8. Byte 12 means 1.5
            // layers, so an opaque pixel gets the mean of 0.08 and 0.172, which is 0.126.
            const double n = std::min(double(byte) / kLayerStep, double(QBImageFilter::kSoftenLayers));
            const int lo = int(std::floor(n));
            // At the full layer count there is no next row in f, so both ends of the interpolation
            // use the last one.
            const int hi = std::min(lo + 1, QBImageFilter::kSoftenLayers);
            const double t = n - lo;
            for (int alpha = 0; alpha < 256; ++alpha) {
                const double v = f[size_t(lo)][size_t(alpha)] * (1 - t) + f[size_t(hi)][size_t(alpha)] * t;
                // Translucent pixels grow towards opaque (F up to 1 / alpha);
                // the result's alpha never passes 255.
                const double most = alpha > 0 ? 255.0 / alpha : 255.0;
                factor[size_t(byte)][size_t(alpha)] = quint32(std::lround(std::clamp(v, 0.0, most) * 65536.0));
            }
        }
    }
};

const SoftenTable& softenTable()
{
    // Built once, on the first soften; C++ makes the initialization of a local static thread-safe,
    // so later reads need no lock.
    static const SoftenTable table;
    return table;
}

// Places a path of the unit square in r. With fitsSquare it keeps its proportions and is centred:
// in a 200 x 100 rectangle it becomes 100 x 100, moved 50 to the right. The transform call made
// last acts on the points first, so the path is scaled before it is moved.
kit::BezierPath placed(kit::BezierPath path, bool fitsSquare, const kit::Rect& r)
{
    kit::AffineTransform t;
    t.translate(r.origin.x, r.origin.y);
    if (fitsSquare) {
        const float s = std::min(r.size.width, r.size.height);
        t.translate((r.size.width - s) / 2, (r.size.height - s) / 2);
        t.scaleBy(s);
    } else {
        t.scaleXY(r.size.width, r.size.height);
    }
    path.transformUsingAffineTransform(t);
    return path;
}

// Keeps NaN and infinite sizes out of the divisions and integer conversions that follow in the
// callers.
bool validRect(const kit::Rect& r) { return std::isfinite(r.size.width) && std::isfinite(r.size.height) && !r.isEmpty(); }

} // namespace

QBImageFilter::QBImageFilter() = default;

QBImageFilter::QBImageFilter(int maskType) : mask_(maskType) {}

std::shared_ptr<QBImageFilter> QBImageFilter::maskOfType(int maskType) { return std::make_shared<QBImageFilter>(maskType); }

// Reads words in any order; if several name a mask, the last one counts. "star,soften,sepia" gives
// the star with two flags. A word that is not known here is taken as the name of a filter, so
// nothing is rejected. Missing or empty text gives a filter without mask or effects, not a null
// pointer.
std::shared_ptr<QBImageFilter> QBImageFilter::maskFromString(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return maskOfType(QB_MASK_NONE);
    int mask = QB_MASK_NONE;
    int flags = QB_FILTER_NONE;
    QStringList names;
    for (const QString& word : text->split(QLatin1String(kSeparator))) {
        int found = -1;
        // Types without a name are skipped, since an empty word, as in "a,,b", would otherwise
        // match the first of them.
        for (int type = 0; type < kMaskTypes && found < 0; ++type)
            if (kMaskNames[type][0] && word == QLatin1String(kMaskNames[type]))
                found = type;
        if (found >= 0) {
            mask = found;
        } else if (word == QLatin1String(kSoftenWord)) {
            flags |= QB_FILTER_SOFTEN;
        } else if (word == QLatin1String(kGrayscaleWord)) {
            flags |= QB_FILTER_GRAYSCALE;
        } else if (word == QLatin1String(kSepiaWord)) {
            flags |= QB_FILTER_SEPIA;
        } else {
            // Filters are held under their localized names; description() translates them back, so
            // the text does not depend on the language.
            names << QBImageFilters::localizedNameForFilterName(word);
            flags |= QB_FILTER_COREIMAGE;
        }
    }
    // The text carries names only, so the options hold the list of names and no arguments for the
    // individual filters.
    auto filter = maskOfType(mask);
    std::optional<QVariantMap> options;
    if (!names.isEmpty())
        options = QVariantMap{{QString::fromLatin1(kFiltersKey), names}};
    filter->setFilter(flags, options);
    return filter;
}

std::vector<int> QBImageFilter::masks() { return std::vector<int>(std::begin(kOfferedMasks), std::end(kOfferedMasks)); }

// A type in range without a word gives an empty string and one out of range a null string;
// isEmpty() is true for both.
QString QBImageFilter::maskName(int maskType)
{
    return maskType >= 0 && maskType < kMaskTypes ? QString::fromLatin1(kMaskNames[maskType]) : QString();
}

QStringList QBImageFilter::filterCategories() { return QBImageFilters::filterCategories(); }

std::optional<QStringList> QBImageFilter::filterNamesForCategory(const QString& category)
{
    return QBImageFilters::filterNamesForCategory(category);
}

// Registers this class as the maker of filters, so that code knowing only QBImageFilterInterface
// can create them.
void QBImageFilter::install()
{
    QBImageFilterInterface::Factory factory;
    factory.maskOfType = [](int type) -> std::shared_ptr<QBImageFilterInterface> { return maskOfType(type); };
    factory.maskFromString = [](const std::optional<QString>& text) -> std::shared_ptr<QBImageFilterInterface> {
        return maskFromString(text);
    };
    QBImageFilterInterface::setFactory(std::move(factory));
}

void QBImageFilter::setFilter(int filter, const std::optional<QVariantMap>& options)
{
    filter_ = filter;
    options_ = options;
    // The keys of drawn_ hold the flags but not the options, so finished pictures are dropped
    // here. The mutex covers the caches only: filter_ and options_ are set outside it, so a filter
    // must not be changed while another thread draws with it.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    drawn_.clear();
}

QStringList QBImageFilter::filterNames() const
{
    return options_ ? options_->value(QString::fromLatin1(kFiltersKey)).toStringList() : QStringList();
}

// The reverse of maskFromString(), always in the order mask, soften, tone, filters. Grayscale
// hides sepia when both flags are set, as it does when drawing. Filter arguments are not written.
// With nothing to tell, the result is nullopt rather than an empty string.
std::optional<QString> QBImageFilter::description() const
{
    QString s = maskName(mask_);
    if (filter_ & QB_FILTER_SOFTEN)
        s += QLatin1String(kSeparator) + QLatin1String(kSoftenWord);
    if (filter_ & QB_FILTER_GRAYSCALE)
        s += QLatin1String(kSeparator) + QLatin1String(kGrayscaleWord);
    else if (filter_ & QB_FILTER_SEPIA)
        s += QLatin1String(kSeparator) + QLatin1String(kSepiaWord);
    for (const QString& name : filterNames())
        s += QLatin1String(kSeparator) + QBImageFilters::nameForLocalizedFilterName(name);
    // Each effect puts a separator before itself, so without a mask name the text starts with one:
    // ",sepia" becomes "sepia".
    if (s.startsWith(QLatin1String(kSeparator)))
        s.remove(0, 1);
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

std::shared_ptr<QBImageFilterInterface> QBImageFilter::copy() const
{
    // The copy takes the mask, flags and options but starts with empty caches.
    auto c = std::make_shared<QBImageFilter>(mask_);
    c->setFilter(filter_, options_);
    return c;
}

// ---- shapes

kit::BezierPath QBImageFilter::maskPath() const
{
    // All shapes are built in the unit square with y up and placed later. Circle and oval share
    // one path, as do the two rounded shapes; whether the shape keeps its proportions is decided
    // by fitsSquare() when it is placed.
    kit::BezierPath path;
    const kit::Rect unit(0, 0, 1, 1);
    switch (mask_) {
    case QB_MASK_CIRCLE:
    case QB_MASK_OVAL:
        path.appendBezierPathWithOvalInRect(unit);
        break;
    case QB_MASK_ROUNDEDRECT:
    case QB_MASK_ROUNDEDSQUARE:
        path = bezierPathWithRoundRectInRect(unit, kRoundRadius);
        break;
    case QB_MASK_STAR: {
        for (int i = 0; i < 10; ++i) {
            // Scales to the unit square and turns y up: the first point (185.414, 89.3047) becomes
            // about (0.656, 0.684).
            const kit::Point p(float(kStarPoints[i][0] / kStarSquare), float(1.0 - kStarPoints[i][1] / kStarSquare));
            if (i == 0)
                path.moveToPoint(p);
            else
                path.lineToPoint(p);
        }
        path.closePath();
        break;
    }
    case QB_MASK_HEART:
        // Starts at the notch between the lobes, runs down the right side to the tip at (0.5, 0)
        // and back up the left.
        path.moveToPoint(kit::Point(0.5f, 0.8125f));
        path.curveToPoint(kit::Point(0.753472f, 1), kit::Point(0.5f, 0.8125f), kit::Point(0.567361f, 1));
        path.curveToPoint(kit::Point(1, 0.75f), kit::Point(0.935181f, 1), kit::Point(1, 0.8125f));
        path.curveToPoint(kit::Point(0.5f, 0), kit::Point(1, 0.6875f), kit::Point(1, 0.375f));
        path.lineToPoint(kit::Point(0.5f, 0));
        path.curveToPoint(kit::Point(0, 0.75f), kit::Point(0, 0.375f), kit::Point(0, 0.6875f));
        path.curveToPoint(kit::Point(0.25f, 1), kit::Point(0, 0.8125f), kit::Point(0.0648056f, 1));
        path.curveToPoint(kit::Point(0.5f, 0.8125f), kit::Point(0.440471f, 1), kit::Point(0.5f, 0.8125f));
        path.lineToPoint(kit::Point(0.5f, 0.8125f));
        path.closePath();
        break;
    case QB_MASK_DIAMOND:
        // The diamond uses the full height but only 0.875 of the width, from 0.0625 to 0.9375.
        path.moveToPoint(kit::Point(0.5f, 1));
        path.lineToPoint(kit::Point(0.0625f, 0.5f));
        path.lineToPoint(kit::Point(0.5f, 0));
        path.lineToPoint(kit::Point(0.9375f, 0.5f));
        path.lineToPoint(kit::Point(0.5f, 1));
        path.closePath();
        break;
    default:
        // No mask, the square and the types without a name.
        path.appendBezierPathWithRect(unit);
        break;
    }
    return path;
}

kit::BezierPath QBImageFilter::maskPathInRect(const kit::Rect& rect) const { return placed(maskPath(), fitsSquare(), rect); }

kit::Image QBImageFilter::iconForMask(int maskType, int)
{
    kit::Image icon(kit::Size(kIconWidth, kIconHeight));
    const QBImageFilter filter(maskType);
    kit::BezierPath path = filter.maskPath();
    kit::AffineTransform t;
    if (filter.fitsSquare()) {
        const float s = std::min(kIconWidth, kIconHeight);
        t.translate((kIconWidth - s) / 2, (kIconHeight - s) / 2);
        t.scaleBy(kIconScale * s);
    } else {
        // The margin of 0.025 on both sides and the scale of 0.95 add up to 1, so one has to
        // change with the other.
        t.translate(kIconMargin * kIconWidth, kIconMargin * kIconHeight);
        t.scaleXY(kIconScale * kIconWidth, kIconScale * kIconHeight);
    }
    path.transformUsingAffineTransform(t);
    icon.lockFocus();
    // The icon for no mask is filled at half strength to set it apart from the plain square, which
    // has the same path.
    kit::Color::calibratedRGB(131 / 255.0f, 182 / 255.0f, 1.0f, maskType == QB_MASK_NONE ? 0.5f : 1.0f).setFill();
    path.fill();
    kit::Color::calibratedRGB(67 / 255.0f, 95 / 255.0f, 251 / 255.0f, 1.0f).setStroke();
    path.setLineWidth(kIconStrokeWidth);
    path.stroke();
    icon.unlockFocus();
    return icon;
}

// ---- caches

QBImageFilter::Key QBImageFilter::keyFor(const kit::Image& image, int flags, kit::Rect rect) const
{
    Key k;
    // Qt's cache key identifies the pixel contents, so a repeated picture is recognized without
    // comparing pixels, and an edited one no longer matches. The size in points is kept too,
    // because the effects' lengths depend on it.
    k.pixels = image.bitmap().cacheKey();
    k.size = image.size();
    k.flags = flags;
    k.rect = rect;
    return k;
}

void QBImageFilter::releaseCache() const
{
    // Drops the soften and tone steps only; the named filters' result, the finished pictures and
    // the layer map stay.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    soften_ = Cached();
    tone_ = Cached();
}

int QBImageFilter::cachedImageCount() const
{
    std::lock_guard<std::mutex> lock(cacheMutex_);
    return int(soften_.image.isValid()) + int(tone_.image.isValid()) + int(coreImage_.image.isValid());
}

int QBImageFilter::cachedDrawingCount() const
{
    std::lock_guard<std::mutex> lock(cacheMutex_);
    return int(drawn_.size());
}

// Counts the runs that drawn_ could not answer, including those made with caching off.
int QBImageFilter::effectsRunCount() const
{
    std::lock_guard<std::mutex> lock(cacheMutex_);
    return effectsRuns_;
}

// Gives the pixel size at which the whole picture should be filtered so that the part drawn
// matches the target's resolution. It falls back to the picture's own size when there is no
// painter or a size is unusable.
QSize QBImageFilter::drawnPixelSize(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect)
{
    const QSize own = image.bitmap().size();
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    QPainter* painter = ctx ? ctx->painter() : nullptr;
    if (own.isEmpty() || !painter || !painter->device() || !(image.size().width > 0) ||
        !(image.size().height > 0) || !validRect(fromRect) || !validRect(inRect))
        return own;
    // Device pixels per unit of the current space, along each of its axes.
    const QTransform t = painter->combinedTransform();
    QPaintDevice* device = painter->device();
    // The length of each transformed axis is taken, because under rotation m11 alone is no scale:
    // at 90 degrees it is 0.
    double sx = std::hypot(t.m11(), t.m12()) * device->devicePixelRatioF();
    double sy = std::hypot(t.m21(), t.m22()) * device->devicePixelRatioF();
    // PDF and printers keep what they are given: 300 pixels per inch of the
    // points drawn are what print needs.
    if (dynamic_cast<QPagedPaintDevice*>(device) && device->logicalDpiX() > 0 && device->logicalDpiY() > 0) {
        // Dividing by the device's resolution cancels it out of the transform, leaving
        // kRasterScale pixels per point on any printer.
        sx *= double(kRasterScale) * 72.0 / device->logicalDpiX();
        sy *= double(kRasterScale) * 72.0 / device->logicalDpiY();
    }
    // The whole picture at the resolution its drawn part gets.
    const double fx = double(inRect.size.width) * sx / (double(fromRect.size.width) * own.width() / image.size().width);
    const double fy =
        double(inRect.size.height) * sy / (double(fromRect.size.height) * own.height() / image.size().height);
    // The axis needing more pixels decides for both, which keeps the proportions; the picture is
    // never enlarged.
    double f = std::max(fx, fy);
    if (!std::isfinite(f) || f >= 1)
        f = 1;
    const double pixels = double(own.width()) * f * double(own.height()) * f;
    // The pixel count grows with the square of f, hence the root: at four times the limit, f is
    // halved.
    if (pixels > double(kMaxFilteredPixels))
        f *= std::sqrt(double(kMaxFilteredPixels) / pixels);
    // Rounding up and clamping keep at least one pixel on a side, even for a very thin picture.
    return QSize(std::clamp(int(std::ceil(own.width() * f)), 1, own.width()),
                 std::clamp(int(std::ceil(own.height() * f)), 1, own.height()));
}

// Pixels per unit for rasterizing a representation of this size. Past the pixel limit the scale
// falls by the root of the excess, so both sides shrink alike.
double QBImageFilter::rasterScaleFor(kit::Size dst)
{
    double scale = kRasterScale;
    const double pixels = double(dst.width) * scale * double(dst.height) * scale;
    if (pixels > double(kit::ImageRep::kMaxRasterPixels))
        scale *= std::sqrt(double(kit::ImageRep::kMaxRasterPixels) / pixels);
    return scale;
}

// Shared by both tones, which use one cache slot. The key records filter_ and not toneFlag, so the
// tone asked for has to follow from filter_, as it does in effectsApplied().
kit::Image QBImageFilter::toneFormOf(const kit::Image& image, bool cache, int toneFlag) const
{
    if (!image.isValid())
        return image;
    const Key key = keyFor(image, filter_, kit::Rect());
    if (cache) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (tone_.key && *tone_.key == key)
            return tone_.image;
    }
    // Computed without the lock, so a large picture does not hold up other threads. Two of them
    // may do the same work; the later result stays.
    kit::Image result = toneFlag == QB_FILTER_GRAYSCALE ? grayscale(image) : sepia(image);
    if (cache && result.isValid()) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        tone_.key = key;
        tone_.image = result;
    }
    return result;
}

kit::Image QBImageFilter::grayscaleFormOf(const kit::Image& image, bool cache) const
{
    return toneFormOf(image, cache, QB_FILTER_GRAYSCALE);
}

kit::Image QBImageFilter::sepiaFormOf(const kit::Image& image, bool cache) const
{
    return toneFormOf(image, cache, QB_FILTER_SEPIA);
}

kit::Image QBImageFilter::coreImageFilteredFormOf(const kit::Image& image, kit::Rect inRect, bool cache) const
{
    if (!image.isValid())
        return image;
    // The destination's size decides the filters' parameters, so it is part
    // of the key (its position is not).
    const Key key = keyFor(image, filter_, kit::Rect(kit::ZeroPoint, inRect.size));
    if (cache) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (coreImage_.key && *coreImage_.key == key)
            return coreImage_.image;
    }
    kit::Image result = image;
    const QStringList names = filterNames();
    const QVariantMap arguments = options_ ? *options_ : QVariantMap();
    // Each filter works on the output of the one before, so the order of the names matters. Names
    // beyond kMaxDrawnFilters are ignored.
    for (int i = 0; i < names.size() && i < kMaxDrawnFilters; ++i) {
        QBImageFilters filters;
        // A filter's arguments are stored in the options under its own name; without an entry it
        // gets an empty map.
        filters.setFilterName(names[i], arguments.value(names[i]).toMap());
        result = filters.xform(result, inRect);
    }
    if (cache && result.isValid()) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        coreImage_.key = key;
        coreImage_.image = result;
    }
    return result;
}

// Makes a gray picture whose bytes say how many of the shrinking mask layers cover each spot,
// times kLayerStep; outside the mask it is 0. The rectangle r is in the picture's points. The map
// depends on geometry alone, so pictures of the same size can share it. Empty sizes give a null
// image.
QImage QBImageFilter::softenLayerMap(kit::Rect r, kit::Size size, QSize pixels) const
{
    int mw = pixels.width(), mh = pixels.height();
    if (mw <= 0 || mh <= 0 || !(size.width > 0) || !(size.height > 0))
        return {};
    // Small pictures get a map of twice their resolution, brought down
    // smoothly: where layer edges crowd within a pixel (the star's points)
    // each still counts with about its own coverage.
    const bool supersample = std::max(mw, mh) * 2 <= kMaxLayerMapSide;
    const QSize finalSize = supersample ? QSize(mw, mh) : QSize();
    if (supersample) {
        mw *= 2;
        mh *= 2;
    } else if (std::max(mw, mh) > kMaxLayerMapSide) {
        const double s = double(kMaxLayerMapSide) / std::max(mw, mh);
        mw = std::max(1, int(std::lround(mw * s)));
        mh = std::max(1, int(std::lround(mh * s)));
    }
    Key key;
    key.size = size;
    key.rect = r;
    key.flags = mask_;
    // Both sides are packed into the 64-bit field and the mask goes into flags. These keys are
    // compared only with that of layerMap_, so they cannot be confused with picture keys.
    key.pixels = (qint64(mw) << 32) | qint64(mh);
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (layerMap_ && layerMap_->first == key)
            return layerMap_->second;
    }
    QImage map(mw, mh, QImage::Format_Grayscale8);
    map.fill(0);
    {
        QPainter p(&map);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(Qt::NoPen);
        // Points (y up) to map pixels (y down).
        p.setTransform(QTransform(mw / double(size.width), 0, 0, -mh / double(size.height), 0, mh));
        float w = r.size.width, h = r.size.height, dx = 0, dy = 0;
        if (fitsSquare()) {
            const float s = std::min(w, h);
            dx = (w - s) / 2;
            dy = (h - s) / 2;
            w = h = s;
        }
        // Largest first; each smaller layer overwrites the inside with its
        // count, and its antialiased edge blends into the count around it.
        float k = 1.0f;
        for (int n = 1; n <= kSoftenLayers; ++n) {
            kit::BezierPath path = maskPath();
            kit::AffineTransform t;
            // Keeps every layer centred on the first: at a width of 200 and k = 0.9 the layer is
            // 180 wide and starts 10 further in.
            t.translate((1 - k) * w / 2 + r.origin.x + dx, (1 - k) * h / 2 + r.origin.y + dy);
            t.scaleXY(w * k, h * k);
            path.transformUsingAffineTransform(t);
            // SoftenTable divides by the same step, and the product for the last layer must fit in
            // a byte.
            const int v = n * kLayerStep;
            p.setBrush(QColor(v, v, v));
            p.drawPath(path.toQPainterPath());
            k = float(double(k) - 0.01);
        }
    }
    if (supersample)
        map = map.convertToFormat(QImage::Format_RGB32)
                  .scaled(finalSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_Grayscale8);
    std::lock_guard<std::mutex> lock(cacheMutex_);
    layerMap_ = std::make_pair(key, map);
    return map;
}

// Fades the picture towards the mask's edge by multiplying each premultiplied pixel with a factor
// found from its layer count and alpha. If the map or the output cannot be made, the picture comes
// back unsoftened.
kit::Image QBImageFilter::softenedFormOf(const kit::Image& image, kit::Rect fromRect, bool cache) const
{
    if (!image.isValid())
        return image;
    // The flags are left at 0 because earlier effects already show in the incoming picture's own
    // pixel key.
    const Key key = keyFor(image, 0, fromRect);
    if (cache) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (soften_.key && *soften_.key == key)
            return soften_.image;
    }
    // Upright pixels: the map's rows run top down in the image's space.
    QImage src = image.bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isFlipped())
        src = src.mirrored(false, true);
    const QImage map = softenLayerMap(fromRect, image.size(), src.size());
    if (map.isNull())
        return image;
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return image;
    const SoftenTable& table = softenTable();
    const int w = src.width(), h = src.height();
    // The map can be smaller than the picture, so each column's map position is worked out once:
    // with 4096 and 1024 columns, x = 4095 reads map column 1023.
    std::vector<int> column(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        column[size_t(x)] = std::min(map.width() - 1, int(qint64(x) * map.width() / w));
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* counts = map.constScanLine(std::min(map.height() - 1, int(qint64(y) * map.height() / h)));
        for (int x = 0; x < w; ++x) {
            const QRgb p = in[x];
            const quint32 f = table.factor[counts[column[size_t(x)]]][qAlpha(p)];
            // Adding 32768, half of 65536, rounds to nearest. An opaque pixel under two layers
            // gets 255 x 0.172, which is alpha 44. The colours are held to the new alpha because a
            // premultiplied colour must not exceed it.
            const int a = std::min(255, int((qAlpha(p) * f + 32768) >> 16));
            row[x] = qRgba(std::min(a, int((qRed(p) * f + 32768) >> 16)), std::min(a, int((qGreen(p) * f + 32768) >> 16)),
                           std::min(a, int((qBlue(p) * f + 32768) >> 16)), a);
        }
    }
    // Returns the rows to the order they came in, so the flipped flag copied below stays right.
    if (image.isFlipped())
        out = out.mirrored(false, true);
    kit::Image result(out, image.size());
    result.setFlipped(image.isFlipped());
    if (cache) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        soften_.key = key;
        soften_.image = result;
    }
    return result;
}

// ---- drawing

void QBImageFilter::drawImage(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect, float fraction) const
{
    drawImage(image, fromRect, inRect, fraction, false);
}

kit::Image QBImageFilter::effectsApplied(const kit::Image& source, kit::Rect fromRect, kit::Rect inRect,
                                         bool cache) const
{
    // The order matters: soften comes last, so the named filters see the full picture rather than
    // one already faded at the edges. Grayscale wins when both tones are set.
    kit::Image image = source;
    if (filter_ & QB_FILTER_GRAYSCALE)
        image = grayscaleFormOf(image, cache);
    else if (filter_ & QB_FILTER_SEPIA)
        image = sepiaFormOf(image, cache);
    if (filter_ & QB_FILTER_COREIMAGE)
        image = coreImageFilteredFormOf(image, inRect, cache);
    if (filter_ & QB_FILTER_SOFTEN)
        image = softenedFormOf(image, fromRect, cache);
    return image;
}

// Returns the picture with its effects at the given pixel size, from drawn_ if possible. A size
// that is empty or larger than the picture is replaced by the picture's own, so nothing is scaled
// up. When memory runs out the unfiltered source is returned, and the caller still has something
// to draw.
kit::Image QBImageFilter::filteredFormOf(const kit::Image& source, kit::Rect fromRect, kit::Rect inRect,
                                         QSize pixels, bool cache) const
{
    if (!source.isValid())
        return source;
    const QSize own = source.bitmap().size();
    if (pixels.isEmpty() || pixels.width() > own.width() || pixels.height() > own.height())
        pixels = own;
    // Taken from the source and not the scaled copy, which is a new image with a new pixel key on
    // each run.
    const Key key = keyFor(source, filter_, fromRect);
    if (cache) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        for (auto it = drawn_.begin(); it != drawn_.end(); ++it) {
            // The destination's size has to match because the named filters take their parameters
            // from it; its position has no influence.
            if (it->key == key && it->pixels == pixels && it->inSize == inRect.size) {
                // Moves the hit to the front and keeps the others in order: A, B, C with a hit on
                // C becomes C, A, B.
                std::rotate(drawn_.begin(), it, it + 1);
                return drawn_.front().image;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        ++effectsRuns_;
    }
    kit::Image result = source;
    try {
        kit::Image work = source;
        if (pixels != own) {
            // Fewer pixels than the picture has: the effects' lengths go by
            // the picture's size in points, so they look the same.
            const QImage scaled =
                source.bitmap().scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Qt reports a failed allocation here with a null image; throwing sends it down the
            // same path as the others.
            if (scaled.isNull())
                throw std::bad_alloc();
            work = kit::Image(scaled, source.size());
            work.setFlipped(source.isFlipped());
        }
        result = effectsApplied(work, fromRect, inRect, cache);
        if (!result.isValid())
            throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        qWarning().noquote() << QStringLiteral("Picture effects: not enough memory to filter a picture of %1 x %2 "
                                               "pixels; it is drawn without its effects.")
                                    .arg(pixels.width())
                                    .arg(pixels.height());
        result = source;
    }
    if (cache) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // The unfiltered fallback is stored as well, so a redraw does not repeat the failed
        // attempt and its warning. The list runs from most to least recently used, and the cut
        // below drops the oldest.
        drawn_.insert(drawn_.begin(), Drawn{key, pixels, inRect.size, result});
        if (drawn_.size() > size_t(kDrawnSizesKept))
            drawn_.resize(size_t(kDrawnSizesKept));
    }
    return result;
}

void QBImageFilter::drawImage(const kit::Image& source, kit::Rect fromRect, kit::Rect inRect, float fraction,
                              bool outlineSelection) const
{
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx || !source.isValid() || !validRect(fromRect) || !validRect(inRect) || source.size().width <= 0 ||
        source.size().height <= 0)
        return;
    kit::Image image = source;
    // Results are cached only when drawing to the screen, where the same picture is redrawn often;
    // print and export output is not kept.
    if (filter_ & (QB_FILTER_GRAYSCALE | QB_FILTER_SEPIA | QB_FILTER_COREIMAGE | QB_FILTER_SOFTEN))
        image = filteredFormOf(source, fromRect, inRect, drawnPixelSize(source, fromRect, inRect),
                               ctx->isDrawingToScreen());
    if (!image.isValid())
        return;
    const kit::BezierPath path = maskPathInRect(inRect);
    ctx->save();
    path.addClip();
    // Source-over: source-atop would leave the picture out wherever the
    // target is transparent (thumbnails, exported images).
    image.drawInRect(inRect, fromRect, kit::CompositingOperation::SourceOver, fraction);
    // The clip has to end before the outline is drawn, or the outer half of the line would be cut
    // off.
    ctx->restore();
    if (outlineSelection) {
        ctx->save();
        // The default line width is a static setting of BezierPath and not part of the context, so
        // it is put back by hand.
        const float savedWidth = kit::BezierPath::defaultLineWidth();
        kit::Color::calibratedRGB(0, 0, 1, kOutlineAlpha).set();
        kit::BezierPath::setDefaultLineWidth(1);
        path.stroke();
        kit::BezierPath::setDefaultLineWidth(savedWidth);
        ctx->restore();
    }
}

// Draws the part src of a representation into dst in one of two ways. Without effects and at full
// opacity it draws directly under the mask's clip. Otherwise it makes a raster of the
// destination's size and passes that to drawImage(), so that effects and fading act on the
// finished picture.
void QBImageFilter::drawRepresentation(const kit::ImageRep& rep, kit::Rect src, kit::Rect dst, float fraction) const
{
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx || !validRect(src) || !validRect(dst) || !(rep.size().width > 0) || !(rep.size().height > 0))
        return;
    kit::AffineTransform place;
    // Source rectangle onto the destination's size: (p - src) x ratio.
    place.scaleXY(dst.size.width / src.size.width, dst.size.height / src.size.height);
    // With src starting at x = 10, 100 wide and drawn 200 wide, x = 60 lands at (60 - 10) x 2 =
    // 100.
    place.translate(-src.origin.x, -src.origin.y);
    if (filter_ == QB_FILTER_NONE && fraction >= 1) {
        // Vectors stay vectors in print and PDF output.
        ctx->save();
        maskPathInRect(dst).addClip();
        kit::AffineTransform at;
        at.translate(dst.origin.x, dst.origin.y);
        ctx->concat(at);
        ctx->concat(place);
        rep.copy()->draw();
        ctx->restore();
        return;
    }
    // The raster below is a new image with a new pixel key, so the kept tone and soften results
    // could not match it; they are let go before more memory is taken.
    releaseCache();
    // 300 pixels per inch of the destination, less when that would exceed
    // the raster limit (a size read from a file must not force a huge
    // allocation).
    const double scale = rasterScaleFor(dst.size);
    // Rounded down to whole pixels; a destination that comes out below one pixel on either side is
    // not drawn.
    const float pw = float(std::floor(double(dst.size.width) * scale));
    const float ph = float(std::floor(double(dst.size.height) * scale));
    if (pw < 1 || ph < 1)
        return;
    kit::Image raster(kit::Size(pw, ph));
    raster.lockFocus();
    if (kit::GraphicsContext* c = kit::GraphicsContext::currentContext()) {
        c->save();
        kit::AffineTransform s;
        // Uses the rounded pixel size over the exact one, separately for each axis, so the content
        // fills the raster to its edges.
        s.scaleXY(pw / dst.size.width, ph / dst.size.height);
        c->concat(s);
        c->concat(place);
        rep.copy()->draw();
        c->restore();
    }
    raster.unlockFocus();
    // The raster already holds just the wanted part, so all of it is the source here, and the mask
    // is applied only at this point.
    drawImage(raster, kit::Rect(0, 0, pw, ph), dst, fraction, false);
}
