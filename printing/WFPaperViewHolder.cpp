#include "printing/WFPaperViewHolder.h"

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "model/QBDesignDocument.h"
#include "printing/WFPrintPaperView.h"
#include "controls/QBDocEditorHost.h"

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

QBDocEditorHost* WFPaperViewHolder::makeEditor()
{
    auto* holder = new WFPaperViewHolder(kit::Rect(0, 0, 400, 300));
    QBDocEditorHost::Calls calls;
    calls.setDocument = [holder](const QBiAppDocumentPtr& document) {
        holder->setDocument(std::dynamic_pointer_cast<QBDesignDocument>(document));
    };
    return new QBDocEditorHost(std::unique_ptr<kit::View>(holder), std::move(calls));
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
