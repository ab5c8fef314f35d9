// The DDC library's side of the module boundary: the export table that
// ddc.bpd's _DDC_initLibrary returns, and the monitor summary its
// ParseEdidBlock fills from an EDID block. Shared by the library and the
// hosts' import layer; every slot is a cdecl function, packed little-endian,
// 32-bit.
#ifndef KESTRIX_DDCLIB_H
#define KESTRIX_DDCLIB_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/ddc.h"
#include "kestrix/galib.h" // BPD_importTable

#ifdef __cplusplus
extern "C" {
#endif

struct PM_serviceTable;

enum {
    DDC_EDID_BLOCK_SIZE = 128,
    DDC_EDID_ADDRESS = 0xA0, // the monitor's EDID as an I2C device (write form)
    DDC_EDID_SUMMARY_SIZE = 436
};

// ProbeMonitor's answers.
enum {
    DDC_PROBE_OK = 0,         // the monitor answers on the DDC lines
    DDC_PROBE_NO_DDC = 1,     // the graphics chip cannot do DDC
    DDC_PROBE_NO_MONITOR = -1 // the monitor does not answer
};

// Where a summary's sync ranges come from (`rangeSource`).
enum {
    DDC_RANGES_NONE = 0,    // the block names no range and no timing: all four are 0
    DDC_RANGES_LIMITS = 1,  // the monitor's range-limits descriptor
    DDC_RANGES_TIMINGS = 2  // the established and detailed timings the block lists
};

#pragma pack(push, 1)

// What ParseEdidBlock makes of a 128-byte EDID block. Texts are
// NUL-terminated, printable ASCII (other bytes become '?'), without the
// descriptor's line feed and trailing blanks. The sync ranges are whole kHz
// and Hz, lowest and highest, horizontal first (EDID itself gives the
// vertical range first); ranges taken from timings are widened to whole
// units (lowest rounded down, highest up).
typedef struct DDC_edidSummary {
    uint8_t version;          // 0 EDID structure version (1)
    uint8_t revision;         // 1 and revision
    char manufacturer[4];     // 2 the three-letter manufacturer ID, "KXS"
    char monitorName[14];     // 6 the product name descriptor, up to 13 characters
    char serialNumber[29];    // 20 the serial number descriptor, else the numeric serial in decimal, else ""
    uint16_t productCode;     // 49 the manufacturer's product code
    uint8_t week;             // 51 week of manufacture (0 when not given)
    uint16_t year;            // 52 year of manufacture (1990 + the block's year byte)
    uint8_t hSyncMin;         // 54 lowest horizontal frequency, kHz
    uint8_t hSyncMax;         // 55 highest horizontal frequency, kHz
    uint8_t vRefreshMin;      // 56 lowest vertical frequency, Hz
    uint8_t vRefreshMax;      // 57 highest vertical frequency, Hz
    uint16_t maxPixelClock;   // 58 MHz, from the range-limits descriptor; 0 without one
    uint8_t rangeSource;      // 60 DDC_RANGES_*
    uint8_t checksumValid;    // 61 1 when the block's bytes add up to 0
    uint8_t videoInput;       // 62 the video input definition byte (bit 7: digital)
    uint8_t maxHSize;         // 63 image size, cm (0 when not given)
    uint8_t maxVSize;         // 64
    uint8_t powerStates;      // 65 DPMS states the monitor has, as DDC power bits
    uint8_t extensionCount;   // 66 extension blocks that follow the block
    char asciiText[14];       // 67 the text descriptor, up to 13 characters
    uint8_t established[3];   // 81 the established timing bits, as in the block
    uint8_t reserved[224];    // 84 0
    uint8_t edid[128];        // 308 the block as it was parsed
} DDC_edidSummary;

#pragma pack(pop)

typedef struct DDC_libraryExports DDC_libraryExports;

// The DDC library's export table. The host checks structSize (at least
// DDC_LIBRARY_EXPORTS_SIZE, compared unsigned) and keeps a copy of the first
// DDC_LIBRARY_EXPORTS_SIZE bytes. A slot the library does not offer is NULL.
struct DDC_libraryExports {
    uint32_t structSize;                                      // 0
    int32_t (*ErrorCode)(void);                               // 4: slot 0, status of the last operation
    const char *(*ErrorText)(int32_t status);                 // 8: slot 1
    int32_t (*ReservedEntry)(int32_t value);                  // 12: slot 2
    int32_t (*DeviceCount)(void);                             // 16: slot 3
    DDC_driverHeader *(*OpenDevice)(int32_t index);           // 20: slot 4, 0 on failure
    int32_t (*Entry5)(int32_t a);                             // 24: slot 5
    void (*CloseDevice)(DDC_driverHeader *device);            // 28: slot 6
    int32_t (*ProbeMonitor)(DDC_driverHeader *device);        // 32: slot 7, DDC_PROBE_*
    // Reads `length` bytes from the I2C device at `address` (write form,
    // 0xA0 for EDID) from its byte offset `offset` on, through the device
    // opened or probed last; non-zero when the whole block was read.
    int32_t (*ReadI2CBlock)(int32_t address, uint8_t *buffer, int32_t length, int32_t offset); // 36: slot 8
    // Fills the summary from a 128-byte block; 1 when the block is an EDID
    // block (its 8-byte header), else 0 with the summary cleared.
    int32_t (*ParseEdidBlock)(const uint8_t *block, DDC_edidSummary *summary, int32_t flags); // 40: slot 9
    int32_t (*Entry10)(int32_t a);                            // 44: slot 10
    int32_t (*Entry11)(int32_t a, int32_t b);                 // 48: slot 11
    int32_t (*Entry12)(uint8_t a);                            // 52: slot 12
    int32_t (*Entry13)(uint8_t a, int32_t b);                 // 56: slot 13
    int32_t (*Entry14)(uint8_t a, int32_t b);                 // 60: slot 14
    int32_t (*Entry15)(uint8_t a, int32_t b);                 // 64: slot 15
    int32_t (*Entry16)(int32_t a, int32_t b, int32_t c);      // 68: slot 16
    int32_t (*Entry17)(uint8_t a, uint16_t b);                // 72: slot 17
    int32_t (*Entry18)(int32_t a, int32_t b, int32_t c);      // 76: slot 18
    int32_t (*Entry19)(uint8_t a);                            // 80: slot 19
    int32_t (*Entry20)(void);                                 // 84: slot 20
    int32_t (*Entry21)(int32_t a, int32_t b, int32_t c);      // 88: slot 21
    int32_t (*Entry22)(int32_t a, int32_t b, int32_t c);      // 92: slot 22
    int32_t (*Entry23)(void);                                 // 96: slot 23
};

#define DDC_LIBRARY_EXPORTS_SIZE 100u
#define DDC_LIBRARY_SLOTS 24u

// ddc.bpd's entry "_DDC_initLibrary": the configuration directory with a
// trailing slash, the path the library was loaded from, the portability
// service table and the empty import table. The result stays valid while
// the process runs; NULL when the library cannot initialise.
typedef DDC_libraryExports *(*DDC_initLibraryFunc)(const char *configDir, const char *modulePath,
                                                   const struct PM_serviceTable *services,
                                                   const BPD_importTable *imports);

#ifdef __cplusplus
}
static_assert(sizeof(DDC_edidSummary) == DDC_EDID_SUMMARY_SIZE, "DDC_edidSummary is 436 bytes");
static_assert(offsetof(DDC_edidSummary, manufacturer) == 2, "first text");
static_assert(offsetof(DDC_edidSummary, monitorName) == 6, "second text");
static_assert(offsetof(DDC_edidSummary, serialNumber) == 20, "third text");
static_assert(offsetof(DDC_edidSummary, productCode) == 49, "the number");
static_assert(offsetof(DDC_edidSummary, week) == 51 && offsetof(DDC_edidSummary, year) == 52, "date");
static_assert(offsetof(DDC_edidSummary, hSyncMin) == 54, "lowest horizontal frequency");
static_assert(offsetof(DDC_edidSummary, hSyncMax) == 55, "highest horizontal frequency");
static_assert(offsetof(DDC_edidSummary, vRefreshMin) == 56, "lowest vertical frequency");
static_assert(offsetof(DDC_edidSummary, vRefreshMax) == 57, "highest vertical frequency");
static_assert(offsetof(DDC_edidSummary, maxPixelClock) == 58 && offsetof(DDC_edidSummary, rangeSource) == 60 &&
                  offsetof(DDC_edidSummary, checksumValid) == 61 && offsetof(DDC_edidSummary, videoInput) == 62 &&
                  offsetof(DDC_edidSummary, powerStates) == 65 && offsetof(DDC_edidSummary, extensionCount) == 66 &&
                  offsetof(DDC_edidSummary, asciiText) == 67 && offsetof(DDC_edidSummary, established) == 81 &&
                  offsetof(DDC_edidSummary, reserved) == 84 && offsetof(DDC_edidSummary, edid) == 308,
              "the rest of the summary");

