/*
 * Builds the menu of picture sources and turns a choice into either the picture sheet showing that
 * source or a file panel whose first chosen file is inserted into the window's destination. A menu
 * is made from the known helpers and library folders, then the stored title is looked up in it and
 * the controller gets that entry's kind and path. Menus are rebuilt when the helpers folder
 * reports a change, so a choice is carried from one menu to the next by its title in the defaults.
 * The sheet and the button share the controller, the table of roles by path and the pointer to the
 * live button.
 */
#include "import/WFImportImagesButton.h"

#include "common/QBLocalizedString.h"
#include "import/WFFactoryPictureSource.h"
#include "import/WFHelperPrograms.h"
#include "import/WFImportImageController.h"
#include "import/WFMontage.h"
#include "import/WFPictureDestination.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/DesktopIcon.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Window.h"
#include "model/services/QBPictureDestinationInterface.h"
#include "model/services/QBShellServices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPointer>

namespace {

constexpr char kImagesKind[] = "Images";
constexpr char kMenuTitle[] = "menu";
// These names tie menu entries and the button's own action to the handlers registered in the
// constructor; an entry and its handler have to use the same constant.
constexpr char kChooseAppAction[] = "chooseApp:";
constexpr char kFilesAction[] = "files:";
constexpr char kDesktopPicturesAction[] = "desktopPictures:";
constexpr char kGetImagesAction[] = "getImages:";
constexpr char kPhotoLibraryRole[] = "photo-library";
constexpr char kMusicLibraryRole[] = "music-library";
constexpr int kIconSize = 16;

QString& helpersFolderOverride()
{
    static QString folder;
    return folder;
}

// The role of each helper entry, by path.
QHash<QString, QString>& roles()
{
    // Filled by buildMenu() and read by kindForItem() and scriptPathForRole(). A path not in the
    // table gives an empty role, which counts as neither a photo nor a music library.
    static QHash<QString, QString> map;
    return map;
}

// Photo libraries first, music libraries (cover art) last.
int roleRank(const QString& role)
{
    if (role == QLatin1String(kPhotoLibraryRole))
        return 0;
    if (role == QLatin1String(kMusicLibraryRole))
        return 2;
    // An empty or unknown role also lands here, between the two named ones.
    return 1;
}

QStringList pictureExtensions()
{
    // Qt's list depends on the image plugins installed, so the panel's filter can differ between
    // machines; pdf and eps are added whatever Qt reports.
    QStringList types;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        types.append(QString::fromLatin1(format));
    types << QStringLiteral("pdf") << QStringLiteral("eps");
    return types;
}

QImage fileIcon() { return kit::DesktopIcon::themeIcon(QStringLiteral("image-x-generic"), kIconSize); }

// The identity of install()'s own observer.
const char kInstallObserver = 0;

bool isHelpersFolderNotification(const kit::Notification& n)
{
    // The folder is worked out when the notification arrives, so after a test changes the
    // override, news of the earlier folder no longer matches.
    return n.userInfo.value(QString::fromLatin1(WFHelperPrograms::kFolderKey)).toString() ==
           WFImportImagesButton::helpersFolder();
}

// Asks the helpers not known yet to describe themselves, on a worker; with
// no source chosen yet, the photo libraries are asked whether they are
// there, to choose the default.
void refreshHelpers()
{
    const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    // An empty stored title counts as no choice, the same test restore() makes, so the photo
    // libraries are asked about just when restore() needs their answer to pick a default.
    const bool chosen = defaults &&
                        !defaults->stringForKey(QString::fromLatin1(WFImportImagesButton::WFImportImagesAppPreference))
                             .isEmpty();
    WFHelperPrograms::refresh(WFImportImagesButton::helpersFolder(),
                              chosen ? QString() : QString::fromLatin1(kPhotoLibraryRole));
}

} // namespace

