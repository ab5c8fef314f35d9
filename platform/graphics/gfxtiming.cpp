// The monitor and the timing services graphics.bpd hands every device
// driver. The monitor is the record the configuration program stored as
// mon00.dat in the configuration directory, or a monitor without limits.
// The timing services answer from the CRTC timing database of the device
// the driver serves, crtc%02d.dat (the device's index) in the configuration
// directory, with the record engine and CRTC queries of the installation
// tools. The services take no device, so each device has a table of its
// own whose entries know the index; each call opens the database, asks it
// and closes it again, so a database the installation program rewrites is
// read as it now is.
#include "dbxengine.h"
#include "gfxlib.h"

namespace {

const char MONITOR_FILE[] = "mon00.dat";

bool openDatabase(int32_t device)
{
    return DBX_setConfigDir(GFX_configDir) && DBX_openForReading(static_cast<int>(device));
}

// Without a database nothing is stored: the driver learns from the result
// alone that there is no rate.
int32_t listRefreshRates(int32_t device, int32_t x, int32_t y, const DBX_monitorRecord *monitor,
                         uint32_t maxPixelClock, int32_t maxCount, int32_t *rates)
{
    if (!rates || !openDatabase(device))
        return 0;
    int32_t found = CRTC_listRefreshRates(static_cast<uint32_t>(x), static_cast<uint32_t>(y), monitor, maxPixelClock,
                                          maxCount, rates);
    DBX_close();
    return found;
}

int32_t findTiming(int32_t device, int32_t x, int32_t y, int32_t refresh, const DBX_monitorRecord *monitor,
                   uint32_t maxPixelClock, DBX_crtcRecord *timing)
{
    if (!timing || !openDatabase(device))
        return 0;
    int32_t found = CRTC_findTiming(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                    static_cast<uint32_t>(refresh), monitor, maxPixelClock, timing);
    DBX_close();
    return found;
}

template <int32_t Device>
int32_t listRefreshRatesOf(int32_t x, int32_t y, const DBX_monitorRecord *monitor, uint32_t maxPixelClock,
                           int32_t maxCount, int32_t *rates)
{
    return listRefreshRates(Device, x, y, monitor, maxPixelClock, maxCount, rates);
}

template <int32_t Device>
int32_t findTimingOf(int32_t x, int32_t y, int32_t refresh, const DBX_monitorRecord *monitor, uint32_t maxPixelClock,
                     DBX_crtcRecord *timing)
{
    return findTiming(Device, x, y, refresh, monitor, maxPixelClock, timing);
}

// The table of one device, in slot order.
#define GFX_TIMING_SERVICES(device)                                        \
    {                                                                      \
        sizeof(GA_timingServices),  /* 0x00: structSize */                 \
        nullptr,                    /* 0x04 */                             \
        listRefreshRatesOf<device>, /* 0x08: ListRefreshRates */           \
        findTimingOf<device>,       /* 0x0C: FindTiming */                 \
        nullptr,                    /* 0x10 */                             \
        nullptr,                    /* 0x14 */                             \
    }

const GA_timingServices timingServices[] = {
    GFX_TIMING_SERVICES(0),  GFX_TIMING_SERVICES(1),  GFX_TIMING_SERVICES(2),  GFX_TIMING_SERVICES(3),
    GFX_TIMING_SERVICES(4),  GFX_TIMING_SERVICES(5),  GFX_TIMING_SERVICES(6),  GFX_TIMING_SERVICES(7),
    GFX_TIMING_SERVICES(8),  GFX_TIMING_SERVICES(9),  GFX_TIMING_SERVICES(10), GFX_TIMING_SERVICES(11),
    GFX_TIMING_SERVICES(12), GFX_TIMING_SERVICES(13), GFX_TIMING_SERVICES(14), GFX_TIMING_SERVICES(15),
};
static_assert(sizeof timingServices / sizeof timingServices[0] == GFX_MAX_DEVICES, "one table per device");

void noLimits(DBX_monitorRecord *monitor)
{
    memset(monitor, 0, sizeof *monitor);
    monitor->noSyncLimits = DBX_NO_SYNC_LIMITS;
}

} // namespace

const GA_timingServices *GFX_timingServicesOf(int32_t device)
{
    return device >= 0 && device < GFX_MAX_DEVICES ? &timingServices[device] : nullptr;
}

void GFX_readMonitor(const char *configDir, DBX_monitorRecord *monitor)
{
    char path[GFX_PATH_SIZE];
    if (strlen(configDir) + sizeof MONITOR_FILE > sizeof path) {
        noLimits(monitor);
        return;
    }
    snprintf(path, sizeof path, "%s%s", configDir, MONITOR_FILE);
    FILE *file = fopen(path, "rb");
    if (!file) {
        noLimits(monitor);
        return;
    }
    // A short or unreadable file is no monitor record.
    bool whole = fread(monitor, sizeof *monitor, 1, file) == 1;
    fclose(file);
    if (!whole)
        noLimits(monitor);
}
