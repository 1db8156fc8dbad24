/*
 * Exercises a button cell that lets its matrix send the action on a quick click and pops up a menu
 * when held. The fixture joins a matrix, two cells, a menu and a recording target under a
 * hand-driven clock, so a test presses through the matrix, moves time on and reads which action
 * arrived. The pop-up is replaced by a preset answer, so a choice runs through without a user.
 * Further tests cover the composed picture, locking, dragging and tool tips, and the last two
 * measure a real QMenu after widening.
 */
#include "controls/QBButtonMenuCell.h"
#include "controls/QBMatrix.h"

#include "kit/ui/Timer.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>

using namespace kit;

namespace {

QImage solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// A menu button whose menu "shows" by answering a preset choice.
class TestMenuCell : public QBButtonMenuCell {
public:
    using QBButtonMenuCell::QBButtonMenuCell;
    int menusShown = 0;
    // The item the next pop-up answers with; null stands for a menu dismissed without a choice.
    std::shared_ptr<MenuItem> choice;
    std::vector<std::pair<QString, QString>> performed;   // action, sender title
protected:
    // Returns at once instead of waiting for a user, so the choice has been acted on by the time
    // popupMenu() or the clock's advance() returns.
    std::shared_ptr<MenuItem> trackMenu(Menu&, const QRect&) override
    {
        ++menusShown;
        return choice;
    }
};

// Records the actions it receives, in order. The handlers hold a pointer to this object, so it has
// to stay where it was built.
class Target : public Responder {
public:
    std::vector<std::pair<QString, QString>> calls;   // action, sender title or "matrix"
    explicit Target(const QStringList& actions)
    {
        // The handler takes its own copy of the name, as the list may be gone when the action
        // arrives.
        for (const QString& a : actions)
            registerAction(a, [this, a](const Sender& s) {
                // A sender without a menu item is recorded as the matrix; this is how the tests
                // tell a click from a menu choice.
                calls.emplace_back(a, s.item() ? s.item()->title() : QStringLiteral("matrix"));
            });
    }
};

// One 32-point menu button in a one-by-two matrix with a plain button.
struct MatrixFixture {
    // Declared first, so it is in place before the matrix and the cells are made and is destroyed
    // after the matrix.
    ManualTimerClock clock;
    QBMatrix matrix;
    TestMenuCell* cell = new TestMenuCell(Image(solid(32, 32, Qt::white)));
    QBButtonMenuCell* plain = new QBButtonMenuCell(Image(solid(32, 32, Qt::white)));
    Target target{{"matrixClicked:", "circle:", "square:"}};
    std::shared_ptr<Menu> menu = Menu::create();
    std::shared_ptr<MenuItem> circle, square, bare;
    MatrixFixture()
    {
        matrix.renewRows(1, 2);
        matrix.setCellSize(QSize(32, 32));
        matrix.putCell(cell, 0, 0);
        matrix.putCell(plain, 0, 1);
        matrix.sizeToCells();
        matrix.setAction(QStringLiteral("matrixClicked:"));
        matrix.setTarget(&target);
        circle = menu->addItemWithTitle(QStringLiteral("Circle"), QStringLiteral("circle:"));
        circle->setImage(solid(8, 8, Qt::red));
        square = menu->addItemWithTitle(QStringLiteral("Square"), QStringLiteral("square:"));
        square->setImage(solid(8, 8, Qt::blue));
        // Has the same action as Square but no picture, so a test can see whether its own action
        // or that of an earlier item is sent.
        bare = menu->addItemWithTitle(QStringLiteral("No picture"), QStringLiteral("square:"));
        cell->setMenu(menu);
        // Menu choices go to the same target as the matrix's action, so one record shows both in
        // sequence.
        cell->setTarget(&target);
    }
    QColor pixel(int x, int y) const { return cell->image().bitmap().pixelColor(x, y); }
};

} // namespace

