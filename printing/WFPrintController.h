// The process-wide owner of what the Paper function prints with: the paper
// catalogue, the usable printers, one calibration per printer, the user's
// disc diameters for direct-to-disc papers and a copy of the shared print
// info carrying the chosen printer.
//
// The first printController() call loads everything on its own thread
// (normally a start-up thread) and opens the gate when done, also when loading
// fails. Readers from other threads wait on the gate, never for longer than
// the gate time-out; after it they go on with whatever is loaded. Every member
// may be called from any thread; the state is behind one lock.
#pragma once

#include "kit/foundation/OneShotGate.h"
#include "kit/print/PrintInfo.h"
#include "printing/WFPrintControllerInterface.h"
#include "printing/WFPrintPaper.h"

#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QBXMLData;

// Settings keys of the Paper function.
inline constexpr char WFPaperSelectedLabelPrefKey[] = "selectedlabel";         // string, paper name
inline constexpr char WFPaperLabelsFavoritesPrefKey[] = "favoritelabels";      // array of paper names
inline constexpr char WFPaperLabelsUpdatedPrefKey[] = "labelsupdated";         // date of the last update
inline constexpr char WFPrintSelectedPrinterPrefKey[] = "selectedprinter";     // string, printer name
inline constexpr char WFPrintCalibrationsPrefKey[] = "calibrations";           // printer -> {"left", "top"}
inline constexpr char WFPrintDirectDiscPrefKey[] = "direct-to-disc-sizes";     // paper key -> diameters

// Print-info dictionary keys that switch one run to outlines or to the
// calibration page.
inline constexpr char WFPrintPaperOutlineLabels[] = "WFPrintPaperOutlineLabels";
inline constexpr char WFPrintPaperCalibrate[] = "WFPrintPaperCalibrate";

// Posted by the slot views and the page view when what the sheet shows changes.
inline constexpr char WFPrintPaperViewDidChange[] = "WFPrintPaperViewDidChange";

// The only manufacturer this edition's catalogue keeps (besides direct-to-disc papers).
inline constexpr char kWFEditionManufacturer[] = "Quinvale/ZARVO";
// Printer types that are never offered.
inline constexpr char kWFPageSenderPrinterType[] = "Page Sender";
// The catalogue's file name in the bundle, the shared folder and the user's folder.
inline constexpr char kWFPaperFileName[] = "paper.xml";

class WFPrintPaperView;

class WFPrintController : public WFPrintControllerInterface {
public:
    // Calibration dictionary keys.
    static constexpr char kLeft[] = "left";
    static constexpr char kTop[] = "top";
    // Disc-size dictionary keys.
    static constexpr char kTotalDiameter[] = "totalDiameterMM";
    static constexpr char kHoleDiameter[] = "holeDiameterMM";
    // The shown calibration value of an uncalibrated printer.
    static constexpr float kCalibrationOrigin = 20.0f;

    // Caps on what one catalogue file may hold.
    static constexpr qint64 kMaxFileBytes = 8LL * 1024 * 1024;
    static constexpr int kMaxPapersPerFile = 2000;
    static constexpr int kMaxLabelsPerFile = 20000;

    // The single instance; the first call loads (getInitInfo) on the calling
    // thread, exactly once however many threads ask at the same moment.
    static WFPrintController* printController();
    // The instance when one exists, without loading.
    static WFPrintController* existingController();
    // Makes the instance and, unless loading has begun, starts it on a
    // start-up thread of its own; answers at once.
    static WFPrintController* startLoading();
    // Forgets the instance, so that the next printController() makes and
    // loads a new one (tests).
    static void resetForTesting();
    // How long readers wait for loading (default 10 s).
    static void setGateTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds gateTimeout();

    WFPrintController();
    ~WFPrintController() override;

    // Loads printers, calibrations, the catalogue and the disc sizes, then
    // opens the gate; each step that fails is logged and the next one runs.
    void getInitInfo();
    kit::OneShotGate& gotInitInfo() { return gate_; }
    // Waits for the gate up to the time-out; answers whether it opened.
    bool waitForInitInfo() const;

