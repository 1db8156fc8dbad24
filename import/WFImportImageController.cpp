#include "import/WFImportImageController.h"

#include "common/QBLocalizedString.h"
#include "import/QBImageFilter.h"
#include "import/WFImageDropView.h"
#include "import/WFImportImageCell.h"
#include "import/WFPictureDestination.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/ScriptHost.h"
#include "kit/graphics/ImageThumbnail.h"
#include "kit/ui/MatrixView.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBPictureDestinationInterface.h"

#include <QBuffer>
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
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr char kSeparatorSource[] = "-";
constexpr float kDefaultDesignSide = 500;
constexpr int kPreviewSide = 320;
constexpr float kGridCellSide = WFImportImageController::kThumbnailSide / 2 + 8;
constexpr float kGridSpacing = 4;
constexpr char kSingleClickAction[] = "singleClickImage:";
constexpr char kDoubleClickAction[] = "doubleClickImage:";

// The thumbnail grid: several cells may be selected; a click and a double
// click go to the controller.
class ImageMatrix : public kit::MatrixView {
public:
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
constexpr char kCoverArtTIFFSuffix[] = ".coverart.tif";

WFImportImageController*& recorded()
{
    static WFImportImageController* controller = nullptr;
    return controller;
}

// A path a source answered, when it is an absolute regular file.
bool readableFile(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

// A file of an image library: a valid name, a regular file (no link), inside
// the folder.
QString libraryFile(const QString& folder, const QString& name)
{
    if (!kit::Paths::isValidName(name))
        return QString();
    const QString path = folder + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || !kit::Paths::isUnder(path, folder))
        return QString();
    return path;
}

QString bundleIdentifier()
{
    const std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle();
    const QString id = bundle ? bundle->bundleIdentifier() : QString();
    return id.isEmpty() ? QStringLiteral("quillmark") : id;
}

// A picture the preview or the montage can hold, from grid pixels.
WFMontage::Picture pictureOfPixels(const QImage& image)
{
    return image.isNull() ? nullptr : kit::ImageRep::imageRepWithBitmap(image);
}

QPixmap pixmapOf(const std::shared_ptr<kit::ImageRep>& rep, int side)
{
    if (!rep || !(rep->size().width > 0) || !(rep->size().height > 0))
        return QPixmap();
    const QSize size = QSizeF(rep->size().width, rep->size().height).toSize().scaled(side, side, Qt::KeepAspectRatio);
    return QPixmap::fromImage(rep->rasterized(std::max(1, size.width()), std::max(1, size.height())));
}

} // namespace

