// The records of the record database files: the 19-byte file header, the
// 23-byte CRTC timing record (crtc%02d.dat) and the 93-byte monitor record
// (MONITOR.DBX, mon00.dat). They cross module boundaries (the graphics
// library hands CRTC and monitor records to the device driver modules), so
// the layout is fixed to the byte: packed, little-endian.
#ifndef KESTRIX_DBX_H
#define KESTRIX_DBX_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/gacrtc.h"

#ifdef __cplusplus
extern "C" {
#endif

// The signature each kind of database carries at the start of its header,
// compared with its NUL.
#define DBX_CRTC_SIGNATURE "crtc.dat"
#define DBX_MONITOR_SIGNATURE "MONITOR.DBX"
#define DBX_SIGNATURE_AREA 15

#pragma pack(push, 1)
typedef struct DBX_header {
    char signature[DBX_SIGNATURE_AREA]; // 0: signature text and NUL; the rest is not interpreted
    uint32_t recordCount;               // 15
} DBX_header;

typedef struct DBX_crtcRecord {
    uint16_t xResolution;   // 0
    uint16_t yResolution;   // 2
    GA_crtcTimings timings; // 4-22
} DBX_crtcRecord;

typedef struct DBX_monitorRecord {
    char manufacturer[41]; // 0, NUL-terminated
    char model[41];        // 41, NUL-terminated
    uint8_t reserved1[5];  // 82, not interpreted
    uint8_t noSyncLimits;  // 87: DBX_NO_SYNC_LIMITS when the monitor has no sync limits
    uint8_t hSyncMin;      // 88 kHz
    uint8_t hSyncMax;      // 89 kHz
    uint8_t vRefreshMin;   // 90 Hz
    uint8_t vRefreshMax;   // 91 Hz
    uint8_t reserved2;     // 92, not interpreted
} DBX_monitorRecord;
#pragma pack(pop)

// Flag of a CRTC record (beside the GA_CRTC_* flags of its timings): the
// default refresh rate of its resolution.
enum { CRTC_DB_DEFAULT = 0x80 };
enum { DBX_NO_SYNC_LIMITS = 0xFF };

#ifdef __cplusplus
}
static_assert(sizeof(DBX_header) == 19, "DBX_header is 19 bytes");
static_assert(offsetof(DBX_header, signature) == 0, "signature area");
static_assert(offsetof(DBX_header, recordCount) == 15, "record count");

static_assert(sizeof(DBX_crtcRecord) == 23, "DBX_crtcRecord is 23 bytes");
static_assert(offsetof(DBX_crtcRecord, xResolution) == 0, "xResolution");
static_assert(offsetof(DBX_crtcRecord, yResolution) == 2, "yResolution");
static_assert(offsetof(DBX_crtcRecord, timings) == 4, "timings");
static_assert(offsetof(DBX_crtcRecord, timings.hTotal) == 4, "hTotal");
static_assert(offsetof(DBX_crtcRecord, timings.hSyncStart) == 6, "hSyncStart");
static_assert(offsetof(DBX_crtcRecord, timings.hSyncEnd) == 8, "hSyncEnd");
static_assert(offsetof(DBX_crtcRecord, timings.vTotal) == 10, "vTotal");
static_assert(offsetof(DBX_crtcRecord, timings.vSyncStart) == 12, "vSyncStart");
static_assert(offsetof(DBX_crtcRecord, timings.vSyncEnd) == 14, "vSyncEnd");
static_assert(offsetof(DBX_crtcRecord, timings.pixelClock) == 16, "pixelClock");
static_assert(offsetof(DBX_crtcRecord, timings.refreshRate) == 20, "refreshRate");
static_assert(offsetof(DBX_crtcRecord, timings.flags) == 22, "flags");

static_assert(sizeof(DBX_monitorRecord) == 93, "DBX_monitorRecord is 93 bytes");
static_assert(offsetof(DBX_monitorRecord, manufacturer) == 0, "manufacturer");
static_assert(offsetof(DBX_monitorRecord, model) == 41, "model");
static_assert(offsetof(DBX_monitorRecord, reserved1) == 82, "bytes 82-86");
static_assert(offsetof(DBX_monitorRecord, noSyncLimits) == 87, "no-sync-limits byte");
static_assert(offsetof(DBX_monitorRecord, hSyncMin) == 88, "hSyncMin");
static_assert(offsetof(DBX_monitorRecord, hSyncMax) == 89, "hSyncMax");
static_assert(offsetof(DBX_monitorRecord, vRefreshMin) == 90, "vRefreshMin");
static_assert(offsetof(DBX_monitorRecord, vRefreshMax) == 91, "vRefreshMax");
static_assert(offsetof(DBX_monitorRecord, reserved2) == 92, "byte 92");
#endif

#endif
