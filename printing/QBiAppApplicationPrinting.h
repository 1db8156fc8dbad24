// The application object's printing properties for scripts: the printer,
// the label type (the current paper's name), the print command and the
// "printLabels" elements (the page's slot views).
#pragma once

#include <QString>
#include <vector>

class WFPrintLabelView;

class QBiAppApplicationPrinting {
public:
    // The print controller's printer; empty before it exists.
    static QString printer();
    // Through the Paper panel: a printer it does not list changes nothing.
    static void setPrinter(const QString& name);
    // The page's paper name; empty without a paper.
    static QString labelType();
    static void setLabelType(const QString& name);
    // Prints the sheet as a script does: no print panel.
    static void print();
    static std::vector<WFPrintLabelView*> printLabels();
};