// A snapshot of what a loader job reads: nothing of the controller itself.
struct WFImportImageController::Job {
    quint64 generation = 0;
    int kind = OtherSource;
    QString scriptPath;
    QString albumName;
    QString albumSource;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The controller imageImportController() made when none was recorded; it
// lives as long as the process (it owns widgets, which must not outlive the
// application object), unless a test resets it.
static WFImportImageController*& made()
{
    static WFImportImageController* controller = nullptr;
    return controller;
}

WFImportImageController* WFImportImageController::imageImportController()
{
    if (!recorded())
        made() = new WFImportImageController();
    return recorded();
}

void WFImportImageController::resetForTesting()
{
    delete made();
    made() = nullptr;
}

void WFImportImageController::install()
{
    WFImportImageControllerInterface::setImageImportController(imageImportController());
}

WFImportImageController::WFImportImageController()
{
    loader_.setMaxThreadCount(1);
    if (!recorded())
        recorded() = this;
}

WFImportImageController::~WFImportImageController()
{
    stopImport();
    loader_.waitForDone();
    if (recorded() == this)
        recorded() = nullptr;
    if (WFImportImageControllerInterface::imageImportController() == this)
        WFImportImageControllerInterface::setImageImportController(nullptr);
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
    if (scriptPath_.isEmpty())
        return std::nullopt;
    return kit::ScriptHost::call(scriptPath_, handler, args);
}

// ---- opening

void WFImportImageController::doImportImage(kit::Window* window, QBPictureDestinationInterface* view)
{
    mainWindow_ = window;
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
    preview_.reset();
    importEnabled_ = false;
    makeMontageEnabled_ = false;
    border_ = WFMontage::WFMontageDefaultBorder;
    montageType_ = WFMontage::Grid;
    distributeMontage_ = false;
    updateControls();
    updatePreview();
    if (window && !sheetOpen_) {
        sheetOpen_ = kit::Sheet::beginSheet(sheet, window, [this](int code) { sheetDidEnd(code); });
    }
    showAlbums();
}

// ---- albums

QList<WFPlaylistPtr> WFImportImageController::albums()
{
    stopImport();
    QList<WFPlaylistPtr> list;
    if (importApp_ == ImageLibrary) {
        const QString name = QFileInfo(scriptPath_).fileName();
        list.append(WFPlaylist::playlistWithName(name, QString()));
        list.append(WFPlaylist::playlistWithName(name, QString()));
        return list;
    }
    const std::optional<QJsonValue> reply = call(QStringLiteral("albums"));
    if (!reply)
        return list;
    for (const QJsonValue& entry : kit::ScriptHost::listOf(*reply)) {
        const QJsonArray pair = kit::ScriptHost::listOf(entry);
        list.append(WFPlaylist::playlistWithName(kit::ScriptHost::stringItem(pair, 0),
                                                 kit::ScriptHost::stringItem(pair, 1)));
    }
    return list;
}

void WFImportImageController::showAlbums()
{
    const QString remembered = selectedAlbumTitle();
    const QList<WFPlaylistPtr> records = albums();
    WFPlaylistPtr preselection;
    if (!records.isEmpty() && !records.first()->name().isEmpty())
        preselection = records.first();
    for (int i = 1; i < records.size(); ++i) {
        if (!remembered.isEmpty() && records.at(i)->name() == remembered) {
            preselection = records.at(i);
            break;
        }
    }
    albumItems_.clear();
    playlistNames_.clear();
    selectedAlbumIndex_ = -1;
    for (int i = 1; i < records.size(); ++i) {
        const WFPlaylistPtr& r = records.at(i);
        albumItems_.append(r);
        if (r->isSection())
            continue;
        if (!playlistNames_.contains(r->name()))
            playlistNames_.insert(r->name(), r);
        if (!preselection)
            preselection = r;
        if (selectedAlbumIndex_ < 0 && r->isEqual(*preselection))
            selectedAlbumIndex_ = int(albumItems_.size()) - 1;
    }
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
                if (auto* model = qobject_cast<QStandardItemModel*>(albumPopUp_->model()))
                    model->item(albumPopUp_->count() - 1)->setEnabled(false);
            }
        }
        albumPopUp_->setCurrentIndex(selectedAlbumIndex_);
    }
    updatingControls_ = false;
    albumDidChange(true);
}

QString WFImportImageController::selectedAlbumTitle() const
{
    const WFPlaylistPtr album = selectedAlbum();
    return album ? album->name() : QString();
}

WFPlaylistPtr WFImportImageController::selectedAlbum() const
{
    if (selectedAlbumIndex_ < 0 || selectedAlbumIndex_ >= albumItems_.size())
        return nullptr;
    const WFPlaylistPtr& r = albumItems_.at(selectedAlbumIndex_);
    return r->isSection() ? nullptr : r;
}

bool WFImportImageController::selectAlbum(const QString& title)
{
    for (int i = 0; i < albumItems_.size(); ++i) {
        if (!albumItems_.at(i)->isSection() && albumItems_.at(i)->name() == title) {
            selectedAlbumIndex_ = i;
            if (albumPopUp_) {
                updatingControls_ = true;
                albumPopUp_->setCurrentIndex(i);
                updatingControls_ = false;
            }
            albumDidChange();
            return true;
        }
    }
    return false;
}

void WFImportImageController::albumDidChange(bool fromController)
{
    if (!fromController)
        stopImport();
    coverArtTitles_.clear();
    cells_.clear();
    selection_.clear();
    noOfImportedImages_ = 0;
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
    return std::max(0, int(reply->toInteger()));
}