TEST(QBButtonMenuCell, QuickClickSendsTheMatrixActionWithoutAMenu)
{
    MatrixFixture f;
    f.matrix.mouseDown(Point(10, 10));
    EXPECT_TRUE(f.cell->hasPendingPopupTimer());
    // 0.2 s is short of the hold time. The release must cancel the timer, or the further 1.0 s
    // below would bring up the menu.
    f.clock.advance(0.2);
    f.matrix.mouseUp(Point(10, 10));
    EXPECT_FALSE(f.cell->hasPendingPopupTimer());
    f.clock.advance(1.0);
    EXPECT_EQ(f.cell->menusShown, 0);
    ASSERT_EQ(f.target.calls.size(), 1u);
    EXPECT_EQ(f.target.calls[0], std::make_pair(QStringLiteral("matrixClicked:"), QStringLiteral("matrix")));
    EXPECT_FALSE(f.cell->isHighlighted());
}

TEST(QBButtonMenuCell, HoldingShowsTheMenuAndChoosingActs)
{
    MatrixFixture f;
    const QImage before = f.cell->image().bitmap();
    f.cell->choice = f.circle;
    f.matrix.mouseDown(Point(10, 10));
    f.clock.advance(0.249);
    EXPECT_EQ(f.cell->menusShown, 0);
    // The clock now stands at 0.251 s, so the hold time lies between 0.249 s and this.
    f.clock.advance(0.002);
    EXPECT_EQ(f.cell->menusShown, 1);
    EXPECT_EQ(f.cell->selectedItem(), f.circle);
    EXPECT_EQ(f.circle->state(), OnState);
    // The button has not been released, so the one call comes from the menu and not from the
    // matrix.
    ASSERT_EQ(f.target.calls.size(), 1u);
    EXPECT_EQ(f.target.calls[0], std::make_pair(QStringLiteral("circle:"), QStringLiteral("Circle")));
    EXPECT_NE(f.cell->image().bitmap(), before);
    EXPECT_FALSE(f.cell->isHighlighted());

    // An item without a picture keeps the picture and repeats the previous item's action.
    f.cell->choice = f.bare;
    // Calling popupMenu() directly skips the hold. The bare item carries square:, so circle: in
    // the record shows that its own action was not sent.
    f.cell->popupMenu();
    EXPECT_EQ(f.cell->selectedItem(), f.circle);
    EXPECT_EQ(f.target.calls.back(), std::make_pair(QStringLiteral("circle:"), QStringLiteral("Circle")));

    // The same item again: the same picture, the action again.
    const QImage shown = f.cell->image().bitmap();
    f.cell->choice = f.circle;
    f.cell->popupMenu();
    EXPECT_EQ(f.cell->image().bitmap(), shown);
    // One call from the hold and one from each of the two direct pop-ups.
    EXPECT_EQ(f.target.calls.size(), 3u);

    // Another item switches the old one off.
    f.cell->choice = f.square;
    f.cell->popupMenu();
    EXPECT_EQ(f.circle->state(), OffState);
    EXPECT_EQ(f.square->state(), OnState);
    EXPECT_EQ(f.target.calls.back().first, QStringLiteral("square:"));
}

TEST(QBButtonMenuCell, ChoosingAPicturelessItemFirstDoesNothing)
{
    MatrixFixture f;
    f.cell->choice = f.bare;
    f.cell->popupMenu();
    // With no earlier selection there is no action to repeat, so nothing is selected and nothing
    // is sent.
    EXPECT_EQ(f.cell->selectedItem(), nullptr);
    EXPECT_TRUE(f.target.calls.empty());
    f.cell->choice = nullptr;   // dismissed
    f.cell->popupMenu();
    EXPECT_TRUE(f.target.calls.empty());
}

