// The importer's plug-in object: factory, interface query and reference
// counting, in the form every importer host expects.
#include "plugins/spotlight/QuillmarkSpotlight.h"

#include "kit/foundation/PlugInInstances.h"

#include <cstdlib>
#include <new>

namespace {

// The one interface table every instance points at.
const kit::MDImporterInterfaceStruct kImporterInterface = {
    nullptr,
    MetadataImporterQueryInterface,
    MetadataImporterPluginAddRef,
    MetadataImporterPluginRelease,
    GetMetadataForFile,
};

// The constants are well formed, so fromString cannot fail on them.
kit::PlugInUUID uuid(const char* text)
{
    return *kit::PlugInUUID::fromString(QLatin1String(text));
}

} // namespace

// The new instance starts with one reference, which belongs to the caller. The factory is told of
// the instance only when an ID is given, and the stored ID lets deallocation undo exactly that.
MetadataImporterPluginType* AllocMetadataImporterPluginType(const kit::PlugInUUID* inFactoryID)
{
    void* memory = std::malloc(sizeof(MetadataImporterPluginType));
    if (!memory)
        return nullptr;
    // The optional member needs real construction, hence placement new in the malloc block;
    // deallocation pairs it with an explicit destructor call and free.
    auto* instance = new (memory) MetadataImporterPluginType{&kImporterInterface, std::nullopt, 1};
    if (inFactoryID) {
        instance->factoryID = *inFactoryID;
        kit::PlugInInstances::addInstanceForFactory(*inFactoryID);
    }
    return instance;
}

void DeallocMetadataImporterPluginType(MetadataImporterPluginType* thisInstance)
{
    if (!thisInstance)
        return;
    // Copied out first, because the field dies with the instance and the ID is still needed
    // afterwards.
    const std::optional<kit::PlugInUUID> factoryID = thisInstance->factoryID;
    thisInstance->~MetadataImporterPluginType();
    std::free(thisInstance);
    if (factoryID)
        kit::PlugInInstances::removeInstanceForFactory(*factoryID);
}

kit::HRESULT MetadataImporterQueryInterface(void* thisInstance, kit::PlugInUUID iid, void** ppv)
{
    if (iid == uuid(kit::kMDImporterInterfaceID) || iid == uuid(kit::IUnknownUUID)) {
        // Success hands out another reference: a fresh instance goes from 1 to 2 and then needs
        // two releases. The interface pointer is the instance itself, whose first field is the
        // function table.
        static_cast<MetadataImporterPluginType*>(thisInstance)->conduitInterface->AddRef(thisInstance);
        *ppv = thisInstance;
        return kit::S_OK;
    }
    *ppv = nullptr;
    return kit::E_NOINTERFACE;
}

std::uint32_t MetadataImporterPluginAddRef(void* thisInstance)
{
    auto* instance = static_cast<MetadataImporterPluginType*>(thisInstance);
    return std::uint32_t(++instance->refCount);
}

std::uint32_t MetadataImporterPluginRelease(void* thisInstance)
{
    auto* instance = static_cast<MetadataImporterPluginType*>(thisInstance);
    // The new count is kept in a local because the instance may not be read once it is freed.
    const std::int32_t count = --instance->refCount;
    if (count == 0) {
        DeallocMetadataImporterPluginType(instance);
        return 0;
    }
    return std::uint32_t(count);
}

// Answers only for the importer type; a null or different type gets null. The allocator is not
// used, and the caller gives up the returned reference through Release.
void* MetadataImporterPluginFactory(void* allocator, const kit::PlugInUUID* typeID)
{
    if (!typeID || *typeID != uuid(kit::kMDImporterTypeID))
        return nullptr;
    const kit::PlugInUUID factoryID = uuid(kQuillmarkSpotlightFactoryID);
    return AllocMetadataImporterPluginType(&factoryID);
}
