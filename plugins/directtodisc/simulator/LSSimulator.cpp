// A simulated direct-to-disc library: it answers every call of the interface
// from a JSON script (drives, result overrides, time estimate, progress steps,
// update command, output folder) and keeps real state: handles that are
// destroyed stay invalid, exclusive use and the tray follow a state machine,
// bitmaps are checked against their header. A preview writes a BMP of the
// asked size; a burn runs the callbacks on the calling thread, asks abort
// between steps and writes the label as PNG with a JSON note.
#include "plugins/directtodisc/LSInterface.h"
#include "plugins/directtodisc/simulator/LSSimulatorControl.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// C linkage keeps the function names unmangled, so they can be looked up by name, and default
// visibility keeps them exported even when the library is built with hidden symbols.
#define LS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The fields down to stepMs come from the script; the three after them change as calls come in.
// Loading a script replaces the whole list, so ownership and tray state start afresh with it.
struct Drive {
    std::string name, vendor, product, path;
    int validate = LS_OK;
    bool disc = true;
    int mediaVersion = 1;
    int mediaError = 0; // a failure GetCurrentMedia answers while a disc is in
    // In pixels per metre: 11811 * 0.0254 is 299.9994, so about 300 dpi.
    int resolution = 11811;
    bool inUse = false; // held by another program
    int stepMs = 0;     // how long each step of a burn takes
    // State.
    void* owner = nullptr;
    // An open tray refuses the lock and a locked tray refuses to open, so trayOpen and trayLocked
    // are never both true.
    bool trayOpen = false;
    bool trayLocked = false;
};

// A scripted answer for one function name. With code 5 and remaining 2, the first two calls answer
// 5 and the third runs normally; a code of 0 has the same effect as no override.
struct Override {
    int code = LS_OK;
    int remaining = -1; // -1: every call
};

enum class Kind { Manager, Enumerator, Drive, Session };

// What the simulator knows about one handle it gave out. drive is an index into the drive list,
// not a pointer, because loading a script rebuilds that list.
struct Handle {
    Kind kind;
    int drive = -1;        // drive and session handles
    LS_PrintCallbacks callbacks{};
    bool hasCallbacks = false;
};

// All state shared between the library calls and the test's control entries; the mutex guards
// every field.
struct Simulator {
    std::mutex mutex;
    // Used in both directions: a waiting call tells the test that it has stopped, and the test
    // tells the call to go on. The waiters look for different conditions, hence notify_all.
    std::condition_variable changed;
    bool loaded = false;
    std::vector<Drive> drives;
    std::map<std::string, Override> overrides;
    long timeEstimate = 90;
    int progressSteps = 4;
    bool hasUpdateCommand = false;
    std::string updateCommand;
    QString outputFolder;
    std::map<void*, Handle> handles;
    std::vector<std::string> log;
    // The name of the call to stop at, and below it the burn step to stop at. An empty name and
    // step 0 stop nothing; held is the one flag that both kinds of stop share.
    std::string holdCall;
    int holdStep = 0;
    bool held = false;
    // A call that never returns, as a broken library's (the script's
    // "hang"); only the control entries let it go.
    std::string hang;
    int hanging = 0;
    int trayOpens = 0, burns = 0, previews = 0;
};

// A function-local static is built on first use, so it is ready no matter which entry is called
// first or from which thread.
Simulator& sim()
{
    static Simulator s;
    return s;
}

