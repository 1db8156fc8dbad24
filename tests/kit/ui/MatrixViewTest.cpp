// The matrix view: places of cells in flipped and unflipped views, radio
// selection by mouse and arrow keys, the double action, tool tips per cell,
// and the temporary push button that a matrix lays over a cell's button.
#include "kit/ui/Event.h"
#include "kit/ui/ImageButtonCell.h"
#include "kit/ui/MatrixView.h"
#include "kit/ui/TemporaryPushButton.h"

#include <gtest/gtest.h>

namespace {

using kit::Point;
using kit::Rect;
using kit::Size;

// Keeps the sender of each action, so tests can check both how often an action was sent and by
// whom.
class Recorder : public kit::Responder {
public:
    Recorder()
    {
        registerAction(QStringLiteral("clicked:"), [this](const kit::Sender& s) { clicks.push_back(s.responder()); });
        registerAction(QStringLiteral("twice:"), [this](const kit::Sender& s) { doubles.push_back(s.responder()); });
    }
    std::vector<kit::Responder*> clicks;
    std::vector<kit::Responder*> doubles;
};

// Three rows and columns of cells, 90 by 40 with gaps of 10 and 5. A column therefore starts every
// 100 units and a row every 45, and the cells fill 290 by 130 of the 300 by 200 view. The points
// used in the tests follow from these numbers.
struct MatrixFixture : ::testing::Test {
    MatrixFixture() : matrix(Rect(0, 0, 300, 200))
    {
        matrix.setCellSize(Size(90, 40));
        matrix.setIntercellSpacing(Size(10, 5));
        matrix.renewRows(3, 3);
        // Cells made by renewRows start out disabled and would take no click.
        for (kit::ActionCell* cell : matrix.cells())
            cell->setEnabled(true);
        matrix.setTarget(&recorder);
        matrix.setAction(QStringLiteral("clicked:"));
        matrix.setDoubleAction(QStringLiteral("twice:"));
    }
    // A point of the matrix's bounds as the window sees it.
    Point base(Point p) const { return matrix.convertPointToView(p, nullptr); }
    // Sends a press and a release straight to the matrix. Mouse events carry window coordinates,
    // so the point is converted first and the matrix converts it back.
    void click(Point p, int count = 1)
    {
        matrix.mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, base(p), 0, count));
        matrix.mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, base(p), 0, count));
    }
    void key(int qtKey) { matrix.keyDown(kit::Event::keyEventForQtKey(kit::KeyDown, qtKey, 0)); }

    kit::MatrixView matrix;
    Recorder recorder;
};

TEST_F(MatrixFixture, CellFramesStartAtTheTopWhetherFlippedOrNot)
{
    EXPECT_EQ(matrix.cellFrameAtRow(0, 0), Rect(0, 0, 90, 40));
    // Row 1 starts at 40 + 5 = 45 and column 2 at 2 * (90 + 10) = 200.
    EXPECT_EQ(matrix.cellFrameAtRow(1, 2), Rect(200, 45, 90, 40));
    // Unflipped, y runs upwards but row 0 stays at the top. Its y is 200 - 40 = 160, and that of
    // row 1 is 200 - 45 - 40 = 115.
    matrix.setFlipped(false);
    EXPECT_EQ(matrix.cellFrameAtRow(0, 0), Rect(0, 160, 90, 40));
    EXPECT_EQ(matrix.cellFrameAtRow(1, 2), Rect(200, 115, 90, 40));
}

