// The table a reference rasteriser (ref2d_8.bpd, ref2d_16.bpd, ref2d_24.bpd,
// ref2d_32.bpd) returns from its entry _REF2D_initLibrary. Shared by the
// rasteriser modules and the hosts that load them.
#ifndef KESTRIX_REF2D_H
#define KESTRIX_REF2D_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/ga2d.h"

#ifdef __cplusplus
extern "C" {
#endif

struct BPD_module;

// No size word: three words, the first written by the host. The rasteriser
// draws into the surface InitRasteriser gives it, calling beginAccess before
// it touches the framebuffer and endAccess (when not NULL) afterwards.
typedef struct REF2D_libraryExports {
    struct BPD_module *moduleHandle;             // 0: the host's handle of the loaded module
    void *(*GetFunctionGroup)(uint32_t group);   // 4: 5 GA_stateTable, 6 GA_renderTable, else NULL
    int32_t (*InitRasteriser)(const GA_drawTarget *target, void *framebuffer, int32_t bitsPerPixel,
                              GA_accessFunc beginAccess, GA_accessFunc endAccess); // 8: 1 done, 0 refused
} REF2D_libraryExports;

// The rasteriser's entry, called without arguments after each load.
typedef REF2D_libraryExports *(*REF2D_initLibraryFunc)(void);

#ifdef __cplusplus
}
static_assert(sizeof(REF2D_libraryExports) == 12, "REF2D_libraryExports is three words");
static_assert(offsetof(REF2D_libraryExports, GetFunctionGroup) == 4, "word 1");
static_assert(offsetof(REF2D_libraryExports, InitRasteriser) == 8, "word 2");
#endif

#endif
