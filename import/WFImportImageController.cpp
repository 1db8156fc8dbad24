/*
 * Runs the Insert Picture sheet: it lists the albums of a source, loads thumbnails of the chosen
 * one on a single worker thread, and inserts a picked picture or a montage into the destination
 * view. Control goes from doImportImage through showAlbums and albumDidChange to startLoader,
 * whose job works on a snapshot and posts its results back to the main thread. cells_ and
 * pictures_ are parallel lists indexed by grid place, and selection_ holds such indices. A
 * generation number, raised for each load, lets results of an earlier load be dropped. However the
 * sheet is closed, sheetDidEnd decides from the return code and importEnabled_ whether something
 * is inserted.
 */
#include "import/WFImportImageController.h"

#include "common/QBLocalizedString.h"
#include "import/QBImageFilter.h"
#include "import/WFImageDropView.h"
#include "import/WFImportImageCell.h"
#include "import/WFPictureDestination.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/ScriptHost.h"
#include "kit/graphics/ImageThumbnail.h"
#include "kit/ui/MatrixView.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBPictureDestinationInterface.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QJsonArray>
#include <QSet>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A section record with this source becomes a separator line in the album pop-up; a section with
// another source becomes a disabled heading that shows that source.
constexpr char kSeparatorSource[] = "-";
constexpr float kDefaultDesignSide = 500;
constexpr int kPreviewSide = 320;
// Half the thumbnail's side plus a margin, so a thumbnail has nearly two pixels for each point it
// is drawn over.
constexpr float kGridCellSide = WFImportImageController::kThumbnailSide / 2 + 8;
constexpr float kGridSpacing = 4;
constexpr char kSingleClickAction[] = "singleClickImage:";
constexpr char kDoubleClickAction[] = "doubleClickImage:";

// The thumbnail grid: several cells may be selected; a click and a double
// click go to the controller.
class ImageMatrix : public kit::MatrixView {
public:
    // The callbacks get no argument, so whoever handles a click has to read the new selection from
    // the matrix, as the controller does with matrixSelection().
    ImageMatrix(std::function<void()> singleClick, std::function<void()> doubleClick)
        : kit::MatrixView(kit::Rect(), kit::MatrixMode::List)
    {
        registerAction(QString::fromLatin1(kSingleClickAction), [f = std::move(singleClick)](const kit::Sender&) { f(); });
        registerAction(QString::fromLatin1(kDoubleClickAction), [f = std::move(doubleClick)](const kit::Sender&) { f(); });
        setAction(QString::fromLatin1(kSingleClickAction));
        setDoubleAction(QString::fromLatin1(kDoubleClickAction));
        setCellSize(kit::Size(kGridCellSide, kGridCellSide));
        setIntercellSpacing(kit::Size(kGridSpacing, kGridSpacing));
        setBackgroundColor(kit::Color::whiteColor());
        setDrawsBackground(true);
    }
};

constexpr char kCoverArtPDFSuffix[] = ".coverart.pdf";
constexpr char kCoverArtSuffix[] = ".coverart.";
constexpr char kPicturesHandler[] = "pictures";
constexpr char kCoverFolderTemplate[] = "covers-XXXXXX";
// JPEG quality of a cover reduced for the label.
constexpr float kReducedCoverQuality = 0.9f;

// The first controller constructed, whether imageImportController() made it or other code did. The
// pointer is returned by reference so that the constructor can set it and the destructor can clear
// it.
WFImportImageController*& recorded()
{
    static WFImportImageController* controller = nullptr;
    return controller;
}

// A path a source answered, when it is an absolute regular file.
bool readableFile(const QString& path)
{
    // A relative path would be resolved against the process's working directory, so it counts as
    // unreadable.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // isFile() follows links, so a link to a regular file passes here, while libraryFile refuses
    // it.
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

// A file of an image library: a valid name, a regular file (no link), inside
// the folder.
QString libraryFile(const QString& folder, const QString& name)
{
    // The name is tested before it is joined to the folder, and the joined path is tested again
    // below. Any failed test gives an empty string, which the callers read as no file.
    if (!kit::Paths::isValidName(name))
        return QString();
    const QString path = folder + QLatin1Char('/') + name;
    const QFileInfo info(path);
    // isFile() is also true for a link to a file, hence the separate question about links.
    if (!info.isFile() || info.isSymLink() || !kit::Paths::isUnder(path, folder))
        return QString();
    return path;
}

QString bundleIdentifier()
{
    const std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle();
    const QString id = bundle ? bundle->bundleIdentifier() : QString();
    // The identifier starts the names of temporary files (insertTemporaryFile), so a missing or
    // empty one is replaced by a fixed word.
    return id.isEmpty() ? QStringLiteral("quillmark") : id;
}

// A picture the preview or the montage can hold, from grid pixels.
WFMontage::Picture pictureOfPixels(const QImage& image)
{
    return image.isNull() ? nullptr : kit::ImageRep::imageRepWithBitmap(image);
}

// The picture of a file, not decoded yet; none when the file is no
// regular file or no picture.
WFMontage::Picture pictureOfFile(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const std::optional<QByteArray> bytes =
        kit::FileManager::defaultManager().contentsAtPath(path, kit::ImageRep::kMaxEncodedBytes);
    return bytes ? kit::ImageRep::imageRepWithData(*bytes) : nullptr;
}

// The pixels a label of `size` points needs at 300 ppi along its longer side.
int printSide(kit::Size size)
{
    // A point is 1/72 inch: a label of 360 by 200 points is 5 inches along its longer side and
    // needs 1500 pixels at 300 ppi. Fractions round up, and a label of size zero still gives 1.
    const float side = std::max(size.width, size.height) * WFImportImageController::kPrintPixelsPerInch / 72.0f;
    return std::max(1, int(std::ceil(side)));
}

QPixmap pixmapOf(const std::shared_ptr<kit::ImageRep>& rep, int side)
{
    // Written as negated comparisons so that a size that is not a number is refused too; "<= 0"
    // would let it through.
    if (!rep || !(rep->size().width > 0) || !(rep->size().height > 0))
        return QPixmap();
    // Fits the picture into a square of `side`, enlarging small ones as well: 600 by 300 at side
    // 320 gives 320 by 160. A very flat picture such as 1000 by 1 would come out 0 high, so each
    // side is raised to at least 1 before drawing.
    const QSize size = QSizeF(rep->size().width, rep->size().height).toSize().scaled(side, side, Qt::KeepAspectRatio);
    return QPixmap::fromImage(rep->rasterized(std::max(1, size.width()), std::max(1, size.height())));
}

} // namespace

