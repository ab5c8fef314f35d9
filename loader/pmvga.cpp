// The VGA register set of the console: CRTC, attribute controller, graphics
// controller, sequencer, miscellaneous output and the DAC, saved into and
// restored from a PM_consoleState, and screen blanking. Every access goes
// through the colour port addresses and relies on the I/O permission that
// PM_init grants.
#include <sys/io.h>

#include "pmconsole.h"

namespace {

enum : uint16_t {
    VGA_ATTRIBUTE_WRITE = 0x3C0, // index, then data, by the address flip-flop
    VGA_ATTRIBUTE_READ = 0x3C1,
    VGA_MISC_WRITE = 0x3C2,
    VGA_SEQUENCER_INDEX = 0x3C4,
    VGA_SEQUENCER_DATA = 0x3C5,
    VGA_DAC_READ_INDEX = 0x3C7,
    VGA_DAC_WRITE_INDEX = 0x3C8,
    VGA_DAC_DATA = 0x3C9,
    VGA_MISC_READ = 0x3CC,
    VGA_GRAPHICS_INDEX = 0x3CE,
    VGA_GRAPHICS_DATA = 0x3CF,
    VGA_CRTC_INDEX = 0x3D4,
    VGA_CRTC_DATA = 0x3D5,
    VGA_INPUT_STATUS_1 = 0x3DA // reading it resets the attribute flip-flop
};

enum : uint8_t {
    VGA_SEQ_RESET = 0x00,
    VGA_SEQ_CLOCKING = 0x01,
    VGA_SEQ_SCREEN_OFF = 0x20,       // clocking mode bit 5
    VGA_SEQ_SYNC_RESET = 0x01,
    VGA_SEQ_RUN = 0x03,
    VGA_CRTC_VRETRACE_END = 0x11,
    VGA_CRTC_PROTECT = 0x80,         // bit 7 of 0x11 write-protects CRTC 0-7
    VGA_ATTRIBUTE_PALETTE_ON = 0x20  // palette address source: the display uses the palette
};

// An index/data register file and where the state keeps it.
struct VgaIndexedFile {
    uint16_t indexPort; // the data port follows it
    uint8_t count;
    size_t offset; // in PM_consoleState
};
const VgaIndexedFile kCrtcFile = {VGA_CRTC_INDEX, PM_CRTC_REGS, offsetof(PM_consoleState, crtc)};
const VgaIndexedFile kGraphicsFile = {VGA_GRAPHICS_INDEX, PM_GRAPHICS_REGS, offsetof(PM_consoleState, graphics)};
const VgaIndexedFile kSequencerFile = {VGA_SEQUENCER_INDEX, PM_SEQUENCER_REGS, offsetof(PM_consoleState, sequencer)};

// The attribute controller and the DAC need a moment between accesses.
void vgaDelay()
{
    for (volatile int step = 0; step < 10; step = step + 1) {
    }
}

uint8_t vgaReadIndexed(uint16_t indexPort, uint8_t index)
{
    outb(index, indexPort);
    return inb(indexPort + 1);
}

void vgaWriteIndexed(uint16_t indexPort, uint8_t index, uint8_t value)
{
    outb(index, indexPort);
    outb(value, indexPort + 1);
}

void vgaSaveFile(const VgaIndexedFile &file, PM_consoleState *state)
{
    uint8_t *regs = reinterpret_cast<uint8_t *>(state) + file.offset;
    for (uint8_t i = 0; i < file.count; ++i)
        regs[i] = vgaReadIndexed(file.indexPort, i);
}

void vgaRestoreFile(const VgaIndexedFile &file, const PM_consoleState *state)
{
    const uint8_t *regs = reinterpret_cast<const uint8_t *>(state) + file.offset;
    for (uint8_t i = 0; i < file.count; ++i)
        vgaWriteIndexed(file.indexPort, i, regs[i]);
}

void vgaSaveAttributes(PM_consoleState *state)
{
    for (uint8_t i = 0; i < PM_ATTRIBUTE_REGS; ++i) {
        inb(VGA_INPUT_STATUS_1);
        vgaDelay();
        outb(i, VGA_ATTRIBUTE_WRITE); // palette address source clear
        vgaDelay();
        state->attribute[i] = inb(VGA_ATTRIBUTE_READ);
        vgaDelay();
    }
}

void vgaSaveDac(PM_consoleState *state)
{
    outb(0, VGA_DAC_READ_INDEX);
    for (int i = 0; i < PM_DAC_BYTES; ++i) {
        vgaDelay();
        state->dac[i] = inb(VGA_DAC_DATA);
    }
}

// The sequencer is held in synchronous reset while the clocking is changed,
// with the screen off until the whole set is back.
void vgaRestoreSequencer(const PM_consoleState *state)
{
    vgaWriteIndexed(VGA_SEQUENCER_INDEX, VGA_SEQ_RESET, VGA_SEQ_SYNC_RESET);
    vgaWriteIndexed(VGA_SEQUENCER_INDEX, VGA_SEQ_CLOCKING, state->sequencer[1] | VGA_SEQ_SCREEN_OFF);
    for (uint8_t i = 2; i < PM_SEQUENCER_REGS; ++i)
        vgaWriteIndexed(VGA_SEQUENCER_INDEX, i, state->sequencer[i]);
    vgaWriteIndexed(VGA_SEQUENCER_INDEX, VGA_SEQ_RESET, VGA_SEQ_RUN);
}

// CRTC 0-7 take writes only while bit 7 of 0x11 is clear; 0x11 itself then
// gets its saved value with the rest.
void vgaRestoreCrtc(const PM_consoleState *state)
{
    uint8_t retraceEnd = vgaReadIndexed(VGA_CRTC_INDEX, VGA_CRTC_VRETRACE_END);
    outb(retraceEnd & ~VGA_CRTC_PROTECT, VGA_CRTC_DATA);
    vgaRestoreFile(kCrtcFile, state);
}

void vgaRestoreAttributes(const PM_consoleState *state)
{
    for (uint8_t i = 0; i < PM_ATTRIBUTE_REGS; ++i) {
        inb(VGA_INPUT_STATUS_1);
        vgaDelay();
        outb(i, VGA_ATTRIBUTE_WRITE);
        vgaDelay();
        outb(state->attribute[i], VGA_ATTRIBUTE_WRITE);
        vgaDelay();
    }
}

void vgaRestoreDac(const PM_consoleState *state)
{
    outb(0, VGA_DAC_WRITE_INDEX);
    for (int i = 0; i < PM_DAC_BYTES; ++i) {
        vgaDelay();
        outb(state->dac[i], VGA_DAC_DATA);
    }
}

// Screen on or off: the sequencer's screen-off bit, then the attribute
// index with the palette address source set (on) or clear (off).
void vgaSetScreen(bool on)
{
    uint8_t clocking = vgaReadIndexed(VGA_SEQUENCER_INDEX, VGA_SEQ_CLOCKING);
    outb(on ? (clocking & ~VGA_SEQ_SCREEN_OFF) : (clocking | VGA_SEQ_SCREEN_OFF), VGA_SEQUENCER_DATA);
    inb(VGA_INPUT_STATUS_1);
    vgaDelay();
    outb(on ? VGA_ATTRIBUTE_PALETTE_ON : 0x00, VGA_ATTRIBUTE_WRITE);
}

} // namespace

extern "C" {

void PM_vgaSaveState(PM_consoleState *state)
{
    vgaSaveFile(kCrtcFile, state);
    vgaSaveAttributes(state);
    vgaSaveFile(kGraphicsFile, state);
    vgaSaveFile(kSequencerFile, state);
    state->misc = inb(VGA_MISC_READ);
    vgaSaveDac(state);
    PM_vgaScreenOn();
}

void PM_vgaRestoreState(const PM_consoleState *state)
{
    outb(state->misc, VGA_MISC_WRITE);
    vgaRestoreSequencer(state);
    vgaRestoreCrtc(state);
    vgaRestoreFile(kGraphicsFile, state);
    vgaRestoreAttributes(state);
    vgaRestoreDac(state);
    PM_vgaScreenOn();
}

void PM_vgaScreenOff(void) { vgaSetScreen(false); }

void PM_vgaScreenOn(void) { vgaSetScreen(true); }

} // extern "C"
