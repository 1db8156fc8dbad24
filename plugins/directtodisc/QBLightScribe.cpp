/*
 * Drives the direct-to-disc library for the application: lists drives, reads their attributes,
 * opens the diagnostics and print sheets, and offers the library's update program. Codes handed to
 * errorManage are kept as the last failure and, apart from it, the last update-class code.
 * dialogPotentialForUpdate turns these into a sheet, whose Update button leads to runUpdateCommand
 * and a worker that waits for the spawned program. The sheets exist after lazyInit, so diagnostics
 * and printWithArgs call it first. cleanUp makes the library's last call, and skips it when work
 * on a drive has not ended.
 */
#include "plugins/directtodisc/QBLightScribe.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Sheet.h"
#include "plugins/directtodisc/LSLibrary.h"
#include "plugins/directtodisc/QBLightScribeDiagnosticsPanel.h"
#include "plugins/directtodisc/QBLightScribePrintSheet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSizeF>
#include <QWidget>
#include <chrono>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// POSIX has the program declare this itself; spawnProgram passes it on, so the child gets this
// process's environment.
extern char** environ;

namespace {

QBLightScribe* gLightScribe = nullptr;

constexpr char kInterfaceErrorKey[] = "LightScribe Interface Error";
constexpr char kInternalErrorKey[] = "Internal error. Please contact the software manufacturer.";
constexpr char kCannotReadMediaKey[] = "CannotReadMedia";
constexpr char kContinueKey[] = "Continue";
constexpr char kUpdateKey[] = "Update";
constexpr char kCancelKey[] = "Cancel";
// At quit a burn asked to stop gets this long to let go of the drive; a
// preview or a drive read, which cannot be stopped, this long to end.
// Past either the library keeps its state: its last call would run under
// one still going.
constexpr int kQuitBurnWaitMs = 20000;
constexpr int kQuitIdleWaitMs = 5000;
// The update program gets this long.
constexpr int kUpdateWaitMs = 30 * 60 * 1000;
// The wait looks for a cancel or the time limit once per slice, so a quit is noticed after about
// this long.
constexpr int kUpdateSliceMs = 100;

// Starts a program from its argument vector, never through a shell, and
// answers its process id, or -1. Not through QProcess, which kills its
// program when it goes: an update the user asked for goes on after a quit.
pid_t spawnProgram(const QStringList& argv)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : argv)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> args;
    for (QByteArray& b : bytes)
        args.push_back(b.data());
    // The argument list must end with a null pointer. Its entries point into the byte arrays
    // above, which therefore have to live until the spawn call returns. The first entry names the
    // program, so argv must not be empty; runUpdateCommand checks that.
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args.front(), nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