// Replaces the scripted state; the caller holds the mutex. The file is read and parsed before
// anything is changed, so a file that does not open, is over 1 MiB or is not a JSON object leaves
// the old state in place. Handles are kept across a load.
bool loadLocked(Simulator& s, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    s.drives.clear();
    for (const QJsonValue v : o.value(QLatin1String("drives")).toArray()) {
        const QJsonObject d = v.toObject();
        Drive drive;
        drive.name = d.value(QLatin1String("name")).toString().toStdString();
        drive.vendor = d.value(QLatin1String("vendor")).toString().toStdString();
        drive.product = d.value(QLatin1String("product")).toString().toStdString();
        drive.path = d.value(QLatin1String("path")).toString().toStdString();
        drive.validate = d.value(QLatin1String("validation")).toInt(LS_OK);
        drive.disc = d.value(QLatin1String("disc")).toBool(true);
        drive.mediaVersion = d.value(QLatin1String("mediaVersion")).toInt(1);
        drive.mediaError = d.value(QLatin1String("mediaError")).toInt(0);
        drive.resolution = d.value(QLatin1String("resolution")).toInt(11811);
        drive.inUse = d.value(QLatin1String("inUse")).toBool(false);
        // Negative delays become 0 and long ones stop at a minute: 90000 becomes 60000.
        drive.stepMs = std::clamp(d.value(QLatin1String("stepMilliseconds")).toInt(0), 0, 60000);
        s.drives.push_back(drive);
    }
    s.overrides.clear();
    const QJsonObject results = o.value(QLatin1String("results")).toObject();
    // A result is either a plain number, which applies to every call, or an object with a code and
    // an optional number of times.
    for (auto it = results.begin(); it != results.end(); ++it) {
        Override ov;
        if (it.value().isObject()) {
            ov.code = it.value().toObject().value(QLatin1String("code")).toInt(LS_OK);
            ov.remaining = it.value().toObject().value(QLatin1String("times")).toInt(-1);
        } else {
            ov.code = it.value().toInt(LS_OK);
        }
        s.overrides[it.key().toStdString()] = ov;
    }
    s.timeEstimate = o.value(QLatin1String("timeEstimate")).toInt(90);
    // At least one step, so that a burn asks for abort and reports progress at least once.
    s.progressSteps = std::max(1, o.value(QLatin1String("progressSteps")).toInt(4));
    // The presence of the key counts, not its text: an empty command is still a command, of size
    // 0.
    s.hasUpdateCommand = o.contains(QLatin1String("updateCommand"));
    s.updateCommand = o.value(QLatin1String("updateCommand")).toString().toStdString();
    s.outputFolder = o.value(QLatin1String("outputFolder")).toString();
    s.hang = o.value(QLatin1String("hang")).toString().toStdString();
    s.log.clear();
    s.holdCall.clear();
    s.holdStep = 0;
    s.held = false;
    // The hanging count is not reset here, because each hanging call takes its own count back when
    // it wakes.
    s.trayOpens = s.burns = s.previews = 0;
    // Also keeps the script from the environment from replacing one that a test loaded before the
    // first library call.
    s.loaded = true;
    return true;
}

// Every call starts here: loads the script on first use, logs the call,
// waits while the test holds it, and answers a scripted result (0 for none).
int enter(std::unique_lock<std::mutex>& lock, const char* name)
{
    Simulator& s = sim();
    // The flag is set before the attempt, so a missing or unreadable script is tried once only;
    // the simulator then runs with its defaults and no drives.
    if (!s.loaded) {
        s.loaded = true;
        if (const char* path = std::getenv(LSSIM_SCRIPT_ENV))
            loadLocked(s, QString::fromLocal8Bit(path));
    }
    // Logged before any wait, so a test can see in the log the call that is being held.
    s.log.push_back(name);
    if (!s.hang.empty() && s.hang == name) {
        ++s.hanging;
        s.changed.notify_all();
        // The wait gives up the mutex, so other calls and the control entries still get in. The
        // call goes on once the name to hang at is a different one or empty.
        s.changed.wait(lock, [&] { return s.hang != name; });
        --s.hanging;
    }
    if (s.holdCall == name) {
        s.held = true;
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return !s.held; });
    }
    // Looked up after the waits, so a script loaded while the call was stopped decides its answer.
    auto it = s.overrides.find(name);
    if (it == s.overrides.end() || it->second.remaining == 0)
        return 0;
    // Only a positive count runs down; -1 stays as it is and so never runs out.
    if (it->second.remaining > 0)
        --it->second.remaining;
    return it->second.code;
}

// Answers null for an unknown handle and for one of another kind, so a session passed as a drive
// is refused. The pointer stays good until that handle is destroyed, since inserting into a
// std::map does not move its entries.
Handle* find(void* h, Kind kind)
{
    auto it = sim().handles.find(h);
    return it != sim().handles.end() && it->second.kind == kind ? &it->second : nullptr;
}

void* make(Kind kind, int drive = -1)
{
    void* h = new char; // a unique address; never dereferenced
    Handle handle;
    handle.kind = kind;
    handle.drive = drive;
    sim().handles.emplace(h, handle);
    return h;
}

// Sets the caller's handle to null on success, so destroying the same variable twice answers
// LS_E_BAD_HANDLE the second time.
int destroy(void** h, Kind kind)
{
    if (!h || !find(*h, kind))
        return LS_E_BAD_HANDLE;
    // The address of the simulator stands in as the owner because it can equal no handle. The
    // freed address may be given out again by make, and a new handle must not pass for the old
    // owner. The drive then answers LS_E_DRIVE_IN_USE until a script is loaded.
    if (kind == Kind::Drive) {
        // A drive destroyed while it holds the drive leaves it held, as
        // real hardware would stay claimed; the counters show it.
        for (Drive& d : sim().drives)
            if (d.owner == *h)
                d.owner = &sim();
    }
    sim().handles.erase(*h);
    delete static_cast<char*>(*h);
    *h = nullptr;
    return LS_OK;
}

