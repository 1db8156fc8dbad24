/*
 * Lets the user pick a track source and one of its playlists, and turns the result into the shared
 * draft tracks. A source choice sets the controller's script path; getPlaylists then lists on a
 * worker, showPlaylists fills the pop-up and selects an entry, and playlistDidChange starts the
 * import of that entry. Listing and importing share one jobs object and one progress display, and
 * their results come back through finish closures that touch the widgets. Text files bypass the
 * worker and go through a file panel, but both routes meet in setImportedTracks, which sets the
 * draft and announces it. The stored source title links one session to the next and decides what a
 * plain click does.
 */
#include "import/WFImportTracksButton.h"

#include "common/QBLocalizedString.h"
#include "import/WFHelperJobs.h"
#include "import/WFHelperPrograms.h"
#include "import/WFImportController.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/Alert.h"
#include "kit/ui/DesktopIcon.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/PopUpButton.h"
#include "model/WFTracks.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr char kTracksKind[] = "Tracks";
constexpr char kMenuTitle[] = "menu";
constexpr char kChooseAppAction[] = "chooseApp:";
constexpr char kTextFileAction[] = "textFile:";
constexpr char kGetPlaylistsAction[] = "getPlaylists:";
constexpr char kPlaylistDidChangeAction[] = "playlistDidChange:";
constexpr char kSeparatorSource[] = "-";
constexpr char kMusicLibraryRole[] = "music-library";
constexpr char kPhotoLibraryRole[] = "photo-library";
constexpr char kCancelKey[] = "Cancel";
constexpr char kOKKey[] = "OK";
constexpr int kIconSize = 16;

// A function-local static, so it is built on first use; while it is non-empty, helpersFolder
// answers it instead of the installed folder.
QString& helpersFolderOverride()
{
    static QString folder;
    return folder;
}

// Gives music libraries 0, photo libraries 1 and every other role 2. buildSourceMenu hands it to
// WFHelperPrograms::known as the ranking of the source entries.
int roleRank(const QString& role)
{
    if (role == QLatin1String(kMusicLibraryRole))
        return 0;
    if (role == QLatin1String(kPhotoLibraryRole))
        return 1;
    return 2;
}

} // namespace

// Wires the action names to methods, then builds the menu through awakeFromNib, which needs the
// pop-up and indicator already set. Either of the two may be null; later uses check for that.
WFImportTracksButton::WFImportTracksButton(kit::PopUpButton* playlistPopUp, QProgressBar* progressIndicator,
                                           QWidget* parent)
    : QBButtonMenuCell(parent), jobs_(std::make_unique<WFHelperJobs>()), playlistPopUp_(playlistPopUp),
      progressIndicator_(progressIndicator)
{
    // Menu items, the pop-up and setAction refer to these handlers by name, so a new action needs
    // its name registered here as well.
    registerAction(QString::fromLatin1(kChooseAppAction), [this](const kit::Sender& s) {
        if (auto* item = s.as<kit::MenuItem>())
            chooseApp(*item);
    });
    registerAction(QString::fromLatin1(kTextFileAction),
                   [this](const kit::Sender& s) { textFile(s.as<kit::MenuItem>()); });
    registerAction(QString::fromLatin1(kGetPlaylistsAction), [this](const kit::Sender&) { getPlaylists(); });
    registerAction(QString::fromLatin1(kPlaylistDidChangeAction), [this](const kit::Sender&) { playlistDidChange(); });
    // The button shows the chosen source's icon only; its name is the tool
    // tip.
    setSelectedItemToolTipFormat(QBLocalizedString(QStringLiteral("ToolTipTrackSource")));
    if (playlistPopUp_) {
        // Without this the pop-up could decide the enabled state of its items itself, and the
        // section headings that showPlaylists disables might become selectable.
        playlistPopUp_->setAutoenablesItems(false);
        playlistPopUp_->setAction(QString::fromLatin1(kPlaylistDidChangeAction));
        playlistPopUp_->setTarget(this);
    }
    awakeFromNib();
}