// A program whose wait was given up (quit, the facade's going) is still
// waited for, by a thread that uses nothing else: it is reaped when it ends
// while the process lives. Quitting does not wait for it, so the update goes
// on after the application has ended.
void reapWhenEnded(pid_t pid)
{
    // Runs on the process-wide workers rather than the facade's own, so cleanUp's waitForAll on
    // workers_ does not count this open-ended wait.
    kit::Workers::process().start([pid] {
        kit::Workers::MayHang mayHang;
        int status = 0;
        // A signal that interrupts the wait starts it again; the child's end or any other error
        // finishes it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }, "Direct-to-disc update's end");
}

// Codes that errorManage also records in potentialForUpdateError_, where they outlast
// clearLastError until a dialog takes them up.
bool isUpdateClass(int code)
{
    switch (code) {
    case 555: case 556: case 558: case 564: case 567: case 569: case 571:
        return true;
    default:
        return false;
    }
}

// The string table's key for a code, with capital hex digits after a small x: 527 gives LS_E_0x20F
// and 4101 gives LS_E_0x1005.
QString codeKey(int code)
{
    return QStringLiteral("LS_E_0x") + QString::number(uint(code), 16).toUpper();
}

// Reads a size, then size + 1 bytes ended with a zero byte.
template <class SizeCall, class TextCall>
std::optional<QString> readString(QBLightScribe& ls, LS_DiscPrinterHandle drive, SizeCall sizeCall, TextCall textCall)
{
    unsigned size = 0;
    // A reported size above 65536 counts as unreadable, which bounds the allocation below; that
    // case records no error code.
    if (!ls.errorManage(sizeCall(drive, &size)) || size > (1u << 16))
        return std::nullopt;
    std::vector<char> buffer(size_t(size) + 1, '\0');
    if (!ls.errorManage(textCall(drive, buffer.data())))
        return std::nullopt;
    // The last byte is set again after the call, so the conversion stops inside the buffer even if
    // the library filled it: with size 5 the buffer has 6 bytes and byte 5 is the zero.
    buffer[size] = '\0';
    return QString::fromLocal8Bit(buffer.data());
}

} // namespace

QBLightScribe::QBLightScribe() : lib_(LSLibrary::shared()) {}

QBLightScribe::~QBLightScribe()
{
    if (gLightScribe == this)
        gLightScribe = nullptr;
}

QBLightScribe* QBLightScribe::lightScribe()
{
    return gLightScribe;
}

QString QBLightScribe::localized(const QString& key)
{
    return kit::Bundle::mainBundle()->localizedString(key, QString(), QString());
}

QString QBLightScribe::messageForCode(int code)
{
    const QString text = localized(codeKey(code));
    // A text that still begins with LS_E_ is taken for a key the table does not know, and the
    // general internal-error text stands in for it.
    if (text.size() > 5 && text.startsWith(QLatin1String("LS_E_")))
        return localized(QLatin1String(kInternalErrorKey));
    return text;
}

void QBLightScribe::lazyInit()
{
    if (gLightScribe)
        return;
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        lastErrorString_.clear();
        lastError_ = LS_OK;
    }
    // Recorded before the sheets are made, so lightScribe() already answers this object while
    // their constructors run.
    gLightScribe = this;
    // The two sheets record themselves as they are made.
    new QBLightScribeDiagnosticsPanel;
    new QBLightScribePrintSheet;
}

// ---- result codes

bool QBLightScribe::errorManage(int code)
{
    if (code == LS_OK)
        return true;
    // The text is looked up before the mutex is taken, so the lock covers just the three fields. A
    // success returned above without touching them: an earlier failure stays recorded until
    // clearLastError or a newer failure.
    const QString text = messageForCode(code);
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastError_ = code;
    if (isUpdateClass(code))
        potentialForUpdateError_ = code;
    lastErrorString_ = text;
    return false;
}

int QBLightScribe::lastError() const
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

QString QBLightScribe::lastErrorString() const
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastErrorString_;
}

// Resets the last code alone. The text stays, and so does a pending update-class code, which is
// how an update met while listing drives can still reach the dialog.
void QBLightScribe::clearLastError()
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastError_ = LS_OK;
}

// Replaces the pending update-class code; LS_OK means none is pending.
void QBLightScribe::requiresNotification(int code)
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    potentialForUpdateError_ = code;
}

int QBLightScribe::lastErrorRequiringUpdateContinue() const
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    return potentialForUpdateError_;
}

// The pending update-class code wins over the last failure: with 556 pending and 517 as the last
// error this answers 556.
int QBLightScribe::lastErrorRequiringNotification() const
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    return potentialForUpdateError_ != LS_OK ? potentialForUpdateError_ : lastError_;
}

// Must not be called with errorMutex_ held, as the getter it uses takes that mutex, which is not
// recursive. The same goes for isUpdateOK.
bool QBLightScribe::isContinueOK() const
{
    const int e = lastErrorRequiringUpdateContinue();
    return e == 555 || e == 556 || e == 571;
}

// The library is asked for its command last, and just when a code other than 571 is pending. With
// a command present, 555 allows both Continue and Update, 558 Update alone, and 571 Continue
// alone.
bool QBLightScribe::isUpdateOK() const
{
    const int e = lastErrorRequiringUpdateContinue();
    return e != LS_OK && e != 571 && updateShellCommand().has_value();
}

// Checks the results directly instead of through errorManage, so asking for the command leaves the
// recorded codes as they are.
std::optional<QString> QBLightScribe::updateShellCommand() const
{
    unsigned size = 0;
    if (lib_->LS_GetUpdateShellCommandSize(&size) != LS_OK || size == 0 || size > (1u << 16))
        return std::nullopt;
    std::vector<char> buffer(size_t(size) + 1, '\0');
    if (lib_->LS_GetUpdateShellCommand(buffer.data()) != LS_OK)
        return std::nullopt;
    buffer[size] = '\0';
    return QString::fromLocal8Bit(buffer.data());
}

