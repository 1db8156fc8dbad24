/*
 * Turns one page of a PDF into a PDF of its own: onePagePDF selects the page on a copy and sizes a
 * view to its box, and createPDFImageRep records what drawRect draws there.
 */
#include "import/QBBookletPageImager.h"

#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"

QBBookletPageImager::QBBookletPageImager(kit::Rect frame) : kit::View(kit::Rect(kit::ZeroPoint, frame.size)) {}

std::shared_ptr<kit::ImageRep> QBBookletPageImager::createPDFImageRep()
{
    if (!pdfRep_)
        return nullptr;
    const QByteArray pdf = dataWithPDFInsideRect(frame());
    return pdf.isEmpty() ? nullptr : kit::ImageRep::imageRepWithData(pdf);
}

void QBBookletPageImager::drawRect(kit::Rect)
{
    if (!pdfRep_) {
        kit::Color::whiteColor().setFill();
        kit::rectFill(bounds());
        return;
    }
    // The page's box, wherever the page puts it, lands on the frame.
    const kit::Rect box = pdfRep_->bounds();
    kit::AffineTransform t;
    // A box at (10, 20) is shifted by (-10, -20), so its corner falls on the view's origin.
    t.translate(-box.origin.x, -box.origin.y);
    t.concat();
    pdfRep_->draw();
}

std::shared_ptr<kit::ImageRep> QBBookletPageImager::onePagePDF(const std::shared_ptr<kit::ImageRep>& pdf, int page)
{
    if (!pdf || !pdf->isPDF() || page < 0 || page >= pdf->pageCount())
        return nullptr;
    // The page is chosen on a copy, leaving the caller's current page alone.
    std::shared_ptr<kit::ImageRep> copy = pdf->copy();
    copy->setCurrentPage(page);
    const kit::Rect box = copy->bounds();
    if (box.isEmpty())
        return nullptr;
    copy->setSize(box.size);
    QBBookletPageImager imager(box);
    imager.setPDFRep(copy);
    return imager.createPDFImageRep();
}
