// The test display device's driver: a plain framebuffer with linear modes
// and no engine, whose PCI revision chooses the shape of its mode list.
// Shared with its tests.
#ifndef KESTRIX_TEST_GAMODES_H
#define KESTRIX_TEST_GAMODES_H

#include <stdint.h>

#include "kestrix/gadevice.h"

// The device's PCI IDs (graphics.bpd serves them with gamodes.bpd).
enum { GAMODES_VENDOR = 0x4B58, GAMODES_DEVICE = 0x0002 };

// Revision bits.
enum {
    GAMODES_REV_TALL_TEXT = 0x01,    // an 80x50 text mode (8x8 cells) besides the others
    GAMODES_REV_NO_80X25 = 0x02,     // no 80x25 text mode (mode 3)
    GAMODES_REV_MANY_MODES = 0x04,   // GAMODES_MANY_MODES modes, the largest clock last
    GAMODES_REV_EQUAL_CLOCKS = 0x08, // every mode has the clock GAMODES_EQUAL_CLOCK
    GAMODES_REV_CURSOR_NO_MOVE = 0x10 // a hardware cursor group whose MoveCursor is missing
};

// The framebuffer is BAR0, GAMODES_MEMORY_KB of it.
enum { GAMODES_MEMORY_KB = 4096, GAMODES_MANY_MODES = 130 };
#define GAMODES_EQUAL_CLOCK 135000000u

// Mode numbers: 3 is 80x25 text, 0x108 80x50 text; graphics modes count up
// from 0x110 in the order of the list.
enum { GAMODES_TEXT_80X25 = 0x003, GAMODES_TEXT_80X50 = 0x108, GAMODES_FIRST_GRAPHICS = 0x110 };

// GetFunctionGroup(GAMODES_RECORD_GROUP, keep): what the host set.
enum { GAMODES_RECORD_GROUP = 100 };

#pragma pack(push, 1)
typedef struct GAMODES_record {
    uint32_t setModeCalls;
    uint32_t lastMode;          // SetVideoMode's mode argument, flags included
    int32_t lastRefresh;
    uint32_t displayStart;      // MoveDisplayStart's offset
    GA_paletteEntry palette[256]; // as LoadPalette left it
    uint32_t cursorCalls;       // calls of the cursor group's entries
} GAMODES_record;
#pragma pack(pop)

#endif
