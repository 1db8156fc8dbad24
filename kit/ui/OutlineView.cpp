/*
 * Shows a data source's items as a one-column tree and passes display, clicks, keys, renaming and
 * drops to a delegate. Model copies the source's structure into nodes at each reload but reads the
 * texts live, and CellDelegate draws the rows and guards the end of editing. The view translates
 * between three ways to name a row: the item, the model index and the visible row number, which
 * changes with every expand or collapse. Mouse and drag handlers turn Qt events into kit events,
 * ask the delegate first, and share the press, drag and drop-target fields between calls.
 */
#include "kit/ui/OutlineView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Event.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kit {

const QString OutlineView::kColumnIdentifier = QStringLiteral("DESIGN");

namespace {
// Room on each side of a row's icon.
constexpr int kImageLeftGap = 3;
constexpr int kImageRightGap = 4;
// Equals the two gaps around an icon, 3 + 4, so a row without an icon keeps the same margin.
constexpr int kNoImageWidth = 7;
} // namespace

// The rows as a tree of nodes, asked of the data source on every reload.
class OutlineView::Model : public QAbstractItemModel {
public:
    // Each node is owned by its parent through a unique_ptr, so its address stays the same while
    // the children vector grows. Model indexes and byItem_ hold that address as a raw pointer,
    // which is good only until the next rebuild.
    struct Node {
        OutlineItem item = nullptr;
        Node* parent = nullptr;
        int row = 0;
        // Filled only when the source calls the item expandable, so an unexpandable item's
        // children are never asked for.
        std::vector<std::unique_ptr<Node>> children;
        bool expandable = false;
    };

    // A child of its view: it goes with it.
    explicit Model(OutlineView* view) : QAbstractItemModel(view), view_(view) { root_ = std::make_unique<Node>(); }

    void rebuild(OutlineViewDataSource* source)
    {
        // The reset must enclose the change: replacing the root frees every node that existing
        // indexes point to, and the reset makes the view drop those indexes. A null source leaves
        // an empty tree.
        beginResetModel();
        root_ = std::make_unique<Node>();
        byItem_.clear();
        if (source)
            fill(source, root_.get(), 0);
        endResetModel();
    }

    Node* nodeFor(OutlineItem item) const
    {
        // If the source returns the same item in several places, the map holds the one visited
        // last, depth first, so lookups by item lead to that row alone.
        auto it = byItem_.find(item);
        return it == byItem_.end() ? nullptr : it->second;
    }
    // The root has no index of its own: it maps to the invalid index, as Qt expects of a top-level
    // parent. node() is the inverse and turns an invalid index back into the root, so the methods
    // below need no special case for top-level rows.
    QModelIndex indexForNode(Node* n) const { return n && n != root_.get() ? createIndex(n->row, 0, n) : QModelIndex(); }
    Node* node(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        Node* p = node(parent);
        if (column != 0 || row < 0 || size_t(row) >= p->children.size())
            return {};
        return createIndex(row, 0, p->children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& index) const override
    {
        Node* n = node(index);
        return n && n->parent ? indexForNode(n->parent) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override { return int(node(parent)->children.size()); }
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& parent) const override
    {
        Node* n = node(parent);
        // An expandable item shows a triangle even while it has no children; only the root is
        // judged by its actual child count.
        return n == root_.get() ? !n->children.empty() : n->expandable;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The invalid index stands for the root, so this lets the empty area below the rows count
        // as a drop target.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled
            | Qt::ItemIsDragEnabled;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        Node* n = node(index);
        if (!index.isValid() || !view_->dataSource())
            return {};
        // The text is asked of the source at each call and not kept in the node, so a changed name
        // appears with the next repaint, while added or removed items need reloadData.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return view_->dataSource()->objectValueForItem(n->item);
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole || !view_->dataSource())
            return false;
        // The source receives the new value before dataChanged is emitted, because views answer
        // that signal by reading the value again through data().
        view_->dataSource()->setObjectValue(value, node(index)->item);
        emit dataChanged(index, index);
        return true;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }

private:
    void fill(OutlineViewDataSource* source, Node* parent, int depth)
    {
        // Deep enough for any library; guards against a cycle in the source.
        if (depth > 64)
            return;
        const int count = source->numberOfChildrenOfItem(parent->item);
        for (int i = 0; i < count; ++i) {
            auto child = std::make_unique<Node>();
            child->item = source->child(i, parent->item);
            child->parent = parent;
            child->row = i;
            child->expandable = source->isItemExpandable(child->item);
            // Registered before the recursion, so in a cycle the deeper copy of an item replaces
            // this one in the map.
            byItem_[child->item] = child.get();
            if (child->expandable)
                fill(source, child.get(), depth + 1);
            parent->children.push_back(std::move(child));
        }
    }

