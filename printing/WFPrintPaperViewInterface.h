// The sheet view of the Paper function: its current paper and its slots.
#pragma once

#include <QString>
#include <optional>
#include <vector>

class WFPrintLabelViewInterface;

class WFPrintPaperViewInterface {
public:
    virtual ~WFPrintPaperViewInterface() = default;

    // The name of the current paper, or none when there is no paper.
    virtual std::optional<QString> printPaperName() const = 0;
    // The slot views of the current paper, in paper order.
    virtual std::vector<WFPrintLabelViewInterface*> printLabelViews() = 0;
};
