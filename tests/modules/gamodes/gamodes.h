// The test display device's driver: a plain framebuffer with linear modes
// and no engine, whose PCI revision chooses the shape of its mode list, its
// cursor group and its 2D tables. Shared with its tests.
#ifndef KESTRIX_TEST_GAMODES_H
#define KESTRIX_TEST_GAMODES_H

#include <stdint.h>

#include "kestrix/ga2d.h"
#include "kestrix/gadevice.h"

// The device's PCI IDs (graphics.bpd serves them with gamodes.bpd).
enum { GAMODES_VENDOR = 0x4B58, GAMODES_DEVICE = 0x0002 };

// Revision bits.
enum {
    GAMODES_REV_TALL_TEXT = 0x01,    // an 80x50 text mode (8x8 cells) besides the others
    GAMODES_REV_NO_80X25 = 0x02,     // no 80x25 text mode (mode 3)
    GAMODES_REV_MANY_MODES = 0x04,   // GAMODES_MANY_MODES modes, the largest clock last
    GAMODES_REV_EQUAL_CLOCKS = 0x08, // every mode has the clock GAMODES_EQUAL_CLOCK
    GAMODES_REV_CURSOR_NO_MOVE = 0x10, // a hardware cursor group whose MoveCursor is missing
    // 2D tables whose entries only record their calls (GAMODES_record's
    // log): with -1 for GA_XOR_MIX in the mix map and no
    // SelectTransparentMonoPattern...
    GAMODES_REV_2D_NO_XOR = 0x20,
    // ...or with every mix under a value of its own (GAMODES_MIXED_VALUE)
    // and no BitBlt. Both bits: both changes.
    GAMODES_REV_2D_MIXED_MAP = 0x40
};

// The mix map of GAMODES_REV_2D_MIXED_MAP: mix code m is offered as 15 - m.
#define GAMODES_MIXED_VALUE(m) (15 - (m))

// The framebuffer is BAR0, GAMODES_MEMORY_KB of it.
enum { GAMODES_MEMORY_KB = 4096, GAMODES_MANY_MODES = 130 };
#define GAMODES_EQUAL_CLOCK 135000000u

// Mode numbers: 3 is 80x25 text, 0x108 80x50 text; graphics modes count up
// from 0x110 in the order of the list.
enum { GAMODES_TEXT_80X25 = 0x003, GAMODES_TEXT_80X50 = 0x108, GAMODES_FIRST_GRAPHICS = 0x110 };

// GetFunctionGroup(GAMODES_RECORD_GROUP, keep): what the host set.
enum { GAMODES_RECORD_GROUP = 100 };

enum { GAMODES_LOG_SIZE = 1024, GAMODES_CALL_ARGS = 8 };

#pragma pack(push, 1)
// One call of a 2D entry: its group (5 state, 6 render), its slot and its
// arguments as words (a pointer's address; a trapezoid's six fields).
typedef struct GAMODES_call {
    uint8_t group;
    uint8_t slot;
    uint16_t argCount;
    int32_t args[GAMODES_CALL_ARGS];
} GAMODES_call;

typedef struct GAMODES_record {
    uint32_t setModeCalls;
    uint32_t lastMode;          // SetVideoMode's mode argument, flags included
    int32_t lastRefresh;
    uint32_t displayStart;      // MoveDisplayStart's offset
    GA_paletteEntry palette[256]; // as LoadPalette left it
    uint32_t cursorCalls;       // calls of the cursor group's entries
    // The 2D entries' calls: counted per slot, and the first
    // GAMODES_LOG_SIZE since logCount was last set to 0 in order.
    uint32_t stateCalls[18];
    uint32_t renderCalls[37];
    uint32_t logCount;
    GAMODES_call log[GAMODES_LOG_SIZE];
} GAMODES_record;
#pragma pack(pop)

#endif
