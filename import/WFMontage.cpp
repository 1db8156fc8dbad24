/*
 * Lays pictures out in places inside a given size and draws them, by way of a PDF, into one
 * picture. Changes lead to resize(), which records the view; that runs drawRect(), which fills
 * imageLocation_ for the current type and draws picture i into place i. PDFRepresentation()
 * records again with drawingPDF_ set, so the places stay and the full pictures are drawn from, not
 * the preview copies. Pictures and places are matched by index alone. The y axis grows upwards, so
 * the first row has the largest y.
 */
#include "import/WFMontage.h"

#include "browsers/WFMontageInterface.h"
#include "import/QBImageFilter.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageThumbnail.h"
#include "kit/foundation/Random.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNoDifference = 99999.0f;
constexpr float kMinimumScale = 0.65f;
constexpr float kShiftStep = 0.25f;

// Infinity and NaN fail as well, so a ratio with a zero height can be divided first and tested
// here afterwards.
bool positive(float v) { return std::isfinite(v) && v > 0; }

bool hasArea(kit::Size s) { return positive(s.width) && positive(s.height); }

} // namespace

WFMontage::WFMontage(const QList<Picture>& images, kit::Size size, std::shared_ptr<QBImageFilter> imageFilter,
                     int type, bool distribute)
    : kit::View(kit::Rect(0, 0, size.width, size.height)), size_(size), imageFilter_(std::move(imageFilter)),
      distribute_(distribute), montageType_(type), random_(kit::Random::nextSeed())
{
    // Null entries are dropped here and in addImages(), because the layout and drawing loops use
    // the elements of originalImages_ without a check.
    for (const Picture& p : images) {
        if (p)
            originalImages_.append(p);
    }
    // This already draws, so all that drawRect() uses, the random generator included, has to be
    // initialised before the body.
    resize();
}

WFMontage::~WFMontage() = default;

void WFMontage::install()
{
    WFMontageInterface::setMaker([](const WFMontageInterface::Request& request) -> std::shared_ptr<kit::Image> {
        QList<Picture> pictures;
        for (const std::shared_ptr<kit::Image>& image : request.images) {
            if (image && image->isValid())
                pictures.append(kit::ImageRep::imageRepWithBitmap(image->bitmap(), image->size()));
        }
        if (pictures.isEmpty() || !hasArea(request.size))
            return nullptr;
        WFMontage montage(pictures, request.size, nullptr, request.layoutType, request.distributed);
        montage.setBorderSize(request.borderSize);
        // Refers to a member of the local montage, so the bitmap has to be made before the lambda
        // returns.
        const Picture& rendered = montage.image();
        if (!rendered)
            return nullptr;
        // Large sizes are rendered coarser rather than not at all.
        const float side = std::max(request.size.width, request.size.height);
        // Up to 2048 points the scale stays 2. A side of 5000 points gets 4096 / 5000 = 0.8192,
        // which gives 4096 pixels.
        const float scale = std::min(kFactoryPixelsPerPoint, kFactoryLargestSide / side);
        const QImage bitmap = rendered->rasterized(std::max(1, int(std::ceil(request.size.width * scale))),
                                                   std::max(1, int(std::ceil(request.size.height * scale))));
        if (bitmap.isNull())
            return nullptr;
        // The size in points stays the requested one, whatever scale was used for the pixels.
        return std::make_shared<kit::Image>(bitmap, request.size);
    });
}

void WFMontage::setSize(kit::Size size)
{
    size_ = size;
    // The frame has to follow before resize(), which records bounds().
    setFrame(kit::Rect(0, 0, size.width, size.height));
    resize();
}

void WFMontage::setBorderSize(float border)
{
    border_ = kit::Size(border, border);
    resize();
}

void WFMontage::setImageFilter(std::shared_ptr<QBImageFilter> filter)
{
    imageFilter_ = std::move(filter);
    resize();
}

void WFMontage::setType(int type, bool distribute)
{
    // Until resize() runs, imageLocation_ and image_ still belong to the previous type.
    montageType_ = type;
    distribute_ = distribute;
}

void WFMontage::setLastRowStyle(int style)
{
    lastRowStyle_ = style;
    resize();
}

