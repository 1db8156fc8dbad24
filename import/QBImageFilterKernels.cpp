/*
 * Holds the pixel kernels behind the picture filters: blurs, colour changes, distortions, screens,
 * tiles and edge effects. Each kernel leaves its source alone and returns a new picture of the
 * same pixel size in premultiplied 32-bit form. The Gaussian blur, bloom and unsharp mask go
 * through a floating-point plane that box passes blur on several cores. The distortions and the
 * tile hand a point mapping to one shared resampling loop, and the simple recolourings hand a
 * colour function to another. Kernels that average pixels work on premultiplied values, while
 * those that judge brightness or tone work on plain colour. Memory that runs out for a plane or a
 * line leaves as std::bad_alloc, which the caller has to catch.
 */
#include "import/QBImageFilterKernels.h"

#include "kit/foundation/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Averaging needs this form, because clear pixels then carry no colour into the mix. Half opaque
// red and half clear gives alpha 128 and red 128, which is still pure red at half strength.
QImage premultiplied(const QImage& src) { return src.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// Memory for the kernels' planes and lines, asked for without the throwing
// operator new: a picture too large for the memory left is a std::bad_alloc
// the filter answers by drawing it plain. Under the address sanitizer a
// throwing new that finds no memory ends the program instead of throwing;
// the non-throwing one answers none (allocator_may_return_null), and the
// same std::bad_alloc follows.
template <class T>
struct CheckedAllocator {
    using value_type = T;
    CheckedAllocator() = default;
    // Containers convert an allocator to other element types. There is no state to carry over, so
    // nothing is copied.
    template <class U>
    CheckedAllocator(const CheckedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        // Without this test the byte count could wrap round and a tiny block pass for a huge one:
        // with 64-bit sizes, 2^62 floats would multiply to 0 bytes.
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void* p = ::operator new(n * sizeof(T), std::nothrow);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { ::operator delete(p, std::nothrow); }
    // Any instance may free what another allocated, so vectors can hand over their buffers on a
    // move instead of copying elements.
    template <class U>
    bool operator==(const CheckedAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Unlike the planes below, these vectors zero the elements that a resize adds.
template <class T>
using CheckedVector = std::vector<T, CheckedAllocator<T>>;

// Leaves new elements uninitialised: planes are filled right after they
// are made, and zeroing them first was a pass of its own over the memory.
template <class T>
struct UninitialisedAllocator : CheckedAllocator<T> {
    // A container that rebinds the allocator gets this type again, so the construct overloads
    // below stay in use.
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    // Chosen when a vector is made with a size alone. Plain new U leaves a float indeterminate, so
    // each element must be written before it is read.
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    // Chosen when a value is given, so a vector made with a fill value is still filled.
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Runs work(i) for i below count on several cores; a std::bad_alloc in any
// of them is thrown again here, once all have returned.
void inParallel(size_t count, const std::function<void(size_t)>& work)
{
    // Set by whichever worker runs out of memory and read by the others and by the calling thread,
    // hence atomic.
    std::atomic<bool> failed{false};
    kit::forEachIndexInParallel(count, [&](size_t i) {
        // Only saves work. The indices skipped here leave the result incomplete, which does no
        // harm because the throw below keeps the caller from using it.
        if (failed.load(std::memory_order_relaxed))
            return;
        // Only std::bad_alloc is caught and carried over to the calling thread, so work should
        // throw nothing else.
        try {
            work(i);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed)
        throw std::bad_alloc();
}

// Floating-point premultiplied pixels, for the kernels that mix many samples.
struct Plane {
    // Must stay declared before px: members are initialised in the order of declaration, and px
    // takes its size from w and h.
    int w = 0, h = 0;
    // At 16 bytes per pixel, a picture of kMaxFilteredPixels takes 256,000,000 bytes. Bloom and
    // unsharp mask hold two planes at once, so failing to get the memory is a case to reckon with.
    std::vector<float, UninitialisedAllocator<float>> px; // a, r, g, b per pixel
    // The picture must already be 32-bit premultiplied, as its rows are read as QRgb without a
    // check. The size is multiplied as size_t, since the product could exceed an int.
    explicit Plane(const QImage& img) : w(img.width()), h(img.height()), px(size_t(w) * size_t(h) * 4)
    {
        inParallel(size_t(h), [&](size_t y) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(int(y)));
            // Each index writes its own row of px only, so the workers need no lock.
            float* p = &px[size_t(y) * size_t(w) * 4];
            for (int x = 0; x < w; ++x, p += 4) {
                p[0] = float(qAlpha(row[x]));
                p[1] = float(qRed(row[x]));
                p[2] = float(qGreen(row[x]));
                p[3] = float(qBlue(row[x]));
            }
        });
    }
    Plane(int width, int height) : w(width), h(height), px(size_t(w) * size_t(h) * 4, 0.0f) {}
    // Points at the four floats of one pixel, alpha first. The coordinates are not checked, so
    // callers clamp them beforehand.
    float* at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    const float* at(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    QImage image() const
    {
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        // QImage reports failed memory by being null, not by throwing. An empty plane also gives a
        // null image and ends here too.
        if (out.isNull())
            throw std::bad_alloc();
        inParallel(size_t(h), [&](size_t y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
            for (int x = 0; x < w; ++x) {
                const float* p = at(x, int(y));
                // Kernels may leave values outside the range, and here they are brought back.
                // Colour is capped at alpha, as premultiplied pixels require: alpha 100 with red
                // 130.4, green -3 and blue 50 becomes 100, 100, 0, 50.
                const int a = std::clamp(int(std::lround(p[0])), 0, 255);
                row[x] = qRgba(std::clamp(int(std::lround(p[1])), 0, a), std::clamp(int(std::lround(p[2])), 0, a),
                               std::clamp(int(std::lround(p[3])), 0, a), a);
            }
        });
        return out;
    }
};

// One box blur pass along rows (horizontal) or columns, edges clamped. Each
// line keeps a running sum: its first value is the mean of the 2r+1 pixels
// around the line's start, and each next one adds the pixel coming in and
// takes out the one going out.
void boxPass(Plane& p, int radius, bool horizontal)
{
    // A box of radius 0 is the pixel itself, so there is nothing to do.
    if (radius < 1)
        return;
    const float scale = 1.0f / float(2 * radius + 1);
    if (horizontal) {
        const int n = p.w;
        inParallel(size_t(p.h), [&](size_t l) {
            // Each thread keeps its buffer from row to row and so rarely allocates. The copy is
            // needed because the results overwrite the row while its old values are still to be
            // taken out of the sum.
            thread_local CheckedVector<float> line;
            line.resize(size_t(n) * 4);
            float* row = p.at(0, int(l));
            std::copy_n(row, size_t(n) * 4, line.data());
            float sum[4] = {0, 0, 0, 0};
            // Positions beyond an end count as the end pixel. For the row 10, 20, 40 and radius 1
            // the first sum is 10 + 10 + 20 = 40, a mean of 13.3.
            for (int k = -radius; k <= radius; ++k) {
                const float* s = &line[size_t(std::clamp(k, 0, n - 1)) * 4];
                for (int c = 0; c < 4; ++c)
                    sum[c] += s[c];
            }
            for (int i = 0; i < n; ++i) {
                float* d = row + size_t(i) * 4;
                for (int c = 0; c < 4; ++c)
                    d[c] = sum[c] * scale;
                // Moves the window on to pixel i + 1, after the mean for i has been written. In
                // the row 10, 20, 40 the sum goes from 40 to 40 + 40 - 10 = 70, which is again 10
                // + 20 + 40.
                const float* out = &line[size_t(std::clamp(i - radius, 0, n - 1)) * 4];
                const float* in = &line[size_t(std::clamp(i + radius + 1, 0, n - 1)) * 4];
                for (int c = 0; c < 4; ++c)
                    sum[c] += in[c] - out[c];
            }
        });
        return;
    }
    // Columns go in bands of a few, walked row by row with a sum per column,
    // so that memory is read along its rows.
    constexpr int kBand = 16;
    const int n = p.h;
    // Rounded up so that a narrower last band takes the remaining columns: 35 columns make three
    // bands of 16, 16 and 3.
    const size_t bands = size_t((p.w + kBand - 1) / kBand);
    inParallel(bands, [&](size_t b) {
        const int x0 = int(b) * kBand;
        const int width = std::min(kBand, p.w - x0);
        const size_t stride = size_t(width) * 4;
        thread_local CheckedVector<float> band;
        // The buffer may still hold another band of a different width. It is laid out by this
        // band's stride and wholly overwritten before it is read.
        band.resize(size_t(n) * stride);
        for (int i = 0; i < n; ++i)
            std::copy_n(p.at(x0, i), stride, &band[size_t(i) * stride]);
        // One running sum per channel and column. The array has room for a full band, and a
        // narrower one uses only its first stride entries.
        float sum[kBand * 4] = {};
        for (int k = -radius; k <= radius; ++k) {
            const float* s = &band[size_t(std::clamp(k, 0, n - 1)) * stride];
            for (size_t c = 0; c < stride; ++c)
                sum[c] += s[c];
        }
        for (int i = 0; i < n; ++i) {
            float* d = p.at(x0, i);
            for (size_t c = 0; c < stride; ++c)
                d[c] = sum[c] * scale;
            const float* out = &band[size_t(std::clamp(i - radius, 0, n - 1)) * stride];
            const float* in = &band[size_t(std::clamp(i + radius + 1, 0, n - 1)) * stride];
            for (size_t c = 0; c < stride; ++c)
                sum[c] += in[c] - out[c];
        }
    });
}

// Expects premultiplied pixels and returns the plane rather than an image, so that bloom and
// unsharp mask can go on working without rounding to bytes first.
Plane blurred(const QImage& src, double sigma)
{
    Plane p(src);
    // Written as a negation so that a sigma that is not a number also returns the picture
    // unblurred.
    if (!(sigma > 0.3))
        return p;
    // Three box passes approximate a Gaussian of this standard deviation.
    const int r = std::max(1, int(std::lround(std::sqrt(4.0 * sigma * sigma / 3.0 + 0.25) - 0.5)));
    // Blurring along rows and then columns gives the same square box as averaging it directly.
    // With the running sums the cost per pixel hardly depends on the radius.
    for (int i = 0; i < 3; ++i) {
        boxPass(p, r, true);
        boxPass(p, r, false);
    }
    return p;
}

// Bilinear sample of premultiplied pixels; outside the picture is
// transparent.
QRgb sample(const QImage& img, double x, double y)
{
    const int w = img.width(), h = img.height();
    // Pixel centres lie at halves, so after this shift whole numbers fall on centres: x = 3.5
    // becomes 3.0 and returns pixel 3 unmixed.
    x -= 0.5;
    y -= 0.5;
    // Rounds down, not towards zero, so that points left of or above the picture keep fractions
    // from 0 to 1: -0.2 gives pixel -1 and fraction 0.8.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    double acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int sx = x0 + i, sy = y0 + j;
            // The weight of a skipped neighbour is not shared among the others, so the border
            // fades out. At x = 0 half the weight lies outside, and an opaque picture gives alpha
            // 128.
            if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                continue;
            const double wgt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            const QRgb p = reinterpret_cast<const QRgb*>(img.constScanLine(sy))[sx];
            acc[0] += wgt * qAlpha(p);
            acc[1] += wgt * qRed(p);
            acc[2] += wgt * qGreen(p);
            acc[3] += wgt * qBlue(p);
        }
    const int a = std::clamp(int(std::lround(acc[0])), 0, 255);
    return qRgba(std::min(a, int(std::lround(acc[1]))), std::min(a, int(std::lround(acc[2]))),
                 std::min(a, int(std::lround(acc[3]))), a);
}

// Every output pixel taken from the source at a mapped point.
QImage warp(const QImage& source, const std::function<bool(double& x, double& y)>& map)
{
    const QImage src = premultiplied(source);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            // The map receives the centre of the output pixel and changes it in place to the
            // source point to read, so it describes the effect backwards: to enlarge something, it
            // moves points towards the centre. Answering false leaves the pixel clear.
            double sx = x + 0.5, sy = y + 0.5;
            row[x] = map(sx, sy) ? sample(src, sx, sy) : 0;
        }
    }
    return out;
}

// Per-pixel colour change on unpremultiplied values.
QImage perPixel(const QImage& source, const std::function<QRgb(QRgb)>& fn)
{
    // The function sees the plain colour whatever the alpha, and must answer in plain colour too.
    // Its result is premultiplied again at the end.
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = fn(row[x]);
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The Rec. 709 weights, which add up to 1, so the result runs from 0 for black to 1 for white;
// pure green gives 0.7152. Give it unpremultiplied pixels, or translucent ones count as darker
// than they are.
double luma(QRgb p) { return (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255.0; }

// The clamp is needed because qRgba keeps only the low 8 bits of each channel, so 256 would turn
// into 0.
int channel(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

// Rises from 0 at e0 to 1 at e1 with level ends; a quarter of the way gives 0.15625. The two
// limits must differ, as their distance is the divisor.
double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace

QImage QBImageFilterKernels::gaussianBlur(const QImage& src, double sigma) { return blurred(premultiplied(src), sigma).image(); }

// Averages samples along a line through each pixel, reaching radius pixels to both sides of it.
QImage QBImageFilterKernels::motionBlur(const QImage& source, double radius, double angle)
{
    const QImage src = premultiplied(source);
    // The cap bounds the cost, so long blurs are sampled more coarsely: radius 10 takes 21 samples
    // one pixel apart, radius 100 takes 65 samples 3.125 pixels apart.
    const int steps = std::clamp(int(std::ceil(radius)), 1, 32);
    // The sine is negated because rows count downwards, so a positive angle points up in the
    // picture.
    const double dx = std::cos(angle) * radius / steps, dy = -std::sin(angle) * radius / steps;
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (int i = -steps; i <= steps; ++i) {
                const QRgb p = sample(src, x + 0.5 + i * dx, y + 0.5 + i * dy);
                acc[0] += qAlpha(p);
                acc[1] += qRed(p);
                acc[2] += qGreen(p);
                acc[3] += qBlue(p);
            }
            // Samples outside the picture count as clear and still count in the divisor, so the
            // picture fades near its borders.
            const double n = 2 * steps + 1;
            row[x] = qRgba(channel(acc[1] / n), channel(acc[2] / n), channel(acc[3] / n), channel(acc[0] / n));
        }
    }
    return out;
}

// Averages samples on the line from each pixel towards c, so the smear grows with the distance
// from c, and c itself stays sharp.
QImage QBImageFilterKernels::zoomBlur(const QImage& source, QPointF c, double amount)
{
    const QImage src = premultiplied(source);
    const int steps = std::clamp(int(std::ceil(amount / 2)), 1, 24);
    const double extent = std::max(1, std::max(src.width(), src.height()));
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (int i = 0; i <= steps; ++i) {
                // Runs from 1 down to 1 - amount / extent. With amount 20 in a picture 400 pixels
                // wide and no higher, the last factor is 0.95, so a pixel 100 from c is averaged
                // with points as near as 95.
                const double f = 1 - (amount / extent) * i / steps;
                const QRgb p = sample(src, c.x() + (x + 0.5 - c.x()) * f, c.y() + (y + 0.5 - c.y()) * f);
                acc[0] += qAlpha(p);
                acc[1] += qRed(p);
                acc[2] += qGreen(p);
                acc[3] += qBlue(p);
            }
            const double n = steps + 1;
            row[x] = qRgba(channel(acc[1] / n), channel(acc[2] / n), channel(acc[3] / n), channel(acc[0] / n));
        }
    }
    return out;
}

// Works on premultiplied pixels directly: inverting the plain colour and multiplying by alpha
// comes to alpha minus the channel. Alpha 128 with red 100 gives red 28, and a clear pixel stays
// clear.
QImage QBImageFilterKernels::colorInvert(const QImage& source)
{
    QImage img = premultiplied(source);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            row[x] = qRgba(a - qRed(p), a - qGreen(p), a - qBlue(p), a);
        }
    }
    return img;
}

