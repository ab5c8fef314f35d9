// Single mode-set steps of accelmod, for the tests: each makes a mode's row
// the current one, as the mode set does before it programs anything, and
// runs one step between the register unlock and lock.
#include "accel.h"

namespace {

bool makeCurrent(uint32_t mode)
{
    const modeEntry *row = findModeRow(mode);
    if (!row)
        return false;
    accelDevice.currentMode = *row;
    accelDevice.currentMode.mode = static_cast<uint16_t>(mode);
    return true;
}

enum : uint8_t { SR_RESET = 0x00, MISC_CLOCK_SELECT = 0x0C };

} // namespace

// The pixel clock of a mode at a pixel clock in Hz, converted as the mode
// set converts it, with the clock select written to the miscellaneous
// output while the sequencer is held in reset. The select, or -1 for a
// mode not in the table.
extern "C" int32_t _PROBE_programPixelClock(uint32_t mode, uint32_t pixelClock)
{
    if (!makeCurrent(mode))
        return -1;
    unlockRegisters();
    uint8_t select = programPixelClock(clockFromHz(pixelClock, clockCodeOf(&accelDevice.currentMode)));
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_RESET, 0x01);
    uint8_t misc = PORT_in8(VGA_MISC_READ);
    PORT_out8(VGA_MISC_WRITE, static_cast<uint8_t>((misc & ~MISC_CLOCK_SELECT) | (select << 2)));
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_RESET, 0x03);
    lockRegisters();
    return select;
}

// The memory clock step: the start-up memory clock comes into effect.
extern "C" void _PROBE_programMemoryClock(void) { programMemoryClock(startupMemoryClock()); }

extern "C" int32_t _PROBE_startupMemoryClock(void) { return startupMemoryClock(); }

extern "C" int32_t _PROBE_setPixelFormat(uint32_t mode)
{
    if (!makeCurrent(mode))
        return -1;
    unlockRegisters();
    setPixelFormat();
    lockRegisters();
    return 0;
}
