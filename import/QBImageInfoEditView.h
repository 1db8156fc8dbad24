// The picture of the image information sheet: drawn to fit the view, with
// the crop rectangle veiling what lies outside it, or with scale to fit the
// picture as it will come out. The user drags out a crop rectangle (Shift or
// the sheet's crop-proportionally setting keeps the picture's proportions)
// or drags an existing one to move it (Shift keeps it on one axis).
//
// Image units: a bitmap's pixels, a vector picture's points. The resulting
// picture is cropped first, then reduced by the sheet's percentage.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/View.h"

#include <memory>

namespace kit {
class ImageRep;
}
class QBImageInfoPanel;

class QBImageInfoEditView : public kit::View {
public:
    explicit QBImageInfoEditView(kit::Rect frame = kit::Rect());
    ~QBImageInfoEditView() override;

    void setImageRep(const std::shared_ptr<kit::ImageRep>& rep);
    // Not owned. Reports the picture's size to the sheet at once.
    void setImageInfoPanel(QBImageInfoPanel* panel);
    // Answers whether there was a crop rectangle to remove.
    bool clearSelection();
    void setKPercent(int percent);
    void setScaleToFit(bool flag);
    void cropProportionally(bool flag);

    // The reduction factor: percent / 100, never 0.
    float scalingK() const;
    // The crop rectangle cut to the picture, or the whole picture.
    kit::Rect selectedRectIntersect() const;
    kit::Size getTrueSelectedSize() const;
    kit::Size getScaledSelectedSize() const;
    // The resulting picture: the one given when nothing changes.
    std::shared_ptr<kit::ImageRep> getImageRep() const;
    // The result (sized to the given picture with scale to fit); the view
    // lets go of the picture.
    std::shared_ptr<kit::ImageRep> getAndReleaseImageRep();
    const std::shared_ptr<kit::ImageRep>& imageRep() const { return imageRep_; }

    // `rect` (image units) of the picture: a PDF re-rendered as a PDF of that
    // size, a bitmap's pixels as a TIFF bitmap with the picture's alpha.
    static std::shared_ptr<kit::ImageRep> croppedImageRep(const std::shared_ptr<kit::ImageRep>& rep, kit::Rect rect);
    // The picture at `k` of its size: a bitmap resampled (at least 1 x 1) and
    // stored as compressed TIFF, a PDF re-rendered at the smaller size.
    static std::shared_ptr<kit::ImageRep> reducedImageRep(const std::shared_ptr<kit::ImageRep>& rep, float k);

    void redisplay(bool reportProportional);
    void setITransform(const kit::AffineTransform& t) { iTransform_ = t; }
    const kit::AffineTransform& iTransform() const { return iTransform_; }

    // The picture's size in image units.
    kit::Size imageSize() const;
    bool hasSelection() const { return hasSelection_; }
    // The crop rectangle as drawn (not cut to the picture).
    kit::Rect selectionRect() const { return selectionRect_; }
    bool wasProportional() const { return wasProportional_; }
    bool isScaleToFit() const { return scaleToFit_; }
    int kPercent() const { return kPercent_; }
    // Where image units lie in the view's bounds (the drawing transform).
    kit::AffineTransform drawingTransform() const;

    bool acceptsFirstResponder() override { return true; }
    bool isOpaque() const override { return true; }
    void drawRect(kit::Rect dirtyRect) override;
    void resetCursorRects() override;
    void mouseDown(const kit::Event& e) override;
    void mouseDragged(const kit::Event& e) override;
    void mouseUp(const kit::Event& e) override;
    void flagsChanged(const kit::Event& e) override;
    void mouseDraggedUpdate(bool proportional, kit::Point p);

protected:
    void frameDidChange(kit::Rect oldFrame) override;

private:
    // A crop rectangle of at least one image unit each way.
    bool hasUsableSelection() const;
    kit::Point imagePointForEvent(const kit::Event& e) const;
    void invalidateResult();

    std::shared_ptr<kit::ImageRep> imageRep_;
    kit::AffineTransform iTransform_;
    bool hasSelection_ = false;
    bool mouseIsDown_ = false;
    bool scaleToFit_ = false;
    bool cropProportionally_ = false;
    bool wasProportional_ = false;
    bool isDragging_ = false;
    kit::Point downMouse_;
    kit::Point origin_;
    kit::Point lastMouseDrag_;
    kit::Point lastMousePosition_;
    kit::Point dragOffset_;
    kit::Rect selectionRect_;
    QBImageInfoPanel* imageInfoPanel_ = nullptr;
    int kPercent_ = 100;
    // The result drawn with scale to fit, kept until the crop or the
    // reduction changes.
    mutable std::shared_ptr<kit::ImageRep> resultCache_;
};
