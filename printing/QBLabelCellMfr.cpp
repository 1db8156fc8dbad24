/*
 * Builds a maker row whose shown text may be formatted or replaced, while its object value keeps
 * the raw name.
 */
#include "printing/QBLabelCellMfr.h"

#include "printing/QBPlainPaperLocFormatter.h"

QBLabelCellMfr* QBLabelCellMfr::cellForMfrName(const QString& manufacturer, int checkValue, const QString& title)
{
    return new QBLabelCellMfr(manufacturer, checkValue, title);
}

QBLabelCellMfr::QBLabelCellMfr(const QString& manufacturer, int checkValue, const QString& title)
    : kit::CheckRow(title.isEmpty()
                        ? QBPlainPaperLocFormatter::plainPaperLocFormatter().stringForObjectValue(manufacturer).value_or(manufacturer)
                        : title,
                    true, checkValue)
{
    // manufacturer() reads this back, so it must be the raw name, not the title.
    setObjectValue(manufacturer);
}
