// A paper row of the favourites editor: its box is on while the paper's name
// is a favourite.
#pragma once

#include "kit/ui/CheckListView.h"
#include "printing/WFPrintPaper.h"

class QBLabelCellPaper : public kit::CheckRow {
public:
    static QBLabelCellPaper* cellForPaperName(const WFPrintPaperPtr& paper, bool favourite);
    QBLabelCellPaper(const WFPrintPaperPtr& paper, bool favourite);

    QString paperName() const { return objectValue().toString(); }
    const WFPrintPaperPtr& paper() const { return paper_; }

private:
    WFPrintPaperPtr paper_;
};
