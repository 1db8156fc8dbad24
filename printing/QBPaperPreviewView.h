// A small picture of a paper's page: white, framed, with the outline of
// every slot. It draws at any size into an image for the favourites editor.
#pragma once

#include "kit/ui/View.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintPaper.h"

#include <QImage>
#include <memory>
#include <vector>

class QBPaperPreviewView : public kit::View {
public:
    explicit QBPaperPreviewView(kit::Rect frame = kit::Rect{});
    ~QBPaperPreviewView() override;

    // Takes the paper's page size as frame and bounds size and makes one
    // slot view per slot.
    void setPrintPaper(const WFPrintPaperPtr& paper);
    const WFPrintPaperPtr& printPaper() const { return printPaper_; }
    const std::vector<std::shared_ptr<WFPrintLabelView>>& printLabelViews() const { return printLabelViews_; }

    void drawRect(kit::Rect rect) override;
    // Draws the page scaled into `rect` of the current context: the smaller
    // of the two ratios, from the left edge, centred vertically when there
    // is height to spare, grey (white 0.8) around it.
    void drawInRect(kit::Rect rect);

    // An image of `size` pixels (one point each) of the paper's page; a null
    // image for an empty size. Main thread (slot views are views).
    static QImage pageImageForPaper(const WFPrintPaperPtr& paper, QSize size);

private:
    WFPrintPaperPtr printPaper_;
    std::vector<std::shared_ptr<WFPrintLabelView>> printLabelViews_;
};
