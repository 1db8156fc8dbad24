/*
 * Turns an importer bundle on disk into a live plug-in instance and passes calls on to it. Loading
 * goes from the bundle's property list to a library path, then to a factory function looked up by
 * name, then from the factory's first interface to the importer interface, which is the one kept.
 * Import calls and the final release both go through that instance's function table, so the
 * library's code has to stay mapped for as long as the object lives.
 */
#include "kit/foundation/MDImporter.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <dlfcn.h>

namespace kit {

namespace {

constexpr char kExecutableKey[] = "CFBundleExecutable";
constexpr char kPlugInTypesKey[] = "CFPlugInTypes";
constexpr char kPlugInFactoriesKey[] = "CFPlugInFactories";

} // namespace

std::unique_ptr<MDImporter> MDImporter::load(const QString& bundlePath, QString* error)
{
    // Each failing step returns through here, so a null result comes with a message naming the
    // bundle whenever the caller passed an error pointer.
    auto fail = [&](const QString& why) -> std::unique_ptr<MDImporter> {
        if (error)
            *error = QStringLiteral("Cannot load the importer %1: %2").arg(bundlePath, why);
        return nullptr;
    };
    const std::shared_ptr<Bundle> bundle = Bundle::bundleWithPath(bundlePath);
    if (!bundle)
        return fail(QStringLiteral("no such bundle"));
    const QVariantMap& info = bundle->infoDictionary();
    const QString libraryName = info.value(QLatin1String(kExecutableKey)).toString();
    const QString libraryPath = QDir(bundle->bundlePath()).filePath(libraryName);
    // The name must be a single path component, and the file it resolves to must still lie in the
    // bundle: a symbolic link leading out of it is refused before any code is loaded.
    if (!Paths::isValidName(libraryName) || !Paths::isUnder(libraryPath, bundle->bundlePath())
        || !QFileInfo(libraryPath).isFile())
        return fail(QStringLiteral("no library named by \"%1\"").arg(QLatin1String(kExecutableKey)));

    // The first factory of the importer type whose function is named.
    const QVariantList factories = info.value(QLatin1String(kPlugInTypesKey)).toMap().value(QLatin1String(kMDImporterTypeID)).toList();
    const QVariantMap functions = info.value(QLatin1String(kPlugInFactoriesKey)).toMap();
    std::optional<PlugInUUID> factoryID;
    QString functionName;
    for (const QVariant& f : factories) {
        factoryID = PlugInUUID::fromString(f.toString());
        functionName = functions.value(f.toString()).toString();
        if (factoryID && !functionName.isEmpty())
            break;
        // Keeps a rejected last entry from passing the check after the loop. With factories A and
        // B and a function named only for B, A is reset here and B ends the loop.
        factoryID.reset();
    }
    if (!factoryID)
        return fail(QStringLiteral("no factory for the importer type"));

    // RTLD_NOW makes unresolved symbols fail here, not in the middle of an import; RTLD_LOCAL
    // keeps the plug-in's symbols out of other libraries' lookups.
    void* library = dlopen(QFile::encodeName(Paths::resolvedPath(libraryPath)).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        return fail(QString::fromLocal8Bit(text ? text : "the library does not load"));
    }
    auto factory = reinterpret_cast<MDImporterFactoryFunction>(dlsym(library, functionName.toUtf8().constData()));
    if (!factory)
        return fail(QStringLiteral("no factory function %1").arg(functionName));
    const PlugInUUID type = *PlugInUUID::fromString(QLatin1String(kMDImporterTypeID));
    void* unknown = factory(nullptr, &type);
    if (!unknown)
        return fail(QStringLiteral("the factory made no instance"));
    auto* unknownTable = *static_cast<MDImporterInterfaceStruct**>(unknown);
    void* instance = nullptr;
    const HRESULT result = unknownTable->QueryInterface(unknown, *PlugInUUID::fromString(QLatin1String(kMDImporterInterfaceID)), &instance);
    // The interface holds its own reference; the factory's goes.
    unknownTable->Release(unknown);
    if (result != S_OK || !instance)
        return fail(QStringLiteral("the instance has no importer interface"));
    return std::unique_ptr<MDImporter>(new MDImporter(library, instance, *factoryID));
}

MDImporter::~MDImporter()
{
    table()->Release(instance_);
}

bool MDImporter::importFile(const QString& path, MDAttributes& attributes, const QString& contentType) const
{
    return table()->ImporterImportData(instance_, &attributes, contentType, path);
}

void* MDImporter::symbol(const char* name) const
{
    return dlsym(library_, name);
}

} // namespace kit
