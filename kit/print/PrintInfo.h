// The settings one print run uses: printer, paper name and size, orientation,
// four margins and a dictionary of its own for whatever the application wants
// a run to carry.
//
// A value type: copies are independent. Margins are signed, because a
// printer's calibration may move the page left or up. The process keeps one
// shared print info (the page setup of the application).
#pragma once

#include "kit/graphics/Geometry.h"

#include <QString>
#include <QVariantMap>

namespace kit::print {

enum class Orientation { Portrait, Landscape };

// A dictionary key: a run whose print info names a file under it writes the
// pages there as PDF instead of sending them to the printer.
inline constexpr char kPrintSavingPathKey[] = "PrintSavingPath";

class PrintInfo {
public:
    // No printer; "A4" or, where the system's locale measures in US units,
    // "Letter"; portrait; margins 0; an empty dictionary.
    PrintInfo();

    // A copy of the shared print info, and its replacement. Meant for the main
    // thread; a lock makes a copy taken by a loader thread safe as well.
    static PrintInfo shared();
    static void setShared(const PrintInfo& info);

    QString printerName() const { return printerName_; }
    void setPrinterName(const QString& name) { printerName_ = name; }

    QString paperName() const { return paperName_; }
    // Takes the name when the printer backend knows it (for this printer) and
    // then the size that goes with it; an unknown name is not taken, so the
    // old name and size stay and the caller can try another spelling.
    // Answers whether the name was taken.
    bool setPaperName(const QString& name);

    // Points, portrait.
    Size paperSize() const { return paperSize_; }
    void setPaperSize(Size size) { paperSize_ = size; }

    Orientation orientation() const { return orientation_; }
    void setOrientation(Orientation orientation) { orientation_ = orientation; }

    float leftMargin() const { return leftMargin_; }
    float rightMargin() const { return rightMargin_; }
    float topMargin() const { return topMargin_; }
    float bottomMargin() const { return bottomMargin_; }
    void setLeftMargin(float v) { leftMargin_ = v; }
    void setRightMargin(float v) { rightMargin_ = v; }
    void setTopMargin(float v) { topMargin_ = v; }
    void setBottomMargin(float v) { bottomMargin_ = v; }

    QVariantMap& dictionary() { return dictionary_; }
    const QVariantMap& dictionary() const { return dictionary_; }

private:
    QString printerName_;
    QString paperName_;
    Size paperSize_;
    Orientation orientation_ = Orientation::Portrait;
    float leftMargin_ = 0, rightMargin_ = 0, topMargin_ = 0, bottomMargin_ = 0;
    QVariantMap dictionary_;
};

} // namespace kit::print