QImage QBImageFilterKernels::colorPosterize(const QImage& src, double levels)
{
    // Fewer than two levels would make the divisor n - 1 zero or negative.
    const double n = std::max(2.0, levels);
    // Sorts the value into one of n equal steps and spreads the steps over 0 to 255. With four
    // levels, 100 falls into step 1 and becomes 85; 255 falls into step 4, past the last, and
    // channel brings it back to 255.
    auto q = [n](int v) { return channel(std::floor(v / 255.0 * n) / (n - 1) * 255.0); };
    return perPixel(src, [&](QRgb p) { return qRgba(q(qRed(p)), q(qGreen(p)), q(qBlue(p)), qAlpha(p)); });
}

// Mixes each pixel with the colour scaled by the pixel's brightness. At intensity 0.5, a gray of
// 200 and a colour with red 0.6 give red 100 + 60 = 160.
QImage QBImageFilterKernels::colorMonochrome(const QImage& src, const QColor& color, double intensity)
{
    const double k = std::clamp(intensity, 0.0, 1.0);
    return perPixel(src, [&](QRgb p) {
        const double l = luma(p) * 255.0;
        return qRgba(channel(qRed(p) * (1 - k) + l * color.redF() * k), channel(qGreen(p) * (1 - k) + l * color.greenF() * k),
                     channel(qBlue(p) * (1 - k) + l * color.blueF() * k), qAlpha(p));
    });
}

