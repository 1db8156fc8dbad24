// The desktop-search importer of designs: every entry has C linkage and is
// exported, so that a host finds the factory by the name its Info.plist gives
// and can call the others by name as well.
//
// A design is a package folder holding "data.xml" or a gzip tar archive whose
// "design" folder holds it; data.xml's top-level QueryText element carries all
// the design's text as RTF. The importer reads it in its own process, with its
// own copy of the XML reader, and shares nothing else with the application.
#pragma once

#include "kit/foundation/MDImporter.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#define QUILLMARK_SPOTLIGHT_EXPORT extern "C" __attribute__((visibility("default")))

// One importer instance; the fields in this order.
struct MetadataImporterPluginType {
    const kit::MDImporterInterfaceStruct* conduitInterface;
    std::optional<kit::PlugInUUID> factoryID;
    std::int32_t refCount;
};

// The factory's UUID, as the bundle's Info.plist names it.
inline constexpr char kQuillmarkSpotlightFactoryID[] = "3DC46B00-99E8-4BD8-9A0C-2461C08C4BB2";

QUILLMARK_SPOTLIGHT_EXPORT void* MetadataImporterPluginFactory(void* allocator, const kit::PlugInUUID* typeID);
QUILLMARK_SPOTLIGHT_EXPORT MetadataImporterPluginType* AllocMetadataImporterPluginType(const kit::PlugInUUID* inFactoryID);
QUILLMARK_SPOTLIGHT_EXPORT void DeallocMetadataImporterPluginType(MetadataImporterPluginType* thisInstance);
QUILLMARK_SPOTLIGHT_EXPORT kit::HRESULT MetadataImporterQueryInterface(void* thisInstance, kit::PlugInUUID iid, void** ppv);
QUILLMARK_SPOTLIGHT_EXPORT std::uint32_t MetadataImporterPluginAddRef(void* thisInstance);
QUILLMARK_SPOTLIGHT_EXPORT std::uint32_t MetadataImporterPluginRelease(void* thisInstance);

QUILLMARK_SPOTLIGHT_EXPORT bool GetMetadataForFile(void* thisInterface, kit::MDAttributes* attributes,
                                                   const QString& contentTypeUTI, const QString& pathToFile);
QUILLMARK_SPOTLIGHT_EXPORT std::optional<QString> UnwrapContentForFile(const QString& path);
QUILLMARK_SPOTLIGHT_EXPORT std::optional<QString> UnwrappedXMLContentFrom(const QByteArray& data);
QUILLMARK_SPOTLIGHT_EXPORT std::optional<QByteArray> dataFromCompressedFileAtPath(const QString& path);
QUILLMARK_SPOTLIGHT_EXPORT QString tarTaskName();