void WFMontage::addImages(const QList<Picture>& images)
{
    for (const Picture& p : images) {
        if (p)
            originalImages_.append(p);
    }
    resize();
}

void WFMontage::clearImages()
{
    originalImages_.clear();
    resize();
}

QByteArray WFMontage::PDFRepresentation()
{
    // The flag keeps drawRect() from laying out again, which would scatter a random montage anew.
    // It has to be cleared afterwards, or later calls of resize() would keep the old places.
    drawingPDF_ = true;
    const QByteArray pdf = dataWithPDFInsideRect(bounds());
    drawingPDF_ = false;
    return pdf;
}

void WFMontage::resize()
{
    image_.reset();
    if (!hasArea(size_)) {
        // Nothing to draw into: no places, no picture.
        imageLocation_.clear();
        perforations_.clear();
        return;
    }
    const QByteArray pdf = dataWithPDFInsideRect(bounds());
    image_ = pdf.isEmpty() ? nullptr : kit::ImageRep::imageRepWithData(pdf);
    if (image_)
        image_->setSize(size_);
}

kit::Size WFMontage::borderSize() const
{
    // The default border of 10 becomes 16 here, while border_ keeps the value that was set, so
    // another type gets it back.
    if (montageType_ == FilmStrip)
        return kit::Size(std::max(kMinimumFilmBorder, border_.width), std::max(kMinimumFilmBorder, border_.height));
    return border_;
}

float WFMontage::aspectRatioOf(int index) const
{
    // With such a filter each picture counts as square, which makes the grid cells square;
    // drawnRectFor() relies on that.
    if (imageFilter_ && imageFilter_->fitsSquare())
        return 1.0f;
    if (index < 0 || index >= originalImages_.size())
        return 1.0f;
    const kit::Size s = originalImages_.at(index)->size();
    const kit::Size b = borderSize();
    // The border is added because a grid cell holds picture and border. A 400 x 300 picture with a
    // border of 10 gives 410 / 310, about 1.32.
    const float r = (s.width + b.width) / (s.height + b.height);
    // A picture without a size says nothing about the layout.
    return positive(r) ? r : 1.0f;
}

float WFMontage::preferredAspectRatio() const
{
    if (imageFilter_ && imageFilter_->fitsSquare())
        return 1.0f;
    double wideSum = 0, tallSum = 0;
    int wide = 0, tall = 0;
    for (int i = 0; i < originalImages_.size(); ++i) {
        const float r = aspectRatioOf(i);
        if (r >= 1) {
            wideSum += r;
            ++wide;
        } else {
            tallSum += r;
            ++tall;
        }
    }
    if (wide == 0 && tall == 0)
        return 1.0f;
    // Only the larger group is averaged, so a few odd pictures do not bend the cells: ratios 1.5,
    // 1.5 and 0.5 give 1.5. A tie goes to the tall group. The chosen group has at least one
    // member, so the division is sound.
    if (wide > tall)
        return float(wideSum / wide);
    return float(tallSum / tall);
}

kit::Size WFMontage::bestImageCount(int n, float r, bool* columnsFillWidth) const
{
    if (columnsFillWidth)
        *columnsFillWidth = false;
    if (n <= 0 || !hasArea(size_) || !positive(r))
        return kit::Size(0, 0);
    const float montageAspect = size_.width / size_.height;
    float best = kNoDifference;
    int bestColumns = 0, bestRows = 0;
    for (int c = 1; c <= n; ++c) {
        for (int k = 1; k <= n; ++k) {
            // Skips grids that are too small, or that would still hold all pictures with one row
            // or one column less. For n = 5 this leaves 1 x 5, 2 x 3, 3 x 2 and 5 x 1 (columns x
            // rows).
            if (n > c * k || n <= (k - 1) * c || n <= (c - 1) * k)
                continue;
            const float difference = std::fabs(float(c) / float(k) * r - montageAspect);
            // Strictly less, so on a tie the grid with fewer columns wins. With 5 square pictures
            // in a square montage, 2 x 3 differs by 0.33 and 3 x 2 by 0.5, so 2 x 3 is taken.
            if (difference < best) {
                best = difference;
                bestColumns = c;
                bestRows = k;
            }
        }
    }
    if (bestColumns == 0)
        return kit::Size(0, 0);
    if (columnsFillWidth)
        *columnsFillWidth = float(bestColumns) / float(bestRows) * r >= montageAspect;
    return kit::Size(float(bestColumns), float(bestRows));
}