// Brightness alone picks a point between the two colours: black becomes c0 and white c1. The pixel
// keeps its own alpha, and the alpha of c0 and c1 is not used.
QImage QBImageFilterKernels::falseColor(const QImage& src, const QColor& c0, const QColor& c1)
{
    return perPixel(src, [&](QRgb p) {
        const double l = luma(p);
        return qRgba(channel(255 * (c0.redF() + (c1.redF() - c0.redF()) * l)),
                     channel(255 * (c0.greenF() + (c1.greenF() - c0.greenF()) * l)),
                     channel(255 * (c0.blueF() + (c1.blueF() - c0.blueF()) * l)), qAlpha(p));
    });
}

QImage QBImageFilterKernels::bumpDistortion(const QImage& src, QPointF c, double radius, double scale)
{
    return warp(src, [=](double& x, double& y) {
        const double dx = x - c.x(), dy = y - c.y(), d = std::hypot(dx, dy);
        if (radius <= 0 || d >= radius)
            return true;
        const double t = d / radius;
        // The factor is 1 - scale at the centre and reaches 1 at the rim, so the effect joins the
        // untouched picture without a step. A positive scale reads nearer the centre and enlarges:
        // scale 0.5 halfway out gives 0.875. A negative scale shrinks.
        const double f = 1 - scale * (1 - t) * (1 - t);
        x = c.x() + dx * f;
        y = c.y() + dy * f;
        return true;
    });
}

