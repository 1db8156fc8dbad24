// The track-source button: a plain click repeats the last chosen source,
// holding it pops up the sources (one entry per track helper program, then
// "Text File..."). Beside it a pop-up lists the chosen source's playlists;
// choosing one imports its tracks. Every import becomes the draft tracks of
// the import controller and is posted as "WFImportTracksPboardType".
//
// The helpers run on a worker: the indicator turns and a Cancel button shows
// while they do, the window stays live, and the tracks are handed to the
// design on the main thread. An import that fails, or brings fewer tracks
// than the playlist has, says so in an alert sheet.
#pragma once

#include "controls/QBButtonMenuCell.h"
#include "model/services/QBImportTracksButtonInterface.h"
#include "import/WFPlaylist.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QAbstractButton;
class QProgressBar;
class WFHelperJobs;
class WFImportController;
class WFTracks;
struct WFTrackImport;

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
    // The alert texts of an import that failed or came in part.
    static constexpr char kImportFailedKey[] = "TrackImportFailed";
    static constexpr char kImportFailedInfoKey[] = "TrackImportFailedInfo";
    static constexpr char kImportPartialKey[] = "TrackImportPartial";
    static constexpr char kImportPartialInfoKey[] = "TrackImportPartialInfo";
    // ... and of covers left out, with each reason.
    static constexpr char kCoversLeftOutKey[] = "TrackImportCoversLeftOut";
    static constexpr char kCoversOverCapInfoKey[] = "TrackImportCoversOverCapInfo";
    static constexpr char kCoversNotPicturesInfoKey[] = "TrackImportCoversNotPicturesInfo";
    static constexpr char kCoversUnreadableInfoKey[] = "TrackImportCoversUnreadableInfo";
    static constexpr char kCoversKeptInfoKey[] = "TrackImportCoversKeptInfo";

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

    // Builds the source menu from the helpers known so far and restores the
    // last source; the menu is built again once the helpers have answered.
    void awakeFromNib();
    // The button that cancels the running import (shown while one runs).
    void setCancelButton(QAbstractButton* button);

    // ---- actions
    void chooseApp(kit::MenuItem& item);
    // Asks the source for its playlists on a worker, then shows them.
    void getPlaylists();
    // Fills the pop-up and imports the preselected playlist.
    void showPlaylists(const QList<WFPlaylistPtr>& records);
    void playlistDidChange();
    // Imports the playlist on a worker; the tracks arrive on the main thread.
    void getTracksForPlaylist(const WFPlaylist& playlist);
    // Stops the running listing or import; nothing of it is applied.
    void cancelImport();
    void setImportedTracks(const std::shared_ptr<WFTracks>& tracks);
    // Sent by the "Text File..." item (item set) or by a click while the
    // text file is the source.
    void textFile(kit::MenuItem* item);
    void openDidEnd(int returnCode, const QStringList& files);

    WFPlaylistPtr selectedPlaylist() const;
    bool playlistPopUpEnabled() const { return playlistPopUpEnabled_; }
    bool panelOpen() const { return panelOpen_; }
    // Whether helpers run for this button (listing or importing).
    bool busy() const;
    std::shared_ptr<kit::Menu> popupMenu() const { return popupMenu_; }
    kit::PopUpButton* playlistPopUp() const { return playlistPopUp_; }

protected:
    // Opens the file panel as a sheet; ends in openDidEnd. Tests replace it.
    virtual void beginOpenPanel();
    void changeEvent(QEvent* event) override;

private:
    void buildSourceMenu();
    void playlistsDidArrive(const std::optional<QList<WFPlaylistPtr>>& records);
    void importDidEnd(const WFTrackImport& import, const QString& playlist);
    QString sourceTitle() const;
    void startProgress();
    void stopProgress();
    void storeSource(const QString& title);
    void updatePopUpEnabled();

    std::unique_ptr<WFHelperJobs> jobs_;
    QAbstractButton* cancelButton_ = nullptr;
    // The helpers the source menu was last built from.
    QStringList menuHelpers_;
    WFImportController* ic_ = nullptr;
    std::shared_ptr<kit::Menu> popupMenu_;
    bool panelOpen_ = false;
    kit::PopUpButton* playlistPopUp_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    bool playlistPopUpEnabled_ = false;
    QWidget* row_ = nullptr;
};