// The observer is removed first, so that no helper notification can rebuild the menu of a button
// being torn down.
WFImportTracksButton::~WFImportTracksButton()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The worker ends before what its answer would touch.
    jobs_.reset();
}

void WFImportTracksButton::install()
{
    WFImportControllerInterface::setImportController(WFImportController::importController());
    // The maker runs when a panel asks for a button, not now. The row it builds is the Qt parent
    // of the button, pop-up, indicator and cancel button, so they are all deleted with it.
    QBImportTracksButtonInterface::setMaker([](QWidget* parent) -> QBImportTracksButtonInterface* {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* popUp = new kit::PopUpButton(false, row);
        auto* progress = new QProgressBar(row);
        // An equal minimum and maximum makes QProgressBar show a busy animation, which fits here
        // because the code has no count of finished steps to report.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(24);
        auto* cancel = new QToolButton(row);
        cancel->setText(QBLocalizedString(QString::fromLatin1(kCancelKey)));
        cancel->setToolTip(QBLocalizedString(QString::fromLatin1(kCancelKey)));
        cancel->setObjectName(QStringLiteral("cancelImportButton"));
        auto* button = new WFImportTracksButton(popUp, progress, row);
        button->setCancelButton(cancel);
        button->setObjectName(QStringLiteral("importTracksButton"));
        popUp->setObjectName(QStringLiteral("playlistPopUp"));
        button->setSkipBorder(true);
        button->setTitle(QBLocalizedString(QStringLiteral("Tracks")));
        button->setMinimumSize(button->sizeHint());
        layout->addWidget(button);
        layout->addWidget(popUp, 1);
        layout->addWidget(progress);
        layout->addWidget(cancel);
        // From here on widget() answers the whole row, so a panel that places the widget gets the
        // pop-up and cancel button too. A button made without a row answers itself.
        button->row_ = row;
        return button;
    });
}

void WFImportTracksButton::setHelpersFolderForTesting(const QString& folder) { helpersFolderOverride() = folder; }

QString WFImportTracksButton::helpersFolder()
{
    if (!helpersFolderOverride().isEmpty())
        return helpersFolderOverride();
    return kit::Paths::helperScriptsFolder(QString::fromLatin1(kTracksKind));
}

QWidget* WFImportTracksButton::widget() { return row_ ? row_ : this; }

// Starts with the pop-up disabled, as no playlists are listed yet. The observer is added before
// the refresh is asked for, so an answer cannot slip by unnoticed, and the menu is built at once
// from what is already known.
void WFImportTracksButton::awakeFromNib()
{
    ic_ = WFImportController::importController();
    playlistPopUpEnabled_ = false;
    updatePopUpEnabled();
    if (progressIndicator_)
        progressIndicator_->hide();
    kit::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const kit::Notification& n) {
            // The notification names the folder it is about; changes in other folders, such as
            // those of another kind of helper, leave this menu alone.
            if (n.userInfo.value(QString::fromLatin1(WFHelperPrograms::kFolderKey)).toString() == helpersFolder())
                buildSourceMenu();
        },
        QString::fromLatin1(WFHelperPrograms::kDidChangeNotification));
    // The first start has no source yet: the music libraries are asked
    // whether they are there, to choose the default.
    const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    const bool chosen =
        defaults && !defaults->stringForKey(QString::fromLatin1(kImportTracksAppPreference)).isEmpty();
    // Once a source is stored the role is empty, since the presence of the music libraries matters
    // just for picking a default.
    WFHelperPrograms::refresh(helpersFolder(), chosen ? QString() : QString::fromLatin1(kMusicLibraryRole));
    buildSourceMenu();
}

