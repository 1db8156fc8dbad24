// A cell of the booklet page list: one picture scaled to fit its frame,
// on the selection colour while selected.
#pragma once

#include "kit/ui/ActionCell.h"

#include <functional>
#include <memory>

namespace kit {
class ImageRep;
}

class QBImageRepCell : public kit::ActionCell {
public:
    explicit QBImageRepCell(const std::shared_ptr<kit::ImageRep>& rep = nullptr);

    void setImageRep(const std::shared_ptr<kit::ImageRep>& rep) { imageRep_ = rep; }
    const std::shared_ptr<kit::ImageRep>& imageRep() const { return imageRep_; }
    // Whether the picture is the page itself (a one-page PDF), not the
    // placeholder shown until it is made.
    bool hasPage() const;

    void drawInteriorWithFrame(const kit::Rect& frame, kit::View* view) override;
    void drawWithFrame(const kit::Rect& frame, kit::View* view) override { drawInteriorWithFrame(frame, view); }

    // Runs `draw` with the space turned upright over `place` when the view is
    // flipped, so that pictures drawn into `place` stand upright.
    static void drawUpright(const kit::Rect& place, const kit::View* view, const std::function<void()>& draw);
    // The picture's place in the frame: scaled to fit 2 points in, centred.
    static kit::Rect pictureRectInFrame(kit::Size picture, const kit::Rect& frame);

private:
    std::shared_ptr<kit::ImageRep> imageRep_;
};
