/*
 * Shows the library as an outline, acting as its own data source and delegate. Row questions go to
 * the list controller, which also turns the outline's opaque identities into library items; most
 * methods do nothing while that controller is not set. A press selects a row or arms a rename, a
 * drag disarms it, and the release opens the name. The dragged entries are remembered for the
 * length of a drag, and the pasteboard, the promised files and the drop checks all work from them.
 * Deleting and restoring register each other for undo and redo.
 */
#include "shell/QBOutlineView.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/PromisedFiles.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppFolder.h"
#include "shell/QBiAppListController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <algorithm>

const QString QBOutlineView::kDesignDocumentPboardType = QStringLiteral("QBDesignDocumentPboardType");
const QString QBOutlineView::kFolderPboardType = QStringLiteral("QBFolderPboardType");

namespace {

const QString kMenuClearKey = QStringLiteral("MenuClear");
const QString kCompressedDesignExtension = QStringLiteral("qmkdz");
const QString kDesignExtension = QStringLiteral("qmkd");
const QString kCompressedTemplateExtension = QStringLiteral("qmktz");
const QString kTemplateExtension = QStringLiteral("qmkt");
// The platform's type of a promised folder.
const QString kFolderFileType = QStringLiteral("public.folder");
// Room either side of a row's icon (as the cell draws it).
constexpr int kImageGaps = 3 + 4;
// The same 3 + 4 gaps, with no picture between them.
constexpr int kNoImageWidth = 7;

// The row icons, loaded once from the application's resources.
QImage resourceImage(const char* name)
{
    const QString path = kit::Bundle::mainBundle()->pathForResource(QLatin1String(name), QStringLiteral("png"));
    QImage image(path);
    // A picture that cannot be loaded becomes a clear 16 by 16 one, so the row keeps its icon
    // width and callers never get a null image.
    if (image.isNull()) {
        image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    return image;
}
// Row icons are 16 points; a larger picture is scaled down.
constexpr int kRowIconSize = 16;
const QImage& designImage()
{
    // Scaled once, on first use. Only the height is tested: a 32 by 32 picture becomes 16 by 16,
    // and one of 16 or less is kept as it is.
    static const QImage image = [] {
        const QImage full = resourceImage("design");
        return full.height() > kRowIconSize
                   ? full.scaled(kRowIconSize, kRowIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                   : full;
    }();
    return image;
}
const QImage& folderImage()
{
    static const QImage image = resourceImage("folderIcon");
    return image;
}
const QImage& factoryImage()
{
    static const QImage image = resourceImage("vortex16");
    return image;
}
const QImage& folderDragImage()
{
    static const QImage image = resourceImage("folderIcon32");
    return image;
}

QStringList stringList(const QVariant& value)
{
    QStringList strings;
    // Entries that are not strings are dropped, so callers can use each result as a path without
    // checking it.
    for (const QVariant& v : value.toList())
        if (v.typeId() == QMetaType::QString)
            strings << v.toString();
    return strings;
}

} // namespace

QBOutlineView::QBOutlineView(QWidget* parent) : kit::OutlineView(parent)
{
    // validateMenuItem() compares these same strings, so a name changed here must be changed there
    // too.
    registerAction(QStringLiteral("delete:"), &QBOutlineView::delete_);
    registerAction(QStringLiteral("duplicate:"), &QBOutlineView::duplicate);
    // Answered (and always disabled) so that Select All never reaches
    // another responder while the list has the focus.
    registerAction(QStringLiteral("selectAll:"), [](const kit::Sender&) {});
    setFocusPolicy(Qt::StrongFocus);
}

QBOutlineView::~QBOutlineView()
{
    // The observers capture this view; one left registered would be called after the view is gone.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void QBOutlineView::awakeFromNib()
{
    setDataSource(this);
    setOutlineDelegate(this);
    // No row has the number -1, so the first click on a row cannot pass for a second click on it.
    lastSelectedRow_ = -1;
    draggedNodes_.clear();
    ignoreSelectionChange_ = false;
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    // Removing the old observers first keeps a repeated call from registering them twice.
    center.removeObserver(this);
    center.addObserver(
        this, [this](const kit::Notification&) { documentRenamed(); },
        QBiAppListController::kDocumentRenamedNotification);
    center.addObserver(
        this, [this](const kit::Notification&) { applicationWillTerminate(); },
        QString::fromLatin1(kit::ApplicationWillTerminateNotification));
    if (deleteButton_)
        deleteButton_->setEnabled(false);
}

// ---- selection

QBiAppItem QBOutlineView::itemFor(kit::OutlineItem item) const
{
    // A null identity or a missing list gives an empty item, which callers test as false.
    return list_ && item ? list_->itemForIdentity(item) : QBiAppItem();
}

bool QBOutlineView::isPseudo(const QBiAppItem& item) const
{
    // An empty item counts as not pseudo, so delete_() and updateDeleteButton() test the item
    // itself as well.
    return list_ && item && list_->isFactoryOrTemplateItem(item);
}

QBiAppItem QBOutlineView::selectedListItem() const
{
    return itemFor(itemAtRow(selectedRow()));
}

std::vector<QBiAppItem> QBOutlineView::allSelectedItems() const
{
    // The list selects one row at a time.
    std::vector<QBiAppItem> items;
    if (const QBiAppItem item = selectedListItem())
        items.push_back(item);
    return items;
}

void QBOutlineView::selectItems(const std::vector<QBiAppItem>& items, bool byExtendingSelection)
{
    if (!byExtendingSelection)
        deselectAll();
    // True only when the selection is being replaced: the first row found then replaces it and
    // later ones extend it. Items without a row are skipped and do not use up the flag, so for a
    // missing A followed by B and C, B replaces and C extends.
    bool first = !byExtendingSelection;
    for (const QBiAppItem& item : items) {
        const int row = rowForItem(item.identity());
        if (row < 0)
            continue;
        selectRow(row, !first);
        first = false;
    }
}

bool QBOutlineView::frameVisibleForInput() const
{
    return width() > kMinimumInputWidth;
}

bool QBOutlineView::acceptsFirstResponder()
{
    return frameVisibleForInput();
}

bool QBOutlineView::hasVisibleFocus() const
{
    // Tests the width and the selection, not the keyboard focus itself; the menu commands and
    // keyDown() rely on it to know that there is an item to act on.
    return frameVisibleForInput() && bool(selectedListItem());
}

void QBOutlineView::focusInEvent(QFocusEvent* e)
{
    // A list squeezed to nothing takes no keys.
    if (!frameVisibleForInput()) {
        clearFocus();
        return;
    }
    kit::OutlineView::focusInEvent(e);
}

// ---- data source

kit::OutlineItem QBOutlineView::child(int index, kit::OutlineItem item)
{
    return list_ ? list_->child(index, item) : nullptr;
}

bool QBOutlineView::isItemExpandable(kit::OutlineItem item)
{
    return list_ && list_->isItemExpandable(item);
}

int QBOutlineView::numberOfChildrenOfItem(kit::OutlineItem item)
{
    return list_ ? list_->numberOfChildrenOfItem(item) : 0;
}

QVariant QBOutlineView::objectValueForItem(kit::OutlineItem item)
{
    return list_ ? list_->objectValueForItem(item) : QVariant();
}

void QBOutlineView::setObjectValue(const QVariant& value, kit::OutlineItem item)
{
    if (!list_)
        return;
    list_->setObjectValue(value, item);
    // Refreshed after every edit, without checking whether the edited entry is the one the title
    // names.
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        controller->updateWindowTitle();
}

// ---- delegate

bool QBOutlineView::shouldSelectItem(kit::OutlineView&, kit::OutlineItem)
{
    // Approves every row, but is needed for its side effect: it records the row selected before
    // the change, which clickAction() compares with the new one.
    lastSelectedRow_ = selectedRow();
    return true;
}

bool QBOutlineView::shouldEditItem(kit::OutlineView&, kit::OutlineItem item)
{
    // A name opens only on a click in the row that was already selected, beside its icon and not
    // on it, and never for the template preview or the factory design.
    return selectedRow() >= 0 && selectedRow() == lastSelectedRow_ && !lastClickedOnImageInCell()
           && !isPseudo(itemFor(item));
}

void QBOutlineView::willDisplayCell(kit::OutlineView&, kit::OutlineCellAppearance& cell, kit::OutlineItem item)
{
    const QBiAppItem entry = itemFor(item);
    // An item that is not empty also proves that list_ is set, so the calls below need no check of
    // their own.
    if (!entry)
        return;
    if (entry.isFolder())
        cell.image = folderImage();
    else if (list_->isFactoryItem(entry))
        cell.image = factoryImage();
    else
        cell.image = designImage();
    if (isPseudo(entry)) {
        cell.textColor = Qt::gray;
        cell.bold = true;
    } else {
        cell.textColor = Qt::black;
        cell.bold = false;
    }
}

void QBOutlineView::selectionDidChange(kit::OutlineView&)
{
    // Set while textDidEndEditing() drops and restores the selection; that must not look like a
    // choice by the user.
    if (ignoreSelectionChange_)
        return;
    const QBiAppItem item = selectedListItem();
    // A folder or an empty selection passes null, so no design keeps the document focus.
    if (list_)
        list_->setDocumentFocus(item.isDesign() ? item.document() : nullptr);
    updateDeleteButton();
}

void QBOutlineView::updateDeleteButton()
{
    if (!deleteButton_)
        return;
    const QBiAppItem item = selectedListItem();
    deleteButton_->setEnabled(item && !isPseudo(item));
}

bool QBOutlineView::textShouldEndEditing(kit::OutlineView&, const QString& text)
{
    // The refusal's alert takes the focus from the editor; that is no
    // second answer.
    if (checkingRename_)
        return false;
    // While a sheet is attached to the window the edit stays open.
    if (kit::Window* w = kit::Window::forWidget(window()); w && kit::Sheet::attachedSheet(w->widget()))
        return false;
    const QBiAppItem item = selectedListItem();
    if (!item || !list_)
        return true;
    // An unchanged name ends the edit without a rename, so it is never checked against the names
    // already in use.
    if (text == item.ownName())
        return true;
    // Raised only around the rename. If that shows an alert and the editor loses its focus, this
    // method is entered again and the flag answers at once. The result of renameItem() then
    // decides whether the edit may end.
    checkingRename_ = true;
    const bool renamed = list_->renameItem(item, text, false);
    checkingRename_ = false;
    return renamed;
}

void QBOutlineView::textDidEndEditing(kit::OutlineView&)
{
    // The row keeps its selection without a new focus.
    const int row = selectedRow();
    // Without the flag, deselecting would set the document focus to null and selecting the row
    // again would set it back.
    ignoreSelectionChange_ = true;
    deselectAll();
    if (row >= 0)
        selectRow(row, false);
    ignoreSelectionChange_ = false;
    setFocus(Qt::OtherFocusReason);
}

bool QBOutlineView::mouseDown(kit::OutlineView&, const kit::Event& e)
{
    if (kit::Window* w = kit::Window::forWidget(window()); w && w->firstResponder() != this && acceptsFirstResponder()) {
        // The current responder is first asked to give up the keys. If it refuses, as an editor
        // with a rejected name may, its editing is ended by force before the list takes over.
        if (!w->makeFirstResponder(nullptr))
            w->endEditingFor(nullptr);
        w->makeFirstResponder(this);
    }
    // Cleared at every press, so a rename armed by an earlier press cannot fire on the release of
    // this one.
    renameOnRelease_ = false;
    if (acceptsFirstResponder())
        setFocus(Qt::MouseFocusReason);
    const QPoint p(int(e.locationInWindow().x), int(e.locationInWindow().y));
    const int row = rowAtPoint(p);
    // A press outside the rows counts as handled and leaves the selection alone.
    if (row < 0)
        return true;
    // A press on a folder's triangle goes to the base view's own handling. It must come before the
    // selection code, or it would also select the folder or arm a rename.
    if (itemFor(itemAtRow(row)).isFolder() && isPointOnDisclosureTriangle(row, p)) {
        defaultMouseDown();
        return true;
    }
    if (row == selectedRow()) {
        // As in file managers: the name opens for editing only when the
        // button comes up without the pointer having dragged the row away.
        renameOnRelease_ = true;
    } else if (shouldSelectItem(*this, itemAtRow(row))) {
        selectRow(row, false);
        // The action that follows the selecting click records the row.
        clickAction();
    }
    return true;
}

void QBOutlineView::clickAction()
{
    const int row = selectedRow();
    // With row 2 selected, a click on row 5 has shouldSelectItem() record 2; the selection is then
    // 5, the two differ, and 5 is recorded without editing. The next click on row 5 finds them
    // equal and may open the name.
    if (row != lastSelectedRow_) {
        lastSelectedRow_ = row;
        return;
    }
    if (row >= 0 && shouldEditItem(*this, itemAtRow(row)))
        editColumn(0, row, true);
}

bool QBOutlineView::lastClickedOnImageInCell() const
{
    const kit::Event* e = lastMouseDown();
    // Without a left-button event there is no position to judge, so the icon does not stand in the
    // way of editing.
    if (!e || (e->type() != kit::LeftMouseDown && e->type() != kit::LeftMouseUp))
        return false;
    const int row = selectedRow();
    if (row < 0)
        return false;
    const QRect cell = rectOfRow(row);
    const QBiAppItem item = selectedListItem();
    kit::OutlineCellAppearance look;
    // The display code is asked for the row's real picture, so the width below follows what is
    // drawn. The casts are needed because the delegate method is not const; it changes only the
    // local look.
    const_cast<QBOutlineView*>(this)->willDisplayCell(*const_cast<QBOutlineView*>(this), look, item.identity());
    // A picture 16 wide gives 16 + 7 = 23, so in a cell starting at x = 20 a press left of x = 43
    // is on the icon. Without a picture the limit is 27.
    const int imageWidth = look.image.isNull() ? kNoImageWidth : look.image.width() + kImageGaps;
    return e->locationInWindow().x < float(cell.left() + imageWidth);
}

bool QBOutlineView::keyDown(kit::OutlineView&, const kit::Event& e)
{
    const QBiAppItem item = selectedListItem();
    // The template preview and the factory design can be neither deleted nor renamed from the
    // keyboard.
    if (!item || !hasVisibleFocus() || isPseudo(item))
        return false;
    const QString characters = e.characters();
    if (!characters.isEmpty()
        && (characters.at(0) == QChar(kit::DeleteCharacter) || characters.at(0) == QChar(kit::DeleteFunctionKey))) {
        delete_(kit::Sender(static_cast<kit::Responder*>(this)));
        return false;
    }
    if (e.keyCode() == kit::KeyCodeReturn || e.keyCode() == kit::KeyCodeKeypadEnter) {
        editColumn(0, selectedRow(), true);
        return true;
    }
    return false;
}

// ---- commands

kit::UndoManager* QBOutlineView::windowUndoManager()
{
    kit::Window* w = kit::Window::forWidget(window());
    return w ? w->undoManager() : nullptr;
}

void QBOutlineView::delete_(const kit::Sender&)
{
    // The item is fixed here and copied into the sheet's callback, so the answer applies to the
    // entry the question was about, even if the selection has changed by then.
    const QBiAppItem item = selectedListItem();
    if (!item || isPseudo(item))
        return;
    const QString title = QBLocalizedString(item.isFolder() ? QStringLiteral("DeleteFolderTitle")
                                                            : QStringLiteral("DeleteDesignTitle"));
    const QString kind = QBLocalizedString(item.isFolder() ? QStringLiteral("Folder") : QStringLiteral("Design"));
    // The translated text carries %@ where the word for folder or design belongs.
    const QString text = QBLocalizedString(QStringLiteral("DoDelete")).replace(QLatin1String("%@"), kind);
    kit::Alert* alert = kit::Alert::alertWithMessageText(title, QString(), QBLocalizedString(QStringLiteral("Cancel")),
                                                         QString(), text);
    kit::Window* w = kit::Window::forWidget(window());
    const bool shown = w ? alert->beginSheetModalForWindow(w, [this, item](int code) { sheetDidEnd(code, item); })
                         : alert->beginSheetModalForWindow(window(), [this, item](int code) { sheetDidEnd(code, item); });
    // An alert that never opened is freed here, since no answer will follow.
    if (!shown)
        alert->deleteLater();
}

void QBOutlineView::sheetDidEnd(int returnCode, const QBiAppItem& item)
{
    if (returnCode != kit::NSAlertDefaultReturn)
        return;
    // Older undo steps may refer to the library as it was before. They must be cleared before
    // doDelete() and not after it, or the undo of this very deletion would be lost.
    if (kit::UndoManager* undo = windowUndoManager())
        undo->removeAllActions();
    doDelete(item);
}

void QBOutlineView::doDelete(const QBiAppItem& item)
{
    if (!list_ || !item)
        return;
    // Also runs as the redo of a deletion, which is why the question and the clearing of undo are
    // kept out of it. The folder the item came from is handed to undoDelete() to put it back
    // there.
    const QBiAppFolderPtr former = list_->removeItem(item, true);
    updateDeleteButton();
    if (kit::UndoManager* undo = windowUndoManager()) {
        undo->registerUndo(this, [this, item, former] { undoDelete(item, former); });
        undo->setActionName(QBLocalizedString(kMenuClearKey));
    }
}

void QBOutlineView::undoDelete(const QBiAppItem& item, const QBiAppFolderPtr& formerParent)
{
    if (!list_ || !item)
        return;
    // Registered while an undo is running, this becomes the redo step.
    if (kit::UndoManager* undo = windowUndoManager()) {
        undo->registerUndo(this, [this, item] { doDelete(item); });
        undo->setActionName(QBLocalizedString(kMenuClearKey));
    }
    if (item.isDesign()) {
        list_->addDocument(item.document(), item.document()->name(), true);
    } else {
        // The former folder, when it is itself still in the library.
        const QBiAppFolderPtr parent = formerParent && list_->isItemInDocList(formerParent) ? formerParent : nullptr;
        (void)list_->addItems({item}, parent, 9999);
        // The rows are rebuilt first, so that the restored folder has one to select.
        reloadData();
        list_->selectItem(item);
    }
}

void QBOutlineView::duplicate(const kit::Sender& sender)
{
    const QBiAppItem item = selectedListItem();
    if (!item || !list_)
        return;
    if (item.isDesign()) {
        // Designs are copied through the document controller's command, folders by the list
        // itself; a folder copy is selected only if one was made.
        if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
            (void)controller->performAction(QStringLiteral("duplicateDesign:"), sender);
    } else if (QBiAppFolderPtr copy = list_->duplicateFolder(item.folder())) {
        list_->selectItem(copy);
    }
    // Applies to both kinds, and also when no copy came about.
    if (kit::UndoManager* undo = windowUndoManager())
        undo->removeAllActions();
}

bool QBOutlineView::validateMenuItem(kit::ValidatedItem& item)
{
    const QString action = item.action();
    if (action == QLatin1String("delete:"))
        return hasVisibleFocus() && !isPseudo(selectedListItem());
    // Unlike deletion, this is also offered for the template preview and the factory design.
    if (action == QLatin1String("duplicate:"))
        return hasVisibleFocus();
    if (action == QLatin1String("selectAll:"))
        return false;
    return true;
}

// ---- drags

void QBOutlineView::mouseUp(kit::OutlineView&, const kit::Event& e)
{
    if (!renameOnRelease_)
        return;
    renameOnRelease_ = false;
    const QPoint p(int(e.locationInWindow().x), int(e.locationInWindow().y));
    // The release must still be over the selected row; letting go elsewhere leaves the name
    // closed.
    if (rowAtPoint(p) == selectedRow())
        clickAction();
}

void QBOutlineView::mouseDragged(kit::OutlineView&, const kit::Event& e)
{
    // Cleared before the early returns below, so even a drag that cannot start cancels the rename.
    renameOnRelease_ = false;
    kit::Window* w = kit::Window::forWidget(window());
    if (!w || w->firstResponder() != this)
        return;
    const QBiAppItem item = selectedListItem();
    if (!item)
        return;
    // Filled before anything is put on the pasteboard, because addPasteboardData() and the file
    // promise both read it.
    draggedNodes_ = {item};
    const QString type = item.isFolder() ? kFolderFileType : kDesignExtension;
    auto pb = kit::Pasteboard::dragPasteboard();
    // The promise may be called in when the view is already gone; it then names no files. The same
    // pointer guards the clean-up after the drag.
    QPointer<QBOutlineView> self(this);
    if (!kit::declarePromisedFiles(*pb, {type}, [self](const QString& folder) {
            return self ? self->namesOfPromisedFilesDroppedAtDestination(folder) : QStringList();
        })) {
        draggedNodes_.clear();
        return;
    }
    // Comes after the file promise, so the private types are added to a pasteboard that is already
    // declared.
    addPasteboardData(*pb);
    QImage image;
    if (item.isFolder()) {
        image = folderDragImage();
    } else {
        image = QImage(kDragImageSize, kDragImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QApplication::style()->standardIcon(QStyle::SP_FileIcon).paint(&painter, image.rect());
    }
    const QPoint hotSpot(kDragImageSize / 2, kDragImageSize / 2);
    (void)kit::runDragFromWidget(this, image, hotSpot, pb, kit::DragOperationEvery, kit::DragOperationCopy);
    // An empty list is how dragFromThisView() knows that no drag of its own is running.
    if (self)
        self->draggedNodes_.clear();
}

void QBOutlineView::addPasteboardData(kit::Pasteboard& pb) const
{
    QVariantList designs;
    QVariantList folders;
    // Collects designs at any depth but lists no inner folders. Dragging folder A, which holds
    // design X and a folder B with design Y, gives A as the only folder and X and Y as designs. An
    // empty folder therefore offers the folder type alone.
    std::function<void(const QBiAppItemList&)> addDesignsOf = [&](const QBiAppItemList& items) {
        for (const QBiAppItem& entry : items) {
            if (entry.isDesign())
                designs << kit::ObjectRegistry::identifierFor(entry.document());
            else if (entry.isFolder())
                addDesignsOf(entry.folder()->folderDocs());
        }
    };
    for (const QBiAppItem& item : draggedNodes_) {
        if (item.isDesign()) {
            designs << kit::ObjectRegistry::identifierFor(item.document());
        } else if (item.isFolder()) {
            folders << kit::ObjectRegistry::identifierFor(item.folder());
            addDesignsOf(item.folder()->folderDocs());
        }
    }
    const QStringList present = pb.types();
    if (!designs.isEmpty() && !present.contains(kDesignDocumentPboardType)) {
        pb.addTypes({kDesignDocumentPboardType}, nullptr);
        pb.setPropertyList(designs, kDesignDocumentPboardType);
    }
    if (!folders.isEmpty() && !present.contains(kFolderPboardType)) {
        pb.addTypes({kFolderPboardType}, nullptr);
        pb.setPropertyList(folders, kFolderPboardType);
    }
}

QStringList QBOutlineView::namesOfPromisedFilesDroppedAtDestination(const QString& destination)
{
    QStringList names;
    if (!list_)
        return names;
    const QString into = destination.endsWith(QLatin1Char('/')) ? destination : destination + QLatin1Char('/');
    for (const QBiAppItem& item : draggedNodes_) {
        if (item.isFolder()) {
            // A folder that could not be exported is left out of the names, unlike a design below.
            if (const std::optional<QString> name = list_->exportFolder(item.folder(), into))
                names << *name;
        } else if (item.isDesign()) {
            const QString base = item.ownName();
            QString file = QStringLiteral("%1.%2").arg(base, kCompressedDesignExtension);
            // A name with a write on its way is taken, though not on disk yet.
            const auto taken = [&into](const QString& name) {
                // A link whose target is missing does not count as existing, so links are tested
                // separately.
                return QFileInfo::exists(into + name) || QFileInfo(into + name).isSymLink()
                       || kit::WriteQueue::files().isPending(into + name);
            };
            // Numbers are added straight after the name: if Card.qmkdz is taken, Card1.qmkdz is
            // tried, then Card2.qmkdz.
            for (int n = 1; taken(file); ++n)
                file = QStringLiteral("%1%2.%3").arg(base).arg(n).arg(kCompressedDesignExtension);
            // The name is promised even when writing fails, as the file
            // manager was told of it already.
            const QString path = into + file;
            (void)QBDesignTemplate::saveDesignDocument(std::dynamic_pointer_cast<QBDesignDocument>(item.document()),
                                                       path, [path](const kit::FileResult& result) {
                                                           // The path is captured by copy, as the result may
                                                           // arrive after this loop has moved on.
                                                           if (!result)
                                                               kit::log(QStringLiteral("Could not write %1: %2")
                                                                            .arg(path, result.message()));
                                                       });
            names << file;
        }
    }
    return names;
}

// ---- drops

bool QBOutlineView::dragFromThisView(const kit::DraggingInfo& info) const
{
    if (draggedNodes_.empty() || !info.isLocal())
        return false;
    // A local drag may also come from another widget of the application, so the source is compared
    // too.
    const kit::LocalDrag* drag = kit::currentLocalDrag();
    return drag && drag->sourceWidget == this;
}

bool QBOutlineView::isDescendantOfDragged(const QBiAppItem& item) const
{
    if (!item || !list_)
        return false;
    QBiAppItem at = item;
    // Climbs from the item through its parents, counting the item itself. With A dragged and the
    // target C inside B inside A, the steps C, B, A end in a match. An empty item, the top level,
    // never matches.
    while (at) {
        if (std::find(draggedNodes_.begin(), draggedNodes_.end(), at) != draggedNodes_.end())
            return true;
        const QBiAppFolderPtr parent = list_->parentOfItem(at);
        at = parent ? QBiAppItem(parent) : QBiAppItem();
    }
    return false;
}

kit::DragOperation QBOutlineView::validateDrop(kit::OutlineView& view, const kit::DraggingInfo& info,
                                               kit::OutlineItem item, int childIndex)
{
    if (!list_)
        return kit::DragOperationNone;
    const QBiAppItem target = itemFor(item);
    if (!item && childIndex == -1)
        return kit::DragOperationNone;
    // A design cannot hold other entries.
    if (target.isDesign())
        return kit::DragOperationNone;
    const std::shared_ptr<kit::Pasteboard> pb = info.draggingPasteboard();
    const QStringList types = pb ? pb->types() : QStringList();
    const bool ours = dragFromThisView(info);
    // A folder dropped into itself or into one of its own subfolders would be cut off from the
    // library.
    if (types.contains(kFolderPboardType) && ours && isDescendantOfDragged(target))
        return kit::DragOperationNone;
    if ((types.contains(kFolderPboardType) || types.contains(kDesignDocumentPboardType)) && ours) {
        // A single entry the list refuses for the target folder refuses the whole drop.
        for (const QBiAppItem& dragged : draggedNodes_)
            if (!list_->isItem(dragged, target.folder()))
                return kit::DragOperationNone;
        return kit::DragOperationGeneric;
    }
    if (types.contains(kit::NSFilenamesPboardType)) {
        // Files are opened without regard to a position, so the drop is aimed at the list as a
        // whole. Each name is then checked without its last extension, Card.v2.qmkdz as Card.v2,
        // and one refused name refuses them all.
        view.setDropItem(nullptr, -1);
        for (const QString& path : stringList(pb->propertyListForType(kit::NSFilenamesPboardType)))
            if (!list_->isItemWithName(QFileInfo(path).completeBaseName(), nullptr))
                return kit::DragOperationNone;
        return kit::DragOperationGeneric;
    }
    // Private data of other views, or nothing known: the drop decides.
    return kit::DragOperationGeneric;
}

bool QBOutlineView::acceptDrop(kit::OutlineView&, const kit::DraggingInfo& info, kit::OutlineItem item,
                               int childIndex)
{
    if (!list_)
        return false;
    const QBiAppItem target = itemFor(item);
    QBiAppFolderPtr parent;
    // An index of -1 means a drop on the folder itself and becomes its first place.
    int index = childIndex == -1 ? 0 : childIndex;
    if (target.isDesign()) {
        // Validation refuses this; should it come, the drop goes after it.
        parent = list_->parentOfItem(target);
        // The place after the design is its own position plus one: a design at 2 gives 3.
        const QBiAppItemList* siblings = list_->subListForItem(target);
        index = siblings ? int(std::find(siblings->begin(), siblings->end(), target) - siblings->begin()) + 1 : 0;
    } else {
        parent = target.folder();
    }
    performDropOperation(info, parent, index);
    return true;
}

void QBOutlineView::performDropOperation(const kit::DraggingInfo& info, const QBiAppFolderPtr& parent, int index)
{
    const std::shared_ptr<kit::Pasteboard> pb = info.draggingPasteboard();
    const QStringList types = pb ? pb->types() : QStringList();
    // Tested before file names, so a drag from this list is a move even when the pasteboard offers
    // files as well.
    if ((types.contains(kFolderPboardType) || types.contains(kDesignDocumentPboardType)) && dragFromThisView(info)) {
        // The move uses the remembered entries, not the identifiers on the pasteboard; those only
        // mark the kind of drag.
        const QBiAppItemList items(draggedNodes_.begin(), draggedNodes_.end());
        // The list controller counts an item moved down within its own
        // parent out of the index and puts everything back on failure.
        (void)list_->moveItems(items, parent, index);
        reloadData();
        if (!items.empty())
            list_->selectItem(items.front());
        return;
    }
    if (types.contains(kit::NSFilenamesPboardType)) {
        QBiAppDocumentController* controller = QBiAppDocumentController::shared();
        if (!controller)
            return;
        for (const QString& path : stringList(pb->propertyListForType(kit::NSFilenamesPboardType))) {
            // Only the part after the last dot counts. Files with other extensions are passed over
            // and the rest are still opened.
            const QString extension = QFileInfo(path).suffix();
            if (extension == kCompressedDesignExtension || extension == kDesignExtension
                || extension == kCompressedTemplateExtension || extension == kTemplateExtension)
                (void)controller->openFile(path);
        }
    }
}

// ---- notifications

void QBOutlineView::applicationWillTerminate()
{
    // The row the selection will have at the next start: the template
    // preview and the factory design are not saved with the library, so
    // their rows above it do not count.
    int row = selectedRow();
    // Kept apart because row shrinks inside the loop, which must still visit every row above the
    // selection. With pseudo rows at 0 and 1 and row 4 selected, 2 is stored. Without a selection
    // the loop does not run and -1 is stored.
    const int shown = row;
    for (int r = 0; r < shown; ++r)
        row -= isPseudo(itemFor(itemAtRow(r)));
    kit::Defaults::standard()->setInteger(row, QBiAppListController::kSelectedDesignKey);
}

void QBOutlineView::documentRenamed()
{
    // All rows are read again, whichever document was renamed.
    reloadData();
    setNeedsDisplay();
}
