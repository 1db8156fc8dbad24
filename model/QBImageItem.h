// A picture on a design element: a bitmap, PDF, EPS or PICT representation
// stretched to the item's rotated rectangle, drawn with an opacity and
// through an image filter (mask and effects).
//
// Files: the picture lives beside data.xml as its own file ("1.jpg",
// "2.tiff", ...). Items showing the same representation share one file, and
// a picture read from a package is written back with exactly the bytes read:
// those source bytes are kept in a process-wide table keyed by the
// representation's identity() (never by an address, which may be reused).
// An entry goes when the last item holding its representation goes.
//
// Drawing: on screen in a view the item draws from a raster made at the
// view's scale (reused, stretched, during mouse drags); anywhere else the
// representation itself is drawn, PDF and EPS as vectors. The rasters of the
// last few zooms and sizes drawn are kept, within a memory budget, so that
// going back to a zoom draws the same raster again, and a filter finds its
// effects' result for it instead of running them again.
//
// Filters: the filter objects come with the import layer. While none is
// installed, a "filter" attribute read from a file is kept as text and
// written back unchanged, and pictures draw unfiltered.
#pragma once

#include "model/QBGraphicsItem.h"

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/graphics/Image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QBImageFilterInterface;
class QBImageInfoPanelInterface;

namespace kit {
class ImageRep;
} // namespace kit

class QBImageItem : public QBGraphicsItem {
public:
    static constexpr char kClassName[] = "QBImageItem";
    // Screen rasters kept, one per zoom and size drawn (as many as a filter
    // keeps results for), and the bytes they may hold together; the one in
    // use is kept whatever its size.
    static constexpr int kScreenRastersKept = 4;
    static constexpr qint64 kScreenRasterBytesKept = 64ll * 1024 * 1024;

    // No picture, opaque, no filter effects.
    QBImageItem();
    // The picture over (0, 0, its size in points as given).
    explicit QBImageItem(const std::shared_ptr<kit::ImageRep>& rep);
    // The picture over the unrotated rectangle.
    QBImageItem(const std::shared_ptr<kit::ImageRep>& rep, const kit::Rect& rect);
    ~QBImageItem() override;

    static std::shared_ptr<QBImageItem> imageItemWithImage(const std::shared_ptr<kit::ImageRep>& rep);
    // Registers the class with QBItemRegistry (idempotent). The application
    // calls it at start-up; reading an image item needs it.
    static void registerItemClass();

    QString className() const override { return QString::fromLatin1(kClassName); }

    // ---- the source-byte table
    // Stores the bytes for the representation, or removes its entry for
    // none.
    static void cacheData(const std::optional<QByteArray>& bytes, const kit::ImageRep& rep);
    static std::optional<QByteArray> cachedData(const kit::ImageRep& rep);
    static int cachedDataCount();

    // ---- picture, opacity, filter
    const std::shared_ptr<kit::ImageRep>& imageRep() const { return imageRep_; }
    // The name of a picture file kept undecoded (see below); empty for none.
    const QString& undecodedPictureName() const { return undecodedName_; }
    // Keeps the picture at one point per pixel (when it has pixels) and
    // drops the screen raster.
    void setImageRep(const std::shared_ptr<kit::ImageRep>& rep);
    // Only the alpha counts: the opacity of the picture.
    const kit::Color& color() const { return color_; }
    void setColor(const kit::Color& color) { color_ = color; }
    QStringList colorFromScript() const { return colorComponentsForScript(color_); }
    void setColorFromScript(const QStringList& components);
    const std::shared_ptr<QBImageFilterInterface>& imageFilter() const { return filter_; }
    // Drops the screen raster and any filter text kept from a file.
    void setImageFilter(const std::shared_ptr<QBImageFilterInterface>& filter);
    // The "filter" attribute as written: the filter's own text, or the text
    // read while no filters were installed; none for no mask and no effects.
    std::optional<QString> filterString() const;

    // The encoded bytes (JPEG allowed or not) and through `suffix` "." and
    // their extension; none (suffix untouched) when the picture cannot be
    // encoded or there is none.
    std::optional<QByteArray> getImageDataAndSuffix(QString* suffix, bool jpeg) const;
    // EPS pictures cannot be cropped.
    bool isCroppable() const;

    // ---- reading, writing, copying
    bool initWithDictionary(const Attributes& attributes, const QByteArray& content, QBPackageFiles& files) override;
    void setAttributes(const Attributes& attributes) override;
    std::optional<QString> argumentStringRepresentation(QBPackageFiles& context) override;
    QBGraphicsItemPtr copy() const override;

    // ---- drawing and editing
    void drawIn(kit::View* view, QBDesignElement* element) override;
    bool hasDrawingCache() const { return drawingCache_ != nullptr; }
    // How many screen rasters are kept, the one in use among them, and how
    // many bytes their pixels take.
    int keptScreenRasterCount() const { return int(keptRasters_.size()); }
    qint64 keptScreenRasterBytes() const;
    // Opens the image information sheet (beeps for an EPS picture).
    void assignViews(kit::View* view, const kit::Event* mouseDown) override;
    // The end of the sheet: 0 cancelled; otherwise a changed picture goes to
    // the canvas, which replaces it with undo.
    void sheetDidEnd(QBImageInfoPanelInterface* sheet, int returnCode);

    // ---- scripting
    // The item keeps no path: the localized "N/A".
    QString path() const;
    // Loads the picture file ("~" expanded) and sizes the item to its
    // pixels, then fits it to `element`'s label size with the print bleed
    // when an element is given and marks its design changed. A missing or
    // unreadable file changes nothing (false).
    bool setPath(const QString& path, QBDesignElement* element = nullptr);

protected:
    QBGraphicsItemPtr makeInstance() const override { return std::make_shared<QBImageItem>(); }

private:
    void applyPixelSize();
    void dropCache()
    {
        drawingCache_.reset();
        keptRasters_.clear();
    }
    // Makes the kept raster for this scale and size the one in use; false
    // when none is kept.
    bool useKeptRaster(kit::Size pixelSize, float w, float h);
    void keepRaster(const std::shared_ptr<const kit::Image>& raster);

    std::shared_ptr<kit::ImageRep> imageRep_;
    // A picture file read from a package whose bytes no picture class
    // decodes (too large, or a format not supported here): the item draws
    // the placeholder but keeps the bytes and the file name, and writes them
    // back unchanged. Dropped when the item is given a picture.
    QString undecodedName_;
    QByteArray undecodedBytes_;
    kit::Color color_;
    std::shared_ptr<QBImageFilterInterface> filter_;
    // The "filter" attribute read while no filter could be made from it.
    std::optional<QString> filterText_;
    // Shared with copies, as the raster is immutable once made.
    std::shared_ptr<const kit::Image> drawingCache_;
    kit::Size lastOnScreenPixelSize_;
    kit::Size screenVisibleFullSize_;
    struct KeptRaster {
        kit::Size pixelSize;   // view units per point
        kit::Size fullSize;    // the item's size in points
        std::shared_ptr<const kit::Image> raster;
    };
    std::vector<KeptRaster> keptRasters_;   // most recently used first
};