// The range check matters after a script load: handles survive it, and the new script may list
// fewer drives. The pointer goes stale when the list is rebuilt, so it must not be kept while the
// mutex is released.
Drive* driveOf(void* h)
{
    Handle* handle = find(h, Kind::Drive);
    if (!handle || handle->drive < 0 || handle->drive >= int(sim().drives.size()))
        return nullptr;
    return &sim().drives[handle->drive];
}

// The pointer to member lets one function serve the name, vendor, product and path. The size
// leaves out the terminator.
int stringSize(void* drive, std::string Drive::*field, unsigned* size)
{
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (!size)
        return LS_E_BAD_ARGUMENT;
    *size = unsigned((d->*field).size());
    return LS_OK;
}

int stringCopy(void* drive, std::string Drive::*field, char* buffer)
{
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (!buffer)
        return LS_E_BAD_ARGUMENT;
    // Copies the terminator too, so the buffer needs one byte more than stringSize reports: a name
    // of 5 characters writes 6 bytes.
    std::memcpy(buffer, (d->*field).c_str(), (d->*field).size() + 1);
    return LS_OK;
}

// Reads little-endian values byte by byte, so neither the alignment of the caller's buffer nor the
// byte order of the machine matters. The bytes 28 00 00 00 (hex) give 40.
quint32 u32(const uchar* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }
quint16 u16(const uchar* p) { return quint16(p[0] | p[1] << 8); }

// The label from an information header and its pixels, checked against the
// header; a null image when they do not agree. *ppm gets the X resolution.
QImage labelImage(const void* header, size_t headerLength, const void* pixels, size_t pixelLength, qint32* ppm)
{
    // The furthest field read below is the X resolution in bytes 24 to 27, so 40 bytes cover every
    // read.
    if (!header || !pixels || headerLength < 40 || headerLength > 1024)
        return {};
    const auto* h = static_cast<const uchar*>(header);
    const quint32 size = u32(h);
    const qint32 width = qint32(u32(h + 4));
    const qint32 height = qint32(u32(h + 8));
    const quint16 planes = u16(h + 12), bits = u16(h + 14);
    const quint32 compression = u32(h + 16);
    // The header's own size field must fit within the length passed. A negative height is allowed
    // and means rows stored from the top down; INT32_MIN is refused as it has no positive 32-bit
    // counterpart.
    if (size < 40 || size > headerLength || width <= 0 || height == 0 || height == INT32_MIN || planes != 1
        || (bits != 24 && bits != 32) || (compression != 0 && compression != 3))
        return {};
    // With compression 3 (bit fields) a 40-byte header is followed by three 4-byte colour masks,
    // and 40 + 12 is 52.
    if (compression == 3 && size == 40 && headerLength < 52)
        return {};
    const qint64 rows = height < 0 ? -qint64(height) : height;
    // Multiplied in 64 bits, so large sizes cannot wrap round the cap; 10000 by 10000 just passes.
    if (qint64(width) * rows > 100'000'000)
        return {};
    // BMP rows are padded to whole 4-byte words. A row of 3 pixels at 24 bits has 72 bits: (72 +
    // 31) / 32 is 3 words, so 12 bytes, and a height of -2 needs 24 bytes of pixels.
    const qint64 stride = (qint64(width) * bits + 31) / 32 * 4;
    if (qint64(pixelLength) < stride * rows)
        return {};
    *ppm = qint32(u32(h + 24));
    // Qt reads a BMP only with its 14-byte file header, which the caller does not pass, so one is
    // built here: the file size at byte 2 and the pixel offset at byte 10, both little-endian. A
    // 40-byte header with 24 bytes of pixels gives size 78 and offset 54.
    QByteArray file(14, '\0');
    const quint32 total = quint32(14 + headerLength + pixelLength);
    const quint32 offset = quint32(14 + headerLength);
    file[0] = 'B';
    file[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        file[2 + i] = char(total >> (8 * i));
        file[10 + i] = char(offset >> (8 * i));
    }
    file.append(static_cast<const char*>(header), qsizetype(headerLength));
    file.append(static_cast<const char*>(pixels), qsizetype(pixelLength));
    return QImage::fromData(file, "BMP");
}

