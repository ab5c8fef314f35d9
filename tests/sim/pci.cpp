// PCI configuration mechanism 1, the type-0 header, and the generic PCI
// function of the description ("pci bb:dd.f id=vvvv:dddd class=cccccc
// rev=rr bar0=mem,base,size ...").
#include <algorithm>
#include <string.h>

#include "kxsim/pci.h"

namespace kxsim {

// --- PciConfig ---

PciConfig::PciConfig(uint16_t vendor, uint16_t device, uint32_t classCode, uint8_t revision)
{
    // IDs are stored low byte first, so a double-word read of register 0 gives the device in the
    // high half: 8086:1237 reads as 0x12378086.
    bytes_[0] = vendor & 0xFF;
    bytes_[1] = vendor >> 8;
    bytes_[2] = device & 0xFF;
    bytes_[3] = device >> 8;
    bytes_[8] = revision;
    // The class code fills the three bytes above the revision: class 0x030000 with revision 1
    // reads back from register 8 as 0x03000001.
    bytes_[9] = classCode & 0xFF;
    bytes_[10] = (classCode >> 8) & 0xFF;
    bytes_[11] = (classCode >> 16) & 0xFF;
    bytes_[6] = 0x80; // status: fast back-to-back capable
    bytes_[7] = 0x02; // DEVSEL medium
    // configWrite changes only bits that are set in writable_, so a register the guest may program
    // needs a mask here or from setBar and setRomBar.
    setMask(0x04, 2, 0x03FF); // command
    setMask(0x0C, 1, 0xFF);   // cache line size
    setMask(0x0D, 1, 0xFF);   // latency timer
    setMask(0x3C, 1, 0xFF);   // interrupt line
}

// Spreads the mask low byte first over `size` bytes, in step with how configWrite splits its
// value. It replaces any earlier mask for those bytes.
void PciConfig::setMask(uint8_t offset, unsigned size, uint32_t mask)
{
    for (unsigned i = 0; i < size; ++i)
        writable_[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
}

// The offset is rounded down to its double word, so 0x2E returns the one at 0x2C. The bytes are
// taken in host order, which matches PCI's on a little-endian host.
uint32_t PciConfig::dword(uint8_t offset) const
{
    uint32_t v;
    memcpy(&v, bytes_ + (offset & 0xFC), 4);
    return v;
}

// The size must be a power of two, because size - 1 serves as the mask of address bits that the
// BAR ignores. For 64 MB, ~(0x04000000 - 1) is 0xFC000000, and base bits below that are dropped.
void PciConfig::setBar(int index, BarKind kind, uint32_t base, uint32_t size, bool prefetchable)
{
    uint8_t offset = static_cast<uint8_t>(0x10 + 4 * index);
    uint32_t flags = kind == BarKind::Io ? 1u : (prefetchable ? 8u : 0u);
    uint32_t low = kind == BarKind::Io ? 0x3u : 0xFu;
    uint32_t value = (base & ~(size - 1) & ~low) | flags;
    memcpy(bytes_ + offset, &value, 4);
    // The flag bits stay outside the mask, so a guest cannot change a BAR's kind. Writing all ones
    // to a 16 MB prefetchable BAR reads back 0xFF000008, which is how a driver learns the size.
    setMask(offset, 4, ~(size - 1) & ~low);
    // A nonzero size also marks the BAR as present: configWrite reports no move, and the generic
    // device places no region, for one of size 0.
    barSizes_[index] = size;
}

void PciConfig::setRomBar(uint32_t base, uint32_t size)
{
    uint32_t value = base & ~(size - 1) & ~0x7FFu;
    memcpy(bytes_ + 0x30, &value, 4);
    // Bit 0 is the ROM enable, writable but clear at first; bits 1 to 10 stay read-only. A 64 KB
    // ROM probed with all ones returns 0xFFFF0001.
    setMask(0x30, 4, (~(size - 1) & ~0x7FFu) | 1u);
    barSizes_[6] = size;
}

// Index 6 means the ROM BAR at 0x30. For the others, bit 0 of the stored value tells how many flag
// bits to strip, two for I/O and four for memory.
uint32_t PciConfig::barBase(int index) const
{
    uint32_t v = dword(index == 6 ? 0x30 : static_cast<uint8_t>(0x10 + 4 * index));
    if (index == 6)
        return v & ~0x7FFu;
    return (v & 1) ? (v & ~0x3u) : (v & ~0xFu);
}

uint32_t PciConfig::barSize(int index) const { return barSizes_[index]; }

void PciConfig::setSubsystem(uint16_t vendor, uint16_t device)
{
    bytes_[0x2C] = vendor & 0xFF;
    bytes_[0x2D] = vendor >> 8;
    bytes_[0x2E] = device & 0xFF;
    bytes_[0x2F] = device >> 8;
}

void PciConfig::setMultiFunction(bool on) { bytes_[0x0E] = on ? 0x80 : 0x00; }
void PciConfig::setInterruptPin(uint8_t pin) { bytes_[0x3D] = pin; }

// The caller must keep size at 4 or less and the range inside the header. PciBus does so by
// refusing accesses that cross a double word.
uint32_t PciConfig::configRead(uint8_t offset, unsigned size)
{
    uint32_t v = 0;
    memcpy(&v, bytes_ + offset, size);
    return v;
}

void PciConfig::configWrite(uint8_t offset, unsigned size, uint32_t value)
{
    // All bases are taken before the write and compared after its last byte, so a write that
    // changes several bytes of one BAR is reported as a single move.
    uint32_t before[7];
    for (int i = 0; i < 7; ++i)
        before[i] = barBase(i);
    for (unsigned i = 0; i < size; ++i) {
        uint8_t at = static_cast<uint8_t>(offset + i);
        uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        bytes_[at] = static_cast<uint8_t>((bytes_[at] & ~writable_[at]) | (b & writable_[at]));
    }
    // True when the write touches byte 4 or 5: two bytes at offset 4 qualify, two at offset 6 do
    // not. The handler runs after the bytes are stored, even if the value stayed the same.
    if (offset <= 5 && offset + size > 4 && onCommand)
        onCommand(command());
    for (int i = 0; i < 7; ++i) {
        uint32_t after = barBase(i);
        // Bases are compared without their flag bits, so enabling a ROM (0xC0000 to 0xC0001) is no
        // move. A size probe is one: a 64 MB BAR goes to 0xFC000000 until its base is written
        // back.
        if (barSizes_[i] && after != before[i] && onBarMoved)
            onBarMoved(i, before[i], after);
    }
}

bool parsePciAddress(const std::string &text, PciAddress &address)
{
    unsigned bus, device, function;
    char tail;
    // The extra %c catches trailing text: "00:0b.0x" converts four fields and is refused. The
    // address is left untouched on failure.
    if (sscanf(text.c_str(), "%x:%x.%x%c", &bus, &device, &function, &tail) != 3)
        return false;
    if (bus > 255 || device > 31 || function > 7)
        return false;
    address = PciAddress{static_cast<uint8_t>(bus), static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
    return true;
}

// --- PciBus ---

static uint32_t key(PciAddress a) { return uint32_t(a.bus) << 8 | uint32_t(a.device) << 3 | a.function; }

PciBus::PciBus() : Device("pci-bus") {}

void PciBus::attach(Machine &machine) { machine.claimPorts(this, 0xCF8, 0xCFF, 1 | 2 | 4); }

// Only the pointer is kept; the function stays owned by its device and must outlive its use by the
// bus.
void PciBus::plug(PciAddress where, PciFunction *function)
{
    if (functions_.count(key(where)))
        machine().error(name(), "two functions at one PCI address");
    functions_[key(where)] = function;
}

PciFunction *PciBus::at(PciAddress where) const
{
    auto it = functions_.find(key(where));
    return it == functions_.end() ? nullptr : it->second;
}

uint32_t PciBus::portRead(uint16_t port, unsigned size)
{
    if (port < 0xCFC) {
        // Only a double word at 0xCF8 is the configuration address; other
        // accesses there go to the ISA bus, where nothing answers.
        return (port == 0xCF8 && size == 4) ? address_ : 0xFFFFFFFFu;
    }
    unsigned byteOffset = port - 0xCFC;
    // A word at 0xCFE ends exactly at 4 and passes; a word at 0xCFF would need byte 4 and is
    // refused.
    if (byteOffset + size > 4) {
        fail("configuration data access of %u bytes at port 0x%x crosses the double word", size, port);
        return 0xFFFFFFFFu;
    }
    if (!(address_ & 0x80000000u))
        return 0xFFFFFFFFu;
    // With 0x80005800 this gives bus 0, device 0x0B, function 0. The cast to eight bits removes
    // the enable bit from the bus number.
    PciAddress a{static_cast<uint8_t>(address_ >> 16), static_cast<uint8_t>((address_ >> 11) & 31),
                 static_cast<uint8_t>((address_ >> 8) & 7)};
    PciFunction *f = at(a);
    if (!f)
        return 0xFFFFFFFFu; // master abort: all ones
    // The data port picks the byte within the selected double word: with register 0 selected, a
    // byte read at 0xCFE returns configuration byte 2.
    return f->configRead(static_cast<uint8_t>((address_ & 0xFC) + byteOffset), size);
}

void PciBus::portWrite(uint16_t port, unsigned size, uint32_t value)
{
    if (port < 0xCFC) {
        // The mask keeps the enable bit and the bus, device, function and register fields; bits
        // 24-30 and the low two always read back as zero.
        if (port == 0xCF8 && size == 4)
            address_ = value & 0x80FFFFFCu;
        return;
    }
    unsigned byteOffset = port - 0xCFC;
    if (byteOffset + size > 4) {
        fail("configuration data access of %u bytes at port 0x%x crosses the double word", size, port);
        return;
    }
    if (!(address_ & 0x80000000u))
        return;
    PciAddress a{static_cast<uint8_t>(address_ >> 16), static_cast<uint8_t>((address_ >> 11) & 31),
                 static_cast<uint8_t>((address_ >> 8) & 7)};
    if (PciFunction *f = at(a))
        f->configWrite(static_cast<uint8_t>((address_ & 0xFC) + byteOffset), size, value);
}

void PciBus::dumpState(FILE *out) const
{
    fprintf(out, "config-address 0x%08x\n", address_);
    for (const auto &f : functions_) {
        fprintf(out, "function %02x:%02x.%x id 0x%08x\n", f.first >> 8, (f.first >> 3) & 31, f.first & 7,
                f.second->configRead(0, 4));
    }
}

// --- the generic PCI function of the description ---

namespace {

class GenericPciDevice : public Device {
public:
    // config_ is declared before initial_, so it already holds the moved pointer when initial_
    // copies from it. Swapping the two members would dereference a null pointer.
    GenericPciDevice(const std::string &name, PciAddress where, std::unique_ptr<PciConfig> config)
        : Device(name), where_(where), config_(std::move(config)), initial_(*config_)
    {
    }
    void attach(Machine &machine) override
    {
        machine.pci().plug(where_, config_.get());
        // The handler ignores the bases passed to it, since placeRegion reads the current one. It
        // is set after construction, so initial_ holds no handler.
        config_->onBarMoved = [this](int index, uint32_t, uint32_t) { placeRegion(index); };
        for (int i = 0; i < 7; ++i)
            placeRegion(i);
    }
    void reset() override
    {
        // Assigning initial_ overwrites the handler too, so it is saved first; without this, later
        // BAR writes would no longer move their regions.
        auto moved = config_->onBarMoved;
        *config_ = initial_;
        config_->onBarMoved = moved;
    }
    void dumpState(FILE *out) const override
    {
        for (int i = 0; i < 7; ++i) {
            if (config_->barSize(i))
                fprintf(out, "bar%d 0x%08x size 0x%x\n", i, config_->barBase(i), config_->barSize(i));
        }
        fprintf(out, "command 0x%04x\n", config_->command());
    }
    PciConfig &config() { return *config_; }

private:
    // A memory BAR's region is plain memory at the BAR's address.
    void placeRegion(int index)
    {
        if (!config_->barSize(index))
            return;
        std::string region = name() + (index == 6 ? std::string(" rom") : " bar" + std::to_string(index));
        // Bit 0 means I/O only in BARs 0 to 5. In the ROM BAR it is the enable bit, and without
        // the index test an enabled ROM would be taken for ports.
        bool io = index < 6 && (config_->dword(static_cast<uint8_t>(0x10 + 4 * index)) & 1);
        if (!io)
            machine().addMemory(region, config_->barBase(index), config_->barSize(index));
    }

    PciAddress where_;
    std::unique_ptr<PciConfig> config_;
    PciConfig initial_;
};

// barN=mem,base,size[,pref] | barN=io,base,size
void parseBar(const DeviceSpec &spec, PciConfig &config, int index, const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // After the last comma, npos - start is larger than what is left, and substr stops at the
        // end of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    uint64_t base, size;
    // The number of parts is checked first so that parts[1] and parts[2] exist. A power of two
    // shares no bit with itself minus one, which 3000 fails. The limits make the casts to 32 bits
    // below lossless.
    if (parts.size() < 3 || !parseNumber(parts[1], base) || !parseNumber(parts[2], size) || size == 0 ||
        (size & (size - 1)) || base > 0xFFFFFFFFu || size > 0x80000000u)
        spec.fail("bar" + std::to_string(index) + " takes mem|io,base,size (size a power of two)");
    if (index == 6) {
        config.setRomBar(static_cast<uint32_t>(base), static_cast<uint32_t>(size));
    } else if (parts[0] == "mem") {
        if (size < 16)
            spec.fail("a memory BAR decodes 16 bytes or more");
        config.setBar(index, BarKind::Memory, static_cast<uint32_t>(base), static_cast<uint32_t>(size),
                      parts.size() > 3 && parts[3] == "pref");
    } else if (parts[0] == "io") {
        if (size < 4 || size > 256)
            spec.fail("an I/O BAR decodes 4 to 256 ports");
        config.setBar(index, BarKind::Io, static_cast<uint32_t>(base), static_cast<uint32_t>(size));
    } else {
        spec.fail("a BAR is mem or io");
    }
}

std::unique_ptr<Device> makeGenericPci(const DeviceSpec &spec)
{
    PciAddress where;
    if (spec.words.empty() || !parsePciAddress(spec.words[0], where))
        spec.fail("needs an address bb:dd.f");
    unsigned vendor, device;
    char tail;
    std::string id = spec.text("id");
    if (sscanf(id.c_str(), "%x:%x%c", &vendor, &device, &tail) != 2 || vendor > 0xFFFF || device > 0xFFFF)
        spec.fail("needs id=vvvv:dddd");
    // Both values are written as bare hex digits, so "0x" is put in front before parsing; "030000"
    // would otherwise lack its base.
    uint64_t classCode = 0, revision = 0;
    if (!parseNumber("0x" + spec.text("class", "000000"), classCode) || classCode > 0xFFFFFF)
        spec.fail("class is six hex digits");
    if (!parseNumber("0x" + spec.text("rev", "00"), revision) || revision > 0xFF)
        spec.fail("rev is two hex digits");
    auto config = std::make_unique<PciConfig>(static_cast<uint16_t>(vendor), static_cast<uint16_t>(device),
                                              static_cast<uint32_t>(classCode), static_cast<uint8_t>(revision));
    for (int i = 0; i < 6; ++i) {
        std::string key = "bar" + std::to_string(i);
        if (spec.has(key))
            parseBar(spec, *config, i, spec.text(key));
    }
    // The ROM has no kind of its own, so "mem," is prepended to give parseBar its three parts:
    // 0xc0000,64K becomes mem,0xc0000,64K.
    if (spec.has("rom"))
        parseBar(spec, *config, 6, "mem," + spec.text("rom"));
    if (spec.has("subsystem")) {
        unsigned sv, sd;
        if (sscanf(spec.text("subsystem").c_str(), "%x:%x%c", &sv, &sd, &tail) != 2)
            spec.fail("subsystem=vvvv:dddd");
        config->setSubsystem(static_cast<uint16_t>(sv), static_cast<uint16_t>(sd));
    }
    // The bare word, as the description's syntax has it, or multifunction=1.
    bool bare = std::find(spec.words.begin(), spec.words.end(), "multifunction") != spec.words.end();
    if (bare || (spec.has("multifunction") && spec.number("multifunction") != 0))
        config->setMultiFunction(true);
    char name[32];
    // The default name carries the address, as in pci-00:0b.0, so unnamed functions at different
    // addresses get different names and region names.
    snprintf(name, sizeof name, "pci-%02x:%02x.%x", where.bus, where.device, where.function);
    return std::make_unique<GenericPciDevice>(spec.text("name", name), where, std::move(config));
}

} // namespace

KXSIM_DEVICE_TYPE("pci", makeGenericPci);

} // namespace kxsim
