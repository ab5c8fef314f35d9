// The display, palette and cursor entries of accelmod need the mode set
// last (its depth, width, row flags and timing). For the tests: accelmod's
// own sources with one more export that makes a mode's row and a timing
// the current ones, as the mode set does before it programs anything.
#include "accel.h"

// 0, or -1 for a mode not in the chip's table.
extern "C" int32_t _PROBE_makeCurrent(uint32_t mode, const GA_crtcTimings *timing)
{
    const modeEntry *row = findModeRow(mode);
    if (!row)
        return -1;
    accelDevice.currentMode = *row;
    accelDevice.currentMode.mode = static_cast<uint16_t>(mode);
    if (timing)
        accelDevice.currentTiming = *timing;
    return 0;
}