std::shared_ptr<WFImportedImage> WFImportImageController::getImage(int index, const QString& albumTitle)
{
    if (index < 0)
        return nullptr;
    if (importApp_ == ImageLibrary) {
        if (index >= coverArtTitles_.size())
            return nullptr;
        const QString name = coverArtTitles_.at(index);
        const QString path = libraryFile(scriptPath_, name);
        if (path.isEmpty())
            return nullptr;
        return WFImportedImage::importedImageWithData(QByteArray(), path, name, QString());
    }
    const WFPlaylistPtr album = playlistNames_.value(albumTitle);
    if (!album)
        return nullptr;
    const std::optional<QJsonValue> reply =
        call(QStringLiteral("image"), {album->name(), album->source(), QString::number(index + 1)});
    if (!reply)
        return nullptr;
    const QJsonArray items = kit::ScriptHost::listOf(*reply);
    if (items.size() < 4)
        return nullptr;
    const QString path = kit::ScriptHost::stringItem(items, 1);
    if (!readableFile(path))
        return nullptr;
    return WFImportedImage::importedImageWithData(QByteArray(), path, kit::ScriptHost::stringItem(items, 2),
                                                  kit::ScriptHost::stringItem(items, 3));
}

// ---- loader

void WFImportImageController::stopImport()
{
    if (cancelImport_)
        cancelImport_->store(true);
}

void WFImportImageController::startLoader()
{
    stopImport();
    auto job = std::make_shared<Job>();
    job->generation = ++generation_;
    job->kind = importApp_;
    job->scriptPath = scriptPath_;
    if (const WFPlaylistPtr album = selectedAlbum()) {
        job->albumName = album->name();
        job->albumSource = album->source();
    }
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    cancelImport_ = job->cancel;
    fullyLoaded_ = false;
    loading_ = true;
    if (importApp_ != ImageLibrary && !selectedAlbum()) {
        loaderDone(job->generation, true);
        return;
    }
    QPointer<WFImportImageController> self(this);
    auto hand = [self](quint64 generation, int index, const QImage& image, const QString& title) {
        kit::performOnMainThread(
            [self, generation, index, image, title] {
                if (self)
                    self->placeThumbnail(generation, index, image, title);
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
    std::function<void()> load = [job, hand, done] {
        kit::acceptHandOver(&handOver);
        const std::atomic<bool>& cancel = *job->cancel;
        auto callHelper = [&job](const QString& handler, const QStringList& args) {
            return kit::ScriptHost::call(job->scriptPath, handler, args);
        };
        int index = 0;
        bool complete = true;
        if (job->kind == ImageLibrary) {
            const QString folder = job->scriptPath + QLatin1Char('/') + QLatin1String(kThumbnailsFolder);
            QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
            for (const QString& name : names) {
                if (cancel.load()) {
                    complete = false;
                    break;
                }
                if (!name.endsWith(QLatin1String(".jpg")))
                    continue;
                const QString path = libraryFile(folder, name);
                if (path.isEmpty() || !kit::Paths::isValidName(name))
                    continue;
                hand(job->generation, index++, kit::ImageThumbnail::ofFile(path, kThumbnailSide), name);
            }
        } else if (job->kind == MusicLibrary) {
            const std::optional<QJsonValue> count =
                callHelper(QStringLiteral("countitems"), {job->albumName, job->albumSource});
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
                if (items.size() != 3 || !kit::ScriptHost::isData(items.at(2)))
                    continue;
                const QByteArray data = kit::ScriptHost::dataOf(items.at(2));
                // Albums repeat one picture on every track: show it once.
                if (data.isEmpty() || seen.contains(data))
                    continue;
                seen.insert(data);
                hand(job->generation, index++, kit::ImageThumbnail::ofData(data, kThumbnailSide),
                     kit::ScriptHost::stringItem(items, 0));
            }
        } else {
            const std::optional<QJsonValue> reply =
                callHelper(QStringLiteral("thumbnails"), {job->albumName, job->albumSource});
            const QStringList paths = reply ? kit::ScriptHost::stringArray(kit::ScriptHost::listOf(*reply)) : QStringList();
            for (const QString& path : paths) {
                if (cancel.load()) {
                    complete = false;
                    break;
                }
                // An unreadable thumbnail leaves its cell empty.
                const QImage image = readableFile(path) ? kit::ImageThumbnail::ofFile(path, kThumbnailSide) : QImage();
                hand(job->generation, index++, image, QString());
            }
        }
        done(job->generation, complete && !cancel.load());
    };
    kit::announceHandOver(&handOver);
    loader_.start(std::move(load));
}

void WFImportImageController::placeThumbnail(quint64 generation, int index, const QImage& image, const QString& title)
{
    if (generation != generation_ || index < 0)
        return;
    while (cells_.size() <= index)
        cells_.append(QImage());
    cells_[index] = image;
    if (importApp_ == ImageLibrary || importApp_ == MusicLibrary) {
        while (coverArtTitles_.size() <= index)
            coverArtTitles_.append(QString());
        coverArtTitles_[index] = title;
    }
    ++noOfImportedImages_;
    placeCell(index);
    // An image library shows its first picture at once.
    if (index == 0 && importApp_ == ImageLibrary && selection_.isEmpty())
        setSelection({0});
}

void WFImportImageController::loaderDone(quint64 generation, bool complete)
{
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
    imageMatrix_->renewRows(0, kGridColumns);
    for (int i = 0; i < cells_.size(); ++i)
        placeCell(i);
    showSelectionInMatrix();
    fitGridHost();
}

void WFImportImageController::fitGridHost()
{
    imageMatrix_->sizeToCells();
    matrixHost_->setFixedSize(int(std::ceil(imageMatrix_->frame().size.width)),
                              std::max(1, int(std::ceil(imageMatrix_->frame().size.height))));
    imageMatrix_->setNeedsDisplay(true);
}

void WFImportImageController::placeCell(int index)
{
    if (!imageMatrix_ || index < 0 || index >= cells_.size())
        return;
    const int row = index / kGridColumns;
    const int column = index % kGridColumns;
    if (imageMatrix_->numberOfRows() <= row) {
        while (imageMatrix_->numberOfRows() <= row)
            imageMatrix_->addRow();
        fitGridHost();
    }
    auto cell = std::make_unique<WFImportImageCell>(cells_.at(index));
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
            if (cell)
                cell->setState(selection_.contains(row * kGridColumns + column) ? kit::OnState : kit::OffState);
        }
    }
    imageMatrix_->setNeedsDisplay(true);
}

