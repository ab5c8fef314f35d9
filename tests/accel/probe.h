// What the clock and mode-information tests share beyond the harness: the
// test module accelprobe (accelmod's sources with single mode-set steps as
// exports), starting either module, and timing services the tests control
// or that answer from a CRTC database.
#ifndef KESTRIX_TEST_ACCEL_PROBE_H
#define KESTRIX_TEST_ACCEL_PROBE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "harness.h"

namespace kxaccel {

struct ProbeModule {
    BPD_module *module;
    int32_t (*programPixelClock)(uint32_t mode, uint32_t pixelClock); // the clock select, or -1
    void (*programMemoryClock)(void);
    int32_t (*startupMemoryClock)(void); // 16.16 MHz
    int32_t (*setPixelFormat)(uint32_t mode);
};
const ProbeModule &probe();

// The entry, the windows and InitHardware of a module; the InitHardware
// result (-1 when the entry refused).
int32_t startModule(BPD_module *module, const std::string &configDir, const DriverRecords &records,
                    GA_deviceHeader **header);
GA_initTable *initGroup(GA_deviceHeader *header);

// Timing services that answer every resolution with the rates 60 and 75 Hz
// (75 the default), and record what they were asked. Either can be made
// to fail.
void useFixedTimings(DriverRecords &records);
struct TimingRequest {
    int32_t x, y;
    uint32_t maxPixelClock;
};
std::vector<TimingRequest> &timingRequests();
void failTimingServices(bool listFails, bool findFails);

// Timing services over the CRTC database open in the record engine
// (DBX_open), through the engine's own queries.
void useCrtcDatabase(DriverRecords &records);

// A fresh temporary directory ending in '/'.
std::string freshDir();

} // namespace kxaccel

#endif
