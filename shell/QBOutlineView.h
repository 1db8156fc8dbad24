// The library pane's source list: the design library as an outline of
// folders, designs and the two pseudo-documents, each row an icon and a
// name. It is its own data source (answering from the list controller) and
// delegate: clicks select and focus designs, a further click on the selected
// name or Return renames in place, Delete asks and removes with undo, and
// drags move items inside the list, carry designs to the print sheet and
// write designs and folders out as files; design and template files dropped
// from the file manager are opened.
//
// Dragged items travel as registry identifiers (kit::ObjectRegistry), which
// only this process can turn back into objects.
//
// Main thread only.
#pragma once

#include "kit/ui/OutlineView.h"
#include "shell/QBiAppItem.h"

#include <QString>
#include <QStringList>
#include <vector>

class QAbstractButton;
class QBiAppListController;

class QBOutlineView : public kit::OutlineView, public kit::OutlineViewDataSource, public kit::OutlineViewDelegate {
public:
    static const QString kDesignDocumentPboardType; // "QBDesignDocumentPboardType"
    static const QString kFolderPboardType;         // "QBFolderPboardType"
    // At this width or less the list takes no keyboard focus.
    static constexpr int kMinimumInputWidth = 20;
    // The side of a drag's image rectangle.
    static constexpr int kDragImageSize = 32;

    explicit QBOutlineView(QWidget* parent = nullptr);
    ~QBOutlineView() override;

    // The connections the window makes, then the set-up: its own data
    // source and delegate, the observed notifications, Delete disabled.
    void setListController(QBiAppListController* list) { list_ = list; }
    QBiAppListController* listController() const { return list_; }
    void setDeleteButton(QAbstractButton* button) { deleteButton_ = button; }
    void awakeFromNib();

    // ---- selection
    QBiAppItem selectedListItem() const;
    std::vector<QBiAppItem> allSelectedItems() const;
    void selectItems(const std::vector<QBiAppItem>& items, bool byExtendingSelection);
    // The list is wider than kMinimumInputWidth.
    bool frameVisibleForInput() const;
    bool acceptsFirstResponder() override;
    bool hasVisibleFocus() const;
    int lastSelectedRow() const { return lastSelectedRow_; }

    // ---- data source (forwarded to the list controller)
    kit::OutlineItem child(int index, kit::OutlineItem item) override;
    bool isItemExpandable(kit::OutlineItem item) override;
    int numberOfChildrenOfItem(kit::OutlineItem item) override;
    QVariant objectValueForItem(kit::OutlineItem item) override;
    void setObjectValue(const QVariant& value, kit::OutlineItem item) override;

    // ---- delegate
    bool shouldSelectItem(kit::OutlineView& view, kit::OutlineItem item) override;
    bool shouldEditItem(kit::OutlineView& view, kit::OutlineItem item) override;
    void willDisplayCell(kit::OutlineView& view, kit::OutlineCellAppearance& cell, kit::OutlineItem item) override;
    void selectionDidChange(kit::OutlineView& view) override;
    bool textShouldEndEditing(kit::OutlineView& view, const QString& text) override;
    void textDidEndEditing(kit::OutlineView& view) override;
    bool mouseDown(kit::OutlineView& view, const kit::Event& e) override;
    void mouseDragged(kit::OutlineView& view, const kit::Event& e) override;
    void mouseUp(kit::OutlineView& view, const kit::Event& e) override;
    bool keyDown(kit::OutlineView& view, const kit::Event& e) override;
    kit::DragOperation validateDrop(kit::OutlineView& view, const kit::DraggingInfo& info, kit::OutlineItem item,
                                    int childIndex) override;
    bool acceptDrop(kit::OutlineView& view, const kit::DraggingInfo& info, kit::OutlineItem item,
                    int childIndex) override;

    // A further click on the selected row starts renaming it.
    void clickAction();
    // Whether the latest click fell on the selected row's icon.
    bool lastClickedOnImageInCell() const;

    // ---- commands
    // Asks on a sheet, then removes the selected item with undo "MenuClear".
    void delete_(const kit::Sender& sender);
    void sheetDidEnd(int returnCode, const QBiAppItem& item);
    void doDelete(const QBiAppItem& item);
    void undoDelete(const QBiAppItem& item, const QBiAppFolderPtr& formerParent);
    // Designs through the document controller's "duplicateDesign:", folders
    // through the list controller.
    void duplicate(const kit::Sender& sender);
    bool validateMenuItem(kit::ValidatedItem& item) override;

    // ---- drags
    // The items a drag from this list carries while it runs (one at a time).
    const std::vector<QBiAppItem>& draggedNodes() const { return draggedNodes_; }
    void setDraggedNodes(std::vector<QBiAppItem> nodes) { draggedNodes_ = std::move(nodes); }
    // Puts the dragged items' identifiers on the board: every design (those
    // inside dragged folders too) under the design type, the dragged folders
    // themselves under the folder type.
    void addPasteboardData(kit::Pasteboard& pb) const;
    // Writes the dragged items into a folder: a design as "<name>.qmkdz"
    // (with a number before the extension while the name is taken), a folder
    // through the list controller's export. Answers the names written.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString& destination);
    // Carries out an accepted drop at a folder (none: the top level) and
    // an index of its list.
    void performDropOperation(const kit::DraggingInfo& info, const QBiAppFolderPtr& parent, int index);

    // ---- notifications
    // Stores the selected row under "selecteddesign".
    void applicationWillTerminate();
    void documentRenamed();

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    QBiAppItem itemFor(kit::OutlineItem item) const;
    bool isPseudo(const QBiAppItem& item) const;
    bool dragFromThisView(const kit::DraggingInfo& info) const;
    bool isDescendantOfDragged(const QBiAppItem& item) const;
    kit::UndoManager* windowUndoManager();
    void updateDeleteButton();

    QBiAppListController* list_ = nullptr;
    QAbstractButton* deleteButton_ = nullptr;
    std::vector<QBiAppItem> draggedNodes_;
    int lastSelectedRow_ = -1;
    // A press on the selected row renames it once released without a drag.
    bool renameOnRelease_ = false;
    bool ignoreSelectionChange_ = false;
    bool checkingRename_ = false;
};