    OutlineView* view_;
    std::unique_ptr<Node> root_;
    std::unordered_map<OutlineItem, Node*> byItem_;
};

// Each row: the delegate's icon, then the text; editing in the text part,
// ended only when the outline's delegate agrees.
class OutlineView::CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(OutlineView* view) : QStyledItemDelegate(view), view_(view) {}

    static int imageAreaWidth(const QImage& image)
    {
        // For example, an icon 16 wide takes 3 + 16 + 4 = 23. Painting, size hints and the
        // editor's position all use this width, so the text does not shift when editing starts.
        return image.isNull() ? kNoImageWidth : image.width() + kImageLeftGap + kImageRightGap;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The appearance is asked afresh for each paint, size hint and editor placement, so the
        // delegate's display hook runs often and has to be quick.
        const OutlineCellAppearance look = view_->appearanceForItem(view_->itemForIndex(index));
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const int imageWidth = imageAreaWidth(look.image);
        if (!look.image.isNull()) {
            const QRect r = option.rect;
            // Centres the icon: a 16 high icon in a 20 high row starts 2 below the row's top.
            const int y = r.top() + (r.height() - look.image.height()) / 2;
            painter->drawImage(QPoint(r.left() + kImageLeftGap, y), look.image);
        }
        // From here on the option covers only the part right of the icon. The panel drawn below
        // therefore cannot paint over the icon, which is already on screen, and the selection
        // background starts at the text.
        opt.rect.setLeft(opt.rect.left() + imageWidth);
        opt.font.setBold(look.bold);
        opt.palette.setColor(QPalette::Text, look.textColor);
        // Both palette roles get the delegate's colour, so a selected row keeps its text colour.
        opt.palette.setColor(QPalette::HighlightedText, look.textColor);
        // The row's background and selection only; the text is drawn below,
        // once (the base class's paint would draw it a second time).
        const QString text = opt.text;
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
        // The painter is shared with the rows drawn after this one, so the font and pen are put
        // back afterwards.
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(look.textColor);
        const QRect textRect = opt.rect.adjusted(2, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const OutlineCellAppearance look = view_->appearanceForItem(view_->itemForIndex(index));
        s.setWidth(s.width() + imageAreaWidth(look.image));
        // Leaves one point above and below the icon. Row heights are declared uniform in the
        // constructor, so the tree measures one row and uses its height for all; icons of
        // differing heights would not each get their own.
        s.setHeight(qMax(s.height(), look.image.height() + 2));
        return s;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const OutlineCellAppearance look = view_->appearanceForItem(view_->itemForIndex(index));
        QRect r = option.rect;
        // Widened to the view's right edge less 6 points, without the icon.
        r.setRight(view_->viewport()->width() - 6);
        // Moving the left edge keeps the right edge set above, so the icon stays visible beside
        // the editor.
        r.setLeft(r.left() + imageAreaWidth(look.image));
        editor->setGeometry(r);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QLineEdit*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab) {
                finish(editor);
                // The key is consumed even when the delegate refuses the text. Passed on, it would
                // reach the base class, which commits and closes the editor without asking. Other
                // keys, Escape among them, take the base class's path.
                return true;
            }
        }
        if (editor && event->type() == QEvent::FocusOut) {
            // Leaving the field ends editing only when the name is taken.
            if (!view_->delegate_ || view_->delegate_->textShouldEndEditing(*view_, editor->text())) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                if (view_->delegate_)
                    view_->delegate_->textDidEndEditing(*view_);
            }
            // Consumed in both cases, since the base class would otherwise do its own commit and
            // close on losing the focus and override a refusal.
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

    bool finish(QLineEdit* editor)
    {
        if (view_->delegate_ && !view_->delegate_->textShouldEndEditing(*view_, editor->text()))
            return false; // refused: the editor stays open
        // The order matters: commitData makes the view write the text through Model::setData to
        // the source, which needs the editor still open. The delegate hears of the end last, when
        // the source already has the new value.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (view_->delegate_)
            view_->delegate_->textDidEndEditing(*view_);
        return true;
    }

