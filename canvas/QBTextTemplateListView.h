// The text-template list beside the canvas: one column of template previews,
// one of them selected. A click selects; every selection, none (-1)
// included, is reported to the delegate callback unless the list is
// disabled.
#pragma once

#include "kit/ui/View.h"

#include <QImage>
#include <functional>
#include <vector>

class QBTextTemplateListView : public kit::View {
public:
    static constexpr float kSpacing = 4.0f;

    explicit QBTextTemplateListView(kit::Rect frame = kit::Rect{});

    bool isFlipped() const override { return true; }

    void setImageSize(kit::Size size) { imageSize_ = size; }
    kit::Size imageSize() const { return imageSize_; }
    // Replaces every image; then selects `index` when it is -1 or more.
    void setImages(const std::vector<QImage>& images, int index);
    int numberOfImages() const { return int(images_.size()); }
    // Unless disabled: selects (an index outside the list selects none),
    // scrolls to it, redisplays and tells the delegate.
    void select(int index);
    int selectedIndex() const { return selected_; }
    void enable() { enabled_ = true; }
    void disable() { enabled_ = false; }
    bool isEnabled() const { return enabled_; }
    // The delegate callback.
    void setDidSelect(std::function<void(int)> didSelect) { didSelect_ = std::move(didSelect); }

    // The cell of an index, in this view's flipped space.
    kit::Rect cellRect(int index) const;
    // The index under a point of this view's space, or -1.
    int indexAt(kit::Point point) const;
    // Height for the images at the width.
    void sizeToFit();

    void drawRect(kit::Rect dirtyRect) override;
    void mouseDown(const kit::Event& event) override;
    bool acceptsFirstMouse(const kit::Event*) override { return true; }

private:
    std::vector<QImage> images_;
    kit::Size imageSize_{128, 128};
    int selected_ = -1;
    bool enabled_ = true;
    std::function<void(int)> didSelect_;
};