// The label as the disc shows it: grey on a gold-coloured ring.
QImage discPreview(const QImage& label, int width, int height)
{
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    disc.addEllipse(QRectF(0, 0, width, height));
    p.fillPath(disc, QColor(200, 170, 90));
    // Keeps the label inside the ellipse, so the corners of the preview stay white.
    p.setClipPath(disc);
    p.drawImage(QRectF(0, 0, width, height), label.convertToFormat(QImage::Format_Grayscale8));
    return out;
}

// Stops a burn after the given step until the test releases it. Steps count from 1, so a holdStep
// of 0 matches none. The caller holds the lock, and the wait gives it up meanwhile.
void waitHeldStep(std::unique_lock<std::mutex>& lock, int step)
{
    Simulator& s = sim();
    if (s.holdStep == step) {
        s.held = true;
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return !s.held; });
    }
}

// Whole or not at all, and never through a link someone put at the name: a
// fresh temporary beside it, synced, then renamed over the name itself.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".tmp-" + QByteArray::number(qint64(::getpid()));
    // O_EXCL makes the open fail if the temporary name is already taken, by a link or a file,
    // rather than write into it.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped and tries
    // again after a signal. Any other failure leaves done short, which the check below catches.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Synced before the rename, so the final name does not come to stand for a file whose bytes
    // have not been written out.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // close comes first in the condition so that it runs on every path; the rename is reached only
    // when the writing, the sync and the close all succeeded.
    if (::close(fd) != 0 || !ok || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool writeNote(const QString& folder, const QImage& image, const QJsonObject& note)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    QDir dir(folder);
    // Takes the first free number, going by the PNG alone: with label-1.png and label-3.png
    // present, the next is label-2.
    int n = 1;
    while (dir.exists(QStringLiteral("label-%1.png").arg(n)))
        ++n;
    const QString base = dir.filePath(QStringLiteral("label-%1").arg(n));
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    // The PNG goes first, so a new JSON note appears only once its picture is in place. If the
    // note fails, the PNG stays and the answer is false.
    return writeWhole(base + QStringLiteral(".png"), png)
           && writeWhole(base + QStringLiteral(".json"), QJsonDocument(note).toJson());
}

} // namespace

// The lock is declared in the calling function's own scope, so the mutex stays held for the rest
// of its body. A scripted result returns before the arguments are checked or any state changes: a
// scripted failure of a destroy call leaves the handle alive and still counted.
#define ENTER(name)                                     \
    std::unique_lock<std::mutex> lock(sim().mutex);     \
    if (int scripted = enter(lock, name))               \
        return scripted;

LS_EXPORT int LS_DiscPrintMgr_Create(LS_DiscPrintMgrHandle* manager)
{
    ENTER("LS_DiscPrintMgr_Create");
    if (!manager)
        return LS_E_BAD_ARGUMENT;
    *manager = make(Kind::Manager);
    return LS_OK;
}

// The enumerator does not remember its manager, so destroying the manager leaves it valid; each
// has to be destroyed on its own.
LS_EXPORT int LS_DiscPrintMgr_EnumDiscPrinters(LS_DiscPrintMgrHandle manager, LS_EnumDiscPrintersHandle* enumerator)
{
    ENTER("LS_DiscPrintMgr_EnumDiscPrinters");
    if (!find(manager, Kind::Manager))
        return LS_E_BAD_HANDLE;
    if (!enumerator)
        return LS_E_BAD_ARGUMENT;
    *enumerator = make(Kind::Enumerator);
    return LS_OK;
}

LS_EXPORT int LS_EnumDiscPrinters_Count(LS_EnumDiscPrintersHandle enumerator, int* count)
{
    ENTER("LS_EnumDiscPrinters_Count");
    if (!find(enumerator, Kind::Enumerator))
        return LS_E_BAD_HANDLE;
    if (!count)
        return LS_E_BAD_ARGUMENT;
    *count = int(sim().drives.size());
    return LS_OK;
}

// Every call makes a new handle, even for the same index. Two handles to one drive share its
// state, but exclusive use belongs to the handle that took it.
LS_EXPORT int LS_EnumDiscPrinters_Item(LS_EnumDiscPrintersHandle enumerator, int index, LS_DiscPrinterHandle* drive)
{
    ENTER("LS_EnumDiscPrinters_Item");
    if (!find(enumerator, Kind::Enumerator))
        return LS_E_BAD_HANDLE;
    if (!drive || index < 0 || index >= int(sim().drives.size()))
        return LS_E_BAD_ARGUMENT;
    *drive = make(Kind::Drive, index);
    return LS_OK;
}