// ---- selection and preview

void WFImportImageController::setSelection(const QList<int>& indices)
{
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
    if (montage_)
        addToMontage();
    else if (importEnabled_)
        import();
}

bool WFImportImageController::importEnabled() const { return importEnabled_; }
bool WFImportImageController::makeMontageEnabled() const { return makeMontageEnabled_; }

std::shared_ptr<WFImportedImage> WFImportImageController::fullPictureForCell(int index)
{
    if (importApp_ == MusicLibrary) {
        // Cover art has no file: the cell's picture is the picture.
        const QString title = index < coverArtTitles_.size() ? coverArtTitles_.at(index) : QString();
        auto image = WFImportedImage::importedImageWithData(QByteArray(), QString(), title, QString());
        image->setImage(pictureOfPixels(cells_.value(index)));
        return image;
    }
    return getImage(index, selectedAlbumTitle());
}

void WFImportImageController::updatePreview()
{
    if (montage_) {
        preview_ = montage_->image();
    } else if (selection_.size() == 1) {
        const int index = selection_.first();
        std::shared_ptr<WFImportedImage> picture = fullPictureForCell(index);
        preview_ = picture ? picture->image() : nullptr;
        if (!preview_)
            preview_ = pictureOfPixels(cells_.value(index));
    } else {
        preview_.reset();
    }
    if (imageView_) {
        // The whole picture shows, scaled to the room the preview has.
        const QSize room = imageView_->isVisible() ? imageView_->contentsRect().size() : QSize(kPreviewSide, kPreviewSide);
        imageView_->setPixmap(pixmapOf(preview_, std::max(1, std::min({kPreviewSide, room.width(), room.height()}))));
    }
}

// ---- montage

void WFImportImageController::releaseMontage()
{
    montage_.reset();
    firstMontageThumbs_.clear();
}

