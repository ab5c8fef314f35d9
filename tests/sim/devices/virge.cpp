// The S3 ViRGE family: identity, register locks, extended registers, video
// memory and the register window (see kxsim/virge.h). Written from the
// chip's register map, apart from any driver's tables:
//   PCI vendor 0x5333; device 0x5631 ViRGE, 0x8A01 ViRGE/DX and /GX,
//   0x883D ViRGE/VX, 0x8A10 ViRGE/GX2. BAR0 decodes 64 MB: the linear
//   window in the first 16 MB (video memory repeats across it), the
//   register window at +16 MB (64 KB; the VGA registers at 0x83B0-0x83DF).
//   CR2D/CR2E device ID high and low byte, CR2F revision, CR30 chip ID
//   class (0xE1 for the family); all four read-only.
//   CR38 = x1xx10xx (0x48) unlocks CR30-CR3F, CR39 = 101xxxxx (0xA0, 0xA5)
//   unlocks CR40-CRFF, SR08 = xxxx0110 (0x06) unlocks SR09-SRFF. A write
//   to a locked register does not take.
//   CR53 bit 3 enables the register window; CR58 bit 4 the linear window.
//   0x3C3 bit 0 enables the VGA core: a card that the BIOS did not start
//   answers no VGA port (reads 0xFF) until 0x3C3 bit 0 is set.
//   PCI command bit 0 (I/O space) lets the card decode the legacy VGA
//   ports, bit 1 (memory space) the VGA window at 0xA0000.
#include "kxsim/virge.h"

#include <algorithm>

#include <string.h>

