// The VGA memory window of the simulated ViRGE (see kxsim/virgedisplay.h),
// from the VGA's memory map and the S3 bank registers:
//   GR06 bits 2-3 the host range: 0 A0000-BFFFF, 1 A0000-AFFFF,
//   2 B0000-B7FFF, 3 B8000-BFFFF. SR02 the planes written (map mask), SR04
//   bit 2 clear: odd/even writes (even addresses planes 0 and 2, odd ones
//   1 and 3), bit 3 chain-4. GR00/GR01 set/reset and its enable, GR02 and
//   GR07 colour compare and don't care, GR03 rotation (bits 0-2) and
//   function (bits 3-4: replace, AND, OR, XOR with the latches), GR04 the
//   plane read, GR05 write mode (bits 0-1), read mode (bit 3), odd/even
//   reads (bit 4), GR08 bit mask.
//   CR31 bit 0 adds the bank: CR6A (ViRGE/VX bits 0-6, the others bits
//   0-5) in 64 KB units of video memory, or when CR6A's bank is 0, CR35
//   bits 0-3 with CR51 bits 2-3 as bits 4-5.
#include <string.h>

#include "kxsim/virgedisplay.h"

namespace kxsim {

namespace {

constexpr uint32_t kBank = 0x10000;

// The device the machine hands the planar mappings' accesses to.
class WindowPort : public Device {
public:
    WindowPort(const std::string &name, VirgeWindow &window) : Device(name), window_(window) {}
    uint32_t mmioRead(uint32_t address, unsigned size) override
    {
        uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= uint32_t(window_.hostRead(address + i)) << (8 * i);
        return value;
    }
    void mmioWrite(uint32_t address, unsigned size, uint32_t value) override
    {
        for (unsigned i = 0; i < size; ++i)
            window_.hostWrite(address + i, static_cast<uint8_t>(value >> (8 * i)));
    }

private:
    VirgeWindow &window_;
};

uint8_t rotateRight(uint8_t v, unsigned n)
{
    n &= 7;
    return static_cast<uint8_t>((v >> n) | (v << ((8 - n) & 7)));
}

uint8_t logical(uint8_t value, uint8_t latch, unsigned function)
{
    switch (function) {
    case 1: return value & latch;
    case 2: return value | latch;
    case 3: return value ^ latch;
    default: return value;
    }
}

std::unique_ptr<VirgeUnit> makeWindow(Virge &card) { return std::make_unique<VirgeWindow>(card); }

} // namespace

KXSIM_VIRGE_UNIT("window", makeWindow);

VirgeWindow::VirgeWindow(Virge &card) : card_(card), port_(new WindowPort(card.name() + " window", *this)) {}

VirgeWindow *VirgeWindow::of(const Virge &card) { return dynamic_cast<VirgeWindow *>(card.unit("window")); }

void VirgeWindow::reset()
{
    // The machine was rebuilt or put back to power-on: nothing of the old
    // mapping is kept.
    if (current_.mapping == Mapping::Planes)
        card_.cardMachine().releaseMmio(port_.get(), current_.hostBase);
    current_ = Decode();
    shadow_.clear();
    memset(latch_, 0, sizeof latch_);
    update();
}

uint8_t VirgeWindow::reg(VgaFile file, uint8_t index) const
{
    if (pending_.active && pending_.file == file && pending_.index == index)
        return pending_.value;
    const Vga *vga = card_.vga();
    switch (file) {
    case VgaFile::Crtc: return card_.crtc(index);
    case VgaFile::Sequencer: return card_.sequencer(index);
    case VgaFile::Graphics: return vga->graphics(index);
    case VgaFile::Attribute: return vga->attribute(index);
    }
    return 0;
}

VirgeWindow::Decode VirgeWindow::decode() const
{
    Decode d;
    if (!card_.vga() || !card_.vgaResponding() || !card_.decodesLegacyMemory())
        return d;
    static const uint32_t bases[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static const uint32_t sizes[4] = {0x20000, 0x10000, 0x8000, 0x8000};
    unsigned map = (reg(VgaFile::Graphics, 0x06) >> 2) & 3;
    d.hostBase = bases[map];
    d.hostSize = sizes[map];
    if (reg(VgaFile::Crtc, 0x31) & 0x01) {
        uint8_t mask = card_.chip() == VirgeChip::VirgeVx ? 0x7F : 0x3F;
        uint32_t bank = reg(VgaFile::Crtc, 0x6A) & mask;
        if (!bank)
            bank = (reg(VgaFile::Crtc, 0x35) & 0x0F) | ((reg(VgaFile::Crtc, 0x51) & 0x0C) << 2);
        d.bankBytes = bank * kBank;
    }
    bool chain4 = (reg(VgaFile::Sequencer, 0x04) & 0x08) != 0;
    uint8_t gr05 = reg(VgaFile::Graphics, 0x05);
    bool plain = (gr05 & 0x0B) == 0 && (reg(VgaFile::Graphics, 0x01) & 0x0F) == 0 &&
                 reg(VgaFile::Graphics, 0x03) == 0 && reg(VgaFile::Graphics, 0x08) == 0xFF &&
                 (reg(VgaFile::Sequencer, 0x02) & 0x0F) == 0x0F;
    d.mapping = chain4 && plain ? Mapping::Linear : Mapping::Planes;
    return d;
}

void VirgeWindow::registerWritten(VgaFile file, uint8_t index, uint8_t)
{
    if (file == VgaFile::Crtc && (index == 0x31 || index == 0x35 || index == 0x51 || index == 0x6A))
        update();
}

void VirgeWindow::registerWriting(VgaFile file, uint8_t index, uint8_t value)
{
    bool matters = (file == VgaFile::Sequencer && (index == 0x02 || index == 0x04)) ||
                   (file == VgaFile::Graphics && index <= 0x08);
    if (!matters)
        return;
    pending_ = Pending{true, file, index, value};
    update();
    pending_.active = false;
}

void VirgeWindow::update()
{
    Decode d = decode();
    if (d == current_)
        return;
    leave();
    enter(d);
}

void VirgeWindow::leave()
{
    if (current_.mapping == Mapping::Linear)
        flush();
    else if (current_.mapping == Mapping::Planes)
        card_.cardMachine().releaseMmio(port_.get(), current_.hostBase);
    shadow_.clear();
    current_ = Decode();
}

void VirgeWindow::enter(const Decode &d)
{
    current_ = d;
    Machine &m = card_.cardMachine();
    if (d.mapping == Mapping::Linear) {
        shadow_.resize(d.hostSize);
        copyMemory(d.bankBytes, shadow_.data(), d.hostSize, false);
        m.writePhysical(d.hostBase, shadow_.data(), shadow_.size());
    } else if (d.mapping == Mapping::Planes) {
        m.claimMmio(port_.get(), d.hostBase, d.hostSize);
    }
}

void VirgeWindow::flush()
{
    if (current_.mapping != Mapping::Linear)
        return;
    std::vector<uint8_t> now(current_.hostSize);
    card_.cardMachine().readPhysical(current_.hostBase, now.data(), now.size());
    // Only what was written through the window: bytes the linear window
    // changed meanwhile are kept.
    for (uint32_t i = 0; i < now.size();) {
        if (now[i] == shadow_[i]) {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < now.size() && now[end] != shadow_[end])
            ++end;
        copyMemory(current_.bankBytes + i, &now[i], end - i, true);
        memcpy(&shadow_[i], &now[i], end - i);
        i = end;
    }
}

// Video memory from an offset, wrapping at its end, to or from a buffer.
void VirgeWindow::copyMemory(uint32_t offset, uint8_t *buffer, uint32_t length, bool toMemory)
{
    Machine &m = card_.cardMachine();
    uint32_t size = card_.memoryBytes();
    while (length) {
        uint32_t at = offset % size, run = size - at < length ? size - at : length;
        if (toMemory)
            m.writePhysical(card_.barBase() + at, buffer, run);
        else
            m.readPhysical(card_.barBase() + at, buffer, run);
        offset += run;
        buffer += run;
        length -= run;
    }
}

uint8_t VirgeWindow::memoryByte(uint32_t address) const
{
    return card_.cardMachine().peek8(card_.barBase() + address % card_.memoryBytes());
}

void VirgeWindow::setMemoryByte(uint32_t address, uint8_t value)
{
    card_.cardMachine().poke8(card_.barBase() + address % card_.memoryBytes(), value);
}

void VirgeWindow::locate(uint32_t o, bool forWrite, uint32_t &planeOffset, unsigned &planes) const
{
    uint8_t sr04 = reg(VgaFile::Sequencer, 0x04);
    uint8_t mapMask = reg(VgaFile::Sequencer, 0x02) & 0x0F;
    uint32_t bankPlaneOffset = current_.bankBytes / 4;
    if (sr04 & 0x08) {
        planes = 1u << (o & 3);
        if (forWrite)
            planes &= mapMask;
        planeOffset = (o >> 2) + bankPlaneOffset;
        return;
    }
    bool oddEven = forWrite ? !(sr04 & 0x04) : (reg(VgaFile::Graphics, 0x05) & 0x10) != 0;
    if (oddEven) {
        planeOffset = (o & ~1u) + bankPlaneOffset;
        if (forWrite)
            planes = mapMask & ((o & 1) ? 0x0A : 0x05);
        else
            planes = 1u << ((reg(VgaFile::Graphics, 0x04) & 2) | (o & 1));
        return;
    }
    planeOffset = o + bankPlaneOffset;
    planes = forWrite ? mapMask : 1u << (reg(VgaFile::Graphics, 0x04) & 3);
}

uint8_t VirgeWindow::hostRead(uint32_t address)
{
    uint32_t offset;
    unsigned planes;
    locate(address - current_.hostBase, false, offset, planes);
    for (unsigned p = 0; p < 4; ++p)
        latch_[p] = memoryByte(4 * offset + p);
    uint8_t gr05 = reg(VgaFile::Graphics, 0x05);
    if (!(gr05 & 0x08)) {
        for (unsigned p = 0; p < 4; ++p) {
            if (planes & (1u << p))
                return latch_[p];
        }
        return 0;
    }
    // Read mode 1: a bit is set where every plane that counts matches the
    // colour compare value.
    uint8_t compare = reg(VgaFile::Graphics, 0x02), care = reg(VgaFile::Graphics, 0x07);
    uint8_t result = 0xFF;
    for (unsigned p = 0; p < 4; ++p) {
        if (!(care & (1u << p)))
            continue;
        uint8_t want = (compare & (1u << p)) ? 0xFF : 0x00;
        result &= static_cast<uint8_t>(~(latch_[p] ^ want));
    }
    return result;
}

void VirgeWindow::hostWrite(uint32_t address, uint8_t value)
{
    uint32_t offset;
    unsigned planes;
    locate(address - current_.hostBase, true, offset, planes);
    uint8_t setReset = reg(VgaFile::Graphics, 0x00), enable = reg(VgaFile::Graphics, 0x01);
    uint8_t gr03 = reg(VgaFile::Graphics, 0x03), bitMask = reg(VgaFile::Graphics, 0x08);
    unsigned mode = reg(VgaFile::Graphics, 0x05) & 3, rotation = gr03 & 7, function = (gr03 >> 3) & 3;
    for (unsigned p = 0; p < 4; ++p) {
        if (!(planes & (1u << p)))
            continue;
        uint8_t srColour = (setReset & (1u << p)) ? 0xFF : 0x00;
        uint8_t latch = latch_[p], out;
        switch (mode) {
        case 0: {
            uint8_t v = (enable & (1u << p)) ? srColour : rotateRight(value, rotation);
            out = static_cast<uint8_t>((logical(v, latch, function) & bitMask) | (latch & ~bitMask));
            break;
        }
        case 1: out = latch; break;
        case 2: {
            uint8_t v = (value & (1u << p)) ? 0xFF : 0x00;
            out = static_cast<uint8_t>((logical(v, latch, function) & bitMask) | (latch & ~bitMask));
            break;
        }
        default: {
            uint8_t mask = bitMask & rotateRight(value, rotation);
            out = static_cast<uint8_t>((logical(srColour, latch, function) & mask) | (latch & ~mask));
            break;
        }
        }
        setMemoryByte(4 * offset + p, out);
    }
}

void VirgeWindow::dumpState(FILE *out) const
{
    static const char *const names[] = {"none", "linear", "planes"};
    fprintf(out, "window %s host 0x%05x size 0x%x bank 0x%x\n", names[static_cast<int>(current_.mapping)],
            current_.hostBase, current_.hostSize, current_.bankBytes);
}

} // namespace kxsim
