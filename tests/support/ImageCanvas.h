// A kit drawing context over a QImage, current while the canvas lives. The
// context is y-up like every kit context; at() reads pixels in those same
// coordinates. For tests that link the kit graphics library.
#pragma once

#include "kit/graphics/GraphicsContext.h"

#include <QColor>
#include <QImage>
#include <memory>

namespace qmtest {

struct ImageCanvas {
    explicit ImageCanvas(int width = 100, int height = 100, QColor fill = QColor(128, 128, 128))
        : image(width, height, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(fill);
        context = kit::GraphicsContext::forImage(&image);
        scope = std::make_unique<kit::GraphicsContext::Scope>(context.get());
    }
    QColor at(int x, int y) const { return image.pixelColor(x, image.height() - 1 - y); }

    QImage image;
    std::unique_ptr<kit::GraphicsContext> context;
    std::unique_ptr<kit::GraphicsContext::Scope> scope;
};

} // namespace qmtest