    // ---- WFPrintControllerInterface
    QString printer() const override;
    WFPrintPaperViewInterface* printPaperView() override;
    void setPrintPaperView(WFPrintPaperViewInterface* view);

    kit::print::PrintInfo printInfo() const;
    void setPrintInfo(const kit::print::PrintInfo& info);

    // ---- printers and papers (wait for loading)
    QStringList printerNames() const override;
    QStringList sortedPaperNames() const;
    std::vector<WFPrintPaperPtr> papers() const;
    // The last paper with exactly this name.
    WFPrintPaperPtr paperWithName(const QString& name) const;

    // ---- the catalogue
    // Reads the three catalogue files and replaces the catalogue as a whole.
    void loadPapers();
    // The three files in reading order.
    static QStringList paperFilePaths();
    // The newest paper date of the application's own catalogue (waits for
    // loading); none when its papers carry no date.
    std::optional<QDateTime> shippedCatalogueDate() const;
    // Adds the papers of one file to `papers`; false when the file gave none
    // (missing, too large, unreadable, malformed or another root). The
    // application's own catalogue (`shipped`) lists other makers' stock too
    // and keeps it; papers of the shared and the user's file pass the
    // edition filter.
    static bool loadPapersWithContentsOfFile(const QString& path, std::vector<WFPrintPaperPtr>& papers,
                                             bool shipped = false);
    // The same for the bytes of a catalogue file (any thread).
    static bool loadPapersWithContentsOfData(const QByteArray& bytes, std::vector<WFPrintPaperPtr>& papers,
                                             bool shipped = false);
    static void extractPapers(const QBXMLData& root, std::vector<WFPrintPaperPtr>& papers, bool shipped = false);
    static bool passesEditionFilter(const WFPrintPaper& paper);

    // ---- calibrations (millimetres; shown v = 20 - stored s)
    void loadCalibrations();
    // {"left": 20 - s_left, "top": 20 - s_top}; none for an unknown printer.
    std::optional<QVariantMap> calibrationFor(const QString& printerName) const;
    // Stores both shown values for the current printer; non-finite values and
    // unknown printers change nothing.
    void setCalibrationLeft(float left, float top);
    // Margins from the calibration of the print info's printer (all 0 without
    // one, or without `withCalibration`): left L, right -L, top T, bottom -T.
    void setMargins(kit::print::PrintInfo& info, bool withCalibration) const;
    void setPrinter(const QString& printerName);

    // ---- papers on the page
    // Gives the paper's own print info the controller's printer, then puts
    // the paper on the page view.
    void changePrintPaper(const WFPrintPaperPtr& paper);

    // ---- direct-to-disc diameters (millimetres)
    // The paper's own values: first slot width and its "hole" (0 without).
    static bool ownDiameters(const WFPrintPaper& paper, float* total, float* hole);
    bool directDiscPrefsForPaper(const WFPrintPaper& paper, float* total, float* hole) const;
    bool setDirectDiscDiameter(float total, float hole, const WFPrintPaper& paper);
    void setDirectDiscDefaultsForPaper(const WFPrintPaper& paper);
    std::shared_ptr<WFPrintLabel> adjustDirectToQuillmark(const WFPrintLabel& label, const WFPrintPaper& paper) const;

    // The settings key of a paper's disc sizes: its UUID, else its name.
    static QString directDiscKey(const WFPrintPaper& paper);

private:
    struct DiscSizes {
        float total = 0;
        float hole = 0;
    };
    std::optional<DiscSizes> discEntryLocked(const WFPrintPaper& paper) const;
    std::optional<std::pair<float, float>> calibrationLocked(const QString& printerName) const;
    static void writeSetting(const QVariant& value, const char* key);

    mutable std::mutex mutex_;
    kit::OneShotGate gate_;
    WFPrintPaperViewInterface* printPaperView_ = nullptr;
    kit::print::PrintInfo printInfo_;
    std::vector<WFPrintPaperPtr> papers_;
    std::optional<QDateTime> shippedDate_;
    QStringList printerNames_;
    // The two settings as read (entries of the wrong type are kept, so that
    // writing back loses nothing, but never used).
    QVariantMap calibrations_;
    QVariantMap directDiscPrefs_;
};
