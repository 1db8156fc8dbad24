/*
 * Keeps a process-wide catalogue of picture effects and applies a chosen one to a picture.
 * builtInFilters pairs each name with default inputs and a small adapter that unpacks the input
 * map for a kernel function. Listing filters fills hashes that translate between display and
 * internal names, and setFilterName uses them to remember an internal name in the object. xform
 * then looks up the entry, has inputsFor scale the inputs to the picture, and runs the adapter on
 * upright pixels. The catalogue is shared between threads under one mutex that is not recursive,
 * so functions that lock it must be called without it held.
 */
#include "import/QBTigerImageFilters.h"

#include "common/QBLocalizedString.h"
#include "import/QBImageFilterKernels.h"
#include "kit/foundation/Bundle.h"

#include <QColor>
#include <QHash>
#include <QPointF>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// These keys are more than labels: inputsFor recognises them and replaces their defaults, so a
// registered filter that uses one receives the computed value.
constexpr char kInputCenter[] = "inputCenter";
constexpr char kInputRadius[] = "inputRadius";
constexpr char kInputWidth[] = "inputWidth";
constexpr char kInputTexture[] = "inputTexture";
constexpr char kInputDisplacementImage[] = "inputDisplacementImage";
// The three lengths below are related to this enlargement: kRadius and kWidth are measured in the
// enlarged space and are divided by k before a kernel sees them.
constexpr double kEnlargement = 6.0;
constexpr double kRadius = 50.0;
constexpr double kWidth = 24.0;

// Compared by exact name when a category is listed. An entry registered under one of these names
// can still be fetched with entryNamed, but it does not appear in the lists or name tables.
const char* const kExcluded[] = {"CICircularWrap", "CIDisplacementDistortion", "CIGlassLozenge",
                                 "CIColorCube",    "CIColorMap",               "CIMaskToAlpha",
                                 "CIBlendWithMask", "CIShadedMaterial",        "CISpotLight"};

using Entry = QBTigerImageFilters::Entry;

// The three readers do not report a missing key: QVariantMap yields an invalid variant, which
// converts to a null point, 0 or an invalid colour. A misspelt key therefore shows up as a wrong
// picture and not as an error.
QPointF pointIn(const QVariantMap& in, const char* key) { return in.value(QLatin1String(key)).toPointF(); }
double numberIn(const QVariantMap& in, const char* key) { return in.value(QLatin1String(key)).toDouble(); }
QColor colourIn(const QVariantMap& in, const char* key) { return in.value(QLatin1String(key)).value<QColor>(); }

// Entries built here keep the default stillImage = true. Keys named in lengths must also be
// present in inputs, because inputsFor walks the inputs and only consults the list for keys it
// meets there.
Entry make(const char* name, std::initializer_list<const char*> categories, QVariantMap inputs,
           std::function<QImage(const QImage&, const QVariantMap&)> apply, QStringList lengths = {})
{
    Entry e;
    e.name = QString::fromLatin1(name);
    for (const char* c : categories)
        e.categories << QString::fromLatin1(c);
    e.inputs = std::move(inputs);
    e.lengthKeys = std::move(lengths);
    e.apply = std::move(apply);
    return e;
}

