/*
 * Turns pictures into gray or sepia bitmaps by reducing each pixel to one luminance and writing
 * that value in the form the tone needs. Both public calls at the end go through toned, which
 * hands the bitmap to QBToneBitmap. That function picks one of two loops by pixel format:
 * toneRgb32 for QRgb pixels, QBToneSamples for byte samples. Both loops allocate with resultImage
 * and write with put, which must agree on the pixel format for a given tone and alpha flag.
 * Failure at any stage travels upward as a null image.
 */
#include "import/QBNSImageExtensions.h"

#include <array>
#include <cmath>

namespace {

constexpr double kRedWeight = 0.299;
constexpr double kGreenWeight = 0.587;
constexpr double kBlueWeight = 0.114;
constexpr double kSepiaRed = 235.0 / 255.0;
constexpr double kSepiaGreen = 139.0 / 255.0;
constexpr double kSepiaBlue = 35.0 / 255.0;

// Per-channel products, summed in the same order as the formula, so that the
// tables give bit for bit the values of computing it directly.
struct Weights {
    std::array<double, 256> red{}, green{}, blue{};
    // Indexed by luminance, with the alpha byte at 255 because qRgb makes opaque colours; users
    // that want another alpha must clear that byte first.
    std::array<QRgb, 256> sepia{};
    Weights()
    {
        for (int v = 0; v < 256; ++v) {
            red[size_t(v)] = kRedWeight * v;
            green[size_t(v)] = kGreenWeight * v;
            blue[size_t(v)] = kBlueWeight * v;
            // Truncated, not rounded: level 200 gives 184.3, 109.0 and 27.5, stored as (184, 109,
            // 27).
            sepia[size_t(v)] = qRgb(int(v * kSepiaRed), int(v * kSepiaGreen), int(v * kSepiaBlue));
        }
    }
};

const Weights& weights()
{
    // Built on the first call and constant afterwards; C++ guarantees that a local static is
    // initialised once even when threads race to it.
    static const Weights w;
    return w;
}

// Rounded: the weights sum to 1, but their products fall just below a gray
// pixel's own value for a quarter of the levels, and truncation would make
// those one step darker.
inline int rounded(double l) { return int(l + 0.5); }

QImage resultImage(int width, int height, bool alpha, QBTone tone)
{
    // The opaque gray result has one byte per pixel and the others have four, so put has to test
    // the same two conditions before it chooses a row pointer.
    if (!alpha)
        return QImage(width, height, tone == QBTone::Grayscale ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    return QImage(width, height, QImage::Format_ARGB32);
}

// Writes one pixel of luminance `l` (already rounded) and alpha.
inline void put(uchar* grayRow, QRgb* rgbRow, int x, int l, int alpha, QBTone tone, bool hasAlpha)
{
    // Both row pointers address the same scan line; only the one that matches the format of the
    // result may be written through.
    if (tone == QBTone::Grayscale) {
        if (!hasAlpha)
            grayRow[x] = uchar(l);
        else
            rgbRow[x] = qRgba(l, l, l, alpha);
        return;
    }
    // The mask keeps the index within the 256 entries whatever the caller passes.
    const QRgb s = weights().sepia[size_t(l & 0xff)];
    rgbRow[x] = hasAlpha ? (s & 0x00ffffffu) | (QRgb(alpha) << 24) : (s | 0xff000000u);
}

// The 32-bit formats read in place, one QRgb per pixel.
QImage toneRgb32(const QImage& src, QBTone tone, bool premultiplied)
{
    const bool alpha = src.hasAlphaChannel();
    QImage out = resultImage(src.width(), src.height(), alpha, tone);
    if (out.isNull())
        return {};
    // Fetched once here, so the loop reads the tables without going through the accessor for each
    // channel.
    const Weights& w = weights();
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* grayRow = out.scanLine(y);
        auto* rgbRow = reinterpret_cast<QRgb*>(grayRow);
        for (int x = 0; x < src.width(); ++x) {
            QRgb p = in[x];
            // Luminance has to come from the straight colour: white at alpha 128 is stored as 128,
            // 128, 128 and would otherwise be toned as mid gray and then faded again by its alpha.
            if (premultiplied)
                p = qUnpremultiply(p);
            // Pure green gives 0.587 * 255 = 149.685, which becomes 150; pure red gives 76.245,
            // which becomes 76.
            const int l = rounded(w.red[size_t(qRed(p))] + w.green[size_t(qGreen(p))] + w.blue[size_t(qBlue(p))]);
            put(grayRow, rgbRow, x, l, qAlpha(p), tone, alpha);
        }
    }
    return out;
}

} // namespace

