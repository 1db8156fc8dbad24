// The bridge to the direct-to-disc plug-in. The application never links the
// plug-in: the bridge loads the bundle "Etchwork.bundle" once, makes its
// principal object by class name and talks to it only through
// QBLightScribePlugIn. When the library file, the bundle or the class is
// missing there is no bridge, which is how the Paper panel learns that the
// feature is off. Tests may install a factory of their own.
//
// Asking for drives talks to the hardware through the vendor's library,
// which may take long or, when it is broken, never return. The drive test
// therefore runs on a worker and answers on the main thread; a library that
// has not answered within the time-out counts as unavailable until the call
// returns. At quit a call still running cannot be joined: the bridge leaves
// the library without its clean-up and keeps the plug-in object alive, and
// the process ends without unwinding (libraryCallsLeftRunning).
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
    // What a drive test found: usable drives, none, or no answer from the
    // library within the time-out.
    enum class Drives { Found, None, NoAnswer };
    using DrivesAnswer = std::function<void(Drives)>;

    // Releasing a bound bridge sends cleanUp to the plug-in, once, unless a
    // call into the library is still running.
    virtual ~QBLightScribePrinting();

    // Asks whether at least one drive is usable. The answer comes on the main
    // thread, after a pending plug-in error has been shown as a sheet on the
    // window; at once (NoAnswer) while an earlier test is still stuck in the
    // library. Asks made while a test runs share its answer.
    virtual void isPrintingEnabled(QWidget* window, DrivesAnswer answer);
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

    // Calls into the library that bridges had to leave running when they
    // went. Their threads cannot be joined: once everything is saved, the
    // process ends without unwinding while this is above 0.
    static int libraryCallsLeftRunning();
    // How long a drive test may take before the library counts as not
    // answering; 0 restores the default.
    static void setDriveTestTimeoutForTesting(int ms);

    using Factory = std::function<std::unique_ptr<QBLightScribePrinting>()>;
    static void setFactory(Factory f) { factory() = std::move(f); }

protected:
    QBLightScribePrinting() = default;

private:
    struct DriveTest;
    bool initializeLightScribe();
    static void driveTestEnded(const std::shared_ptr<DriveTest>& test, bool found);
    static void driveTestTimedOut(const std::shared_ptr<DriveTest>& test);
    // Keeps the plug-in object for the rest of the process: a call still
    // running may use it.
    void keepPlugInAlive();
    static Factory& factory()
    {
        static Factory f;
        return f;
    }

    std::shared_ptr<QBLightScribePlugIn> delegate_;
    // The drive test whose call has not returned yet, if any.
    std::shared_ptr<DriveTest> test_;
};
