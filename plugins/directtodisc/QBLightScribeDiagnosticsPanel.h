// The drive diagnostics sheet: lists the drives and shows the vendor, model
// and media version of the chosen one. Talking to drives takes seconds, so
// workers do it; every widget change is made on the main thread, and drive
// reads run one at a time under the panel's lock.
#pragma once

#include "kit/foundation/MainThread.h"

#include <QDialog>
#include <atomic>
#include <mutex>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class QBLightScribeDiagnosticsPanel : public QDialog {
    Q_OBJECT
public:
    // Records itself as the one panel.
    QBLightScribeDiagnosticsPanel();
    ~QBLightScribeDiagnosticsPanel() override;
    static QBLightScribeDiagnosticsPanel* panel();
    // As in a new run: the next drive found is announced again (tests).
    static void resetAnnouncementForTesting();

    QComboBox* drivePopupButton() const { return drivePopupButton_; }
    QLabel* manufacturerField() const { return manufacturerField_; }
    QLabel* mediaVersionField() const { return mediaVersionField_; }
    QLabel* modelField() const { return modelField_; }
    QPushButton* okButton() const { return okButton_; }
    // Drive reads finished so far (tests wait on it).
    int readsDone() const { return readsDone_; }
    // Widget changes attempted off the main thread; always 0.
    static int offMainThreadChanges() { return offMain_; }

    void changedDrive();
    void ok();
    // Waits, keeping the main thread turning, until no drive read runs;
    // false when the time ran out first.
    bool waitForWorkers(int timeoutMs);

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the window's close button are OK: the next opening lists
    // the drives anew.
    void reject() override { ok(); }
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr int kWorkerWaitMs = 20000;
    void launchInitialization();
    void computerOnDriveChange(const QString& name);
    void waitForDrives();
    void updateDialogMaybe();
    void clearFields();
    static void onMain();

    QComboBox* drivePopupButton_ = nullptr;
    QLabel* manufacturerField_ = nullptr;
    QLabel* mediaVersionField_ = nullptr;
    QLabel* modelField_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QPushButton* okButton_ = nullptr;
    std::mutex actionLock_;
    bool newlyDisplayed_ = true;
    std::atomic<int> readsDone_{0};
    kit::Workers workers_;
    static inline std::atomic<int> offMain_{0};
};