private:
    OutlineView* view_;
};

OutlineView::OutlineView(QWidget* parent)
    : QTreeView(parent), model_(new Model(this)), cellDelegate_(new CellDelegate(this))
{
    // The model and the cell delegate are children of the view, so Qt deletes them with it; the
    // raw pointers kept here do not own them.
    setModel(model_);
    setItemDelegate(cellDelegate_);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setIndentation(kIndentation);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks and keys do not open an editor by themselves; editColumn does so explicitly.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false); // drags start from the delegate's mouse-dragged
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A double click is handled as a second press, so it must not also toggle the row.
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // The sender is the interface part of the view, whose address can differ from that of the
        // OutlineView itself. Whoever compares senders must use the same cast.
        NotificationCenter::defaultCenter().postNotification(
            QLatin1String(OutlineViewItemDidExpandNotification), static_cast<OutlineViewInterface*>(this),
            {{QLatin1String(kOutlineViewItemKey), outlineItemToVariant(itemForIndex(index))}});
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        NotificationCenter::defaultCenter().postNotification(
            QLatin1String(OutlineViewItemDidCollapseNotification), static_cast<OutlineViewInterface*>(this),
            {{QLatin1String(kOutlineViewItemKey), outlineItemToVariant(itemForIndex(index))}});
    });
}

// Defined here, where Event is a complete type, because the header only declares it and the
// unique_ptr needs the full type to delete it.
OutlineView::~OutlineView() = default;

QModelIndex OutlineView::indexForItem(OutlineItem item) const
{
    // An item the model does not know gives an invalid index, which the callers below take as
    // nothing to do.
    return model_->indexForNode(model_->nodeFor(item));
}

OutlineItem OutlineView::itemForIndex(const QModelIndex& index) const
{
    return index.isValid() ? model_->node(index)->item : nullptr;
}

OutlineCellAppearance OutlineView::appearanceForItem(OutlineItem item)
{
    OutlineCellAppearance look;
    if (delegate_)
        delegate_->willDisplayCell(*this, look, item);
    return look;
}

void OutlineView::reloadData()
{
    // Expansion and selection survive by item.
    std::vector<OutlineItem> expandedItems;
    // Descends only into expanded rows, so expansion inside a collapsed parent is not remembered.
    // Parents are recorded before their children and are reopened in that order.
    std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int i = 0; i < model_->rowCount(parent); ++i) {
            const QModelIndex child = model_->index(i, 0, parent);
            if (isExpanded(child)) {
                expandedItems.push_back(itemForIndex(child));
                collect(child);
            }
        }
    };
    collect(QModelIndex());
    // Items are noted here because the rebuild frees the nodes, making any index taken before it
    // useless. Items that the new tree lacks are simply not found afterwards.
    const OutlineItem selected = itemAtRow(selectedRow());
    // Keeps the rebuild and the restored selection from reaching the delegate as a user's change.
    // If the selected item is gone, the selection ends up empty, also without notice. Expansion is
    // not covered: reopened rows still post their notification.
    suppressSelectionNotice_ = true;
    model_->rebuild(dataSource_);
    for (OutlineItem item : expandedItems) {
        const QModelIndex index = indexForItem(item);
        if (index.isValid())
            setExpanded(index, true);
    }
    const QModelIndex sel = indexForItem(selected);
    if (sel.isValid())
        selectionModel()->setCurrentIndex(sel, QItemSelectionModel::ClearAndSelect);
    suppressSelectionNotice_ = false;
    viewport()->update();
}

int OutlineView::numberOfRows() const
{
    int rows = 0;
    // Walks the rows from top to bottom as shown, so children of collapsed items do not count.
    // Each call costs time in proportion to the rows, as do the two lookups below.
    for (QModelIndex i = model_->index(0, 0, QModelIndex()); i.isValid(); i = indexBelow(i))
        ++rows;
    return rows;
}

