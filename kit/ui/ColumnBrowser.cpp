/*
 * Builds a row of titled columns and keeps them in step with the selection: when a column changes,
 * everything to its right is emptied and the next column is filled from the delegate. A click
 * arrives through the list's selection signal, while selectRow calls rowSelected itself, so both
 * routes end in clearFrom and loadColumn. loading_ mutes the signal while code changes the lists.
 * If the delegate selects a row while filling a list, loading runs on into the next column. The
 * columns stay blank until a delegate is set and a load is asked for.
 */
#include "kit/ui/ColumnBrowser.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace kit {

ColumnBrowser::ColumnBrowser(int columns, QWidget* parent) : QWidget(parent)
{
    columns = std::max(columns, 2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    outer->addLayout(row, 1);
    scroller_ = new QScrollBar(Qt::Horizontal, this);
    // All columns are visible at once: the scroller only shows where they are.
    scroller_->setEnabled(false);
    scroller_->hide();
    outer->addWidget(scroller_);
    for (int i = 0; i < columns; ++i) {
        Column c;
        c.box = new QWidget(this);
        c.layout = new QVBoxLayout(c.box);
        c.layout->setContentsMargins(0, 0, 0, 0);
        c.layout->setSpacing(2);
        c.title = new QLabel(c.box);
        c.title->setAlignment(Qt::AlignHCenter);
        c.layout->addWidget(c.title);
        // The last column gets an area and no list; a null list is how the other methods recognise
        // it.
        if (i == columns - 1) {
            c.area = new QWidget(c.box);
            auto* areaLayout = new QVBoxLayout(c.area);
            areaLayout->setContentsMargins(0, 0, 0, 0);
            c.layout->addWidget(c.area, 1);
        }
        row->addWidget(c.box, 1);
        columns_.push_back(c);
    }
    // Needs columns_ to be filled already, because the loop inside runs over it; the null factory
    // gives plain CheckListView objects.
    setListFactory(nullptr);
}

ColumnBrowser::~ColumnBrowser() = default;

void ColumnBrowser::setListFactory(std::function<CheckListView*(int)> factory)
{
    factory_ = std::move(factory);
    // The bound leaves out the last column: with 3 columns, i is 0 and 1.
    for (int i = 0; i + 1 < numberOfColumns(); ++i) {
        Column& c = columns_[size_t(i)];
        // The old list goes with its rows, selection and signal connection, and nothing is
        // reloaded here, so a load has to follow for rows to appear.
        delete c.list;
        c.list = factory_ ? factory_(i) : new CheckListView;
        c.list->setParent(c.box);
        c.layout->addWidget(c.list, 1);
        QObject::connect(c.list, &QListWidget::itemSelectionChanged, this, [this, i] {
            if (!loading_)
                rowSelected(i);
        });
    }
}

void ColumnBrowser::setHasHorizontalScroller(bool has)
{
    hasScroller_ = has;
    scroller_->setVisible(has);
}

void ColumnBrowser::setColumnMinimumWidth(int column, int width)
{
    if (column >= 0 && column < numberOfColumns())
        columns_[size_t(column)].box->setMinimumWidth(std::max(width, 0));
}

int ColumnBrowser::scrollerWidth()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

CheckListView* ColumnBrowser::matrixInColumn(int column) const
{
    return column >= 0 && column + 1 < numberOfColumns() ? columns_[size_t(column)].list : nullptr;
}

QSize ColumnBrowser::contentSizeOfColumn(int column) const
{
    if (column < 0 || column >= numberOfColumns())
        return {};
    const Column& c = columns_[size_t(column)];
    // The viewport leaves out the list's frame and scroll bars, so this is the space rows really
    // have.
    return c.list ? c.list->viewport()->size() : c.area->size();
}

QString ColumnBrowser::titleOfColumn(int column) const
{
    return column >= 0 && column < numberOfColumns() ? columns_[size_t(column)].title->text() : QString();
}

void ColumnBrowser::clearFrom(int column)
{
    // Put back at the end rather than set to false, so a call made while the signal is already
    // muted does not unmute it.
    const bool wasLoading = loading_;
    loading_ = true;
    for (int i = std::max(column, 0); i < numberOfColumns(); ++i) {
        Column& c = columns_[size_t(i)];
        // Deleting the last widget also takes it out of the area's layout, and the QPointer then
        // turns null by itself, so a second clear does nothing.
        if (c.list)
            c.list->clear();
        else if (lastWidget_)
            delete lastWidget_.data();
        c.title->clear();
    }
    loading_ = wasLoading;
}

void ColumnBrowser::loadColumnZero()
{
    reloadColumn(0);
}

void ColumnBrowser::reloadColumn(int column)
{
    if (column < 0 || column >= numberOfColumns())
        return;
    clearFrom(column);
    loadColumn(column);
}

void ColumnBrowser::loadColumn(int column)
{
    // The reference stays good across the delegate calls because columns_ does not grow after the
    // constructor.
    Column& c = columns_[size_t(column)];
    if (delegate_)
        c.title->setText(delegate_->titleOfColumn(*this, column));
    if (!delegate_)
        return;
    if (c.list) {
        loading_ = true;
        delegate_->createRowsForColumn(*this, column, *c.list);
        loading_ = false;
        // A selection made by the delegate was muted above, so it is followed by hand here. This
        // recursion ends at the last column, which has no list.
        if (c.list->selectedRow() >= 0)
            rowSelected(column);
        return;
    }
    if (QWidget* w = delegate_->createWidgetForLastColumn(*this)) {
        w->setParent(c.area);
        c.area->layout()->addWidget(w);
        w->show();
        lastWidget_ = w;
    }
}

void ColumnBrowser::rowSelected(int column)
{
    // Clearing comes first and happens even when the selection is gone, so a deselected row leaves
    // no stale columns to its right.
    clearFrom(column + 1);
    if (column + 1 < numberOfColumns() && selectedRowInColumn(column) >= 0)
        loadColumn(column + 1);
}

int ColumnBrowser::selectedRowInColumn(int column) const
{
    CheckListView* list = matrixInColumn(column);
    return list ? list->selectedRow() : -1;
}

CheckRow* ColumnBrowser::selectedRowItemInColumn(int column) const
{
    CheckListView* list = matrixInColumn(column);
    return list ? list->rowAt(list->selectedRow()) : nullptr;
}

void ColumnBrowser::selectRow(int row, int column)
{
    CheckListView* list = matrixInColumn(column);
    if (!list)
        return;
    // Muted so that the signal does not load the next columns a second time. The direct call below
    // also reloads them when the row was selected already and no signal would come.
    loading_ = true;
    list->selectRow(row);
    loading_ = false;
    rowSelected(column);
}

int ColumnBrowser::selectedColumn() const
{
    int last = -1;
    for (int i = 0; i + 1 < numberOfColumns(); ++i) {
        // Stops at the first column without a selection, so the result describes an unbroken run
        // from column 0.
        if (selectedRowInColumn(i) < 0)
            break;
        last = i;
    }
    return last;
}

QString ColumnBrowser::path() const
{
    QString p;
    for (int i = 0; i <= selectedColumn(); ++i)
        p += separator_ + selectedRowItemInColumn(i)->text();
    // With "a" and "b" selected and the default separator this gives "/a/b"; with nothing selected
    // it gives "/".
    return p.isEmpty() ? separator_ : p;
}

bool ColumnBrowser::setPath(const QString& path)
{
    QStringList parts = path.split(separator_);
    // "/a/b" splits into "", "a" and "b"; the empty part before the first separator names no row.
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    for (int column = 0; column < parts.size(); ++column) {
        CheckListView* list = matrixInColumn(column);
        // More parts than list columns: with 3 columns, a third part fails here while the first
        // two stay selected.
        if (!list)
            return false;
        int found = -1;
        for (int r = 0; r < list->count() && found < 0; ++r)
            if (list->rowAt(r)->text() == parts[column])
                found = r;
        if (found < 0)
            return false;
        // Loads the next column's rows, which the next pass searches, so the parts must be handled
        // from left to right.
        selectRow(found, column);
    }
    return true;
}

} // namespace kit