WFImportImagesButton::WFImportImagesButton(QWidget* parent) : QBButtonMenuCell(parent)
{
    // chooseApp() takes the entry by reference, so a sender that is no menu entry is dropped here.
    // The two panel actions below pass a pointer instead and accept null, because the button
    // itself may send them.
    registerAction(QString::fromLatin1(kChooseAppAction), [this](const kit::Sender& s) {
        if (auto* item = s.as<kit::MenuItem>())
            chooseApp(*item);
    });
    registerAction(QString::fromLatin1(kFilesAction), [this](const kit::Sender& s) { files(s.as<kit::MenuItem>()); });
    registerAction(QString::fromLatin1(kDesktopPicturesAction),
                   [this](const kit::Sender& s) { desktopPictures(s.as<kit::MenuItem>()); });
    registerAction(QString::fromLatin1(kGetImagesAction), [this](const kit::Sender&) { getImages(); });
    // The button shows the chosen source's icon only; its name is the tool
    // tip.
    setSelectedItemToolTipFormat(QBLocalizedString(QStringLiteral("ToolTipPictureSource")));
    setSkipBorder(true);
    // Comes last because it builds the menu and sets the action, both of which refer to the
    // handlers registered above.
    awakeFromNib();
}

WFImportImagesButton::~WFImportImagesButton()
{
    // The observer's closure holds a bare pointer to this button, so it must go before the button
    // does.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // Another button may have built its menu later and taken the slot; clearing it unconditionally
    // would cut the sheet off from that one.
    if (liveButton() == this)
        liveButton() = nullptr;
}

WFImportImagesButton*& WFImportImagesButton::liveButton()
{
    // The button whose menu was built last, or null. It lets the static chooseSourceFromSheet()
    // bring the button into line with a choice made in the sheet.
    static WFImportImagesButton* button = nullptr;
    return button;
}

void WFImportImagesButton::install()
{
    WFImportImageController::install();
    WFFactoryPictureSource::install();
    WFMontage::install();
    // Must precede the first offer() below, since buildMenu() lists the library folders it finds
    // on disk at that moment.
    installPartnerLibrary();
    // Started before the first offer() so that restore(), finding a refresh under way, does not
    // settle on a default source too early.
    refreshHelpers();
    // The picture sheet offers the same sources; once the helpers have
    // answered, the menu is built and the stored source restored again.
    // The controller is looked up at each answer: the one of install time
    // may have gone since.
    const auto offer = [] {
        WFImportImageController* current = WFImportImageController::imageImportController();
        const std::shared_ptr<kit::Menu> menu = buildMenu(current);
        restore(menu, current);
        current->setSources(menu, &chooseSourceFromSheet);
    };
    offer();
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    // A repeated install() would otherwise leave two observers, each rebuilding the menu for one
    // notification.
    center.removeObserver(&kInstallObserver);
    center.addObserver(
        &kInstallObserver,
        [offer](const kit::Notification& n) {
            if (isHelpersFolderNotification(n))
                offer();
        },
        QString::fromLatin1(WFHelperPrograms::kDidChangeNotification));
    WFImportImagesButtonInterface::setMaker([](QWidget* parent) -> WFImportImagesButtonInterface* {
        auto* button = new WFImportImagesButton(parent);
        button->setObjectName(QStringLiteral("importImagesButton"));
        button->setTitle(QBLocalizedString(QStringLiteral("FactoryPictureSource")));
        button->setMinimumSize(button->sizeHint());
        return button;
    });
}

void WFImportImagesButton::resetForTesting()
{
    // The observer goes first: its closure calls imageImportController(), which would make a new
    // controller after the reset.
    kit::NotificationCenter::defaultCenter().removeObserver(&kInstallObserver);
    WFImportImageController::resetForTesting();
}

void WFImportImagesButton::setHelpersFolderForTesting(const QString& folder) { helpersFolderOverride() = folder; }

QString WFImportImagesButton::helpersFolder()
{
    // An empty override counts as none, so setting an empty folder brings the default one back.
    if (!helpersFolderOverride().isEmpty())
        return helpersFolderOverride();
    return kit::Paths::helperScriptsFolder(QString::fromLatin1(kImagesKind));
}