// ---- drives

QStringList QBLightScribe::discPrinters()
{
    clearLastError();
    QStringList names;
    LS_DiscPrintMgrHandle manager = nullptr;
    if (!errorManage(lib_->LS_DiscPrintMgr_Create(&manager)))
        return names;
    LS_EnumDiscPrintersHandle enumerator = nullptr;
    if (errorManage(lib_->LS_DiscPrintMgr_EnumDiscPrinters(manager, &enumerator))) {
        int count = 0;
        if (errorManage(lib_->LS_EnumDiscPrinters_Count(enumerator, &count))) {
            for (int i = 0; i < count; ++i) {
                LS_DiscPrinterHandle drive = nullptr;
                if (!errorManage(lib_->LS_EnumDiscPrinters_Item(enumerator, i, &drive)))
                    continue;
                const int valid = lib_->LS_DiscPrinter_Validate(drive);
                errorManage(valid);
                // A drive answering 556 is still listed. Its code is cleared as the last error but
                // stays pending for update, so notifyIfNeeded can show it later.
                if (valid == LS_OK || valid == 556) {
                    clearLastError();
                    if (auto name = readString(*this, drive, lib_->LS_DiscPrinter_GetPrinterDisplayNameSize,
                                               lib_->LS_DiscPrinter_GetPrinterDisplayName))
                        names.append(*name);
                }
                // Each drive handle obtained is destroyed within its round, before the enumerator
                // and the manager it came from.
                errorManage(lib_->LS_DiscPrinter_Destroy(&drive));
            }
        }
        errorManage(lib_->LS_EnumDiscPrinters_Destroy(&enumerator));
    }
    errorManage(lib_->LS_DiscPrintMgr_Destroy(&manager));
    return names;
}

bool QBLightScribe::discPrinterHandle(LS_DiscPrinterHandle* out, const QString& name)
{
    *out = nullptr;
    LS_DiscPrintMgrHandle manager = nullptr;
    if (!errorManage(lib_->LS_DiscPrintMgr_Create(&manager)))
        return false;
    LS_EnumDiscPrintersHandle enumerator = nullptr;
    if (errorManage(lib_->LS_DiscPrintMgr_EnumDiscPrinters(manager, &enumerator))) {
        int count = 0;
        if (errorManage(lib_->LS_EnumDiscPrinters_Count(enumerator, &count))) {
            for (int i = 0; i < count && !*out; ++i) {
                LS_DiscPrinterHandle drive = nullptr;
                if (!errorManage(lib_->LS_EnumDiscPrinters_Item(enumerator, i, &drive)))
                    continue;
                if (errorManage(lib_->LS_DiscPrinter_Validate(drive))) {
                    auto driveName = readString(*this, drive, lib_->LS_DiscPrinter_GetPrinterDisplayNameSize,
                                                lib_->LS_DiscPrinter_GetPrinterDisplayName);
                    if (driveName && *driveName == name) {
                        *out = drive;
                        // Skips the destroy below, since the handle now belongs to the caller; the
                        // loop then ends because *out is set, so the first of several drives with
                        // the same name is taken.
                        continue;
                    }
                }
                errorManage(lib_->LS_DiscPrinter_Destroy(&drive));
            }
        }
        errorManage(lib_->LS_EnumDiscPrinters_Destroy(&enumerator));
    }
    errorManage(lib_->LS_DiscPrintMgr_Destroy(&manager));
    return *out != nullptr;
}

