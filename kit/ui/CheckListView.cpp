/*
 * Shows a list of text rows with optional check boxes and decides itself which clicks and keys
 * toggle a box. A CheckRow keeps its state in Qt's check state and translates it to 1, 0 or -1.
 * Clicks and the space bar both end in toggleRow, which changes the row, repaints it and then
 * calls onToggle. pressedBox_ carries a press on a box through to its release and is -1 otherwise;
 * while it is set, the base class sees none of the mouse events.
 */
#include "kit/ui/CheckListView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace kit {

namespace {

Qt::CheckState qtState(int state)
{
    // Any value other than 1 and -1 counts as off.
    return state == CheckRow::kOn ? Qt::Checked : state == CheckRow::kMixed ? Qt::PartiallyChecked : Qt::Unchecked;
}

} // namespace

CheckRow::CheckRow(const QString& text, bool checkBox, int state) : QListWidgetItem(text), checkBox_(checkBox)
{
    setObjectValue(text);
    setToolTip(text);
    // The view toggles boxes itself; Qt's own toggling would cycle through
    // the mixed state.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Qt draws a box as soon as an item has a check state, so a row made without one must never be
    // given any; setCheckState holds to the same rule.
    if (checkBox_)
        setCheckState(state);
}

int CheckRow::checkState() const
{
    if (!checkBox_)
        return kOff;
    switch (QListWidgetItem::checkState()) {
    case Qt::Checked:
        return kOn;
    case Qt::PartiallyChecked:
        return kMixed;
    default:
        return kOff;
    }
}

void CheckRow::setCheckState(int state)
{
    if (checkBox_)
        QListWidgetItem::setCheckState(qtState(state));
}

int CheckRow::toggleCheckState()
{
    // Mixed goes to on, as off does. toggleRow makes sure there is a box before calling this.
    const int state = checkState() == kOn ? kOff : kOn;
    setCheckState(state);
    return state;
}

CheckListView::CheckListView(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

void CheckListView::addRow(CheckRow* row)
{
    addItem(row);
}

CheckRow* CheckListView::rowAt(int row) const
{
    // Null both for a row out of range and for an item that is not a CheckRow, so callers test the
    // result.
    return dynamic_cast<CheckRow*>(item(row));
}

int CheckListView::selectedRow() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void CheckListView::selectRow(int r)
{
    // Any row out of range, -1 included, means no selection. The current row is cleared too, not
    // just the highlight.
    if (r < 0 || r >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    setCurrentRow(r, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(r));
}

QRect CheckListView::checkBoxRect(int r) const
{
    CheckRow* row = rowAt(r);
    if (!row || !row->hasCheckBox())
        return {};
    // Asks the style where it would put the box, given the same options the row is drawn with, so
    // the click area follows the font and style in use.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualItemRect(row);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = row->QListWidgetItem::checkState();
    option.text = row->text();
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void CheckListView::toggleRow(int r)
{
    CheckRow* row = rowAt(r);
    if (!row || !row->hasCheckBox())
        return;
    const int state = row->toggleCheckState();
    viewport()->update(visualItemRect(row));
    // Called last, with the new state already stored, so the callback can read the row or change
    // the list.
    if (onToggle)
        onToggle(r, state);
}

CheckListView::KeyPress CheckListView::keyPressOf(const QKeyEvent& event)
{
    // The keypad flag is dropped so that keypad keys compare equal to the main ones. Qt's
    // milliseconds become seconds, 1500 giving 1.5.
    return {event.key(), event.text(), event.modifiers() & ~Qt::KeypadModifier, double(event.timestamp()) / 1000.0};
}

void CheckListView::keyPressEvent(QKeyEvent* event)
{
    const KeyPress press = keyPressOf(*event);
    if (keyFilter && keyFilter(press)) {
        event->accept();
        return;
    }
    if (press.key == Qt::Key_Space) {
        // Space toggles a selected box; with a modifier, or on a row without
        // a box, it does nothing here.
        const int r = selectedRow();
        if (!hasCommandModifiers(press.modifiers) && r >= 0 && rowAt(r) && rowAt(r)->hasCheckBox())
            toggleRow(r);
        // Space is taken even when nothing was toggled, so the base class never acts on it.
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void CheckListView::mousePressEvent(QMouseEvent* event)
{
    if (onMouseDown)
        onMouseDown();
    pressedBox_ = -1;
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        QListWidgetItem* hit = itemAt(p);
        const int r = hit ? row(hit) : -1;
        // A press on a box stops here, which is why it leaves the selection alone. The toggle
        // waits for the release.
        if (r >= 0 && checkBoxRect(r).contains(p)) {
            pressedBox_ = r;
            event->accept();
            return;
        }
    }
    QListWidget::mousePressEvent(event);
}

void CheckListView::mouseMoveEvent(QMouseEvent* event)
{
    // Keeps the base class from selecting rows as the mouse is dragged off a box.
    if (pressedBox_ >= 0) {
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void CheckListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressedBox_ >= 0) {
        const int r = pressedBox_;
        // Reset before toggling, so the press is already over when onToggle runs.
        pressedBox_ = -1;
        event->accept();
        // Like a check box: released outside, nothing changes.
        if (checkBoxRect(r).contains(event->position().toPoint()))
            toggleRow(r);
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void CheckListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click on a box is a second toggle, not a double click.
    const QPoint p = event->position().toPoint();
    QListWidgetItem* hit = itemAt(p);
    if (hit && checkBoxRect(row(hit)).contains(p)) {
        // Sets pressedBox_ again, so the release that follows toggles the box.
        mousePressEvent(event);
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

} // namespace kit