// A snapshot of what a loader job reads: nothing of the controller itself.
struct WFImportImageController::Job {
    // Goes back with each result; placeThumbnail and loaderDone ignore a result whose number is no
    // longer the controller's generation_.
    quint64 generation = 0;
    int kind = OtherSource;
    QString scriptPath;
    QString albumName;
    QString albumSource;
    QString coverFolder; // cover art: where the covers' files go
    // Shared with the controller's cancelImport_: the main thread sets it and the job reads it
    // between pictures. Shared ownership keeps the flag alive for whichever side lets go last.
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The controller imageImportController() made when none was recorded; it
// lives as long as the process (it owns widgets, which must not outlive the
// application object), unless a test resets it.
static WFImportImageController*& made()
{
    // Kept apart from recorded(), which may name a controller built elsewhere; resetForTesting
    // must delete only the one made here.
    static WFImportImageController* controller = nullptr;
    return controller;
}

WFImportImageController* WFImportImageController::imageImportController()
{
    // The constructor puts itself into recorded() when that is empty, so the return below reads
    // the new object.
    if (!recorded())
        made() = new WFImportImageController();
    return recorded();
}

void WFImportImageController::resetForTesting()
{
    // The destructor clears recorded() and the interface's pointer where they name this object, so
    // the next imageImportController() starts afresh. With nothing made, this deletes null and
    // does nothing.
    delete made();
    made() = nullptr;
}

void WFImportImageController::install()
{
    // The rest of the program reaches the controller through the interface's pointer; installing
    // it also makes the controller if none is recorded yet.
    WFImportImageControllerInterface::setImageImportController(imageImportController());
}

WFImportImageController::WFImportImageController()
{
    // One thread, so that jobs run one after another and no two of them work in the cover folder
    // at once.
    loader_.setMaxThreadCount(1);
    if (!recorded())
        recorded() = this;
}

WFImportImageController::~WFImportImageController()
{
    // Cancel first, then wait: a cancelled job leaves its loop at the next picture, so the wait
    // stays short. The wait has to come before the members go, because the folder a job writes
    // covers to is removed with them.
    stopImport();
    loader_.waitForDone();
    if (recorded() == this)
        recorded() = nullptr;
    if (WFImportImageControllerInterface::imageImportController() == this)
        WFImportImageControllerInterface::setImageImportController(nullptr);
    // The dialog is created without a parent, so the controller deletes it. Deleting null is fine
    // when no sheet was ever built.
    delete panel_.data();
}

QString WFImportImageController::imageLibrariesFolder()
{
    return kit::Paths::sharedFolder() + QLatin1Char('/') + QLatin1String(kImageLibrariesFolder);
}

void WFImportImageController::addLibraryPath(const QString& path)
{
    if (!libraryPaths_.contains(path))
        libraryPaths_.append(path);
}

std::optional<QJsonValue> WFImportImageController::call(const QString& handler, const QStringList& args) const
{
    // Runs on the calling thread, which waits for the helper. The loader does not use this method:
    // it calls the script host with its own copy of the path, since scriptPath_ belongs to the
    // main thread.
    if (scriptPath_.isEmpty())
        return std::nullopt;
    return kit::ScriptHost::call(scriptPath_, handler, args);
}

// ---- opening

void WFImportImageController::doImportImage(kit::Window* window, QBPictureDestinationInterface* view)
{
    mainWindow_ = window;
    // view_ may still point into the view owned for the last sheet; it is set again a few lines
    // below, before anything uses it. A view made here lives in ownedView_ until the next call, so
    // it outlasts the sheet.
    ownedView_.reset();
    if (!view && window) {
        ownedView_ = WFPictureDestination::forWindow(window);
        view = ownedView_.get();
    }
    view_ = view;
    QDialog* sheet = panel();
    // Always in picture mode.
    releaseMontage();
    // The last sheet's selection would bring its picture back.
    selection_.clear();
    // With selection and montage gone there is nothing to insert, so preview, buttons and montage
    // options return to their defaults before the controls are refreshed from them.
    preview_.reset();
    importEnabled_ = false;
    makeMontageEnabled_ = false;
    border_ = WFMontage::WFMontageDefaultBorder;
    montageType_ = WFMontage::Grid;
    distributeMontage_ = false;
    updateControls();
    updatePreview();
    fillSourcePopUp();
    // A second call while the sheet is open begins no second sheet; it only resets the state and
    // reads the albums again. Without a window no sheet opens, and import() and cancel() then
    // finish directly.
    if (window && !sheetOpen_) {
        sheetOpen_ = kit::Sheet::beginSheet(sheet, window, [this](int code) { sheetDidEnd(code); });
    }
    showAlbums();
}

// ---- sources

void WFImportImageController::setSources(std::shared_ptr<kit::Menu> menu, SourceChooser choose)
{
    sources_ = std::move(menu);
    chooseSource_ = std::move(choose);
    fillSourcePopUp();
}

void WFImportImageController::fillSourcePopUp()
{
    // The pop-up exists only once panel() has run, and panel() fills it itself at its end.
    if (!sourcePopUp_)
        return;
    updatingControls_ = true;
    sourcePopUp_->clear();
    int current = -1;
    // Gives the loop an empty list when no menu is set, so the pop-up ends up empty and hidden.
    static const std::vector<std::shared_ptr<kit::MenuItem>> none;
    for (const std::shared_ptr<kit::MenuItem>& item : sources_ ? sources_->itemArray() : none) {
        if (item->isSeparatorItem())
            continue;
        // The row's data is the item's place in the menu, not in the pop-up, because separators
        // are skipped here. For a menu of A, a separator and B, the row of B is 1 but its data is
        // 2, which is what chooseSource needs.
        sourcePopUp_->addItem(QIcon(QPixmap::fromImage(item->image())), item->title(),
                              QVariant::fromValue(int(sources_->indexOfItem(item.get()))));
        const QString path = item->representedObject().toString();
        // The first item whose path is the current helper's becomes the shown row. If none
        // matches, the index stays -1 and the pop-up shows no choice.
        if (current < 0 && !path.isEmpty() && path == scriptPath_)
            current = sourcePopUp_->count() - 1;
    }
    sourcePopUp_->setCurrentIndex(current);
    sourcePopUp_->setVisible(sourcePopUp_->count() > 0);
    updatingControls_ = false;
}

void WFImportImageController::chooseSource(int index)
{
    // `index` counts menu items with separators included. The switch itself is left to the
    // callback given to setSources; nothing here changes scriptPath_.
    const std::shared_ptr<kit::MenuItem> item = sources_ ? sources_->itemAtIndex(index) : nullptr;
    if (item && !item->isSeparatorItem() && chooseSource_)
        chooseSource_(*item);
}

// ---- albums

QList<WFPlaylistPtr> WFImportImageController::albums()
{
    // The answer has a fixed form that showAlbums relies on: record 0 is the album to preselect,
    // and the records to list start at 1. The running load is cancelled because its album list is
    // about to be replaced.
    stopImport();
    QList<WFPlaylistPtr> list;
    if (importApp_ == ImageLibrary) {
        // An image library is a folder without albums, so one album named after the folder stands
        // for it. It is added twice: once as the preselection and once as the entry to list.
        const QString name = QFileInfo(scriptPath_).fileName();
        list.append(WFPlaylist::playlistWithName(name, QString()));
        list.append(WFPlaylist::playlistWithName(name, QString()));
        return list;
    }
    const std::optional<QJsonValue> reply = call(QStringLiteral("albums"));
    if (!reply)
        return list;
    // Each entry is a pair of name and source. The order is kept, since the first pair is the
    // preselection.
    for (const QJsonValue& entry : kit::ScriptHost::listOf(*reply)) {
        const QJsonArray pair = kit::ScriptHost::listOf(entry);
        list.append(WFPlaylist::playlistWithName(kit::ScriptHost::stringItem(pair, 0),
                                                 kit::ScriptHost::stringItem(pair, 1)));
    }
    return list;
}

void WFImportImageController::showAlbums()
{
    // The album the user chose stays chosen: the same album (name and
    // source) when it is still there, else one of the same title.
    const WFPlaylistPtr remembered = selectedAlbum();
    // The remembered album was taken from the old list just above; asking for it after this point,
    // once the list is refilled, would give another answer.
    const QList<WFPlaylistPtr> records = albums();
    WFPlaylistPtr preselection;
    if (!records.isEmpty() && !records.first()->name().isEmpty())
        preselection = records.first();
    if (remembered) {
        // Both searches start behind record 0, which only names the preselection. The minimum
        // keeps the start inside the list when it is empty.
        const auto found = std::find_if(records.begin() + std::min<qsizetype>(1, records.size()), records.end(),
                                        [&remembered](const WFPlaylistPtr& r) { return r->isEqual(*remembered); });
        const auto named = std::find_if(records.begin() + std::min<qsizetype>(1, records.size()), records.end(),
                                        [&remembered](const WFPlaylistPtr& r) { return r->name() == remembered->name(); });
        if (found != records.end())
            preselection = *found;
        else if (named != records.end())
            preselection = *named;
    }
    albumItems_.clear();
    playlistNames_.clear();
    selectedAlbumIndex_ = -1;
    // Sections are kept in albumItems_ too, so that its indices equal the rows of the pop-up,
    // separators included. playlistNames_ takes only real albums, and of several with one name it
    // keeps the first.
    for (int i = 1; i < records.size(); ++i) {
        const WFPlaylistPtr& r = records.at(i);
        albumItems_.append(r);
        if (r->isSection())
            continue;
        if (!playlistNames_.contains(r->name()))
            playlistNames_.insert(r->name(), r);
        // With neither a preselection from the source nor a remembered album, the first real album
        // is taken.
        if (!preselection)
            preselection = r;
        // The first equal record wins. If the preselection equals none of the listed albums the
        // index stays -1, and the load started below ends at once with an empty grid.
        if (selectedAlbumIndex_ < 0 && r->isEqual(*preselection))
            selectedAlbumIndex_ = int(albumItems_.size()) - 1;
    }
    // currentIndexChanged is sent for changes made in code as well. Without this flag, clearing
    // and refilling the pop-up would run albumDidChange for passing indices and start loads for
    // them.
    updatingControls_ = true;
    if (albumPopUp_) {
        albumPopUp_->clear();
        for (const WFPlaylistPtr& r : albumItems_) {
            if (r->isSection() && r->source() == QLatin1String(kSeparatorSource)) {
                albumPopUp_->insertSeparator(albumPopUp_->count());
                continue;
            }
            albumPopUp_->addItem(r->isSection() ? r->source() : r->name());
            if (r->isSection()) {
                // Only a standard item model can disable single rows; QComboBox uses one by
                // default. The row just added is the last, hence count() - 1.
                if (auto* model = qobject_cast<QStandardItemModel*>(albumPopUp_->model()))
                    model->item(albumPopUp_->count() - 1)->setEnabled(false);
            }
        }
        albumPopUp_->setCurrentIndex(selectedAlbumIndex_);
    }
    updatingControls_ = false;
    fillSourcePopUp();
    // True says the change comes from the controller: albums() has already stopped the old load.
    albumDidChange(true);
}

QString WFImportImageController::selectedAlbumTitle() const
{
    const WFPlaylistPtr album = selectedAlbum();
    return album ? album->name() : QString();
}

WFPlaylistPtr WFImportImageController::selectedAlbum() const
{
    // The index is -1 when nothing is chosen, and a row can also be a section; both read as no
    // album.
    if (selectedAlbumIndex_ < 0 || selectedAlbumIndex_ >= albumItems_.size())
        return nullptr;
    const WFPlaylistPtr& r = albumItems_.at(selectedAlbumIndex_);
    return r->isSection() ? nullptr : r;
}

bool WFImportImageController::selectAlbum(const QString& title)
{
    // Of several albums with one title the first is chosen, the same one playlistNames_ holds for
    // that name.
    for (int i = 0; i < albumItems_.size(); ++i) {
        if (!albumItems_.at(i)->isSection() && albumItems_.at(i)->name() == title)
            return selectAlbumAt(i);
    }
    return false;
}

bool WFImportImageController::selectAlbumAt(int index)
{
    if (index < 0 || index >= albumItems_.size() || albumItems_.at(index)->isSection())
        return false;
    selectedAlbumIndex_ = index;
    if (albumPopUp_) {
        // The flag keeps the pop-up's slot from answering this change, so albumDidChange runs
        // once, from the call below.
        updatingControls_ = true;
        albumPopUp_->setCurrentIndex(index);
        updatingControls_ = false;
    }
    albumDidChange();
    return true;
}

void WFImportImageController::albumDidChange(bool fromController)
{
    if (!fromController)
        stopImport();
    // The parallel lists and the selection are cleared together, before the grid is rebuilt:
    // selection_ holds indices into them, and singleClickImage reads cells_ by such an index
    // without a range check.
    coverArtTitles_.clear();
    cells_.clear();
    pictures_.clear();
    selection_.clear();
    noOfImportedImages_ = 0;
    // A montage outlasts a change of album and can still be imported. Without one nothing is
    // selected now, so there is nothing to import.
    importEnabled_ = montage_ != nullptr;
    rebuildGrid();
    updateControls();
    startLoader();
}

int WFImportImageController::countTracks(const WFPlaylist* album)
{
    if (!album)
        return 0;
    const std::optional<QJsonValue> reply = call(QStringLiteral("countitems"), {album->name(), album->source()});
    if (!reply)
        return 0;
    // No album, a failed call, a reply that is no number and a negative count all read as 0.
    return std::max(0, int(reply->toInteger()));
}

std::shared_ptr<WFImportedImage> WFImportImageController::getImage(int index, const QString& albumTitle)
{
    if (index < 0)
        return nullptr;
    if (importApp_ == ImageLibrary) {
        // For an image library the titles are the file names the loader found, so the title at an
        // index leads straight to the full picture. An index the loader has not reached yet
        // answers none.
        if (index >= coverArtTitles_.size())
            return nullptr;
        const QString name = coverArtTitles_.at(index);
        const QString path = libraryFile(scriptPath_, name);
        if (path.isEmpty())
            return nullptr;
        return WFImportedImage::importedImageWithData(QByteArray(), path, name, QString());
    }
    // The album shown answers from its records, when they came from the
    // source asked (the Factory points the controller at the photo library).
    const WFPlaylistPtr shown = selectedAlbum();
    // The name must also lead to this very record. Of two albums with the same name playlistNames_
    // knows the first, and a question about that name must not be answered from the pictures of
    // the second while that one is shown.
    if (shown && loadedScriptPath_ == scriptPath_ && shown->name() == albumTitle &&
        playlistNames_.value(albumTitle) == shown) {
        if (const std::shared_ptr<WFImportedImage> picture = pictureAt(index); picture && !picture->path().isEmpty())
            return picture;
    }
    const WFPlaylistPtr album = playlistNames_.value(albumTitle);
    if (!album)
        return nullptr;
    // The helper counts pictures from 1, so index 0 is asked for as "1". The caller waits for the
    // reply.
    const std::optional<QJsonValue> reply =
        call(QStringLiteral("image"), {album->name(), album->source(), QString::number(index + 1)});
    if (!reply)
        return nullptr;
    const QJsonArray items = kit::ScriptHost::listOf(*reply);
    // Path, title and comment are read from places 1, 2 and 3, so a reply of fewer than four items
    // is of no use.
    if (items.size() < 4)
        return nullptr;
    const QString path = kit::ScriptHost::stringItem(items, 1);
    if (!readableFile(path))
        return nullptr;
    return WFImportedImage::importedImageWithData(QByteArray(), path, kit::ScriptHost::stringItem(items, 2),
                                                  kit::ScriptHost::stringItem(items, 3));
}

std::shared_ptr<WFImportedImage> WFImportImageController::pictureAt(int index) const
{
    // Null both for an index outside the list and for a place whose picture has not arrived.
    return index >= 0 && index < pictures_.size() ? pictures_.at(index) : nullptr;
}

QString WFImportImageController::coverFolder()
{
    // Made when first needed and then used for all later loads. QTemporaryDir deletes the folder
    // and its files when the controller goes, so paths into it must not be kept longer than that.
    if (!coverFolder_) {
        const QString temporary = kit::Paths::temporaryFolder();
        if (temporary.isEmpty())
            return QString();
        coverFolder_ = std::make_unique<QTemporaryDir>(temporary + QLatin1Char('/') + QLatin1String(kCoverFolderTemplate));
        if (!coverFolder_->isValid()) {
            // Dropping the invalid object lets the next call try again.
            coverFolder_.reset();
            return QString();
        }
    }
    return coverFolder_->path();
}

// ---- loader

void WFImportImageController::stopImport()
{
    // This only asks the job to stop. Results it has already posted still arrive, and as long as
    // no new load has raised generation_ they are still shown.
    if (cancelImport_)
        cancelImport_->store(true);
}

void WFImportImageController::startLoader()
{
    stopImport();
    auto job = std::make_shared<Job>();
    // Raising the number is what retires the results of earlier jobs that are still waiting for
    // the main thread.
    job->generation = ++generation_;
    job->kind = importApp_;
    job->scriptPath = scriptPath_;
    // Tells getImage which source the loaded records belong to, since scriptPath_ can change
    // before the next load.
    loadedScriptPath_ = scriptPath_;
    if (const WFPlaylistPtr album = selectedAlbum()) {
        job->albumName = album->name();
        job->albumSource = album->source();
    }
    // Done here and not in the job, because coverFolder() changes a member and the job must not
    // touch the controller.
    if (importApp_ == MusicLibrary)
        job->coverFolder = coverFolder();
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    cancelImport_ = job->cancel;
    fullyLoaded_ = false;
    loading_ = true;
    // These sources are read album by album. Without an album the load ends at once and counts as
    // complete, so that loaderFinished is still sent.
    if (importApp_ != ImageLibrary && !selectedAlbum()) {
        loaderDone(job->generation, true);
        return;
    }
    // The posted calls run later, perhaps after the controller is gone; the guarded pointer is
    // null by then and the result is dropped.
    QPointer<WFImportImageController> self(this);
    auto hand = [self](quint64 generation, int index, const QImage& image,
                       const std::shared_ptr<WFImportedImage>& picture) {
        kit::performOnMainThread(
            [self, generation, index, image, picture] {
                if (self)
                    self->placeThumbnail(generation, index, image, picture);
            },
            false);
    };
    auto done = [self](quint64 generation, bool complete) {
        kit::performOnMainThread(
            [self, generation, complete] {
                if (self)
                    self->loaderDone(generation, complete);
            },
            false);
    };
    // The pool's queue is not seen by the thread sanitizer: the hand-over
    // is announced.
    static const char handOver = 0;
    // Captures the job and the two posting functions but not the controller, so everything the
    // worker reads is its own copy or a constant.
    std::function<void()> load = [job, hand, done] {
        kit::acceptHandOver(&handOver);
        const std::atomic<bool>& cancel = *job->cancel;
        auto callHelper = [&job](const QString& handler, const QStringList& args) {
            return kit::ScriptHost::call(job->scriptPath, handler, args);
        };
        auto record = [](const QString& path, const QString& title, const QString& comment) {
            return WFImportedImage::importedImageWithData(QByteArray(), path, title, comment);
        };
        // Counts the pictures handed over, not the files or tracks looked at, so that skipped ones
        // leave no gap in the grid.
        int index = 0;
        bool complete = true;
        if (job->kind == ImageLibrary) {
            const QString folder = job->scriptPath + QLatin1Char('/') + QLatin1String(kThumbnailsFolder);
            QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
            // The order decides each picture's index, so the names are sorted here, ignoring case,
            // and not left in the order the file system gives.
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
            for (const QString& name : names) {
                if (cancel.load()) {
                    complete = false;
                    break;
                }
                // The comparison minds case: "a.jpg" is taken, "a.JPG" is not.
                if (!name.endsWith(QLatin1String(".jpg")))
                    continue;
                const QString path = libraryFile(folder, name);
                if (path.isEmpty() || !kit::Paths::isValidName(name))
                    continue;
                // The full picture is the library's file of the same name.
                hand(job->generation, index++, kit::ImageThumbnail::ofFile(path, kThumbnailSide),
                     record(libraryFile(job->scriptPath, name), name, QString()));
            }
        } else if (job->kind == MusicLibrary) {
            // Files of earlier albums go: jobs run one at a time, and the
            // cells that named them are gone.
            for (const QFileInfo& old : QDir(job->coverFolder).entryInfoList(QDir::Files)) {
                if (old.completeBaseName().section(QLatin1Char('-'), 0, 0).toULongLong() < job->generation)
                    QFile::remove(old.filePath());
            }
            const std::optional<QJsonValue> count =
                callHelper(QStringLiteral("countitems"), {job->albumName, job->albumSource});
            // The cap is applied before the number is narrowed to int, so a huge count cannot wrap
            // around. No answer gives 0, and the loop does not run.
            const int n = count ? int(std::min<qint64>(count->toInteger(), 100000)) : 0;
            QSet<QByteArray> seen;
            for (int track = 1; track <= n; ++track) {
                if (cancel.load()) {
                    complete = false;
                    break;
                }
                const QString number = QString::number(track);
                const std::optional<QJsonValue> reply =
                    callHelper(QStringLiteral("coverart"), {job->albumName, job->albumSource, number, number});
                const QJsonArray items = reply ? kit::ScriptHost::listOf(*reply) : QJsonArray();
                // A track without a cover, or with a reply of another form, is passed over; the
                // load goes on with the next track.
                if (items.size() != 3 || !kit::ScriptHost::isData(items.at(2)))
                    continue;
                const QByteArray data = kit::ScriptHost::dataOf(items.at(2));
                // Albums repeat one picture on every track: show it once.
                const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
                // The digest stands for the picture, so `seen` holds 32 bytes for each cover and
                // not the cover itself. Twelve tracks with one cover give a single cell, with the
                // title from the first track's reply.
                if (data.isEmpty() || seen.contains(digest))
                    continue;
                seen.insert(digest);
                // The whole cover waits in a file for Import and montages.
                const std::optional<QString> ext = kit::ImageRep::fileExtensionForData(data);
                QString file;
                if (ext && !job->coverFolder.isEmpty()) {
                    // Generation 7, first cover, extension "jpg" gives "7-0.jpg". The index grows
                    // with every cover handed over and the generation with every load, so a name
                    // is not used twice in the folder.
                    file = QStringLiteral("%1/%2-%3.%4").arg(job->coverFolder).arg(job->generation).arg(index).arg(*ext);
                    QFile out(file);
                    // The flush brings out write errors that buffering would hide until later. A
                    // file not written whole is not recorded, so that Import never inserts half a
                    // picture.
                    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() ||
                        !out.flush())
                        file.clear();
                }
                const QString title = kit::ScriptHost::stringItem(items, 0);
                // The thumbnail comes from the bytes in memory, so the cover shows even when it
                // has no file; sheetDidEnd then finds an empty path and inserts nothing.
                hand(job->generation, index++, kit::ImageThumbnail::ofData(data, kThumbnailSide),
                     record(file, title, QString()));
            }
        } else {
            // One listing holds every picture's file, thumbnail, title and
            // comment; a helper without it lists thumbnails and is asked for
            // each picture here, off the main thread.
            const std::optional<QJsonValue> listing =
                callHelper(QString::fromLatin1(kPicturesHandler), {job->albumName, job->albumSource});
            // Decides how the rows below are read: either each row already holds path, thumbnail,
            // title and comment, or it holds only the thumbnail and the rest is fetched picture by
            // picture.
            const bool listed = listing && listing->isArray();
            QJsonArray rows;
            if (listed) {
                rows = kit::ScriptHost::listOf(*listing);
            } else {
                const std::optional<QJsonValue> reply =
                    callHelper(QStringLiteral("thumbnails"), {job->albumName, job->albumSource});
                for (const QString& thumb :
                     reply ? kit::ScriptHost::stringArray(kit::ScriptHost::listOf(*reply)) : QStringList())
                    rows.append(QJsonArray{QString(), thumb});
            }
            for (qsizetype i = 0; i < rows.size(); ++i) {
                if (cancel.load()) {
                    complete = false;
                    break;
                }
                const QJsonArray row = kit::ScriptHost::listOf(rows.at(i));
                QStringList fields = kit::ScriptHost::stringArray(row);
                // Pads short rows, so that fields 0 to 3 can be read and set below whatever the
                // helper sent.
                while (fields.size() < 4)
                    fields.append(QString());
                if (!listed) {
                    const std::optional<QJsonValue> image = callHelper(
                        QStringLiteral("image"), {job->albumName, job->albumSource, QString::number(i + 1)});
                    const QJsonArray items = image ? kit::ScriptHost::listOf(*image) : QJsonArray();
                    // A failed or short reply leaves path, title and comment empty, and the
                    // picture still gets its cell.
                    if (items.size() >= 4) {
                        fields[0] = kit::ScriptHost::stringItem(items, 1);
                        fields[2] = kit::ScriptHost::stringItem(items, 2);
                        fields[3] = kit::ScriptHost::stringItem(items, 3);
                    }
                }
                // An unreadable thumbnail leaves its cell empty.
                const QString& thumb = fields.at(1);
                const QImage image = readableFile(thumb) ? kit::ImageThumbnail::ofFile(thumb, kThumbnailSide) : QImage();
                const QString path = readableFile(fields.at(0)) ? fields.at(0) : QString();
                // Every row is handed over, readable or not. The grid index therefore equals the
                // row's index, and index + 1 is the picture's number at the helper, which getImage
                // counts on.
                hand(job->generation, index++, image, record(path, fields.at(2), fields.at(3)));
            }
        }
        // The flag is read once more, so a cancel during the last picture also makes the load
        // incomplete.
        done(job->generation, complete && !cancel.load());
    };
    // Has to come before start(), because the job may accept it on the other thread at once.
    kit::announceHandOver(&handOver);
    loader_.start(std::move(load));
}