// Runs at start and again after helper notifications, so it must be repeatable. It settles the
// stored source, stops if nothing differs from the last build, and otherwise replaces the menu and
// restores action, script path and selected item from the stored title.
void WFImportTracksButton::buildSourceMenu()
{
    const QString folder = helpersFolder();
    const QList<WFHelperProgram> helpers = WFHelperPrograms::known(folder, roleRank);
    const QString key = QString::fromLatin1(kImportTracksAppPreference);
    const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    QString stored = defaults ? defaults->stringForKey(key) : QString();
    // The refreshing test keeps an early default from being written: once stored, it would count
    // as the user's choice and a music library answering later would not be picked.
    if (stored.isEmpty() && !WFHelperPrograms::refreshing(folder)) {
        // The first music library that is there, else the music folder.
        // Until the libraries have answered nothing is chosen.
        stored = QString::fromLatin1(kDefaultSource);
        for (const WFHelperProgram& h : helpers) {
            // A helper whose presence is still unknown counts as absent. The first present one
            // wins, in the order given by roleRank.
            if (h.role == QLatin1String(kMusicLibraryRole) && h.present.value_or(false)) {
                stored = h.title;
                break;
            }
        }
        if (defaults) {
            defaults->setObject(stored, key);
            defaults->synchronize();
        }
    }

    // Built again only when something changed, so a source being used is
    // left alone.
    QStringList signature{stored};
    QList<QImage> images;
    for (const WFHelperProgram& h : helpers) {
        images.append(WFHelperPrograms::icon(folder, h.desktopId, kIconSize));
        // Five strings are added per helper, so two helpers and the stored title make eleven. The
        // last one tells whether an icon was found, so an icon that turns up later also causes a
        // rebuild.
        signature << h.path << h.title << h.role << h.desktopId << QString::number(!images.last().isNull());
    }
    // The popupMenu_ test forces the first build, even if the signature should equal the empty
    // starting one.
    if (popupMenu_ && signature == menuHelpers_)
        return;
    menuHelpers_ = signature;

    popupMenu_ = kit::Menu::create(QString::fromLatin1(kMenuTitle));
    popupMenu_->setAutoenablesItems(false);
    popupMenu_->addItem(kit::MenuItem::separatorItem());
    for (int i = 0; i < helpers.size(); ++i) {
        auto item = kit::MenuItem::create(helpers.at(i).title, QString::fromLatin1(kChooseAppAction));
        item->setRepresentedObject(helpers.at(i).path);
        item->setImage(images.at(i));
        popupMenu_->addItem(item);
    }
    auto textItem = kit::MenuItem::create(QBLocalizedString(QString::fromLatin1(kTextFileTitleKey)),
                                          QString::fromLatin1(kTextFileAction));
    textItem->setImage(kit::DesktopIcon::themeIcon(QStringLiteral("text-x-generic"), kIconSize));
    textItem->setTag(kTextFileTag);
    popupMenu_->addItem(textItem);

    std::shared_ptr<kit::MenuItem> found = stored.isEmpty() ? nullptr : popupMenu_->itemWithTitle(stored);
    // A separator may match by title but has no script path or action to restore, so it counts as
    // not found.
    if (found && found->isSeparatorItem())
        found.reset();
    // The text file source has no helper, so a plain click must open the panel. Any other result
    // lists playlists; with no entry found the script path is emptied, so a path left from an
    // earlier source is not used.
    if (found && found->tag() == kTextFileTag) {
        setAction(QString::fromLatin1(kTextFileAction));
    } else {
        setAction(QString::fromLatin1(kGetPlaylistsAction));
        ic_->setScriptPath(found ? found->representedObject().toString() : QString());
    }
    setMenu(popupMenu_);
    if (found)
        setSelectedItem(found);
    setTarget(this);
}

void WFImportTracksButton::setCancelButton(QAbstractButton* button)
{
    cancelButton_ = button;
    // Passing null detaches the cancel button; startProgress and stopProgress then skip it.
    if (!cancelButton_)
        return;
    cancelButton_->hide();
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancelImport(); });
}

bool WFImportTracksButton::busy() const { return jobs_ && jobs_->busy(); }