void WFMontage::computeGrid()
{
    imageLocation_.clear();
    const int n = int(originalImages_.size());
    const float r = preferredAspectRatio();
    bool fillWidth = false;
    const kit::Size grid = bestImageCount(n, r, &fillWidth);
    const int columns = int(grid.width), rows = int(grid.height);
    // bestImageCount() gives 0 x 0 for no pictures or no area; the list of places then stays
    // empty.
    if (columns <= 0 || rows <= 0)
        return;
    const kit::Size b = borderSize();
    const float W = size_.width, H = size_.height;
    float cw, ch, gap = 0, offset;
    // The grid touches the montage on its tighter axis, so spare is not negative beyond rounding.
    // When the width is filled, the spare height goes below the grid; otherwise the spare width is
    // halved to centre it. Distributing puts the spare between rows or columns instead, and needs
    // at least two of them. For 2 x 3 square cells in 300 x 300, a cell is 100 and spare is 100:
    // offset 50, or gap 100 when distributed.
    if (fillWidth) {
        cw = W / columns;
        ch = cw / r;
        const float spare = H - rows * ch;
        if (distribute_ && rows > 1)
            gap = spare / (rows - 1), offset = 0;
        else
            offset = spare;
    } else {
        ch = H / rows;
        cw = ch * r;
        const float spare = W - columns * cw;
        if (distribute_ && columns > 1)
            gap = spare / (columns - 1), offset = 0;
        else
            offset = spare / 2;
    }
    // A border wider than the cell leaves an empty place, not a mirrored one.
    const float w = std::max(0.0f, cw - b.width), h = std::max(0.0f, ch - b.height);
    int placed = 0;
    // Starts with the highest row, so pictures read from top left to bottom right and a short last
    // row ends up at the bottom.
    for (int j = rows - 1; j >= 0 && placed < n; --j) {
        for (int i = 0; i < columns && placed < n; ++i, ++placed) {
            if (fillWidth)
                imageLocation_.append(kit::Rect(b.width / 2 + cw * i, ch * j + offset + gap * j + b.height / 2, w, h));
            else
                imageLocation_.append(kit::Rect(cw * i + offset + gap * i + b.width / 2, ch * j + b.height / 2, w, h));
        }
    }
}

void WFMontage::computeSurround()
{
    imageLocation_.clear();
    const int n = int(originalImages_.size());
    if (n <= 0 || !hasArea(size_))
        return;
    const int gs = int(std::ceil(std::sqrt(double(n))));
    const float side = std::min(size_.width, size_.height);
    const float c = side / gs;
    // The large picture may take the cells the others leave, plus its own. For 6 pictures, gs = 3
    // and e = 4, so the block is 2 x 2 and 5 cells remain for the other 5. For 10, gs = 4 and e =
    // 7: the block is again 2 x 2 and 12 cells remain for 9, the last 3 staying empty. As block *
    // block never exceeds e, there are enough places.
    const int e = gs * gs - n + 1;
    int block = int(std::floor(std::sqrt(double(e))));
    if (block <= 1)
        block = 1;
    // Moves the block one cell in from the left and top once at least two cells are free beside
    // it, so that small pictures can surround it.
    const int off = gs - block >= 2 ? 1 : 0;
    // The block has to be added first, as the first picture is the large one. It gets no border
    // inset, unlike the small cells.
    imageLocation_.append(kit::Rect(off * c, side - off * c - block * c, block * c, block * c));
    const kit::Size b = borderSize();
    const float w = std::max(0.0f, c - b.width), h = std::max(0.0f, c - b.height);
    for (int i = 0; i < gs; ++i) {
        for (int j = 0; j < gs; ++j) {
            const bool inBlock = i >= off && i < off + block && j >= off && j < off + block;
            if (!inBlock)
                imageLocation_.append(kit::Rect(c * i + b.width / 2, side - c * j - c + b.height / 2, w, h));
        }
    }
}