TEST_F(MatrixFixture, CellAtPointLeavesOutTheSpacingAndTheOutside)
{
    struct Case {
        bool flipped;
        Point p;
        int row;
        int column; // -1: no cell
    };
    // x 95 lies in the gap from 90 to 100 and y 44 in the gap from 40 to 45. The point (289, 129)
    // is just within the last cell, which ends at (290, 130). Unflipped, (205, 120) is 80 below
    // the top and so in row 1, which covers 45 to 85, while (5, 5) is 195 below the top and past
    // the last row.
    const Case cases[] = {
        {true, Point(5, 5), 0, 0},      {true, Point(95, 5), -1, -1},  {true, Point(105, 44), -1, -1},
        {true, Point(105, 46), 1, 1},   {true, Point(289, 129), 2, 2}, {true, Point(5, 140), -1, -1},
        {false, Point(5, 195), 0, 0},   {false, Point(5, 5), -1, -1},  {false, Point(205, 120), 1, 2},
        {true, Point(-1, 5), -1, -1},
    };
    for (const Case& c : cases) {
        matrix.setFlipped(c.flipped);
        // The row and column are compared only after a hit, so nothing is assumed about their
        // values after a miss.
        int row = -1;
        int column = -1;
        const bool hit = matrix.getRowColumnForPoint(c.p, &row, &column);
        EXPECT_EQ(hit, c.row >= 0) << c.p.x << "," << c.p.y;
        if (c.row >= 0) {
            EXPECT_EQ(row, c.row) << c.p.x << "," << c.p.y;
            EXPECT_EQ(column, c.column) << c.p.x << "," << c.p.y;
            EXPECT_EQ(matrix.cellAtPoint(c.p), matrix.cellAtRow(row, column));
        } else {
            EXPECT_EQ(matrix.cellAtPoint(c.p), nullptr);
        }
    }
}

TEST_F(MatrixFixture, AClickSelectsOneCellAndSendsTheAction)
{
    click(Point(105, 50));
    EXPECT_EQ(matrix.selectedRow(), 1);
    EXPECT_EQ(matrix.selectedColumn(), 1);
    EXPECT_EQ(matrix.selectedCell()->state(), 1);
    ASSERT_EQ(recorder.clicks.size(), 1u);
    // The matrix is the sender, not the cell; a target has to ask the matrix which cell was
    // clicked.
    EXPECT_EQ(recorder.clicks[0], &matrix);
    click(Point(5, 5));
    // Radio selection: choosing another cell must also switch off the state of the one before, not
    // only move the selection.
    EXPECT_EQ(matrix.cellAtRow(1, 1)->state(), 0);
    EXPECT_EQ(matrix.selectedCell(), matrix.cellAtRow(0, 0));
    EXPECT_EQ(matrix.selectedCells().size(), 1u);
    EXPECT_TRUE(recorder.doubles.empty());
}

TEST_F(MatrixFixture, ADisabledCellOrTheSpacingTakesNoClick)
{
    matrix.cellAtRow(0, 1)->setEnabled(false);
    click(Point(5, 5));
    // This point is in the disabled cell and the next one in the gap after column 0. Both leave
    // the selection and the count of actions as the first click made them.
    click(Point(105, 5));
    click(Point(95, 5));
    EXPECT_EQ(matrix.selectedCell(), matrix.cellAtRow(0, 0));
    EXPECT_EQ(recorder.clicks.size(), 1u);
}

TEST_F(MatrixFixture, ADoubleClickSendsTheDoubleAction)
{
    click(Point(205, 95));
    // A double click arrives as a click with count 1 followed by one with count 2, and only the
    // second may send the double action. Row 2 starts at 90, so y 95 is inside it.
    click(Point(205, 95), 2);
    ASSERT_EQ(recorder.doubles.size(), 1u);
    EXPECT_EQ(matrix.clickedCell(), matrix.cellAtRow(2, 2));
}

TEST_F(MatrixFixture, ArrowKeysMoveWithoutWrappingAndSkipDisabledCells)
{
    matrix.selectCellAtRow(0, 0);
    matrix.cellAtRow(0, 1)->setEnabled(false);
    struct Step {
        int key;
        int row;
        int column;
    };
    // The steps build on each other, so their order matters. The first Right passes the disabled
    // cell at column 1 and lands on column 2; the second finds no further cell and stays. Left and
    // Up at the first cell, and Down in the last row, also stay instead of wrapping.
    const Step steps[] = {
        {Qt::Key_Left, 0, 0}, {Qt::Key_Up, 0, 0},    {Qt::Key_Right, 0, 2}, {Qt::Key_Right, 0, 2},
        {Qt::Key_Down, 1, 2}, {Qt::Key_Down, 2, 2}, {Qt::Key_Down, 2, 2},  {Qt::Key_Left, 2, 1},
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(matrix.selectedRow(), s.row) << s.key;
        EXPECT_EQ(matrix.selectedColumn(), s.column) << s.key;
    }
}

