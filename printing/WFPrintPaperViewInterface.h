// The sheet view of the Paper function: its current paper and its slots.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class WFPrintLabelViewInterface;
class WFPrintPaper;

class WFPrintPaperViewInterface {
public:
    virtual ~WFPrintPaperViewInterface() = default;

    // The name of the current paper, or none when there is no paper.
    virtual std::optional<QString> printPaperName() const = 0;
    // The slot views of the current paper, in paper order.
    virtual std::vector<std::shared_ptr<WFPrintLabelViewInterface>> printLabelViews() = 0;

    // The current paper, and putting a paper (or none) on the page.
    virtual std::shared_ptr<WFPrintPaper> printPaper() const { return nullptr; }
    virtual void setPrintPaper(const std::shared_ptr<WFPrintPaper>& paper) {}
};