bool WFImportImagesButton::installPartnerLibrary()
{
    const QString libraries = WFImportImageController::imageLibrariesFolder();
    const QString target = libraries + QLatin1Char('/') + QLatin1String(kPartnerLibraryName);
    // Existence alone decides, so a library already in place is kept as it is and never
    // overwritten by the installed one.
    if (QFileInfo::exists(target))
        return true;
    // The source is tested first, so the shared folder is not created when there is nothing to
    // copy into it. Both callers ignore a false result and carry on without the library.
    const QString source = kit::Paths::resourcesFolder() + QLatin1Char('/') + QLatin1String(kPartnerLibraryResource);
    if (!QFileInfo(source).isDir() || !QDir().mkpath(libraries))
        return false;
    // The copy is assembled beside the target and renamed into place, so a
    // failed copy leaves nothing; the installed resources stay untouched.
    return kit::FileManager::defaultManager().copyPath(source, target).ok();
}

QString WFImportImagesButton::desktopPicturesFolder()
{
    // An unset or empty variable falls back to the two standard data folders.
    QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    // The kind of folder outranks the data folder's position. With /usr/local/share before
    // /usr/share, if just /usr/local/share/wallpapers and /usr/share/backgrounds exist, the result
    // is /usr/share/backgrounds, because both places are tried for backgrounds first.
    for (const char* sub : {"backgrounds", "wallpapers", "images/desktop-base"}) {
        for (const QString& dir : dirs) {
            const QString folder = dir + QLatin1Char('/') + QLatin1String(sub);
            // Relative entries are skipped, as they would be resolved against the current
            // directory.
            if (QDir::isAbsolutePath(dir) && QFileInfo(folder).isDir())
                return folder;
        }
    }
    return QString();
}

std::optional<int> WFImportImagesButton::kindForItem(const kit::MenuItem& item)
{
    // Tested before the role because a library entry also carries a path, but that path has no
    // role.
    if (item.tag() == kLibraryTag)
        return WFImportImageController::ImageLibrary;
    // The role is found through the path, so the entry must come from a menu buildMenu() made in
    // this process. A path entered with the role music-library, for instance, gives MusicLibrary,
    // which is 2.
    const QString role = roles().value(item.representedObject().toString());
    if (role == QLatin1String(kPhotoLibraryRole))
        return WFImportImageController::PhotoLibrary;
    if (role == QLatin1String(kMusicLibraryRole))
        return WFImportImageController::MusicLibrary;
    // A helper with some other role is a plain source. Separators and the two panel entries carry
    // no path and give no kind, and callers then leave the controller's kind alone.
    if (item.tag() == 0 && !item.representedObject().toString().isEmpty())
        return WFImportImageController::OtherSource;
    return std::nullopt;
}

std::shared_ptr<kit::Menu> WFImportImagesButton::buildMenu(WFImportImageController* ic)
{
    auto menu = kit::Menu::create(QString::fromLatin1(kMenuTitle));
    menu->setAutoenablesItems(false);
    menu->addItem(kit::MenuItem::separatorItem());
    for (const WFHelperProgram& h : WFHelperPrograms::known(helpersFolder(), roleRank)) {
        // Recorded before the entry can be chosen, since kindForItem() depends on it; a later
        // build overwrites the role if the helper has changed it.
        roles().insert(h.path, h.role);
        auto item = kit::MenuItem::create(h.title, QString::fromLatin1(kChooseAppAction));
        item->setRepresentedObject(h.path);
        item->setImage(WFHelperPrograms::icon(helpersFolder(), h.desktopId, kIconSize));
        menu->addItem(item);
    }
    // Library folders are shared, so their names are checked like any name
    // read from outside.
    const QString libraries = WFImportImageController::imageLibrariesFolder();
    // Symbolic links are left out, so each entry stands for a real folder directly inside the
    // shared one.
    const QFileInfoList folders = QDir(libraries).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                                QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& folder : folders) {
        if (!kit::Paths::isValidName(folder.fileName()))
            continue;
        auto item = kit::MenuItem::create(folder.fileName(), QString::fromLatin1(kChooseAppAction));
        item->setRepresentedObject(folder.absoluteFilePath());
        item->setImage(kit::DesktopIcon::themeIcon(QStringLiteral("folder-pictures"), kIconSize));
        item->setTag(kLibraryTag);
        menu->addItem(item);
        // A side effect on the controller besides the menu: each rebuild hands the same folders
        // over again.
        ic->addLibraryPath(folder.absoluteFilePath());
    }
    auto file = kit::MenuItem::create(QBLocalizedString(QString::fromLatin1(kFileTitleKey)),
                                      QString::fromLatin1(kFilesAction));
    file->setImage(fileIcon());
    // The tag, not the localized title, tells this entry apart in restore(), buildSourceMenu() and
    // chooseSourceFromSheet().
    file->setTag(kFileTag);
    menu->addItem(file);
    auto desktop = kit::MenuItem::create(QBLocalizedString(QString::fromLatin1(kDesktopPicturesTitleKey)),
                                         QString::fromLatin1(kDesktopPicturesAction));
    desktop->setImage(fileIcon());
    desktop->setTag(kDesktopPicturesTag);
    menu->addItem(desktop);
    return menu;
}

