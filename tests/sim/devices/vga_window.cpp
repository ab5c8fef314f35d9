// The VGA memory window shared by the cards with the VGA's memory map (see
// kxsim/vgawindow.h).
#include <string.h>

#include "kxsim/vgawindow.h"

namespace kxsim {

namespace {

// The device the machine hands the planar mappings' accesses to.
class WindowPort : public Device {
public:
    WindowPort(const std::string &name, VgaWindow &window) : Device(name), window_(window) {}
    uint32_t mmioRead(uint32_t address, unsigned size) override
    {
        // Bytes are gathered lowest address first: a two-byte read puts the first in bits 0-7, the
        // next in bits 8-15. Each is its own hostRead(), so the latches end up loaded from the
        // last byte's address.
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
    VgaWindow &window_;
};

uint8_t rotateRight(uint8_t v, unsigned n)
{
    n &= 7;
    // The second mask keeps the left shift within 0-7, so n = 0 yields v itself; 0x01 rotated by 1
    // gives 0x80.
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

} // namespace

VgaWindow::VgaWindow(const std::string &portName) : port_(new WindowPort(portName, *this)) {}

VgaWindow::~VgaWindow() = default;

void VgaWindow::resetWindow()
{
    // Unlike leave(), a reset does not flush(): bytes still waiting in a linear window are
    // dropped, not carried to video memory.
    if (current_.mapping == Mapping::Planes)
        windowMachine().releaseMmio(port_.get(), current_.hostBase);
    current_ = Decode();
    shadow_.clear();
    memset(latch_, 0, sizeof latch_);
    written_ = false;
    update();
}

uint8_t VgaWindow::reg(VgaFile file, uint8_t index) const
{
    // While registerWriting() runs, the VGA core may still hold the old value; answering from here
    // lets decode() see the state after the write.
    if (pending_.active && pending_.file == file && pending_.index == index)
        return pending_.value;
    const Vga *vga = windowVga();
    switch (file) {
    case VgaFile::Crtc: return vga->crtc(index);
    case VgaFile::Sequencer: return vga->sequencer(index);
    case VgaFile::Graphics: return vga->graphics(index);
    case VgaFile::Attribute: return vga->attribute(index);
    }
    return 0;
}

VgaWindow::Decode VgaWindow::decode() const
{
    Decode d;
    if (!windowVga())
        return d;
    static const uint32_t bases[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static const uint32_t sizes[4] = {0x20000, 0x10000, 0x8000, 0x8000};
    unsigned map = (reg(VgaFile::Graphics, 0x06) >> 2) & 3;
    d.hostBase = bases[map];
    d.hostSize = sizes[map];
    d.bankBytes = windowBank(map);
    bool chain4 = (reg(VgaFile::Sequencer, 0x04) & 0x08) != 0;
    uint8_t gr05 = reg(VgaFile::Graphics, 0x05);
    // With chain-4 on, these values pass a host byte through unchanged: offset 5 is plane 1 at
    // plane offset 1, which is byte 4 * 1 + 1 = 5 of the bank. The window can then be ordinary
    // memory; other settings need each access worked out per plane.
    bool plain = (gr05 & 0x0B) == 0 && (reg(VgaFile::Graphics, 0x01) & 0x0F) == 0 &&
                 reg(VgaFile::Graphics, 0x03) == 0 && reg(VgaFile::Graphics, 0x08) == 0xFF &&
                 (reg(VgaFile::Sequencer, 0x02) & 0x0F) == 0x0F;
    d.mapping = chain4 && plain ? Mapping::Linear : Mapping::Planes;
    return d;
}

void VgaWindow::registerWriting(VgaFile file, uint8_t index, uint8_t value)
{
    bool matters = (file == VgaFile::Sequencer && (index == 0x02 || index == 0x04)) ||
                   (file == VgaFile::Graphics && index <= 0x08);
    if (!matters)
        return;
    pending_ = Pending{true, file, index, value};
    update();
    pending_.active = false;
}

void VgaWindow::update()
{
    Decode d = decode();
    if (d == current_)
        return;
    // leave() has to come first: flush() writes to the bank in current_, so with the new decode in
    // place the old bank's bytes would land in the new one.
    leave();
    enter(d);
}

void VgaWindow::leave()
{
    if (current_.mapping == Mapping::Linear)
        flush();
    else if (current_.mapping == Mapping::Planes)
        windowMachine().releaseMmio(port_.get(), current_.hostBase);
    shadow_.clear();
    current_ = Decode();
}

void VgaWindow::enter(const Decode &d)
{
    current_ = d;
    Machine &m = windowMachine();
    if (d.mapping == Mapping::Linear) {
        // The host range and shadow_ start as the same copy of the bank, so a later difference
        // marks a byte written through the window.
        shadow_.resize(d.hostSize);
        copyMemory(d.bankBytes, shadow_.data(), d.hostSize, false);
        m.writePhysical(d.hostBase, shadow_.data(), shadow_.size());
    } else if (d.mapping == Mapping::Planes) {
        m.claimMmio(port_.get(), d.hostBase, d.hostSize);
    }
}

void VgaWindow::flush()
{
    if (current_.mapping != Mapping::Linear)
        return;
    std::vector<uint8_t> now(current_.hostSize);
    windowMachine().readPhysical(current_.hostBase, now.data(), now.size());
    // Only what was written through the window: bytes the linear window
    // changed meanwhile are kept.
    for (uint32_t i = 0; i < now.size();) {
        if (now[i] == shadow_[i]) {
            ++i;
            continue;
        }
        // A run of changed bytes goes out in one copy: with bytes 10 to 12 changed, i is 10, end
        // is 13 and three bytes land at bankBytes + 10.
        uint32_t end = i;
        while (end < now.size() && now[end] != shadow_[end])
            ++end;
        copyMemory(current_.bankBytes + i, &now[i], end - i, true);
        written_ = true;
        // Without this the next flush() would write the same bytes again, over anything stored in
        // video memory since.
        memcpy(&shadow_[i], &now[i], end - i);
        i = end;
    }
}

// Video memory from an offset, wrapping at its end, to or from a buffer.
void VgaWindow::copyMemory(uint32_t offset, uint8_t *buffer, uint32_t length, bool toMemory)
{
    Machine &m = windowMachine();
    uint32_t size = videoBytes();
    while (length) {
        // With 4 MB of memory, offset 0x3FFF00 and length 0x200, the first run is the 0x100 bytes
        // up to the end and the second starts at 0.
        uint32_t at = offset % size, run = size - at < length ? size - at : length;
        if (toMemory)
            m.writePhysical(videoBase() + at, buffer, run);
        else
            m.readPhysical(videoBase() + at, buffer, run);
        offset += run;
        buffer += run;
        length -= run;
    }
}

uint8_t VgaWindow::memoryByte(uint32_t address) const
{
    return windowMachine().peek8(videoBase() + address % videoBytes());
}

void VgaWindow::setMemoryByte(uint32_t address, uint8_t value)
{
    windowMachine().poke8(videoBase() + address % videoBytes(), value);
}

// Turns a window offset into a plane offset and a mask of planes; chain-4 takes precedence over
// odd/even. A read gets exactly one plane, while a write may get none, and hostWrite() then stores
// nothing.
void VgaWindow::locate(uint32_t o, bool forWrite, uint32_t &planeOffset, unsigned &planes) const
{
    uint8_t sr04 = reg(VgaFile::Sequencer, 0x04);
    uint8_t mapMask = reg(VgaFile::Sequencer, 0x02) & 0x0F;
    if (sr04 & 0x08) {
        planes = 1u << (o & 3);
        if (forWrite)
            planes &= mapMask;
        planeOffset = (o >> 2) + current_.bankBytes / 4;
        return;
    }
    uint32_t bankPlaneOffset = planeBank(current_.bankBytes);
    bool oddEven = forWrite ? !(sr04 & 0x04) : (reg(VgaFile::Graphics, 0x05) & 0x10) != 0;
    if (oddEven) {
        // Bit 0 of the offset chooses the plane instead of the address: offset 3 written with map
        // mask 0x03 goes to plane offset 2 with planes 0x03 & 0x0A = 0x02, which is plane 1.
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

uint8_t VgaWindow::hostRead(uint32_t address)
{
    uint32_t offset;
    unsigned planes;
    locate(address - current_.hostBase, false, offset, planes);
    // All four latches load although one plane may be returned, because a later hostWrite() mixes
    // them in.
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
    // Planes left out by GR07 do not count, so GR07 = 0 reads as 0xFF.
    uint8_t result = 0xFF;
    for (unsigned p = 0; p < 4; ++p) {
        if (!(care & (1u << p)))
            continue;
        uint8_t want = (compare & (1u << p)) ? 0xFF : 0x00;
        result &= static_cast<uint8_t>(~(latch_[p] ^ want));
    }
    return result;
}

void VgaWindow::reload()
{
    // leave() clears current_, hence the copy. For a linear window this saves the host's writes,
    // then reads the bank again.
    Decode d = current_;
    leave();
    enter(d);
}

bool VgaWindow::takeWritten()
{
    // Writes to a linear window are noticed in flush(), so it must run before written_ is read and
    // cleared.
    flush();
    bool written = written_;
    written_ = false;
    return written;
}

void VgaWindow::hostWrite(uint32_t address, uint8_t value)
{
    written_ = true;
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
            // Bits outside the mask keep the latch: v 0x81, latch 0x0F, mask 0xF0 and function 0
            // give 0x80 | 0x0F = 0x8F.
            out = static_cast<uint8_t>((logical(v, latch, function) & bitMask) | (latch & ~bitMask));
            break;
        }
        // The host byte is ignored: after a read has filled the latches, one write copies up to
        // four bytes of video memory.
        case 1: out = latch; break;
        case 2: {
            // The host byte is a colour, one bit per plane: 0x05 fills planes 0 and 2 with ones.
            uint8_t v = (value & (1u << p)) ? 0xFF : 0x00;
            out = static_cast<uint8_t>((logical(v, latch, function) & bitMask) | (latch & ~bitMask));
            break;
        }
        default: {
            // The rotated host byte narrows the bit mask, and the colour comes from GR00 whatever
            // GR01 enables.
            uint8_t mask = bitMask & rotateRight(value, rotation);
            out = static_cast<uint8_t>((logical(srColour, latch, function) & mask) | (latch & ~mask));
            break;
        }
        }
        setMemoryByte(4 * offset + p, out);
    }
}

void VgaWindow::dumpWindow(FILE *out) const
{
    static const char *const names[] = {"none", "linear", "planes"};
    fprintf(out, "window %s host 0x%05x size 0x%x bank 0x%x\n", names[static_cast<int>(current_.mapping)],
            current_.hostBase, current_.hostSize, current_.bankBytes);
}

} // namespace kxsim