void WFImportImageController::makeMontage()
{
    if (montage_) {
        releaseMontage();
        preview_.reset();
        importEnabled_ = false;
        updatePreview();
        updateControls();
        return;
    }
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
    QList<WFMontage::Picture> pictures;
    const int already = montage_ ? montage_->imageCount() : 0;
    const bool full = (importApp_ == PhotoLibrary || importApp_ == ImageLibrary) &&
                      already + selection_.size() <= kFullMontagePictures &&
                      (already == 0 || !firstMontageThumbs_.isEmpty());
    if (!full)
        possiblyReplaceFirstMontageItemsAdding(int(selection_.size()));
    for (int index : selection_) {
        const QImage& thumb = cells_.value(index);
        if (thumb.isNull())
            continue;
        if (full) {
            firstMontageThumbs_.append(pictureOfPixels(thumb));
            std::shared_ptr<WFImportedImage> picture = getImage(index, selectedAlbumTitle());
            WFMontage::Picture rep = picture ? picture->image() : nullptr;
            pictures.append(rep ? rep : pictureOfPixels(thumb));
        } else {
            pictures.append(pictureOfPixels(thumb));
        }
    }
    return pictures;
}

void WFImportImageController::possiblyReplaceFirstMontageItemsAdding(int n)
{
    if (!montage_ || firstMontageThumbs_.isEmpty())
        return;
    if (firstMontageThumbs_.size() + n <= kFullMontagePictures)
        return;
    // From here on the montage holds thumbnails only.
    const QList<WFMontage::Picture> thumbs = firstMontageThumbs_;
    firstMontageThumbs_.clear();
    montage_->clearImages();
    montage_->addImages(thumbs);
}

void WFImportImageController::formatDidChange(int tag)
{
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
    border_ = border;
    if (!montage_)
        return;
    montage_->setBorderSize(border);
    showMontage();
}

void WFImportImageController::setMask(const std::shared_ptr<QBImageFilterInterface>& filter)
{
    imageFilter_ = std::dynamic_pointer_cast<QBImageFilter>(filter);
    if (montage_) {
        montage_->setImageFilter(imageFilter_);
        showMontage();
    }
}

