// The VGA register file of the simulated PC (device type "vga"): CRTC,
// sequencer, graphics and attribute controllers, miscellaneous output,
// feature control, input status and the DAC. A chip model extends it with
// a VgaExtension that sees every access first.
#ifndef KXSIM_VGA_H
#define KXSIM_VGA_H

#include <vector>

#include "kxsim/machine.h"

namespace kxsim {

enum class VgaFile { Crtc, Sequencer, Graphics, Attribute };

// Return true from a hook when the extension served the access; `value`
// is then what a read returns. Unserved accesses reach the standard file.
class VgaExtension {
public:
    virtual ~VgaExtension() = default;
    virtual bool readIndexed(VgaFile file, uint8_t index, uint8_t &value) { return false; }
    virtual bool writeIndexed(VgaFile file, uint8_t index, uint8_t value) { return false; }
    // Ports 0x3B0-0x3DF before any decoding (an extension may claim a port
    // the standard file leaves alone, such as 0x3C3).
    virtual bool readPort(uint16_t port, uint8_t &value) { return false; }
    virtual bool writePort(uint16_t port, uint8_t value) { return false; }
    // A read the VGA core answered, with its answer (which the extension
    // may change: a chip's own status bits).
    virtual void portAnswered(uint16_t port, uint8_t &value) {}
    // Whether the card decodes the legacy VGA ports (its PCI command
    // register's I/O space bit): a core whose card does not never sees them.
    virtual bool decodesLegacyIo() const { return true; }
};

struct VgaColour {
    uint8_t red, green, blue;
};

class Vga : public Device {
public:
    explicit Vga(const std::string &name = "vga");
    void attach(Machine &machine) override;
    void reset() override;
    uint32_t portRead(uint16_t port, unsigned size) override;
    void portWrite(uint16_t port, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    // A port of this core as its own card reaches it (the card's memory-mapped
    // copy of the VGA registers), whatever the legacy decoding.
    uint8_t cardPortRead(uint16_t port) { return readByte(port); }
    void cardPortWrite(uint16_t port, uint8_t value) { writeByte(port, value); }
    // A card's extension of the register file. A slot's functions may each
    // extend it (a display chip and its DDC partner): a read is answered
    // by the first that takes it, a write is offered to each in turn, in
    // the order they were added.
    void addExtension(VgaExtension *extension) { extensions_.push_back(extension); }
    // The one extension in place of any others (null: none).
    void setExtension(VgaExtension *extension)
    {
        extensions_.clear();
        if (extension)
            extensions_.push_back(extension);
    }
    // The DAC's width: 6 (standard) or 8 bits per colour.
    void setDacBits(unsigned bits) { dacBits_ = bits; }
    // Input status 1 (0x3DA): of every `period` reads the last
    // `retraceReads` show vertical retrace (bit 3).
    void setRetraceTiming(unsigned period, unsigned retraceReads);

    // The register values, as the hardware holds them.
    uint8_t crtc(uint8_t index) const { return crtc_[index]; }
    uint8_t sequencer(uint8_t index) const { return sequencer_[index]; }
    uint8_t graphics(uint8_t index) const { return graphics_[index]; }
    uint8_t attribute(uint8_t index) const { return attribute_[index & 0x1F]; }
    uint8_t misc() const { return misc_; }
    uint8_t featureControl() const { return feature_; }
    uint8_t crtcIndex() const { return crtcIndex_; }
    uint8_t sequencerIndex() const { return sequencerIndex_; }
    uint8_t graphicsIndex() const { return graphicsIndex_; }
    // The attribute index register (bit 5 = palette address source).
    uint8_t attributeIndex() const { return attributeIndex_; }
    // True when the next write to 0x3C0 is data.
    bool attributeFlipFlop() const { return attributeData_; }
    VgaColour dac(uint8_t index) const { return dac_[index]; }
    uint8_t dacMask() const { return dacMask_; }
    unsigned dacBits() const { return dacBits_; }
    uint8_t dacWriteIndex() const { return dacWriteIndex_; }
    uint8_t dacReadIndex() const { return dacReadIndex_; }
    // 0x3D4/0x3D5 when the miscellaneous output's bit 0 is set, else 0x3B4.
    uint16_t crtcPort() const { return (misc_ & 1) ? 0x3D4 : 0x3B4; }

    // Direct setting for tests and chip models (no side effects).
    void setCrtc(uint8_t index, uint8_t value) { crtc_[index] = value; }
    void setSequencer(uint8_t index, uint8_t value) { sequencer_[index] = value; }
    void setGraphics(uint8_t index, uint8_t value) { graphics_[index] = value; }
    void setAttribute(uint8_t index, uint8_t value) { attribute_[index & 0x1F] = value; }
    void setMisc(uint8_t value) { misc_ = value; }
    void setDac(uint8_t index, VgaColour colour) { dac_[index] = colour; }

private:
    uint8_t readByte(uint16_t port);
    uint8_t decodeRead(uint16_t port);
    void writeByte(uint16_t port, uint8_t value);
    uint8_t readIndexed(VgaFile file, uint8_t index);
    void writeIndexed(VgaFile file, uint8_t index, uint8_t value);
    uint8_t inputStatus1();
    // Each extension takes or leaves the write; true when one took it.
    template <typename Offer> bool offerWrite(Offer offer)
    {
        bool taken = false;
        for (VgaExtension *e : extensions_)
            taken = offer(e) || taken;
        return taken;
    }
    bool monoPort(uint16_t port) const { return port >= 0x3B0 && port <= 0x3BF; }
    bool colourPort(uint16_t port) const { return port >= 0x3D0 && port <= 0x3DF; }

    // The core of the card that decodes the legacy ports, or NULL: this
    // core or one of the cores sharing its claim on them.
    Vga *legacyDecoder(uint16_t port);

    std::vector<VgaExtension *> extensions_;
    // The cores of further cards: the ports are claimed once, by the first
    // core, and each access goes to the one whose card decodes them.
    std::vector<Vga *> sharers_;
    uint8_t crtc_[256] = {}, sequencer_[256] = {}, graphics_[256] = {}, attribute_[32] = {};
    uint8_t crtcIndex_ = 0, sequencerIndex_ = 0, graphicsIndex_ = 0, attributeIndex_ = 0;
    bool attributeData_ = false;
    uint8_t misc_ = 0, feature_ = 0, enable_ = 1;
    VgaColour dac_[256] = {};
    uint8_t dacMask_ = 0xFF, dacWriteIndex_ = 0, dacReadIndex_ = 0, dacCycle_ = 0;
    bool dacReading_ = false;
    uint8_t dacLatch_[3] = {};
    unsigned dacBits_ = 6;
    unsigned retracePeriod_ = 16, retraceReads_ = 4, statusReads_ = 0;
};

} // namespace kxsim

#endif
