// A montage: many pictures laid out in one picture of a given size (the
// label's), in a grid, a film strip, around one large picture, or scattered.
// It is a view that is never shown: it draws itself into a PDF, which is the
// picture handed on, and keeps an image of the last rendering for previews.
//
// Every change of pictures, size, border or filter renders again; a type
// change renders when the caller calls resize(). The PDF keeps the placement
// of the last rendering, so a scattered montage inserts as it was previewed.
//
// Pictures are kept whole (a picture read from a file keeps only its encoded
// bytes until it is drawn). The rendering for previews draws each bitmap
// from a copy of kPreviewPixelsPerPoint for its place; the PDF that is
// inserted holds each one at what its place needs at kPrintPixelsPerInch,
// never more than the picture has.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/View.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>
#include <random>

class QBImageFilter;

class WFMontage : public kit::View {
public:
    enum Type { Grid = 1, FilmStrip = 2, Surround = 3, Random = 4 };
    static constexpr float WFMontageDefaultBorder = 10.0f;
    // The film strip needs room for its perforations.
    static constexpr float kMinimumFilmBorder = 16.0f;

    using Picture = std::shared_ptr<kit::ImageRep>;

    static float defaultBorder() { return WFMontageDefaultBorder; }
    // Offers montages to the Factory, rendered as bitmaps of
    // kFactoryPixelsPerPoint, no side longer than kFactoryLargestSide.
    static void install();
    static constexpr float kFactoryPixelsPerPoint = 2.0f;
    static constexpr float kFactoryLargestSide = 4096.0f;
    static constexpr float kPreviewPixelsPerPoint = 2.0f;
    static constexpr float kPrintPixelsPerInch = 300.0f;

    // The picture as it is drawn into `drawn` points at `pixelsPerPoint`:
    // the picture itself when it has no more pixels than that (or is no
    // bitmap), else a copy of that many pixels with the picture's size in
    // points, decoded scaled from its bytes when it has them.
    static Picture drawablePicture(const Picture& picture, kit::Size drawn, float pixelsPerPoint);

    WFMontage(const QList<Picture>& images, kit::Size size, std::shared_ptr<QBImageFilter> imageFilter, int type,
              bool distribute);
    ~WFMontage() override;

    void setSize(kit::Size size);
    kit::Size size() const { return size_; }
    void setBorderSize(float border);
    void setImageFilter(std::shared_ptr<QBImageFilter> filter);
    const std::shared_ptr<QBImageFilter>& imageFilter() const { return imageFilter_; }
    // Stores both; the caller renders with resize().
    void setType(int type, bool distribute);
    int montageType() const { return montageType_; }
    bool distribute() const { return distribute_; }
    void setLastRowStyle(int style);
    int lastRowStyle() const { return lastRowStyle_; }
    void addImages(const QList<Picture>& images);
    void clearImages();
    int imageCount() const { return int(originalImages_.size()); }
    const QList<Picture>& images() const { return originalImages_; }

    // The last rendering (a PDF picture of size()), none before the first or
    // when nothing could be rendered.
    const Picture& image() const { return image_; }
    // The montage as PDF, with the placement of the last rendering.
    QByteArray PDFRepresentation();
    // Lays the pictures out anew and renders.
    void resize();

    // ---- layout steps
    // The border in effect: at least 16 each way for the film strip.
    kit::Size borderSize() const;
    float aspectRatioOf(int index) const;
    float preferredAspectRatio() const;
    // Columns and rows for n pictures of aspect r; `columnsFillWidth` tells
    // whether that grid is at least as wide as the montage.
    kit::Size bestImageCount(int n, float imageAspectRatio, bool* columnsFillWidth) const;
    void computeGrid();
    void computeSurround();
    void computeRandomize();
    // Lays out the grid first when asked, then draws the film behind it.
    void drawFilm(bool compute);
    void drawImage(const Picture& picture, kit::Rect place) const;
    // The rectangle a picture of this size is drawn into inside a place.
    kit::Rect drawnRectFor(kit::Size picture, kit::Rect place) const;

    // The places of the last layout, in picture order.
    const QList<kit::Rect>& imageLocation() const { return imageLocation_; }
    // The perforation rectangles the last film drawing made.
    const QList<kit::Rect>& perforations() const { return perforations_; }

    void drawRect(kit::Rect dirtyRect) override;

private:
    void computeLayout();
    // The copy a picture is drawn from in the rendering, kept while its
    // pixels suit the place.
    Picture standInFor(const Picture& picture, kit::Size drawn);

    QList<Picture> originalImages_;
    Picture image_;
    kit::Size size_;
    kit::Size border_{WFMontageDefaultBorder, WFMontageDefaultBorder};
    int lastRowStyle_ = 1;
    std::shared_ptr<QBImageFilter> imageFilter_;
    bool distribute_ = false;
    int montageType_ = Grid;
    QList<kit::Rect> imageLocation_;
    QList<kit::Rect> perforations_;
    bool drawingPDF_ = false;
    QHash<quint64, Picture> standIns_; // by the picture's identity
    // Each montage scatters with its own generator.
    std::mt19937_64 random_;
};