WFMontage::Picture WFImportImageController::droppedPicture(const QString& path)
{
    WFMontage::Picture rep = kit::ImageRep::imageRepWithContentsOfFile(path);
    if (!rep)
        return nullptr;
    if (!rep->isBitmap())
        return rep; // vectors stay vectors
    const kit::Size size = rep->size();
    if (!(size.width > kMaxDroppedWidth) || !(size.height > 0))
        return rep;
    const kit::Size scaled(kMaxDroppedWidth, size.height * kMaxDroppedWidth / size.width);
    const QImage pixels = rep->bitmap().scaled(QSizeF(scaled.width, scaled.height).toSize().expandedTo(QSize(1, 1)),
                                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return kit::ImageRep::imageRepWithBitmap(pixels, scaled);
}

void WFImportImageController::addImageFiles(const QStringList& paths)
{
    QList<WFMontage::Picture> pictures;
    for (const QString& path : paths) {
        if (WFMontage::Picture p = droppedPicture(path))
            pictures.append(p);
    }
    if (pictures.isEmpty())
        return;
    if (!montage_) {
        montage_ = std::make_unique<WFMontage>(pictures, getCurrentDesignSize(), imageFilter_, montageType_,
                                               distributeMontage_);
        montage_->setBorderSize(border_);
    } else {
        possiblyReplaceFirstMontageItemsAdding(int(pictures.size()));
        montage_->addImages(pictures);
    }
    importEnabled_ = true;
    showMontage();
}

kit::Size WFImportImageController::getCurrentDesignSize() const
{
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
    const bool enabled = importEnabled_;
    importEnabled_ = false;
    updateControls();
    if (returnCode != kImportCode || !enabled)
        return;
    if (montage_) {
        const QByteArray pdf = montage_->PDFRepresentation();
        const QString path = kit::Paths::temporaryPath(bundleIdentifier() + QStringLiteral(".XXXXXX") +
                                                       QLatin1String(kCoverArtPDFSuffix));
        QFile file(path);
        if (!path.isEmpty() && !pdf.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
            file.write(pdf) == pdf.size() && file.flush()) {
            file.close();
            tellViewToInsert(path);
        }
        // Gone afterwards, whether the insertion worked or not.
        if (!path.isEmpty())
            QFile::remove(path);
        releaseMontage();
        return;
    }
    if (selection_.size() != 1)
        return;
    const int index = selection_.first();
    if (importApp_ == MusicLibrary) {
        const QImage image = cells_.value(index);
        const WFMontage::Picture rep = pictureOfPixels(image);
        const std::optional<QByteArray> tiff = rep ? rep->TIFFRepresentation() : std::nullopt;
        const QString path = kit::Paths::temporaryPath(bundleIdentifier() + QStringLiteral(".XXXXXX") +
                                                       QLatin1String(kCoverArtTIFFSuffix));
        QFile file(path);
        if (tiff && !path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
            file.write(*tiff) == tiff->size() && file.flush()) {
            file.close();
            tellViewToInsert(path);
        }
        if (!path.isEmpty())
            QFile::remove(path);
        return;
    }
    if (const std::shared_ptr<WFImportedImage> picture = getImage(index, selectedAlbumTitle()))
        tellViewToInsert(picture->path());
}

void WFImportImageController::tellViewToInsert(const QString& path)
{
    if (!view_ || path.isEmpty())
        return;
    const std::shared_ptr<kit::Pasteboard> pb = kit::Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({kit::NSFilenamesPboardType}, nullptr);
    pb->setPropertyList(QStringList{path}, kit::NSFilenamesPboardType);
    view_->insertFromPasteboard(pb);
}

// ---- the sheet

QDialog* WFImportImageController::panel()
{
    if (panel_)
        return panel_;
    auto* dialog = new QDialog();
    dialog->setObjectName(QStringLiteral("importImagePanel"));
    dialog->setWindowTitle(QBLocalizedString(QStringLiteral("Insert Picture")));
    auto* layout = new QVBoxLayout(dialog);
    albumPopUp_ = new QComboBox(dialog);
    albumPopUp_->setObjectName(QStringLiteral("albumPopUpButton"));
    layout->addWidget(albumPopUp_);
    auto* middle = new QHBoxLayout;
    imageMatrix_ = new ImageMatrix(
        [this] {
            selection_ = matrixSelection();
            singleClickImage();
        },
        [this] { doubleClickImage(); });
    imageMatrix_->renewRows(0, kGridColumns);
    matrixHost_ = new kit::ViewHost(imageMatrix_);
    matrixHost_->setObjectName(QStringLiteral("imageMatrix"));
    matrixHost_->setRootFollowsSize(false);
    auto* matrixScroll = new QScrollArea(dialog);
    matrixScroll->setObjectName(QStringLiteral("imageMatrixScroll"));
    matrixScroll->setWidget(matrixHost_);
    matrixScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    matrixScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    matrixScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
    for (const auto& [tag, title] : {std::pair<int, const char*>{1, "Grid"}, {2, "Film Strip"}, {3, "Surround"},
                                     {4, "Random"}, {kDistributeTag, "Distribute"}})
        formatButton_->addItem(QBLocalizedString(QString::fromLatin1(title)), tag);
    borderField_ = new QLineEdit(dialog);
    borderField_->setObjectName(QStringLiteral("borderField"));
    borderField_->setValidator(new QDoubleValidator(0, 1000, 1, borderField_));
    borderField_->setMaximumWidth(60);
    maskImageButton_ = QBMaskImageButtonInterface::make(dialog);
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

    QObject::connect(albumPopUp_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updatingControls_)
            return;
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
    QObject::connect(dialog, &QDialog::rejected, this, [this] { stopImport(); });
    panel_ = dialog;
    rebuildGrid();
    updateControls();
    return dialog;
}

void WFImportImageController::updateControls()
{
    if (!panel_)
        return;
    updatingControls_ = true;
    const bool inMontage = montage_ != nullptr;
    importButton_->setEnabled(importEnabled_);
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
        const bool checked = tag == kDistributeTag ? distributeMontage_ : tag == montageType_;
        QString title = formatButton_->itemText(i);
        if (title.startsWith(QStringLiteral("✓ ")))
            title = title.mid(2);
        formatButton_->setItemText(i, checked ? QStringLiteral("✓ ") + title : title);
        if (tag == montageType_)
            formatButton_->setCurrentIndex(i);
    }
    updatingControls_ = false;
}