static_assert(sizeof(DDC_libraryExports) == DDC_LIBRARY_EXPORTS_SIZE, "DDC_libraryExports is 100 bytes");
#define DDC_SLOT_AT(field, slot) static_assert(offsetof(DDC_libraryExports, field) == 4 + 4 * (slot), #field)
DDC_SLOT_AT(ErrorCode, 0);
DDC_SLOT_AT(ErrorText, 1);
DDC_SLOT_AT(ReservedEntry, 2);
DDC_SLOT_AT(DeviceCount, 3);
DDC_SLOT_AT(OpenDevice, 4);
DDC_SLOT_AT(Entry5, 5);
DDC_SLOT_AT(CloseDevice, 6);
DDC_SLOT_AT(ProbeMonitor, 7);
DDC_SLOT_AT(ReadI2CBlock, 8);
DDC_SLOT_AT(ParseEdidBlock, 9);
DDC_SLOT_AT(Entry10, 10);
DDC_SLOT_AT(Entry11, 11);
DDC_SLOT_AT(Entry12, 12);
DDC_SLOT_AT(Entry13, 13);
DDC_SLOT_AT(Entry14, 14);
DDC_SLOT_AT(Entry15, 15);
DDC_SLOT_AT(Entry16, 16);
DDC_SLOT_AT(Entry17, 17);
DDC_SLOT_AT(Entry18, 18);
DDC_SLOT_AT(Entry19, 19);
DDC_SLOT_AT(Entry20, 20);
DDC_SLOT_AT(Entry21, 21);
DDC_SLOT_AT(Entry22, 22);
DDC_SLOT_AT(Entry23, 23);
#undef DDC_SLOT_AT
#endif

#endif
