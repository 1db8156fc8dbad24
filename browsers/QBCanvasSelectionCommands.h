// The design canvas's commands on selected items (arranging, locking,
// aligning, zooming, the grid, the clipboard's cut and copy, select all):
// they mean nothing where there are no items to select, so the element grid
// and the Factory refuse them in their menu validation.
#pragma once

#include <QString>

class QBCanvasSelectionCommands {
public:
    static bool contains(const QString& action);
};