std::shared_ptr<kit::MenuItem> WFImportImagesButton::restore(const std::shared_ptr<kit::Menu>& menu,
                                                              WFImportImageController* ic)
{
    const QString key = QString::fromLatin1(WFImportImagesAppPreference);
    const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    QString stored = defaults ? defaults->stringForKey(key) : QString();
    if (stored.isEmpty()) {
        // The first photo library that is there, else the pictures folder.
        // Until the libraries have answered nothing is chosen.
        if (WFHelperPrograms::refreshing(helpersFolder()))
            return nullptr;
        stored = QString::fromLatin1(kDefaultSource);
        for (const WFHelperProgram& h : WFHelperPrograms::known(helpersFolder(), roleRank)) {
            // A library that has not said whether it is present counts as absent. If the first
            // photo library answers no and the second yes, the second one's title is stored.
            if (h.role == QLatin1String(kPhotoLibraryRole) && h.present.value_or(false)) {
                stored = h.title;
                break;
            }
        }
        // Storing the default makes it the chosen source from now on, so later calls skip this
        // search and refreshHelpers() no longer asks for the photo libraries' presence.
        if (defaults) {
            defaults->setObject(stored, key);
            defaults->synchronize();
        }
    }
    // A stored title without an entry, such as that of a helper since removed, gives null. The
    // controller then keeps its earlier path and kind, and the stored title stays for a later
    // rebuild to find.
    std::shared_ptr<kit::MenuItem> found = menu->itemWithTitle(stored);
    // A separator is no source, even if its title happens to match the stored one.
    if (found && found->isSeparatorItem())
        found.reset();
    // The two panel entries carry no path, so the controller keeps the path it had.
    if (found && found->tag() != kFileTag && found->tag() != kDesktopPicturesTag)
        ic->setScriptPath(found->representedObject().toString());
    if (found) {
        if (const std::optional<int> kind = kindForItem(*found))
            ic->setImportApp(*kind);
    }
    return found;
}

void WFImportImagesButton::awakeFromNib()
{
    // Set before anything else because buildSourceMenu() uses it for the library paths, the
    // restored source and the sheet's menu.
    ic_ = WFImportImageController::imageImportController();
    installPartnerLibrary();
    // Registered before the refresh starts, so that its answer is not missed. The menu built below
    // shows what is known now, and the notification replaces it.
    kit::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const kit::Notification& n) {
            if (isHelpersFolderNotification(n))
                buildSourceMenu();
        },
        QString::fromLatin1(WFHelperPrograms::kDidChangeNotification));
    refreshHelpers();
    buildSourceMenu();
}

