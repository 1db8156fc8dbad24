// The column browser and its check-box rows, driven by synthesized events.
#include "kit/ui/CheckListView.h"
#include "kit/ui/ColumnBrowser.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

using kit::CheckListView;
using kit::CheckRow;
using kit::ColumnBrowser;

namespace {

// Column 0: "A", "B"; column 1: "<parent>1", "<parent>2"; the last column a
// label naming the path.
struct Tree : kit::ColumnBrowserDelegate {
    QStringList loaded;
    void createRowsForColumn(ColumnBrowser& browser, int column, CheckListView& rows) override
    {
        loaded << QString::number(column);
        if (column == 0) {
            rows.addRow(new CheckRow("A", true, CheckRow::kMixed));
            rows.addRow(new CheckRow("B"));
            return;
        }
        // Needs a selected row in the column before, whose text becomes the prefix: with "B"
        // selected the rows are "B1" and "B2".
        const QString parent = browser.selectedRowItemInColumn(column - 1)->text();
        for (int i = 1; i <= 2; ++i)
            rows.addRow(new CheckRow(parent + QString::number(i), true));
    }
    QWidget* createWidgetForLastColumn(ColumnBrowser& browser) override
    {
        loaded << "last";
        // The label copies the path at the moment of creation, so its text shows that the
        // selection was complete before the widget was requested.
        return new QLabel(browser.path());
    }
    QString titleOfColumn(ColumnBrowser&, int column) override { return "T" + QString::number(column); }
};

// Sends a press and a release straight to the viewport, each at its own point, so a release away
// from the press can be tried. Delivery is synchronous, so the effect is there on return. The
// release passes no held buttons, since the left one has just gone up.
void click(QListWidget* view, QPoint at, QPoint releaseAt)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, releaseAt, view->viewport()->mapToGlobal(releaseAt),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
}

class ColumnBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The delegate must be set before column 0 is loaded, as it supplies the rows. It is
        // declared before the browser and therefore outlives it.
        browser.setDelegate(&tree);
        browser.setPathSeparator(":");
        browser.resize(600, 300);
        browser.show();
        browser.loadColumnZero();
    }
    Tree tree;
    ColumnBrowser browser{3};
};

} // namespace

TEST_F(ColumnBrowserTest, PathSelectsColumnByColumnAndLoadsTheNext)
{
    // With nothing selected the path is just the separator. Columns that are not loaded have an
    // empty title.
    EXPECT_EQ(browser.path(), ":");
    EXPECT_EQ(browser.titleOfColumn(0), "T0");
    EXPECT_EQ(browser.titleOfColumn(1), "");
    EXPECT_TRUE(browser.setPath(":B:B2"));
    EXPECT_EQ(browser.path(), ":B:B2");
    EXPECT_EQ(browser.titleOfColumn(1), "T1");
    EXPECT_EQ(browser.titleOfColumn(2), "T2");
    auto* label = qobject_cast<QLabel*>(browser.lastColumnWidget());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), ":B:B2");

    // Another row in column 0 empties what followed it.
    browser.selectRow(0, 0);
    EXPECT_EQ(browser.path(), ":A");
    EXPECT_EQ(browser.lastColumnWidget(), nullptr);
    EXPECT_EQ(browser.matrixInColumn(1)->rowAt(0)->text(), "A1");
    EXPECT_EQ(browser.titleOfColumn(2), "");

    // No row in column 1 has this name, so the call returns false. The path stays at ":A" and
    // nothing is loaded in column 2.
    EXPECT_FALSE(browser.setPath(":A:nothing"));
    EXPECT_EQ(browser.path(), ":A");
    EXPECT_EQ(browser.matrixInColumn(2), nullptr);
}

TEST_F(ColumnBrowserTest, ClicksInABoxToggleOnlyWhenReleasedInsideIt)
{
    CheckListView* first = browser.matrixInColumn(0);
    QList<std::pair<int, int>> toggles;
    first->onToggle = [&](int row, int state) { toggles.append({row, state}); };
    const QRect box = first->checkBoxRect(0);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(first->checkBoxRect(1).isEmpty()) << "a row without a box";

    struct Step {
        QPoint press, release;
        int state;
    };
    // Still within row 0 and at the height of the box, but near the row's right end and so away
    // from the box.
    const QPoint outside(first->visualItemRect(first->item(0)).right() - 3, box.center().y());
    // The steps build on each other, as the row keeps its state: mixed, on, off, still off, on.
    const Step steps[] = {
        {box.center(), box.center(), CheckRow::kOn}, // mixed turns on
        {box.center(), box.center(), CheckRow::kOff},
        {box.center(), outside, CheckRow::kOff},     // released outside: nothing
        {box.center(), box.center(), CheckRow::kOn},
    };
    for (const Step& s : steps) {
        click(first, s.press, s.release);
        EXPECT_EQ(first->rowAt(0)->checkState(), s.state);
    }
    // Four clicks but three calls, since the release outside the box reports nothing. The numbers
    // 1 and 0 are the on and off states.
    EXPECT_EQ(toggles, (QList<std::pair<int, int>>{{0, 1}, {0, 0}, {0, 1}}));
    // Clicks that start in the box do not select the row, while a click beside it does.
    EXPECT_EQ(first->selectedRow(), -1);
    click(first, outside, outside);
    EXPECT_EQ(first->selectedRow(), 0);
    EXPECT_EQ(browser.path(), ":A");
}

TEST_F(ColumnBrowserTest, KeysReachTheFilterWithTheirTimestampAndModifiers)
{
    CheckListView* first = browser.matrixInColumn(0);
    QList<CheckListView::KeyPress> seen;
    first->keyFilter = [&](const CheckListView::KeyPress& press) {
        seen << press;
        // Returning true takes the key. Any other key goes on to the list's own handling.
        return press.text == "x";
    };
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::ShiftModifier | Qt::KeypadModifier, "x");
    x.setTimestamp(12345);
    QApplication::sendEvent(first, &x);
    ASSERT_EQ(seen.size(), 1);
    // The event carries milliseconds and the filter gets seconds: 12345 becomes 12.345. The keypad
    // flag is removed from the modifiers and only shift remains.
    EXPECT_DOUBLE_EQ(seen[0].timestamp, 12.345);
    EXPECT_EQ(seen[0].modifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    EXPECT_EQ(seen[0].key, int(Qt::Key_X));

    // Not taken: space toggles the selected row's box.
    first->selectRow(0);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(first, &space);
    EXPECT_EQ(first->rowAt(0)->checkState(), CheckRow::kOn);
}

TEST(CheckRow, ToggleTurnsOnFromOffAndMixedAndOffFromOn)
{
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{CheckRow::kOff, CheckRow::kOn}, Case{CheckRow::kMixed, CheckRow::kOn},
                         Case{CheckRow::kOn, CheckRow::kOff}}) {
        CheckRow row("r", true, c.from);
        EXPECT_EQ(row.checkState(), c.from);
        EXPECT_EQ(row.toggleCheckState(), c.to);
        EXPECT_EQ(row.checkState(), c.to);
    }
    CheckRow plain("p");
    EXPECT_FALSE(plain.hasCheckBox());
    // A row without a box ignores the new state and offers no check-state data, so a view has no
    // box to draw.
    plain.setCheckState(CheckRow::kOn);
    EXPECT_EQ(plain.checkState(), CheckRow::kOff);
    EXPECT_FALSE(plain.data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(CheckRow("tip").toolTip(), "tip");
}
