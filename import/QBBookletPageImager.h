// One page of a PDF as a view at the origin, so that the PDF of its frame is
// a one-page PDF of that page alone (vectors stay vectors).
#pragma once

#include "kit/ui/View.h"

#include <memory>

namespace kit {
class ImageRep;
}

class QBBookletPageImager : public kit::View {
public:
    // The origin is always (0, 0), whatever the frame says.
    explicit QBBookletPageImager(kit::Rect frame);

    // A representation set to the page to draw.
    void setPDFRep(const std::shared_ptr<kit::ImageRep>& rep) { pdfRep_ = rep; }
    // A one-page PDF of the frame; none without a page.
    std::shared_ptr<kit::ImageRep> createPDFImageRep();
    void drawRect(kit::Rect dirtyRect) override;

    // The page of the PDF as a one-page PDF of its own, or none.
    static std::shared_ptr<kit::ImageRep> onePagePDF(const std::shared_ptr<kit::ImageRep>& pdf, int page);

private:
    std::shared_ptr<kit::ImageRep> pdfRep_;
};
