// What every simulated DDC chip has: a PCI function with a memory BAR, the
// register windows it decodes there, plain storage behind them, the VGA
// extension hook and the monitor on its DDC lines.
#include <fstream>
#include <iterator>

#include "ddc_models.h"

namespace kxsim {

namespace {

// The first bare word of the spec line, if there is one, must be the PCI address; without words
// the chip sits at 00:0c.0. A flag such as prefetchable therefore has to follow an address.
PciAddress chipAddress(const DeviceSpec &spec)
{
    PciAddress where{0, 0x0C, 0};
    if (!spec.words.empty() && !parsePciAddress(spec.words[0], where))
        spec.fail("'" + spec.words[0] + "' is not an address bb:dd.f");
    return where;
}

bool hasWord(const DeviceSpec &spec, const char *word)
{
    for (const std::string &w : spec.words) {
        if (w == word)
            return true;
    }
    return false;
}

} // namespace

DdcChip::DdcChip(const DeviceSpec &spec, uint16_t vendor, uint16_t device, uint32_t barSize)
    : Device(spec.text("name", "ddc")), spec_(spec), address_(chipAddress(spec)),
      config_(vendor, static_cast<uint16_t>(spec.number("device", device)), 0x030000, 0x00), barSize_(barSize),
      monitor_(spec.text("name", "ddc") + " monitor")
{
    uint64_t base = spec.number("bar0", 0xE0000000u);
    // The mask test relies on barSize being a power of two: with 0x8000, a base of 0xE0004000
    // leaves 0x4000 and is refused.
    if (base > 0xFFFFFFFFu || (base & (barSize - 1)))
        spec.fail("bar0 must be a multiple of the chip's BAR size");
    config_.setBar(0, BarKind::Memory, static_cast<uint32_t>(base), barSize, hasWord(spec, "prefetchable"));
    if (spec.has("edid")) {
        std::ifstream file(spec.text("edid"), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that did not open has failbit set without eofbit, so it is reported here and not
        // as an empty block of the wrong size.
        if (!file.good() && !file.eof())
            spec.fail("cannot read " + spec.text("edid"));
        if (bytes.size() != 128)
            spec.fail("an EDID file holds 128 bytes");
        std::array<uint8_t, 128> block;
        std::copy(bytes.begin(), bytes.end(), block.begin());
        monitor_.setEdid(block);
    }
}

void DdcChip::attach(Machine &machine)
{
    vga_ = machine.find<Vga>("vga");
    if (!vga_)
        spec_.fail("a DDC chip needs the vga line before it");
    vga_->addExtension(this);
    machine.pci().plug(address_, &config_);
    claimWindows(machine, bar0Address());
    // The lambda keeps a reference to the machine, so the machine must outlive any BAR move made
    // through config_.
    config_.onBarMoved = [this, &machine](int index, uint32_t, uint32_t) {
        if (index == 0)
            claimWindows(machine, bar0Address());
    };
}

// Moves the windows to a new base. The old ones are released through claimedBar_ because
// bar0Address() already gives the new base when the BAR callback runs, so windows() has to return
// the same offsets on each call.
void DdcChip::claimWindows(Machine &machine, uint32_t bar)
{
    std::vector<Window> list = windows();
    if (claimedBar_) {
        for (const Window &w : list)
            machine.releaseMmio(this, claimedBar_ + w.offset);
    }
    machine.addMemory(name() + " bar0", bar, barSize_);
    for (const Window &w : list)
        machine.claimMmio(this, bar + w.offset, w.size);
    claimedBar_ = bar;
}

// The order matters: chipReset() may store power-on values and refresh the monitor's lines, as
// Laguna does, so the monitor and the storage must be cleared before it.
void DdcChip::reset()
{
    monitor_.reset();
    registers_.clear();
    powerWrites_ = 0;
    chipReset();
}

// Assembles the value little-endian, byte by byte; bytes not in the map read as 0. With 0x81 at
// 0x280 and nothing at 0x281, a two-byte read gives 0x0081.
uint32_t DdcChip::stored(uint32_t offset, unsigned size) const
{
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
        auto it = registers_.find(offset + i);
        if (it != registers_.end())
            v |= uint32_t(it->second) << (8 * i);
    }
    return v;
}

void DdcChip::store(uint32_t offset, unsigned size, uint32_t value)
{
    for (unsigned i = 0; i < size; ++i)
        registers_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t DdcChip::readRegister(uint32_t offset, unsigned size) { return stored(offset, size); }
void DdcChip::writeRegister(uint32_t offset, unsigned size, uint32_t value) { store(offset, size, value); }

uint32_t DdcChip::mmioRead(uint32_t address, unsigned size) { return readRegister(address - bar0Address(), size); }

void DdcChip::mmioWrite(uint32_t address, unsigned size, uint32_t value)
{
    writeRegister(address - bar0Address(), size, value);
}

uint32_t DdcChip::memoryRegister(uint32_t offset) const { return stored(offset, 4); }

// Goes past writeRegister(), so a family's read-only masks do not apply, then refreshes so that
// the monitor follows the new value.
void DdcChip::setMemoryRegister(uint32_t offset, uint32_t value)
{
    store(offset, 4, value);
    refresh();
}

void DdcChip::dumpState(FILE *out) const
{
    fprintf(out, "bar0 0x%08x\n", config_.barBase(0));
    fprintf(out, "monitor %s\n", monitorPowerName(monitor_.power()));
    fprintf(out, "power-writes %u\n", powerWrites_);
    fprintf(out, "scl %d sda %d\n", monitor_.scl() ? 1 : 0, monitor_.sda() ? 1 : 0);
    fprintf(out, "edid-bytes-sent %u\n", monitor_.bytesSent());
}

static std::unique_ptr<Device> makeDdcChip(const DeviceSpec &spec)
{
    std::string chip = spec.text("chip");
    if (chip.empty())
        spec.fail("needs chip=NAME");
    // Each family returns null for a name it does not know, which passes the search on to the
    // next.
    for (auto make : {makeMacronixChip, makeProMotionChip, makeTwinTurboChip, makeLagunaChip}) {
        if (std::unique_ptr<Device> d = make(spec, chip))
            return d;
    }
    spec.fail("unknown chip '" + chip + "'");
}

KXSIM_DEVICE_TYPE("ddc", makeDdcChip);

} // namespace kxsim
