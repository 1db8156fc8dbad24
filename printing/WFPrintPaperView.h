// The page of the Paper function: one page of the current paper holding a
// slot view per slot. The print controller owns it; the sheet view draws it
// on screen and print operations run on it (its frame is the whole page, so
// a run prints exactly one page). Main thread only.
#pragma once

#include "kit/ui/View.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintPaper.h"
#include "printing/WFPrintPaperViewInterface.h"

#include <memory>
#include <optional>
#include <vector>

class QBDesignDocument;

// Posted by the Paper preference pane when the print bleed changes.
inline constexpr char WFPrintPaperViewBleedDidChange[] = "WFPrintPaperViewBleedDidChange";
// The logged line when the page is given no paper.
inline constexpr char kWFPrintPaperEscapeHatch[] = "PRINTPAPER had to take escape hatch";
// The calibration PDFs of the application's resources.
inline constexpr char kWFCalibrationPageResource[] = "calibrationpage";
inline constexpr char kWFCalibrationInstructionsResource[] = "Calibration Instructions";

class WFPrintPaperView : public kit::View, public WFPrintPaperViewInterface {
public:
    explicit WFPrintPaperView(kit::Rect frame = kit::Rect());

    // The application's page (main thread): made on first use and given to
    // the print controller; once printers and papers are loaded it shows the
    // paper named by "selectedlabel", else the first paper by name.
    static WFPrintPaperView* sharedPage();
    ~WFPrintPaperView() override;

    // ---- WFPrintPaperViewInterface
    std::optional<QString> printPaperName() const override;
    std::vector<std::shared_ptr<WFPrintLabelViewInterface>> printLabelViews() override;
    std::shared_ptr<WFPrintPaper> printPaper() const override { return printPaper_; }
    // With a paper, rebuilds the page; with none, logs the escape hatch and
    // leaves an empty page.
    void setPrintPaper(const std::shared_ptr<WFPrintPaper>& paper) override;

    void updatePrintPaper();
    // The slot views in paper order (empty before the first paper).
    const std::vector<std::shared_ptr<WFPrintLabelView>>& labelViews() const { return labelViews_; }
    void addPrintLabelView(const std::shared_ptr<WFPrintLabelView>& view);
    // The first slot view whose outline holds the point (page coordinates).
    WFPrintLabelView* hitLabel(kit::Point point) const;

    bool anyLabelSlotsFilled() const;
    bool docSelectionCouldFillLabel() const;
    bool clearLabelSlotsOfDeletedDocs();
    void tryToFillSlotWithDocument(const std::shared_ptr<QBDesignDocument>& document);
    bool tryToFillSlotWithElement(const QBDesignElementPtr& element, int counter);
    // The counter at or after `counter` whose slot (as tryToFillSlotWithElement
    // picks it) does not show the element yet; `counter` itself when every
    // slot that takes the element shows it, or none takes it.
    int counterOfNextSlotWithout(const QBDesignElementPtr& element, int counter) const;
    bool paperWillAcceptElementType(const QString& type) const;

    void setFunction(int function);
    void setDocument(const std::shared_ptr<QBDesignDocument>& document);
    void bleedDidChange();

    void drawRect(kit::Rect rect) override;

private:
    std::shared_ptr<WFPrintPaper> printPaper_;
    std::vector<std::shared_ptr<WFPrintLabelView>> labelViews_;
};
