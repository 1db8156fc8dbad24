// Prints a view: pages from the view's own pagination (or its bounds tiled by
// the paper), each drawn by the view's drawRect into a y-up graphics context
// on the printer's painter. The operation works on its own copy of the print
// info; the whole paper is the page (the printer's hardware margins never
// move the print), and the print info's signed margins shift it: a left
// margin moves it right, a top margin down.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/print/PrintInfo.h"

#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace kit {
class View;
}

namespace kit::print {

// Views that paginate themselves answer this as well.
class PrintPagination {
public:
    virtual ~PrintPagination() = default;
    // Sets the first and last page (1-based) and answers true when the view
    // knows its pages; false lets the operation tile the bounds.
    virtual bool knowsPageRange(int* first, int* last) = 0;
    // The rectangle of a page in the view's bounds coordinates.
    virtual Rect rectForPage(int page) = 0;
};

class PrintOperation {
public:
    // Called once the run has ended: whether it printed, and why not.
    using Completion = std::function<void(bool success, const QString& error)>;

    // An operation on `view` with a copy of `info`.
    static std::unique_ptr<PrintOperation> printOperationWithView(View* view, const PrintInfo& info);
    ~PrintOperation();

    // The operation running on this thread, or none.
    static PrintOperation* currentOperation();

    PrintInfo& printInfo() { return info_; }
    const PrintInfo& printInfo() const { return info_; }
    View* view() const { return view_; }

    // Panels: kept for the print road, which shows them; a run with either
    // set and no window to show them in prints directly.
    bool showsPrintPanel() const { return showsPrintPanel_; }
    void setShowsPrintPanel(bool shows) { showsPrintPanel_ = shows; }
    bool showsProgressPanel() const { return showsProgressPanel_; }
    void setShowsProgressPanel(bool shows) { showsProgressPanel_ = shows; }

    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    // Prints every page now. Answers success; a printer that cannot be found
    // or a file that cannot be written fails (never reported as success).
    bool runOperation();

    // How a run shown on a window ended.
    enum class Result { Printed, Cancelled, Failed };
    using SheetCompletion = std::function<void(Result result, const QString& error)>;
    // Runs the operation over `window`. With the print panel shown, Qt's
    // print dialog opens window-modal as a sheet with the print info's
    // printer preselected (a PDF-file printer preselects printing to its
    // file); accepting it prints where the dialog says, under a
    // window-modal progress dialog when that panel is shown, and cancelling
    // prints nothing. Without the print panel, or without a window, it
    // prints at once to the print info's printer. The operation is kept
    // until the completion has run; the completion always runs once.
    static void runOperationModalForWindow(std::unique_ptr<PrintOperation> operation, QWidget* window,
                                           SheetCompletion completion);
    // The print dialog of the run shown on `window`, or none (for tests).
    static QWidget* printPanelForWindow(const QWidget* window);
    QString errorString() const { return error_; }
    int pageCount() const { return pages_; }

private:
    PrintOperation(View* view, const PrintInfo& info);
    // Prints into `configured` when given (its printer or file chosen by a
    // dialog), else into a printer made from the print info.
    bool run(QPrinter* configured = nullptr, QWidget* progressWindow = nullptr);
    // Points a printer at the print info's printer (or its PDF file).
    bool aimPrinter(QPrinter& printer);

    View* view_ = nullptr;
    PrintInfo info_;
    bool showsPrintPanel_ = true;
    bool showsProgressPanel_ = true;
    Completion completion_;
    QString error_;
    int pages_ = 0;
};

} // namespace kit::print
