// Colour values and stereo display of the current mode: pixel values from
// 8-bit components through the state block's colour fields, the blue-line
// settings, and stereo display switched through the BIOS or the VBE/AF
// driver.
#include "kestrix/vbeaf.h"
#include "pbkit.h"

namespace {

// EnableStereoMode(driver, on), the VBE/AF 2.0 entry at 0x270.
using EnableStereoMode = void (*)(AF_driverHeader *driver, int32_t on);
const uint32_t ENABLE_STEREO_AT = 0x270;

void switchStereo(int32_t on)
{
    if (pbState.stereoMode == 2 || pbState.stereoMode == 3) {
        if (pbState.activeDriver) {
            AF_driverHeader *driver = static_cast<AF_driverHeader *>(pbState.activeDriver);
            EnableStereoMode entry;
            memcpy(&entry, reinterpret_cast<const uint8_t *>(driver) + ENABLE_STEREO_AT, sizeof entry);
            entry(driver, on);
        } else if (on) {
            VBE_stereoOn();
        } else {
            VBE_stereoOff();
        }
    }
    pbState.stereoEnabled = on;
}

uint32_t component(int32_t value, int32_t adjust, uint8_t mask, int32_t position)
{
    return ((static_cast<uint32_t>(value) & 0xFF) >> adjust & mask) << position;
}

} // namespace

extern "C" {

uint32_t PB_packColor(int32_t red, int32_t green, int32_t blue)
{
    return component(red, pbState.redAdjust, pbState.redMask, pbState.redPosition) |
           component(green, pbState.greenAdjust, pbState.greenMask, pbState.greenPosition) |
           component(blue, pbState.blueAdjust, pbState.blueMask, pbState.bluePosition);
}

void PB_setBlueLineSync(int32_t on) { pbState.blueLineSync = on; }
void PB_setBlueLineIndex(int32_t paletteIndex) { pbState.blueLineIndex = paletteIndex; }

void PB_enableStereo(void)
{
    if (pbState.stereoMode != 0 && pbState.stereoEnabled == 0)
        switchStereo(1);
}

void PB_disableStereo(void)
{
    if (pbState.stereoMode != 0 && pbState.stereoEnabled != 0)
        switchStereo(0);
}

} // extern "C"
