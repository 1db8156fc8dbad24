#include "printing/WFPaperViewHolder.h"

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "printing/WFPrintPaperView.h"

namespace {
constexpr float kSurroundWhite = 0.95f;
}

WFPaperViewHolder::WFPaperViewHolder(kit::Rect frame) : kit::View(frame)
{
    auto sheet = std::make_unique<WFPaperView>();
    sheet_ = sheet.get();
    addSubview(std::move(sheet));
    layout();
}

void WFPaperViewHolder::layout()
{
    const kit::Rect b = bounds();
    sheet_->setFrame(kit::Rect(b.minX() + kStripWidth, b.minY(), std::max(0.0f, b.width() - kStripWidth), b.height()));
}

void WFPaperViewHolder::resizeSubviewsWithOldSize(kit::Size)
{
    layout();
}

void WFPaperViewHolder::setDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    if (WFPrintPaperView* page = sheet_->printPaperView())
        page->setDocument(document);
}

void WFPaperViewHolder::drawRect(kit::Rect rect)
{
    kit::Color::calibratedWhite(kSurroundWhite).set();
    kit::BezierPath::fillRect(rect);
}