QImage QBImageFilterKernels::pinchDistortion(const QImage& src, QPointF c, double radius, double scale)
{
    return warp(src, [=](double& x, double& y) {
        const double dx = x - c.x(), dy = y - c.y(), d = std::hypot(dx, dy);
        // The centre is left out because the sine there is 0, and its negative power would be
        // infinite.
        if (radius <= 0 || d >= radius || d <= 0)
            return true;
        const double t = d / radius;
        // A sine below 1 raised to a negative power is above 1, so points are read from farther
        // out and the middle shrinks. With scale 1 and radius 100, a pixel 50 from the centre
        // reads from about 54.5. At the rim the factor is 1.
        const double f = std::pow(std::sin(kPi / 2 * t), -std::clamp(scale, 0.0, 2.0) * 0.5 * (1 - t));
        x = c.x() + dx * f;
        y = c.y() + dy * f;
        return true;
    });
}

QImage QBImageFilterKernels::twirlDistortion(const QImage& src, QPointF c, double radius, double angle)
{
    return warp(src, [=](double& x, double& y) {
        const double dx = x - c.x(), dy = y - c.y(), d = std::hypot(dx, dy);
        if (radius <= 0 || d >= radius)
            return true;
        const double t = 1 - d / radius;
        // The turn is the full angle at the centre and falls with the square of the distance to
        // the rim: halfway out it is a quarter of the angle, at the rim nothing.
        const double a = angle * t * t;
        const double cs = std::cos(a), sn = std::sin(a);
        x = c.x() + dx * cs - dy * sn;
        y = c.y() + dx * sn + dy * cs;
        return true;
    });
}

