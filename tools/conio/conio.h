// The console and timer library (kxconio): a precision interval timer in
// microseconds on the processor's time-stamp counter or the system clock,
// the processor clock and generation, byte-wide port access, and the VGA
// text console (text modes, built-in fonts, an output window with a cursor).
// Every function is cdecl with its plain name: the configuration front end
// hands them to a PE module, so each also realigns its stack on entry.
#ifndef KESTRIX_CONIO_H
#define KESTRIX_CONIO_H

#include <stddef.h>
#include <stdint.h>

#include "hostcall.h"

extern "C" {

// --- precision timer ---

KX_MODULE_CALLBACK void TIMER_init(void);
KX_MODULE_CALLBACK void TIMER_start(void);
KX_MODULE_CALLBACK uint32_t TIMER_lap(void);
KX_MODULE_CALLBACK void TIMER_stop(void);
KX_MODULE_CALLBACK uint32_t TIMER_count(void);

// --- microsecond timer on the system clock ---

KX_MODULE_CALLBACK void USTIMER_start(void);
KX_MODULE_CALLBACK uint32_t USTIMER_lap(void);
KX_MODULE_CALLBACK void USTIMER_stop(void);
KX_MODULE_CALLBACK uint32_t USTIMER_count(void);
KX_MODULE_CALLBACK uint32_t USTIMER_read(void);
KX_MODULE_CALLBACK uint32_t USTIMER_elapsed(uint32_t first, uint32_t second);
KX_MODULE_CALLBACK float USTIMER_resolution(void);

// --- processor clock and identification ---

// Processor type codes of CPU_identify: the low 15 bits the type, bit 15
// set when the CPUID vendor is not "GenuineIntel".
enum {
    CPU_TYPE_386 = 1,
    CPU_TYPE_486 = 2,
    CPU_TYPE_FAMILY5 = 3,
    CPU_TYPE_FAMILY6_MODEL1 = 4,
    CPU_TYPE_FAMILY6 = 5,
    CPU_TYPE_OTHER = 6,
    CPU_TYPE_NOT_INTEL = 0x8000
};

KX_MODULE_CALLBACK int CPU_getSpeedMHz(void);
KX_MODULE_CALLBACK int CPU_identify(void);
KX_MODULE_CALLBACK int CPU_hasTimeStampCounter(void);
KX_MODULE_CALLBACK int CPU_hasMmx(void);

// The processor primitives (each a few instructions).
KX_MODULE_CALLBACK int CPU_isAlignmentFlagFixed(void);
KX_MODULE_CALLBACK int CPU_hasCpuid(void);
KX_MODULE_CALLBACK int CPU_noCpuid(void);
KX_MODULE_CALLBACK int CPU_familyAndVendor(void);
KX_MODULE_CALLBACK int CPU_model(void);
KX_MODULE_CALLBACK uint32_t CPU_featureFlags(void);
KX_MODULE_CALLBACK int CPU_divisionKeepsFlags(void);
KX_MODULE_CALLBACK uint64_t CPU_readCounterLow(void);
KX_MODULE_CALLBACK void CPU_readCounter64(uint64_t *counter);
KX_MODULE_CALLBACK uint32_t CPU_counterDiff(const uint64_t *first, const uint64_t *second, uint64_t *out);
// Microseconds of a count at a rate in Hz, truncated twice (to 2^-20 s,
// then to whole microseconds); 0xFFFFFFFF when that does not fit in 32
// bits or the rate is 0.
KX_MODULE_CALLBACK uint32_t CPU_countToMicroseconds(const uint64_t *count, uint64_t hz);
KX_MODULE_CALLBACK void CPU_delayLoop(uint32_t steps);

// What CPU_identify and CPU_getSpeedMHz ask the processor, one answer each;
// CPU_hardware is the processor itself.
typedef struct CPU_primitives {
    int (*hasCpuid)(void);
    int (*familyAndVendor)(void);
    int (*model)(void);
    int (*divisionKeepsFlags)(void);
    int (*isAlignmentFlagFixed)(void);
    int (*hasTimeStampCounter)(void);
} CPU_primitives;
extern const CPU_primitives CPU_hardware;
KX_MODULE_CALLBACK int CPU_identifyWith(const CPU_primitives *cpu);
KX_MODULE_CALLBACK int CPU_getSpeedMHzWith(const CPU_primitives *cpu);

// --- I/O ports ---

KX_MODULE_CALLBACK uint32_t PORT_read8(uint16_t port);
KX_MODULE_CALLBACK void PORT_write8(uint16_t port, uint8_t value);

// --- text console ---

enum {
    TXT_REGISTER_SET_SIZE = 60,
    TXT_FONT_8X8_SIZE = 2 + 256 * 8,
    TXT_FONT_8X16_SIZE = 2 + 256 * 16,
    TXT_SAVED_FONT_SIZE = 2 + 256 * 32, // plane 2 as found: 256 glyphs of 32 rows
    TXT_RUN_SIZE = 256,
    TXT_PRINTF_SIZE = 2048
};

// A VGA register set in the layout of the first 60 bytes of PM_consoleState.
#pragma pack(push, 1)
typedef struct TXT_registerSet {
    uint8_t crtc[24];      // 0
    uint8_t attribute[21]; // 24
    uint8_t graphics[9];   // 45
    uint8_t sequencer[5];  // 54
    uint8_t misc;          // 59
} TXT_registerSet;
#pragma pack(pop)

// A font record: byte 0 the cell width (8), byte 1 the bytes of a glyph
// (the cell height h), then 256 glyphs of h bytes, top row first, bit 7
// the leftmost dot.
extern const uint8_t TXT_font8x8[TXT_FONT_8X8_SIZE];
extern const uint8_t TXT_font8x16[TXT_FONT_8X16_SIZE];
// The register sets of the built-in modes.
extern const TXT_registerSet TXT_mode80x25, TXT_mode80x43, TXT_mode80x50;

// Mode, start-up and restore.
KX_MODULE_CALLBACK void TXT_init(void);
KX_MODULE_CALLBACK void TXT_setMode80x25(void);
KX_MODULE_CALLBACK void TXT_setMode80x43(void);
KX_MODULE_CALLBACK void TXT_setMode80x50(void);
KX_MODULE_CALLBACK void TXT_restore(void);

// Output at the cursor in the current attribute.
enum { TXT_WRAP_SAME_ROW = 0, TXT_WRAP_NEXT_ROW = 1, TXT_WRAP_WORDS = 2 };
KX_MODULE_CALLBACK void TXT_setWrapMode(int mode);
KX_MODULE_CALLBACK void TXT_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
KX_MODULE_CALLBACK void TXT_puts(const char *text);
KX_MODULE_CALLBACK void TXT_putc(int c);
KX_MODULE_CALLBACK void TXT_writeCharAttr(int x, int y, int attribute, int c);
KX_MODULE_CALLBACK void TXT_writeStringAttr(int x, int y, int attribute, const char *text);
KX_MODULE_CALLBACK void TXT_clearEol(void);
KX_MODULE_CALLBACK void TXT_clear(void);
KX_MODULE_CALLBACK void TXT_deleteLine(void);
KX_MODULE_CALLBACK void TXT_insertLine(void);

// Rectangles of cells, window-relative and inclusive.
enum { TXT_SCROLL_UP = 1, TXT_SCROLL_DOWN = 2, TXT_SCROLL_LEFT = 3, TXT_SCROLL_RIGHT = 4 };
KX_MODULE_CALLBACK void TXT_moveText(int left, int top, int right, int bottom, int destLeft, int destTop);
KX_MODULE_CALLBACK void TXT_saveText(int left, int top, int right, int bottom, void *buffer);
KX_MODULE_CALLBACK void TXT_restoreText(int left, int top, int right, int bottom, const void *buffer);
KX_MODULE_CALLBACK void TXT_fillText(int left, int top, int right, int bottom, int attribute, int c);
KX_MODULE_CALLBACK void TXT_fillAttr(int left, int top, int right, int bottom, int attribute);
KX_MODULE_CALLBACK void TXT_scroll(int direction, int count);

// Window, colours and cursor.
KX_MODULE_CALLBACK void TXT_setWindow(int left, int top, int right, int bottom);
KX_MODULE_CALLBACK void TXT_getWindow(int *left, int *top, int *right, int *bottom);
KX_MODULE_CALLBACK int TXT_maxX(void);
KX_MODULE_CALLBACK int TXT_maxY(void);
KX_MODULE_CALLBACK int TXT_screenWidth(void);
KX_MODULE_CALLBACK int TXT_screenHeight(void);
KX_MODULE_CALLBACK void TXT_setAttr(int attribute);
KX_MODULE_CALLBACK int TXT_getAttr(void);
KX_MODULE_CALLBACK void TXT_setForeColor(int colour);
KX_MODULE_CALLBACK void TXT_setBackColor(int colour);
KX_MODULE_CALLBACK void TXT_setBackground(int attribute, int c);
KX_MODULE_CALLBACK void TXT_getBackground(int *attribute, int *c);
KX_MODULE_CALLBACK void TXT_gotoXY(int x, int y);
KX_MODULE_CALLBACK int TXT_whereX(void);
KX_MODULE_CALLBACK int TXT_whereY(void);
KX_MODULE_CALLBACK void TXT_setCursorType(int type);
KX_MODULE_CALLBACK void TXT_hideCursor(void);
KX_MODULE_CALLBACK void TXT_setCursorShape(int shape);
KX_MODULE_CALLBACK int TXT_getCursorShape(void);

// Keys.
KX_MODULE_CALLBACK int TXT_keyWaiting(void);
KX_MODULE_CALLBACK int TXT_readKey(void);

// Registers, fonts and cursor read-back: every access through PORT_read8
// and PORT_write8.
KX_MODULE_CALLBACK void TXT_saveRegisters(TXT_registerSet *set);
KX_MODULE_CALLBACK void TXT_loadRegisters(const TXT_registerSet *set);
KX_MODULE_CALLBACK void TXT_screenOn(void);
KX_MODULE_CALLBACK void TXT_ioDelay(void);
KX_MODULE_CALLBACK void TXT_saveFont(uint8_t *record);       // TXT_SAVED_FONT_SIZE bytes
KX_MODULE_CALLBACK void TXT_loadFont(const uint8_t *record); // any record
KX_MODULE_CALLBACK void TXT_syncCursor(void);
// Characters from the last whitespace of a run to its end (the whitespace
// included), or the run's length when only its first character could be one.
KX_MODULE_CALLBACK int TXT_trailingWordLength(const char *run, int length);
KX_MODULE_CALLBACK uint8_t TXT_vgaReadIndexed(uint16_t port, uint8_t index);
KX_MODULE_CALLBACK void TXT_vgaWriteIndexed(uint16_t port, uint8_t index, uint8_t value);
KX_MODULE_CALLBACK void TXT_vgaModifyIndexed(uint16_t port, uint8_t index, uint8_t mask, uint8_t value);
KX_MODULE_CALLBACK void TXT_vgaSetIndexedBits(uint16_t port, uint8_t index, uint8_t bits);
KX_MODULE_CALLBACK void TXT_vgaClearIndexedBits(uint16_t port, uint8_t index, uint8_t bits);
KX_MODULE_CALLBACK void TXT_vgaModifyPort(uint16_t port, uint8_t mask, uint8_t value);
KX_MODULE_CALLBACK void TXT_vgaSetPortBits(uint16_t port, uint8_t bits);
KX_MODULE_CALLBACK void TXT_vgaClearPortBits(uint16_t port, uint8_t bits);

} // extern "C"

static_assert(sizeof(TXT_registerSet) == TXT_REGISTER_SET_SIZE, "TXT_registerSet is 60 bytes");
static_assert(offsetof(TXT_registerSet, attribute) == 24 && offsetof(TXT_registerSet, graphics) == 45 &&
                  offsetof(TXT_registerSet, sequencer) == 54 && offsetof(TXT_registerSet, misc) == 59,
              "TXT_registerSet follows PM_consoleState");

#endif