TEST(QBButtonMenuCell, CompositeDrawsTheItemIntoTheCorner)
{
    // dest counts from the bottom left, the two points from the top left as in QImage. The owner's
    // rectangle (16, 16, 10, 10) in a picture 32 high covers rows 32 - 16 - 10 = 6 to 15 and
    // columns 16 to 25, so (20, 12) lies inside it.
    struct Case { const char* what; std::optional<Rect> dest; QPoint inside; QPoint outside; };
    const std::vector<Case> cases = {
        // (1, 1, 14, 14) from the bottom left: rows 17..30 from the top.
        {"default corner", std::nullopt, QPoint(5, 26), QPoint(5, 5)},
        {"owner's rectangle", Rect(16, 16, 10, 10), QPoint(20, 12), QPoint(5, 26)},
    };
    for (const Case& c : cases) {
        QBButtonMenuCell cell(Image(solid(32, 32, Qt::white)));
        if (c.dest)
            cell.setImageDestinationRect(*c.dest);
        cell.setImage(Image(solid(8, 8, Qt::red)));
        const QImage img = cell.image().bitmap();
        ASSERT_EQ(img.size(), QSize(32, 32)) << c.what;
        EXPECT_EQ(img.pixelColor(c.inside), QColor(Qt::red)) << c.what;
        EXPECT_EQ(img.pixelColor(c.outside), QColor(Qt::white)) << c.what;
        if (!c.dest) {
            EXPECT_EQ(cell.imageDestinationRect().origin, Point(1, 1));
            EXPECT_EQ(img.pixelColor(0, 31), QColor(Qt::white)) << "the corner pixel stays";
            // The default rectangle covers columns 1 to 14, so column 15 is the first one past it
            // and column 14 the last one painted.
            EXPECT_EQ(img.pixelColor(15, 17), QColor(Qt::white)) << "right and above the rectangle";
            EXPECT_EQ(img.pixelColor(14, 18), QColor(Qt::red));
        }
        // No image shows the plain base again.
        cell.setImage(Image());
        EXPECT_EQ(cell.image().bitmap().pixelColor(c.inside), QColor(Qt::white)) << c.what;
        // The base is kept apart from the composed picture; otherwise an item's picture could not
        // be taken off again.
        EXPECT_EQ(cell.baseImage().bitmap().pixelColor(c.inside), QColor(Qt::white));
    }
}

TEST(QBButtonMenuCell, DoubleClickLocks)
{
    struct Case { const char* what; bool allows; std::vector<int> clicks; bool locked; };
    const std::vector<Case> cases = {
        {"single click", true, {1}, false},
        {"double click", true, {1, 2}, true},
        {"double click without locking", false, {1, 2}, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since state and lock would carry over to the next.
        MatrixFixture f;
        f.cell->setAllowsLocking(c.allows);
        for (int n : c.clicks) {
            // n is the click count: a double click arrives as a press and release with 1, then
            // another pair with 2.
            f.matrix.mouseDown(Point(10, 10), n);
            f.matrix.mouseUp(Point(10, 10), n);
        }
        // The second click does not switch the cell off again, so the state is on in all three
        // cases and only the lock differs.
        EXPECT_EQ(f.cell->state(), OnState) << c.what;
        EXPECT_EQ(f.cell->isLocked(), c.locked) << c.what;
    }
    MatrixFixture f;
    f.cell->setAllowsLocking(true);
    f.matrix.mouseDown(Point(10, 10), 1);
    f.matrix.mouseUp(Point(10, 10), 1);
    f.matrix.mouseDown(Point(10, 10), 2);
    f.matrix.mouseUp(Point(10, 10), 2);
    ASSERT_TRUE(f.cell->isLocked());
    // Switching the cell off takes the lock with it.
    f.cell->setState(OffState);
    EXPECT_FALSE(f.cell->isLocked());
}

TEST(QBMatrix, DraggingMovesTheSelectionAndReleaseActsOnce)
{
    MatrixFixture f;
    f.matrix.mouseDown(Point(10, 10));
    EXPECT_EQ(f.matrix.selectedCell(), f.cell);
    EXPECT_TRUE(f.cell->isHighlighted());
    // The cells are 32 wide, so x = 40 falls in the second one.
    f.matrix.mouseDragged(Point(40, 10));
    EXPECT_EQ(f.matrix.selectedCell(), f.plain);
    EXPECT_EQ(f.matrix.downCell(), f.plain);
    EXPECT_FALSE(f.cell->isHighlighted());
    EXPECT_EQ(f.cell->state(), OffState);
    EXPECT_FALSE(f.cell->hasPendingPopupTimer());   // leaving the cell stops its hold
    EXPECT_TRUE(f.plain->isHighlighted());
    EXPECT_EQ(f.plain->state(), OnState);
    f.matrix.mouseDragged(Point(100, 10));   // off the cells
    EXPECT_EQ(f.matrix.downCell(), nullptr);
    // Coming back over a cell with the button still down picks it up again, so the release counts,
    // and the whole drag sends one action.
    f.matrix.mouseDragged(Point(45, 12));
    f.matrix.mouseUp(Point(45, 12));
    EXPECT_EQ(f.target.calls.size(), 1u);
    EXPECT_FALSE(f.plain->isHighlighted());
    EXPECT_EQ(f.matrix.downCell(), nullptr);

    // A disabled matrix ignores the click: no further action is sent, and the selection left by
    // the drag stays.
    f.matrix.setEnabled(false);
    f.matrix.mouseDown(Point(10, 10));
    f.matrix.mouseUp(Point(10, 10));
    EXPECT_EQ(f.target.calls.size(), 1u);
    EXPECT_EQ(f.matrix.selectedCell(), f.plain);
}

// The cells take no mouse events, so the matrix answers the tool-tip request
// with the tip of the cell under the pointer, and with none between cells.
TEST(QBMatrix, ShowsTheToolTipOfTheCellUnderThePointer)
{
    MatrixFixture f;
    f.cell->setToolTip(QStringLiteral("Circular text"));
    f.plain->setToolTip(QStringLiteral("Rectangle"));
    f.matrix.show();
    struct Case {
        QPoint at;
        QString tip;
    };
    // Off the cells first: a hidden tip lingers a moment before it goes.
    for (const Case& c : {Case{QPoint(200, 10), QString()}, Case{QPoint(10, 10), QStringLiteral("Circular text")},
                          Case{QPoint(45, 12), QStringLiteral("Rectangle")}}) {
        QHelpEvent help(QEvent::ToolTip, c.at, f.matrix.mapToGlobal(c.at));
        // The request counts as handled even where there is no tip to show.
        EXPECT_TRUE(QCoreApplication::sendEvent(&f.matrix, &help));
        // The text is read only while a tip is visible, so having no tip compares as an empty
        // string.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip) << c.at.x();
    }
    // The tip belongs to the whole application, so it is taken down before other tests run.
    QToolTip::hideText();
}

namespace {

// The menu as drawn, `width` pixels wide at the least.
QImage drawnMenu(const QStringList& titles, int minimumWidth, bool widened)
{
    QMenu menu;
    QFont font = menu.font();
    font.setPointSize(10);
    menu.setFont(font);
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGray);
    for (const QString& t : titles)
        menu.addAction(QIcon(picture), t);
    if (widened)
        QBButtonMenuCell::widenToShowWholeTitles(&menu, QPoint(10, 10));
    // Takes the larger value, so that a minimum set by the widening survives a minimumWidth of 0.
    menu.setMinimumWidth(std::max(menu.minimumWidth(), minimumWidth));
    menu.adjustSize();
    return menu.grab().toImage();
}

} // namespace