QImage QBImageFilterKernels::holeDistortion(const QImage& src, QPointF c, double radius)
{
    return warp(src, [=](double& x, double& y) {
        const double dx = x - c.x(), dy = y - c.y(), d = std::hypot(dx, dy);
        // The disc itself becomes clear. Past this test d is above 0 for a radius of 0 or more, so
        // the divisions below are defined.
        if (d <= radius)
            return false;
        // Pushes the picture outwards round the hole: its rim shows the centre point, and far away
        // hardly anything moves. With radius 50, a pixel 100 from the centre reads from 100 - 2500
        // / 100 = 75.
        const double f = (d - radius * radius / d) / d;
        x = c.x() + dx * f;
        y = c.y() + dy * f;
        return true;
    });
}

QImage QBImageFilterKernels::glassDistortion(const QImage& src, const QImage& texture, QPointF c, double scale)
{
    // Besides having nothing to distort with, a null texture has no width or height, and the
    // remainders below would divide by zero.
    if (texture.isNull())
        return premultiplied(src);
    const QImage tex = texture.convertToFormat(QImage::Format_Grayscale8);
    const int tw = tex.width(), th = tex.height();
    auto t = [&](double x, double y) {
        // Repeats the texture in both directions. The second remainder is needed because % keeps
        // the sign: with a width of 100, -30 becomes 70.
        const int ix = ((int(std::floor(x)) % tw) + tw) % tw, iy = ((int(std::floor(y)) % th) + th) % th;
        return tex.constScanLine(iy)[ix] / 255.0;
    };
    // The texture lookup is copied into this function but still refers to tex, tw and th here, so
    // it must be used up before this method returns, as warp does.
    return warp(src, [=](double& x, double& y) {
        const double tx = x - c.x() + tw / 2.0, ty = y - c.y() + th / 2.0;
        // The slope of the texture's brightness, from -1 to 1, sets the shift, so flat areas of
        // the texture leave the picture in place. A scale of 200 moves a point by at most 50
        // pixels each way.
        const double gx = t(tx + 1, ty) - t(tx - 1, ty), gy = t(tx, ty + 1) - t(tx, ty - 1);
        x += gx * scale / 4;
        y += gy * scale / 4;
        return true;
    });
}