TEST_F(MatrixFixture, ToolTipsBelongToCellsAndLeaveWithThem)
{
    matrix.setToolTip(QStringLiteral("first"), matrix.cellAtRow(0, 0));
    matrix.setToolTip(QStringLiteral("last"), matrix.cellAtRow(2, 2));
    EXPECT_EQ(matrix.toolTipAtPoint(Point(5, 5)), QStringLiteral("first"));
    EXPECT_EQ(matrix.toolTipAtPoint(Point(95, 5)), QString());
    EXPECT_EQ(matrix.toolTipAtPoint(Point(205, 95)), QStringLiteral("last"));
    // Row 2 is dropped together with its cell and tool tip. When the row is added again below, it
    // gets a new cell, so the old tip must not reappear at the same place.
    matrix.renewRows(2, 3);
    EXPECT_EQ(matrix.toolTipAtPoint(Point(5, 5)), QStringLiteral("first"));
    matrix.renewRows(3, 3);
    EXPECT_EQ(matrix.toolTipAtPoint(Point(205, 95)), QString());
}

TEST_F(MatrixFixture, RenewingKeepsCellsInTheirPlacesAndFillsNewOnes)
{
    kit::ActionCell* kept = matrix.cellAtRow(1, 1);
    // The selected cell is in the row that is about to go, so the selection must end up empty
    // instead of pointing at a removed cell.
    matrix.selectCellAtRow(2, 2);
    matrix.renewRows(2, 4);
    EXPECT_EQ(matrix.cellAtRow(1, 1), kept);
    EXPECT_EQ(matrix.selectedCell(), nullptr);
    ASSERT_NE(matrix.cellAtRow(1, 3), nullptr);
    EXPECT_FALSE(matrix.cellAtRow(1, 3)->isEnabled());
    matrix.sizeToCells();
    // The spacing counts only between cells: four columns have three gaps, which gives 390, and
    // two rows have one, which gives 85.
    EXPECT_EQ(matrix.frame().size, Size(4 * 90 + 3 * 10, 2 * 40 + 5));
    // Ownership of the cells passes to the caller, and the matrix is left without rows until they
    // are handed back.
    std::vector<std::unique_ptr<kit::ActionCell>> taken = matrix.takeAllCells();
    EXPECT_EQ(taken.size(), 8u);
    EXPECT_EQ(matrix.numberOfRows(), 0);
    // The eight cells come back as a single row. The first one is still enabled, unlike a newly
    // made cell, so the cells themselves were kept.
    matrix.addRowWithCells(std::move(taken));
    EXPECT_EQ(matrix.numberOfRows(), 1);
    EXPECT_EQ(matrix.cellAtRow(0, 0)->isEnabled(), true);
}

// The button covers 50 to 70 on both axes of its holder, and the tracking points are in the
// holder's coordinates: (55, 55) and (60, 60) are inside and (150, 150) is outside.
struct PushFixture : ::testing::Test {
    PushFixture() : holder(Rect(0, 0, 200, 200)), button(new kit::TemporaryPushButton(Rect(50, 50, 20, 20)))
    {
        holder.addSubview(button);
        button->setTarget(&recorder);
        button->setAction(QStringLiteral("clicked:"));
    }
    kit::View holder;
    kit::TemporaryPushButton* button;
    Recorder recorder;
};

