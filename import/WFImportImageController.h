// The picture import sheet: the albums of a picture source in a pop-up, the
// album's thumbnails in a grid, a preview of the selected picture, and a
// montage of several pictures with a layout, a border and a mask. Import
// hands the picture (or the montage as a PDF) to the destination view as one
// file name on a pasteboard of its own.
//
// Sources (the kind): another helper program 0, a photo library 1, a music
// library's cover art 2, an image-library folder 3.
//
// Thumbnails load on one worker at a time. Each job works on a snapshot of
// the source and album and carries a generation number; it hands every
// thumbnail, with the picture's file, title and comment, to the main thread,
// which drops results of an older generation and alone owns the cells, their
// records and the count. A job stops at its next thumbnail once its cancel
// flag is set. A click, the preview, Import and montages are answered from
// those records and the one file asked for: no helper runs on the main
// thread after the album list. Albums are told apart by name and source, so
// two albums of one title show, import and montage their own pictures.
//
// Cover art comes as bytes: the job keeps each distinct cover in a file of a
// private folder (removed with the controller), so that Import and montages
// use the whole cover, not its thumbnail.
//
// Everything a source answers is untrusted: only absolute paths of regular
// files are read (inside the library for image libraries), names pass the
// path-name validator, and pictures decode under the decoder's limits.
#pragma once

#include "import/WFImportedImage.h"
#include "import/WFMontage.h"
#include "import/WFPlaylist.h"
#include "kit/graphics/Geometry.h"
#include "model/services/QBMaskImageButtonInterface.h"
#include "model/services/WFImportImageControllerInterface.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QBImageFilter;
class QBPictureDestinationInterface;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class WFImageDropView;

namespace kit {
class MatrixView;
class Menu;
class MenuItem;
class ViewHost;
class Window;
} // namespace kit

