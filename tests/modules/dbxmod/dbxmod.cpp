// Test module: each export opens a database through the engine inside the
// module, does one thing with it and closes it again. A failed open answers
// the engine's error code, negated.
#include "klibc.h"

#include "dbxengine.h"

extern "C" {

int DM_listRefreshRates(const char *configDir, int device, uint32_t x, uint32_t y, const DBX_monitorRecord *monitor,
                        uint32_t maxPixelClock, int maxCount, int32_t *out)
{
    if (!DBX_setConfigDir(configDir) || !DBX_open(device))
        return -DBX_lastError();
    int result = CRTC_listRefreshRates(x, y, monitor, maxPixelClock, maxCount, out);
    DBX_close();
    return result;
}

int DM_findTiming(const char *configDir, int device, uint32_t x, uint32_t y, uint32_t refresh,
                  const DBX_monitorRecord *monitor, uint32_t maxPixelClock, DBX_crtcRecord *record)
{
    if (!DBX_setConfigDir(configDir) || !DBX_open(device))
        return -DBX_lastError();
    int result = CRTC_findTiming(x, y, refresh, monitor, maxPixelClock, record);
    DBX_close();
    return result;
}

// Inserts a record and saves: the insert's code if it failed, else the save's.
int DM_insertAndSave(const char *configDir, int device, const DBX_crtcRecord *record, int replace)
{
    if (!DBX_setConfigDir(configDir) || !DBX_open(device))
        return -DBX_lastError();
    int result = DBX_insert(record, replace);
    if (result == DBX_OK)
        result = DBX_save();
    DBX_close();
    return result;
}

// The records of a monitor database, counted with the cursor.
int DM_monitorCount(const char *path)
{
    if (!DBX_open(path))
        return -DBX_lastError();
    DBX_monitorRecord m;
    int n = 0;
    for (int more = DBX_first(&m) == DBX_OK; more; more = DBX_next(&m) == DBX_OK)
        ++n;
    DBX_close();
    return n;
}

} // extern "C"