QVariantMap QBLightScribe::attributesOfDiscPrinter(const QString& name)
{
    QVariantMap attributes;
    LS_DiscPrinterHandle drive = nullptr;
    if (!discPrinterHandle(&drive, name))
        return attributes;
    if (auto s = readString(*this, drive, lib_->LS_DiscPrinter_GetPrinterProductNameSize,
                            lib_->LS_DiscPrinter_GetPrinterProductName))
        attributes.insert(QStringLiteral("product"), *s);
    if (auto s = readString(*this, drive, lib_->LS_DiscPrinter_GetPrinterVendorNameSize,
                            lib_->LS_DiscPrinter_GetPrinterVendorName))
        attributes.insert(QStringLiteral("vendor"), *s);
    if (auto s = readString(*this, drive, lib_->LS_DiscPrinter_GetPrinterPathSize, lib_->LS_DiscPrinter_GetPrinterPath))
        attributes.insert(QStringLiteral("path"), *s);
    LS_MediaInformation media{};
    const int result = lib_->LS_DiscPrinter_GetCurrentMedia(drive, 1, &media);
    // errorManage runs first because the no-media case reads back the text it has just recorded.
    // Failures other than the two named below leave "media" out of the map.
    if (errorManage(result))
        attributes.insert(QStringLiteral("media"), QString::number(media.mediaVersion));
    else if (result == LS_E_CANNOT_READ_MEDIA)
        attributes.insert(QStringLiteral("media"), localized(QLatin1String(kCannotReadMediaKey)));
    else if (result == LS_E_NO_MEDIA)
        attributes.insert(QStringLiteral("media"), lastErrorString());
    errorManage(lib_->LS_DiscPrinter_Destroy(&drive));
    return attributes;
}

// ---- the plug-in interface

void QBLightScribe::notifyIfNeeded(QWidget* window)
{
    // Needed just during the call: the dialog drops its callbacks before showing the sheet, so
    // nothing depends on the flag once it is up.
    onlyNotify_ = true;
    dialogPotentialForUpdate(window, nullptr, nullptr);
    onlyNotify_ = false;
}

void QBLightScribe::diagnostics(QWidget* window)
{
    lazyInit();
    QBLightScribeDiagnosticsPanel* panel = QBLightScribeDiagnosticsPanel::panel();
    if (!panel || !window)
        return;
    QPointer<QBLightScribeDiagnosticsPanel> keep(panel);
    // The panel is hidden and not deleted when the sheet ends, because lazyInit makes it once and
    // later calls show the same one.
    kit::Sheet::beginSheet(panel, window->window(), [keep](int) {
        if (keep)
            keep->hide();
    });
}

void QBLightScribe::printWithArgs(const QVariantList& args)
{
    // The four arguments are, in order, the label's name, its bytes, its size and the window as a
    // QObject pointer. Another count, or a last entry that is no widget, ends the call before
    // anything is created.
    if (args.size() != 4)
        return;
    auto* window = qobject_cast<QWidget*>(args.at(3).value<QObject*>());
    if (!window)
        return;
    lazyInit();
    QBLightScribePrintSheet* sheet = QBLightScribePrintSheet::panel();
    // The one print sheet is shared, so a request while it is on screen is dropped and leaves the
    // label it holds alone.
    if (!sheet || kit::Sheet::isSheet(sheet))
        return;
    const QSizeF size = args.at(2).toSizeF();
    sheet->setLabelName(args.at(0).toString(), args.at(1).toByteArray(), size, window);
    QPointer<QBLightScribePrintSheet> keep(sheet);
    kit::Sheet::beginSheet(sheet, window->window(), [keep](int) {
        if (keep)
            keep->hide();
    });
}

bool QBLightScribe::cleanUp()
{
    if (cleanedUp_)
        return released_;
    // Set before the waits, so a second call returns at once with the stored answer and neither
    // waits nor calls the library again.
    cleanedUp_ = true;
    // A burn still running is asked to stop, and given time to let go of the
    // drive, before the library's state goes.
    bool ended = true;
    if (QBLightScribePrintSheet* sheet = QBLightScribePrintSheet::panel())
        if (!sheet->cancelAndWait(kQuitBurnWaitMs, kQuitIdleWaitMs)) {
            kit::log(QStringLiteral("A disc label run did not end in time at quit"));
            ended = false;
        }
    if (QBLightScribeDiagnosticsPanel* panel = QBLightScribeDiagnosticsPanel::panel())
        if (!panel->waitForWorkers(kQuitIdleWaitMs)) {
            kit::log(QStringLiteral("A drive read did not end in time at quit"));
            ended = false;
        }
    // An update program still running is stopped; its follow-up is dropped.
    workers_.cancel();
    // The cancel ends the worker's wait at its next check, while the program itself goes on and is
    // reaped elsewhere. A timeout here does not count against the clean-up, since that worker
    // makes no library calls.
    if (!workers_.waitForAll(kQuitIdleWaitMs))
        kit::log(QStringLiteral("The direct-to-disc update program did not stop in time at quit"));
    if (!ended) {
        kit::log(QStringLiteral("The direct-to-disc library is left without its clean-up"));
        return released_ = false;
    }
    errorManage(lib_->LS_LastChanceCleanup());
    return released_ = true;
}

