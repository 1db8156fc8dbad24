/*
 * Lays out the Paper sheet beside an optional scrolling element strip and hands the focused design
 * to both. The constructor makes the subviews and gives each to its parent, keeping plain pointers
 * for later layout and document calls. A resize runs the same layout again. makeEditor wraps a
 * holder in a document host whose callback leads to setDocument.
 */
#include "printing/WFPaperViewHolder.h"

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "model/QBDesignDocument.h"
#include "printing/WFPrintPaperView.h"
#include "controls/QBDocEditorHost.h"
#include "controls/QBElementsViewHooks.h"
#include "kit/ui/ScrollView.h"

namespace {
constexpr float kSurroundWhite = 0.95f;
}

WFPaperViewHolder::WFPaperViewHolder(kit::Rect frame) : kit::View(frame)
{
    auto sheet = std::make_unique<WFPaperView>();
    sheet_ = sheet.get();
    addSubview(std::move(sheet));
    if (const auto& maker = QBElementsViewHooks::elementStripMaker()) {
        auto scroll = std::make_unique<kit::ScrollView>(kit::Rect(0, 0, kStripWidth, frame.height()));
        scroll->setHasHorizontalScroller(false);
        scroll->setHasVerticalScroller(true);
        const kit::Size content = scroll->contentView()->frame().size;
        std::unique_ptr<kit::View> strip = maker(kit::Rect(kit::ZeroPoint, content));
        // strip_ is taken before release() hands the strip on; a maker that returns nothing leaves
        // it null, with an empty scroll view still in place.
        strip_ = strip.get();
        if (strip)
            scroll->setDocumentView(strip.release());
        selectorScrollView_ = scroll.get();
        addSubview(std::move(scroll));
    }
    layout();
}

QBDocEditorHost* WFPaperViewHolder::makeEditor()
{
    auto* holder = new WFPaperViewHolder(kit::Rect(0, 0, 400, 300));
    QBDocEditorHost::Calls calls;
    calls.setDocument = [holder](const QBiAppDocumentPtr& document) {
        // A document of another kind casts to null, so the strip and the page are then given no
        // design.
        holder->setDocument(std::dynamic_pointer_cast<QBDesignDocument>(document));
    };
    return new QBDocEditorHost(std::unique_ptr<kit::View>(holder), std::move(calls));
}

void WFPaperViewHolder::layout()
{
    const kit::Rect b = bounds();
    const float strip = selectorScrollView_ ? kStripWidth : 0;
    if (selectorScrollView_)
        selectorScrollView_->setFrame(kit::Rect(b.minX(), b.minY(), strip, b.height()));
    // With bounds 400 wide the sheet gets 208 beside the 192 of the strip; below 192 its width
    // stops at 0.
    sheet_->setFrame(kit::Rect(b.minX() + strip, b.minY(), std::max(0.0f, b.width() - strip), b.height()));
}

void WFPaperViewHolder::resizeSubviewsWithOldSize(kit::Size)
{
    layout();
}

void WFPaperViewHolder::setDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    if (auto* shower = dynamic_cast<QBDesignShower*>(strip_))
        shower->showDesign(document);
    if (WFPrintPaperView* page = sheet_->printPaperView())
        page->setDocument(document);
}

void WFPaperViewHolder::drawRect(kit::Rect rect)
{
    kit::Color::calibratedWhite(kSurroundWhite).set();
    kit::BezierPath::fillRect(rect);
}
