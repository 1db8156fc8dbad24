// The track-source button: a plain click repeats the last chosen source,
// holding it pops up the sources (one entry per track helper program, then
// "Text File..."). Beside it a pop-up lists the chosen source's playlists;
// choosing one imports its tracks. Every import becomes the draft tracks of
// the import controller and is posted as "WFImportTracksPboardType".
#pragma once

#include "controls/QBButtonMenuCell.h"
#include "model/services/QBImportTracksButtonInterface.h"
#include "import/WFPlaylist.h"

#include <QString>
#include <QStringList>

#include <memory>

class QProgressBar;
class WFImportController;
class WFTracks;

namespace kit {
class Menu;
class MenuItem;
class PopUpButton;
} // namespace kit

class WFImportTracksButton : public QBButtonMenuCell, public QBImportTracksButtonInterface {
    Q_OBJECT
public:
    static constexpr char kImportTracksAppPreference[] = "importtracksapp";
    static constexpr char kImportTracksNotification[] = "WFImportTracksPboardType";
    static constexpr char kDefaultSource[] = "Music Folder";
    static constexpr char kTextFileTitleKey[] = "Text File...";
    static constexpr int kTextFileTag = -2;

    // The pop-up and the progress indicator are the button's neighbours in
    // the panel; the button does not own them.
    WFImportTracksButton(kit::PopUpButton* playlistPopUp, QProgressBar* progressIndicator, QWidget* parent = nullptr);
    ~WFImportTracksButton() override;

    // Offers the button (with its pop-up and indicator in one row) to the
    // panels.
    static void install();
    // Tests: the folder of helper programs listed (empty: the installed one).
    static void setHelpersFolderForTesting(const QString& folder);
    static QString helpersFolder();

    // QBImportTracksButtonInterface
    QWidget* widget() override;
    void setButtonEnabled(bool enabled) override { setEnabled(enabled); }

    // Builds the source menu and restores the last source.
    void awakeFromNib();

    // ---- actions
    void chooseApp(kit::MenuItem& item);
    void getPlaylists();
    void showPlaylists();
    void playlistDidChange();
    void getTracksForPlaylist(const WFPlaylist& playlist);
    void setImportedTracks(const std::shared_ptr<WFTracks>& tracks);
    // Sent by the "Text File..." item (item set) or by a click while the
    // text file is the source.
    void textFile(kit::MenuItem* item);
    void openDidEnd(int returnCode, const QStringList& files);

    WFPlaylistPtr selectedPlaylist() const;
    bool playlistPopUpEnabled() const { return playlistPopUpEnabled_; }
    bool panelOpen() const { return panelOpen_; }
    std::shared_ptr<kit::Menu> popupMenu() const { return popupMenu_; }
    kit::PopUpButton* playlistPopUp() const { return playlistPopUp_; }

protected:
    // Opens the file panel as a sheet; ends in openDidEnd. Tests replace it.
    virtual void beginOpenPanel();
    void changeEvent(QEvent* event) override;

private:
    void startProgress();
    void stopProgress();
    void storeSource(const QString& title);
    void updatePopUpEnabled();

    WFImportController* ic_ = nullptr;
    std::shared_ptr<kit::Menu> popupMenu_;
    bool panelOpen_ = false;
    kit::PopUpButton* playlistPopUp_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    bool playlistPopUpEnabled_ = false;
    QWidget* row_ = nullptr;
};