// ---- the error dialog

bool QBLightScribe::dialogPotentialForUpdate(QWidget* window, std::function<void()> onCancel,
                                             std::function<void()> onContinue)
{
    const int e = lastErrorRequiringNotification();
    if (e == LS_OK || !window || dialog_)
        return false;
    if (onlyNotify_) {
        onCancel = nullptr;
        onContinue = nullptr;
    }
    const QString message = messageForCode(e);
    // Both answers depend on the pending code, so they are taken before requiresNotification
    // clears it. For an ordinary failure such as 517 with nothing pending, both are false and
    // Cancel is the only choice.
    const bool withContinue = isContinueOK();
    const bool withUpdate = isUpdateOK();
    requiresNotification(LS_OK);

    const QString update = withUpdate ? localized(QLatin1String(kUpdateKey)) : QString();
    // The default button is Continue in the first form and Cancel in the second, while Update is
    // the alternate button in both. The handler below therefore needs withContinue to tell what a
    // default return means.
    kit::Alert* alert = withContinue
        ? kit::Alert::alertWithMessageText(localized(QLatin1String(kInterfaceErrorKey)),
                                           localized(QLatin1String(kContinueKey)), update,
                                           localized(QLatin1String(kCancelKey)), message)
        : kit::Alert::alertWithMessageText(localized(QLatin1String(kInterfaceErrorKey)),
                                           localized(QLatin1String(kCancelKey)), update, QString(), message);
    dialog_ = alert;
    QPointer<kit::Alert> keep(alert);
    const bool began = alert->beginSheetModalForWindow(window->window(), [this, keep, withContinue, onCancel,
                                                                         onContinue](int code) {
        dialog_ = nullptr;
        if (keep)
            keep->deleteLater();
        if (code == kit::NSAlertAlternateReturn) {
            // The cancel callback is handed on to follow the update's end, so it does not run at
            // once here.
            runUpdateCommand(onCancel);
        } else if (withContinue && code == kit::NSAlertDefaultReturn) {
            if (onContinue)
                onContinue();
        } else if (onCancel) {
            onCancel();
        }
    });
    if (!began) {
        alert->deleteLater();
        return false;
    }
    return true;
}

void QBLightScribe::runUpdateCommand(std::function<void()> then)
{
    // Asked for on the calling thread, so the worker below has no need of the library. Without a
    // command the argument list is empty, and the worker goes straight to the follow-up.
    const std::optional<QString> command = updateShellCommand();
    // Program and arguments, never a shell: the library's text is data.
    const QStringList argv = command ? QProcess::splitCommand(*command) : QStringList();
    workers_.start([this, argv, then] {
        if (!argv.isEmpty()) {
            const pid_t pid = spawnProgram(argv);
            if (pid < 0) {
                kit::log(QStringLiteral("The direct-to-disc update program %1 did not start").arg(argv.first()));
            } else {
                // Waited for in slices, so that quitting ends the wait at
                // once; the program itself is left to finish its update.
                QElapsedTimer clock;
                clock.start();
                int status = 0;
                // With WNOHANG the answer is 0 while the program runs; its process id once it has
                // ended, or -1 on an error, leaves the loop.
                while (::waitpid(pid, &status, WNOHANG) == 0) {
                    if (workers_.isCancelled()) {
                        reapWhenEnded(pid);
                        break;
                    }
                    // 30 minutes, or 1800000 ms. The program is then killed and waited for, so
                    // that it does not remain as a zombie.
                    if (clock.elapsed() >= kUpdateWaitMs) {
                        ::kill(pid, SIGKILL);
                        ::waitpid(pid, &status, 0);
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(kUpdateSliceMs));
                }
            }
        }
        // The follow-up also comes when the program did not start or was killed at the limit; only
        // a cancel drops it. It goes to the main thread because it stems from the dialog's caller.
        if (then && !workers_.isCancelled())
            kit::performOnMainThread(then, false);
    }, "Direct-to-disc update");
}
