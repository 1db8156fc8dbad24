// The Paper function's editor in the document host: the element strip in a
// scroll view beside the sheet (once the strip's maker is installed); the
// sheet fills the rest.
#pragma once

#include "kit/ui/View.h"
#include "printing/WFPaperView.h"
#include "printing/WFPaperViewHolderInterface.h"

class QBDocEditorHost;
namespace kit {
class ScrollView;
}

class WFPaperViewHolder : public kit::View, public WFPaperViewHolderInterface {
public:
    // The width kept for the element strip and its vertical scroller.
    static constexpr float kStripWidth = 192;

    explicit WFPaperViewHolder(kit::Rect frame = kit::Rect());

    // The Paper editor as the document host installs it: a fresh holder in a
    // view host that hands it the focused design.
    static QBDocEditorHost* makeEditor();

    WFPaperView* paperView() const { return sheet_; }
    // The element strip, or none when no maker is installed.
    kit::View* elementSelectorView() const { return strip_; }
    kit::ScrollView* selectorScrollView() const { return selectorScrollView_; }
    // The focused design goes to the strip and to the page.
    void setDocument(const std::shared_ptr<QBDesignDocument>& document) override;

    void drawRect(kit::Rect rect) override;
    bool isOpaque() const override { return true; }
    void resizeSubviewsWithOldSize(kit::Size oldSize) override;

private:
    void layout();
    WFPaperView* sheet_ = nullptr;
    kit::View* strip_ = nullptr;
    kit::ScrollView* selectorScrollView_ = nullptr;
};
