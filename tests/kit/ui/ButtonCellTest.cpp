// A button cell's preferred size holds what it shows, so a row of cells in a
// layout does not clip a long title.
#include "kit/ui/ButtonCell.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(ButtonCellSize, ATitleFitsItsPreferredWidth)
{
    kit::ButtonCell cell(QStringLiteral("Insert Picture"));
    const int text = QFontMetrics(cell.font()).horizontalAdvance(cell.title());
    // Strictly wider than the bare text, so some room is left around it.
    EXPECT_GT(cell.sizeHint().width(), text);

    kit::ButtonCell shortCell(QStringLiteral("Crop"));
    EXPECT_LT(shortCell.sizeHint().width(), cell.sizeHint().width());
}

TEST(ButtonCellSize, AnImageWinsOverTheTitle)
{
    kit::ButtonCell cell(QStringLiteral("A rather long title for a cell"));
    cell.setImage(kit::Image(kit::Size(20, 16)));
    EXPECT_GE(cell.sizeHint().width(), 20);
    // The title is still set but must not count: the hint has to stay narrower than the title's
    // text while holding the 20 by 16 image.
    EXPECT_LT(cell.sizeHint().width(), QFontMetrics(cell.font()).horizontalAdvance(cell.title()));
    EXPECT_GE(cell.sizeHint().height(), 16);
}

TEST(ButtonCellSize, ALayoutRowGivesALongTitleItsRoom)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* longCell = new kit::ButtonCell(QStringLiteral("Insert Picture"), &row);
    auto* shortCell = new kit::ButtonCell(QStringLiteral("Crop"), &row);
    layout->addWidget(longCell);
    layout->addWidget(shortCell);
    row.resize(row.sizeHint());
    // The row is never shown, so the layout must be told to place its cells now. Without this the
    // widths read below would not yet come from the layout.
    layout->activate();
    EXPECT_GE(longCell->width(), QFontMetrics(longCell->font()).horizontalAdvance(longCell->title()));
}

} // namespace
