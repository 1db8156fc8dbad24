// Loading the code of plug-in bundles (see Bundle.h).
#include "kit/foundation/Bundle.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

constexpr char kBundleExtension[] = ".bundle";
constexpr char kExecutableKey[] = "CFBundleExecutable";
constexpr char kPrincipalClassKey[] = "NSPrincipalClass";
// A table this long is no table of ours.
constexpr unsigned kMaxClasses = 4096;

struct PlugInRegistry {
    std::mutex mutex;
    QString folderOverride;
    // File name ("<Name>.bundle") to the bundle made for it; null for a
    // bundle that failed, so it is not tried again.
    QHash<QString, std::shared_ptr<Bundle>> bundles;
};

PlugInRegistry& registry()
{
    static PlugInRegistry r;
    return r;
}

// Why the file or folder must not give code to this process: another owner
// than root or the user, or writable by group or others. A folder above the
// plug-ins folder may be writable by others when it is sticky (as /tmp),
// where nobody can rename or remove what is not theirs. Empty when it may.
QString untrustedBecause(const QString& path, bool stickyMayBeShared = false)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("cannot be examined");
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(stickyMayBeShared && (st.st_mode & S_ISVTX)))
        return QStringLiteral("writable by group or others");
    return {};
}

bool refuse(const QString& path, const QString& why)
{
    log(QStringLiteral("Refused plug-in %1: %2").arg(path, why));
    return false;
}

// The library, its bundle, every folder up to the plug-ins folder, and every
// folder above it up to the root (the rule ssh applies to its own files):
// whoever can change or replace any of them could put code into every
// process that loads the bundle.
bool trustedForCode(const QString& libraryPath, const QString& bundlePath, const QString& plugInsFolder)
{
    const QString root = QDir::cleanPath(Paths::resolvedPath(plugInsFolder));
    QStringList chain{Paths::resolvedPath(libraryPath)};
    QString folder = QDir::cleanPath(Paths::resolvedPath(bundlePath));
    chain << folder;
    if (!root.isEmpty() && folder.startsWith(root + QLatin1Char('/'))) {
        while (folder.size() > root.size()) {
            folder = QFileInfo(folder).path();
            chain << folder;
        }
    }
    for (const QString& path : chain) {
        if (const QString why = untrustedBecause(path); !why.isEmpty())
            return refuse(path, why);
    }
    while (folder.startsWith(QLatin1Char('/')) && folder != QLatin1String("/")) {
        folder = QFileInfo(folder).path();
        if (const QString why = untrustedBecause(folder, true); !why.isEmpty())
            return refuse(folder, why);
    }
    return true;
}

} // namespace

BundleObject::~BundleObject() = default;

std::unique_ptr<BundleObject> BundleClass::make() const
{
    return std::unique_ptr<BundleObject>(make_ ? make_() : nullptr);
}

QString Bundle::builtInPlugInsFolder()
{
    PlugInRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.folderOverride.isEmpty() ? Paths::builtInPlugInsFolder() : r.folderOverride;
}

void Bundle::setBuiltInPlugInsFolderForTesting(const QString& folder)
{
    PlugInRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.folderOverride = folder;
    r.bundles.clear();
}

std::shared_ptr<Bundle> Bundle::builtInPlugIn(const QString& name)
{
    QString fileName = name;
    if (!fileName.endsWith(QLatin1String(kBundleExtension)))
        fileName += QLatin1String(kBundleExtension);
    if (!Paths::isValidName(fileName) || fileName.size() == int(sizeof kBundleExtension) - 1) {
        log(QStringLiteral("Refused plug-in name: %1").arg(name));
        return nullptr;
    }
    const QString folder = builtInPlugInsFolder();
    PlugInRegistry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.bundles.constFind(fileName);
        if (it != r.bundles.constEnd())
            return it.value();
    }
    const QString path = QDir(folder).filePath(fileName);
    std::shared_ptr<Bundle> bundle;
    if (!Paths::isUnder(path, folder)) {
        log(QStringLiteral("Refused plug-in outside the plug-ins folder: %1").arg(fileName));
    } else if (!(bundle = bundleWithPath(path))) {
        log(QStringLiteral("Failed loading: %1").arg(path));
    } else if (!bundle->load()) {
        bundle.reset();
    }
    std::lock_guard lock(r.mutex);
    // Another thread may have made it meanwhile; the first one stays.
    auto it = r.bundles.constFind(fileName);
    if (it != r.bundles.constEnd())
        return it.value();
    r.bundles.insert(fileName, bundle);
    return bundle;
}

