// The ViRGE 2D engine as accelmod's 2D entries program it: its registers in
// the register window, the command word's bits, and the waits on its
// command FIFO and idle bit.
#ifndef ACCEL_ENGINE2D_H
#define ACCEL_ENGINE2D_H

#include "accel.h"

enum : uint32_t {
    ENGINE_STATUS = 0x8504, // bits 8-12 free FIFO slots, bit 13 idle
    STATUS_FREE_SLOTS = 0x1F00,
    STATUS_SLOT = 0x100,
    STATUS_IDLE = 0x2000,
    ENGINE_RESET = 0x8000,
    ENGINE_ENABLE = 0x407F,

    COLOR_PATTERN = 0xA100, // 256 bytes
    COLOR_PATTERN_SIZE = 256,
    SRC_BASE = 0xA4D4,
    DST_BASE = 0xA4D8,
    CLIP_HORIZONTAL = 0xA4DC,
    CLIP_VERTICAL = 0xA4E0,
    STRIDES = 0xA4E4, // destination << 16 | source
    MONO_PATTERN_LOW = 0xA4E8,
    MONO_PATTERN_HIGH = 0xA4EC,
    PATTERN_BACKGROUND = 0xA4F0,
    PATTERN_FOREGROUND = 0xA4F4,
    SOURCE_BACKGROUND = 0xA4F8,
    SOURCE_FOREGROUND = 0xA4FC, // also the transparent colour
    COMMAND = 0xA500,
    RECT_SIZE = 0xA504, // (width - 1) << 16 | height
    SRC_XY = 0xA508,
    DST_XY = 0xA50C,

    LINE_DST_BASE = 0xA8D8,
    LINE_X_ENDS = 0xA96C,
    LINE_SLOPE = 0xA970,
    LINE_X_START = 0xA974,
    LINE_Y_START = 0xA978,
    LINE_Y_COUNT = 0xA97C,
    LINE_COMMAND = 0xA900,
    LINE_LEFTWARD_UP = 0x80000000u, // x grows towards the upper end

    IMAGE_DATA_PORT = 0x0000
};

// The stride registers of the other units, written with STRIDES.
static const uint32_t ENGINE_UNIT_STRIDES[] = {0xA8E4, 0xACE4, 0xB0E4, 0xB4E4};

// Command word.
enum : uint32_t {
    CMD_CLIP = 0x2,
    CMD_MONO_SOURCE = 0x40,
    CMD_HOST_DATA = 0x80,
    CMD_MONO_PATTERN = 0x100,
    CMD_TRANSPARENT = 0x200,
    CMD_DWORD_DATA = 0x800,
    CMD_ROP_SHIFT = 17,
    CMD_ROP_MASK = 0xFFu << CMD_ROP_SHIFT,
    CMD_X_POSITIVE = 1u << 25,
    CMD_Y_POSITIVE = 1u << 26,
    CMD_FORWARD = CMD_X_POSITIVE | CMD_Y_POSITIVE,
    CMD_LINE = 3u << 27,

    DEPTH_BASE_8 = 0x20,
    DEPTH_BASE_16 = 0x24, // also 15 and 32 bits (32 bits run as pairs of 16-bit pixels)
    DEPTH_BASE_24 = 0x28
};

inline volatile uint32_t *engineRegister(uint32_t offset)
{
    return reinterpret_cast<volatile uint32_t *>(accelDevice.header.registerMap + offset);
}
inline void engineWrite(uint32_t offset, uint32_t value) { *engineRegister(offset) = value; }
inline uint32_t engineRead(uint32_t offset) { return *engineRegister(offset); }

// Waits for n free command FIFO slots.
void waitForSlots(uint32_t n);
void waitForIdle(void);

inline bool engineAt32(void) { return accelDevice.currentMode.bitsPerPixel == 32; }
inline ACCEL_engineState &engineState(void) { return accelDevice.engine; }
// The line length of the mode set last.
inline uint32_t modeBytesPerLine(void) { return uint32_t(accelDevice.currentBytesPerLine); }
// Start of line y of the draw target, with the mode's line length.
inline uint32_t rowBase(int32_t y) { return engineState().target.offset + uint32_t(y) * modeBytesPerLine(); }
inline uint32_t withRop(uint32_t command, uint32_t rop)
{
    return (command & ~CMD_ROP_MASK) | (rop << CMD_ROP_SHIFT);
}
uint32_t sourceRop(int32_t mix);

// Render tables of each depth, filled by the drawing part.
void installRenderTables(void);

#endif
