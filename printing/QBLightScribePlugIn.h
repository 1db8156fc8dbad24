// What the direct-to-disc plug-in's principal object answers. The bridge
// makes it by class name from the loaded bundle and calls nothing else.
#pragma once

#include "kit/foundation/Bundle.h"

#include <QStringList>
#include <QVariantList>

class QWidget;

class QBLightScribePlugIn : public kit::BundleObject {
public:
    // Display names of the usable drives; empty when none or on failure.
    virtual QStringList discPrinters() = 0;
    // Shows a pending error of the last library call as a sheet on the window.
    virtual void notifyIfNeeded(QWidget* window) = 0;
    // Begins the drive diagnostics sheet on the window; returns at once.
    virtual void diagnostics(QWidget* window) = 0;
    // [paper name (QString), label PDF (QByteArray), label size in points
    // (QSizeF), parent window (QWidget*)]: begins the preview-and-burn sheet
    // on the window; returns at once.
    virtual void printWithArgs(const QVariantList& args) = 0;
    // Releases the library's state; sent once, at the end.
    virtual void cleanUp() = 0;
};
