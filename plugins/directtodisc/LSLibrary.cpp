/*
 * Opens the direct-to-disc library, fills an LSLibrary's call members from it by name and keeps
 * the outcome, the object or null, for the whole process, so a caller gets either every call or
 * none.
 */
#include "plugins/directtodisc/LSLibrary.h"

#include "common/LSLibraryLocation.h"
#include "kit/foundation/Log.h"

#include <QFile>
#include <dlfcn.h>
#include <mutex>

const LSLibrary* LSLibrary::shared()
{
    static std::once_flag once;
    static const LSLibrary* library = nullptr;
    // A failed load is kept as well: later calls answer null without a second try, and threads
    // arriving during the load wait for its end.
    std::call_once(once, [] { library = load(LSLibraryLocation::path()); });
    return library;
}

const LSLibrary* LSLibrary::load(const QString& path)
{
    // RTLD_LOCAL: the library's names stay out of the process's namespace.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        kit::log(QStringLiteral("Direct-to-disc library %1 cannot be loaded: %2")
                     .arg(path, QString::fromLocal8Bit(::dlerror())));
        return nullptr;
    }
    auto* library = new LSLibrary;
    QString missing;
// Expands once for each entry of LS_INTERFACE_CALLS; just the first name not found is kept for the
// log.
#define LS_RESOLVE(name, params)                                                      \
    library->name = reinterpret_cast<int(*) params>(::dlsym(handle, #name));          \
    if (!library->name && missing.isEmpty())                                          \
        missing = QStringLiteral(#name);
    LS_INTERFACE_CALLS(LS_RESOLVE)
#undef LS_RESOLVE
    if (!missing.isEmpty()) {
        kit::log(QStringLiteral("Direct-to-disc library %1 lacks %2; direct-to-disc printing is off").arg(path, missing));
        delete library;
        // The handle stays open: a library once loaded is never unloaded.
        return nullptr;
    }
    return library;
}
