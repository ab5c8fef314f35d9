/*
 * Loads the probe module once and resolves its exports, takes a module from its entry to
 * InitHardware, and fills in the timing callbacks of a DriverRecords. startModule passes the entry
 * pointers into those records, so the callbacks are chosen before it is called. The fixed
 * callbacks log their questions and obey two failure switches; log and switches are file-scope
 * state that lasts from one test to the next until useFixedTimings resets it. The database
 * callbacks pass each question on to the CRTC queries.
 */
#include "probe.h"

#include <stdlib.h>
#include <string.h>

#include <stdexcept>

#include "dbxengine.h"
#include "hostcall.h"

namespace kxaccel {

const ProbeModule &probe()
{
    // The lambda runs on the first call. If it throws, p stays uninitialized and the next call
    // tries the load again.
    static ProbeModule p = [] {
        accelModule(); // the I/O permission
        ProbeModule m{};
        m.module = BPD_load(KX_TEST_MODULE_DIR "/accelprobe.bpd");
        if (!m.module)
            throw std::runtime_error("accelprobe.bpd does not load");
        auto find = [&](const char *name) {
            void *p = BPD_findExport(m.module, name);
            if (!p)
                throw std::runtime_error(std::string("accelprobe.bpd has no ") + name);
            return p;
        };
        m.programPixelClock = reinterpret_cast<int32_t (*)(uint32_t, uint32_t)>(find("_PROBE_programPixelClock"));
        m.programMemoryClock = reinterpret_cast<void (*)(void)>(find("_PROBE_programMemoryClock"));
        m.startupMemoryClock = reinterpret_cast<int32_t (*)(void)>(find("_PROBE_startupMemoryClock"));
        m.setPixelFormat = reinterpret_cast<int32_t (*)(uint32_t)>(find("_PROBE_setPixelFormat"));
        return m;
    }();
    return p;
}

int32_t startModule(BPD_module *module, const std::string &configDir, const DriverRecords &records,
                    GA_deviceHeader **header)
{
    auto entry = reinterpret_cast<GA_initDriverFunc>(BPD_findExport(module, "_GA_initDriver"));
    if (!entry)
        throw std::runtime_error("the module has no _GA_initDriver");
    GA_deviceHeader *h =
        entry(configDir.c_str(), 0, &records.pci, &records.monitor, &records.imports, &records.timing, 0);
    // Stored before the null check, so the caller's pointer becomes null when the entry refuses.
    if (header)
        *header = h;
    if (!h)
        return -1;
    // The header exists once the entry has returned, so the windows are mapped here, ahead of
    // InitHardware.
    mapWindows(h);
    return h->InitHardware();
}

GA_initTable *initGroup(GA_deviceHeader *header)
{
    return static_cast<GA_initTable *>(header->GetFunctionGroup(GA_GROUP_INIT, 0));
}

// --- timing services ---

namespace {

std::vector<TimingRequest> requests;
bool listFails, findFails;

KX_MODULE_CALLBACK int32_t fixedList(int32_t x, int32_t y, const DBX_monitorRecord *, uint32_t maxPixelClock,
                                     int32_t maxCount, int32_t *rates)
{
    requests.push_back({x, y, maxPixelClock});
    // Both rates must fit or none is given. The -1 is not counted in maxCount: with maxCount 2
    // rates[2] is still written, so the array needs maxCount + 1 entries.
    if (listFails || maxCount < 2)
        return 0;
    rates[0] = 60;
    rates[1] = 75;
    rates[2] = -1;
    return 1;
}

KX_MODULE_CALLBACK int32_t fixedFind(int32_t x, int32_t y, int32_t refresh, const DBX_monitorRecord *,
                                     uint32_t maxPixelClock, DBX_crtcRecord *record)
{
    requests.push_back({x, y, maxPixelClock});
    if (findFails)
        return 0;
    memset(record, 0, sizeof *record);
    record->xResolution = static_cast<uint16_t>(x);
    record->yResolution = static_cast<uint16_t>(y);
    // The record holds hundredths of a hertz: a request for 60 gives 6000, and 0, meaning no
    // preference, gives 7500.
    record->timings.refreshRate = static_cast<uint16_t>((refresh ? refresh : 75) * 100);
    return 1;
}

KX_MODULE_CALLBACK int32_t databaseList(int32_t x, int32_t y, const DBX_monitorRecord *monitor,
                                        uint32_t maxPixelClock, int32_t maxCount, int32_t *rates)
{
    return CRTC_listRefreshRates(x, y, monitor, maxPixelClock, maxCount, rates);
}

KX_MODULE_CALLBACK int32_t databaseFind(int32_t x, int32_t y, int32_t refresh, const DBX_monitorRecord *monitor,
                                        uint32_t maxPixelClock, DBX_crtcRecord *record)
{
    return CRTC_findTiming(x, y, refresh, monitor, maxPixelClock, record);
}

} // namespace

void useFixedTimings(DriverRecords &records)
{
    // Empties the log and clears both failure switches, so failTimingServices takes effect only
    // when called after this.
    requests.clear();
    listFails = findFails = false;
    records.timing.ListRefreshRates = fixedList;
    records.timing.FindTiming = fixedFind;
}

std::vector<TimingRequest> &timingRequests() { return requests; }

void failTimingServices(bool list, bool find)
{
    listFails = list;
    findFails = find;
}

void useCrtcDatabase(DriverRecords &records)
{
    // These callbacks leave the request log and the failure switches alone.
    records.timing.ListRefreshRates = databaseList;
    records.timing.FindTiming = databaseFind;
}

std::string freshDir()
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kxclocks.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    return std::string(pattern) + "/";
}

} // namespace kxaccel
