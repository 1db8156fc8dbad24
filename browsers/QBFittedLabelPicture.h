// The picture of one design element fitted into a view with five points of
// label space free on every side, centred: rendered once at the view's size
// and kept. During a live resize the kept picture is stretched to fit;
// afterwards it is rendered again. The template preview and the Factory
// canvas both draw through it.
#pragma once

#include "kit/graphics/Geometry.h"
#include "model/QBDesignDocument.h"

#include <QImage>
#include <functional>

class QBFittedLabelPicture {
public:
    // Label space left on every side, in label points.
    static constexpr float kLabelMargin = 5.0f;

    // The scale at which a label of `label` size fits `bounds` with the
    // margin.
    static float scale(kit::Size label, kit::Size bounds);
    // Where that label lands in `bounds`, centred; empty for an empty label
    // or view.
    static kit::Rect labelRectInBounds(kit::Size label, kit::Size bounds);

    // Draws `element` of `document` into `bounds` (the current context).
    // It is rendered first when nothing is kept, or when the kept picture
    // has another size than `bounds` outside a live resize; `prepare` runs
    // before rendering. Answers whether a picture was drawn.
    bool draw(QBDesignDocument& document, const QBDesignElementPtr& element, kit::Rect bounds, bool liveResize,
              const std::function<void()>& prepare = {});
    // Drops the kept picture.
    void clear() { image_ = QImage(); }
    const QImage& image() const { return image_; }
    // How many times a picture was rendered (tests).
    int renderCount() const { return renderCount_; }

private:
    void render(QBDesignDocument& document, const QBDesignElementPtr& element, kit::Size bounds);

    QImage image_;
    int renderCount_ = 0;
};