void WFImportImageController::placeThumbnail(quint64 generation, int index, const QImage& image,
                                             const std::shared_ptr<WFImportedImage>& picture)
{
    // Runs on the main thread. The index of an earlier load would land among the pictures of
    // another album, so such a result is dropped.
    if (generation != generation_ || index < 0)
        return;
    // Keeps both lists equally long. Places before the index that have no picture yet hold a null
    // image and a null record, which the readers allow for.
    while (cells_.size() <= index) {
        cells_.append(QImage());
        pictures_.append(nullptr);
    }
    cells_[index] = image;
    pictures_[index] = picture;
    // Only these two kinds fill the title list, and it is kept at least as long as the index
    // needs.
    if (importApp_ == ImageLibrary || importApp_ == MusicLibrary) {
        while (coverArtTitles_.size() <= index)
            coverArtTitles_.append(QString());
        coverArtTitles_[index] = picture ? picture->title() : QString();
    }
    ++noOfImportedImages_;
    placeCell(index);
    // An image library shows its first picture at once.
    if (index == 0 && importApp_ == ImageLibrary && selection_.isEmpty())
        setSelection({0});
}

void WFImportImageController::loaderDone(quint64 generation, bool complete)
{
    // A job that has been replaced reports nothing, so listeners hear loaderFinished only for the
    // newest load; `complete` is false when that load was cancelled.
    if (generation != generation_)
        return;
    loading_ = false;
    fullyLoaded_ = complete;
    emit loaderFinished();
}

