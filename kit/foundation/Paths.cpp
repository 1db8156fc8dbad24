/*
 * Works out where the program keeps its files and supplies the path and name checks that go with
 * them. Folders come from environment variables when these hold absolute paths, otherwise from
 * built-in defaults, and names given by callers are joined on only after isValidName accepts them.
 * Containment checks rest on resolvedPath, which follows symbolic links itself. The state kept
 * between calls is the private temporary folder, guarded by its mutex and tied to the process that
 * made it.
 */
#include "kit/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

constexpr char kAppFolderName[] = "quillmark";
constexpr char kSharedSubfolder[] = "Shared";
constexpr char kSystemSharedFolder[] = "/var/lib/quillmark";
constexpr char kScriptsSubpath[] = "quillmark/Scripts";
constexpr char kSettingsExtension[] = ".plist";
constexpr char kResourcesSubpath[] = "share/quillmark";
constexpr char kPlugInsSubpath[] = "lib/quillmark/PlugIns";
constexpr char kHelperScriptsSubpath[] = "lib/quillmark/Scripts";
constexpr char kTempFolderTemplate[] = "quillmark-XXXXXX";
// Counted in UTF-8 bytes, not characters.
constexpr int kMaxNameBytes = 255;
constexpr int kMaxSymlinks = 40;

