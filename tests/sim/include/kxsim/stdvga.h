// The standard VGA with the Bochs display interface (device type "stdvga"),
// as the PC emulators have it: PCI 1234:1111 class 030000, BAR0 the linear
// framebuffer (prefetchable, video memory itself), BAR2 none; the VGA
// register file (the machine's "vga", extended) with the VGA memory window
// (kxsim/vgawindow.h); the display interface at ports 0x1CE (index) and
// 0x1CF (data); the emulator's debug port 0x402 (reads 0xE9, every byte
// written is kept as text); and its video BIOS, started at its POST.
//
//   stdvga [bb:dd.f] [memory=4M|16M] [bar0=ADDRESS] [bios=FILE|none]
//          [frames=DIR] [vga=NAME] [name=N]
//
// Display interface registers (16 bits):
//   0 ID: reads the version last written of 0xB0C0-0xB0C5 (power-on 0xB0C5)
//   1 XRES, 2 YRES, 3 BPP (4, 8, 15, 16, 24, 32; another reads back 8)
//   4 ENABLE: bit 0 enabled, 1 GETCAPS (XRES, YRES, BPP then read the
//     largest: 16000, 12000, 32), 5 8-bit DAC, 6 LFB_ENABLED, 7 NOCLEARMEM
//     (else turning the display on clears its lines of video memory)
//   5 BANK: the VGA window's bank, 64 KB units (video memory / 64 KB - 1
//     masks it), in the window's 64 KB memory map (GR06 map 1)
//   6 VIRT_WIDTH, 7 VIRT_HEIGHT (read only: the lines video memory holds),
//   8 X_OFFSET, 9 Y_OFFSET, 0xA video memory in 64 KB units (read only).
//   While enabled, every write to 1-3, 6, 8, 9 brings the values within
//   bounds: XRES a multiple of 8 (at least 8), VIRT_WIDTH at least XRES,
//   YRES at most what video memory holds; offsets that would show beyond
//   video memory drop to 0 (Y first, then X). Turning the display on sets
//   VIRT_WIDTH and the offsets to 0 first. Writing ENABLE other than to
//   turn the display on puts the window's bank back to 0 (the register
//   keeps its value).
//
// The BIOS image (default the Debian seabios package's
// vgabios-stdvga.bin) is placed at 0xC0000 as RAM and started as the
// system BIOS does: a far call to C000:0003 with AX = the card's PCI
// address (bus << 8 | device << 3 | function), under the simulation's
// real-mode emulator (kxsim/realmode.h); then, as the system BIOS turns on
// its text console, INT 10h with AX = 0003h. The state it leaves (registers,
// the DAC, video memory, the ROM image, the vector table and the BIOS
// data area) is kept: a machine built again from the same
// line, and machine().reset(), put it back instead of starting it again.
//
// Scan-out: with the interface enabled XRES x YRES pixels of BPP bits
// (8 through the DAC, 15/16 as 5:5:5/5:6:5, 24 and 32 as B, G, R bytes),
// lines VIRT_WIDTH pixels apart from (X_OFFSET, Y_OFFSET); else the VGA's
// text (from plane 2's font) or graphics (chain-4 through the DAC, planes
// through the attribute palette) from the standard CRTC. A state file
// gets the interface registers, the scan-out line, the debug text, and the
// frame as PATH.<card>.png; with frames=DIR every graphics frame the
// display leaves (the interface turned off, the VGA back to text) is
// written as DIR/<card>-NNN.png. A VGA graphics mode is left at the first
// change of a register that shapes it (CR01, CR07, CR09, CR12, SR01,
// SR04, GR05, GR06, AR10) after the program wrote through the window:
// the frame is written before the change, in the DAC's colours before the
// first DAC write after the drawing (a mode set loads its palette before
// it shapes the mode). Writes before the VGA turns graphics on (GR06 bit
// 0) are no graphics frame.
#ifndef KXSIM_STDVGA_H
#define KXSIM_STDVGA_H

#include <map>

#include "kxsim/pci.h"
#include "kxsim/realmode.h"
#include "kxsim/vgascan.h"
#include "kxsim/vgawindow.h"

