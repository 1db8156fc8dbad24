#include "import/WFImportTracksButton.h"

#include "common/QBLocalizedString.h"
#include "import/WFHelperPrograms.h"
#include "import/WFImportController.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/ScriptHost.h"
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
#include <QJsonObject>
#include <QPointer>
#include <QProgressBar>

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
constexpr int kIconSize = 16;

QString& helpersFolderOverride()
{
    static QString folder;
    return folder;
}

int roleRank(const QString& role)
{
    if (role == QLatin1String(kMusicLibraryRole))
        return 0;
    if (role == QLatin1String(kPhotoLibraryRole))
        return 1;
    return 2;
}

} // namespace

WFImportTracksButton::WFImportTracksButton(kit::PopUpButton* playlistPopUp, QProgressBar* progressIndicator,
                                           QWidget* parent)
    : QBButtonMenuCell(parent), playlistPopUp_(playlistPopUp), progressIndicator_(progressIndicator)
{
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
        playlistPopUp_->setAutoenablesItems(false);
        playlistPopUp_->setAction(QString::fromLatin1(kPlaylistDidChangeAction));
        playlistPopUp_->setTarget(this);
    }
    awakeFromNib();
}

WFImportTracksButton::~WFImportTracksButton() = default;

void WFImportTracksButton::install()
{
    WFImportControllerInterface::setImportController(WFImportController::importController());
    QBImportTracksButtonInterface::setMaker([](QWidget* parent) -> QBImportTracksButtonInterface* {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* popUp = new kit::PopUpButton(false, row);
        auto* progress = new QProgressBar(row);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(24);
        auto* button = new WFImportTracksButton(popUp, progress, row);
        button->setObjectName(QStringLiteral("importTracksButton"));
        popUp->setObjectName(QStringLiteral("playlistPopUp"));
        button->setSkipBorder(true);
        button->setTitle(QBLocalizedString(QStringLiteral("Tracks")));
        button->setMinimumSize(button->sizeHint());
        layout->addWidget(button);
        layout->addWidget(popUp, 1);
        layout->addWidget(progress);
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

void WFImportTracksButton::awakeFromNib()
{
    ic_ = WFImportController::importController();
    playlistPopUpEnabled_ = false;
    updatePopUpEnabled();
    if (progressIndicator_)
        progressIndicator_->hide();

    const QList<WFHelperProgram> helpers = WFHelperPrograms::list(helpersFolder(), roleRank);
    const QString key = QString::fromLatin1(kImportTracksAppPreference);
    const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    QString stored = defaults ? defaults->stringForKey(key) : QString();
    if (stored.isEmpty()) {
        // The first music library that is there, else the music folder.
        stored = QString::fromLatin1(kDefaultSource);
        for (const WFHelperProgram& h : helpers) {
            if (h.role != QLatin1String(kMusicLibraryRole))
                continue;
            const std::optional<QJsonValue> yes = kit::ScriptHost::call(h.path, QStringLiteral("checkversion"));
            if (yes && yes->isBool() && yes->toBool()) {
                stored = h.title;
                break;
            }
        }
        if (defaults) {
            defaults->setObject(stored, key);
            defaults->synchronize();
        }
    }

    popupMenu_ = kit::Menu::create(QString::fromLatin1(kMenuTitle));
    popupMenu_->setAutoenablesItems(false);
    popupMenu_->addItem(kit::MenuItem::separatorItem());
    for (const WFHelperProgram& h : helpers) {
        auto item = kit::MenuItem::create(h.title, QString::fromLatin1(kChooseAppAction));
        item->setRepresentedObject(h.path);
        item->setImage(kit::DesktopIcon::iconForDesktopId(h.desktopId, kIconSize));
        popupMenu_->addItem(item);
    }
    auto textItem = kit::MenuItem::create(QBLocalizedString(QString::fromLatin1(kTextFileTitleKey)),
                                          QString::fromLatin1(kTextFileAction));
    textItem->setImage(kit::DesktopIcon::themeIcon(QStringLiteral("text-x-generic"), kIconSize));
    textItem->setTag(kTextFileTag);
    popupMenu_->addItem(textItem);

    std::shared_ptr<kit::MenuItem> found = popupMenu_->itemWithTitle(stored);
    if (found && found->isSeparatorItem())
        found.reset();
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

void WFImportTracksButton::chooseApp(kit::MenuItem& item)
{
    setImage(kit::Image(item.image()));
    setAction(QString::fromLatin1(kGetPlaylistsAction));
    storeSource(item.title());
    startProgress();
    ic_->setScriptPath(item.representedObject().toString());
    getPlaylists();
    stopProgress();
}

void WFImportTracksButton::getPlaylists()
{
    if (ic_->checkVersion()) {
        playlistPopUpEnabled_ = true;
        updatePopUpEnabled();
        showPlaylists();
    } else {
        playlistPopUpEnabled_ = false;
        updatePopUpEnabled();
        if (playlistPopUp_)
            playlistPopUp_->removeAllItems();
    }
}

void WFImportTracksButton::showPlaylists()
{
    if (!playlistPopUp_)
        return;
    playlistPopUp_->removeAllItems();
    startProgress();
    const QList<WFPlaylistPtr> records = ic_->playlists();
    stopProgress();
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
        if (selectIndex < 0 && r->isEqual(*preselection))
            selectIndex = playlistPopUp_->numberOfItems() - 1;
    }
    // The preselected list is imported once the pop-up lists them all.
    if (selectIndex >= 0) {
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

void WFImportTracksButton::getTracksForPlaylist(const WFPlaylist& playlist)
{
    startProgress();
    const std::shared_ptr<WFTracks> tracks = ic_->tracksFor(&playlist);
    stopProgress();
    setImportedTracks(tracks);
}

void WFImportTracksButton::setImportedTracks(const std::shared_ptr<WFTracks>& tracks)
{
    ic_->setDraftTracks(tracks, true);
    // The views compare the object with the draft tracks before they take
    // them, so the draft itself is what is posted.
    kit::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kImportTracksNotification),
                                                              tracks.get());
}

void WFImportTracksButton::textFile(kit::MenuItem* item)
{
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
    setAction(QString::fromLatin1(kTextFileAction));
    beginOpenPanel();
}

void WFImportTracksButton::beginOpenPanel()
{
    auto* panel = new kit::OpenPanel(window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAllowsMultipleSelection(true);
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
    return item->representedObject().value<WFPlaylistPtr>();
}

void WFImportTracksButton::changeEvent(QEvent* event)
{
    QBButtonMenuCell::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updatePopUpEnabled();
}

void WFImportTracksButton::updatePopUpEnabled()
{
    if (playlistPopUp_)
        playlistPopUp_->setEnabled(isEnabled() && playlistPopUpEnabled_);
}

void WFImportTracksButton::startProgress()
{
    if (progressIndicator_)
        progressIndicator_->show();
}

void WFImportTracksButton::stopProgress()
{
    if (progressIndicator_)
        progressIndicator_->hide();
}

void WFImportTracksButton::storeSource(const QString& title)
{
    if (const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard()) {
        defaults->setObject(title, QString::fromLatin1(kImportTracksAppPreference));
        defaults->synchronize();
    }
}
