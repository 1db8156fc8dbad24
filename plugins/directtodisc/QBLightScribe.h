// The plug-in's principal object and its facade over the direct-to-disc
// library: drive list, lookup by name and attributes, the result of the last
// library call with its localized text, and the error dialog that offers
// the library's software update. The error fields are shared with the
// sheets' worker threads and kept behind one mutex.
#pragma once

#include "kit/foundation/Workers.h"
#include "kit/ui/Alert.h"
#include "plugins/directtodisc/LSInterface.h"
#include "printing/QBLightScribePlugIn.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <optional>

class LSLibrary;
class QWidget;

class QBLightScribe : public QBLightScribePlugIn {
public:
    // Needs the loaded library (LSLibrary::shared()).
    QBLightScribe();
    ~QBLightScribe() override;

    // The instance recorded by lazyInit; null before the first sheet.
    static QBLightScribe* lightScribe();

    // ---- the plug-in interface (main thread; discPrinters on any thread)
    QStringList discPrinters() override;
    void notifyIfNeeded(QWidget* window) override;
    void diagnostics(QWidget* window) override;
    void printWithArgs(const QVariantList& args) override;
    bool cleanUp() override;

    void lazyInit();

    // ---- result codes (any thread)
    // True for success; otherwise records the code and its text.
    bool errorManage(int code);
    int lastError() const;
    QString lastErrorString() const;
    void clearLastError();
    void requiresNotification(int code);
    int lastErrorRequiringUpdateContinue() const;
    int lastErrorRequiringNotification() const;
    bool isContinueOK() const;
    bool isUpdateOK() const;
    // The library's update command; none when it gives none or an empty one.
    std::optional<QString> updateShellCommand() const;

    // ---- drives (any thread)
    // The first drive of that display name that validates; the caller
    // destroys it.
    bool discPrinterHandle(LS_DiscPrinterHandle* drive, const QString& name);
    // "product", "vendor", "path", "media" of the named drive; empty when
    // there is no such drive.
    QVariantMap attributesOfDiscPrinter(const QString& name);
    const LSLibrary& library() const { return *lib_; }

    // ---- the error dialog (main thread)
    // Shows the pending error as a sheet on the window; onCancel follows
    // Cancel or Update (after the update command ends), onContinue follows
    // Continue. In notify-only mode nothing follows. False when nothing is
    // pending.
    bool dialogPotentialForUpdate(QWidget* window, std::function<void()> onCancel,
                                  std::function<void()> onContinue);
    // The dialog on screen, for tests; null when none.
    kit::Alert* errorDialog() const { return dialog_; }
    // Update programs still being waited for.
    int updatesRunning() const { return workers_.running(); }

    // The text of a key in the application's string table.
    static QString localized(const QString& key);
    // The text for a library code; the internal-error text when the table
    // has none.
    static QString messageForCode(int code);

private:
    void runUpdateCommand(std::function<void()> then);

    const LSLibrary* lib_;
    mutable std::mutex errorMutex_;
    int lastError_ = LS_OK;
    QString lastErrorString_;
    int potentialForUpdateError_ = LS_OK;
    bool onlyNotify_ = false;
    bool cleanedUp_ = false;
    bool released_ = false;
    QPointer<kit::Alert> dialog_;
    // The update program's waits; the plug-in's going or quitting ends them.
    kit::Workers workers_;
};