bool Bundle::load()
{
    std::lock_guard lock(codeMutex_);
    if (codeState_ != CodeState::NotTried)
        return codeState_ == CodeState::Loaded;
    codeState_ = CodeState::Failed;
    const QVariant executable = info_.value(QLatin1String(kExecutableKey));
    const QString libraryName = executable.typeId() == QMetaType::QString ? executable.toString() : QString();
    if (!Paths::isValidName(libraryName)) {
        log(QStringLiteral("Failed loading: %1: no valid \"%2\"").arg(path_, QLatin1String(kExecutableKey)));
        return false;
    }
    const QString libraryPath = QDir(path_).filePath(libraryName);
    if (!Paths::isUnder(libraryPath, path_) || !QFileInfo(libraryPath).isFile()) {
        log(QStringLiteral("Failed loading: %1: no library %2").arg(path_, libraryName));
        return false;
    }
    if (!trustedForCode(libraryPath, path_, builtInPlugInsFolder()))
        return false;
    // The library stays loaded for the rest of the process: objects it made
    // may outlive any owner of the bundle.
    void* handle = dlopen(QFile::encodeName(Paths::resolvedPath(libraryPath)).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        log(QStringLiteral("Failed loading: %1: %2").arg(libraryPath, QString::fromLocal8Bit(error ? error : "")));
        return false;
    }
    auto entry = reinterpret_cast<BundleClassTableFunction>(dlsym(handle, kBundleClassTableSymbol));
    if (!entry) {
        log(QStringLiteral("Failed loading: %1: no class table").arg(libraryPath));
        dlclose(handle);
        return false;
    }
    const BundleClassTable* table = entry();
    if (!table || table->abiVersion != kBundleABIVersion || table->count > kMaxClasses
        || (table->count > 0 && !table->entries)) {
        log(QStringLiteral("Failed loading: %1: unusable class table").arg(libraryPath));
        // Left loaded: its entry has run, and may have left state behind.
        return false;
    }
    std::vector<BundleClass> classes;
    for (unsigned i = 0; i < table->count; ++i) {
        const BundleClassEntry& e = table->entries[i];
        if (!e.name || !e.make) {
            log(QStringLiteral("Failed loading: %1: unusable class table").arg(libraryPath));
            return false;
        }
        classes.emplace_back(QString::fromUtf8(e.name), e.make);
    }
    classes_ = std::move(classes);
    codeState_ = CodeState::Loaded;
    return true;
}

bool Bundle::isLoaded() const
{
    std::lock_guard lock(codeMutex_);
    return codeState_ == CodeState::Loaded;
}

const BundleClass* Bundle::classNamed(const QString& name)
{
    if (!load())
        return nullptr;
    std::lock_guard lock(codeMutex_);
    for (const BundleClass& c : classes_)
        if (c.name() == name)
            return &c;
    return nullptr;
}

const BundleClass* Bundle::principalClass()
{
    if (!load())
        return nullptr;
    const QVariant principal = info_.value(QLatin1String(kPrincipalClassKey));
    if (principal.typeId() == QMetaType::QString && !principal.toString().isEmpty())
        return classNamed(principal.toString());
    std::lock_guard lock(codeMutex_);
    return classes_.empty() ? nullptr : &classes_.front();
}

QStringList Bundle::classNames()
{
    QStringList names;
    if (!load())
        return names;
    std::lock_guard lock(codeMutex_);
    for (const BundleClass& c : classes_)
        names << c.name();
    return names;
}

} // namespace kit