void WFImportImagesButton::buildSourceMenu()
{
    popupMenu_ = buildMenu(ic_);
    const std::shared_ptr<kit::MenuItem> found = restore(popupMenu_, ic_);
    // A click on the button must repeat the restored source: the file panel for the two panel
    // entries, the sheet for the rest. With nothing restored it also opens the sheet.
    if (found && found->tag() == kFileTag)
        setAction(QString::fromLatin1(kFilesAction));
    else if (found && found->tag() == kDesktopPicturesTag)
        setAction(QString::fromLatin1(kDesktopPicturesAction)); // a restored desktop source opens there
    else
        setAction(QString::fromLatin1(kGetImagesAction));
    setMenu(popupMenu_);
    if (found)
        setSelectedItem(found);
    setTarget(this);
    liveButton() = this;
    // The sheet gets the very menu the button shows, replacing the one install() offered, so both
    // list the same entries.
    ic_->setSources(popupMenu_, &chooseSourceFromSheet);
}

void WFImportImagesButton::chooseSourceFromSheet(const kit::MenuItem& item)
{
    WFImportImageController* ic = WFImportImageController::imageImportController();
    WFImportImagesButton* button = liveButton();
    // The sheet's entry may belong to a menu other than the button's, so the button's own entry is
    // looked up by title. It is null without a button or a match.
    const std::shared_ptr<kit::MenuItem> own =
        button && button->popupMenu_ ? button->popupMenu_->itemWithTitle(item.title()) : nullptr;
    if (item.tag() == kFileTag || item.tag() == kDesktopPicturesTag) {
        const QString folder = item.tag() == kDesktopPicturesTag ? desktopPicturesFolder() : QString();
        // The file panel inserts the picture itself.
        ic->cancel();
        // With a button, openPanelFor() stores the source and updates icon and action; without
        // one, the lines below store the title and open the panel on the application window.
        if (button) {
            button->openPanelFor(own.get(), folder);
            return;
        }
        storeSource(item.title());
        kit::Window* window = QBShellServices::shared().applicationWindow();
        openFilePanel(window ? window->widget() : nullptr, folder, &insertChosenFile);
        return;
    }
    storeSource(item.title());
    if (const std::optional<int> kind = kindForItem(item))
        ic->setImportApp(*kind);
    ic->setScriptPath(item.representedObject().toString());
    if (button && own) {
        button->setImage(kit::Image(own->image()));
        button->setAction(QString::fromLatin1(kGetImagesAction));
        button->setSelectedItem(own);
    }
    // The kind and path must both be set by now, as the albums are read from them. The sheet is
    // already up, so its albums are shown anew instead of opening it again.
    ic->showAlbums();
}

void WFImportImagesButton::chooseApp(kit::MenuItem& item)
{
    setImage(kit::Image(item.image()));
    setAction(QString::fromLatin1(kGetImagesAction));
    storeSource(item.title());
    if (const std::optional<int> kind = kindForItem(item))
        ic_->setImportApp(*kind);
    // Must be set before getImages() opens the sheet, which starts from the controller's current
    // source.
    ic_->setScriptPath(item.representedObject().toString());
    getImages();
}

void WFImportImagesButton::getImages()
{
    // The controller finds the window's destination: the canvas first.
    ic_->doImportImage(QBShellServices::shared().applicationWindow(), nullptr);
}

void WFImportImagesButton::files(kit::MenuItem* item) { openPanelFor(item, QString()); }

void WFImportImagesButton::desktopPictures(kit::MenuItem* item) { openPanelFor(item, desktopPicturesFolder()); }

void WFImportImagesButton::openPanelFor(kit::MenuItem* item, const QString& folder)
{
    panelOpen_ = true;
    // Without an entry the icon and the stored source stay as they are, and just the panel opens.
    if (item) {
        setImage(kit::Image(item->image()));
        // Draws at once instead of waiting for the event loop, so the new icon is visible before
        // the panel comes up.
        repaint();
        storeSource(item->title());
    }
    // Later clicks open the plain file panel, whichever entry was chosen.
    setAction(QString::fromLatin1(kFilesAction));
    beginOpenPanel(folder);
}