class WFImportImageController : public QObject,
                                public WFImportImageControllerInterface,
                                public QBMaskTargetInterface {
    Q_OBJECT
public:
    enum Kind { OtherSource = 0, PhotoLibrary = 1, MusicLibrary = 2, ImageLibrary = 3 };
    // The side of a grid thumbnail, in pixels.
    static constexpr int kThumbnailSide = 128;
    // Dropped bitmaps wider than this many points are scaled down to it.
    static constexpr float kMaxDroppedWidth = 400;
    // The preview decodes the chosen picture at most this many pixels a side.
    static constexpr int kPreviewDecodeSide = 640;
    // Pictures are handed on at no more than the label needs in print.
    static constexpr float kPrintPixelsPerInch = 300.0f;
    static constexpr int kImportCode = 0;
    static constexpr int kCancelCode = -1;
    static constexpr char kMakeMontageKey[] = "Make Montage";
    static constexpr char kClearMontageKey[] = "Clear Montage";
    static constexpr char kNoDocumentLog[] = "Import Image Controller couldn't determine current document";
    static constexpr char kThumbnailsFolder[] = "Thumbnails";
    static constexpr char kImageLibrariesFolder[] = "ImageLibraries";
    static constexpr int kDistributeTag = 99;

    // The one controller (made on first use).
    static WFImportImageController* imageImportController();
    // Deletes the controller imageImportController() made (tests; one that
    // a caller made itself stays its owner's).
    static void resetForTesting();
    // Offers the controller to the views below the import layer.
    static void install();

    WFImportImageController();
    ~WFImportImageController() override;

    // WFImportImageControllerInterface
    void doImportImage(kit::Window* window, QBPictureDestinationInterface* view) override;
    // QBMaskTargetInterface: the mask and effects of montages.
    void setMask(const std::shared_ptr<QBImageFilterInterface>& filter) override;

    // ---- source
    int importApp() const { return importApp_; }
    void setImportApp(int kind) { importApp_ = kind; }
    QString scriptPath() const { return scriptPath_; }
    void setScriptPath(const QString& path) { scriptPath_ = path; }
    QStringList libraryPaths() const { return libraryPaths_; }
    void addLibraryPath(const QString& path);
    // The shared folder of image libraries.
    static QString imageLibrariesFolder();

    // ---- sources
    // The sources the sheet offers in its source pop-up (the picture-source
    // button's entries) and what choosing one does.
    using SourceChooser = std::function<void(const kit::MenuItem&)>;
    void setSources(std::shared_ptr<kit::Menu> menu, SourceChooser choose);
    std::shared_ptr<kit::Menu> sources() const { return sources_; }
    // Chooses the source entry at that index of the source pop-up.
    void chooseSource(int index);

    // ---- albums
    // The records of the source, the first the preselection.
    QList<WFPlaylistPtr> albums();
    void showAlbums();
    // The selected album's title; empty for none.
    QString selectedAlbumTitle() const;
    WFPlaylistPtr selectedAlbum() const;
    // Selects the album with this title (as the pop-up does); false when
    // there is none.
    bool selectAlbum(const QString& title);
    // Selects the entry at that index of the album pop-up (sections refused).
    bool selectAlbumAt(int index);
    // The pop-up's entries (sections carry empty names).
    const QList<WFPlaylistPtr>& albumEntries() const { return albumItems_; }
    void albumDidChange(bool fromController = false);
    int countTracks(const WFPlaylist* album);
    // The picture at an index of the first album of that title: from the
    // sheet's own records when that is the album shown, else asked of the
    // source. None when there is none. (The Factory knows albums by title
    // only.)
    std::shared_ptr<WFImportedImage> getImage(int index, const QString& albumTitle);
    // The record of a grid cell of the album shown: the picture's file
    // (cover art: a file of its bytes), title and comment; none for an empty
    // or unknown cell.
    std::shared_ptr<WFImportedImage> pictureAt(int index) const;

    // ---- loader
    void stopImport();
    bool fullyLoaded() const { return fullyLoaded_; }
    bool isLoading() const { return loading_; }
    int noOfImportedImages() const { return noOfImportedImages_; }
    // The grid cells in order; a null image is an empty cell.
    const QList<QImage>& cells() const { return cells_; }
    // The sheet's grid (made with the panel): kGridColumns columns, row by
    // row in cell order, cells past the last thumbnail disabled.
    kit::MatrixView* imageMatrix() const { return imageMatrix_; }
    static constexpr int kGridColumns = 4;
    const QStringList& coverArtTitles() const { return coverArtTitles_; }
    quint64 generation() const { return generation_; }

    // ---- selection and preview
    void setSelection(const QList<int>& indices);
    QList<int> selection() const { return selection_; }
    void singleClickImage();
    void doubleClickImage();
    bool importEnabled() const;
    bool makeMontageEnabled() const;
    // What the preview shows; none when empty.
    std::shared_ptr<kit::ImageRep> preview() const { return preview_; }

    // ---- montage
    void makeMontage();
    void addToMontage();
    void formatDidChange(int tag);
    void borderDidChange(float border);
    void addImageFiles(const QStringList& paths);
    WFMontage* montage() const { return montage_.get(); }
    int montageType() const { return montageType_; }
    bool distributeMontage() const { return distributeMontage_; }
    // The whole pictures of the selected cells (read from their files, not
    // decoded until drawn); a cell whose file cannot be read gives its
    // thumbnail.
    QList<WFMontage::Picture> selectedImagesForInsertion();
    kit::Size getCurrentDesignSize() const;
    // A dropped file as a montage picture: vectors as they are, bitmaps
    // over 400 points wide made 400 points wide (their pixels kept); none
    // when it is no picture.
    static WFMontage::Picture droppedPicture(const QString& path);
    // The cover file as the label needs it: its own bytes when it has no
    // more pixels than `label` needs at 300 ppi, else a copy of that many
    // pixels; none when it is no picture.
    static std::optional<QByteArray> coverForLabel(const QString& coverFile, kit::Size label);

    // ---- finishing
    void import();
    void cancel();
    void sheetDidEnd(int returnCode);
    // The sheet's panel (made on first use) and whether it is up.
    QDialog* panel();
    bool isSheetOpen() const { return sheetOpen_; }
    QBPictureDestinationInterface* destination() const { return view_; }

signals:
    // A job finished or stopped (tests wait on it).
    void loaderFinished();

private:
    struct Job;
    void startLoader();
    void placeThumbnail(quint64 generation, int index, const QImage& image,
                        const std::shared_ptr<WFImportedImage>& picture);
    void loaderDone(quint64 generation, bool complete);
    void releaseMontage();
    void updatePreview();
    void showMontage();
    void updateControls();
    void tellViewToInsert(const QString& path);
    // Writes bytes to a new file of the private temporary folder, named
    // `suffix` after the bundle identifier, inserts it and removes it.
    void insertTemporaryFile(const QByteArray& bytes, const QString& suffix);
    QString coverFolder();
    void fillSourcePopUp();
    void rebuildGrid();
    // Puts the cell of that index into the grid, adding a row when needed.
    void placeCell(int index);
    // The matrix's selection as cell indices, in grid order.
    QList<int> matrixSelection() const;
    void showSelectionInMatrix();
    // The grid's host follows the cells' size, so that the scroll area scrolls.
    void fitGridHost();
    std::optional<QJsonValue> call(const QString& handler, const QStringList& args = {}) const;

    int importApp_ = OtherSource;
    QString scriptPath_;
    QStringList libraryPaths_;
    kit::Window* mainWindow_ = nullptr;
    QBPictureDestinationInterface* view_ = nullptr;
    std::unique_ptr<QBPictureDestinationInterface> ownedView_;

    QList<WFPlaylistPtr> albumItems_; // the pop-up's entries; sections carry empty names
    int selectedAlbumIndex_ = -1;
    QHash<QString, WFPlaylistPtr> playlistNames_;

    QList<QImage> cells_;
    QList<std::shared_ptr<WFImportedImage>> pictures_; // one record per cell
    QString loadedScriptPath_;                          // the source the cells came from
    QStringList coverArtTitles_;
    std::unique_ptr<QTemporaryDir> coverFolder_;
    int noOfImportedImages_ = 0;
    bool fullyLoaded_ = false;
    bool loading_ = false;
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic<bool>> cancelImport_;
    QThreadPool loader_;

    QList<int> selection_;
    bool importEnabled_ = false;
    bool makeMontageEnabled_ = false;
    std::shared_ptr<kit::ImageRep> preview_;

    std::unique_ptr<WFMontage> montage_;
    std::shared_ptr<QBImageFilter> imageFilter_;
    bool distributeMontage_ = false;
    int montageType_ = WFMontage::Grid;
    float border_ = WFMontage::WFMontageDefaultBorder;

    std::shared_ptr<kit::Menu> sources_;
    SourceChooser chooseSource_;

    bool sheetOpen_ = false;
    // The sheet's controls.
    QPointer<QDialog> panel_;
    QComboBox* sourcePopUp_ = nullptr;
    QComboBox* albumPopUp_ = nullptr;
    kit::MatrixView* imageMatrix_ = nullptr;
    kit::ViewHost* matrixHost_ = nullptr;
    QLabel* imageView_ = nullptr;
    WFImageDropView* dropView_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* makeMontageButton_ = nullptr;
    QPushButton* addToMontageButton_ = nullptr;
    QComboBox* formatButton_ = nullptr;
    QLineEdit* borderField_ = nullptr;
    QWidget* maskButton_ = nullptr;
    QBMaskImageButtonInterface* maskImageButton_ = nullptr;
    bool updatingControls_ = false;
};
