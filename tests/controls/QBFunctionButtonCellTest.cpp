/*
 * Exercises buttons that join into one strip: each finds from its matrix and the neighbouring
 * matrices whether it is an end or a middle piece, then draws its cap and a repeated middle
 * picture to match. The pictures are shared by the whole class, so drawing tests set plain colours
 * through CapsScope and read single pixels; the colour tells which picture was used. Other tests
 * cover the look of an absent function, locking by double click, and a menu variant that opens
 * after a hold and sends its own action.
 */
#include "controls/QBFunctionButtonCell.h"
#include "controls/QBFunctionButtonMenuCell.h"
#include "controls/QBMatrix.h"

#include "kit/ui/Timer.h"

#include <QPainter>

using namespace kit;

namespace {

QImage solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// Caps of plain colours: ends 4 wide, the middle `middleWidth` wide, 10 high.
QBFunctionButtonCell::CapImages caps(int middleWidth)
{
    // Three looks: the names without a suffix are the normal one, those ending in m the pressed
    // one, and those ending in ml the locked one.
    QBFunctionButtonCell::CapImages c;
    c.leftCell = solid(4, 10, Qt::red);
    c.rightCell = solid(4, 10, Qt::blue);
    // A width of 0 gives a null image, which stands for a missing middle picture.
    c.centerCell = middleWidth > 0 ? solid(middleWidth, 10, Qt::green) : QImage();
    c.leftCellm = solid(4, 10, Qt::darkRed);
    c.rightCellm = solid(4, 10, Qt::darkBlue);
    c.centerCellm = middleWidth > 0 ? solid(middleWidth, 10, Qt::darkGreen) : QImage();
    c.leftCellml = solid(4, 10, Qt::magenta);
    c.rightCellml = solid(4, 10, Qt::cyan);
    c.centerCellml = middleWidth > 0 ? solid(middleWidth, 10, Qt::yellow) : QImage();
    return c;
}

// Starts from white, which is none of the cap colours, so a white pixel in the result is one that
// no cap or fill has covered.
QImage render(QBFunctionButtonCell& cell, QWidget* view, int width = 30)
{
    QImage out(width, 10, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    cell.drawWithFrame(p, Rect(0, 0, float(width), 10), view);
    return out;
}

// The cap pictures are static, so one test's choice would reach the next. The destructor sets the
// caps with a middle of 6, whatever was in place before.
struct CapsScope {
    explicit CapsScope(int middleWidth) { QBFunctionButtonCell::setCapImages(caps(middleWidth)); }
    ~CapsScope() { QBFunctionButtonCell::setCapImages(caps(6)); }
};

} // namespace

TEST(QBFunctionButtonCell, PlaceInTheRow)
{
    QWidget row;
    QBMatrix wide(&row);
    wide.renewRows(1, 3);
    std::vector<QBFunctionButtonCell*> cells;
    for (int c = 0; c < 3; ++c) {
        cells.push_back(new QBFunctionButtonCell(QStringLiteral("f")));
        wide.putCell(cells.back(), 0, c);
    }
    // view is the widget the cell is told it is drawn in; single is the flag expected back through
    // the first argument of centerLeftRight().
    struct Case { QBFunctionButtonCell* cell; QWidget* view; int place; bool single; };
    QWidget bar;
    std::vector<QBMatrix*> singles;
    std::vector<QBFunctionButtonCell*> singleCells;
    // Here each button has a matrix of its own, so its place can only come from the order of the
    // matrices within bar.
    for (int i = 0; i < 3; ++i) {
        singles.push_back(new QBMatrix(&bar));
        singles.back()->renewRows(1, 1);
        singleCells.push_back(new QBFunctionButtonCell(QStringLiteral("s")));
        singles.back()->putCell(singleCells.back(), 0, 0);
    }
    QBFunctionButtonCell loose(QStringLiteral("loose"));
    const std::vector<Case> cases = {
        {cells[0], &wide, QBFunctionButtonCell::LeftEnd, true},
        {cells[1], &wide, QBFunctionButtonCell::Middle, true},
        {cells[2], &wide, QBFunctionButtonCell::RightEnd, true},
        {singleCells[0], singles[0], QBFunctionButtonCell::RightEnd, false},   // the first subview
        {singleCells[1], singles[1], QBFunctionButtonCell::Middle, false},
        {singleCells[2], singles[2], QBFunctionButtonCell::LeftEnd, false},
        {&loose, &loose, QBFunctionButtonCell::Middle, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Starts as the opposite of the expected value, so the check fails if the call leaves it
        // unwritten.
        bool single = !cases[i].single;
        EXPECT_EQ(cases[i].cell->centerLeftRight(&single, cases[i].view), cases[i].place) << i;
        EXPECT_EQ(single, cases[i].single) << i;
    }
}

TEST(QBFunctionButtonCell, CapsAndMiddleFill)
{
    CapsScope scope(6);
    QWidget bar;
    std::vector<QBMatrix*> m;
    std::vector<QBFunctionButtonCell*> c;
    for (int i = 0; i < 3; ++i) {
        m.push_back(new QBMatrix(&bar));
        m.back()->renewRows(1, 1);
        // An empty title, so that no letters cover the pixels that are read.
        c.push_back(new QBFunctionButtonCell(QStringLiteral("")));
        m.back()->putCell(c.back(), 0, 0);
    }
    // The last subview is the left end: its cap, then the fill.
    QImage left = render(*c[2], m[2]);
    // The red cap takes columns 0 to 3, and green runs from 4 to the far edge without a second
    // cap, as the strip goes on in the next button.
    EXPECT_EQ(left.pixelColor(0, 5), QColor(Qt::red));
    EXPECT_EQ(left.pixelColor(3, 5), QColor(Qt::red));
    EXPECT_EQ(left.pixelColor(4, 5), QColor(Qt::green));
    EXPECT_EQ(left.pixelColor(29, 5), QColor(Qt::green));
    // The first subview is the right end; its fill runs 2 points into the cap.
    QImage right = render(*c[0], m[0]);
    // A cap 4 wide takes columns 26 to 29 of the 30. The fill covers 26 and 27, which leaves 28
    // and 29 blue.
    EXPECT_EQ(right.pixelColor(28, 5), QColor(Qt::blue));
    EXPECT_EQ(right.pixelColor(29, 5), QColor(Qt::blue));
    EXPECT_EQ(right.pixelColor(27, 5), QColor(Qt::green));
    EXPECT_EQ(right.pixelColor(0, 5), QColor(Qt::green));
    // Pressed and locked looks.
    c[1]->setState(OnState);
    EXPECT_EQ(render(*c[1], m[1]).pixelColor(15, 5), QColor(Qt::darkGreen));

    // Each piece advances by the picture's width less 2, and with firstWhole the first one counts
    // at full width. A middle of 3 over 5 points gives 3 + 1 + 1, so three pieces. A picture 2
    // wide would advance by 0 and never reach the end, so not even a first piece is drawn.
    struct Fill { int middleWidth; float width; bool firstWhole; int pieces; };
    const std::vector<Fill> fills = {
        {6, 20, true, 5},    // 6, then 4, 4, 4 and 2
        {6, 20, false, 5},   // 4 x 5
        {6, 6, true, 1},
        {3, 5, true, 3},     // 3, then 1 and 1
        {6, 0, true, 0},
        {6, -4, true, 0},
        {2, 20, true, 0},    // cannot advance: nothing
        {1, 20, false, 0},
    };
    for (const Fill& f : fills) {
        QImage out(40, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&out);
        // Only the returned count matters; out is not filled beforehand, so its pixels mean
        // nothing.
        EXPECT_EQ(QBFunctionButtonCell::fillMiddle(p, solid(f.middleWidth, 10, Qt::green), 0, 0, f.width, f.firstWhole),
                  f.pieces)
            << f.middleWidth << " " << f.width;
    }
}

TEST(QBFunctionButtonCell, NarrowOrMissingMiddleDrawsOnlyTheEnds)
{
    // Widths 2 and 1 leave nothing to advance by, and 0 is a null picture. In each case the fill
    // is left out and the centre stays white.
    for (int middle : {2, 1, 0}) {
        CapsScope scope(middle);
        QBFunctionButtonCell cell(QStringLiteral(""));
        cell.setWideButton(true);   // not single: fills
        const QImage img = render(cell, &cell);   // outside a matrix: a middle button
        EXPECT_EQ(img.pixelColor(15, 5), QColor(Qt::white)) << middle;
    }
}

TEST(QBFunctionButtonCell, AbsentFunctionIsDimmedAndMirrored)
{
    CapsScope scope(6);
    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    QPainter(&picture).fillRect(0, 0, 10, 5, Qt::red);   // red on top
    QBFunctionButtonCell cell{Image(picture)};
    cell.setBordered(false);
    cell.setIsPresent(false);
    QImage out(30, 10, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&out);
        cell.drawInteriorWithFrame(p, Rect(0, 0, 30, 10), &cell);
    }
    const QColor top = out.pixelColor(15, 1);
    const QColor bottom = out.pixelColor(15, 8);
    // Half opacity over white turns blue (0, 0, 255) into about (127, 127, 255) and red into about
    // (255, 127, 127). The channel at 255 tells which half is seen, the one near 127 shows the
    // dimming.
    EXPECT_NEAR(top.blue(), 255, 2);     // mirrored: blue now on top
    EXPECT_NEAR(top.red(), 127, 3);      // at half opacity over white
    EXPECT_NEAR(bottom.red(), 255, 2);
    EXPECT_NEAR(bottom.green(), 127, 3);

    // Present, or switched on: drawn as it is.
    cell.setIsPresent(true);
    out.fill(Qt::white);
    {
        QPainter p(&out);
        cell.drawInteriorWithFrame(p, Rect(0, 0, 30, 10), &cell);
    }
    EXPECT_EQ(out.pixelColor(15, 1), QColor(Qt::red));
}

TEST(QBFunctionButtonCell, LockingFollowsTheMouseUp)
{
    CapsScope scope(6);
    QBMatrix matrix;
    matrix.renewRows(1, 1);
    auto* cell = new QBFunctionButtonCell(QStringLiteral("f"));
    cell->setAllowsLocking(true);
    matrix.putCell(cell, 0, 0);
    matrix.mouseDown(Point(5, 5), 1);
    matrix.mouseUp(Point(5, 5), 1);
    // One click does not lock even though locking is allowed; it takes the press and release with
    // a click count of 2.
    EXPECT_FALSE(cell->isLocked());
    matrix.mouseDown(Point(5, 5), 2);
    matrix.mouseUp(Point(5, 5), 2);
    EXPECT_TRUE(cell->isLocked());
    // The locked look.
    cell->setWideButton(true);
    // A left cap would still be magenta at column 2, so yellow shows the locked middle picture and
    // no cap.
    EXPECT_EQ(render(*cell, &matrix).pixelColor(2, 1), QColor(Qt::yellow));   // clear of the title
    cell->setState(OffState);
    EXPECT_FALSE(cell->isLocked());
}

namespace {
class TestFunctionMenuCell : public QBFunctionButtonMenuCell {
public:
    using QBFunctionButtonMenuCell::QBFunctionButtonMenuCell;
    std::shared_ptr<MenuItem> choice;
    int shown = 0;
protected:
    // Answers at once with the preset item, so the choice is complete when the clock's advance()
    // returns.
    std::shared_ptr<MenuItem> trackMenu(Menu&, const QRect&) override
    {
        ++shown;
        return choice;
    }
};
class OwnTarget : public Responder {
public:
    int calls = 0;
    // Registers the cell's own action only, so calls does not count the menu item's.
    OwnTarget() { registerAction(QStringLiteral("functionChosen:"), [this](const Sender&) { ++calls; }); }
};
} // namespace

TEST(QBFunctionButtonMenuCell, HoldChoosesAndSendsTheOwnAction)
{
    ManualTimerClock clock;
    // The base needs a transparent half: the chosen picture goes beneath it and would otherwise be
    // hidden.
    QImage base(16, 16, QImage::Format_ARGB32_Premultiplied);
    base.fill(Qt::transparent);
    QPainter(&base).fillRect(0, 0, 16, 8, Qt::black);   // top half opaque
    TestFunctionMenuCell cell{Image(base)};
    cell.awakeFromNib();
    OwnTarget target;
    cell.setTarget(&target);
    cell.setAction(QStringLiteral("functionChosen:"));
    auto menu = Menu::create();
    auto item = menu->addItemWithTitle(QStringLiteral("Red"), QStringLiteral("unused:"));
    item->setImage(solid(16, 16, Qt::red));
    cell.setMenu(menu);
    cell.choice = item;

    // There is no matrix here, so the test drives the tracking by hand and the cell serves as its
    // own view.
    EXPECT_TRUE(cell.startTrackingAt(Point(1, 1), &cell));
    clock.advance(0.3);
    EXPECT_EQ(cell.shown, 1);
    EXPECT_EQ(cell.selectedItem(), item);
    EXPECT_EQ(item->state(), OffState);   // this variant leaves the item's state alone
    // The item's action is unused:, so this one call is the cell's functionChosen:.
    EXPECT_EQ(target.calls, 1);
    // The chosen picture under the base: red shows through the transparent half.
    const QImage img = cell.image().bitmap();
    EXPECT_EQ(img.pixelColor(8, 12), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(8, 3), QColor(Qt::black));

    // Released before the hold: no menu.
    EXPECT_TRUE(cell.startTrackingAt(Point(1, 1), &cell));
    // Stopping has to cancel the pending hold, or the second that follows would open the menu
    // again.
    cell.stopTracking(Point(1, 1), Point(1, 1), &cell, true);
    clock.advance(1);
    EXPECT_EQ(cell.shown, 1);
}
