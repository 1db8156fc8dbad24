// The bridge to the direct-to-disc plug-in. The application never links the
// plug-in: the bridge loads the bundle "Etchwork.bundle" once, makes its
// principal object by class name and talks to it only through
// QBLightScribePlugIn. When the library file, the bundle or the class is
// missing there is no bridge, which is how the Paper panel learns that the
// feature is off. Tests may install a factory of their own.
#pragma once

#include "kit/graphics/Geometry.h"
#include "printing/QBLightScribePlugIn.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

// Posted (object none) by the plug-in when drives appear.
inline constexpr char kLightScribeDriveConnected[] = "LightScribeDriveConnected";
inline constexpr char kEtchworkBundleName[] = "Etchwork.bundle";
inline constexpr char kQBLightScribeClassName[] = "QBLightScribe";

class QBLightScribePrinting {
public:
    // Releasing a bound bridge sends cleanUp to the plug-in, once.
    virtual ~QBLightScribePrinting();

    // Whether at least one drive is usable (shows a pending plug-in error
    // as a sheet on the window).
    virtual bool isPrintingEnabled(QWidget* window);
    virtual void diagnostics(QWidget* window);
    virtual void printLabelNamed(const QString& paperName, const QByteArray& pdf, kit::Size size, QWidget* window);

    // A bridge bound to the plug-in, or none when the plug-in is unavailable
    // (a test's factory when one is set).
    static std::unique_ptr<QBLightScribePrinting> make();
    // The system is recent enough and the library file exists.
    static bool isLightScribeLibraryAvailable();
    // The plug-in bundle, loaded on the first call; none when unavailable.
    // Later calls answer what the first one found.
    static std::shared_ptr<kit::Bundle> Etchwork();

    using Factory = std::function<std::unique_ptr<QBLightScribePrinting>()>;
    static void setFactory(Factory f) { factory() = std::move(f); }

protected:
    QBLightScribePrinting() = default;

private:
    bool initializeLightScribe();
    static Factory& factory()
    {
        static Factory f;
        return f;
    }

    std::unique_ptr<QBLightScribePlugIn> delegate_;
};