OutlineItem OutlineView::itemAtRow(int row) const
{
    if (row < 0)
        return nullptr;
    QModelIndex i = model_->index(0, 0, QModelIndex());
    for (int r = 0; i.isValid() && r < row; ++r)
        i = indexBelow(i);
    // A row past the end leaves the index invalid, which gives a null item.
    return itemForIndex(i);
}

int OutlineView::rowForItem(OutlineItem item) const
{
    int row = 0;
    for (QModelIndex i = model_->index(0, 0, QModelIndex()); i.isValid(); i = indexBelow(i), ++row) {
        if (itemForIndex(i) == item)
            return row;
    }
    // Also the answer for an item that exists but lies inside a collapsed parent, since it has no
    // visible row.
    return -1;
}

int OutlineView::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty())
        return -1;
    return rowForItem(itemForIndex(rows.first()));
}

void OutlineView::selectRow(int row, bool byExtendingSelection)
{
    const QModelIndex index = indexForItem(itemAtRow(row));
    if (!index.isValid())
        return;
    // Select adds the row to what is already selected, while ClearAndSelect replaces it. Either
    // way the row becomes the current one, which openEditor relies on.
    selectionModel()->setCurrentIndex(index, byExtendingSelection ? QItemSelectionModel::Select
                                                                  : QItemSelectionModel::ClearAndSelect);
}

void OutlineView::deselectRow(int row)
{
    const QModelIndex index = indexForItem(itemAtRow(row));
    if (index.isValid())
        selectionModel()->select(index, QItemSelectionModel::Deselect);
}

void OutlineView::deselectAll()
{
    // Clears the selection but leaves the current index where it was.
    selectionModel()->clearSelection();
}

void OutlineView::expandItem(OutlineItem item)
{
    const QModelIndex index = indexForItem(item);
    if (index.isValid())
        expand(index);
}

void OutlineView::collapseItem(OutlineItem item)
{
    const QModelIndex index = indexForItem(item);
    if (index.isValid())
        collapse(index);
}

bool OutlineView::isItemExpanded(OutlineItem item) const
{
    const QModelIndex index = indexForItem(item);
    return index.isValid() && isExpanded(index);
}

int OutlineView::levelForItem(OutlineItem item) const
{
    int level = 0;
    // Counts the ancestors that have an index, so the hidden root is not included. An unknown item
    // also gives 0.
    for (QModelIndex i = indexForItem(item).parent(); i.isValid(); i = i.parent())
        ++level;
    return level;
}

int OutlineView::rowAtPoint(QPoint p) const
{
    const QModelIndex index = indexAt(p);
    return index.isValid() ? rowForItem(itemForIndex(index)) : -1;
}

QRect OutlineView::rectOfRow(int row) const
{
    return visualRect(indexForItem(itemAtRow(row)));
}

bool OutlineView::isPointOnDisclosureTriangle(int row, QPoint p) const
{
    const OutlineItem item = itemAtRow(row);
    if (!item || !model_->hasChildren(indexForItem(item)))
        return false;
    // The triangle sits left of the row's own indentation.
    const int start = levelForItem(item) * indentation();
    // With an indentation of 16, a row at level 2 has its triangle at x from 32 to 47. Only x is
    // tested; the caller supplies the row that belongs to the point's height.
    return p.x() >= start && p.x() < start + indentation();
}

bool OutlineView::isInWindow() const
{
    // A window that is built but not shown yet counts: its list is loaded
    // before it opens.
    const QWidget* top = window();
    return top && top != this && (Window::forWidget(top) != nullptr || top->isVisible());
}

void OutlineView::editColumn(int column, int row, bool select)
{
    const QModelIndex index = indexForItem(itemAtRow(row));
    if (column != 0 || !index.isValid())
        return;
    setCurrentIndex(index);
    // AllEditTriggers forces the editor open although the view's own triggers are switched off.
    QTreeView::edit(index, QAbstractItemView::AllEditTriggers, nullptr);
    if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(index) ? indexWidget(index) : focusWidget())) {
        if (select)
            editor->selectAll();
    }
}