// Every title of the pop-up shows whole: the menu drawn as widened shows
// its titles as a menu far wider than they need does.
TEST(QBButtonMenuCellMenu, TitlesShowWhole)
{
    const QStringList titles{QStringLiteral("File..."), QStringLiteral("Desktop Pictures..."),
                             QStringLiteral("A Picture Library With A Long Name")};
    const QImage widened = drawnMenu(titles, 0, true);
    // With 300 pixels to spare no title needs shortening, so this drawing serves as the model.
    const QImage wide = drawnMenu(titles, widened.width() + 300, false);
    ASSERT_FALSE(widened.isNull());
    ASSERT_EQ(widened.height(), wide.height());
    // The left part, where the titles are, is the same; the right border and
    // frame differ in place.
    const int compared = widened.width() - 24;
    // Guards against a strip so narrow that comparing it would say nothing about the titles.
    ASSERT_GT(compared, 40);
    EXPECT_EQ(widened.copy(0, 0, compared, widened.height()), wide.copy(0, 0, compared, wide.height()));
}

// Only what the screen cannot hold is left to be shortened.
TEST(QBButtonMenuCellMenu, NoWiderThanTheScreen)
{
    QMenu menu;
    // 2000 wide letters do not fit on a screen, so the limit has to take hold. The lower bound of
    // 100 below shows that a useful width is still set.
    menu.addAction(QString(2000, QLatin1Char('W')));
    QBButtonMenuCell::widenToShowWholeTitles(&menu, QPoint(10, 10));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_LE(menu.minimumWidth(), QGuiApplication::primaryScreen()->availableGeometry().width());
    EXPECT_GT(menu.minimumWidth(), 100);
}
