// The bridge to the direct-to-disc plug-in as the Paper panel uses it. Until
// the plug-in and its loader exist the factory makes none, which is how an
// unavailable plug-in looks: LightScribe papers leave the paper menu and a
// LightScribe request shows the "not available" sheet. Tests install a
// factory of their own.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

// Posted (object none) by the plug-in, from a worker thread, when drives appear.
inline constexpr char kLightScribeDriveConnected[] = "LightScribeDriveConnected";

class QBLightScribePrinting {
public:
    // Releasing the bridge makes the plug-in clean up.
    virtual ~QBLightScribePrinting() = default;

    // Whether at least one drive is usable (shows a pending plug-in error
    // as a sheet on the window).
    virtual bool isPrintingEnabled(QWidget* window) = 0;
    virtual void diagnostics(QWidget* window) = 0;
    virtual void printLabelNamed(const QString& paperName, const QByteArray& pdf, kit::Size size,
                                 QWidget* window) = 0;

    // A bridge, or none when the plug-in is unavailable.
    using Factory = std::function<std::unique_ptr<QBLightScribePrinting>()>;
    static std::unique_ptr<QBLightScribePrinting> make()
    {
        return factory() ? factory()() : nullptr;
    }
    static void setFactory(Factory f) { factory() = std::move(f); }

private:
    static Factory& factory()
    {
        static Factory f;
        return f;
    }
};