bool OutlineView::isEditing() const
{
    return state() == QAbstractItemView::EditingState;
}

QLineEdit* OutlineView::openEditor() const
{
    // The editor of the current row, whether or not it has the focus (an
    // alert may have taken it).
    auto* editor = qobject_cast<QLineEdit*>(indexWidget(currentIndex()));
    if (!editor)
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The focus may be in a line edit elsewhere in the application; only one inside this view
    // counts as the open editor.
    return editor && isAncestorOf(editor) ? editor : nullptr;
}

QString OutlineView::editedText() const
{
    QLineEdit* editor = openEditor();
    return editor ? editor->text() : QString();
}

bool OutlineView::endEditing()
{
    QLineEdit* editor = openEditor();
    if (!editor)
        return !isEditing();
    return cellDelegate_->finish(editor);
}

void OutlineView::storeMouseDown(QMouseEvent* e, int clicks)
{
    Window* w = Window::forWidget(window());
    // Replaces the event of the press before, so a pointer from lastMouseDown() holds only until
    // the next left press.
    lastDown_ = std::make_unique<Event>(
        Event::fromQtMouse(*e, LeftMouseDown, pointFromViewport(e->position().toPoint()), clicks, w));
}

void OutlineView::defaultMouseDown()
{
    // Does nothing outside the delegate's mouseDown, since the Qt event is remembered only during
    // that call.
    if (currentPress_)
        QTreeView::mousePressEvent(currentPress_);
}

void OutlineView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QTreeView::mousePressEvent(e);
        return;
    }
    storeMouseDown(e, 1);
    pressPoint_ = e->position().toPoint();
    // Cleared at the press as well as at the release, because a drag can end without its release
    // reaching the view.
    dragging_ = false;
    currentPress_ = e;
    // A delegate that calls defaultMouseDown() must answer true; with false the tree would process
    // the same press a second time below.
    const bool handled = delegate_ && delegate_->mouseDown(*this, *lastDown_);
    currentPress_ = nullptr;
    if (!handled)
        QTreeView::mousePressEvent(e);
}

void OutlineView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A second click counts as a click; renaming follows the delegate's rules.
    mousePressEvent(e);
}

void OutlineView::mouseMoveEvent(QMouseEvent* e)
{
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 5
    // down gives 11 and starts the drag.
    if ((e->buttons() & Qt::LeftButton) && delegate_ && !dragging_
        && (e->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Set before the delegate is called, so that each press reports at most one drag, even if
        // moves arrive while the delegate is running it. Later moves are swallowed until the
        // release.
        dragging_ = true;
        Window* w = Window::forWidget(window());
        const Event dragged = Event::fromQtMouse(*e, LeftMouseDragged, pointFromViewport(e->position().toPoint()), 1, w);
        delegate_->mouseDragged(*this, dragged);
        return;
    }
    if (!dragging_)
        QTreeView::mouseMoveEvent(e);
}

void OutlineView::mouseReleaseEvent(QMouseEvent* e)
{
    // Remembered before the flag is cleared, since the release that ends a drag must not be
    // reported as a click.
    const bool dragged = dragging_;
    dragging_ = false;
    QTreeView::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && delegate_ && !dragged) {
        Window* w = Window::forWidget(window());
        delegate_->mouseUp(*this, Event::fromQtMouse(*e, LeftMouseUp, pointFromViewport(e->position().toPoint()), 1, w));
    }
}

void OutlineView::keyPressEvent(QKeyEvent* e)
{
    Window* w = Window::forWidget(window());
    const Event key = Event::fromQtKey(*e, w);
    if (delegate_ && delegate_->keyDown(*this, key))
        return;
    QTreeView::keyPressEvent(e);
}

void OutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The base class updates the view first; then the delegate is told, and the observers of the
    // notification last.
    QTreeView::selectionChanged(selected, deselected);
    if (suppressSelectionNotice_)
        return;
    if (delegate_)
        delegate_->selectionDidChange(*this);
    NotificationCenter::defaultCenter().postNotification(QLatin1String(OutlineViewSelectionDidChangeNotification),
                                                         static_cast<OutlineViewInterface*>(this));
}