// The script path must be set before getPlaylists, which reads it back from the controller.
// Storing the title makes the next start restore this entry.
void WFImportTracksButton::chooseApp(kit::MenuItem& item)
{
    setImage(kit::Image(item.image()));
    setAction(QString::fromLatin1(kGetPlaylistsAction));
    storeSource(item.title());
    ic_->setScriptPath(item.representedObject().toString());
    getPlaylists();
}

void WFImportTracksButton::getPlaylists()
{
    // The path is copied here, before the worker starts, so choosing another source meanwhile
    // cannot change which helper this listing asks.
    const QString path = ic_->scriptPath();
    startProgress();
    jobs_->start([this, path](const std::atomic<bool>& cancelled) -> WFHelperJobs::Finish {
        const std::optional<QList<WFPlaylistPtr>> records = WFImportController::listPlaylists(path, &cancelled);
        // The worker part does not use the button; what touches widgets is in this returned
        // closure, which takes the records along by value.
        return [this, records] {
            stopProgress();
            playlistsDidArrive(records);
        };
    });
}

// No value means the listing failed: the pop-up is emptied and disabled. An empty list is a valid
// answer and leaves it enabled with nothing in it. The enabled flag is set before showPlaylists,
// because selectedPlaylist answers null while it is off and the preselected import would not
// start.
void WFImportTracksButton::playlistsDidArrive(const std::optional<QList<WFPlaylistPtr>>& records)
{
    playlistPopUpEnabled_ = records.has_value();
    updatePopUpEnabled();
    if (records)
        showPlaylists(*records);
    else if (playlistPopUp_)
        playlistPopUp_->removeAllItems();
}

// Record 0 is not listed; it names the playlist to preselect. With records "Rock", a "-" section,
// "Jazz", "Rock", the pop-up gets a separator at 0, Jazz at 1 and Rock at 2, and index 2 is
// selected. If record 0 has no name, the first real playlist, Jazz at 1, is taken.
void WFImportTracksButton::showPlaylists(const QList<WFPlaylistPtr>& records)
{
    if (!playlistPopUp_)
        return;
    playlistPopUp_->removeAllItems();
    WFPlaylistPtr preselection;
    if (!records.isEmpty() && !records.first()->name().isEmpty())
        preselection = records.first();
    int selectIndex = -1;
    for (int i = 1; i < records.size(); ++i) {
        const WFPlaylistPtr& r = records.at(i);
        if (r->isSection()) {
            if (r->source() == QLatin1String(kSeparatorSource)) {
                playlistPopUp_->menu()->addItem(kit::MenuItem::separatorItem());
            } else {
                // A section with any other source becomes a disabled heading. It carries no
                // playlist, so selectedPlaylist would answer null for it.
                auto item = kit::MenuItem::create(r->source());
                item->setEnabled(false);
                playlistPopUp_->menu()->addItem(item);
            }
            continue;
        }
        if (!preselection)
            preselection = r;
        auto item = kit::MenuItem::create(r->name());
        item->setRepresentedObject(QVariant::fromValue(r));
        playlistPopUp_->menu()->addItem(item);
        // The first match is kept when several entries equal the preselection. The index comes
        // from the pop-up's item count, not from i, since record 0 is skipped.
        if (selectIndex < 0 && r->isEqual(*preselection))
            selectIndex = playlistPopUp_->numberOfItems() - 1;
    }
    // The preselected list is imported once the pop-up lists them all.
    if (selectIndex >= 0) {
        // The selection comes first because playlistDidChange reads the selected item. If the
        // preselection is not among the entries, selectIndex stays -1 and no import starts.
        playlistPopUp_->selectItemAtIndex(selectIndex);
        playlistDidChange();
    }
    playlistPopUp_->update();
}

void WFImportTracksButton::playlistDidChange()
{
    if (WFPlaylistPtr playlist = selectedPlaylist())
        getTracksForPlaylist(*playlist);
}