LS_EXPORT int LS_DiscPrinter_Validate(LS_DiscPrinterHandle drive)
{
    ENTER("LS_DiscPrinter_Validate");
    Drive* d = driveOf(drive);
    return d ? d->validate : LS_E_BAD_HANDLE;
}

LS_EXPORT int LS_DiscPrinter_GetPrinterDisplayNameSize(LS_DiscPrinterHandle drive, unsigned* size)
{
    ENTER("LS_DiscPrinter_GetPrinterDisplayNameSize");
    return stringSize(drive, &Drive::name, size);
}
LS_EXPORT int LS_DiscPrinter_GetPrinterDisplayName(LS_DiscPrinterHandle drive, char* buffer)
{
    ENTER("LS_DiscPrinter_GetPrinterDisplayName");
    return stringCopy(drive, &Drive::name, buffer);
}
LS_EXPORT int LS_DiscPrinter_GetPrinterProductNameSize(LS_DiscPrinterHandle drive, unsigned* size)
{
    ENTER("LS_DiscPrinter_GetPrinterProductNameSize");
    return stringSize(drive, &Drive::product, size);
}
LS_EXPORT int LS_DiscPrinter_GetPrinterProductName(LS_DiscPrinterHandle drive, char* buffer)
{
    ENTER("LS_DiscPrinter_GetPrinterProductName");
    return stringCopy(drive, &Drive::product, buffer);
}
LS_EXPORT int LS_DiscPrinter_GetPrinterVendorNameSize(LS_DiscPrinterHandle drive, unsigned* size)
{
    ENTER("LS_DiscPrinter_GetPrinterVendorNameSize");
    return stringSize(drive, &Drive::vendor, size);
}
LS_EXPORT int LS_DiscPrinter_GetPrinterVendorName(LS_DiscPrinterHandle drive, char* buffer)
{
    ENTER("LS_DiscPrinter_GetPrinterVendorName");
    return stringCopy(drive, &Drive::vendor, buffer);
}
LS_EXPORT int LS_DiscPrinter_GetPrinterPathSize(LS_DiscPrinterHandle drive, unsigned* size)
{
    ENTER("LS_DiscPrinter_GetPrinterPathSize");
    return stringSize(drive, &Drive::path, size);
}
LS_EXPORT int LS_DiscPrinter_GetPrinterPath(LS_DiscPrinterHandle drive, char* buffer)
{
    ENTER("LS_DiscPrinter_GetPrinterPath");
    return stringCopy(drive, &Drive::path, buffer);
}

LS_EXPORT int LS_DiscPrinter_GetCurrentMedia(LS_DiscPrinterHandle drive, int optimizationLevel, LS_MediaInformation* media)
{
    ENTER("LS_DiscPrinter_GetCurrentMedia");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (!media || optimizationLevel < 0 || optimizationLevel > 1)
        return LS_E_BAD_ARGUMENT;
    // An empty drive answers LS_E_NO_MEDIA even when the script sets a media error; that error
    // applies only with a disc in.
    if (!d->disc)
        return LS_E_NO_MEDIA;
    if (d->mediaError)
        return d->mediaError;
    std::memset(media, 0, sizeof *media);
    media->recordSize = sizeof *media;
    media->mediaVersion = int16_t(d->mediaVersion);
    return LS_OK;
}

LS_EXPORT int LS_DiscPrinter_Destroy(LS_DiscPrinterHandle* drive)
{
    ENTER("LS_DiscPrinter_Destroy");
    return destroy(drive, Kind::Drive);
}
LS_EXPORT int LS_EnumDiscPrinters_Destroy(LS_EnumDiscPrintersHandle* enumerator)
{
    ENTER("LS_EnumDiscPrinters_Destroy");
    return destroy(enumerator, Kind::Enumerator);
}
LS_EXPORT int LS_DiscPrintMgr_Destroy(LS_DiscPrintMgrHandle* manager)
{
    ENTER("LS_DiscPrintMgr_Destroy");
    return destroy(manager, Kind::Manager);
}