void WFImportImageController::rebuildGrid()
{
    if (!imageMatrix_)
        return;
    // Starts from no rows and lets placeCell add them as needed. Everything comes from cells_, so
    // a panel built after thumbnails have arrived shows them too.
    imageMatrix_->renewRows(0, kGridColumns);
    for (int i = 0; i < cells_.size(); ++i)
        placeCell(i);
    showSelectionInMatrix();
    fitGridHost();
}

void WFImportImageController::fitGridHost()
{
    // The matrix works out its size from its rows first, then the host widget takes that size,
    // which is what the scroll area scrolls over. Rounding up keeps the last row whole, and an
    // empty grid still gets a height of 1.
    imageMatrix_->sizeToCells();
    matrixHost_->setFixedSize(int(std::ceil(imageMatrix_->frame().size.width)),
                              std::max(1, int(std::ceil(imageMatrix_->frame().size.height))));
    imageMatrix_->setNeedsDisplay(true);
}

void WFImportImageController::placeCell(int index)
{
    if (!imageMatrix_ || index < 0 || index >= cells_.size())
        return;
    // The grid fills row by row: with four columns, index 9 would lie in row 2, column 1, both
    // counted from 0.
    const int row = index / kGridColumns;
    const int column = index % kGridColumns;
    // The host is resized only when rows were added; a cell within the present rows changes no
    // size.
    if (imageMatrix_->numberOfRows() <= row) {
        while (imageMatrix_->numberOfRows() <= row)
            imageMatrix_->addRow();
        fitGridHost();
    }
    auto cell = std::make_unique<WFImportImageCell>(cells_.at(index));
    // The new cell replaces the one in its place, so the selection mark has to be set again from
    // selection_.
    cell->setState(selection_.contains(index) ? kit::OnState : kit::OffState);
    imageMatrix_->putCell(std::move(cell), row, column);
    imageMatrix_->setNeedsDisplayInCell(imageMatrix_->cellAtRow(row, column));
}

