// What the rest of the application asks of the Paper panel (view tag 110 of
// the main window). Callers find it by tag and do nothing when it is absent.
#pragma once

#include "kit/ui/Responder.h"
#include "model/services/QBShellServices.h"

#include <QString>
#include <functional>

class WFPaperFunctionViewInterface {
public:
    virtual ~WFPaperFunctionViewInterface() = default;

    // The Print action: refuses with an alert when no slot holds a design,
    // otherwise prints the sheet; with the application object as sender (a
    // script command) no print panel is shown.
    virtual void printLabels(const kit::Sender& sender) = 0;
    // The print command of a script: printLabels: with the application as
    // sender; with `pdfFile` not empty the sheet is written there as a PDF
    // file instead of going to the printer. Answers whether it printed;
    // `error` (when given) says why not.
    virtual bool printLabelsFromScript(const QString& pdfFile, QString* error) = 0;
    // The page-layout sheet for the selected paper's print information.
    virtual void runPageLayout(const kit::Sender& sender) = 0;
    // A printer name the printer pop-up has becomes the current printer;
    // any other name changes nothing.
    virtual void printerDidChange(const QString& printerName) = 0;
    // Makes the named paper current and stores it in the settings.
    virtual void labelDidChange(const QString& paperName) = 0;
    // The function switch, passed on to the sheet view.
    virtual void setFunction(int function) = 0;

    // The Paper panel of the main window, or none.
    static WFPaperFunctionViewInterface* paperFunctionView()
    {
        return QBShellServices::mainWindowObjectWithTag<WFPaperFunctionViewInterface>(kQBPaperPanelTag);
    }

    // Releases the direct-to-disc bridge, once, at termination; nothing
    // until the printing layer installs its clean-up.
    static void cleanUp()
    {
        if (auto& fn = cleanUpHook())
            fn();
    }
    static void setCleanUp(std::function<void()> fn) { cleanUpHook() = std::move(fn); }

private:
    static std::function<void()>& cleanUpHook()
    {
        static std::function<void()> hook;
        return hook;
    }
};
