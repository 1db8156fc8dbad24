// The page-setup sheet: Qt's page-setup dialog, window-modal over a window,
// on a copy of a print info. OK hands the edited copy to the completion and
// makes it the shared print info as well; Cancel hands back the print info
// unchanged and changes nothing. Qt takes the dialog's choice only when its
// own event loop ends, so beginning the sheet returns once it has ended and
// the completion has run.
#pragma once

#include "kit/print/PrintInfo.h"

#include <functional>

class QWidget;

namespace kit::print {

class PageLayout {
public:
    // NSOKButton (1) or NSCancelButton (0), and the print info to use.
    using Completion = std::function<void(int returnCode, const PrintInfo& info)>;

    // Answers false (and calls nothing) without a window.
    static bool beginSheetWithPrintInfo(const PrintInfo& info, QWidget* window, Completion completion);

    // The dialog shown on `window`, or none (for tests).
    static QWidget* panelForWindow(const QWidget* window);

    // The paper of a page size as a print info takes it: the size in points
    // (portrait) and, where kit's printers know it, its name.
    static void applyPageLayout(PrintInfo& info, const QString& pageSizeKey, Size portraitPoints, bool landscape);
};

} // namespace kit::print
