// The graphics library's side of the module boundary: the export table that
// graphics.bpd's _GA_initLibrary returns, and the small tables the host
// hands it. Shared by the library and the hosts' import layer; every slot is
// a cdecl function, packed little-endian, 32-bit.
#ifndef KESTRIX_GALIB_H
#define KESTRIX_GALIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PM_serviceTable;
typedef struct GA_deviceHeader GA_deviceHeader;

// The graphics library's export table. The host checks structSize (at least
// GA_LIBRARY_EXPORTS_SIZE, compared unsigned) and keeps a copy of the first
// GA_LIBRARY_EXPORTS_SIZE bytes; later bytes are the library's own.
typedef struct GA_libraryExports {
    uint32_t structSize;                           // 0
    int32_t (*ErrorCode)(void);                    // 4: slot 0, status of the last library operation
    const char *(*ErrorText)(int32_t status);      // 8: slot 1
    int32_t (*ReservedEntry)(int32_t value);       // 12: slot 2
    int32_t (*DeviceCount)(void);                  // 16: slot 3
    GA_deviceHeader *(*OpenDevice)(int32_t index); // 20: slot 4, 0 on failure
    int32_t (*SelectDevice)(int32_t index);        // 24: slot 5
    void (*CloseDevice)(GA_deviceHeader *device);  // 28: slot 6
} GA_libraryExports;

#define GA_LIBRARY_EXPORTS_SIZE 32u

// A size-prefixed import table with nothing in it but its size.
typedef struct BPD_importTable {
    uint32_t structSize; // 0: 4
} BPD_importTable;

// The host's hooks for the graphics library: one, which answers 0. The type
// and the host's static instance share the name; code names the type as
// `struct GA_hostHooks`.
struct GA_hostHooks {
    uint32_t structSize;          // 0: 8
    int32_t (*GA_hostHook)(void); // 4
};

// graphics.bpd's entry "_GA_initLibrary": the configuration directory with a
// trailing slash, the path the library was loaded from, the portability
// service table, the empty import table and the host hooks. The result stays
// valid while the process runs; NULL when the library cannot initialise.
typedef GA_libraryExports *(*GA_initLibraryFunc)(const char *configDir, const char *modulePath,
                                                 const struct PM_serviceTable *services,
                                                 const BPD_importTable *imports, const struct GA_hostHooks *hooks);

#ifdef __cplusplus
}
static_assert(sizeof(void *) == 4, "the module boundary is 32-bit");
static_assert(sizeof(GA_libraryExports) == GA_LIBRARY_EXPORTS_SIZE, "GA_libraryExports is 32 bytes");
static_assert(offsetof(GA_libraryExports, ErrorCode) == 4, "slot 0");
static_assert(offsetof(GA_libraryExports, ErrorText) == 8, "slot 1");
static_assert(offsetof(GA_libraryExports, ReservedEntry) == 12, "slot 2");
static_assert(offsetof(GA_libraryExports, DeviceCount) == 16, "slot 3");
static_assert(offsetof(GA_libraryExports, OpenDevice) == 20, "slot 4");
static_assert(offsetof(GA_libraryExports, SelectDevice) == 24, "slot 5");
static_assert(offsetof(GA_libraryExports, CloseDevice) == 28, "slot 6");
static_assert(sizeof(BPD_importTable) == 4, "BPD_importTable is its size word");
static_assert(sizeof(struct GA_hostHooks) == 8, "GA_hostHooks is 8 bytes");
static_assert(offsetof(struct GA_hostHooks, GA_hostHook) == 4, "the hook");
#endif

#endif
