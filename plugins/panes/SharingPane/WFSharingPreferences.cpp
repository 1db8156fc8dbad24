/*
 * Manages template sharing over the local network and a list of extra template folders. Clicking a
 * box, finishing an edit of the name, or adding or removing a folder stores the change and posts a
 * notification at once; a path edited in the table only changes foldersPaths_ until the next write
 * of the list. foldersPaths_ is the master copy and the table is rebuilt from it, with row numbers
 * serving as list indexes, so the two must stay in step. updatePrefs reloads everything from the
 * settings, and didUnselect writes everything once more without posting these notifications
 * itself.
 */
#include "plugins/panes/SharingPane/WFSharingPreferences.h"

#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UserAccount.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/NetService.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/Sheet.h"
#include "plugins/panes/common/WFPaneSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr char kPathKey[] = "path"; // where the Templates panel reads the folder
constexpr char kLookForKey[] = "lookfor";
constexpr char kOnKey[] = "on";
constexpr char kNameKey[] = "name";

// Built on the first call rather than at load time, because icons need the running application
// object; later calls share the one icon.
const QIcon& folderIcon()
{
    static const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
    return icon;
}

void post(const char* name, const void* object, const QVariantMap& info = {})
{
    kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(name), object, info);
}

} // namespace

QWidget* WFSharingPreferences::makeMainView()
{
    auto* view = new QWidget;
    auto* outer = new QVBoxLayout(view);
    lookForShared_ = new QCheckBox(QBLocalizedString(QStringLiteral("SharingPaneLookForShared")));
    lookForShared_->setObjectName(QStringLiteral("lookForShared"));
    // Connected to clicked, which setChecked does not emit, so updatePrefs can fill the boxes
    // without storing or announcing anything.
    QObject::connect(lookForShared_, &QCheckBox::clicked, view, [this] { toggleLookForShared(); });
    outer->addWidget(lookForShared_);
    shareMyTemplates_ = new QCheckBox(QBLocalizedString(QStringLiteral("SharingPaneShareMyTemplates")));
    shareMyTemplates_->setObjectName(QStringLiteral("shareMyTemplates"));
    QObject::connect(shareMyTemplates_, &QCheckBox::clicked, view, [this] { toggleShareMyTemplates(); });
    outer->addWidget(shareMyTemplates_);
    noDaemonNote_ = new QLabel(QBLocalizedString(QStringLiteral("SharingPaneNoDaemon")));
    noDaemonNote_->setObjectName(QStringLiteral("noDaemonNote"));
    noDaemonNote_->setWordWrap(true);
    noDaemonNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noDaemonNote_->setVisible(false);
    outer->addWidget(noDaemonNote_);
    // Whether a daemon answers is learnt off the main thread; the note
    // follows each answer. Registered under the label, which goes with the
    // pane's view.
    kit::NotificationCenter::defaultCenter().addObserver(
        noDaemonNote_, [this](const kit::Notification&) { updateNoDaemonNote(); },
        QLatin1String(kit::net::AvahiShared::kStateChangedNotification));
    // The label's address is copied into the lambda because it is the key the observer was
    // registered under, and the lambda then needs nothing from the pane, which may already be
    // going away. Without the removal, a later daemon answer would still call updateNoDaemonNote
    // with the label gone.
    QObject::connect(noDaemonNote_, &QObject::destroyed, [note = noDaemonNote_] {
        kit::NotificationCenter::defaultCenter().removeObserver(note);
    });
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QBLocalizedString(QStringLiteral("SharingPaneSharedName"))));
    sharedName_ = new QLineEdit;
    sharedName_->setObjectName(QStringLiteral("sharedName"));
    QObject::connect(sharedName_, &QLineEdit::editingFinished, view, [this] {
        // editingFinished comes on Return and again when the field loses focus, and also without
        // any edit. The modified flag lets through only a real edit, and clearing it first makes
        // the second signal do nothing.
        if (sharedName_->isModified()) {
            sharedName_->setModified(false);
            sharedNameDidChange();
        }
    });
    nameRow->addWidget(sharedName_, 1);
    outer->addLayout(nameRow);
    outer->addWidget(new QLabel(QBLocalizedString(QStringLiteral("SharingPaneFolders"))));
    foldersTable_ = new QTableWidget(0, 2);
    foldersTable_->setObjectName(QStringLiteral("foldersTable"));
    foldersTable_->horizontalHeader()->hide();
    foldersTable_->verticalHeader()->hide();
    foldersTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    foldersTable_->horizontalHeader()->setStretchLastSection(true);
    foldersTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    foldersTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    // removeButton_ is created further down; the lambda can use it because the table has no rows,
    // and so no selection to change, until updatePrefs fills it.
    QObject::connect(foldersTable_, &QTableWidget::itemSelectionChanged, view,
                     [this] { removeButton_->setEnabled(!foldersTable_->selectedItems().isEmpty()); });
    // An edited path replaces the row's entry; it is stored when the pane
    // is left.
    QObject::connect(foldersTable_, &QTableWidget::itemChanged, view, [this](QTableWidgetItem* item) {
        // Filling the table emits itemChanged as well, which reloading_ filters out. Column 0
        // holds just the icon, and the row test keeps the index inside foldersPaths_.
        if (reloading_ || item->column() != 1 || item->row() >= foldersPaths_.size())
            return;
        foldersPaths_[item->row()] = item->text();
    });
    outer->addWidget(foldersTable_, 1);
    auto* buttons = new QHBoxLayout;
    addButton_ = new QPushButton(QStringLiteral("+"));
    addButton_->setObjectName(QStringLiteral("addButton"));
    QObject::connect(addButton_, &QPushButton::clicked, view, [this] { addFolder(); });
    removeButton_ = new QPushButton(QStringLiteral("-"));
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    QObject::connect(removeButton_, &QPushButton::clicked, view, [this] { removeFolder(); });
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch();
    outer->addLayout(buttons);
    view->setMinimumSize(480, 320);
    return view;
}