// Turns the picture into black and white marks whose size follows its darkness: dots for kind 0,
// parallel lines for kind 1, rings round c for the others. Alpha is kept.
QImage QBImageFilterKernels::screen(const QImage& src, int kind, QPointF c, double angle, double width,
                                    double sharpness)
{
    const double w = std::max(1.0, width);
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Half the width of the blend between black and white. The lower limit leaves 0.01 at full
    // sharpness, so that the two limits given to smoothstep never coincide.
    const double soft = std::clamp(1 - sharpness, 0.02, 1.0) * 0.5;
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    {
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const double px = x + 0.5 - c.x(), py = y + 0.5 - c.y();
                // Turns the pixel into the screen's own axes and measures in cells, so the whole
                // part tells the cell and the fraction the place within it.
                const double u = (px * cs + py * sn) / w, v = (-px * sn + py * cs) / w;
                double pattern; // 0 in the middle of a cell's ink, 1 at its edge
                if (kind == 0) {
                    const double fu = u - std::floor(u) - 0.5, fv = v - std::floor(v) - 0.5;
                    // A cell's corner lies 0.7071 from its middle, so the square root of 2 brings
                    // the largest value to 1.
                    pattern = std::hypot(fu, fv) * std::sqrt(2.0);
                } else if (kind == 1) {
                    pattern = std::fabs(v - std::floor(v) - 0.5) * 2;
                } else {
                    const double r = std::hypot(px, py) / w;
                    pattern = std::fabs(r - std::floor(r) - 0.5) * 2;
                }
                const double ink = 1 - luma(row[x]); // how much of the cell is dark
                // Places nearer the middle than the ink amount turn black. With ink 0.75 and soft
                // 0.15, a pattern value below 0.6 is black, above 0.9 white, and in between gray.
                const double g = smoothstep(ink - soft, ink + soft, pattern);
                const int v8 = channel(g * 255);
                row[x] = qRgba(v8, v8, v8, qAlpha(row[x]));
            }
        }
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage QBImageFilterKernels::rotatedTile(const QImage& src, QPointF c, double angle, double width, int folds,
                                         bool reflected)
{
    const double wedge = 2 * kPi / std::max(1, folds);
    const double w = std::max(1.0, width);
    return warp(src, [=](double& x, double& y) {
        const double dx = x - c.x(), dy = y - c.y();
        double r = std::hypot(dx, dy);
        double a = std::atan2(dy, dx) - angle;
        // Brings the angle into the first wedge; rounding down also does this for negative angles.
        // With six folds the wedge is 60 degrees, and 130 degrees becomes 10.
        a = a - wedge * std::floor(a / wedge);
        // Mirrors the second half of the wedge onto the first, so neighbouring wedges meet in
        // matching pixels: in a wedge of 60 degrees, 50 reads from 10.
        if (reflected && a > wedge / 2)
            a = wedge - a;
        // Rings of the tile's width alternate direction, so the tile repeats
        // outwards without seams.
        const double period = 2 * w;
        r = r - period * std::floor(r / period);
        // Folds the outward half of the period back. With a width of 100, a distance of 130 reads
        // from 70, and 250, first reduced to 50, reads from 50.
        if (r > w)
            r = period - r;
        x = c.x() + r * std::cos(a + angle);
        y = c.y() + r * std::sin(a + angle);
        return true;
    });
}