void WFMontage::computeRandomize()
{
    computeGrid();
    const float W = size_.width, H = size_.height;
    for (kit::Rect& place : imageLocation_) {
        // Three draws per place in separate statements fix their order, so a given seed leads to
        // the same scatter.
        const unsigned first = unsigned(random_() & 255u);
        const unsigned second = unsigned(random_() & 255u);
        const unsigned third = unsigned(random_() & 255u);
        // The factor runs from 0.65 to 1.65, and the shifts below from -31.75 to 32 points.
        // Scaling both sides alike keeps the shape of the place.
        const float f = float(first) / 255.0f + kMinimumScale;
        const float dx = (128.0f - float(second)) * kShiftStep;
        const float dy = (128.0f - float(third)) * kShiftStep;
        const float w = place.size.width, h = place.size.height;
        const float fw = f * w, fh = f * h;
        float x = place.origin.x + (w - fw) / 2 + dx;
        float y = place.origin.y + (h - fh) / 2 + dy;
        // Back inside; a place wider than the montage starts at its edge.
        x = std::max(0.0f, std::min(x, W - fw));
        y = std::max(0.0f, std::min(y, H - fh));
        place = kit::Rect(x, y, fw, fh);
    }
}

void WFMontage::drawFilm(bool compute)
{
    if (compute)
        computeGrid();
    perforations_.clear();
    if (imageLocation_.isEmpty())
        return;
    const float bw = borderSize().width;
    const float W = size_.width;
    // The lower limit keeps the step 2 * p + 2 positive, without which the loop below would not
    // end for a narrow border. A border of 16 gives p = 2 and a step of 6.
    const float p = std::max(1.0f, bw / 2 - 6);
    kit::Color::darkGrayColor().set();
    bool first = true;
    float previousY = 0;
    for (const kit::Rect& place : imageLocation_) {
        const float y = place.origin.y, h = place.size.height;
        // One band per row: places of a row follow each other and get y from the same expression,
        // so exact comparison works. The flag lets the first row through whatever its y is.
        if (!first && y == previousY)
            continue;
        first = false;
        previousY = y;
        kit::BezierPath::fillRect(kit::Rect(0, y - 2, W, h + 4));
        kit::BezierPath::fillRect(kit::Rect(0, y + h + bw / 2 - 3, W, 3));
        kit::BezierPath::fillRect(kit::Rect(0, y - bw / 2, W, 3));
        // The filled pieces join the band to the thin edge lines, and the unfilled gaps between
        // them read as holes. With p = 2 the pieces start at x = 2, 8, 14 and leave gaps 4 wide.
        for (float x = 2; x < W; x += 2 * p + 2) {
            const kit::Rect below(x, y - bw / 2 + 2.5f, p, p + 2);
            const kit::Rect above(x, y + h + 0.5f, p, p + 2.5f);
            kit::BezierPath::fillRect(below);
            kit::BezierPath::fillRect(above);
            perforations_.append(below);
            perforations_.append(above);
        }
    }
}

void WFMontage::computeLayout()
{
    switch (montageType_) {
    case Grid: computeGrid(); break;
    case FilmStrip: drawFilm(true); break;
    case Surround: computeSurround(); break;
    case Random: computeRandomize(); break;
    default: break;
    }
}

void WFMontage::drawRect(kit::Rect)
{
    // The film has to be painted before the pictures, which lie on top. In the PDF pass only the
    // places are reused; the film is drawn again, as each recording starts empty.
    if (!drawingPDF_)
        computeLayout();
    else if (montageType_ == FilmStrip)
        drawFilm(false);
    // Collected apart from standIns_, which standInFor() still reads during the loop. Replacing
    // the table at the end drops copies of pictures no longer drawn.
    QHash<quint64, Picture> used;
    for (int i = 0; i < originalImages_.size() && i < imageLocation_.size(); ++i) {
        const Picture& picture = originalImages_.at(i);
        if (drawingPDF_) {
            drawImage(picture, imageLocation_.at(i));
            continue;
        }
        const kit::Rect drawn = drawnRectFor(picture->size(), imageLocation_.at(i));
        const Picture standIn = standInFor(picture, drawn.size);
        used.insert(picture->identity(), standIn);
        drawImage(standIn, imageLocation_.at(i));
    }
    if (!drawingPDF_)
        standIns_ = used;
}