LS_EXPORT int LS_GetUpdateShellCommandSize(unsigned* size)
{
    ENTER("LS_GetUpdateShellCommandSize");
    if (!size)
        return LS_E_BAD_ARGUMENT;
    if (!sim().hasUpdateCommand)
        return LS_E_WRONG_STATE;
    *size = unsigned(sim().updateCommand.size());
    return LS_OK;
}
// Unlike the drive strings, this is copied without a terminator, so the caller has to go by the
// size.
LS_EXPORT int LS_GetUpdateShellCommand(char* buffer)
{
    ENTER("LS_GetUpdateShellCommand");
    if (!buffer)
        return LS_E_BAD_ARGUMENT;
    if (!sim().hasUpdateCommand)
        return LS_E_WRONG_STATE;
    std::memcpy(buffer, sim().updateCommand.data(), sim().updateCommand.size());
    return LS_OK;
}

LS_EXPORT int LS_LastChanceCleanup(void)
{
    ENTER("LS_LastChanceCleanup");
    return LS_OK;
}

// The first step towards a burn: the tray calls and opening a session need it. Taking it again
// with the same handle succeeds and is not counted, so one release ends it.
LS_EXPORT int LS_DiscPrinter_AddExclusiveUse(LS_DiscPrinterHandle drive)
{
    ENTER("LS_DiscPrinter_AddExclusiveUse");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (d->inUse || (d->owner && d->owner != drive))
        return LS_E_DRIVE_IN_USE;
    d->owner = drive;
    return LS_OK;
}

LS_EXPORT int LS_DiscPrinter_ReleaseExclusiveUse(LS_DiscPrinterHandle drive)
{
    ENTER("LS_DiscPrinter_ReleaseExclusiveUse");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    // The tray must be unlocked before exclusive use is given back.
    if (d->owner != drive || d->trayLocked)
        return LS_E_WRONG_STATE;
    d->owner = nullptr;
    return LS_OK;
}

LS_EXPORT int LS_DiscPrinter_CloseDriveTray(LS_DiscPrinterHandle drive)
{
    ENTER("LS_DiscPrinter_CloseDriveTray");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (d->owner != drive)
        return LS_E_WRONG_STATE;
    d->trayOpen = false;
    return LS_OK;
}

// Needs exclusive use and a closed tray; a second lock without an unlock between answers
// LS_E_WRONG_STATE.
LS_EXPORT int LS_DiscPrinter_LockDriveTray(LS_DiscPrinterHandle drive)
{
    ENTER("LS_DiscPrinter_LockDriveTray");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (d->owner != drive || d->trayLocked)
        return LS_E_WRONG_STATE;
    if (d->trayOpen)
        return LS_E_TRAY;
    d->trayLocked = true;
    return LS_OK;
}

LS_EXPORT int LS_DiscPrinter_UnlockDriveTray(LS_DiscPrinterHandle drive)
{
    ENTER("LS_DiscPrinter_UnlockDriveTray");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (d->owner != drive || !d->trayLocked)
        return LS_E_WRONG_STATE;
    d->trayLocked = false;
    return LS_OK;
}

// Refused while the tray is locked, so after a burn the order is unlock, open, release.
LS_EXPORT int LS_DiscPrinter_OpenDriveTray(LS_DiscPrinterHandle drive)
{
    ENTER("LS_DiscPrinter_OpenDriveTray");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (d->owner != drive || d->trayLocked)
        return LS_E_WRONG_STATE;
    d->trayOpen = true;
    ++sim().trayOpens;
    return LS_OK;
}

// The session keeps the drive's index and not its handle. Ownership by this handle is checked
// here, when the session opens.
LS_EXPORT int LS_DiscPrinter_OpenPrintSession(LS_DiscPrinterHandle drive, LS_DiscPrintSessionHandle* session)
{
    ENTER("LS_DiscPrinter_OpenPrintSession");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    if (!session)
        return LS_E_BAD_ARGUMENT;
    if (d->owner != drive)
        return LS_E_WRONG_STATE;
    *session = make(Kind::Session, find(drive, Kind::Drive)->drive);
    return LS_OK;
}

LS_EXPORT int LS_DiscPrinter_GetPrintResolution(LS_DiscPrinterHandle drive, int quality, int optimizationLevel, int* resolution)
{
    ENTER("LS_DiscPrinter_GetPrintResolution");
    Drive* d = driveOf(drive);
    if (!d)
        return LS_E_BAD_HANDLE;
    // The quality is checked but does not alter the answer: the script gives one resolution per
    // drive.
    if (!resolution || quality < 0 || quality > 2)
        return LS_E_BAD_ARGUMENT;
    *resolution = d->resolution;
    return LS_OK;
}

