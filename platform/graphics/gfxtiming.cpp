// The monitor and the timing services graphics.bpd hands every device
// driver. The monitor is the record the configuration program stored as
// mon00.dat in the configuration directory, or a monitor without limits.
// The timing services have no CRTC database to answer from yet: they find
// no refresh rates and no timings.
#include "gfxlib.h"

namespace {

const char MONITOR_FILE[] = "mon00.dat";

int32_t listRefreshRates(int32_t, int32_t, const DBX_monitorRecord *, uint32_t, int32_t, int32_t *) { return 0; }

int32_t findTiming(int32_t, int32_t, int32_t, const DBX_monitorRecord *, uint32_t, DBX_crtcRecord *) { return 0; }

void noLimits(DBX_monitorRecord *monitor)
{
    memset(monitor, 0, sizeof *monitor);
    monitor->noSyncLimits = DBX_NO_SYNC_LIMITS;
}

} // namespace

const GA_timingServices GFX_timingServices = {
    sizeof(GA_timingServices), // 0x00: structSize
    nullptr,                   // 0x04
    listRefreshRates,          // 0x08: ListRefreshRates
    findTiming,                // 0x0C: FindTiming
    nullptr,                   // 0x10
    nullptr,                   // 0x14
};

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
