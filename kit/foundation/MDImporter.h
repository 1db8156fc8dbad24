// Desktop-search importers: the plug-in interface an importer bundle
// implements, and the host side that loads one as a metadata server does.
//
// An importer bundle is a folder holding "Info.plist" and a shared library.
// The Info.plist names the library ("CFBundleExecutable"), the factories for
// the importer type ("CFPlugInTypes": type UUID to a list of factory UUIDs)
// and each factory's exported function ("CFPlugInFactories": factory UUID to
// the function name). The factory, given the importer type, answers a new
// instance whose first field points at its interface table; the instance is
// asked for the importer interface, and its import function fills the
// attributes of one file.
#pragma once

#include "kit/foundation/PlugInUUID.h"

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>

namespace kit {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);

// The published identifiers.
inline constexpr char kMDImporterTypeID[] = "8B08C4BF-415B-11D8-B3F9-0003936726FC";
inline constexpr char kMDImporterInterfaceID[] = "6EBC27C4-899C-11D8-84AE-0003936726FC";
inline constexpr char IUnknownUUID[] = "00000000-0000-0000-C000-000000000046";

// The attributes an importer fills, by their keys.
using MDAttributes = QVariantMap;
inline constexpr char kMDItemTitle[] = "kMDItemTitle";
inline constexpr char kMDItemTextContent[] = "kMDItemTextContent";

// The interface table, slot by slot; an instance's first field points at it.
struct MDImporterInterfaceStruct {
    void* _reserved;
    HRESULT (*QueryInterface)(void* thisPointer, PlugInUUID iid, void** ppv);
    std::uint32_t (*AddRef)(void* thisPointer);
    std::uint32_t (*Release)(void* thisPointer);
    bool (*ImporterImportData)(void* thisInterface, MDAttributes* attributes, const QString& contentTypeUTI,
                               const QString& pathToFile);
};

// A factory function as the Info.plist names it.
using MDImporterFactoryFunction = void* (*)(void* allocator, const PlugInUUID* typeID);

// One importer instance, loaded from its bundle.
class MDImporter {
public:
    // Loads the bundle's library, calls the factory for the importer type and
    // asks the instance for the importer interface. Null, with *error set,
    // when any step fails. The library stays loaded for the process.
    static std::unique_ptr<MDImporter> load(const QString& bundlePath, QString* error = nullptr);
    // Releases the instance.
    ~MDImporter();
    MDImporter(const MDImporter&) = delete;
    MDImporter& operator=(const MDImporter&) = delete;

    // The import call of the interface: fills `attributes` for the file.
    bool importFile(const QString& path, MDAttributes& attributes, const QString& contentType = {}) const;

    // The factory the instance came from.
    PlugInUUID factoryID() const { return factoryID_; }
    // An exported symbol of the bundle's library; null when none.
    void* symbol(const char* name) const;

private:
    MDImporter(void* library, void* instance, PlugInUUID factoryID)
        : library_(library), instance_(instance), factoryID_(factoryID)
    {
    }
    const MDImporterInterfaceStruct* table() const { return *static_cast<MDImporterInterfaceStruct**>(instance_); }

    void* library_;
    void* instance_;
    PlugInUUID factoryID_;
};

} // namespace kit