LS_EXPORT int LS_DiscPrintSession_SetProgressCallback(LS_DiscPrintSessionHandle session, const LS_PrintCallbacks* callbacks)
{
    ENTER("LS_DiscPrintSession_SetProgressCallback");
    Handle* s = find(session, Kind::Session);
    if (!s)
        return LS_E_BAD_HANDLE;
    if (!callbacks)
        return LS_E_BAD_ARGUMENT;
    // The struct is copied, so the caller's own may go away after this call; the functions it
    // points to must last until the burn ends. Setting it again replaces the earlier set.
    s->callbacks = *callbacks;
    s->hasCallbacks = true;
    return LS_OK;
}

// A preview needs a disc but not a locked tray. It runs wholly under the mutex and calls no
// callbacks, and it is counted only once the file is saved.
LS_EXPORT int LS_DiscPrintSession_PrintPreview(LS_DiscPrintSessionHandle session, int, int labelMode, int, int quality,
                                               int optimizationLevel, const void* header, size_t headerLength,
                                               const void* pixels, size_t pixelLength, const char* path, int,
                                               int width, int height, int)
{
    ENTER("LS_DiscPrintSession_PrintPreview");
    Handle* s = find(session, Kind::Session);
    if (!s)
        return LS_E_BAD_HANDLE;
    Drive& d = sim().drives[s->drive];
    if (!path || width <= 0 || height <= 0 || width > 4096 || height > 4096 || labelMode < 0 || labelMode > 2
        || quality < 0 || quality > 2)
        return LS_E_BAD_ARGUMENT;
    if (!d.disc)
        return LS_E_NO_MEDIA;
    qint32 ppm = 0;
    const QImage label = labelImage(header, headerLength, pixels, pixelLength, &ppm);
    if (label.isNull())
        return LS_E_BAD_ARGUMENT;
    if (!discPreview(label, width, height).save(QString::fromLocal8Bit(path), "BMP"))
        return LS_E_BAD_ARGUMENT;
    ++sim().previews;
    return LS_OK;
}

LS_EXPORT int LS_DiscPrintSession_PrintDisc(LS_DiscPrintSessionHandle session, int, int labelMode, int, int quality,
                                            int optimizationLevel, const void* header, size_t headerLength,
                                            const void* pixels, size_t pixelLength)
{
    ENTER("LS_DiscPrintSession_PrintDisc");
    Handle* s = find(session, Kind::Session);
    if (!s)
        return LS_E_BAD_HANDLE;
    // Kept as a number because the session's entry may be gone by the end of the burn.
    const int index = s->drive;
    if (labelMode < 0 || labelMode > 2 || quality < 0 || quality > 2)
        return LS_E_BAD_ARGUMENT;
    // Burning needs the tray locked, which in turn needs exclusive use, so both must come before
    // this call.
    if (!sim().drives[index].trayLocked || sim().drives[index].owner == nullptr)
        return LS_E_WRONG_STATE;
    if (!sim().drives[index].disc)
        return LS_E_NO_MEDIA;
    qint32 ppm = 0;
    const QImage label = labelImage(header, headerLength, pixels, pixelLength, &ppm);
    if (label.isNull())
        return LS_E_BAD_ARGUMENT;
    // Everything the burn needs is copied while the lock is held. Once it is released, another
    // thread may destroy the session, and s would point at nothing.
    const LS_PrintCallbacks cb = s->hasCallbacks ? s->callbacks : LS_PrintCallbacks{};
    const int steps = sim().progressSteps;
    const long estimate = sim().timeEstimate;
    const int stepMs = sim().drives[index].stepMs;
    // The callbacks run without the lock: they may call into the plug-in,
    // which may call this library again from another thread.
    lock.unlock();
    // Preparation is reported as 0, 1 and 2 of 2.
    if (cb.reportPrepareProgress)
        for (long i = 0; i <= 2; ++i)
            cb.reportPrepareProgress(i, 2);
    if (cb.reportLabelTimeEstimate)
        cb.reportLabelTimeEstimate(estimate);
    // With 4 steps, abort is asked four times, each time before progress 1/4 to 4/4 is reported.
    // An abort at the first question therefore reports no label progress, and a cancel after the
    // last question no longer stops the burn.
    for (int k = 1; k <= steps; ++k) {
        if (cb.abortLabel && cb.abortLabel() == 1) {
            if (cb.reportFinished)
                cb.reportFinished(LS_E_ABORTED);
            return LS_E_ABORTED;
        }
        if (cb.reportLabelProgress)
            cb.reportLabelProgress(k, steps);
        if (stepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
        // The lock is taken only for the log and a possible hold, then dropped again so that the
        // next callbacks run without it. A step is held after its progress was reported.
        lock.lock();
        sim().log.push_back("progress " + std::to_string(k));
        waitHeldStep(lock, k);
        lock.unlock();
    }
    // Comes before the label is written, so the return value tells whether the output was stored.
    if (cb.reportFinished)
        cb.reportFinished(LS_OK);
    lock.lock();
    // The session may have been destroyed while the lock was free, so it is looked up again.
    if (!find(session, Kind::Session))
        return LS_E_BAD_HANDLE;
    const Drive& d = sim().drives[index];
    // The resolution is turned from pixels per metre into dpi: 11811 * 0.0254 gives 299.9994.
    QJsonObject note{{QStringLiteral("drive"), QString::fromStdString(d.name)},
                     {QStringLiteral("mode"), labelMode},
                     {QStringLiteral("quality"), quality},
                     {QStringLiteral("optimization"), optimizationLevel},
                     {QStringLiteral("dpi"), ppm * 0.0254},
                     {QStringLiteral("width"), label.width()},
                     {QStringLiteral("height"), label.height()}};
    // Without a usable output folder the burn answers LS_E_WRONG_STATE and is not counted.
    if (!writeNote(sim().outputFolder, label, note))
        return LS_E_WRONG_STATE;
    ++sim().burns;
    return LS_OK;
}

LS_EXPORT int LS_DiscPrintSession_Destroy(LS_DiscPrintSessionHandle* session)
{
    ENTER("LS_DiscPrintSession_Destroy");
    return destroy(session, Kind::Session);
}

// ---- control entries for tests

LS_EXPORT int lssim_load_script(const char* path)
{
    // The control entries take the mutex directly instead of going through enter, so they are not
    // logged and cannot themselves be held or hang.
    std::lock_guard<std::mutex> lock(sim().mutex);
    const int loaded = path && loadLocked(sim(), QString::fromLocal8Bit(path)) ? 1 : 0;
    // A hanging call whose name the new script no longer names goes on.
    sim().changed.notify_all();
    return loaded;
}

// Takes effect from the next call of that name; null turns it off. A call already held stays held
// until the release or a script load.
LS_EXPORT void lssim_hold_call(const char* name)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    sim().holdCall = name ? name : "";
}