// Samples 10, 20, 30, 40 show the role of the flag: with alpha, the first three are weighted to
// 18.15 and 40 is left out; without it, all four count as colour and the mean is 25.
double QBLuminance(const uchar* s, int spp, bool hasAlpha)
{
    if (spp == 3 || (spp == 4 && hasAlpha))
        return kRedWeight * s[0] + kGreenWeight * s[1] + kBlueWeight * s[2];
    const int colours = hasAlpha ? spp - 1 : spp;
    // A lone alpha sample leaves no colour to average; returning here avoids dividing by zero.
    if (colours <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < colours; ++i)
        sum += s[i];
    return sum / colours;
}

// The alpha byte is cleared, so the result is a bare colour and not an opaque QRgb.
QRgb QBSepiaTone(double luminance) { return weights().sepia[size_t(rounded(luminance) & 0xff)] & 0x00ffffffu; }

// The caller keeps ownership of the data and must supply height rows of bytesPerRow bytes; only
// the row length can be checked here.
QImage QBToneSamples(const uchar* data, const QBSampleLayout& layout, QBTone tone)
{
    const int spp = layout.samplesPerPixel;
    // The product is taken in 64 bits, since width times samples could overflow an int and let a
    // short row pass.
    if (!data || layout.width <= 0 || layout.height <= 0 || spp <= 0 ||
        qint64(layout.bytesPerRow) < qint64(layout.width) * spp)
        return {};
    QImage out = resultImage(layout.width, layout.height, layout.hasAlpha, tone);
    if (out.isNull())
        return {};
    for (int y = 0; y < layout.height; ++y) {
        // Stepping by bytesPerRow skips row padding: five RGB888 pixels use 15 bytes, while QImage
        // pads the row to 16.
        const uchar* row = data + qint64(y) * layout.bytesPerRow;
        uchar* grayRow = out.scanLine(y);
        auto* rgbRow = reinterpret_cast<QRgb*>(grayRow);
        for (int x = 0; x < layout.width; ++x) {
            const uchar* s = row + qint64(x) * spp;
            const int l = rounded(QBLuminance(s, spp, layout.hasAlpha));
            put(grayRow, rgbRow, x, l, layout.hasAlpha ? s[spp - 1] : 255, tone, layout.hasAlpha);
        }
    }
    return out;
}

QImage QBToneBitmap(const QImage& source, QBTone tone)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return {};
    switch (source.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return toneRgb32(source, tone, false);
    case QImage::Format_ARGB32_Premultiplied:
        return toneRgb32(source, tone, true);
    case QImage::Format_Grayscale8: {
        // With one sample and no alpha, the mean in QBLuminance is the gray level itself.
        QBSampleLayout layout{source.width(), source.height(), int(source.bytesPerLine()), 1, false};
        return QBToneSamples(source.constBits(), layout, tone);
    }
    case QImage::Format_RGB888: {
        QBSampleLayout layout{source.width(), source.height(), int(source.bytesPerLine()), 3, false};
        return QBToneSamples(source.constBits(), layout, tone);
    }
    case QImage::Format_RGBA8888: {
        QBSampleLayout layout{source.width(), source.height(), int(source.bytesPerLine()), 4, true};
        return QBToneSamples(source.constBits(), layout, tone);
    }
    case QImage::Format_Grayscale16:
        // Recurses once: the converted image lands in the Grayscale8 case, or in the null check if
        // the conversion failed.
        return QBToneBitmap(source.convertToFormat(QImage::Format_Grayscale8), tone);
    default:
        // Other depths and layouts: 8 bits per sample first.
        return toneRgb32(source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                         : QImage::Format_RGB32),
                         tone, false);
    }
}

namespace {
// The pixels are toned in their stored row order, so the flipped flag must be copied for the
// result to appear the same way up. The size is passed separately because it need not equal the
// pixel count.
kit::Image toned(const kit::Image& image, QBTone tone)
{
    if (!image.isValid())
        return {};
    const QImage pixels = QBToneBitmap(image.bitmap(), tone);
    if (pixels.isNull())
        return {};
    kit::Image result(pixels, image.size());
    result.setFlipped(image.isFlipped());
    return result;
}
} // namespace

kit::Image grayscale(const kit::Image& image) { return toned(image, QBTone::Grayscale); }
kit::Image sepia(const kit::Image& image) { return toned(image, QBTone::Sepia); }
