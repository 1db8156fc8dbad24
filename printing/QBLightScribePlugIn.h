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
    // It talks to the hardware and, with a broken library, may never
    // return: the application calls it on a worker only.
    virtual QStringList discPrinters() = 0;
    // Shows a pending error of the last library call as a sheet on the window.
    virtual void notifyIfNeeded(QWidget* window) = 0;
    // Begins the drive diagnostics sheet on the window; returns at once.
    virtual void diagnostics(QWidget* window) = 0;
    // [paper name (QString), label PDF (QByteArray), label size in points
    // (QSizeF), parent window (QWidget*)]: begins the preview-and-burn sheet
    // on the window; returns at once.
    virtual void printWithArgs(const QVariantList& args) = 0;
    // Releases the library's state; sent once, at the end. False when a
    // call into the library was still running, so its state was left alone
    // and the object must stay alive while that call may use it.
    virtual bool cleanUp() = 0;
};
