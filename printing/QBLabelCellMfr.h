// A manufacturer row of the favourites editor: its box is on when all of the
// maker's papers are favourites, off when none is, mixed otherwise.
#pragma once

#include "kit/ui/CheckListView.h"

class QBLabelCellMfr : public kit::CheckRow {
public:
    // Shown through the plain-paper formatter, or as `title` when given.
    static QBLabelCellMfr* cellForMfrName(const QString& manufacturer, int checkValue, const QString& title = {});
    QBLabelCellMfr(const QString& manufacturer, int checkValue, const QString& title);

    QString manufacturer() const { return objectValue().toString(); }
};