void WFSharingPreferences::mainViewDidLoad()
{
    updatePrefs();
}

void WFSharingPreferences::updatePrefs()
{
    WFPaneSettings settings;
    lookForShared_->setChecked(settings.boolForKey(WFQuillmarkPrefsLookForShared));
    shareMyTemplates_->setChecked(settings.boolForKey(WFQuillmarkPrefsShareMyTemplates));
    QString name = settings.objectForKey(WFQuillmarkPrefsSharedName).toString();
    // The user's full name stands in when no name is stored. It is only shown here, but
    // didUnselect saves the field's text, so leaving the pane stores it.
    if (name.isEmpty())
        name = kit::UserAccount::fullName();
    foldersPaths_.clear();
    // Entries that are not strings are skipped, so row numbers follow foldersPaths_ and not the
    // stored list; the next write leaves the skipped entries out.
    for (const QVariant& v : settings.objectForKey(WFQuillmarkPrefsExternalTemplates).toList())
        if (v.typeId() == QMetaType::QString)
            foldersPaths_.append(v.toString());
    removeButton_->setEnabled(false);
    sharedName_->setText(name);
    sharedName_->setModified(false);
    reloadTable();
    // Needed here because setChecked does not run the toggle methods, which otherwise refresh the
    // note.
    updateNoDaemonNote();
}

void WFSharingPreferences::updateNoDaemonNote()
{
    // Publishing and looking both go through the daemon; without it they
    // fail where the user cannot see it. Until the first answer nothing is
    // said.
    const bool wanted = shareMyTemplates_->isChecked() || lookForShared_->isChecked();
    // Both conditions are needed: with both boxes off the note stays hidden even when the daemon
    // is known to be missing.
    noDaemonNote_->setVisible(wanted && kit::net::NetService::directoryKnownMissing());
}

// Rebuilds every row from foldersPaths_. The table owns the items given to setItem and deletes
// those they replace, so no pointer to an item may be kept across this call.
void WFSharingPreferences::reloadTable()
{
    reloading_ = true;
    foldersTable_->setRowCount(int(foldersPaths_.size()));
    for (int row = 0; row < foldersPaths_.size(); ++row) {
        auto* icon = new QTableWidgetItem(folderIcon(), QString());
        // Leaves out the editable flag, so the icon cell can be selected but not edited; the path
        // cell keeps the default flags and can be edited.
        icon->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        foldersTable_->setItem(row, 0, icon);
        foldersTable_->setItem(row, 1, new QTableWidgetItem(foldersPaths_.at(row)));
    }
    reloading_ = false;
    // Shrinking the table can drop the selected row, so the button is set again from what is still
    // selected.
    removeButton_->setEnabled(!foldersTable_->selectedItems().isEmpty());
}

void WFSharingPreferences::didSelect()
{
    if (!WFPaneIsInMainWindow(mainView()))
        return;
    sharedName_->setFocus();
    // Discards path edits that have not been written yet, since foldersPaths_ is read again from
    // the settings.
    updatePrefs();
}