// Gives each block the colour of the one pixel at its centre; nothing is averaged.
QImage QBImageFilterKernels::pixellate(const QImage& source, QPointF c, double scale)
{
    const QImage src = premultiplied(source);
    const double s = std::max(1.0, scale);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        // The blocks are counted from c, which is a corner of the grid. With c at 0 and blocks of
        // 10, row 23 lies in block 2 and reads row 25.
        const double cy = c.y() + (std::floor((y + 0.5 - c.y()) / s) + 0.5) * s;
        // A block cut off by the border can have its centre outside the picture, so the nearest
        // row inside is used.
        const int sy = std::clamp(int(cy), 0, src.height() - 1);
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        for (int x = 0; x < src.width(); ++x) {
            const double cx = c.x() + (std::floor((x + 0.5 - c.x()) / s) + 0.5) * s;
            row[x] = in[std::clamp(int(cx), 0, src.width() - 1)];
        }
    }
    return out;
}

QImage QBImageFilterKernels::edges(const QImage& source, double intensity)
{
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.size(), QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    auto px = [&](int x, int y) {
        // Beyond the border the nearest pixel is repeated, so the picture's own edge does not show
        // up as a line.
        return reinterpret_cast<const QRgb*>(src.constScanLine(std::clamp(y, 0, h - 1)))[std::clamp(x, 0, w - 1)];
    };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int rgb[3];
            for (int ch = 0; ch < 3; ++ch) {
                auto v = [&](int dx, int dy) {
                    const QRgb p = px(x + dx, y + dy);
                    return double(ch == 0 ? qRed(p) : ch == 1 ? qGreen(p) : qBlue(p));
                };
                // Horizontal and vertical Sobel sums, taken for each colour channel. A sharp
                // upright edge from 0 to 255 gives 1020, so intensity 0.25 just reaches 255; even
                // areas come out black.
                const double gx = v(1, -1) + 2 * v(1, 0) + v(1, 1) - v(-1, -1) - 2 * v(-1, 0) - v(-1, 1);
                const double gy = v(-1, 1) + 2 * v(0, 1) + v(1, 1) - v(-1, -1) - 2 * v(0, -1) - v(1, -1);
                rgb[ch] = channel(std::hypot(gx, gy) * intensity);
            }
            row[x] = qRgba(rgb[0], rgb[1], rgb[2], qAlpha(px(x, y)));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage QBImageFilterKernels::crystallize(const QImage& source, QPointF c, double radius)
{
    const QImage src = premultiplied(source);
    const double s = std::max(2.0, radius);
    const int w = src.width(), h = src.height();
    // One seed per grid cell, jittered by a fixed hash so the result is the
    // same every time.
    auto seed = [&](int i, int j) {
        // Unsigned arithmetic, so overflow simply wraps and negative cell numbers work too. The
        // low and high 16 bits then place the seed within its cell.
        quint32 k = quint32(i) * 73856093u ^ quint32(j) * 19349663u;
        k ^= k >> 13;
        k *= 0x5bd1e995u;
        k ^= k >> 15;
        const double jx = (k & 0xffff) / 65535.0, jy = (k >> 16) / 65535.0;
        return QPointF(c.x() + (i + jx) * s, c.y() + (j + jy) * s);
    };
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int j0 = int(std::floor((y + 0.5 - c.y()) / s));
        for (int x = 0; x < w; ++x) {
            const int i0 = int(std::floor((x + 0.5 - c.x()) / s));
            double best = 1e300;
            QPointF at;
            // Seeds can lie anywhere in their cells, so the nearest one may belong to a neighbour
            // of the pixel's cell.
            for (int j = j0 - 1; j <= j0 + 1; ++j)
                for (int i = i0 - 1; i <= i0 + 1; ++i) {
                    const QPointF p = seed(i, j);
                    // Squared distances order the seeds just as well and spare a root per seed.
                    const double d = (p.x() - x - 0.5) * (p.x() - x - 0.5) + (p.y() - y - 0.5) * (p.y() - y - 0.5);
                    if (d < best) {
                        best = d;
                        at = p;
                    }
                }
            // All pixels that choose the same seed take the one source pixel under it, which makes
            // the facet flat. Seeds near the border may lie outside the picture, hence the clamp.
            row[x] = reinterpret_cast<const QRgb*>(
                src.constScanLine(std::clamp(int(at.y()), 0, h - 1)))[std::clamp(int(at.x()), 0, w - 1)];
        }
    }
    return out;
}

