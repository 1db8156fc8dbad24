// An off-screen view that draws one source (a picture, a text view or a
// path) with an offset, an optional transform, a scale to a target size and
// a tint whose alpha is the opacity, so that callers take the PDF of its
// frame (dataWithPDFInsideRect) to re-render a picture at a new size.
// One source is set at a time; setting one drops the others.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/ui/View.h"

#include <memory>
#include <optional>

namespace kit {
class ImageRep;
}
class QBTextView;

class QBPDFImageRenderer : public kit::View {
public:
    explicit QBPDFImageRenderer(kit::Rect frame = kit::Rect());
    ~QBPDFImageRenderer() override;

    // A PICT picture is first converted into a bitmap of its pixel size.
    void setImageRep(const std::shared_ptr<kit::ImageRep>& rep, kit::Point origin);
    // The text view is not owned; it must outlive the drawing.
    void setTextView(QBTextView* textView, kit::Point origin);
    void setBezierPath(const kit::BezierPath& path, kit::Point origin);

    // The target size; a negative height flips the drawing. Without one the
    // frame's size is the target.
    void setImagedSize(kit::Size size);
    kit::Size imagedSize() const;
    bool hasImagedSize() const { return hasImagedSize_; }

    void setDoScale(bool scale) { doScale_ = scale; }
    bool doScale() const { return doScale_; }
    // The tint: its alpha is the opacity; also a path's stroke colour.
    void setColor(const std::optional<kit::Color>& color) { color_ = color; }
    void setTransform(const std::optional<kit::AffineTransform>& t) { appliedTransform_ = t; }
    void setStrokeWidth(float width) { strokeWidth_ = width; }
    // A path's fill, a text view's background.
    void setFillColor(const std::optional<kit::Color>& color) { fillColor_ = color; }

    const std::shared_ptr<kit::ImageRep>& imageRep() const { return imageRep_; }
    kit::Point origin() const { return origin_; }

    void drawRect(kit::Rect rect) override;

private:
    void clearSources();

    std::shared_ptr<kit::ImageRep> imageRep_;
    QBTextView* textView_ = nullptr;
    kit::Point origin_;
    std::optional<kit::Color> color_;
    bool doScale_ = true;
    std::optional<kit::AffineTransform> appliedTransform_;
    bool hasImagedSize_ = false;
    kit::Size imagedSize_;
    float strokeWidth_ = 0;
    std::optional<kit::Color> fillColor_;
    std::optional<kit::BezierPath> bezierPath_;
};