void WFImportImagesButton::beginOpenPanel(const QString& folder)
{
    lastPanelFolder_ = folder;
    // The panel's answer comes later, when the button may have been deleted; the guarded pointer
    // turns null then and the answer is dropped.
    QPointer<WFImportImagesButton> self(this);
    openFilePanel(window(), folder, [self](int code, const QStringList& files) {
        if (self)
            self->openDidEnd(code, files);
    });
}

void WFImportImagesButton::openFilePanel(QWidget* parent, const QString& folder,
                                         std::function<void(int, const QStringList&)> done)
{
    auto* panel = new kit::OpenPanel(parent);
    // The panel deletes itself when closed, so nobody keeps it. The guard covers an answer that
    // arrives after that: it yields an empty file list, which insertChosenFile() treats as nothing
    // chosen.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<kit::OpenPanel> guard(panel);
    panel->beginSheetForDirectory(folder, QString(), pictureExtensions(), parent,
                                  [guard, done = std::move(done)](int code) {
                                      done(code, guard ? guard->filenames() : QStringList());
                                  });
}

void WFImportImagesButton::openDidEnd(int returnCode, const QStringList& files)
{
    panelOpen_ = false;
    insertChosenFile(returnCode, files);
}

void WFImportImagesButton::insertChosenFile(int returnCode, const QStringList& files)
{
    if (returnCode != kit::NSOKButton || files.isEmpty())
        return;
    // The destination is looked up after the panel has ended, so no view has to stay valid while
    // the user is choosing.
    const std::unique_ptr<WFPictureDestination> view =
        WFPictureDestination::forWindow(QBShellServices::shared().applicationWindow());
    if (!view)
        return;
    // A pasteboard of its own leaves the user's clipboard untouched.
    const std::shared_ptr<kit::Pasteboard> pb = kit::Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({kit::NSFilenamesPboardType}, nullptr);
    // One picture is inserted at a time: if three files were chosen, the first goes in and the
    // others are ignored.
    pb->setPropertyList(QStringList{files.first()}, kit::NSFilenamesPboardType);
    view->insertFromPasteboard(pb);
}

QString WFImportImagesButton::scriptPathForApp(const QString& title) const
{
    const std::shared_ptr<kit::MenuItem> item = popupMenu_ ? popupMenu_->itemWithTitle(title) : nullptr;
    // An entry that is found settles the answer, even when it carries no path, as with the two
    // panel entries; the generic title is tried just when no entry matches.
    if (item)
        return item->representedObject().toString();
    // The helpers carry their own titles; the generic one means whichever
    // photo library is there.
    if (title == QLatin1String(kPhotoLibraryTitle))
        return scriptPathForRole(QString::fromLatin1(kPhotoLibraryRole));
    return QString();
}

QString WFImportImagesButton::scriptPathForRole(const QString& role) const
{
    if (!popupMenu_)
        return QString();
    for (const std::shared_ptr<kit::MenuItem>& item : popupMenu_->itemArray()) {
        const QString path = item->representedObject().toString();
        // The first match in menu order wins, so with two photo libraries the upper entry's path
        // is returned. Entries without a path are passed over.
        if (!path.isEmpty() && roles().value(path) == role)
            return path;
    }
    return QString();
}

void WFImportImagesButton::drawSelectedImage(const kit::Image& image)
{
    // The source's icon sits tilted on the button's own picture.
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx)
        return;
    // The tilt is confined between save and restore; otherwise whatever is drawn next in this
    // context would be turned as well.
    ctx->save();
    kit::AffineTransform at;
    at.translate(9, 5);
    at.rotateByDegrees(17.5f);
    ctx->concat(at);
    image.drawInRect(kit::Rect(0, 0, 15, 15), kit::Rect(), kit::CompositingOperation::SourceOver, 1.0f);
    ctx->restore();
}

void WFImportImagesButton::storeSource(const QString& title)
{
    // The title is what restore() later searches the menu for, so it must be stored exactly as the
    // entry shows it. Without defaults the choice lasts only as long as the controller keeps it.
    if (const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard()) {
        defaults->setObject(title, QString::fromLatin1(WFImportImagesAppPreference));
        defaults->synchronize();
    }
}
