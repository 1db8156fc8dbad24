/*
 * Builds a paper row that shows the formatted name, or the raw one when the formatter gives none.
 */
#include "printing/QBLabelCellPaper.h"

#include "printing/QBPlainPaperLocFormatter.h"

QBLabelCellPaper* QBLabelCellPaper::cellForPaperName(const WFPrintPaperPtr& paper, bool favourite)
{
    return paper ? new QBLabelCellPaper(paper, favourite) : nullptr;
}

// The paper is dereferenced here, so it must not be null; cellForPaperName checks that first.
QBLabelCellPaper::QBLabelCellPaper(const WFPrintPaperPtr& paper, bool favourite)
    : kit::CheckRow(QBPlainPaperLocFormatter::plainPaperLocFormatter().stringForObjectValue(paper->name()).value_or(paper->name()),
                    true, favourite ? kOn : kOff),
      paper_(paper)
{
    setObjectValue(paper->name());
    setRepresentedObject(paper->name());
}