QList<int> WFImportImageController::matrixSelection() const
{
    QList<int> indices;
    if (!imageMatrix_)
        return indices;
    for (int row = 0; row < imageMatrix_->numberOfRows(); ++row) {
        for (int column = 0; column < imageMatrix_->numberOfColumns(); ++column) {
            const int index = row * kGridColumns + column;
            const kit::ActionCell* cell = imageMatrix_->cellAtRow(row, column);
            // The last row can have places with no picture behind them; their index is at or past
            // the end of cells_ and must not get into the selection. The answer is in grid order.
            if (index < cells_.size() && cell && cell->state() != kit::OffState)
                indices.append(index);
        }
    }
    return indices;
}

void WFImportImageController::showSelectionInMatrix()
{
    if (!imageMatrix_)
        return;
    for (int row = 0; row < imageMatrix_->numberOfRows(); ++row) {
        for (int column = 0; column < imageMatrix_->numberOfColumns(); ++column) {
            kit::ActionCell* cell = imageMatrix_->cellAtRow(row, column);
            // The reverse of matrixSelection: selection_ is the truth here, and marks it does not
            // hold are removed.
            if (cell)
                cell->setState(selection_.contains(row * kGridColumns + column) ? kit::OnState : kit::OffState);
        }
    }
    imageMatrix_->setNeedsDisplay(true);
}

