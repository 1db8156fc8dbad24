// The preview-and-burn sheet. It lists the drives, asks the library for a
// preview of the label on the disc in the chosen drive, and burns it on
// Print with progress, time left, cancel and error dialogs. Drive work runs
// on worker threads, one run at a time under the sheet's lock; every widget
// change is made on the main thread. While a burn holds the tray, system
// sleep is refused.
#pragma once

#include "kit/foundation/MainThread.h"
#include "kit/ui/Alert.h"
#include "plugins/directtodisc/LSInterface.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QSizeF>
#include <atomic>
#include <mutex>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class QBLightScribePrintSheet : public QDialog {
    Q_OBJECT
public:
    // Records itself as the one sheet.
    QBLightScribePrintSheet();
    ~QBLightScribePrintSheet() override;
    static QBLightScribePrintSheet* panel();

    // Sent before the sheet is begun.
    void setLabelName(const QString& name, const QByteArray& pdf, QSizeF size, QWidget* window);

    // ---- values from the controls
    static int labelModeFor(const QString& paperName);
    static int printQualityForIndex(int contrastIndex);
    int labelMode() const;
    int printQuality() const;

    // ---- the label for the library (any thread)
    // The label PDF as a BMP file at that resolution; empty when the PDF does
    // not render or the bitmap would pass the export pixel cap.
    static QByteArray computeBMPData(const QByteArray& pdf, double dpi);
    // Our own reading of a BMP file: the information header's offset (14)
    // and the pixel data's; false when the file does not check.
    static bool headerOffsetInData(const QByteArray& bmp, int* headerOffset, int* dataOffset);
    // Writes the pixels-per-metre into both resolution fields.
    static void patchResolution(QByteArray& bmp, qint32 ppm);
    // dpi and pixels per metre for a library resolution (300 dpi and 11811
    // when the query failed).
    static void resolutionFor(bool ok, int resolution, double* dpi, qint32* ppm);

    // ---- actions (main thread)
    void driveChanged();
    void contrastChanged();
    void tryPreviewAgain();
    void doPrint();
    void tryBurnAgain();
    void cancel();
    void savePreviewAs();

    // ---- callbacks' view of the state
    bool isBurning() const { return isBurning_; }
    bool cancelBurning() const { return cancelBurning_; }
    // A burn run has started and not yet ended (main thread).
    bool burnRunning() const { return burnRunning_; }
    // At quit: asks a running burn to stop and waits for every run to let go
    // of the library, up to burnTimeoutMs while a burn runs and idleTimeoutMs
    // otherwise; true when no run is left.
    bool cancelAndWait(int burnTimeoutMs, int idleTimeoutMs);

    // ---- for tests
    QComboBox* contrastPopupButton() const { return contrastPopupButton_; }
    QComboBox* drivePopupButton() const { return drivePopupButton_; }
    QLabel* imageView() const { return imageView_; }
    QLabel* previewTextField() const { return previewTextField_; }
    QLabel* statusTextField() const { return statusTextField_; }
    QPushButton* printButton() const { return printButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* savePreviewButton() const { return savePreviewButton_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QByteArray previewData() const { return previewData_; }
    kit::Alert* dialog() const { return dialog_; }
    // Runs finished so far (tests wait on it).
    int runsDone() const { return runsDone_; }
    static int offMainThreadChanges() { return offMain_; }

    // Callback helpers (burn worker).
    void reportProgress(long current, long final, bool prepare);
    void reportTimeLeft(long current, long final);
    void reportEstimate(long seconds);
    void reportFinished();

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the window's close button are Cancel: mid-burn they ask
    // whether to stop, and they never hide the sheet under a running burn.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Outcome { None, NoDrive, InUse, NoMedia, TrayError, BadBitmap, Failed, Done };

    void launchInitialization();
    void computerOnDriveChange(const QString& drive, bool generic);
    void doBurn(const QString& drive, bool generic);
    void startPreview(bool generic);
    void startBurn(bool generic);
    void setPreviewData(const QByteArray& data);
    void setStatus(const QString& text);
    void setProgress(double fraction);
    void showBusy();
    void updateDialogMaybeRepreview();
    void updateDialogMaybeReburn();
    void showNoMediaDialog(const QString& message);
    void showAbortedDialog();
    void showCancelBurnDialog();
    void showDialog(kit::Alert* alert, std::function<void(int)> then);
    // The label rendered at the drive's resolution and patched; empty when
    // it does not render or parse. Worker thread.
    QByteArray labelForDrive(LS_DiscPrinterHandle drive, int quality, int level, const QByteArray& pdf,
                             int* headerOffset, int* dataOffset);
    // The follow-up both runs share once their own cases are handled.
    void followUpErrors(Outcome outcome, bool generic, void (QBLightScribePrintSheet::*dialog)());
    void setControlsEnabled(bool print, bool cancel);
    static void onMain();

    QComboBox* contrastPopupButton_ = nullptr;
    QComboBox* drivePopupButton_ = nullptr;
    QLabel* imageView_ = nullptr;
    QLabel* previewTextField_ = nullptr;
    QPushButton* printButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QPushButton* savePreviewButton_ = nullptr;
    QLabel* statusTextField_ = nullptr;
    bool newlyDisplayed_ = false;
    QString labelName_;
    QByteArray pdfData_;
    QSizeF labelSize_;
    QByteArray previewData_;
    std::mutex actionLock_;
    kit::Workers workers_;
    static constexpr int kWorkerWaitMs = 20000;
    std::atomic<bool> isBurning_{false};
    std::atomic<bool> cancelBurning_{false};
    // From Print to the end of the burn run, tray lock or not (main thread).
    bool burnRunning_ = false;
    // One silent generic retry per user action.
    bool retriedSilently_ = false;
    QPointer<QWidget> parentWindow_;
    QPointer<kit::Alert> dialog_;
    // The question whether to stop the running burn, while it is up.
    QPointer<kit::Alert> cancelQuestion_;
    std::atomic<int> runsDone_{0};
    static inline std::atomic<int> offMain_{0};
};
