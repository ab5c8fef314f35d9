// The test graphics device 4B58:0003 (device type "fakegfx"), the one that
// tests/modules/fakegfx drives: a framebuffer at BAR0, and a small register
// window at BAR1 that sets what the display scans out and maps the VGA
// window at 0xA0000 onto the framebuffer, 64 KB a bank, while its banked
// mode is on. Text stays the plain VGA's.
//
//   fakegfx [bb:dd.f] [bar0=ADDRESS] [bar1=ADDRESS] [memory=SIZE] [name=N]
//
// Registers (32 bits each, offsets in the BAR1 window; see kxsim/fakegfx.h):
// display (bit 0: the framebuffer is shown), width, height, bits a pixel,
// line bytes, display start (bytes), banked mode (bit 0), bank.
#include "kxsim/fakegfx.h"

#include <string.h>

namespace kxsim {

FakeGraphics::FakeGraphics(const DeviceSpec &spec)
    : Device(spec.text("name", "fakegfx")), config_(0x4B58, 0x0003, 0x030000, 0x01)
{
    if (!spec.words.empty() && !parsePciAddress(spec.words[0], where_))
        spec.fail("expected bb:dd.f, not " + spec.words[0]);
    memoryBytes_ = static_cast<uint32_t>(spec.number("memory", 4u << 20));
    if (memoryBytes_ < kBankSize || (memoryBytes_ & (memoryBytes_ - 1)))
        spec.fail("memory must be a power of two of 64K or more");
    config_.setBar(0, BarKind::Memory, static_cast<uint32_t>(spec.number("bar0", 0xE8000000u)), memoryBytes_, true);
    config_.setBar(1, BarKind::Memory, static_cast<uint32_t>(spec.number("bar1", 0xEC000000u)), kRegisterSize);
}

void FakeGraphics::attach(Machine &m)
{
    m.pci().plug(where_, &config_);
    m.addMemory(name() + " framebuffer", config_.barBase(0), memoryBytes_);
    m.claimMmio(this, config_.barBase(1), kRegisterSize);
    framebuffer_ = m.view(config_.barBase(0), memoryBytes_);
}

void FakeGraphics::reset()
{
    if (regs_[kBankedMode] & 1)
        machine().releaseMmio(this, kWindowBase);
    memset(regs_, 0, sizeof regs_);
}

uint32_t FakeGraphics::mmioRead(uint32_t address, unsigned size)
{
    if (address - kWindowBase < kBankSize) {
        uint32_t value = 0;
        uint32_t offset = bankOffset(address);
        for (unsigned i = 0; i < size; ++i)
            value |= uint32_t(framebuffer_[(offset + i) & (memoryBytes_ - 1)]) << (8 * i);
        return value;
    }
    uint32_t index = (address - config_.barBase(1)) / 4;
    if (size != 4 || (address & 3) || index >= kRegisters) {
        fail("register read of %u bytes at offset 0x%x", size, address - config_.barBase(1));
        return 0;
    }
    return regs_[index];
}

void FakeGraphics::mmioWrite(uint32_t address, unsigned size, uint32_t value)
{
    if (address - kWindowBase < kBankSize) {
        uint32_t offset = bankOffset(address);
        for (unsigned i = 0; i < size; ++i)
            framebuffer_[(offset + i) & (memoryBytes_ - 1)] = static_cast<uint8_t>(value >> (8 * i));
        return;
    }
    uint32_t index = (address - config_.barBase(1)) / 4;
    if (size != 4 || (address & 3) || index >= kRegisters) {
        fail("register write of %u bytes at offset 0x%x", size, address - config_.barBase(1));
        return;
    }
    bool wasBanked = regs_[kBankedMode] & 1;
    regs_[index] = value;
    bool banked = regs_[kBankedMode] & 1;
    if (banked && !wasBanked)
        machine().claimMmio(this, kWindowBase, kBankSize);
    else if (!banked && wasBanked)
        machine().releaseMmio(this, kWindowBase);
    if (index == kBank && uint64_t(value) * kBankSize >= memoryBytes_)
        fail("bank %u beyond the %u KB of memory", value, memoryBytes_ / 1024);
}

uint32_t FakeGraphics::bankOffset(uint32_t address) const
{
    return regs_[kBank] * kBankSize + (address - kWindowBase);
}

bool FakeGraphics::showing() const { return regs_[kDisplay] & 1; }

std::vector<uint8_t> FakeGraphics::frame() const
{
    std::vector<uint8_t> bytes;
    if (!showing())
        return bytes;
    uint32_t bytesPerPixel = (regs_[kBits] + 7) / 8;
    uint32_t lineBytes = regs_[kWidth] * bytesPerPixel;
    for (uint32_t y = 0; y < regs_[kHeight]; ++y)
        for (uint32_t x = 0; x < lineBytes; ++x)
            bytes.push_back(framebuffer_[(regs_[kStart] + y * regs_[kLineBytes] + x) & (memoryBytes_ - 1)]);
    return bytes;
}

void FakeGraphics::dumpState(FILE *out) const
{
    static const char *const kNames[kRegisters] = {"display", "width", "height", "bits",
                                                   "line-bytes", "start", "banked", "bank"};
    for (unsigned i = 0; i < kRegisters; ++i)
        fprintf(out, "%s %u\n", kNames[i], regs_[i]);
}

static std::unique_ptr<Device> makeFakeGraphics(const DeviceSpec &spec)
{
    return std::make_unique<FakeGraphics>(spec);
}

KXSIM_DEVICE_TYPE("fakegfx", makeFakeGraphics);

} // namespace kxsim