// ---- selection and preview

void WFImportImageController::setSelection(const QList<int>& indices)
{
    // Indices outside the grid and repeated ones are dropped. The given order is kept, and it is
    // the order in which the pictures go into a montage.
    selection_.clear();
    for (int i : indices) {
        if (i >= 0 && i < cells_.size() && !selection_.contains(i))
            selection_.append(i);
    }
    showSelectionInMatrix();
    singleClickImage();
}

void WFImportImageController::singleClickImage()
{
    if (selection_.size() == 1) {
        if (!cells_.at(selection_.first()).isNull()) {
            importEnabled_ = true;
            makeMontageEnabled_ = true;
        }
    } else {
        // Several pictures can be imported only as a montage, so Import needs one here, while Make
        // Montage is offered for any selection that is not empty.
        importEnabled_ = montage_ != nullptr;
        makeMontageEnabled_ = !selection_.isEmpty() || montage_ != nullptr;
    }
    if (montage_)
        importEnabled_ = true;
    updatePreview();
    updateControls();
}

void WFImportImageController::doubleClickImage()
{
    // With a montage open a double click adds the selection to it. Otherwise it imports, under the
    // same condition as the Import button.
    if (montage_)
        addToMontage();
    else if (importEnabled_)
        import();
}

bool WFImportImageController::importEnabled() const { return importEnabled_; }
bool WFImportImageController::makeMontageEnabled() const { return makeMontageEnabled_; }

void WFImportImageController::updatePreview()
{
    // A montage takes precedence over the selection. Without one, a preview is shown only for
    // exactly one selected picture.
    if (montage_) {
        preview_ = montage_->image();
    } else if (selection_.size() == 1) {
        // The chosen picture's own file, decoded at the preview's size; the
        // thumbnail when there is none.
        const int index = selection_.first();
        const std::shared_ptr<WFImportedImage> picture = pictureAt(index);
        QImage pixels;
        if (picture && !picture->path().isEmpty())
            pixels = kit::ImageThumbnail::ofFile(picture->path(), kPreviewDecodeSide);
        preview_ = pictureOfPixels(pixels.isNull() ? cells_.value(index) : pixels);
    } else {
        preview_.reset();
    }
    if (imageView_) {
        // The whole picture shows, scaled to the room the preview has.
        const QSize room = imageView_->isVisible() ? imageView_->contentsRect().size() : QSize(kPreviewSide, kPreviewSide);
        // The side is the smallest of 320 and the room's width and height: a room of 500 by 240
        // gives 240. It is at least 1, so that a collapsed label still gets a valid size.
        imageView_->setPixmap(pixmapOf(preview_, std::max(1, std::min({kPreviewSide, room.width(), room.height()}))));
    }
}

// ---- montage

void WFImportImageController::releaseMontage()
{
    montage_.reset();
}

void WFImportImageController::makeMontage()
{
    // The button works as a switch: with a montage open, it clears the montage and the preview
    // returns to the selection.
    if (montage_) {
        releaseMontage();
        preview_.reset();
        importEnabled_ = false;
        updatePreview();
        updateControls();
        return;
    }
    // Layout, distribution, border and mask are kept in the controller and handed to each new
    // montage, so clearing one and making another keeps these choices.
    const QList<WFMontage::Picture> pictures = selectedImagesForInsertion();
    montage_ = std::make_unique<WFMontage>(pictures, getCurrentDesignSize(), imageFilter_, montageType_,
                                           distributeMontage_);
    montage_->setBorderSize(border_);
    importEnabled_ = true;
    showMontage();
}

void WFImportImageController::showMontage()
{
    updatePreview();
    updateControls();
}

void WFImportImageController::addToMontage()
{
    if (!montage_)
        return;
    montage_->addImages(selectedImagesForInsertion());
    showMontage();
}

QList<WFMontage::Picture> WFImportImageController::selectedImagesForInsertion()
{
    // Whole pictures, whatever their number: the montage draws them at what
    // each place needs (the inserted PDF at 300 ppi), so it prints sharp.
    QList<WFMontage::Picture> pictures;
    for (int index : selection_) {
        const QImage& thumb = cells_.value(index);
        // Pictures without a readable thumbnail are left out, so the montage can get fewer
        // pictures than are selected.
        if (thumb.isNull())
            continue;
        const std::shared_ptr<WFImportedImage> record = pictureAt(index);
        WFMontage::Picture picture = pictureOfFile(record ? record->path() : QString());
        // When the picture's file cannot be read, the thumbnail's pixels take its place.
        pictures.append(picture ? picture : pictureOfPixels(thumb));
    }
    return pictures;
}

void WFImportImageController::formatDidChange(int tag)
{
    // Distribute is a switch beside the layouts: its tag flips the setting and leaves the layout
    // as it is. A tag that is neither changes nothing.
    if (tag == kDistributeTag)
        distributeMontage_ = !distributeMontage_;
    else if (tag >= WFMontage::Grid && tag <= WFMontage::Random)
        montageType_ = tag;
    if (montage_) {
        montage_->setType(montageType_, distributeMontage_);
        montage_->resize();
    }
    showMontage();
}

void WFImportImageController::borderDidChange(float border)
{
    if (!std::isfinite(border) || border < 0)
        return;
    // Remembered without a montage too, so that the next one made on this sheet starts with it.
    border_ = border;
    if (!montage_)
        return;
    montage_->setBorderSize(border);
    showMontage();
}

void WFImportImageController::setMask(const std::shared_ptr<QBImageFilterInterface>& filter)
{
    // A filter of another class becomes null through the cast, the same as when no filter is
    // given.
    imageFilter_ = std::dynamic_pointer_cast<QBImageFilter>(filter);
    if (montage_) {
        montage_->setImageFilter(imageFilter_);
        showMontage();
    }
}

WFMontage::Picture WFImportImageController::droppedPicture(const QString& path)
{
    WFMontage::Picture rep = pictureOfFile(path);
    if (!rep)
        return nullptr;
    if (!rep->isBitmap())
        return rep; // vectors stay vectors
    const kit::Size size = rep->size();
    // Only the width is limited, so a tall narrow picture keeps its size. The test on the height
    // keeps an empty or invalid size out of the division below.
    if (!(size.width > kMaxDroppedWidth) || !(size.height > 0))
        return rep;
    // Smaller in points only: the pixels stay for print.
    rep->setSize(kit::Size(kMaxDroppedWidth, size.height * kMaxDroppedWidth / size.width));
    return rep;
}