void OutlineView::setDropItem(OutlineItem item, int childIndex)
{
    // Called from within validateDrop, this overwrites the target that validate() had worked out
    // from the pointer.
    dropItem_ = item;
    dropIndex_ = childIndex;
}

bool OutlineView::validate(QDropEvent* e, DragOperation* op)
{
    DraggingInfo info;
    info.setDraggingLocation(pointFromViewport(e->position().toPoint()));
    info.setDestinationWindow(Window::forWidget(window()));
    const LocalDrag* local = currentLocalDrag();
    // A drag begun in this process is recognised by its pasteboard and brings its source view and
    // its own operation mask. Any other drag has no source, and its mask comes from the actions Qt
    // offers.
    if (local && local->pasteboard && Pasteboard::fromMimeData(e->mimeData()) == local->pasteboard) {
        info.setDraggingPasteboard(local->pasteboard);
        info.setDraggingSource(local->sourceView, true);
        info.setSourceOperationMask(local->localMask);
    } else {
        info.setDraggingPasteboard(Pasteboard::fromMimeData(e->mimeData()));
        info.setDraggingSource(nullptr, false);
        info.setSourceOperationMask(operationsFromDropActions(e->possibleActions()));
    }
    // Where the drop falls: onto a row (its middle half) or between rows.
    const QPoint p = e->position().toPoint();
    const QModelIndex index = indexAt(p);
    if (!index.isValid()) {
        dropItem_ = nullptr;
        // Below the last row the drop is appended at the top level: with three top-level rows the
        // index is 3.
        dropIndex_ = model_->rowCount(QModelIndex());
    } else {
        const QRect r = visualRect(index);
        // For a row at y 40 to 59 the quarter is 5: above 45 the drop goes before the row, below
        // 54 after it, and between them onto it. An expanded row has no "after" zone, because the
        // place directly beneath it belongs to its first child.
        const int quarter = r.height() / 4;
        if (p.y() < r.top() + quarter) {
            dropItem_ = itemForIndex(index.parent());
            dropIndex_ = index.row();
        } else if (p.y() > r.bottom() - quarter && !isExpanded(index)) {
            dropItem_ = itemForIndex(index.parent());
            dropIndex_ = index.row() + 1;
        } else {
            dropItem_ = itemForIndex(index);
            dropIndex_ = -1;
        }
    }
    *op = delegate_ ? delegate_->validateDrop(*this, info, dropItem_, dropIndex_) : DragOperationNone;
    // Without a delegate the operation is none, so delegate_ is known to be set past this point.
    if (*op == DragOperationNone)
        return false;
    if (e->type() == QEvent::Drop) {
        // Read after validateDrop, so a retargeted drop reaches acceptDrop. The target is worked
        // out and validated anew for the drop itself; a retarget made during an earlier move does
        // not carry over.
        const OutlineItem item = dropItem_;
        const int childIndex = dropIndex_;
        return delegate_->acceptDrop(*this, info, item, childIndex);
    }
    return true;
}

void OutlineView::dragEnterEvent(QDragEnterEvent* e)
{
    // Accepted whatever it carries, because Qt sends move events only after an accepted enter; the
    // real decision falls at each move.
    e->accept();
}

void OutlineView::dragMoveEvent(QDragMoveEvent* e)
{
    DragOperation op = DragOperationNone;
    if (validate(e, &op)) {
        e->setDropAction(dropActionFromOperation(op));
        // accept() keeps the action just set, whereas acceptProposedAction() would put the
        // proposed one back.
        e->accept();
    } else {
        e->ignore();
    }
}

void OutlineView::dragLeaveEvent(QDragLeaveEvent* e)
{
    QTreeView::dragLeaveEvent(e);
}

void OutlineView::dropEvent(QDropEvent* e)
{
    DragOperation op = DragOperationNone;
    // For a drop event validate() also carries it out through acceptDrop, so it must run once
    // only. The base class is not called, and the action set next tells the drag's source what was
    // done.
    if (validate(e, &op)) {
        e->setDropAction(dropActionFromOperation(op));
        e->accept();
    } else {
        e->ignore();
    }
}

} // namespace kit
