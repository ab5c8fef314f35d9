// What the test device driver records and how the simulated device steers
// it, shared with its tests.
#ifndef KESTRIX_TEST_GAPROBE_H
#define KESTRIX_TEST_GAPROBE_H

#include <stdint.h>

#include "kestrix/dbx.h"
#include "kestrix/gadevice.h"

// The device's PCI revision chooses the driver's answer.
enum {
    GAPROBE_REV_OK = 0x00,
    GAPROBE_REV_REFUSE = 0x01, // _GA_initDriver answers 0
    // 0x10 + n: InitHardware answers n
    GAPROBE_REV_HARDWARE = 0x10
};

// The driver's windows: the linear window at BAR0 (4 MB), the register
// window at BAR1 (64 KB, none when BAR1 is 0), the text and banked windows
// of the VGA.
enum {
    GAPROBE_LINEAR_KB = 4096,
    GAPROBE_REGISTER_LENGTH = 0x10000
};

// InitHardware writes this file into the configuration directory through
// the C library graphics.bpd hands the driver, then reads byte 6 back.
#define GAPROBE_FILE "gaprobe.txt"
#define GAPROBE_FILE_TEXT "probe 1\n"

// GetFunctionGroup(GAPROBE_RECORD_GROUP, keep) gives the record below,
// GetFunctionGroup(GAPROBE_TIMING_GROUP, keep) the driver's calls of the
// timing services it was handed.
enum { GAPROBE_RECORD_GROUP = 100, GAPROBE_TIMING_GROUP = 101 };

// What InitHardware asks the timing services, as a mode set would: the
// first GAPROBE_INIT_RATES rates of 640x480 up to 100 MHz, and the timing
// of 640x480 at 60 Hz, with the driver's copy of the monitor.
enum { GAPROBE_INIT_RATES = 4 };
#define GAPROBE_INIT_CLOCK 100000000u

// InitHardware writes these words at the start of the linear and register
// windows, through the maps the library filled in.
#define GAPROBE_LINEAR_MARK 0x4C4E4B58u
#define GAPROBE_REGISTER_MARK 0x52474B58u

#pragma pack(push, 1)
typedef struct GAPROBE_record {
    char configDir[256];               // argument 1
    uint32_t unusedWord;               // argument 2
    PCI_deviceRecord pci;              // argument 3, copied
    DBX_monitorRecord monitor;         // argument 4, copied
    const GA_hostImports *imports;     // argument 5
    const GA_timingServices *timing;   // argument 6
    uint32_t value;                    // argument 7
    uint32_t importsSize;              // argument 5's structSize
    uint32_t timingSize;               // argument 6's structSize
    int32_t listRefreshResult;         // ListRefreshRates(640, 480, ...) in InitHardware
    int32_t findTimingResult;          // FindTiming(640, 480, 60, ...) in InitHardware
    int32_t rateWritten;               // whether ListRefreshRates wrote into the output
    int32_t initRates[GAPROBE_INIT_RATES + 1]; // what it wrote (0x55 where it wrote nothing)
    DBX_crtcRecord initTiming;         // what FindTiming wrote (zeros where it wrote nothing)
    int32_t fileByte;                  // byte 6 of GAPROBE_FILE read back after writing it, or -1
    int32_t heapWorked;                // a block from malloc held what was written into it
    uint32_t initDriverCalls;
    uint32_t initHardwareCalls;
    GA_deviceHeader atInitHardware;    // the header as InitHardware found it
} GAPROBE_record;

// The driver calls the service of the same name through the table it kept,
// with the monitor given or, when that is NULL, its copy of the monitor it
// was handed.
typedef struct GAPROBE_timingCalls {
    int32_t (*ListRefreshRates)(int32_t xResolution, int32_t yResolution, const DBX_monitorRecord *monitor,
                                uint32_t maxPixelClock, int32_t maxCount, int32_t *rates);
    int32_t (*FindTiming)(int32_t xResolution, int32_t yResolution, int32_t refresh,
                          const DBX_monitorRecord *monitor, uint32_t maxPixelClock, DBX_crtcRecord *timing);
} GAPROBE_timingCalls;
#pragma pack(pop)

#endif
