// A browser of titled columns side by side. Every column but the last lists
// rows (check-box rows, see CheckListView) that its delegate makes; the last
// column shows one widget that the delegate makes for the selection before
// it. Selecting a row in a column loads the next column, and a path (the
// texts of the selected rows, each after the separator) names the selection.
//
// Titles are asked of the delegate for each column on its own.
#pragma once

#include "kit/ui/CheckListView.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QScrollBar;
class QVBoxLayout;

namespace kit {

class ColumnBrowser;

class ColumnBrowserDelegate {
public:
    virtual ~ColumnBrowserDelegate() = default;
    // Fills an empty list column.
    virtual void createRowsForColumn(ColumnBrowser& browser, int column, CheckListView& rows) = 0;
    // The widget of the last column (the browser takes it); none leaves it empty.
    virtual QWidget* createWidgetForLastColumn(ColumnBrowser& browser) = 0;
    virtual QString titleOfColumn(ColumnBrowser& browser, int column) = 0;
};

class ColumnBrowser : public QWidget {
public:
    // `columns` columns, at least two; the last shows a widget.
    explicit ColumnBrowser(int columns, QWidget* parent = nullptr);
    ~ColumnBrowser() override;

    void setDelegate(ColumnBrowserDelegate* delegate) { delegate_ = delegate; }
    // Each list column is made by the factory (a subclass of CheckListView).
    void setListFactory(std::function<CheckListView*(int column)> factory);

    int numberOfColumns() const { return int(columns_.size()); }
    QString pathSeparator() const { return separator_; }
    void setPathSeparator(const QString& separator) { separator_ = separator; }
    void setHasHorizontalScroller(bool has);
    // The narrowest a column may be (its title and content together).
    void setColumnMinimumWidth(int column, int width);
    bool hasHorizontalScroller() const { return hasScroller_; }
    static int scrollerWidth();

    // Empties every column and loads from the first.
    void loadColumnZero();
    // Empties `column` and the ones after it, then loads it (and follows its
    // selection, when the delegate made one).
    void reloadColumn(int column);

    // The list of a list column; none for the last column.
    CheckListView* matrixInColumn(int column) const;
    QWidget* lastColumnWidget() const { return lastWidget_; }
    // The inside of a column's content area (below its title).
    QSize contentSizeOfColumn(int column) const;
    QString titleOfColumn(int column) const;

    int selectedRowInColumn(int column) const;
    CheckRow* selectedRowItemInColumn(int column) const;
    // Selects the row and loads the columns after it.
    void selectRow(int row, int column);
    // The last list column with a selected row; -1 when none.
    int selectedColumn() const;

    // The separator followed by the text of each selected row in turn.
    QString path() const;
    // Selects, column by column, the first row whose text is the next part
    // of `path` (which begins with the separator). Answers whether every
    // part was found; the parts found stay selected.
    bool setPath(const QString& path);

private:
    struct Column {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        QVBoxLayout* layout = nullptr;
        CheckListView* list = nullptr;
        QWidget* area = nullptr; // the last column's content area
    };
    void clearFrom(int column);
    void loadColumn(int column);
    void rowSelected(int column);

    ColumnBrowserDelegate* delegate_ = nullptr;
    std::function<CheckListView*(int)> factory_;
    std::vector<Column> columns_;
    QPointer<QWidget> lastWidget_;
    QScrollBar* scroller_ = nullptr;
    QString separator_ = QStringLiteral("/");
    bool hasScroller_ = false;
    bool loading_ = false;
};

} // namespace kit
