// The Sharing pane: whether to look for templates other copies share on the
// local network, whether to share My Templates and under which name, and
// extra template folders. Check boxes, the name and the folder list are
// written (and announced) at once; leaving the pane writes them all again.
#pragma once

#include "kit/ui/PreferencePane.h"

#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

inline constexpr char QBTemplateFunctionLookForChanged[] = "QBTemplateFunctionLookForChanged";
inline constexpr char QBTemplateFunctionFolderWasAdded[] = "QBTemplateFunctionFolderWasAdded";
inline constexpr char QBTemplateFunctionFolderWasRemoved[] = "QBTemplateFunctionFolderWasRemoved";
inline constexpr char WFRendezvousChangeSharing[] = "WFRendezvousChangeSharing";

class WFSharingPreferences : public kit::PreferencePane {
public:
    void mainViewDidLoad() override;
    void didSelect() override;
    void didUnselect() override;
    void updatePrefs();

    // Actions.
    void toggleLookForShared();
    void toggleShareMyTemplates();
    void sharedNameDidChange();
    void addFolder();
    void addFolderDidEnd(int returnCode, const QString& path);
    void removeFolder();
    void updateFoldersPref();

    QStringList foldersPaths() const { return foldersPaths_; }
    // The note that sharing needs the Avahi daemon: shown while a box is on
    // and no daemon answers.
    QLabel* noDaemonNote() const { return noDaemonNote_; }

protected:
    QWidget* makeMainView() override;

private:
    void reloadTable();
    void postSharing();
    void updateNoDaemonNote();

    QCheckBox* lookForShared_ = nullptr;
    QCheckBox* shareMyTemplates_ = nullptr;
    QLineEdit* sharedName_ = nullptr;
    QLabel* noDaemonNote_ = nullptr;
    QTableWidget* foldersTable_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QStringList foldersPaths_;
    bool reloading_ = false;
};
