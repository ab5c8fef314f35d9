// The S3 ViRGE family in the simulated PC (device type "virge"): the PCI
// function with its 64 MB BAR0, the chip identification registers, the
// register locks, the extended CRTC and sequencer registers, the video
// memory behind the linear window (repeating across it) and the register
// window, and the card's power state as the BIOS left it (awake, asleep
// until 0x3C3 is written, or dead).
//
//   virge [bb:dd.f] chip=virge|dx|vx|gx2 [rev=hh] [bar0=ADDRESS] [memory=SIZE]
//         [power=awake|asleep|dead] [cr30=hh] [cr2e=hh] [vga=NAME|none] [multifunction] [name=N]
//
// multifunction sets the header type's multi-function bit, so that another
// function of the slot (a `ddc` chip at bb:dd.1) is the card's DDC partner.
//
// The card's VGA core is the machine's "vga" device (or the one vga=
// names), extended through a VgaExtension; a card with vga=none is a second
// card whose VGA ports the first one owns.
//
// The chip's other units (clock synthesiser, CRTC scan-out, cursor, 2D
// engine) are VirgeUnits in files of their own under devices/, registered
// with KXSIM_VIRGE_UNIT: every card gets one of each, sees the register
// window's accesses first and hears of every extended register written.
#ifndef KXSIM_VIRGE_H
#define KXSIM_VIRGE_H

#include "kxsim/pci.h"
#include "kxsim/vga.h"

namespace kxsim {

enum class VirgeChip { Virge, VirgeDxGx, VirgeVx, VirgeGx2 };
enum class VirgePower { Awake, Asleep, Dead };

class Virge;

// One unit of the chip beside its identity, locks and memory.
class VirgeUnit {
public:
    virtual ~VirgeUnit() = default;
    virtual void reset() {}
    // Register window offsets (0-0xFFFF) other than the VGA registers;
    // true when the unit served the access.
    virtual bool windowRead(uint32_t offset, unsigned size, uint32_t &value) { return false; }
    virtual bool windowWrite(uint32_t offset, unsigned size, uint32_t value) { return false; }
    // An extended CRTC (index 0x2D and up) or sequencer (0x08 and up)
    // register took a write.
    virtual void registerWritten(VgaFile file, uint8_t index, uint8_t value) {}
    // A standard VGA register (CRTC below 0x2D, sequencer below 0x08,
    // graphics, attribute) is about to take a write; the VGA core stores
    // it after every unit has heard of it.
    virtual void registerWriting(VgaFile file, uint8_t index, uint8_t value) {}
    // An extended CRTC or sequencer register was read (registers whose
    // reads have side effects).
    virtual void registerRead(VgaFile file, uint8_t index) {}
    // A VGA port read as the VGA core answered it; a unit may change the
    // answer (status bits of its own).
    virtual void portRead(uint16_t port, uint8_t &value) {}
    virtual void dumpState(FILE *out) const {}
};
using VirgeUnitFactory = std::unique_ptr<VirgeUnit> (*)(Virge &card);
struct VirgeUnitRegistration {
    VirgeUnitRegistration(const char *name, VirgeUnitFactory factory);
};
#define KXSIM_VIRGE_UNIT(name, factory) \
    static const ::kxsim::VirgeUnitRegistration kxsimVirgeUnit_##factory(name, factory)

class Virge : public Device, public VgaExtension {
public:
    struct Setup {
        PciAddress where{0, 0x0D, 0};
        VirgeChip chip = VirgeChip::VirgeDxGx;
        uint8_t revision = 0x01;
        uint32_t bar0 = 0xE0000000u;
        uint32_t memoryBytes = 4u << 20;
        VirgePower power = VirgePower::Awake;
        int chipIdCode = -1;   // CR30 as read; -1: the family's code
        int deviceIdLow = -1;  // CR2E as read; -1: the PCI device ID's low byte
        std::string vga = "vga";
        bool multiFunction = false; // the header type says the slot has more functions
    };