// The order of the entries is the order in which a category lists them. Defaults for centre,
// radius, width and texture only mark that the filter takes such an input, since inputsFor
// overwrites them; the other defaults reach the kernel, divided by k if they are length keys.
std::vector<Entry> builtInFilters()
{
    using K = QBImageFilterKernels;
    using T = QBTigerImageFilters;
    // Shared placeholder for the centre; xform replaces it with a point computed from the
    // rectangle and the picture.
    const QPointF c(150, 150);
    std::vector<Entry> v;
    // Distortion
    v.push_back(make("CIBumpDistortion", {T::kCategoryDistortionEffect},
                     {{kInputCenter, c}, {kInputRadius, 300.0}, {"inputScale", 0.5}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::bumpDistortion(p, pointIn(in, kInputCenter), numberIn(in, kInputRadius), numberIn(in, "inputScale"));
                     }));
    v.push_back(make("CIPinchDistortion", {T::kCategoryDistortionEffect},
                     {{kInputCenter, c}, {kInputRadius, 300.0}, {"inputScale", 0.5}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::pinchDistortion(p, pointIn(in, kInputCenter), numberIn(in, kInputRadius), numberIn(in, "inputScale"));
                     }));
    v.push_back(make("CITwirlDistortion", {T::kCategoryDistortionEffect},
                     {{kInputCenter, c}, {kInputRadius, 300.0}, {"inputAngle", 3.14}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::twirlDistortion(p, pointIn(in, kInputCenter), numberIn(in, kInputRadius), numberIn(in, "inputAngle"));
                     }));
    v.push_back(make("CIHoleDistortion", {T::kCategoryDistortionEffect}, {{kInputCenter, c}, {kInputRadius, 150.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         // The hole takes a tenth of the effect's reach, so the
                         // picture around it still shows.
                         return K::holeDistortion(p, pointIn(in, kInputCenter), numberIn(in, kInputRadius) / 10);
                     }));
    // In contrast to the bump filter, this scale is a distance in the enlarged space: with k = 2
    // the kernel gets 100 in place of 200. The empty image is a placeholder that inputsFor
    // replaces with bumpImage, which can itself be null if the resource cannot be read.
    v.push_back(make("CIGlassDistortion", {T::kCategoryDistortionEffect},
                     {{kInputCenter, c}, {kInputTexture, QImage()}, {"inputScale", 200.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::glassDistortion(p, in.value(kInputTexture).value<QImage>(), pointIn(in, kInputCenter),
                                                   numberIn(in, "inputScale"));
                     },
                     {QStringLiteral("inputScale")}));
    // Halftone
    v.push_back(make("CIDotScreen", {T::kCategoryHalftoneEffect},
                     {{kInputCenter, c}, {"inputAngle", 0.0}, {kInputWidth, 6.0}, {"inputSharpness", 0.7}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::screen(p, 0, pointIn(in, kInputCenter), numberIn(in, "inputAngle"), numberIn(in, kInputWidth),
                                          numberIn(in, "inputSharpness"));
                     }));
    v.push_back(make("CILineScreen", {T::kCategoryHalftoneEffect},
                     {{kInputCenter, c}, {"inputAngle", 0.0}, {kInputWidth, 6.0}, {"inputSharpness", 0.7}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::screen(p, 1, pointIn(in, kInputCenter), numberIn(in, "inputAngle"), numberIn(in, kInputWidth),
                                          numberIn(in, "inputSharpness"));
                     }));
    // Has no angle among its inputs, so the adapter passes a fixed 0.
    v.push_back(make("CICircularScreen", {T::kCategoryHalftoneEffect},
                     {{kInputCenter, c}, {kInputWidth, 6.0}, {"inputSharpness", 0.7}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::screen(p, 2, pointIn(in, kInputCenter), 0, numberIn(in, kInputWidth), numberIn(in, "inputSharpness"));
                     }));
    // Colour
    v.push_back(make("CIColorInvert", {T::kCategoryColorEffect}, {},
                     [](const QImage& p, const QVariantMap&) { return K::colorInvert(p); }));
    v.push_back(make("CIColorPosterize", {T::kCategoryColorEffect}, {{"inputLevels", 6.0}},
                     [](const QImage& p, const QVariantMap& in) { return K::colorPosterize(p, numberIn(in, "inputLevels")); }));
    v.push_back(make("CIColorMonochrome", {T::kCategoryColorEffect},
                     {{"inputColor", QColor::fromRgbF(0.6f, 0.45f, 0.3f)}, {"inputIntensity", 1.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::colorMonochrome(p, colourIn(in, "inputColor"), numberIn(in, "inputIntensity"));
                     }));
    v.push_back(make("CIFalseColor", {T::kCategoryColorEffect},
                     {{"inputColor0", QColor::fromRgbF(0.3f, 0, 0)}, {"inputColor1", QColor::fromRgbF(1, 0.9f, 0.8f)}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::falseColor(p, colourIn(in, "inputColor0"), colourIn(in, "inputColor1"));
                     }));
    // Tiles
    v.push_back(make("CISixfoldRotatedTile", {T::kCategoryTileEffect},
                     {{kInputCenter, c}, {"inputAngle", 0.0}, {kInputWidth, 100.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::rotatedTile(p, pointIn(in, kInputCenter), numberIn(in, "inputAngle"), numberIn(in, kInputWidth), 6,
                                               false);
                     }));
    v.push_back(make("CIEightfoldReflectedTile", {T::kCategoryTileEffect},
                     {{kInputCenter, c}, {"inputAngle", 0.0}, {kInputWidth, 100.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::rotatedTile(p, pointIn(in, kInputCenter), numberIn(in, "inputAngle"), numberIn(in, kInputWidth), 8,
                                               true);
                     }));
    // Stylize
    v.push_back(make("CIPixellate", {T::kCategoryStylize}, {{kInputCenter, c}, {"inputScale", 8.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::pixellate(p, pointIn(in, kInputCenter), numberIn(in, "inputScale"));
                     },
                     {QStringLiteral("inputScale")}));
    v.push_back(make("CIEdges", {T::kCategoryStylize}, {{"inputIntensity", 1.0}},
                     [](const QImage& p, const QVariantMap& in) { return K::edges(p, numberIn(in, "inputIntensity")); }));
    // The 20 is replaced by kRadius / k, as for the other filters outside the distortion category
    // that take a radius; the same holds for the radii of the bloom, unsharp mask and blur entries
    // below.
    v.push_back(make("CICrystallize", {T::kCategoryStylize}, {{kInputCenter, c}, {kInputRadius, 20.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::crystallize(p, pointIn(in, kInputCenter), numberIn(in, kInputRadius));
                     }));
    v.push_back(make("CIBloom", {T::kCategoryStylize}, {{kInputRadius, 10.0}, {"inputIntensity", 1.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::bloom(p, numberIn(in, kInputRadius), numberIn(in, "inputIntensity"));
                     }));
    // Sharpen
    v.push_back(make("CIUnsharpMask", {T::kCategorySharpen}, {{kInputRadius, 2.5}, {"inputIntensity", 0.5}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::unsharpMask(p, numberIn(in, kInputRadius), numberIn(in, "inputIntensity"));
                     }));
    v.push_back(make("CISharpenLuminance", {T::kCategorySharpen}, {{"inputSharpness", 0.4}},
                     [](const QImage& p, const QVariantMap& in) { return K::sharpenLuminance(p, numberIn(in, "inputSharpness")); }));
    // Blur
    v.push_back(make("CIGaussianBlur", {T::kCategoryBlur}, {{kInputRadius, 10.0}},
                     [](const QImage& p, const QVariantMap& in) { return K::gaussianBlur(p, numberIn(in, kInputRadius)); }));
    v.push_back(make("CIMotionBlur", {T::kCategoryBlur}, {{kInputRadius, 20.0}, {"inputAngle", 0.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::motionBlur(p, numberIn(in, kInputRadius), numberIn(in, "inputAngle"));
                     }));
    // The amount is scaled as a length through the key list, because it does not go by one of the
    // names that inputsFor handles itself.
    v.push_back(make("CIZoomBlur", {T::kCategoryBlur}, {{kInputCenter, c}, {"inputAmount", 20.0}},
                     [](const QImage& p, const QVariantMap& in) {
                         return K::zoomBlur(p, pointIn(in, kInputCenter), numberIn(in, "inputAmount"));
                     },
                     {QStringLiteral("inputAmount")}));
    return v;
}

// The mutex guards all the other members. The hashes are derived from filters by listCategory, and
// keys and values are stored in them as internal names, display names or category constants, as
// marked.
struct Catalogue {
    std::mutex mutex;
    std::vector<Entry> filters = builtInFilters();
    bool tablesMade = false;
    QHash<QString, QString> localizedFilterNames; // display -> internal
    QHash<QString, QString> baseFilterNames;      // internal -> display
    QHash<QString, QString> categoryNames;        // internal -> category constant
    QImage texture;
};

Catalogue& catalogue()
{
    // Created on first use, so the built-in entries are in place before any caller can register or
    // look up a filter.
    static Catalogue c;
    return c;
}

QString displayNameOf(const QString& key) { return QBLocalizedString(key); }

// Lists one category's offered filters, recording them in the tables.
// Called with the lock held.
QStringList listCategory(Catalogue& cat, const QString& constant)
{
    cat.tablesMade = true;
    QStringList names;
    for (const Entry& e : cat.filters) {
        // Categories are matched by constant, not by display name, so the result does not depend
        // on the language.
        if (!e.stillImage || !e.categories.contains(constant) || !QBTigerImageFilters::isIncluded(e.name))
            continue;
        const QString display = displayNameOf(e.name);
        // Inserting again overwrites: if two filters share a display name, the one listed later is
        // the one that name resolves to.
        cat.localizedFilterNames.insert(display, e.name);
        cat.baseFilterNames.insert(e.name, display);
        // A filter in several categories keeps the one listed last, and inputsFor reads this to
        // decide whether the distortion radius applies.
        cat.categoryNames.insert(e.name, constant);
        names << display;
    }
    return names;
}

// The caller must hold the lock, since listCategory writes to the hashes. Locking here as well
// would deadlock the translating functions that call it.
void ensureTables(Catalogue& cat)
{
    if (cat.tablesMade)
        return;
    // The returned lists are dropped; the call is made for the table entries it leaves behind.
    for (const QString& constant : QBTigerImageFilters::categoryConstants())
        listCategory(cat, constant);
}

} // namespace

// The order matters beyond the menu: ensureTables follows it, so it also settles which category
// wins for a filter that belongs to several.
QStringList QBTigerImageFilters::categoryConstants()
{
    return {QString::fromLatin1(kCategoryDistortionEffect), QString::fromLatin1(kCategoryHalftoneEffect),
            QString::fromLatin1(kCategoryColorEffect),      QString::fromLatin1(kCategoryTileEffect),
            QString::fromLatin1(kCategoryStylize),          QString::fromLatin1(kCategorySharpen),
            QString::fromLatin1(kCategoryBlur)};
}

bool QBTigerImageFilters::isIncluded(const QString& name)
{
    for (const char* excluded : kExcluded)
        if (name == QLatin1String(excluded))
            return false;
    return true;
}

// Names stay unique because a second registration overwrites the first. Doing so in place keeps
// the filter's position in its category list. The entry is copied, so the caller may change or
// drop its own afterwards.
void QBTigerImageFilters::registerFilter(const Entry& entry)
{
    Catalogue& cat = catalogue();
    std::lock_guard<std::mutex> lock(cat.mutex);
    for (Entry& e : cat.filters) {
        if (e.name == entry.name) {
            e = entry;
            return;
        }
    }
    cat.filters.push_back(entry);
}

// Hands out a copy and not a reference, because once the lock is released another thread may
// replace the entry or make the vector reallocate.
std::optional<QBTigerImageFilters::Entry> QBTigerImageFilters::entryNamed(const QString& name)
{
    Catalogue& cat = catalogue();
    std::lock_guard<std::mutex> lock(cat.mutex);
    for (const Entry& e : cat.filters)
        if (e.name == name)
            return e;
    return std::nullopt;
}

// Takes the lock itself, so it must not be called from code that already holds it; inputsFor
// relies on being called unlocked for this reason.
QString QBTigerImageFilters::categoryNameOf(const QString& name)
{
    Catalogue& cat = catalogue();
    std::lock_guard<std::mutex> lock(cat.mutex);
    ensureTables(cat);
    return cat.categoryNames.value(name);
}

QStringList QBTigerImageFilters::getFilterCategories() const
{
    QStringList names;
    for (const QString& constant : categoryConstants())
        names << displayNameOf(constant);
    return names;
}

// An empty list and no list mean different things: the first is an offered category without usable
// filters, the second a name that matches no offered category.
std::optional<QStringList> QBTigerImageFilters::getFilterNamesForCategory(const QString& category) const
{
    for (const QString& constant : categoryConstants()) {
        // The search compares display names and touches nothing shared, so the lock is taken only
        // once the constant is found.
        if (displayNameOf(constant) != category)
            continue;
        Catalogue& cat = catalogue();
        std::lock_guard<std::mutex> lock(cat.mutex);
        return listCategory(cat, constant);
    }
    return std::nullopt;
}

QString QBTigerImageFilters::localizedNameForFilterName(const QString& name) const
{
    Catalogue& cat = catalogue();
    std::lock_guard<std::mutex> lock(cat.mutex);
    ensureTables(cat);
    // The second argument is the fallback, so a name without a table entry comes back unchanged
    // and not empty.
    return cat.baseFilterNames.value(name, name);
}

QString QBTigerImageFilters::nameForLocalizedFilterName(const QString& displayName) const
{
    Catalogue& cat = catalogue();
    std::lock_guard<std::mutex> lock(cat.mutex);
    ensureTables(cat);
    return cat.localizedFilterNames.value(displayName, displayName);
}

// Stores the internal name, so later lookups do not depend on the display text. An unknown display
// name clears any earlier choice, after which xform returns pictures untouched.
void QBTigerImageFilters::setFilterName(const QString& displayName, const QVariantMap& arguments)
{
    Catalogue& cat = catalogue();
    {
        // The iterator points into the shared hash, so the name has to be copied out before this
        // scope ends.
        std::lock_guard<std::mutex> lock(cat.mutex);
        ensureTables(cat);
        const auto it = cat.localizedFilterNames.constFind(displayName);
        filterName_ = it == cat.localizedFilterNames.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    arguments_ = arguments;
}

// Only keys that the entry declares are filled in; none are added. Keys without a rule keep the
// entry's default. Must be called without the catalogue lock, since it reaches categoryNameOf and
// bumpImage.
QVariantMap QBTigerImageFilters::inputsFor(const Entry& entry, kit::Rect rect, QSize pixels) const
{
    QVariantMap in = entry.inputs;
    const double w6 = kEnlargement * rect.size.width, h6 = kEnlargement * rect.size.height;
    // Six-fold units per pixel of the picture.
    const double k = pixels.width() > 0 ? w6 / pixels.width() : 1.0;
    // Looked up once before the loop, as each call locks the catalogue. A filter with no recorded
    // category yields an empty string and so gets the ordinary radius.
    const bool distortion = categoryNameOf(entry.name) == QLatin1String(kCategoryDistortionEffect);
    for (auto it = in.begin(); it != in.end(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String(kInputTexture) || key == QLatin1String(kInputDisplacementImage)) {
            *it = bumpImage();
        } else if (key == QLatin1String(kInputCenter)) {
            // The six-fold space is y up; the picture's rows run down.
            *it = QPointF(0.5 * w6 / k, pixels.height() - 0.5 * h6 / k);
        } else if (key == QLatin1String(kInputRadius)) {
            *it = (distortion ? w6 / 3 : kRadius) / k;
        } else if (key == QLatin1String(kInputWidth)) {
            *it = kWidth / k;
        } else if (entry.lengthKeys.contains(key)) {
            *it = it->toDouble() / k;
        }
    }
    return in;
}

// Each failure returns the original picture, so a caller always has something to draw.
kit::Image QBTigerImageFilters::xform(const kit::Image& picture, kit::Rect rect) const
{
    // Written as a negated comparison so that a NaN width or height is rejected too; a plain <= 0
    // test would let it through.
    if (!filterName_ || !picture.isValid() || !(rect.size.width > 0) || !(rect.size.height > 0))
        return picture;
    // Works on a copy of the entry, so the filter runs without the lock and a slow effect does not
    // hold up other threads.
    const std::optional<Entry> entry = entryNamed(*filterName_);
    // Calling an empty std::function would throw, so an entry registered without an implementation
    // leaves the picture as it is.
    if (!entry || !entry->apply)
        return picture;
    // The format that apply functions are promised; converting here spares each kernel from
    // handling others.
    const QImage pixels = picture.bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull() || pixels.width() <= 0 || pixels.height() <= 0)
        return picture;
    // A flipped picture's rows run the other way round: work on it upright.
    const QImage upright = picture.isFlipped() ? pixels.mirrored(false, true) : pixels;
    QImage out = entry->apply(upright, inputsFor(*entry, rect, upright.size()));
    // A kernel result of another size is discarded: it would no longer match the picture's size in
    // points set below.
    if (out.isNull() || out.size() != upright.size())
        return picture;
    // Puts the rows back in the order that the flipped flag on the result describes; leaving out
    // either step would turn the picture upside down.
    if (picture.isFlipped())
        out = out.mirrored(false, true);
    kit::Image result(out, picture.size());
    result.setFlipped(picture.isFlipped());
    return result;
}

// Uses two short locks around an unlocked load, so reading the file does not block other threads.
// Returning QImage by value is cheap because its pixels are implicitly shared.
QImage QBTigerImageFilters::bumpImage()
{
    Catalogue& cat = catalogue();
    {
        std::lock_guard<std::mutex> lock(cat.mutex);
        if (!cat.texture.isNull())
            return cat.texture;
    }
    const QString path = kit::Bundle::mainBundle()->pathForResource(QString::fromLatin1(kTextureName),
                                                                    QString::fromLatin1(kTextureType));
    QImage texture;
    if (!path.isEmpty())
        texture.load(path);
    // Two threads may both have found no texture and loaded it; the later one simply stores the
    // same resource again.
    std::lock_guard<std::mutex> lock(cat.mutex);
    // A failed load must not overwrite a texture that another thread has stored in the meantime;
    // the return below then still delivers that one.
    if (!texture.isNull())
        cat.texture = texture;
    return cat.texture;
}