// An environment variable that names an absolute path; XDG says relative
// values are to be ignored.
QString absoluteEnv(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // An unset variable reads as empty, which is not absolute, so callers see unset and relative
    // values alike as an empty result.
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString join(const QString& folder, const QString& name)
{
    // Needed when the folder is the root: "/" and "a" give "/a", which resolvedPath relies on as
    // it builds up from "/".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// The private temporary folder: made once per process, again when removed,
// and removed at exit by the process that made it (not by forked children).
struct TempFolder {
    std::mutex mutex;
    QString path;
    pid_t owner = 0;

    ~TempFolder()
    {
        if (!path.isEmpty() && owner == getpid())
            QDir(path).removeRecursively();
    }
};

TempFolder& tempFolder()
{
    static TempFolder folder;
    return folder;
}

bool isOwnPrivateFolder(const QString& path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    // lstat does not follow links, so a symbolic link put in the folder's place fails the
    // directory test. The mask refuses any right for group or others: 0700 passes, 0750 leaves
    // 0050 and fails.
    return lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
           && (st.st_mode & 0077) == 0;
}

} // namespace

QString Paths::homeFolder()
{
    const QString home = absoluteEnv("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return QStringLiteral("/");
}

QString Paths::configHome()
{
    const QString value = absoluteEnv("XDG_CONFIG_HOME");
    return value.isEmpty() ? join(homeFolder(), QStringLiteral(".config")) : value;
}

QString Paths::dataHome()
{
    const QString value = absoluteEnv("XDG_DATA_HOME");
    return value.isEmpty() ? join(homeFolder(), QStringLiteral(".local/share")) : value;
}

QString Paths::cacheHome()
{
    const QString value = absoluteEnv("XDG_CACHE_HOME");
    return value.isEmpty() ? join(homeFolder(), QStringLiteral(".cache")) : value;
}

QStringList Paths::dataDirs()
{
    QStringList dirs;
    const QStringList entries = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (QDir::isAbsolutePath(entry))
            dirs << QDir::cleanPath(entry);
    }
    // The defaults apply only when no absolute entry is left: "rel:/opt/share/" yields just
    // "/opt/share".
    if (dirs.isEmpty())
        dirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    return dirs;
}

QString Paths::userApplicationFolder()
{
    return join(dataHome(), QLatin1String(kAppFolderName));
}

QString Paths::userCacheFolder()
{
    return join(cacheHome(), QLatin1String(kAppFolderName));
}

bool Paths::makeUserFolders()
{
    // A failure is remembered but does not end the loop over the folders, so the remaining ones
    // are still tried.
    bool ok = true;
    // The settings live in the desktop's own folder, which is not ours to
    // change: only made when missing.
    const QString config = configHome();
    for (const QString& folder : {userApplicationFolder(), userCacheFolder(), config}) {
        const QByteArray n = QFile::encodeName(folder);
        struct stat st;
        if (::lstat(n.constData(), &st) != 0) {
            // Parents too, with the same mode: the modes are ours, not the mask's.
            QStringList missing;
            QString at = folder;
            // Climbs to the nearest existing ancestor; prepending puts parents first, the order
            // mkdir needs. If only /home/u exists, /home/u/.local/share gives .local, then
            // .local/share.
            while (!at.isEmpty() && at != QLatin1String("/") && ::lstat(QFile::encodeName(at).constData(), &st) != 0) {
                missing.prepend(at);
                at = QFileInfo(at).path();
            }
            for (const QString& make : std::as_const(missing)) {
                // EEXIST is no failure: another process may have made the folder since the lstat.
                if (::mkdir(QFile::encodeName(make).constData(), kOwnFolderMode) != 0 && errno != EEXIST) {
                    ok = false;
                    break;
                }
            }
            // The climb has overwritten st, which no longer describes this folder, so the checks
            // below must not run on it.
            continue;
        }
        // Links and other users' folders are left alone, since chmod would follow a link to its
        // target. The rest lose write access for group and others: 0775 becomes 0755.
        if (folder == config || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Made group-writable by an earlier version: nobody else may put
        // anything in the user's own folders.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(n.constData(), st.st_mode & 07755 & ~mode_t(S_IWGRP | S_IWOTH)) != 0)
            ok = false;
    }
    return ok;
}

QString Paths::sharedFolder()
{
    const QString configured = absoluteEnv("QUILLMARK_SYSTEM_DIR");
    if (!configured.isEmpty())
        return configured;
    const QString system = QLatin1String(kSystemSharedFolder);
    const QByteArray native = QFile::encodeName(system);
    struct stat st;
    // Adding entries to a folder takes both write and search permission; without them each user
    // falls back to a folder of their own.
    if (stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && access(native.constData(), W_OK | X_OK) == 0)
        return system;
    return join(userApplicationFolder(), QLatin1String(kSharedSubfolder));
}

QStringList Paths::systemScriptsFolders()
{
    QStringList folders;
    for (const QString& dir : dataDirs())
        folders << join(dir, QLatin1String(kScriptsSubpath));
    return folders;
}

QString Paths::settingsFile(const QString& bundleIdentifier)
{
    if (!isValidName(bundleIdentifier))
        return {};
    return join(configHome(), bundleIdentifier + QLatin1String(kSettingsExtension));
}

QString Paths::temporaryFolder()
{
    TempFolder& folder = tempFolder();
    std::lock_guard<std::mutex> guard(folder.mutex);
    // A forked child inherits the path but has another process id, so it makes its own folder. One
    // that was removed or opened to others is replaced too.
    if (!folder.path.isEmpty() && folder.owner == getpid() && isOwnPrivateFolder(folder.path))
        return folder.path;
    // mkdtemp makes the folder with mode 0700 under a name nobody could
    // have prepared in advance.
    QByteArray pattern = QFile::encodeName(join(QDir::tempPath(), QLatin1String(kTempFolderTemplate)));
    // mkdtemp writes the chosen name into the buffer, which is why the path is read back from it
    // below.
    if (!mkdtemp(pattern.data()))
        return {};
    // The owner test keeps a forked child from deleting the folder its parent still uses.
    if (!folder.path.isEmpty() && folder.owner == getpid())
        QDir(folder.path).removeRecursively(); // an unsafe leftover of ours, if anything is left
    folder.path = QFile::decodeName(pattern);
    folder.owner = getpid();
    return folder.path;
}

QString Paths::temporaryPath(const QString& name)
{
    if (!isValidName(name))
        return {};
    const QString folder = temporaryFolder();
    if (folder.isEmpty())
        return {};
    // Trailing X's are a placeholder only from three upwards: "page-XXXX" gets four random
    // characters, while "FAX" is kept as it is.
    int xs = 0;
    while (xs < name.size() && name.at(name.size() - 1 - xs) == QLatin1Char('X'))
        ++xs;
    if (xs < 3)
        return join(folder, name);
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QString stem = name.left(name.size() - xs);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = stem;
        // sizeof counts the terminating NUL, so one is subtracted to pick among the 62 characters
        // only.
        for (int i = 0; i < xs; ++i)
            candidate += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
        const QString path = join(folder, candidate);
        struct stat st;
        // Only ENOENT shows that the name is free; another error, such as a denied search, leaves
        // that unknown. The file itself is not created here.
        if (lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT)
            return path;
    }
    return {};
}

QString Paths::applicationPrefix()
{
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty())
        return QStringLiteral("/usr");
    QDir dir = QFileInfo(exe).absoluteDir();
    // From the folder of the executable to its parent: /opt/app/bin/tool gives /opt/app.
    dir.cdUp();
    return dir.absolutePath();
}