// Saves the paths edited in the table, which posted nothing when they changed. The boxes are
// already stored by their toggle methods and are simply written again.
void WFSharingPreferences::didUnselect()
{
    WFPaneSettings settings;
    settings.setBool(lookForShared_->isChecked(), WFQuillmarkPrefsLookForShared);
    settings.setBool(shareMyTemplates_->isChecked(), WFQuillmarkPrefsShareMyTemplates);
    settings.setObject(sharedName_->text(), WFQuillmarkPrefsSharedName);
    settings.setObject(foldersPaths_, WFQuillmarkPrefsExternalTemplates);
    settings.finishWrite();
}

void WFSharingPreferences::toggleLookForShared()
{
    WFPaneSettings settings;
    const bool on = lookForShared_->isChecked();
    settings.setBool(on, WFQuillmarkPrefsLookForShared);
    // Announced before the write; the notification carries what it needs.
    post(QBTemplateFunctionLookForChanged, this, {{QLatin1String(kLookForKey), on}});
    settings.finishWrite();
    updateNoDaemonNote();
}

// Sends the sharing state and the name together, whichever of them changed, so a receiver does not
// have to look up the other. The name is the field's present text, even if that edit has not been
// finished yet.
void WFSharingPreferences::postSharing()
{
    post(WFRendezvousChangeSharing, this,
         {{QLatin1String(kOnKey), shareMyTemplates_->isChecked()}, {QLatin1String(kNameKey), sharedName_->text()}});
}

void WFSharingPreferences::toggleShareMyTemplates()
{
    WFPaneSettings settings;
    settings.setBool(shareMyTemplates_->isChecked(), WFQuillmarkPrefsShareMyTemplates);
    postSharing();
    settings.finishWrite();
    updateNoDaemonNote();
}

void WFSharingPreferences::sharedNameDidChange()
{
    WFPaneSettings settings;
    settings.setObject(sharedName_->text(), WFQuillmarkPrefsSharedName);
    postSharing();
    settings.finishWrite();
}

// The sheet answers later through the callback, so this method returns before a folder is chosen.
void WFSharingPreferences::addFolder()
{
    auto* panel = new kit::OpenPanel(mainView());
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    QWidget* window = mainView() ? mainView()->window() : nullptr;
    const bool began = panel->beginSheetForDirectory(QDir::homePath(), QString(), {}, window, [this, panel](int code) {
        const QStringList names = panel->filenames();
        // deleteLater waits for the event loop, so the panel is not destroyed while its own
        // callback is still running.
        panel->deleteLater();
        // value(0) gives an empty string when nothing was chosen, which addFolderDidEnd turns
        // away, where at(0) would need a list that is not empty.
        addFolderDidEnd(code, names.value(0));
    });
    // When the sheet did not begin, the panel is released here instead of in the callback.
    if (!began)
        panel->deleteLater();
}

// Appends the folder at the end without looking for duplicates, so choosing the same folder twice
// gives two rows. The list is written before the notification goes out.
void WFSharingPreferences::addFolderDidEnd(int returnCode, const QString& path)
{
    if (returnCode != kit::NSOKButton || path.isEmpty())
        return;
    foldersPaths_.append(path);
    reloadTable();
    updateFoldersPref();
    post(QBTemplateFunctionFolderWasAdded, nullptr, {{QLatin1String(kPathKey), path}});
}

void WFSharingPreferences::removeFolder()
{
    // The button follows the selection but this reads the current cell, which is -1 when there is
    // none, so the range is checked before the list is touched.
    const int row = foldersTable_->currentRow();
    if (row < 0 || row >= foldersPaths_.size())
        return;
    // Takes the path out of the list and keeps it for the notification: removing row 1 of A, B, C
    // leaves A, C and reports B. The table must be rebuilt afterwards so that its rows match the
    // shifted indexes.
    const QString path = foldersPaths_.takeAt(row);
    reloadTable();
    updateFoldersPref();
    post(QBTemplateFunctionFolderWasRemoved, nullptr, {{QLatin1String(kPathKey), path}});
}

// Writes the whole list, so path edits still waiting in foldersPaths_ are stored along with the
// added or removed folder.
void WFSharingPreferences::updateFoldersPref()
{
    WFPaneSettings settings;
    settings.setObject(foldersPaths_, WFQuillmarkPrefsExternalTemplates);
    settings.finishWrite();
}
