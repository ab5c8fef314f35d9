// The VGA register file, decoded from the VGA's own port map:
//   0x3C0 attribute index/data (flip-flop), 0x3C1 attribute data read
//   0x3C2 miscellaneous output (write), input status 0 (read)
//   0x3C3 video subsystem enable
//   0x3C4/0x3C5 sequencer, 0x3CE/0x3CF graphics controller
//   0x3C6 DAC mask, 0x3C7 DAC read index (write) / DAC state (read),
//   0x3C8 DAC write index, 0x3C9 DAC data (three-byte cycle)
//   0x3CA feature control (read), 0x3CC miscellaneous output (read)
//   0x3B4/0x3B5 or 0x3D4/0x3D5 CRTC, 0x3BA or 0x3DA input status 1 (read)
//   and feature control (write), by the miscellaneous output's bit 0.
#include "kxsim/vga.h"

namespace kxsim {

Vga::Vga(const std::string &name) : Device(name) {}

void Vga::attach(Machine &machine)
{
    if (Vga *first = dynamic_cast<Vga *>(machine.portDevice(0x3C0))) {
        first->sharers_.push_back(this);
        return;
    }
    machine.claimPorts(this, 0x3B0, 0x3DF, 1);
}

// As on a PCI bus: only a card whose I/O decoding is on answers; two at once
// would drive the bus against each other, which no sound set-up does.
Vga *Vga::legacyDecoder(uint16_t port)
{
    Vga *decoder = nullptr;
    auto consider = [&](Vga *v) {
        // The card's own extension (the first added) knows its decoding.
        if (!v->extensions_.empty() && !v->extensions_.front()->decodesLegacyIo())
            return;
        if (decoder)
            fail("legacy VGA port 0x%03x decoded by both %s and %s", port, decoder->name().c_str(), v->name().c_str());
        else
            decoder = v;
    };
    consider(this);
    for (Vga *v : sharers_)
        consider(v);
    return decoder;
}

void Vga::reset()
{
    // The power-on values of an 80x25 colour text mode.
    static const uint8_t crtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                                     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
    static const uint8_t sequencer[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
    static const uint8_t graphics[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
    static const uint8_t attribute[21] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                          0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
    for (int i = 0; i < 256; ++i) {
        crtc_[i] = i < 25 ? crtc[i] : 0;
        sequencer_[i] = i < 5 ? sequencer[i] : 0;
        graphics_[i] = i < 9 ? graphics[i] : 0;
    }
    for (int i = 0; i < 32; ++i)
        attribute_[i] = i < 21 ? attribute[i] : 0;
    for (int i = 0; i < 256; ++i)
        dac_[i] = VgaColour{0, 0, 0};
    crtcIndex_ = sequencerIndex_ = graphicsIndex_ = 0;
    attributeIndex_ = 0x20;
    attributeData_ = false;
    misc_ = 0x67;
    feature_ = 0;
    enable_ = 1;
    dacMask_ = 0xFF;
    dacWriteIndex_ = dacReadIndex_ = 0;
    dacCycle_ = 0;
    dacReading_ = false;
    statusReads_ = 0;
}

void Vga::setRetraceTiming(unsigned period, unsigned retraceReads)
{
    retracePeriod_ = period ? period : 1;
    retraceReads_ = retraceReads < retracePeriod_ ? retraceReads : retracePeriod_ - 1;
}

uint32_t Vga::portRead(uint16_t port, unsigned size)
{
    Vga *decoder = legacyDecoder(port);
    return decoder ? decoder->readByte(port) : 0xFF; // nothing answers: the bus floats high
}

void Vga::portWrite(uint16_t port, unsigned size, uint32_t value)
{
    if (Vga *decoder = legacyDecoder(port))
        decoder->writeByte(port, static_cast<uint8_t>(value));
}

uint8_t Vga::readIndexed(VgaFile file, uint8_t index)
{
    uint8_t value;
    for (VgaExtension *e : extensions_)
        if (e->readIndexed(file, index, value))
            return value;
    switch (file) {
    case VgaFile::Crtc: return crtc_[index];
    case VgaFile::Sequencer: return sequencer_[index];
    case VgaFile::Graphics: return graphics_[index];
    case VgaFile::Attribute: return attribute_[index & 0x1F];
    }
    return 0xFF;
}

void Vga::writeIndexed(VgaFile file, uint8_t index, uint8_t value)
{
    if (offerWrite([&](VgaExtension *e) { return e->writeIndexed(file, index, value); }))
        return;
    switch (file) {
    case VgaFile::Crtc:
        // CR11 bit 7 protects CR0-CR7; CR7 bit 4 (line compare bit 8)
        // stays writable. Real hardware drops such writes silently, which
        // is a driver fault worth hearing about.
        if (index <= 7 && (crtc_[0x11] & 0x80)) {
            if (index < 7 && value == crtc_[index])
                return; // nothing is lost
            if (index == 7 && ((crtc_[7] ^ value) & ~0x10) == 0) {
                crtc_[7] = value;
                return;
            }
            if (index == 7)
                crtc_[7] = static_cast<uint8_t>((crtc_[7] & ~0x10) | (value & 0x10));
            fail("write of 0x%02x to CRTC index 0x%02x while CR11 bit 7 protects CR0-CR7", value, index);
            return;
        }
        crtc_[index] = value;
        return;
    case VgaFile::Sequencer: sequencer_[index] = value; return;
    case VgaFile::Graphics: graphics_[index] = value; return;
    case VgaFile::Attribute: attribute_[index & 0x1F] = value; return;
    }
}

uint8_t Vga::inputStatus1()
{
    // A fixed pattern per read stands in for the raster: display enable
    // (bit 0 is 1 while blanked) toggles every two reads, and the last
    // reads of every period are vertical retrace (bit 3, blanked too).
    unsigned phase = statusReads_++ % retracePeriod_;
    bool retrace = phase >= retracePeriod_ - retraceReads_;
    bool blank = retrace || (phase & 2);
    return static_cast<uint8_t>((retrace ? 0x08 : 0) | (blank ? 0x01 : 0));
}

uint8_t Vga::readByte(uint16_t port)
{
    uint8_t value;
    for (VgaExtension *e : extensions_)
        if (e->readPort(port, value))
            return value;
    value = decodeRead(port);
    for (VgaExtension *e : extensions_)
        e->portAnswered(port, value);
    return value;
}

uint8_t Vga::decodeRead(uint16_t port)
{
    // The CRTC and input status 1 answer only at the address that the
    // miscellaneous output selects.
    if ((monoPort(port) && (misc_ & 1)) || (colourPort(port) && !(misc_ & 1)))
        return 0xFF;
    switch (port) {
    case 0x3B4: case 0x3D4: return crtcIndex_;
    case 0x3B5: case 0x3D5: return readIndexed(VgaFile::Crtc, crtcIndex_);
    case 0x3BA: case 0x3DA:
        attributeData_ = false;
        return inputStatus1();
    case 0x3C0: return attributeIndex_;
    case 0x3C1: return readIndexed(VgaFile::Attribute, attributeIndex_ & 0x1F);
    case 0x3C2: return 0x10; // input status 0: switch sense
    case 0x3C3: return enable_;
    case 0x3C4: return sequencerIndex_;
    case 0x3C5: return readIndexed(VgaFile::Sequencer, sequencerIndex_);
    case 0x3C6: return dacMask_;
    case 0x3C7: return dacReading_ ? 0x03 : 0x00;
    case 0x3C8: return dacWriteIndex_;
    case 0x3C9: {
        const VgaColour &c = dac_[dacReadIndex_];
        uint8_t v = dacCycle_ == 0 ? c.red : dacCycle_ == 1 ? c.green : c.blue;
        if (++dacCycle_ == 3) {
            dacCycle_ = 0;
            ++dacReadIndex_;
        }
        return v;
    }
    case 0x3CA: return feature_;
    case 0x3CC: return misc_;
    case 0x3CE: return graphicsIndex_;
    case 0x3CF: return readIndexed(VgaFile::Graphics, graphicsIndex_);
    default: return 0xFF;
    }
}

void Vga::writeByte(uint16_t port, uint8_t value)
{
    if (offerWrite([&](VgaExtension *e) { return e->writePort(port, value); }))
        return;
    if ((monoPort(port) && (misc_ & 1)) || (colourPort(port) && !(misc_ & 1)))
        return;
    uint8_t dacMaxValue = dacBits_ >= 8 ? 0xFF : 0x3F;
    switch (port) {
    case 0x3B4: case 0x3D4: crtcIndex_ = value; return;
    case 0x3B5: case 0x3D5: writeIndexed(VgaFile::Crtc, crtcIndex_, value); return;
    case 0x3BA: case 0x3DA: feature_ = value; return;
    case 0x3C0:
        if (!attributeData_)
            attributeIndex_ = value & 0x3F;
        else
            writeIndexed(VgaFile::Attribute, attributeIndex_ & 0x1F, value);
        attributeData_ = !attributeData_;
        return;
    case 0x3C2: misc_ = value; return;
    case 0x3C3: enable_ = value & 1; return;
    case 0x3C4: sequencerIndex_ = value; return;
    case 0x3C5: writeIndexed(VgaFile::Sequencer, sequencerIndex_, value); return;
    case 0x3C6: dacMask_ = value; return;
    case 0x3C7:
        dacReadIndex_ = value;
        dacCycle_ = 0;
        dacReading_ = true;
        return;
    case 0x3C8:
        dacWriteIndex_ = value;
        dacCycle_ = 0;
        dacReading_ = false;
        return;
    case 0x3C9:
        dacLatch_[dacCycle_] = value & dacMaxValue;
        if (++dacCycle_ == 3) {
            dacCycle_ = 0;
            dac_[dacWriteIndex_] = VgaColour{dacLatch_[0], dacLatch_[1], dacLatch_[2]};
            ++dacWriteIndex_;
        }
        return;
    case 0x3CE: graphicsIndex_ = value; return;
    case 0x3CF: writeIndexed(VgaFile::Graphics, graphicsIndex_, value); return;
    default: return;
    }
}

void Vga::dumpState(FILE *out) const
{
    auto row = [out](const char *label, const uint8_t *regs, int count) {
        fprintf(out, "%s", label);
        for (int i = 0; i < count; ++i)
            fprintf(out, " %02x", regs[i]);
        fprintf(out, "\n");
    };
    fprintf(out, "misc %02x\n", misc_);
    row("crtc", crtc_, 256);
    row("sequencer", sequencer_, 256);
    row("graphics", graphics_, 256);
    row("attribute", attribute_, 32);
    fprintf(out, "attribute-index %02x flip-flop %s\n", attributeIndex_, attributeData_ ? "data" : "index");
    fprintf(out, "dac-mask %02x write-index %02x read-index %02x\n", dacMask_, dacWriteIndex_, dacReadIndex_);
    fprintf(out, "dac");
    for (int i = 0; i < 256; ++i)
        fprintf(out, " %02x%02x%02x", dac_[i].red, dac_[i].green, dac_[i].blue);
    fprintf(out, "\n");
}

static std::unique_ptr<Device> makeVga(const DeviceSpec &spec)
{
    auto vga = std::make_unique<Vga>(spec.text("name", "vga"));
    if (spec.has("dac-bits"))
        vga->setDacBits(static_cast<unsigned>(spec.number("dac-bits")));
    return vga;
}

KXSIM_DEVICE_TYPE("vga", makeVga);

} // namespace kxsim