WFMontage::Picture WFMontage::drawablePicture(const Picture& picture, kit::Size drawn, float pixelsPerPoint)
{
    if (!picture || !picture->isBitmap() || !hasArea(drawn) || !positive(pixelsPerPoint))
        return picture;
    const int wide = picture->pixelsWide(), high = picture->pixelsHigh();
    const QSize need(std::max(1, int(std::ceil(drawn.width * pixelsPerPoint))),
                     std::max(1, int(std::ceil(drawn.height * pixelsPerPoint))));
    if (wide <= need.width() && high <= need.height())
        return picture;
    QImage pixels;
    // The encoded bytes come first, so that a large picture need not be decoded whole; scaling the
    // bitmap is the fallback. If both fail, the picture itself is returned.
    if (!picture->data().isEmpty())
        pixels = kit::ImageThumbnail::ofData(picture->data(), std::max(need.width(), need.height()));
    if (pixels.isNull() && !picture->bitmap().isNull())
        pixels = picture->bitmap().scaled(need, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The copy keeps the size in points, so drawnRectFor() gives the same rectangle for it as for
    // the full picture.
    const Picture copy = pixels.isNull() ? nullptr : kit::ImageRep::imageRepWithBitmap(pixels, picture->size());
    return copy ? copy : picture;
}

WFMontage::Picture WFMontage::standInFor(const Picture& picture, kit::Size drawn)
{
    // One made for a place up to twice as large still serves.
    const Picture kept = standIns_.value(picture->identity());
    if (kept && picture->isBitmap() && hasArea(drawn)) {
        // A picture drawn 150 x 100 points needs 300 pixels on its longer side, so a copy with 300
        // to 601 is kept. A smaller one is kept only when it is the picture itself, which has no
        // more pixels to give.
        const float need = std::max(drawn.width, drawn.height) * kPreviewPixelsPerPoint;
        const float has = float(std::max(kept->pixelsWide(), kept->pixelsHigh()));
        const bool whole = kept == picture;
        if ((has >= need || whole) && has <= 2 * need + 1)
            return kept;
    }
    return drawablePicture(picture, drawn, kPreviewPixelsPerPoint);
}

kit::Rect WFMontage::drawnRectFor(kit::Size picture, kit::Rect place) const
{
    const float iw = picture.width, ih = picture.height;
    const float x = place.origin.x, y = place.origin.y, w = place.size.width, h = place.size.height;
    if (!positive(iw) || !positive(ih) || !positive(w) || !positive(h))
        return kit::Rect();
    const float a = iw / ih;
    // Covers the place and runs over it on the longer side: a 200 x 100 picture in a 100 x 100
    // place is drawn 200 x 100, starting 50 to the left. The formulas count on a square place.
    if (imageFilter_ && imageFilter_->fitsSquare()) {
        if (a >= 1)
            return kit::Rect(x - (w * a - h) / 2, y, w * a, h);
        return kit::Rect(x, y - (h / a - w) / 2, w, h / a);
    }
    // Fits the whole picture inside and centres it: 200 x 100 in a 100 x 100 place becomes 100 x
    // 50, raised by 25.
    if (a / (w / h) >= 1)
        return kit::Rect(x, y + (h - w * ih / iw) / 2, w, w * ih / iw);
    return kit::Rect(x + (w - h * iw / ih) / 2, y, h * iw / ih, h);
}

void WFMontage::drawImage(const Picture& given, kit::Rect place) const
{
    if (!given)
        return;
    const kit::Rect drawn = drawnRectFor(given->size(), place);
    if (!hasArea(drawn.size))
        return;
    // The inserted PDF holds no more pixels than the label needs in print.
    const Picture picture = drawingPDF_ ? drawablePicture(given, drawn.size, kPrintPixelsPerInch / 72.0f) : given;
    if (imageFilter_) {
        const kit::Size s = picture->size();
        imageFilter_->drawRepresentation(*picture, kit::Rect(0, 0, s.width, s.height), drawn, 1.0f);
        return;
    }
    picture->drawInRect(drawn, kit::CompositingOperation::Copy, 1.0f);
}
