// The saved console that the portability services hand out through
// PM_serviceTable: the VGA register set, the DAC palette and the console
// font. Modules allocate PM_consoleStateSize() bytes and pass the block
// back; the layout is fixed to the byte.
#ifndef KESTRIX_PMCONSOLE_H
#define KESTRIX_PMCONSOLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PM_CONSOLE_STATE_SIZE = 131900,
    PM_CRTC_REGS = 24,
    PM_ATTRIBUTE_REGS = 21,
    PM_GRAPHICS_REGS = 9,
    PM_SEQUENCER_REGS = 5,
    PM_DAC_BYTES = 768,          // 256 entries of red, green, blue
    PM_FONT_BUFFER_SIZE = 131072,
    PM_FONT_GLYPHS = 256,
    PM_FONT_GLYPH_BYTES = 32,    // one row per byte, 32 rows whatever the height
    PM_FONT_BYTES = PM_FONT_GLYPHS * PM_FONT_GLYPH_BYTES // the part of the buffer in use
};

#pragma pack(push, 1)
typedef struct PM_consoleState {
    uint8_t crtc[PM_CRTC_REGS];           // 0: 0x3D4/0x3D5 indexes 0-23
    uint8_t attribute[PM_ATTRIBUTE_REGS]; // 24: 0x3C0/0x3C1 indexes 0-20
    uint8_t graphics[PM_GRAPHICS_REGS];   // 45: 0x3CE/0x3CF indexes 0-8
    uint8_t sequencer[PM_SEQUENCER_REGS]; // 54: 0x3C4/0x3C5 indexes 0-4
    uint8_t misc;                         // 59: read at 0x3CC, written at 0x3C2
    uint8_t dac[PM_DAC_BYTES];            // 60: as the DAC returns them from index 0
    uint8_t font[PM_FONT_BUFFER_SIZE];    // 828: 256 glyphs of 32 bytes in the first 8192
} PM_consoleState;
#pragma pack(pop)

#ifdef __cplusplus
}
static_assert(sizeof(PM_consoleState) == PM_CONSOLE_STATE_SIZE, "PM_consoleState is 131900 bytes");
static_assert(offsetof(PM_consoleState, crtc) == 0, "CRTC at 0");
static_assert(offsetof(PM_consoleState, attribute) == 24, "attribute controller at 24");
static_assert(offsetof(PM_consoleState, graphics) == 45, "graphics controller at 45");
static_assert(offsetof(PM_consoleState, sequencer) == 54, "sequencer at 54");
static_assert(offsetof(PM_consoleState, misc) == 59, "miscellaneous output at 59");
static_assert(offsetof(PM_consoleState, dac) == 60, "DAC at 60");
static_assert(offsetof(PM_consoleState, font) == 828, "font buffer at 828");
#endif

#endif
