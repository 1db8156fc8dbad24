// The favourite-paper editor: a sheet with a three-column browser
// (manufacturers, their papers, a preview of the selected paper's page) whose
// check boxes choose the papers the Paper panel's menu offers, and a button
// that fetches a new shared paper catalogue from the product server.
//
// The update runs in the background: the transfer on the HTTP client's
// thread, checking and writing the new catalogue on a worker, reading it in
// and everything the user sees on the main thread. Closing the sheet cancels
// it; a cancelled update writes nothing.
#pragma once

#include "kit/ui/ColumnBrowser.h"
#include "printing/WFPrintPaper.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QBEditLabelMatrix;

namespace kit::net {
class HttpClient;
}

// Localized keys.
inline constexpr char kQBEditLabelManufacturerKey[] = "Manufacturer";
inline constexpr char kQBEditLabelTypeKey[] = "Label Type";
inline constexpr char kQBEditLabelPreviewKey[] = "Preview (ColTitle)";
inline constexpr char kQBEditLabelOtherKey[] = "Other";
inline constexpr char kQBEditLabelUpdatedKey[] = "Updated: %@";
inline constexpr char kQBEditLabelPleaseUpdateKey[] = "(please update now)";
inline constexpr char kQBEditLabelNoNewKey[] = "Update: No new media types";
inline constexpr char kQBEditLabelFailedKey[] = "Failed to update. Try again later.";

// The server script that answers with a new catalogue.
inline constexpr char kQBPaperUpdatePath[] = "/cgi-bin/paper.pl";

class QBEditLabelList : public kit::ColumnBrowserDelegate {
public:
    // Return codes of the sheet.
    static constexpr int kOK = 0;
    static constexpr int kCancel = -1;
    // The most a catalogue reply may hold (the shipped one is about 12 KB).
    static constexpr qint64 kMaxUpdateBytes = 1024 * 1024;
    static constexpr int kUpdateConnectMs = 15000;
    static constexpr int kUpdateTotalMs = 60000;

    // Where updates come from; the application fills it in from its settings.
    struct UpdateServer {
        std::function<QString()> scriptsHost; // "https://host[:port]" or a plain host
        std::function<QString()> version;      // the numeric application version
        std::function<QString()> userAgent;
        QString caFile;                        // tests: the certificates to trust
        int connectMs = kUpdateConnectMs;
        int totalMs = kUpdateTotalMs;
    };
    static void setUpdateServer(UpdateServer server);
    // Makes this editor the Paper panel's.
    static void install(UpdateServer server);

    static QBEditLabelList* editLabelListMgr();
    // Tests: forgets the instance (cancelling an update).
    static void resetForTesting();

    QBEditLabelList();
    ~QBEditLabelList() override;

    // Opens the sheet on the window; after OK `changed` runs once.
    void doEditLabelListInWindow(QWidget* window, std::function<void()> changed);
    void doOK();
    void doCancel();
    void labelSelected();
    void updateFromInternet();
    void reloadData();

    kit::ColumnBrowser* browser() const { return paperBrowser_; }
    QBEditLabelMatrix* matrixInColumn(int column) const;
    QDialog* panel() const { return panel_; }
    QPushButton* OKButton() const { return OKButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* updateButton() const { return updateButton_; }
    QLabel* updatedTextField() const { return updatedTextField_; }
    QLineEdit* selectedItemTextField() const { return selectedItemTextField_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    bool isOpen() const { return open_; }
    bool isUpdating() const { return updating_; }
    const QStringList& editFavorites() const { return editFavorites_; }
    std::optional<QDateTime> lastUpdated() const { return lastUpdated_; }

    QStringList allPaperNamesForManufacturer(const QString& manufacturer) const;
    bool paperNameIsInFavorites(const QString& name) const { return editFavorites_.contains(name); }
    void addPaperNameToFavorites(const QString& name);
    void removePaperNameFromFavorites(const QString& name);
    void addManufacturerToFavorites(const QString& manufacturer);
    void removeManufacturerFromFavorites(const QString& manufacturer);
    // Recomputes the selected manufacturer's box after a paper changed.
    void updateMfrColBasedOnPaperChange(const WFPrintPaperPtr& paper);
    // Sets the shown papers' boxes after their manufacturer's box changed.
    void updatePaperColBasedOnMfrChange(const QString& manufacturer, bool checking);

    // 1 when all of the maker's catalogue papers are favourites, 0 when none
    // is, -1 otherwise.
    int checkStateOfManufacturer(const QString& manufacturer) const;
    // The selected manufacturer of column 0 (none when nothing is selected).
    QString selectedManufacturer() const;
    // The display text of a manufacturer in column 0.
    static QString displayNameOfManufacturer(const QString& manufacturer);
    // "%Y-%m-%d %H:%M:%S %z" in the C locale and the local zone.
    static QString lastUpdatedText(const QDateTime& date);
    // The update's address: https, the host (and port) of the server-scripts
    // setting, the script path; invalid when the setting names no host.
    static QUrl updateURL(const QString& scriptsHost);
    // The shared catalogue file the update replaces.
    static QString sharedPaperFile();

    // ---- ColumnBrowserDelegate
    void createRowsForColumn(kit::ColumnBrowser& browser, int column, kit::CheckListView& rows) override;
    QWidget* createWidgetForLastColumn(kit::ColumnBrowser& browser) override;
    QString titleOfColumn(kit::ColumnBrowser& browser, int column) override;

private:
    struct UpdateJob;
    void makePanel();
    void sheetDidEnd(int returnCode);
    void checkToggled(int column, int row, int state);
    void showUpdatedLine();
    // The two lists as wide as the longest maker and paper names.
    void fitColumnsToCatalogue();
    void cancelUpdate();
    void transferEnded(bool ok);
    void finishUpdate(const std::shared_ptr<UpdateJob>& job, bool written);
    void updateEnded(const QString& message);
    void joinWorker();

    QPointer<QDialog> panel_;
    QPushButton* OKButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QLabel* updatedTextField_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    kit::ColumnBrowser* paperBrowser_ = nullptr;
    QString defaultMfr_;
    QLineEdit* selectedItemTextField_ = nullptr;
    std::optional<QDateTime> lastUpdated_;
    QString updatedFormat_;
    QStringList editFavorites_;
    std::function<void()> interested_;
    bool open_ = false;
    bool endedByOK_ = false;

    bool updating_ = false;
    std::unique_ptr<kit::net::HttpClient> handle_;
    std::shared_ptr<UpdateJob> job_;
    std::thread worker_;
    // Work queued for the main thread checks that the editor still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
