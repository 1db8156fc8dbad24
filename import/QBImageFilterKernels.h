// The picture effects behind the filter catalogue, on QImage. Every kernel
// takes premultiplied ARGB32 pixels and answers a new image of the same
// size; lengths and points are in the picture's pixels, y down.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

class QBImageFilterKernels {
public:
    // Blur
    static QImage gaussianBlur(const QImage& src, double sigma);
    static QImage motionBlur(const QImage& src, double radius, double angle);
    static QImage zoomBlur(const QImage& src, QPointF center, double amount);
    // Colour
    static QImage colorInvert(const QImage& src);
    static QImage colorPosterize(const QImage& src, double levels);
    static QImage colorMonochrome(const QImage& src, const QColor& color, double intensity);
    static QImage falseColor(const QImage& src, const QColor& color0, const QColor& color1);
    // Distortion
    static QImage bumpDistortion(const QImage& src, QPointF center, double radius, double scale);
    static QImage pinchDistortion(const QImage& src, QPointF center, double radius, double scale);
    static QImage twirlDistortion(const QImage& src, QPointF center, double radius, double angle);
    static QImage holeDistortion(const QImage& src, QPointF center, double radius);
    static QImage glassDistortion(const QImage& src, const QImage& texture, QPointF center, double scale);
    // Halftone: 0 dots, 1 lines, 2 circles about the centre.
    static QImage screen(const QImage& src, int kind, QPointF center, double angle, double width,
                         double sharpness);
    // Tiles
    static QImage rotatedTile(const QImage& src, QPointF center, double angle, double width, int folds,
                              bool reflected);
    // Stylize
    static QImage pixellate(const QImage& src, QPointF center, double scale);
    static QImage edges(const QImage& src, double intensity);
    static QImage crystallize(const QImage& src, QPointF center, double radius);
    static QImage bloom(const QImage& src, double radius, double intensity);
    // Sharpen
    static QImage unsharpMask(const QImage& src, double radius, double intensity);
    static QImage sharpenLuminance(const QImage& src, double sharpness);
};