LS_EXPORT void lssim_hold_step(int step)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    sim().holdStep = step;
}

// Answers 1 at once if something is already held, and 0 when the time runs out. The usual order is
// to set the hold, start the work on another thread, wait here, look at the state, then release.
LS_EXPORT int lssim_wait_held(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(sim().mutex);
    return sim().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return sim().held; }) ? 1 : 0;
}

// Clears the hold settings along with the flag, so later calls of the same name run through, and
// also frees a hanging call.
LS_EXPORT void lssim_release(void)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    sim().held = false;
    sim().holdCall.clear();
    sim().holdStep = 0;
    sim().hang.clear();
    sim().changed.notify_all();
}

// Answers the size needed with the terminator, whatever was copied, so a call with a null buffer
// asks for the size. A log of just "progress 1" answers 12; a buffer of 8 then gets "progres" and
// the terminator.
LS_EXPORT size_t lssim_call_log(char* buffer, size_t size)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    std::string all;
    for (const std::string& line : sim().log)
        all += line + "\n";
    if (buffer && size > 0) {
        const size_t n = std::min(size - 1, all.size());
        std::memcpy(buffer, all.data(), n);
        buffer[n] = '\0';
    }
    return all.size() + 1;
}

LS_EXPORT void lssim_clear_log(void)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    sim().log.clear();
}

// Answers -1 for an unknown name. A script load resets trayOpens, burns and previews but not
// handles, so a handle left over from before the load still counts.
LS_EXPORT int lssim_counter(const char* name)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    const std::string n = name ? name : "";
    Simulator& s = sim();
    if (n == "handles")
        return int(s.handles.size());
    // Counts drives, not calls. "exclusive" includes a drive whose owning handle was destroyed
    // without a release.
    if (n == "trayLocks" || n == "exclusive") {
        int count = 0;
        for (const Drive& d : s.drives)
            count += n == "trayLocks" ? d.trayLocked : d.owner != nullptr;
        return count;
    }
    if (n == "trayOpens")
        return s.trayOpens;
    if (n == "burns")
        return s.burns;
    if (n == "previews")
        return s.previews;
    if (n == "hanging")
        return s.hanging;
    return -1;
}
