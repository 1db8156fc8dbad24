// The tool panel of the Paper function (view tag 110): the paper menu of the
// user's favourite papers, the printer and its calibration, the disc
// diameters of direct-to-disc papers and the LightScribe controls, and the
// print road: Print, Print Outlines, Print Calibration Page, Page Setup.
//
// Papers come from the print controller, which loads on the panel's wake
// thread; the paper menu and paper selection wait for the panel's gate,
// which that thread opens when loading has ended, whatever happened. The
// menu is built when the gate opens (never by blocking on it); selecting a
// paper waits for it at most the controller's gate time-out.
#pragma once

#include "kit/foundation/OneShotGate.h"
#include "kit/graphics/Geometry.h"
#include "kit/print/PrintOperation.h"
#include "kit/ui/Responder.h"
#include "model/services/WFPaperFunctionViewInterface.h"
#include "printing/QBLightScribePrinting.h"
#include "printing/WFPrintPaper.h"

#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WFPrintPaperView;

namespace kit {
class MenuItem;
class PopUpButton;
} // namespace kit

Q_DECLARE_METATYPE(WFPrintPaperPtr)

// The fallback paper when the menu has none to offer.
inline constexpr char kWFFallbackPaperName[] = "Plain Paper CD Folding Cover (US)";
// The paper shop and the driver download page on the maker's web site.
inline constexpr char kWFBuyMorePath[] = "/cgi-bin/buymore.pl";
inline constexpr char kWFDownloadPagePath[] = "/quillmark/download.html";
// The store vendor when the string table and the settings name none.
inline constexpr char kWFDefaultStoreVendor[] = "ZARVO";
inline constexpr char kWFStoreVendorKey[] = "qmVendor";
inline constexpr char kWFStoreVendorPrefKey[] = "QBplumeManufacturer";
// The log line when no paper at all can be put on the page.
inline constexpr char kWFNoPaperToShow[] = "No paper to put on the page: the paper list is empty";

class WFPaperFunctionView : public QWidget, public kit::Responder, public WFPaperFunctionViewInterface {
public:
    static constexpr int kTag = 110;

    // Makes the controls and starts the wake thread (the panel's start-up).
    explicit WFPaperFunctionView(QWidget* parent = nullptr);
    ~WFPaperFunctionView() override;

    // ---- WFPaperFunctionViewInterface
    void printLabels(const kit::Sender& sender) override;
    bool printLabelsFromScript(const QString& pdfFile, QString* error) override;
    void runPageLayout(const kit::Sender& sender) override;
    void printerDidChange(const QString& printerName) override;
    void labelDidChange(const QString& paperName) override;
    void setFunction(int function) override;

    // ---- actions (senders: menu items, controls, a name)
    void labelDidChange(const kit::Sender& sender);
    void printerDidChange(const kit::Sender& sender);
    void leftDidChange(float value);
    void topDidChange(float value);
    void totalDiamDidChange(float value);
    void holeDiamDidChange(float value);
    void defaultDiam();
    void editLabelList();
    void printLabelOutlines();
    void printCalibrationPage();
    void buyMore();
    void lightScribeDiagnostics();

    // Rebuilds the paper menu once the gate is open (at once when it is).
    void buildLabelMenu();
    void setPrintButtonStates();
    void testForDrives();
    void foundLightScribeDrives();
    // noAnswer: the library did not answer in time, rather than found no
    // drive.
    // always: Print asked, so it is told even when it was told before.
    void noLightScribeNotification(bool noAnswer = false, bool always = true);
    // The drive state shown under the disc mark.
    QLabel* driveStateLabel() const { return driveStateLabel_; }
    // Each time the panel is shown: the menu, the bridge, the stored paper.
    void panelWillShow();

    // Takes a control out of the panel (kept in hiddenItems) or puts it back.
    using QWidget::setHidden;
    void setHidden(QWidget* control, bool show);
    const std::vector<QWidget*>& hiddenItems() const { return hiddenItems_; }
    void setFrame(kit::Rect frame);

    // Releases the direct-to-disc bridge (once, at termination).
    static void cleanUp();
    // Installs the clean-up with the Paper panel's interface, and the panel
    // and the sheet's holder as the Paper function's panel and editor.
    static void registerPanel();

    // ---- pure rules, for the panel and its tests
    // "Other (%@)" for manufacturer "Other"; "Plain Paper" localized for a
    // plain-paper manufacturer; otherwise the name.
    static QString displayTitleForPaper(const WFPrintPaper& paper);
    // The title a manufacturer's item is built with.
    static QString manufacturerTitle(const QString& manufacturer);
    // The paper shop's address for a "vendor:code" value on the web host;
    // none without a colon or for a host that is not http or https.
    static std::optional<QUrl> buyMoreURL(const QString& webHost, const QString& buyMore);
    static std::optional<QUrl> downloadPageURL(const QString& webHost);
    static QString storeVendor();
    // A number typed into a field (C or the user's locale); none for text
    // that is no finite number.
    static std::optional<float> fieldNumber(const QString& text);