QString Paths::resourcesFolder()
{
    return join(applicationPrefix(), QLatin1String(kResourcesSubpath));
}

QString Paths::builtInPlugInsFolder()
{
    return join(applicationPrefix(), QLatin1String(kPlugInsSubpath));
}

QString Paths::helperScriptsFolder(const QString& kind)
{
    if (!isValidName(kind))
        return {};
    return join(join(applicationPrefix(), QLatin1String(kHelperScriptsSubpath)), kind);
}

bool Paths::isValidName(const QString& name)
{
    // Refusing a leading dot also rules out "." and "..", so a valid name cannot climb out of the
    // folder it is joined to.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c.unicode() == 0)
            return false;
    }
    // Both forms must fit because decomposing lengthens a name: "é" takes two bytes composed and
    // three decomposed, so a hundred of them grow from 200 to 300 and are refused.
    return name.toUtf8().size() <= kMaxNameBytes && canonicalName(name).toUtf8().size() <= kMaxNameBytes;
}

QString Paths::resolvedPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::isAbsolutePath(path) ? path : join(QDir::currentPath(), path);
    std::deque<QString> pending;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        pending.push_back(part);

    QString current = QStringLiteral("/");
    int links = 0;
    // `current` holds the part already resolved, `pending` the components still to walk. If
    // /a/link points to "../b", the walk reaches /a, queues ".." and "b", steps back to "/" and
    // ends at /b.
    while (!pending.empty()) {
        const QString part = pending.front();
        pending.pop_front();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // `current` is already free of links, so its textual parent is
            // the real parent.
            const int slash = current.lastIndexOf(QLatin1Char('/'));
            // At the root ".." stays at the root.
            current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
            continue;
        }
        const QString next = join(current, part);
        const QByteArray native = QFile::encodeName(next);
        struct stat st;
        // A component that lstat cannot find is taken as it stands, so paths that do not exist yet
        // resolve as well.
        if (lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // Links that point at each other would otherwise keep the loop going forever.
            if (++links > kMaxSymlinks)
                return {};
            // Some file systems report a link size of 0, hence the minimum. The extra byte exposes
            // truncation: a completely filled buffer may be cut short and is refused.
            QByteArray target(qMax<qint64>(st.st_size, 256) + 1, '\0');
            const ssize_t n = readlink(native.constData(), target.data(), target.size());
            if (n < 0 || n >= target.size())
                return {};
            target.truncate(n);
            const QString linked = QFile::decodeName(target);
            const QStringList linkedParts = linked.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            // Pushed in reverse so that they come off the front in order, ahead of what followed
            // the link. A relative target continues from `current`, which is still the folder
            // holding the link.
            for (auto it = linkedParts.rbegin(); it != linkedParts.rend(); ++it)
                pending.push_front(*it);
            if (linked.startsWith(QLatin1Char('/')))
                current = QStringLiteral("/");
            continue;
        }
        current = next;
    }
    return current;
}

bool Paths::isUnder(const QString& path, const QString& root, bool allowRoot)
{
    const QString p = resolvedPath(path);
    const QString r = resolvedPath(root);
    // A path that cannot be resolved counts as outside.
    if (p.isEmpty() || r.isEmpty())
        return false;
    if (p == r)
        return allowRoot;
    // Handled apart because appending a slash to "/" would give "//", which no resolved path
    // starts with.
    if (r == QLatin1String("/"))
        return true;
    // The added slash keeps /data/ab from passing as lying under /data/a.
    return p.startsWith(r + QLatin1Char('/'));
}

QString Paths::canonicalName(const QString& name)
{
    // Decomposed form, so an accented letter stored as one code point and the same letter with a
    // separate accent become identical.
    return name.normalized(QString::NormalizationForm_D);
}

int Paths::compareNames(const QString& a, const QString& b)
{
    // Ignores case as well as composition, so "Notes" and "notes" are the same name even where the
    // file system keeps them apart.
    return QString::compare(canonicalName(a), canonicalName(b), Qt::CaseInsensitive);
}

bool Paths::namesEqual(const QString& a, const QString& b)
{
    return compareNames(a, b) == 0;
}

} // namespace kit