namespace kxsim {

class StdVga : public Device, public VgaExtension, public VgaWindow {
public:
    enum DispiIndex : uint16_t {
        kId = 0, kXres, kYres, kBpp, kEnable, kBank, kVirtWidth, kVirtHeight, kXOffset, kYOffset, kVideoMemory64K,
        kDispiRegisters
    };
    enum DispiEnable : uint16_t {
        kEnabled = 0x01, kGetCaps = 0x02, kDac8Bit = 0x20, kLfbEnabled = 0x40, kNoClearMem = 0x80
    };
    static constexpr uint16_t kIndexPort = 0x1CE, kDataPort = 0x1CF, kDebugPort = 0x402;
    static constexpr uint16_t kMaxXres = 16000, kMaxYres = 12000, kMaxBpp = 32;
    static constexpr const char *kDefaultBios = "/usr/share/seabios/vgabios-stdvga.bin";

    struct Setup {
        PciAddress where{0, 0x02, 0};
        uint32_t memoryBytes = 16u << 20;
        uint32_t bar0 = 0xE0000000u;
        std::string bios = kDefaultBios; // "none": no BIOS runs
        std::string frames;              // directory for the frames left
        std::string vga = "vga";
    };

    StdVga(const std::string &name, const Setup &setup);

    void attach(Machine &machine) override;
    void reset() override;
    uint32_t portRead(uint16_t port, unsigned size) override;
    void portWrite(uint16_t port, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    // VgaExtension: the window hears of the registers that map it; the
    // frames directory of the registers that shape a mode.
    bool writeIndexed(VgaFile file, uint8_t index, uint8_t value) override;
    // The DAC as a VGA graphics frame was drawn in, kept at its first write
    // after the drawing.
    bool writePort(uint16_t port, uint8_t value) override;

    // --- what the hardware holds ---
    uint16_t dispi(unsigned index) const { return index < kDispiRegisters ? dispi_[index] : 0; }
    bool dispiEnabled() const { return (dispi_[kEnable] & kEnabled) != 0; }
    uint32_t memoryBytes() const { return setup_.memoryBytes; }
    uint32_t lfbBase() const { return config_.barBase(0); }
    // The bytes from one line to the next and the first byte shown.
    uint32_t lineBytes() const;
    uint32_t startByte() const;
    // What was written to the debug port.
    const std::string &debugText() const { return debug_; }
    Vga *vga() const { return vga_; }
    PciConfig &pciConfig() { return config_; }
    // The BIOS ran and returned (false with bios=none or when it failed).
    bool posted() const { return posted_; }
    // Instructions the BIOS's start-up took.
    uint64_t postInstructions() const { return postInstructions_; }
    // Frames written to the frames directory so far.
    unsigned framesWritten() const { return frames_; }

    // --- scan-out ---
    VgaScanOut scanOut() const;
    std::vector<uint8_t> image(unsigned &width, unsigned &height) const;
    bool writePng(const std::string &path) const;

protected:
    Machine &windowMachine() const override { return *machine_; }
    const Vga *windowVga() const override { return vga_; }
    uint32_t windowBank(unsigned memoryMap) const override { return memoryMap == 1 ? bankOffset_ : 0; }
    uint32_t videoBase() const override { return lfbBase(); }
    uint32_t videoBytes() const override { return setup_.memoryBytes; }

private:
    struct Snapshot;
    // Start-up states kept for the process, by BIOS, memory and address.
    static std::map<std::string, Snapshot *> &snapshots();
    void powerOn();
    void placeMemory();
    void writeData(uint16_t value);
    uint16_t readData() const;
    void fixUp();
    unsigned bitsPerPixel() const;
    void leaveGraphics();
    // A VGA graphics frame drawn and not yet left.
    bool drawnFrame();
    void post();
    void saveSnapshot(Snapshot &s) const;
    void restoreSnapshot(const Snapshot &s);

    Setup setup_;
    PciConfig config_;
    PciConfig initialConfig_;
    Machine *machine_ = nullptr;
    Vga *vga_ = nullptr;
    uint16_t dispi_[kDispiRegisters] = {};
    uint16_t index_ = 0;
    uint32_t bankOffset_ = 0;
    std::string debug_;
    bool posted_ = false;
    uint64_t postInstructions_ = 0;
    uint32_t romBytes_ = 0;
    unsigned frames_ = 0;
    bool frameDacHeld_ = false;
    VgaColour frameDac_[256] = {};
};

} // namespace kxsim

#endif
