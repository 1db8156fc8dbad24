/*
 * Answers script properties from the existing print controller and its page, and sends changes and
 * the print command through the Paper panel, so they take the same path as the user's choices.
 * Without a panel the setters and the print command do nothing.
 */
#include "printing/QBiAppApplicationPrinting.h"

#include "model/services/WFPaperFunctionViewInterface.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintPaperView.h"

#include <QCoreApplication>

QString QBiAppApplicationPrinting::printer()
{
    WFPrintController* controller = WFPrintController::existingController();
    return controller ? controller->printer() : QString();
}

void QBiAppApplicationPrinting::setPrinter(const QString& name)
{
    if (auto* panel = WFPaperFunctionViewInterface::paperFunctionView())
        panel->printerDidChange(name);
}

QString QBiAppApplicationPrinting::labelType()
{
    WFPrintController* controller = WFPrintController::existingController();
    WFPrintPaperViewInterface* page = controller ? controller->printPaperView() : nullptr;
    return page ? page->printPaperName().value_or(QString()) : QString();
}

void QBiAppApplicationPrinting::setLabelType(const QString& name)
{
    if (auto* panel = WFPaperFunctionViewInterface::paperFunctionView())
        panel->labelDidChange(name);
}

void QBiAppApplicationPrinting::print()
{
    // The application object as sender is what marks the run as a script's in printLabels().
    if (auto* panel = WFPaperFunctionViewInterface::paperFunctionView())
        panel->printLabels(kit::Sender(QCoreApplication::instance()));
}

std::vector<WFPrintLabelView*> QBiAppApplicationPrinting::printLabels()
{
    std::vector<WFPrintLabelView*> views;
    WFPrintController* controller = WFPrintController::existingController();
    auto* page = controller ? dynamic_cast<WFPrintPaperView*>(controller->printPaperView()) : nullptr;
    if (page)
        for (const auto& v : page->labelViews())
            views.push_back(v.get());
    // Borrowed pointers: the page owns the views, so these must not be used after the page lets go
    // of them.
    return views;
}
