// The mask and effects of a picture: a mask shape that clips it, a soften
// effect that fades it towards the mask's edge, a tone (grayscale or sepia)
// and an ordered list of catalogue filters. A filter is a value that is
// replaced, not changed: whoever changes an item's filter gives it a new one.
//
// String form (the image item's "filter" attribute): words joined by ","
// with the mask name first, then "soften", then "grayscale" or "sepia", then
// the catalogue filters' internal names; none for no mask and no effects.
// Reading takes the words in any order; a word that is no mask name or
// effect (case matters) is a catalogue filter name and is written back as
// it was read.
//
// Drawing: tone, catalogue filters (at most kMaxDrawnFilters; all are kept
// and written), soften, then the picture clipped to the mask at the
// opacity. Pictures are drawn source-over so that they show on transparent
// targets too. On screen the intermediate images are cached per filter,
// keyed by the source pixels' identity (QImage::cacheKey), their size and
// the flag word or rectangle; printing and PDF output neither use nor fill
// the caches. The caches are guarded, as thumbnails are drawn off the main
// thread.
//
// The effects work at the resolution the picture is drawn at, never at more
// than the picture's own: the device's pixels on screen and in raster
// exports, 300 per inch in PDF and print, and at most kMaxFilteredPixels.
// On screen the result is kept for the last few sizes drawn (zoom steps).
// A picture whose effects cannot get their memory is drawn without them,
// with one log line.
#pragma once

#include "model/services/QBImageFilterInterface.h"

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Geometry.h"
#include "kit/graphics/Image.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

enum QBMaskType : int {
    QB_MASK_NONE = 0,
    QB_MASK_CIRCLE = 1,
    QB_MASK_OVAL = 2,
    QB_MASK_SQUARE = 3,
    QB_MASK_ROUNDEDRECT = 4,
    QB_MASK_ROUNDEDSQUARE = 5,
    QB_MASK_STAR = 7,
    QB_MASK_HEART = 9,
    QB_MASK_DIAMOND = 11,
};

enum QBFilterFlag : int {
    QB_FILTER_NONE = 64,
    QB_FILTER_SOFTEN = 128,
    QB_FILTER_GRAYSCALE = 256,
    QB_FILTER_SEPIA = 512,
    QB_FILTER_COREIMAGE = 1024,
};

class QBImageFilter : public QBImageFilterInterface {
public:
    static constexpr char kFiltersKey[] = "filters";
    // Drawing applies no more catalogue filters than this.
    static constexpr int kMaxDrawnFilters = 16;
    static constexpr int kSoftenLayers = 31;
    static constexpr float kRasterScale = 300.0f / 72.0f;
    // Effects never work on more pixels than this (4,000 x 4,000; a disc
    // label at 300 per inch is 1,400 x 1,400).
    static constexpr qint64 kMaxFilteredPixels = 16'000'000;
    // Filtered pictures kept for screen drawing, one per size drawn.
    static constexpr int kDrawnSizesKept = 4;
    static constexpr float kIconWidth = 24;
    static constexpr float kIconHeight = 18;

    QBImageFilter();
    explicit QBImageFilter(int maskType);

    static std::shared_ptr<QBImageFilter> maskOfType(int maskType);
    static std::shared_ptr<QBImageFilter> maskFromString(const std::optional<QString>& text);
    // The nine mask types the menu offers, in menu order.
    static std::vector<int> masks();
    // The mask word of a type; empty for types without one.
    static QString maskName(int maskType);
    static QStringList filterCategories();
    static std::optional<QStringList> filterNamesForCategory(const QString& category);
    // The 24 x 18 point menu icon of a mask; the flag word is not used.
    static kit::Image iconForMask(int maskType, int filter);
    // Makes the model's filters these (at start-up).
    static void install();

    int mask() const { return mask_; }
    int filter() const { return filter_; }
    const std::optional<QVariantMap>& options() const { return options_; }
    void setFilter(int filter, const std::optional<QVariantMap>& options);
    // The display names under "filters" in the options.
    QStringList filterNames() const;
    bool fitsSquare() const { return (mask_ & 1) != 0; }

    std::optional<QString> description() const override;
    std::shared_ptr<QBImageFilterInterface> copy() const override;

    // The mask shape in the unit square, and placed in a rectangle.
    kit::BezierPath maskPath() const;
    kit::BezierPath maskPathInRect(const kit::Rect& rect) const;

    void drawImage(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect, float fraction) const override;
    void drawImage(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect, float fraction,
                   bool outlineSelection) const;
    void drawRepresentation(const kit::ImageRep& rep, kit::Rect fromRect, kit::Rect inRect,
                            float fraction) const override;

    // The drawing steps' intermediate images; `cache` keeps (and reuses) the
    // result for the same source pixels.
    kit::Image grayscaleFormOf(const kit::Image& image, bool cache) const;
    kit::Image sepiaFormOf(const kit::Image& image, bool cache) const;
    kit::Image coreImageFilteredFormOf(const kit::Image& image, kit::Rect inRect, bool cache) const;
    kit::Image softenedFormOf(const kit::Image& image, kit::Rect fromRect, bool cache) const;
    // The picture with every effect applied, at `pixels` (the picture's own
    // when empty); kept for the last sizes drawn when `cache`. Answers the
    // picture itself when there is not enough memory for the effects.
    kit::Image filteredFormOf(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect, QSize pixels,
                              bool cache) const;
    // The pixel size the effects work at for drawing `fromRect` of `image`
    // into `inRect` in the current context (see the class comment).
    static QSize drawnPixelSize(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect);
    // Drops the soften and tone caches.
    void releaseCache() const;
    // How many of the soften, tone and catalogue caches hold an image.
    int cachedImageCount() const;
    // How many filtered pictures are kept for the sizes drawn on screen.
    int cachedDrawingCount() const;
    // How many times the effects have run on a picture for drawing (each
    // time no kept result answered).
    int effectsRunCount() const;
    // Pixels per point of the raster a representation is drawn through:
    // 300/72, less where that would exceed the raster limit.
    static double rasterScaleFor(kit::Size destination);

    // How many of the soften layers cover each pixel of an image of
    // `pixels` standing for `size` points, times 8 (antialiased edges give
    // the fractions between): one gray byte per pixel, rows top down. Made
    // once per mask, rectangle and size.
    QImage softenLayerMap(kit::Rect fromRect, kit::Size size, QSize pixels) const;

private:
    struct Key {
        qint64 pixels = 0;
        kit::Size size;
        int flags = 0;
        kit::Rect rect;
        bool operator==(const Key& o) const
        {
            return pixels == o.pixels && size == o.size && flags == o.flags && rect == o.rect;
        }
    };
    struct Cached {
        std::optional<Key> key;
        kit::Image image;
    };
    struct Drawn {
        Key key;
        QSize pixels;
        kit::Size inSize;
        kit::Image image;   // the picture itself when the effects failed
    };
    kit::Image toneFormOf(const kit::Image& image, bool cache, int toneFlag) const;
    kit::Image effectsApplied(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect, bool cache) const;
    Key keyFor(const kit::Image& image, int flags, kit::Rect rect) const;

    int mask_ = QB_MASK_NONE;
    int filter_ = QB_FILTER_NONE;
    std::optional<QVariantMap> options_;

    mutable std::mutex cacheMutex_;
    mutable Cached soften_;
    mutable Cached tone_;
    mutable Cached coreImage_;
    mutable std::optional<std::pair<Key, QImage>> layerMap_;
    mutable std::vector<Drawn> drawn_;   // most recent first
    mutable int effectsRuns_ = 0;
};
