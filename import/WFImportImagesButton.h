// The picture-source button: a plain click repeats the last chosen source,
// holding it pops up the sources: the picture helper programs, the image
// libraries installed on the computer, "File..." and "Desktop Pictures...".
// A helper or library opens the picture import sheet on the main window;
// the two file entries open a file panel and insert the chosen picture
// directly. Either way the picture goes to the main window's destination
// view: the canvas (104), else the factory canvas (116), else the template
// view (105).
//
// It also installs the partner image library on first run (a copy of the
// resources' library, put in place by one rename) and records the library
// folders for the import controller. Its entries are offered in the sheet's
// own source pop-up as well, so that every source is reachable from the
// sheet in Edit, where there is no such button; a source chosen there is the
// button's too.
#pragma once

#include "browsers/WFImportImagesButtonInterface.h"
#include "controls/QBButtonMenuCell.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QBPictureDestinationInterface;
class WFImportImageController;

namespace kit {
class Menu;
class MenuItem;
class Window;
} // namespace kit

class WFImportImagesButton : public QBButtonMenuCell, public WFImportImagesButtonInterface {
    Q_OBJECT
public:
    static constexpr char WFImportImagesAppPreference[] = "importimagesapp";
    static constexpr char kDefaultSource[] = "Pictures Folder";
    static constexpr char kFileTitleKey[] = "File...";
    static constexpr char kDesktopPicturesTitleKey[] = "Desktop Pictures...";
    static constexpr char kPartnerLibraryName[] = "Quinvale ZARVO";
    static constexpr char kPartnerLibraryResource[] = "ImageLibrary";
    static constexpr int kLibraryTag = -3;
    static constexpr int kFileTag = -2;
    static constexpr int kDesktopPicturesTag = -4;
    static constexpr char kPhotoLibraryTitle[] = "iPhoto";

    explicit WFImportImagesButton(QWidget* parent = nullptr);
    ~WFImportImagesButton() override;

    // Installs the import controller for the views below, installs the
    // partner library and restores the stored source into the controller,
    // so that Insert Picture works without the button on screen. Offers the
    // button and the montage to the Factory panel.
    static void install();
    // Tests: the folder of helper programs listed (empty: the installed one).
    static void setHelpersFolderForTesting(const QString& folder);
    // Forgets what install() set up: its helper observer and the shared
    // controller.
    static void resetForTesting();
    static QString helpersFolder();

    // Copies the partner library into the shared image libraries when it is
    // not there yet; answers whether it is there afterwards.
    static bool installPartnerLibrary();
    // The first of backgrounds, wallpapers and images/desktop-base found
    // under the data folders; empty for none.
    static QString desktopPicturesFolder();
    // The source kind of a menu item: 1 photo library, 2 music library,
    // 3 image library; none for the others.
    static std::optional<int> kindForItem(const kit::MenuItem& item);

    // Builds the menu from the helpers known so far and restores the stored
    // source; both are done again once the helpers have answered.
    void awakeFromNib();

    // What choosing an entry in the sheet's source pop-up does: a helper or a
    // library becomes the source and the sheet shows its albums; "File..."
    // and "Desktop Pictures..." end the sheet and open the file panel, whose
    // picture is inserted directly. The button, when there is one, shows and
    // repeats the source.
    static void chooseSourceFromSheet(const kit::MenuItem& item);

    // ---- actions
    void chooseApp(kit::MenuItem& item);
    void getImages();
    void files(kit::MenuItem* item);
    void desktopPictures(kit::MenuItem* item);
    void openDidEnd(int returnCode, const QStringList& files);
    // The path of the entry with that title; empty when there is none. The
    // Factory asks for the photo library by its generic title
    // (kPhotoLibraryTitle), which answers the first photo-library helper.
    QString scriptPathForApp(const QString& title) const override;
    // The path of the first entry of that role ("photo-library"); empty for
    // none. The factory asks for the photo library this way.
    QString scriptPathForRole(const QString& role) const;

    // WFImportImagesButtonInterface
    QWidget* widget() override { return this; }
    void setSkipBorder(bool skip) override { QBButtonMenuCell::setSkipBorder(skip); }

    std::shared_ptr<kit::Menu> popupMenu() const { return popupMenu_; }
    bool panelOpen() const { return panelOpen_; }
    // The folder the last file panel started in (empty: none given).
    QString lastPanelFolder() const { return lastPanelFolder_; }

protected:
    // Opens the file panel as a sheet; ends in openDidEnd. Tests replace it.
    virtual void beginOpenPanel(const QString& folder);
    // Records the start folder without opening a panel.
    void beginOpenPanelForTesting(const QString& folder) { lastPanelFolder_ = folder; }
    void drawSelectedImage(const kit::Image& image) override;

private:
    static std::shared_ptr<kit::Menu> buildMenu(WFImportImageController* ic);
    static std::shared_ptr<kit::MenuItem> restore(const std::shared_ptr<kit::Menu>& menu, WFImportImageController* ic);
    void buildSourceMenu();
    static void storeSource(const QString& title);
    void openPanelFor(kit::MenuItem* item, const QString& folder);
    // Opens the file panel as a sheet on `parent`'s window; the chosen file is
    // inserted.
    static void openFilePanel(QWidget* parent, const QString& folder, std::function<void(int, const QStringList&)> done);
    static void insertChosenFile(int returnCode, const QStringList& files);
    // The button of the Factory panel, when it exists.
    static WFImportImagesButton*& liveButton();

    WFImportImageController* ic_ = nullptr;
    std::shared_ptr<kit::Menu> popupMenu_;
    bool panelOpen_ = false;
    QString lastPanelFolder_;
};
