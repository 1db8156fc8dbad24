// The filter catalogue's worker: a registry of picture effects keyed by the
// Core Image filter names, each with its categories, whether it works on
// still images, its input keys with their defaults and its implementation
// on QImage; the name tables between display names and internal names; and
// the application of one filter to a picture.
//
// Seven categories are offered, in a fixed order; filters on the excluded
// list and filters that are not for still images are never offered. Display
// names of categories and filters come from the application's string table
// (the key is the Core Image name; without an entry the name itself shows).
//
// The name tables are filled by listing a category's filters, and all of
// them at the first translation, so that a filter read from a design before
// any menu was built still resolves. They are process-wide and guarded: the
// thumbnail thread draws filtered pictures too.
//
// Parameters: a filter is applied as if the picture were drawn six times
// larger than its destination rectangle (w x h points): the centre is
// (3w, 3h), the radius 2w for distortions and 50 otherwise, widths 24. The
// work is done at the picture's own resolution with every length divided
// by k = 6w / the picture's pixel width, which gives the same look without
// making the six-fold raster.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/graphics/Image.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class QBTigerImageFilters {
public:
    struct Entry {
        QString name;
        QStringList categories;
        bool stillImage = true;
        // Input keys with their defaults; "inputCenter" (QPointF),
        // "inputRadius", "inputWidth", "inputTexture" get the values above.
        QVariantMap inputs;
        // Inputs measured in the six-fold space besides centre, radius and
        // width (brought to the picture's pixels like them).
        QStringList lengthKeys;
        // Premultiplied ARGB32 pixels in, an image of the same size out; the
        // inputs hold pixels and lengths in the picture's pixels, y down.
        std::function<QImage(const QImage& pixels, const QVariantMap& inputs)> apply;
    };

    static constexpr char kCategoryDistortionEffect[] = "CICategoryDistortionEffect";
    static constexpr char kCategoryHalftoneEffect[] = "CICategoryHalftoneEffect";
    static constexpr char kCategoryColorEffect[] = "CICategoryColorEffect";
    static constexpr char kCategoryTileEffect[] = "CICategoryTileEffect";
    static constexpr char kCategoryStylize[] = "CICategoryStylize";
    static constexpr char kCategorySharpen[] = "CICategorySharpen";
    static constexpr char kCategoryBlur[] = "CICategoryBlur";
    static constexpr char kTextureName[] = "smoothtexture";
    static constexpr char kTextureType[] = "tiff";

    // The offered category constants, in menu order.
    static QStringList categoryConstants();
    // False for the filters never offered.
    static bool isIncluded(const QString& name);
    // Adds a filter at the end of the registry, or replaces the one of the
    // same name in place.
    static void registerFilter(const Entry& entry);
    static std::optional<Entry> entryNamed(const QString& name);
    // The category under which a filter was last listed; empty when none.
    static QString categoryNameOf(const QString& name);

    QStringList getFilterCategories() const;
    // The display names of the offered filters of a category, by the
    // category's display name; none for a category that is not offered.
    std::optional<QStringList> getFilterNamesForCategory(const QString& category) const;
    // Translations; a name in no table answers itself.
    QString localizedNameForFilterName(const QString& name) const;
    QString nameForLocalizedFilterName(const QString& displayName) const;

    // The filter to apply, by display name: none when it is not in the tables.
    void setFilterName(const QString& displayName, const QVariantMap& arguments);
    const std::optional<QString>& filterName() const { return filterName_; }
    const QVariantMap& arguments() const { return arguments_; }

    // The inputs a filter gets for a picture of `pixels` drawn in `rect`.
    QVariantMap inputsFor(const Entry& entry, kit::Rect rect, QSize pixels) const;
    // The picture through the filter, at its own size; the picture itself
    // when there is no filter, no such filter, or no size to work with.
    kit::Image xform(const kit::Image& picture, kit::Rect rect) const;

    // The texture of glass-like effects, read once; none when the resource
    // cannot be read (it is looked for again next time).
    static QImage bumpImage();

private:
    std::optional<QString> filterName_;
    QVariantMap arguments_;
};
