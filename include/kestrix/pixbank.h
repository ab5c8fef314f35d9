// Records of the framebuffer graphics kit that a host hands it: the file
// services and the host-loaded VBE/AF driver services. The configuration
// front end hands config.bpd a table in the same layout. Shared by hosts
// and modules: the layout is fixed to the byte.
#ifndef KESTRIX_PIXBANK_H
#define KESTRIX_PIXBANK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The kit's CRTC block (VBE 3.0 layout); only passed by address here.
typedef struct PB_crtcInfo PB_crtcInfo;

// Every slot is a cdecl function; slot k is at offset 4 + 4k. A file handle
// is the host's own (0 when the file cannot be opened); a driver is the
// header of a VBE/AF driver the host loaded itself.
// The type and a host's static instance may share the name; host code names
// the type as `struct PB_driverFileHooks`.
struct PB_driverFileHooks {
    uint32_t structSize;                                     // 0: 0x20
    void *(*OpenFile)(const char *path);                     // 4: slot 0
    uint32_t (*FileSize)(void *handle);                      // 8: slot 1
    uint32_t (*ReadFile)(void *handle, void *buffer, uint32_t size); // 12: slot 2
    void (*CloseFile)(void *handle);                         // 16: slot 3
    void *(*FindLoadedDriver)(int32_t device);               // 20: slot 4
    int32_t (*SetModeForHost)(void *driver, int32_t mode, int32_t virtualX, int32_t virtualY,
                              int32_t *bytesPerLine, int32_t numBuffers, PB_crtcInfo *crtc); // 24: slot 5
    void (*RestoreTextForHost)(void *driver);                // 28: slot 6
};

#define PB_DRIVER_FILE_HOOKS_SIZE 0x20u

#ifdef __cplusplus
}
static_assert(sizeof(PB_driverFileHooks) == PB_DRIVER_FILE_HOOKS_SIZE, "PB_driverFileHooks is 32 bytes");
static_assert(offsetof(PB_driverFileHooks, OpenFile) == 0x04 && offsetof(PB_driverFileHooks, FileSize) == 0x08 &&
                  offsetof(PB_driverFileHooks, ReadFile) == 0x0C && offsetof(PB_driverFileHooks, CloseFile) == 0x10 &&
                  offsetof(PB_driverFileHooks, FindLoadedDriver) == 0x14 &&
                  offsetof(PB_driverFileHooks, SetModeForHost) == 0x18 &&
                  offsetof(PB_driverFileHooks, RestoreTextForHost) == 0x1C,
              "PB_driverFileHooks slots");
#endif

#endif