std::optional<QByteArray> WFImportImageController::coverForLabel(const QString& coverFile, kit::Size label)
{
    const std::optional<QByteArray> bytes =
        kit::FileManager::defaultManager().contentsAtPath(coverFile, kit::ImageRep::kMaxEncodedBytes);
    const std::shared_ptr<kit::ImageRep> rep = bytes ? kit::ImageRep::imageRepWithData(*bytes) : nullptr;
    if (!rep)
        return std::nullopt;
    const int side = printSide(label);
    // Vector covers, and bitmaps with no more pixels than the print needs, pass through byte for
    // byte and lose nothing to a second compression. For a label of 360 points (1500 pixels), a
    // cover 1400 pixels wide and high stays and one of 3000 is reduced.
    if (!rep->isBitmap() || std::max(rep->pixelsWide(), rep->pixelsHigh()) <= side)
        return bytes;
    const QImage pixels = kit::ImageThumbnail::ofData(*bytes, side);
    const std::shared_ptr<kit::ImageRep> reduced = kit::ImageRep::imageRepWithBitmap(pixels);
    if (!reduced)
        return std::nullopt;
    // JPEG cannot hold transparency, so a cover with an alpha channel is written as PNG.
    if (pixels.hasAlphaChannel())
        return reduced->representationUsingType(kit::ImageRep::FileType::PNG, {});
    kit::ImageRep::Properties properties;
    properties.compressionFactor = kReducedCoverQuality;
    return reduced->representationUsingType(kit::ImageRep::FileType::JPEG, properties);
}

void WFImportImageController::addImageFiles(const QStringList& paths)
{
    QList<WFMontage::Picture> pictures;
    for (const QString& path : paths) {
        if (WFMontage::Picture p = droppedPicture(path))
            pictures.append(p);
    }
    // Files that are no pictures were skipped above; if none is left, no montage is opened and an
    // open one stays unchanged.
    if (pictures.isEmpty())
        return;
    // Dropped files have no place in the grid to be selected from, so even a single one opens a
    // montage.
    if (!montage_) {
        montage_ = std::make_unique<WFMontage>(pictures, getCurrentDesignSize(), imageFilter_, montageType_,
                                               distributeMontage_);
        montage_->setBorderSize(border_);
    } else {
        montage_->addImages(pictures);
    }
    importEnabled_ = true;
    showMontage();
}

kit::Size WFImportImageController::getCurrentDesignSize() const
{
    // Asks the destination view's document first, then the template view's document of the main
    // window. If neither has a label, the fact is logged and a square of 500 points is used, so
    // the caller always gets a size to work with.
    if (view_) {
        if (const std::shared_ptr<QBDesignDocument> document = view_->destinationDocument()) {
            if (const QBLabelSpecPtr spec = document->currentLabelSpec())
                return spec->size();
        }
    }
    if (const std::shared_ptr<QBDesignDocument> document = WFPictureDestination::templateViewDocument(mainWindow_)) {
        if (const QBLabelSpecPtr spec = document->currentLabelSpec())
            return spec->size();
    }
    kit::log(QString::fromLatin1(kNoDocumentLog));
    return kit::Size(kDefaultDesignSide, kDefaultDesignSide);
}

// ---- finishing

void WFImportImageController::import()
{
    // An open sheet is ended, and its callback runs sheetDidEnd; with no sheet, sheetDidEnd is
    // called directly. Both ways finish through the same code.
    stopImport();
    if (panel_ && sheetOpen_)
        kit::Sheet::endSheet(panel_, kImportCode);
    else
        sheetDidEnd(kImportCode);
}

void WFImportImageController::cancel()
{
    stopImport();
    if (panel_ && sheetOpen_)
        kit::Sheet::endSheet(panel_, kCancelCode);
    else
        sheetDidEnd(kCancelCode);
}

void WFImportImageController::sheetDidEnd(int returnCode)
{
    sheetOpen_ = false;
    // Read before it is cleared: it tells whether there is something to insert. Clearing it first
    // means that a second end of the sheet inserts nothing.
    const bool enabled = importEnabled_;
    importEnabled_ = false;
    updateControls();
    if (returnCode != kImportCode || !enabled)
        return;
    if (montage_) {
        // The montage is released only after its PDF has been inserted. After a cancel it stays
        // until doImportImage releases it.
        insertTemporaryFile(montage_->PDFRepresentation(), QString::fromLatin1(kCoverArtPDFSuffix));
        releaseMontage();
        return;
    }
    if (selection_.size() != 1)
        return;
    const std::shared_ptr<WFImportedImage> picture = pictureAt(selection_.first());
    if (!picture || picture->path().isEmpty())
        return;
    if (importApp_ == MusicLibrary) {
        // The whole cover, reduced only to what the label needs in print.
        const std::optional<QByteArray> cover = coverForLabel(picture->path(), getCurrentDesignSize());
        // The extension is taken from the bytes, not from the cover's file name, because
        // coverForLabel may have changed the format. Bytes of no known type are not inserted.
        const std::optional<QString> ext = cover ? kit::ImageRep::fileExtensionForData(*cover) : std::nullopt;
        if (ext)
            insertTemporaryFile(*cover, QLatin1String(kCoverArtSuffix) + *ext);
        return;
    }
    // The picture's own file, not a copy.
    tellViewToInsert(picture->path());
}

void WFImportImageController::insertTemporaryFile(const QByteArray& bytes, const QString& suffix)
{
    const QString path = kit::Paths::temporaryPath(bundleIdentifier() + QStringLiteral(".XXXXXX") + suffix);
    QFile file(path);
    // NewOnly makes the open fail when the name is already taken. The view is told only after
    // every byte has been written and flushed.
    if (!path.isEmpty() && !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
        file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        // The destination must have read the file by the time this returns, because the file is
        // removed right afterwards.
        tellViewToInsert(path);
    }
    // Gone afterwards, whether the insertion worked or not.
    if (!path.isEmpty())
        QFile::remove(path);
}

void WFImportImageController::tellViewToInsert(const QString& path)
{
    if (!view_ || path.isEmpty())
        return;
    // A pasteboard of its own carries the path, so what the user has copied stays untouched.
    const std::shared_ptr<kit::Pasteboard> pb = kit::Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({kit::NSFilenamesPboardType}, nullptr);
    pb->setPropertyList(QStringList{path}, kit::NSFilenamesPboardType);
    view_->insertFromPasteboard(pb);
}

// ---- the sheet

