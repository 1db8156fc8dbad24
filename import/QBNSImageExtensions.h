// Grayscale and sepia forms of a picture: one luminance value per pixel
// (0.299 red + 0.587 green + 0.114 blue, rounded, so that a gray pixel keeps
// its level: gray files with alpha arrive decoded as colour pixels), written
// as a gray or a brown-orange tinted bitmap of the same size; alpha is
// carried over.
//
// The luminance depends on the sample layout: three colour samples (with or
// without alpha) weigh red, green and blue; four samples without alpha
// (four colour samples) and any other count take the mean of the colour
// samples. Alpha, when there is one, is the last sample.
//
// Results: Grayscale8 (gray) or RGB32 (sepia) for an opaque source, ARGB32
// with the source's alpha otherwise; a null image when there is nothing to
// convert. Sources with other depths (16-bit, indexed, 1-bit) are brought to
// 8 bits per sample first; premultiplied pixels are unpremultiplied, which
// may move a translucent pixel's colour by one step.
#pragma once

#include "kit/graphics/Image.h"

#include <QImage>

enum class QBTone { Grayscale, Sepia };

// Meshed 8-bit samples, rows `bytesPerRow` apart (padding skipped).
struct QBSampleLayout {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    int samplesPerPixel = 0;
    bool hasAlpha = false;
};

// The luminance of one pixel of `samplesPerPixel` samples.
double QBLuminance(const uchar* samples, int samplesPerPixel, bool hasAlpha);
// The sepia colour of a luminance: (red, green, blue) in the low 24 bits.
QRgb QBSepiaTone(double luminance);

QImage QBToneSamples(const uchar* data, const QBSampleLayout& layout, QBTone tone);
QImage QBToneBitmap(const QImage& source, QBTone tone);

// The image's pixels toned, at the image's size in points; invalid when the
// image has no pixels.
kit::Image grayscale(const kit::Image& image);
kit::Image sepia(const kit::Image& image);