TEST_F(PushFixture, TheActionGoesOnlyWhenReleasedInside)
{
    button->beginTracking(Point(55, 55));
    EXPECT_TRUE(button->cell().isHighlighted());
    // Leaving the button takes the highlight away but does not end the tracking; the place of the
    // release decides whether the action is sent.
    button->continueTracking(Point(150, 150));
    EXPECT_FALSE(button->cell().isHighlighted());
    EXPECT_FALSE(button->endTracking(Point(150, 150)));
    EXPECT_TRUE(recorder.clicks.empty());

    button->beginTracking(Point(55, 55));
    button->continueTracking(Point(150, 150));
    // Coming back inside arms the button again, so the release there sends the action once and
    // returns true.
    button->continueTracking(Point(60, 60));
    EXPECT_TRUE(button->endTracking(Point(60, 60)));
    EXPECT_EQ(recorder.clicks.size(), 1u);
    EXPECT_FALSE(button->cell().isHighlighted());
}

TEST(ImageButtonCellSize, ImageAndBorderWithinTheBounds)
{
    kit::ImageButtonCell cell(kit::Image(Size(20, 16)));
    cell.setBordered(false);
    EXPECT_EQ(cell.cellSizeForBounds(Rect(0, 0, 100, 100)), Size(20, 16));
    cell.setBordered(true);
    // The border adds 2 on each side, so 20 by 16 becomes 24 by 20.
    EXPECT_EQ(cell.cellSizeForBounds(Rect(0, 0, 100, 100)), Size(24, 20));
    // The size is limited to the bounds, even when the image does not fit in them.
    EXPECT_EQ(cell.cellSizeForBounds(Rect(0, 0, 10, 10)), Size(10, 10));
}

} // namespace

namespace {

TEST_F(MatrixFixture, ListModeSelectsToggleAndRanges)
{
    matrix.setMode(kit::MatrixMode::List);
    // Like click() of the fixture, but with modifier keys, which decide in list mode how the
    // selection changes.
    const auto clickWith = [this](Point p, kit::ModifierFlags mods) {
        matrix.mouseDown(kit::Event::mouseEvent(kit::LeftMouseDown, base(p), mods));
        matrix.mouseUp(kit::Event::mouseEvent(kit::LeftMouseUp, base(p), mods));
    };
    // Turns the selected cells into their positions in cells(), counted along the rows: row * 3 +
    // column. The order of selectedCells() is kept, so the comparisons below also check that it
    // follows the positions.
    const auto selectedIndexes = [this] {
        std::vector<int> out;
        const auto all = matrix.cells();
        for (kit::ActionCell* cell : matrix.selectedCells())
            out.push_back(int(std::find(all.begin(), all.end(), cell) - all.begin()));
        return out;
    };
    matrix.selectAll();
    EXPECT_EQ(selectedIndexes().size(), 9u);
    clickWith(Point(105, 46), 0); // row 1, column 1
    EXPECT_EQ(selectedIndexes(), (std::vector<int>{4}));
    // Shift extends from the cell clicked before, index 4, to index 2 * 3 + 0 = 6. The range
    // follows the reading order and is not a rectangle, so index 5 at the end of row 1 is
    // included.
    clickWith(Point(5, 90), kit::ShiftKeyMask); // row 2, column 0
    EXPECT_EQ(selectedIndexes(), (std::vector<int>{4, 5, 6}));
    // Command toggles the one cell, index 1 * 3 + 2 = 5, and leaves the rest of the selection
    // alone.
    clickWith(Point(205, 46), kit::CommandKeyMask); // row 1, column 2 off
    EXPECT_EQ(selectedIndexes(), (std::vector<int>{4, 6}));
    clickWith(Point(5, 5), kit::CommandKeyMask); // row 0, column 0 on
    EXPECT_EQ(selectedIndexes(), (std::vector<int>{0, 4, 6}));
    // The four clicks sent one action each, and the call of selectAll() sent none.
    EXPECT_EQ(recorder.clicks.size(), 4u);
    // A disabled cell stays out of selectAll.
    matrix.cells()[8]->setEnabled(false);
    matrix.cells()[8]->setState(0);
    matrix.selectAll();
    EXPECT_EQ(selectedIndexes().size(), 8u);
}

} // namespace