// Path and playlist are captured by value, since the pop-up entry that owns the playlist may be
// removed while the worker still runs.
void WFImportTracksButton::getTracksForPlaylist(const WFPlaylist& playlist)
{
    const QString path = ic_->scriptPath();
    startProgress();
    jobs_->start([this, path, playlist](const std::atomic<bool>& cancelled) -> WFHelperJobs::Finish {
        const WFTrackImport import = WFImportController::importPlaylist(path, playlist, &cancelled);
        return [this, import, name = playlist.name()] {
            stopProgress();
            importDidEnd(import, name);
        };
    });
}

// Complete and partial imports replace the draft; cancelled and failed ones leave it as it was. A
// complete import with no covers left out ends silently, a cancelled one too, and the rest end in
// one alert sheet.
void WFImportTracksButton::importDidEnd(const WFTrackImport& import, const QString& playlist)
{
    QString message;
    QString information;
    // Covers left out are told once, with the rest of what the import says.
    const int leftOut = import.coversOverCap + import.coversNotPictures + import.coversUnreadable;
    QString covers;
    // Cover counts are reported just when tracks were kept; after a failure or a cancel they would
    // describe covers of tracks that were not taken.
    if (leftOut > 0 && (import.status == WFTrackImport::Complete || import.status == WFTrackImport::Partial)) {
        covers = QBLocalizedString(QString::fromLatin1(kCoversLeftOutKey)).arg(leftOut).arg(playlist);
        // The shift by 20 turns bytes into whole mebibytes for the text: a cap of 8388608 bytes
        // would read as 8.
        if (import.coversOverCap > 0)
            covers += QLatin1Char(' ') + QBLocalizedString(QString::fromLatin1(kCoversOverCapInfoKey))
                                             .arg(import.coversOverCap)
                                             .arg(WFImportController::kMaxPictureBytes >> 20);
        if (import.coversNotPictures > 0)
            covers += QLatin1Char(' ') +
                      QBLocalizedString(QString::fromLatin1(kCoversNotPicturesInfoKey)).arg(import.coversNotPictures);
        if (import.coversUnreadable > 0)
            covers += QLatin1Char(' ') + QBLocalizedString(QString::fromLatin1(kCoversUnreadableInfoKey))
                                             .arg(import.coversUnreadable)
                                             .arg(sourceTitle());
    }
    switch (import.status) {
    case WFTrackImport::Complete:
        setImportedTracks(import.tracks);
        if (covers.isEmpty())
            return;
        message = covers;
        information = QBLocalizedString(QString::fromLatin1(kCoversKeptInfoKey));
        break;
    case WFTrackImport::Cancelled:
        return;
    case WFTrackImport::Partial:
        // What came is kept; the alert says how much is missing.
        setImportedTracks(import.tracks);
        message = QBLocalizedString(QString::fromLatin1(kImportPartialKey))
                      .arg(import.imported)
                      .arg(import.expected)
                      .arg(playlist);
        information = QBLocalizedString(QString::fromLatin1(kImportPartialInfoKey)).arg(sourceTitle());
        // In a partial import the missing tracks are the headline, so the cover text is appended
        // to the information instead of being the message.
        if (!covers.isEmpty())
            information += QLatin1Char(' ') + covers;
        break;
    case WFTrackImport::Failed:
        message = QBLocalizedString(QString::fromLatin1(kImportFailedKey)).arg(playlist);
        information = QBLocalizedString(QString::fromLatin1(kImportFailedInfoKey)).arg(sourceTitle());
        break;
    }
    kit::beginAlertSheet(message, QBLocalizedString(QString::fromLatin1(kOKKey)), QString(), QString(), window(), {},
                         information);
}

QString WFImportTracksButton::sourceTitle() const
{
    if (const std::shared_ptr<kit::MenuItem> item = selectedItem())
        return item->title();
    // With no selected item the helper's file name stands in, less its last suffix: "My.Source.py"
    // gives "My.Source".
    return QFileInfo(ic_->scriptPath()).completeBaseName();
}

// The indicator is hidden right here, so the display does not depend on the cancelled job still
// finishing.
void WFImportTracksButton::cancelImport()
{
    jobs_->cancel();
    stopProgress();
}