    // Sizes of the card's address space (BAR0 and its parts).
    static constexpr uint32_t kBarSize = 64u << 20;
    static constexpr uint32_t kLinearAperture = 16u << 20;
    static constexpr uint32_t kRegisterOffset = 0x1000000u;
    static constexpr uint32_t kRegisterSize = 0x10000u;

    Virge(const std::string &name, const Setup &setup);

    void attach(Machine &machine) override;
    void reset() override;
    uint32_t mmioRead(uint32_t address, unsigned size) override;
    void mmioWrite(uint32_t address, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    // VgaExtension
    bool readIndexed(VgaFile file, uint8_t index, uint8_t &value) override;
    bool writeIndexed(VgaFile file, uint8_t index, uint8_t value) override;
    bool readPort(uint16_t port, uint8_t &value) override;
    bool writePort(uint16_t port, uint8_t value) override;
    void portAnswered(uint16_t port, uint8_t &value) override;

    // --- what the hardware holds ---
    VirgeChip chip() const { return setup_.chip; }
    uint16_t pciDeviceId() const;
    uint8_t revision() const { return setup_.revision; }
    uint32_t memoryBytes() const { return setup_.memoryBytes; }
    VirgePower power() const { return power_; }
    // The VGA core answers (awake, or woken through 0x3C3).
    bool vgaResponding() const { return power_ == VirgePower::Awake && vgaEnabled_; }
    // Every CRTC and sequencer register, standard ones from the VGA core
    // (0xFF without one).
    uint8_t crtc(uint8_t index) const;
    uint8_t sequencer(uint8_t index) const;
    bool crtcExtensionsUnlocked() const;  // CR38: CR30-CR3F (but CR38, CR39)
    bool systemRegistersUnlocked() const; // CR39: CR40-CRFF
    bool sequencerUnlocked() const;       // SR08: SR09-SRFF
    bool linearWindowEnabled() const { return (crtcExt_[0x58] & 0x10) != 0; }
    bool registerWindowEnabled() const { return (crtcExt_[0x53] & 0x08) != 0; }
    uint32_t barBase() const { return config_.barBase(0); }
    uint32_t linearBase() const { return barBase(); }
    uint32_t registerBase() const { return barBase() + kRegisterOffset; }
    // Word of the register window outside the VGA registers, as last written.
    uint32_t windowRegister(uint32_t offset, unsigned size) const;
    Vga *vga() const { return vga_; }
    PciConfig &pciConfig() { return config_; }
    Machine &cardMachine() const { return *machine_; }
    // The card's unit of a registered name, or NULL.
    VirgeUnit *unit(const std::string &name) const;

    // --- direct setting for tests (no lock checks) ---
    void setCrtc(uint8_t index, uint8_t value);
    void setSequencer(uint8_t index, uint8_t value);

private:
    bool isExtendedCrtc(uint8_t index) const { return index >= 0x2D; }
    bool isExtendedSequencer(uint8_t index) const { return index >= 0x08; }
    void writeExtendedCrtc(uint8_t index, uint8_t value);
    void writeExtendedSequencer(uint8_t index, uint8_t value);
    void powerOnRegisters();
    void biosRegisters();
    void placeWindows();
    uint32_t registerRead(uint32_t offset, unsigned size);
    void registerWrite(uint32_t offset, unsigned size, uint32_t value);

    Setup setup_;
    PciConfig config_;
    PciConfig initialConfig_;
    Machine *machine_ = nullptr;
    Vga *vga_ = nullptr;
    VirgePower power_ = VirgePower::Awake;
    bool vgaEnabled_ = true;
    uint8_t crtcExt_[256] = {};
    uint8_t sequencerExt_[256] = {};
    uint8_t window_[kRegisterSize] = {};
    struct Claim {
        uint32_t base, size;
    };
    std::vector<Claim> claims_;
    std::vector<uint8_t> offShadow_; // video memory while the linear window is off
    std::vector<std::unique_ptr<VirgeUnit>> units_;
};

} // namespace kxsim

#endif
