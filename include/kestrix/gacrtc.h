// The CRTC timing record of the graphics device interface: a complete mode
// timing that a host hands to SetVideoMode (with GA_MODE_USE_CRTC) and that
// the timing search and the CRTC database fill. Shared by hosts and modules;
// packed, 19 bytes, little-endian.
#ifndef KESTRIX_GACRTC_H
#define KESTRIX_GACRTC_H

#include <stddef.h>
#include <stdint.h>

// Bits of GA_crtcTimings.flags. Bit 0x04 (each line shown an extra two times)
// has no name of its own.
enum {
    GA_CRTC_INTERLACED = 0x01,
    GA_CRTC_DOUBLESCAN = 0x02,
    GA_CRTC_NEG_HSYNC = 0x08,
    GA_CRTC_NEG_VSYNC = 0x10
};

#pragma pack(push, 1)
typedef struct GA_crtcTimings {
    uint16_t hTotal;      // 0x00 pixels
    uint16_t hSyncStart;  // 0x02
    uint16_t hSyncEnd;    // 0x04
    uint16_t vTotal;      // 0x06 lines
    uint16_t vSyncStart;  // 0x08
    uint16_t vSyncEnd;    // 0x0A
    uint32_t pixelClock;  // 0x0C Hz
    uint16_t refreshRate; // 0x10 Hz x 100
    uint8_t flags;        // 0x12 GA_CRTC_*
} GA_crtcTimings;
#pragma pack(pop)

#define GA_CRTC_TIMINGS_SIZE 19u

#ifdef __cplusplus
static_assert(sizeof(GA_crtcTimings) == GA_CRTC_TIMINGS_SIZE, "GA_crtcTimings is 19 bytes");
static_assert(offsetof(GA_crtcTimings, hTotal) == 0x00, "hTotal");
static_assert(offsetof(GA_crtcTimings, hSyncStart) == 0x02, "hSyncStart");
static_assert(offsetof(GA_crtcTimings, hSyncEnd) == 0x04, "hSyncEnd");
static_assert(offsetof(GA_crtcTimings, vTotal) == 0x06, "vTotal");
static_assert(offsetof(GA_crtcTimings, vSyncStart) == 0x08, "vSyncStart");
static_assert(offsetof(GA_crtcTimings, vSyncEnd) == 0x0A, "vSyncEnd");
static_assert(offsetof(GA_crtcTimings, pixelClock) == 0x0C, "pixelClock");
static_assert(offsetof(GA_crtcTimings, refreshRate) == 0x10, "refreshRate");
static_assert(offsetof(GA_crtcTimings, flags) == 0x12, "flags");
#endif

#endif