// The draft must be set before the notification goes out, because observers compare the posted
// object with the controller's draft.
void WFImportTracksButton::setImportedTracks(const std::shared_ptr<WFTracks>& tracks)
{
    ic_->setDraftTracks(tracks, true);
    // The views compare the object with the draft tracks before they take
    // them, so the draft itself is what is posted.
    kit::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kImportTracksNotification),
                                                              tracks.get());
}

// A running listing or import is cancelled first, so its result cannot overwrite the tracks read
// from the files. With an item the source changes: the playlists of the old source are cleared and
// the new title is stored. With null, a repeated click, these are already in place and just the
// panel opens.
void WFImportTracksButton::textFile(kit::MenuItem* item)
{
    cancelImport();
    panelOpen_ = true;
    if (item) {
        if (playlistPopUp_)
            playlistPopUp_->removeAllItems();
        playlistPopUpEnabled_ = false;
        updatePopUpEnabled();
        setImage(kit::Image(item->image()));
        repaint();
        storeSource(item->title());
    }
    // Makes the next plain click come back here, with a sender that is no menu item and therefore
    // a null item.
    setAction(QString::fromLatin1(kTextFileAction));
    beginOpenPanel();
}

void WFImportTracksButton::beginOpenPanel()
{
    auto* panel = new kit::OpenPanel(window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAllowsMultipleSelection(true);
    // Both pointers turn null when their object is deleted, so a panel that ends after the button
    // is gone does nothing, and a deleted panel yields an empty file list, which openDidEnd
    // ignores.
    QPointer<WFImportTracksButton> self(this);
    QPointer<kit::OpenPanel> guard(panel);
    panel->beginSheetForDirectory(QString(), QString(), QStringList(), window(), [self, guard](int code) {
        const QStringList files = guard ? guard->filenames() : QStringList();
        if (self)
            self->openDidEnd(code, files);
    });
}

void WFImportTracksButton::openDidEnd(int returnCode, const QStringList& files)
{
    // Cleared before the checks, so a dismissed panel also resets the flag. Any code but 1, or an
    // empty list, keeps the current draft.
    panelOpen_ = false;
    if (returnCode != 1 || files.isEmpty())
        return;
    ic_->processImportFiles(files, -1);
    setImportedTracks(ic_->draftTracks());
}

WFPlaylistPtr WFImportTracksButton::selectedPlaylist() const
{
    if (!playlistPopUpEnabled_ || !playlistPopUp_)
        return nullptr;
    const std::shared_ptr<kit::MenuItem> item = playlistPopUp_->selectedItem();
    if (!item)
        return nullptr;
    // Headings and separators were given no represented object, so the conversion yields a null
    // pointer for them and playlistDidChange does nothing.
    return item->representedObject().value<WFPlaylistPtr>();
}

// The pop-up is a neighbour and not a child of the button, so Qt does not pass the button's
// enabled state on to it; it is brought in line here.
void WFImportTracksButton::changeEvent(QEvent* event)
{
    QBButtonMenuCell::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updatePopUpEnabled();
}

void WFImportTracksButton::updatePopUpEnabled()
{
    // Two conditions must hold: the button itself is enabled, and the last listing succeeded.
    // Disabling and enabling the button thus cannot open up a pop-up without playlists.
    if (playlistPopUp_)
        playlistPopUp_->setEnabled(isEnabled() && playlistPopUpEnabled_);
}

void WFImportTracksButton::startProgress()
{
    if (progressIndicator_)
        progressIndicator_->show();
    if (cancelButton_)
        cancelButton_->show();
}

void WFImportTracksButton::stopProgress()
{
    if (progressIndicator_)
        progressIndicator_->hide();
    if (cancelButton_)
        cancelButton_->hide();
}

// The title is the key by which buildSourceMenu finds the entry again, so it must be the menu
// item's own title. It is written out at once instead of waiting for a later save.
void WFImportTracksButton::storeSource(const QString& title)
{
    if (const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard()) {
        defaults->setObject(title, QString::fromLatin1(kImportTracksAppPreference));
        defaults->synchronize();
    }
}