QImage QBImageFilterKernels::bloom(const QImage& source, double radius, double intensity)
{
    const QImage src = premultiplied(source);
    const Plane blur = blurred(src, radius);
    Plane p(src);
    // Alpha is left as it was, so the glow does not spread into clear areas. With a colour of 100
    // and a glow of 50, the blend gives 150 - 19.6 = 130.4.
    for (size_t i = 0; i < p.px.size(); i += 4) {
        const float a = p.px[i];
        for (int c = 1; c < 4; ++c) {
            // Screen blend of the glow over the picture, within its alpha.
            const float s = p.px[i + size_t(c)], b = blur.px[i + size_t(c)] * float(intensity);
            p.px[i + size_t(c)] = std::min(a, s + b - s * b / 255.0f);
        }
    }
    return p.image();
}

QImage QBImageFilterKernels::unsharpMask(const QImage& source, double radius, double intensity)
{
    const QImage src = premultiplied(source);
    const Plane blur = blurred(src, radius);
    Plane p(src);
    // Adds the difference from the blurred picture to the colour channels: 120 against a blur of
    // 100 at intensity 0.5 becomes 130. Results may leave the range here, and image() brings them
    // back within 0 and alpha.
    for (size_t i = 0; i < p.px.size(); i += 4)
        for (int c = 1; c < 4; ++c)
            p.px[i + size_t(c)] += float(intensity) * (p.px[i + size_t(c)] - blur.px[i + size_t(c)]);
    return p.image();
}

QImage QBImageFilterKernels::sharpenLuminance(const QImage& source, double sharpness)
{
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    // Brightness is worked out once per pixel, as each value is needed for the pixel and for its
    // four neighbours.
    CheckedVector<double> l(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            l[size_t(y) * size_t(w) + size_t(x)] = luma(row[x]) * 255.0;
    }
    auto at = [&](int x, int y) { return l[size_t(std::clamp(y, 0, h - 1)) * size_t(w) + size_t(std::clamp(x, 0, w - 1))]; };
    QImage out(src.size(), QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Four times the pixel's brightness less its neighbours' is zero in even areas. A
            // pixel of 110 among neighbours of 100 gives 40, so sharpness 0.5 adds 20. The same
            // amount goes to red, green and blue, which sharpens brightness without colour
            // fringes.
            const double d = sharpness * (4 * at(x, y) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1));
            row[x] = qRgba(channel(qRed(in[x]) + d), channel(qGreen(in[x]) + d), channel(qBlue(in[x]) + d), qAlpha(in[x]));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
