/* The direct-to-disc library's C interface as the plug-in calls it: opaque
 * handles, int results (1 is success, every other value a failure code).
 * The plug-in never links the library; it resolves every entry by name at
 * load (LSLibrary). The simulator in simulator/ implements the same calls.
 */
#ifndef QUILLMARK_LS_INTERFACE_H
#define QUILLMARK_LS_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* LS_DiscPrintMgrHandle;
typedef void* LS_EnumDiscPrintersHandle;
typedef void* LS_DiscPrinterHandle;
typedef void* LS_DiscPrintSessionHandle;

/* Result codes the plug-in treats specially. */
enum {
    LS_OK = 1,
    LS_E_TRAY = 517,            /* 0x205: tray could not be closed, locked or read */
    LS_E_CANNOT_READ_MEDIA = 520,
    LS_E_DRIVE_IN_USE = 527,    /* 0x20F: another program holds the drive */
    LS_E_UPDATE_555 = 555,
    LS_E_UPDATE_556 = 556,
    LS_E_UPDATE_558 = 558,
    LS_E_UPDATE_564 = 564,
    LS_E_UPDATE_567 = 567,
    LS_E_UPDATE_569 = 569,
    LS_E_UPDATE_571 = 571,
    LS_E_TRAY_573 = 573,
    LS_E_BAD_HANDLE = 4100,     /* 0x1004 */
    LS_E_ABORTED = 4101,        /* 0x1005: the abort callback asked to stop */
    LS_E_BAD_ARGUMENT = 4102,   /* 0x1006: a bitmap or argument that does not check */
    LS_E_WRONG_STATE = 4103,    /* 0x1007: tray or exclusive use not as the call needs */
    LS_E_NO_MEDIA = 4114        /* 0x1012 */
};

/* What GetCurrentMedia fills in. The media version is the signed 16-bit
 * field at byte 8. */
typedef struct LS_MediaInformation {
    uint32_t recordSize;
    uint32_t mediaType;
    int16_t mediaVersion;
    int16_t reserved;
    uint32_t discSize;
    uint32_t flags;
} LS_MediaInformation;

/* The progress callbacks, called on the thread that runs PrintDisc, in
 * this order in the record. */
typedef struct LS_PrintCallbacks {
    int (*abortLabel)(void);                                 /* 1 stops the burn */
    void (*reportPrepareProgress)(long current, long final);
    void (*reportLabelProgress)(long current, long final);
    void (*reportFinished)(int status);
    int (*reportLabelTimeEstimate)(long seconds);
} LS_PrintCallbacks;

/* Every entry, as X(name, parameters); each answers an int. LSLibrary resolves them all. */
#define LS_INTERFACE_CALLS(X)                                                                       \
    X(LS_DiscPrintMgr_Create, (LS_DiscPrintMgrHandle * manager))                                   \
    X(LS_DiscPrintMgr_EnumDiscPrinters, (LS_DiscPrintMgrHandle manager, LS_EnumDiscPrintersHandle * enumerator)) \
    X(LS_EnumDiscPrinters_Count, (LS_EnumDiscPrintersHandle enumerator, int* count))               \
    X(LS_EnumDiscPrinters_Item, (LS_EnumDiscPrintersHandle enumerator, int index, LS_DiscPrinterHandle* drive)) \
    X(LS_DiscPrinter_Validate, (LS_DiscPrinterHandle drive))                                        \
    X(LS_DiscPrinter_GetPrinterDisplayNameSize, (LS_DiscPrinterHandle drive, unsigned* size))       \
    X(LS_DiscPrinter_GetPrinterDisplayName, (LS_DiscPrinterHandle drive, char* buffer))             \
    X(LS_DiscPrinter_GetPrinterProductNameSize, (LS_DiscPrinterHandle drive, unsigned* size))       \
    X(LS_DiscPrinter_GetPrinterProductName, (LS_DiscPrinterHandle drive, char* buffer))             \
    X(LS_DiscPrinter_GetPrinterVendorNameSize, (LS_DiscPrinterHandle drive, unsigned* size))        \
    X(LS_DiscPrinter_GetPrinterVendorName, (LS_DiscPrinterHandle drive, char* buffer))              \
    X(LS_DiscPrinter_GetPrinterPathSize, (LS_DiscPrinterHandle drive, unsigned* size))              \
    X(LS_DiscPrinter_GetPrinterPath, (LS_DiscPrinterHandle drive, char* buffer))                    \
    X(LS_DiscPrinter_GetCurrentMedia, (LS_DiscPrinterHandle drive, int optimizationLevel, LS_MediaInformation* media)) \
    X(LS_DiscPrinter_Destroy, (LS_DiscPrinterHandle * drive))                                       \
    X(LS_EnumDiscPrinters_Destroy, (LS_EnumDiscPrintersHandle * enumerator))                        \
    X(LS_DiscPrintMgr_Destroy, (LS_DiscPrintMgrHandle * manager))                                   \
    X(LS_GetUpdateShellCommandSize, (unsigned* size))                                               \
    X(LS_GetUpdateShellCommand, (char* buffer))                                                     \
    X(LS_LastChanceCleanup, (void))                                                                 \
    X(LS_DiscPrinter_AddExclusiveUse, (LS_DiscPrinterHandle drive))                                 \
    X(LS_DiscPrinter_ReleaseExclusiveUse, (LS_DiscPrinterHandle drive))                             \
    X(LS_DiscPrinter_CloseDriveTray, (LS_DiscPrinterHandle drive))                                  \
    X(LS_DiscPrinter_LockDriveTray, (LS_DiscPrinterHandle drive))                                   \
    X(LS_DiscPrinter_UnlockDriveTray, (LS_DiscPrinterHandle drive))                                 \
    X(LS_DiscPrinter_OpenDriveTray, (LS_DiscPrinterHandle drive))                                   \
    X(LS_DiscPrinter_OpenPrintSession, (LS_DiscPrinterHandle drive, LS_DiscPrintSessionHandle* session)) \
    X(LS_DiscPrinter_GetPrintResolution, (LS_DiscPrinterHandle drive, int quality, int optimizationLevel, int* resolution)) \
    X(LS_DiscPrintSession_SetProgressCallback, (LS_DiscPrintSessionHandle session, const LS_PrintCallbacks* callbacks)) \
    X(LS_DiscPrintSession_PrintPreview, (LS_DiscPrintSessionHandle session, int reserved1, int labelMode, int reserved2, \
        int quality, int optimizationLevel, const void* header, size_t headerLength, const void* pixels, size_t pixelLength, \
        const char* path, int reserved3, int width, int height, int reserved4))                      \
    X(LS_DiscPrintSession_PrintDisc, (LS_DiscPrintSessionHandle session, int reserved1, int labelMode, int reserved2, \
        int quality, int optimizationLevel, const void* header, size_t headerLength, const void* pixels, size_t pixelLength)) \
    X(LS_DiscPrintSession_Destroy, (LS_DiscPrintSessionHandle * session))

#define LS_DECLARE_CALL(name, params) int name params;
LS_INTERFACE_CALLS(LS_DECLARE_CALL)
#undef LS_DECLARE_CALL

#ifdef __cplusplus
}
#endif

#endif
