// Shared set-up of the text item tests: fonts, documents with an element of a
// given kind, drawing a document into an image, and colour tests.
#pragma once

#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/ui/TextView.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"
#include "text/QBTextRectItem.h"

#include <QImage>
#include <memory>

namespace qmtest {

inline kit::Attributes textAttributes(float size = 12, const QString& family = QStringLiteral("DejaVu Sans"),
                                      std::optional<kit::Color> color = std::nullopt)
{
    kit::Attributes a;
    a.insert(kit::FontAttributeName, QVariant::fromValue(kit::Font::fontWithName(family, size)));
    if (color)
        a.insert(kit::ForegroundColorAttributeName, QVariant::fromValue(*color));
    return a;
}

inline kit::Attributes monoAttributes(float size = 12)
{
    return textAttributes(size, QStringLiteral("DejaVu Sans Mono"));
}

inline std::shared_ptr<kit::TextStorage> storage(const QString& text, const kit::Attributes& a = textAttributes())
{
    return std::make_shared<kit::TextStorage>(text, a);
}

// A document whose current element is of kind `type`, without background.
inline std::shared_ptr<QBDesignDocument> documentOf(const QString& type)
{
    QBTextModelHooks::install();
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setCurrentNthDesignElementNamed(type, 0);
    doc->currentDesignElement()->setBackgroundColor(std::nullopt);
    return doc;
}

inline std::shared_ptr<QBTextRectItem> box(const kit::Rect& r, std::shared_ptr<kit::TextStorage> text = nullptr)
{
    auto b = std::make_shared<QBTextRectItem>();
    b->initWithTextStorage(text ? std::move(text) : storage(QString()), r);
    return b;
}

// Draws the document's current element into a white image of the given
// size, one point a pixel, as every drawer does: prepare, draw, let go.
inline QImage render(QBDesignDocument& doc, int w, int h, kit::View* drawer = nullptr)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    auto ctx = kit::GraphicsContext::forImage(&image);
    kit::GraphicsContext::Scope scope(ctx.get());
    kit::View scratch(kit::Rect(0, 0, float(w), float(h)));
    kit::View* v = drawer ? drawer : &scratch;
    doc.prepareForDrawing(v);
    doc.drawIn(v);
    if (!drawer)
        doc.noMoreDrawingIn(v);
    return image;
}

// Pixel at y-up coordinates.
inline QColor upAt(const QImage& image, int x, int y)
{
    return image.pixelColor(x, image.height() - 1 - y);
}

inline bool isInk(const QColor& c)
{
    return c.alpha() > 0 && (c.red() < 200 || c.green() < 200 || c.blue() < 200);
}

// Whether any pixel of the y-up rectangle is not white.
inline bool hasInk(const QImage& image, const kit::Rect& r)
{
    for (int y = int(r.origin.y); y < int(r.maxY()); ++y)
        for (int x = int(r.origin.x); x < int(r.maxX()); ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && isInk(upAt(image, x, y)))
                return true;
    return false;
}

// Whether some pixel of the rectangle is mostly of the colour (r, g, b).
inline bool hasColor(const QImage& image, const kit::Rect& rect, int r, int g, int b)
{
    for (int y = int(rect.origin.y); y < int(rect.maxY()); ++y)
        for (int x = int(rect.origin.x); x < int(rect.maxX()); ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                continue;
            const QColor c = upAt(image, x, y);
            if (std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60 &&
                isInk(c))
                return true;
        }
    return false;
}

} // namespace qmtest
