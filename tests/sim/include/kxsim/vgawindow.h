// The VGA memory window at 0xA0000-0xBFFFF as the sequencer and graphics
// controller map it onto a card's video memory, with the card's bank
// above it. Shared by the cards that have the VGA's memory map (the S3
// ViRGE, the standard VGA with the Bochs display interface).
//
// Video memory is laid out as a linear window shows it: byte 4k + p is
// byte k of plane p. Chain-4 addresses it linearly (CPU address A of the
// window is byte A of video memory, above the bank), planar and odd/even
// modes through the planes.
//
// A linear mapping (chain-4, write mode 0, all planes, no set/reset,
// rotation, logical function or bit mask) is plain memory that holds the
// bank's bytes: what the program wrote through it reaches video memory
// when the mapping changes and before every scan-out. A write through the
// card's linear framebuffer into the bank that the window shows is not
// seen through the window until the mapping changes. Every other mapping
// is served access by access: write modes 0-3, read modes 0 and 1, the
// latches, odd/even and chain-4.
//   GR06 bits 2-3 the host range: 0 A0000-BFFFF, 1 A0000-AFFFF,
//   2 B0000-B7FFF, 3 B8000-BFFFF. SR02 the planes written (map mask), SR04
//   bit 2 clear: odd/even writes (even addresses planes 0 and 2, odd ones
//   1 and 3), bit 3 chain-4. GR00/GR01 set/reset and its enable, GR02 and
//   GR07 colour compare and don't care, GR03 rotation (bits 0-2) and
//   function (bits 3-4: replace, AND, OR, XOR with the latches), GR04 the
//   plane read, GR05 write mode (bits 0-1), read mode (bit 3), odd/even
//   reads (bit 4), GR08 bit mask.
#ifndef KXSIM_VGAWINDOW_H
#define KXSIM_VGAWINDOW_H

#include <memory>
#include <string>
#include <vector>

#include "kxsim/vga.h"

namespace kxsim {

class VgaWindow {
public:
    enum class Mapping { None, Linear, Planes };

    virtual ~VgaWindow();

    // Puts what the program wrote through a linear mapping into video memory.
    void flush();
    // True when the program wrote through the window since the last call.
    bool takeWritten();
    // Puts the window's bytes into video memory and takes them back from
    // it, so that a linear mapping shows what reached video memory by other
    // ways (the card's linear framebuffer) as well.
    void reload();
    Mapping mapping() const { return current_.mapping; }
    uint32_t hostBase() const { return current_.hostBase; }
    uint32_t hostSize() const { return current_.hostSize; }
    // The video memory byte that the window's first byte reaches.
    uint32_t bankOffset() const { return current_.bankBytes; }

    // Accesses of a planar mapping (the window's own device serves them).
    uint8_t hostRead(uint32_t address);
    void hostWrite(uint32_t address, uint8_t value);

    // A standard sequencer or graphics register is about to take a write
    // (the VGA core stores it afterwards).
    void registerWriting(VgaFile file, uint8_t index, uint8_t value);
    // Decodes the mapping again: a register of the card that moves the
    // bank or turns the window on or off changed.
    void update();
    // The machine was rebuilt or put back to power-on: nothing of the old
    // mapping is kept.
    void resetWindow();
    void dumpWindow(FILE *out) const;

protected:
    // `portName` names the device that serves the planar mappings.
    explicit VgaWindow(const std::string &portName);

    // What the card decides: the machine, its VGA core while that answers
    // the window (else NULL: no mapping), the bank in bytes of video memory
    // for a GR06 memory map, and its video memory.
    virtual Machine &windowMachine() const = 0;
    virtual const Vga *windowVga() const = 0;
    virtual uint32_t windowBank(unsigned memoryMap) const = 0;
    virtual uint32_t videoBase() const = 0;
    virtual uint32_t videoBytes() const = 0;
    // The plane byte that the bank moves a planar or odd/even mapping to:
    // by default a quarter of the bank's bytes of video memory (the bank
    // counts bytes of all four planes together).
    virtual uint32_t planeBank(uint32_t bankBytes) const { return bankBytes / 4; }

private:
    struct Decode {
        Mapping mapping = Mapping::None;
        uint32_t hostBase = 0, hostSize = 0;
        uint32_t bankBytes = 0;
        bool operator==(const Decode &o) const
        {
            return mapping == o.mapping && hostBase == o.hostBase && hostSize == o.hostSize &&
                   bankBytes == o.bankBytes;
        }
    };
    struct Pending {
        bool active = false;
        VgaFile file = VgaFile::Sequencer;
        uint8_t index = 0, value = 0;
    };
    uint8_t reg(VgaFile file, uint8_t index) const;
    Decode decode() const;
    void leave();
    void enter(const Decode &d);
    // The plane offset and the planes a host address reaches.
    void locate(uint32_t hostOffset, bool forWrite, uint32_t &planeOffset, unsigned &planes) const;
    uint8_t memoryByte(uint32_t address) const;
    void setMemoryByte(uint32_t address, uint8_t value);
    void copyMemory(uint32_t offset, uint8_t *buffer, uint32_t length, bool toMemory);

    std::unique_ptr<Device> port_; // serves the planar mappings' accesses
    Decode current_;
    Pending pending_;
    std::vector<uint8_t> shadow_; // the bank's bytes as put into a linear mapping
    uint8_t latch_[4] = {};
    bool written_ = false;
};

} // namespace kxsim

#endif
