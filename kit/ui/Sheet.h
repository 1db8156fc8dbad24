// Sheets: a panel shown window-modal over a window, ended with a return code
// that reaches the completion callback. A window has at most one sheet at a
// time; a sheet begun while another is attached waits in a queue and shows
// when the earlier one ends, as the platform queues them.
//
// A QDialog panel that finishes by itself (accept, reject, done, Escape) ends
// its sheet with the dialog's result code. Ending a sheet hides the panel but
// leaves it to its owner; the panel is never reparented.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kit {

class Window;

using SheetCompletion = std::function<void(int returnCode)>;

// The platform's codes for panels.
constexpr int NSOKButton = 1;
constexpr int NSCancelButton = 0;

class Sheet {
public:
    // Begins `panel` as a sheet on the window of `window`. Answers false when
    // panel or window is missing or the panel is a sheet already (shown or
    // queued); then nothing happens and the completion is not called.
    static bool beginSheet(QWidget* panel, QWidget* window, SheetCompletion completion);
    static bool beginSheet(QWidget* panel, Window* window, SheetCompletion completion);
    // Ends the panel's sheet: the completion gets the code, then the panel is
    // hidden and the next queued sheet of the window shows. A queued sheet
    // is taken out of the queue and its completion gets the code.
    static void endSheet(QWidget* panel, int returnCode = 0);

    // The sheet shown on the window (nullptr for none).
    static QWidget* attachedSheet(const QWidget* window);
    static bool isSheet(const QWidget* panel);
    // How many sheets wait behind the attached one.
    static int queuedSheetCount(const QWidget* window);
};

} // namespace kit