namespace kxsim {

namespace {

struct ChipModel {
    VirgeChip chip;
    const char *keyword;
    const char *label;
    uint16_t deviceId;
    uint32_t maxMemory;
};

const ChipModel kChips[] = {
    {VirgeChip::Virge, "virge", "ViRGE", 0x5631, 4u << 20},
    {VirgeChip::VirgeDxGx, "dx", "ViRGE/DX-GX", 0x8A01, 4u << 20},
    {VirgeChip::VirgeVx, "vx", "ViRGE/VX", 0x883D, 8u << 20},
    {VirgeChip::VirgeGx2, "gx2", "ViRGE/GX2", 0x8A10, 4u << 20},
};

const ChipModel &modelOf(VirgeChip chip)
{
    for (const ChipModel &m : kChips) {
        if (m.chip == chip)
            return m;
    }
    return kChips[0];
}

constexpr uint8_t kChipIdClass = 0xE1; // CR30 of the family

// The memory-size strap in CR36 bits 5-7 (1, 2 or 4 MB; the ViRGE/VX's
// 8 MB reads as 4 MB here). Drivers size memory by probing; the strap is
// kept for those that read it.
uint8_t memoryStrap(uint32_t bytes)
{
    switch (bytes >> 20) {
    case 1: return 0xC0;
    case 2: return 0x80;
    default: return 0x00;
    }
}

// What a video BIOS leaves in the extended registers after its start-up
// (text mode 3). Only their being kept and restored matters to the tests.
struct RegisterValue {
    uint8_t index, value;
};
const RegisterValue kBiosCrtc[] = {
    {0x31, 0x8C}, {0x32, 0x40}, {0x33, 0x20}, {0x34, 0x10}, {0x35, 0x00}, {0x3A, 0x95}, {0x3B, 0x5A},
    {0x3C, 0x40}, {0x40, 0x30}, {0x41, 0x00}, {0x42, 0x00}, {0x43, 0x00}, {0x45, 0x00}, {0x4A, 0xFF},
    {0x4B, 0xFF}, {0x51, 0x00}, {0x53, 0x00}, {0x54, 0x38}, {0x55, 0x00}, {0x58, 0x00}, {0x5D, 0x00},
    {0x5E, 0x00}, {0x60, 0x07}, {0x61, 0x80}, {0x63, 0x00}, {0x65, 0x24}, {0x66, 0x00}, {0x67, 0x00},
    {0x69, 0x00}, {0x6A, 0x00}, {0x6B, 0x00}, {0x6C, 0x00}, {0x6D, 0x00},
};
const RegisterValue kBiosSequencer[] = {
    {0x09, 0x80}, {0x0A, 0x40}, {0x0B, 0x00}, {0x0D, 0x00}, {0x10, 0x42}, {0x11, 0x2B},
    {0x12, 0x46}, {0x13, 0x26}, {0x14, 0x00}, {0x15, 0x02}, {0x18, 0x00}, {0x1C, 0x00},
};

std::vector<std::pair<std::string, VirgeUnitFactory>> &unitTypes()
{
    static std::vector<std::pair<std::string, VirgeUnitFactory>> types;
    return types;
}

} // namespace

VirgeUnitRegistration::VirgeUnitRegistration(const char *name, VirgeUnitFactory factory)
{
    unitTypes().emplace_back(name, factory);
}

VirgeUnit *Virge::unit(const std::string &name) const
{
    const auto &types = unitTypes();
    for (size_t i = 0; i < types.size() && i < units_.size(); ++i) {
        if (types[i].first == name)
            return units_[i].get();
    }
    return nullptr;
}

Virge::Virge(const std::string &name, const Setup &setup)
    : Device(name), setup_(setup), config_(0x5333, modelOf(setup.chip).deviceId, 0x030000, setup.revision),
      initialConfig_(config_)
{
    config_.setBar(0, BarKind::Memory, setup.bar0, kBarSize);
    // The system BIOS assigned the BAR and enabled I/O and memory decoding,
    // whether or not the video BIOS ran; on a display other than the one it
    // boots with it leaves decoding off (decode=off), so that the legacy
    // VGA ports and window have one owner.
    config_.byte(0x04) = setup.decode ? 0x03 : 0x00;
    config_.setMultiFunction(setup.multiFunction);
    initialConfig_ = config_;
}

uint16_t Virge::pciDeviceId() const { return modelOf(setup_.chip).deviceId; }

void Virge::attach(Machine &machine)
{
    machine_ = &machine;
    machine.pci().plug(setup_.where, &config_);
    config_.onBarMoved = [this](int index, uint32_t, uint32_t) {
        if (index == 0)
            placeWindows();
    };
    config_.onCommand = [this](uint16_t) {
        for (const auto &u : units_)
            u->pciCommandWritten();
    };
    if (setup_.vga != "none") {
        vga_ = machine.find<Vga>(setup_.vga);
        if (vga_)
            vga_->addExtension(this);
    }
    for (const auto &type : unitTypes())
        units_.push_back(type.second(*this));
}

void Virge::reset()
{
    auto moved = config_.onBarMoved;
    auto command = config_.onCommand;
    config_ = initialConfig_;
    config_.onBarMoved = moved;
    config_.onCommand = command;
    power_ = setup_.power;
    vgaEnabled_ = power_ == VirgePower::Awake;
    memset(window_, 0, sizeof window_);
    powerOnRegisters();
    if (power_ == VirgePower::Awake)
        biosRegisters();
    placeWindows();
    for (const auto &u : units_)
        u->reset();
}

// Registers as the chip comes out of reset: the straps and the
// identification, everything else 0; the VGA core holds nothing useful.
void Virge::powerOnRegisters()
{
    memset(crtcExt_, 0, sizeof crtcExt_);
    memset(sequencerExt_, 0, sizeof sequencerExt_);
    uint16_t id = pciDeviceId();
    crtcExt_[0x2D] = static_cast<uint8_t>(id >> 8);
    crtcExt_[0x2E] = static_cast<uint8_t>(setup_.deviceIdLow >= 0 ? setup_.deviceIdLow : id & 0xFF);
    crtcExt_[0x2F] = setup_.revision;
    crtcExt_[0x30] = static_cast<uint8_t>(setup_.chipIdCode >= 0 ? setup_.chipIdCode : kChipIdClass);
    crtcExt_[0x36] = static_cast<uint8_t>(memoryStrap(setup_.memoryBytes) | 0x0E);
    crtcExt_[0x37] = 0xFF;
    if (vga_ && power_ != VirgePower::Awake) {
        for (int i = 0; i < 0x2D; ++i)
            vga_->setCrtc(static_cast<uint8_t>(i), 0);
        for (int i = 0; i < 8; ++i)
            vga_->setSequencer(static_cast<uint8_t>(i), 0);
        for (int i = 0; i < 9; ++i)
            vga_->setGraphics(static_cast<uint8_t>(i), 0);
        for (int i = 0; i < 21; ++i)
            vga_->setAttribute(static_cast<uint8_t>(i), 0);
        vga_->setMisc(0);
    }
}

void Virge::biosRegisters()
{
    for (const RegisterValue &r : kBiosCrtc)
        crtcExt_[r.index] = r.value;
    for (const RegisterValue &r : kBiosSequencer)
        sequencerExt_[r.index] = r.value;
}

// --- locks ---

bool Virge::crtcExtensionsUnlocked() const { return (crtcExt_[0x38] & 0x4C) == 0x48; }
bool Virge::systemRegistersUnlocked() const { return (crtcExt_[0x39] & 0xE0) == 0xA0; }
bool Virge::sequencerUnlocked() const { return (sequencerExt_[0x08] & 0x0F) == 0x06; }

uint8_t Virge::crtc(uint8_t index) const
{
    if (isExtendedCrtc(index))
        return crtcExt_[index];
    return vga_ ? vga_->crtc(index) : 0xFF;
}

uint8_t Virge::sequencer(uint8_t index) const
{
    if (isExtendedSequencer(index))
        return sequencerExt_[index];
    return vga_ ? vga_->sequencer(index) : 0xFF;
}

void Virge::setCrtc(uint8_t index, uint8_t value)
{
    if (!isExtendedCrtc(index)) {
        if (vga_)
            vga_->setCrtc(index, value);
        return;
    }
    crtcExt_[index] = value;
    if (index == 0x58)
        placeWindows();
}

void Virge::setSequencer(uint8_t index, uint8_t value)
{
    if (!isExtendedSequencer(index)) {
        if (vga_)
            vga_->setSequencer(index, value);
        return;
    }
    sequencerExt_[index] = value;
}

void Virge::writeExtendedCrtc(uint8_t index, uint8_t value)
{
    if (index >= 0x2D && index <= 0x30)
        return; // identification: read-only
    bool key = index == 0x38 || index == 0x39;
    if (!key && index <= 0x3F && !crtcExtensionsUnlocked()) {
        fail("write of 0x%02x to CR%02X while CR38 (0x%02x) locks CR30-CR3F", value, index, crtcExt_[0x38]);
        return;
    }
    if (index >= 0x40 && !systemRegistersUnlocked()) {
        fail("write of 0x%02x to CR%02X while CR39 (0x%02x) locks CR40-CRFF", value, index, crtcExt_[0x39]);
        return;
    }
    uint8_t old = crtcExt_[index];
    crtcExt_[index] = value;
    if (index == 0x58 && ((old ^ value) & 0x10))
        placeWindows();
    for (const auto &u : units_)
        u->registerWritten(VgaFile::Crtc, index, value);
}

void Virge::writeExtendedSequencer(uint8_t index, uint8_t value)
{
    if (index > 0x08 && !sequencerUnlocked()) {
        fail("write of 0x%02x to SR%02X while SR08 (0x%02x) locks SR09-SRFF", value, index, sequencerExt_[0x08]);
        return;
    }
    sequencerExt_[index] = value;
    for (const auto &u : units_)
        u->registerWritten(VgaFile::Sequencer, index, value);
}

// --- the VGA core's extension ---

bool Virge::readPort(uint16_t port, uint8_t &value)
{
    if (vgaResponding())
        return false;
    value = 0xFF; // nothing answers
    return true;
}

bool Virge::writePort(uint16_t port, uint8_t value)
{
    if (power_ == VirgePower::Dead)
        return true;
    if (port == 0x3C3) {
        vgaEnabled_ = (value & 1) != 0;
        if (vgaEnabled_ && power_ == VirgePower::Asleep)
            power_ = VirgePower::Awake;
        return false; // the VGA core keeps the register too
    }
    return !vgaResponding();
}

bool Virge::readIndexed(VgaFile file, uint8_t index, uint8_t &value)
{
    if (file == VgaFile::Crtc && isExtendedCrtc(index)) {
        value = crtcExt_[index];
        for (const auto &u : units_)
            u->registerRead(file, index);
        return true;
    }
    if (file == VgaFile::Sequencer && isExtendedSequencer(index)) {
        value = sequencerExt_[index];
        for (const auto &u : units_)
            u->registerRead(file, index);
        return true;
    }
    return false;
}

void Virge::portAnswered(uint16_t port, uint8_t &value)
{
    for (const auto &u : units_)
        u->portRead(port, value);
}

bool Virge::writeIndexed(VgaFile file, uint8_t index, uint8_t value)
{
    if (file == VgaFile::Crtc && isExtendedCrtc(index)) {
        writeExtendedCrtc(index, value);
        return true;
    }
    if (file == VgaFile::Sequencer && isExtendedSequencer(index)) {
        writeExtendedSequencer(index, value);
        return true;
    }
    for (const auto &u : units_)
        u->registerWriting(file, index, value);
    return false;
}

// --- windows ---

// Video memory is plain memory at the BAR while the linear window is on;
// the rest of the aperture repeats it and is served here. With the window
// off the whole aperture is served here and every access is refused. The
// register window is always served here.
void Virge::placeWindows()
{
    if (!machine_)
        return;
    for (const Claim &c : claims_)
        machine_->releaseMmio(this, c.base);
    claims_.clear();
    uint32_t base = barBase();
    uint32_t memory = setup_.memoryBytes;
    machine_->removeMemory(name() + " memory");
    if (linearWindowEnabled()) {
        machine_->addMemory(name() + " memory", base, memory);
        if (memory < kLinearAperture)
            claims_.push_back(Claim{base + memory, kLinearAperture - memory});
        offShadow_.clear();
    } else {
        claims_.push_back(Claim{base, kLinearAperture});
        // Memory as the window left it: a refused access is undone from it.
        offShadow_.resize(memory);
        machine_->readPhysical(base, offShadow_.data(), memory);
    }
    claims_.push_back(Claim{base + kRegisterOffset, kRegisterSize});
    for (const Claim &c : claims_)
        machine_->claimMmio(this, c.base, c.size);
}

uint32_t Virge::mmioRead(uint32_t address, unsigned size)
{
    uint32_t offset = address - barBase();
    if (offset >= kRegisterOffset)
        return registerRead(offset - kRegisterOffset, size);
    uint32_t value = 0;
    if (!linearWindowEnabled()) {
        // The card does not answer. The value read is what memory holds,
        // because the simulation hands it to the program through the
        // memory page itself: anything else would change memory.
        fail("read of %u bytes at linear offset 0x%x while CR58 bit 4 disables the linear window", size, offset);
        if (offset + size > offShadow_.size())
            return 0xFFFFFFFFu;
        memcpy(&value, &offShadow_[offset], size);
        return value;
    }
    machine_->readPhysical(barBase() + offset % setup_.memoryBytes, &value, size);
    return value;
}

void Virge::mmioWrite(uint32_t address, unsigned size, uint32_t value)
{
    uint32_t offset = address - barBase();
    if (offset >= kRegisterOffset) {
        registerWrite(offset - kRegisterOffset, size, value);
        return;
    }
    if (!linearWindowEnabled()) {
        fail("write of %u bytes at linear offset 0x%x while CR58 bit 4 disables the linear window", size, offset);
        if (offset + size <= offShadow_.size())
            machine_->writePhysical(barBase() + offset, &offShadow_[offset], size); // the write does not take
        return;
    }
    machine_->writePhysical(barBase() + offset % setup_.memoryBytes, &value, size);
}

// The VGA registers appear in the register window at 0x8000 + port; the
// rest of the window is kept as written until a unit decodes it.
uint32_t Virge::registerRead(uint32_t offset, unsigned size)
{
    if (!registerWindowEnabled())
        return 0xFFFFFFFFu;
    uint32_t value = 0;
    for (const auto &u : units_) {
        if (u->windowRead(offset, size, value))
            return value;
    }
    for (unsigned i = 0; i < size; ++i) {
        uint32_t at = offset + i;
        uint8_t b;
        if (vga_ && at >= 0x83B0 && at <= 0x83DF)
            b = vga_->cardPortRead(static_cast<uint16_t>(at - 0x8000));
        else
            b = window_[at & (kRegisterSize - 1)];
        value |= uint32_t(b) << (8 * i);
    }
    return value;
}

void Virge::registerWrite(uint32_t offset, unsigned size, uint32_t value)
{
    if (!registerWindowEnabled()) {
        fail("write of 0x%x to register window offset 0x%x while CR53 bit 3 disables it", value, offset);
        return;
    }
    for (const auto &u : units_) {
        if (u->windowWrite(offset, size, value))
            return;
    }
    for (unsigned i = 0; i < size; ++i) {
        uint32_t at = offset + i;
        uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        if (vga_ && at >= 0x83B0 && at <= 0x83DF)
            vga_->cardPortWrite(static_cast<uint16_t>(at - 0x8000), b);
        else
            window_[at & (kRegisterSize - 1)] = b;
    }
}

uint32_t Virge::windowRegister(uint32_t offset, unsigned size) const
{
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= uint32_t(window_[(offset + i) & (kRegisterSize - 1)]) << (8 * i);
    return value;
}

void Virge::dumpState(FILE *out) const
{
    static const char *const powers[] = {"awake", "asleep", "dead"};
    fprintf(out, "chip %s device 0x%04x revision 0x%02x\n", modelOf(setup_.chip).label, pciDeviceId(),
            setup_.revision);
    fprintf(out, "power %s vga-enabled %d\n", powers[static_cast<int>(power_)], vgaEnabled_ ? 1 : 0);
    fprintf(out, "bar0 0x%08x memory 0x%x linear-window %s register-window %s\n", barBase(), setup_.memoryBytes,
            linearWindowEnabled() ? "on" : "off", registerWindowEnabled() ? "on" : "off");
    fprintf(out, "locks cr38 %s cr39 %s sr08 %s\n", crtcExtensionsUnlocked() ? "open" : "locked",
            systemRegistersUnlocked() ? "open" : "locked", sequencerUnlocked() ? "open" : "locked");
    fprintf(out, "crtc-ext");
    for (int i = 0x2D; i < 256; ++i)
        fprintf(out, " %02x", crtcExt_[i]);
    fprintf(out, "\nsequencer-ext");
    for (int i = 0x08; i < 256; ++i)
        fprintf(out, " %02x", sequencerExt_[i]);
    fprintf(out, "\n");
    for (const auto &u : units_)
        u->dumpState(out);
}

// --- the description ---

static std::unique_ptr<Device> makeVirge(const DeviceSpec &spec)
{
    Virge::Setup setup;
    if (!spec.words.empty() && !parsePciAddress(spec.words[0], setup.where))
        spec.fail("the address is bb:dd.f");
    std::string chip = spec.text("chip", "dx");
    const ChipModel *model = nullptr;
    for (const ChipModel &m : kChips) {
        if (chip == m.keyword)
            model = &m;
    }
    if (!model)
        spec.fail("chip is virge, dx, vx or gx2");
    setup.chip = model->chip;
    uint64_t v;
    if (spec.has("rev")) {
        if (!parseNumber("0x" + spec.text("rev"), v) || v > 0xFF)
            spec.fail("rev is two hex digits");
        setup.revision = static_cast<uint8_t>(v);
    }
    for (const char *key : {"cr30", "cr2e"}) {
        if (!spec.has(key))
            continue;
        if (!parseNumber("0x" + spec.text(key), v) || v > 0xFF)
            spec.fail(std::string(key) + " is two hex digits");
        (std::string(key) == "cr30" ? setup.chipIdCode : setup.deviceIdLow) = static_cast<int>(v);
    }
    uint64_t bar0 = spec.number("bar0", setup.bar0);
    if (bar0 > 0xFFFFFFFFu || (bar0 & (Virge::kBarSize - 1)) || bar0 == 0)
        spec.fail("bar0 is a non-zero address on a 64 MB boundary");
    setup.bar0 = static_cast<uint32_t>(bar0);
    uint64_t memory = spec.number("memory", setup.memoryBytes);
    if (memory < (1u << 20) || memory > model->maxMemory || (memory & (memory - 1)))
        spec.fail("memory of the " + std::string(model->label) + " is 1M, 2M, 4M" +
                  (model->maxMemory > (4u << 20) ? " or 8M" : ""));
    setup.memoryBytes = static_cast<uint32_t>(memory);
    std::string power = spec.text("power", "awake");
    if (power == "awake")
        setup.power = VirgePower::Awake;
    else if (power == "asleep")
        setup.power = VirgePower::Asleep;
    else if (power == "dead")
        setup.power = VirgePower::Dead;
    else
        spec.fail("power is awake, asleep or dead");
    // The bare word, as on a pci line: a partner function (a DDC chip) may
    // sit at another function of the slot.
    setup.multiFunction = std::find(spec.words.begin(), spec.words.end(), "multifunction") != spec.words.end();
    std::string decode = spec.text("decode", "on");
    if (decode != "on" && decode != "off")
        spec.fail("decode is on or off");
    setup.decode = decode == "on";
    setup.vga = spec.text("vga", "vga");
    if (setup.vga != "none" && !machine().find<Vga>(setup.vga))
        spec.fail("no VGA named '" + setup.vga + "' before this line (or vga=none)");
    return std::make_unique<Virge>(spec.text("name", "virge"), setup);
}

KXSIM_DEVICE_TYPE("virge", makeVirge);

} // namespace kxsim