QDialog* WFImportImageController::panel()
{
    // Built on first use and then reused, so widgets and their connections are made once, and
    // doImportImage resets the state for each new sheet.
    if (panel_)
        return panel_;
    auto* dialog = new QDialog();
    dialog->setObjectName(QStringLiteral("importImagePanel"));
    dialog->setWindowTitle(QBLocalizedString(QStringLiteral("Insert Picture")));
    auto* layout = new QVBoxLayout(dialog);
    // Every source is reachable from the sheet itself, in Edit as in the
    // Factory; the albums of the chosen one beside it.
    auto* top = new QHBoxLayout;
    sourcePopUp_ = new QComboBox(dialog);
    sourcePopUp_->setObjectName(QStringLiteral("sourcePopUpButton"));
    albumPopUp_ = new QComboBox(dialog);
    albumPopUp_->setObjectName(QStringLiteral("albumPopUpButton"));
    top->addWidget(sourcePopUp_);
    top->addWidget(albumPopUp_, 1);
    layout->addLayout(top);
    auto* middle = new QHBoxLayout;
    imageMatrix_ = new ImageMatrix(
        [this] {
            // The matrix already shows the marks of the click, so only selection_ has to catch up.
            // setSelection would write the same marks back.
            selection_ = matrixSelection();
            singleClickImage();
        },
        [this] { doubleClickImage(); });
    imageMatrix_->renewRows(0, kGridColumns);
    matrixHost_ = new kit::ViewHost(imageMatrix_);
    matrixHost_->setObjectName(QStringLiteral("imageMatrix"));
    // The size goes from the matrix to the host (fitGridHost), not the other way round.
    matrixHost_->setRootFollowsSize(false);
    auto* matrixScroll = new QScrollArea(dialog);
    matrixScroll->setObjectName(QStringLiteral("imageMatrixScroll"));
    matrixScroll->setWidget(matrixHost_);
    matrixScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    matrixScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    matrixScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // n columns have n - 1 gaps between them: four columns of 100 would need 412. The vertical
    // scroll bar always shows, so its width is added, and the grid fits without scrolling
    // sideways.
    const int gridWidth = int(kGridColumns * kGridCellSide + (kGridColumns - 1) * kGridSpacing);
    matrixScroll->setFixedWidth(gridWidth + matrixScroll->verticalScrollBar()->sizeHint().width() +
                                2 * matrixScroll->frameWidth());
    matrixScroll->setMinimumHeight(300);
    middle->addWidget(matrixScroll);
    auto* right = new QVBoxLayout;
    imageView_ = new QLabel(dialog);
    imageView_->setObjectName(QStringLiteral("imageView"));
    imageView_->setMinimumSize(kPreviewSide, kPreviewSide * 3 / 4);
    imageView_->setAlignment(Qt::AlignCenter);
    right->addWidget(imageView_, 1);
    dropView_ = new WFImageDropView(dialog);
    dropView_->setObjectName(QStringLiteral("imageDropView"));
    dropView_->setText(QBLocalizedString(QStringLiteral("Drop pictures here")));
    dropView_->setMinimumHeight(48);
    dropView_->setDropHandler([this](const QStringList& files) { addImageFiles(files); });
    right->addWidget(dropView_);
    middle->addLayout(right, 1);
    layout->addLayout(middle, 1);

    auto* montageRow = new QHBoxLayout;
    makeMontageButton_ = new QPushButton(QBLocalizedString(QString::fromLatin1(kMakeMontageKey)), dialog);
    makeMontageButton_->setObjectName(QStringLiteral("makeMontageButton"));
    addToMontageButton_ = new QPushButton(QBLocalizedString(QStringLiteral("Add to Montage")), dialog);
    addToMontageButton_->setObjectName(QStringLiteral("addToMontageButton"));
    formatButton_ = new QComboBox(dialog);
    formatButton_->setObjectName(QStringLiteral("formatButton"));
    // The list shows the chosen layout and Distribute checked; the closed
    // pop-up shows the layout's title alone.
    formatButton_->setItemDelegate(new QStyledItemDelegate(formatButton_));
    // Each row carries its tag as data, and formatDidChange gets the tag and not the row, so the
    // rows may be reordered.
    for (const auto& [tag, title] : {std::pair<int, const char*>{1, "Grid"}, {2, "Film Strip"}, {3, "Surround"},
                                     {4, "Random"}, {kDistributeTag, "Distribute"}})
        formatButton_->addItem(QBLocalizedString(QString::fromLatin1(title)), tag);
    borderField_ = new QLineEdit(dialog);
    borderField_->setObjectName(QStringLiteral("borderField"));
    borderField_->setValidator(new QDoubleValidator(0, 1000, 1, borderField_));
    borderField_->setMaximumWidth(60);
    maskImageButton_ = QBMaskImageButtonInterface::make(dialog);
    // Without a mask button from the interface a plain one takes its place, so that maskButton_
    // can be laid out and enabled the same way in both cases.
    if (maskImageButton_) {
        maskButton_ = maskImageButton_->widget();
        maskImageButton_->setMaskTarget(this);
    } else {
        maskButton_ = new QPushButton(QBLocalizedString(QStringLiteral("Mask")), dialog);
    }
    montageRow->addWidget(makeMontageButton_);
    montageRow->addWidget(addToMontageButton_);
    montageRow->addWidget(formatButton_);
    montageRow->addWidget(borderField_);
    montageRow->addWidget(maskButton_);
    montageRow->addStretch(1);
    layout->addLayout(montageRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QBLocalizedString(QStringLiteral("Cancel")), dialog);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    importButton_ = new QPushButton(QBLocalizedString(QStringLiteral("Import")), dialog);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setDefault(true);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(importButton_);
    layout->addLayout(buttons);
    dialog->resize(720, 520);

    // activated is sent only for the user's choice, and also when the row already shown is picked,
    // so choosing the same source again runs the callback again.
    QObject::connect(sourcePopUp_, &QComboBox::activated, this, [this](int index) {
        if (!updatingControls_)
            chooseSource(sourcePopUp_->itemData(index).toInt());
    });
    QObject::connect(albumPopUp_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updatingControls_)
            return;
        // Rows and albumItems_ share their indices, so the row can be stored as it is.
        selectedAlbumIndex_ = index;
        albumDidChange();
    });
    QObject::connect(makeMontageButton_, &QPushButton::clicked, this, [this] { makeMontage(); });
    QObject::connect(addToMontageButton_, &QPushButton::clicked, this, [this] { addToMontage(); });
    QObject::connect(formatButton_, &QComboBox::activated, this, [this](int index) {
        if (!updatingControls_)
            formatDidChange(formatButton_->itemData(index).toInt());
    });
    QObject::connect(borderField_, &QLineEdit::editingFinished, this,
                     [this] { borderDidChange(borderField_->text().toFloat()); });
    QObject::connect(importButton_, &QPushButton::clicked, this, [this] { import(); });
    QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    // Escape and the window's close button reject the dialog without passing through cancel(), so
    // the load is stopped here as well.
    QObject::connect(dialog, &QDialog::rejected, this, [this] { stopImport(); });
    // Set before the calls below, because updateControls returns at once while panel_ is null.
    panel_ = dialog;
    rebuildGrid();
    updateControls();
    fillSourcePopUp();
    return dialog;
}

void WFImportImageController::updateControls()
{
    if (!panel_)
        return;
    // The changes below must not be taken for the user's; the slot of the format pop-up checks
    // this flag.
    updatingControls_ = true;
    const bool inMontage = montage_ != nullptr;
    importButton_->setEnabled(importEnabled_);
    // Stays enabled while a montage is open, whatever is selected, because the button then clears
    // it.
    makeMontageButton_->setEnabled(makeMontageEnabled_ || inMontage);
    makeMontageButton_->setText(
        QBLocalizedString(QString::fromLatin1(inMontage ? kClearMontageKey : kMakeMontageKey)));
    addToMontageButton_->setVisible(inMontage);
    formatButton_->setEnabled(inMontage);
    borderField_->setEnabled(inMontage);
    maskButton_->setEnabled(inMontage);
    borderField_->setText(QString::number(double(border_)));
    for (int i = 0; i < formatButton_->count(); ++i) {
        const int tag = formatButton_->itemData(i).toInt();
        // Distribute is checked by its own setting, a layout when it is the current one, so two
        // rows can be checked at once.
        const bool checked = tag == kDistributeTag ? distributeMontage_ : tag == montageType_;
        formatButton_->setItemData(i, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        // Puts the closed pop-up back to the layout's title, also after the user has picked
        // Distribute.
        if (tag == montageType_)
            formatButton_->setCurrentIndex(i);
    }
    updatingControls_ = false;
}