    // ---- state, for tests
    kit::PopUpButton* labelList() const { return labelList_; }
    kit::PopUpButton* printerList() const { return printerList_; }
    const std::shared_ptr<kit::MenuItem>& editMenuItem() const { return editMenuItem_; }
    QLineEdit* leftCalibration() const { return leftCalibration_; }
    QLineEdit* topCalibration() const { return topCalibration_; }
    QDoubleSpinBox* leftStepper() const { return leftStepper_; }
    QDoubleSpinBox* topStepper() const { return topStepper_; }
    QLineEdit* totalDiamEdit() const { return totalDiamEdit_; }
    QLineEdit* holeDiamEdit() const { return holeDiamEdit_; }
    QDoubleSpinBox* totalStepper() const { return totalStepper_; }
    QDoubleSpinBox* holeStepper() const { return holeStepper_; }
    QPushButton* defaultDiamButton() const { return defaultDiamButton_; }
    QPushButton* buyMoreButton() const { return buyMoreButton_; }
    QPushButton* printButton() const { return printButton_; }
    QPushButton* printOutlinesButton() const { return printOutlinesButton_; }
    QPushButton* printCalibrationButton() const { return printCalibrationButton_; }
    QPushButton* lightScribeDiagnosticsButton() const { return lightScribeDiagnosticsButton_; }
    QLabel* lightScribeImageView() const { return lightScribeImageView_; }
    bool lightScribeButtonsShowing() const { return lightScribeButtonsShowing_; }
    bool discControlsShowing() const;
    std::shared_ptr<kit::MenuItem> lightScribeMenuItem() const;
    static QBLightScribePrinting* lightScribePrinting();
    // The panel's gate: open once the wake thread has finished.
    const std::shared_ptr<kit::OneShotGate>& paperLoadingLock() const { return gate_; }
    // How the last print run ended (none before the first).
    std::optional<kit::print::PrintOperation::Result> lastPrintResult() const { return lastPrintResult_; }
    int printRuns() const { return printRuns_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void makeControls();
    void wakeThread();
    void buildLabelMenuNow();
    void showSelection(const WFPrintPaperPtr& paper);
    // The paper menu's item of the paper's manufacturer, or none.
    std::shared_ptr<kit::MenuItem> manufacturerItem(const WFPrintPaperPtr& paper) const;
    void clearManufacturerSelection(const WFPrintPaperPtr& paper);
    void labelDidChangeTo(WFPrintPaperPtr paper, std::optional<QString> name);
    bool waitForPapers();
    WFPrintPaperPtr currentPaper() const;
    WFPrintPaperView* pageView() const;
    kit::print::PrintInfo printInfoForPaper(const WFPrintPaperPtr& paper) const;
    // The Print action; a script's run may name a PDF file to write.
    bool printSheet(bool fromScript, const QString& pdfFile, QString* error);
    // Answers whether the run printed (a run with the panel: whether it
    // started); `error` says why not.
    bool runPrint(const QString& dictionaryKey, bool withCalibration, bool fromScript, const QString& pdfFile = {},
                  QString* error = nullptr);
    void showAlert(const QString& title, const QString& message);
    // Asks the bridge for drives; `then` runs on the main thread while the
    // panel lives (at once when there is no bridge).
    void askForDrives(std::function<void(QBLightScribePrinting::Drives)> then);
    void queueNoLightScribeNotification(bool noAnswer, bool always);
    // Says under the disc mark what the drive test found (nothing once
    // drives are there).
    void showDriveState(QBLightScribePrinting::Drives drives);
    // Whether a slot holds a design; when none, the "No Design Specified"
    // sheet for the user.
    bool designsPlaced(WFPrintPaperView* page, bool tellUser);
    // The print road of a disc paper once the drives have answered; a
    // script's run shows no sheet of the panel's.
    void printOnDisc(QBLightScribePrinting::Drives drives, bool fromScript);
    void setCalibrationFields(float left, float top);
    void setDiscFields(float total, float hole);
    // Stores changed diameters for the current paper and redraws the page.
    void setDiscDiameters(float total, float hole);
    // Shows a value in a field and its stepper without acting on it.
    void showValue(QLineEdit* field, QDoubleSpinBox* stepper, float value);
    void showDiscControls(bool show);
    void fieldEdited(QLineEdit* field, void (WFPaperFunctionView::*action)(float));
    float fieldValue(QLineEdit* field) const;

    std::shared_ptr<kit::OneShotGate> gate_;
    bool menuBuildPending_ = false;

    kit::PopUpButton* labelList_ = nullptr;
    std::shared_ptr<kit::MenuItem> editMenuItem_;
    std::weak_ptr<kit::MenuItem> lightScribeMenuItem_;
    QLineEdit* leftCalibration_ = nullptr;
    QDoubleSpinBox* leftStepper_ = nullptr;
    kit::PopUpButton* printerList_ = nullptr;
    QLineEdit* topCalibration_ = nullptr;
    QDoubleSpinBox* topStepper_ = nullptr;
    QPushButton* buyMoreButton_ = nullptr;
    QLabel* lightScribeImageView_ = nullptr;
    QPushButton* lightScribeDiagnosticsButton_ = nullptr;
    QLabel* driveStateLabel_ = nullptr;
    QPushButton* printOutlinesButton_ = nullptr;
    QPushButton* printButton_ = nullptr;
    QPushButton* printCalibrationButton_ = nullptr;
    QLabel* totalDiamLabel_ = nullptr;
    QLineEdit* totalDiamEdit_ = nullptr;
    QDoubleSpinBox* totalStepper_ = nullptr;
    QLabel* holeDiamLabel_ = nullptr;
    QLineEdit* holeDiamEdit_ = nullptr;
    QDoubleSpinBox* holeStepper_ = nullptr;
    QPushButton* defaultDiamButton_ = nullptr;
    std::vector<QWidget*> hiddenItems_;
    bool hiddenItemsMade_ = false;
    bool lightScribeButtonsShowing_ = false;
    bool testRunning_ = false;
    bool updatingControls_ = false;
    std::optional<kit::print::PrintOperation::Result> lastPrintResult_;
    int printRuns_ = 0;
};
