// The standard VGA with the Bochs display interface (see kxsim/stdvga.h).
#include "kxsim/stdvga.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

namespace kxsim {

namespace {

// Emulates a PCI display adapter that adds index and data ports and a linear framebuffer to an
// existing Vga device. Port writes land in dispi_, where fixUp keeps the shown mode inside video
// memory. scanOut turns either those values or the VGA's own registers into one frame description,
// which image draws and writePng stores. Hooks on VGA register and DAC writes save a drawn
// graphics frame before its mode or colours are lost. reset runs the video BIOS once per
// configuration and later restores a snapshot of the result. attach must run before reset, because
// it sets machine_ and vga_.
constexpr uint32_t kBankBytes = 0x10000;
constexpr uint32_t kBiosBase = 0xC0000;
constexpr uint16_t kBiosSegment = 0xC000, kBiosEntry = 0x0003;
// The part of low memory a video BIOS keeps its state in: the vector
// table and the BIOS data area.
constexpr uint32_t kLowKept = 0x600;
// The VGA's part of video memory (four planes of 64 KB).
constexpr uint32_t kVgaMemory = 0x40000;
// Reads of the debug port give this fixed value, whatever was written there before.
constexpr uint8_t kDebugReadback = 0xE9;

bool validId(uint16_t id) { return id >= 0xB0C0 && id <= 0xB0C5; }

// The registers that give a VGA mode its format and size.
bool shapesMode(VgaFile file, uint8_t index)
{
    // Start address and row offset (CRTC 0x0C, 0x0D, 0x13) are left out on purpose: panning or
    // page flipping moves the view but does not end the mode, so it must not count as leaving a
    // frame.
    switch (file) {
    case VgaFile::Crtc: return index == 0x01 || index == 0x07 || index == 0x09 || index == 0x12;
    case VgaFile::Sequencer: return index == 0x01 || index == 0x04;
    case VgaFile::Graphics: return index == 0x05 || index == 0x06;
    case VgaFile::Attribute: return index == 0x10;
    }
    return false;
}

uint8_t registerValue(const Vga &vga, VgaFile file, uint8_t index)
{
    switch (file) {
    case VgaFile::Crtc: return vga.crtc(index);
    case VgaFile::Sequencer: return vga.sequencer(index);
    case VgaFile::Graphics: return vga.graphics(index);
    case VgaFile::Attribute: return vga.attribute(index);
    }
    return 0;
}

} // namespace

// The state the BIOS's start-up left, for a machine built again.
struct StdVga::Snapshot {
    uint16_t dispi[kDispiRegisters];
    uint16_t index;
    uint32_t bankOffset;
    std::string debug;
    uint64_t instructions;
    bool posted;
    // Indexes are copied over the whole range of each register file, so no knowledge of which
    // registers exist is needed here.
    uint8_t crtc[256], sequencer[256], graphics[256], attribute[32];
    uint8_t misc, dacMask, crtcIndex, sequencerIndex, graphicsIndex, attributeIndex;
    unsigned dacBits;
    VgaColour dac[256];
    // Memory the BIOS may have changed: vectors and data area, its own image at 0xC0000, and the
    // VGA's share of video memory.
    std::vector<uint8_t> low;
    std::vector<uint8_t> rom, video;
};

std::map<std::string, StdVga::Snapshot *> &StdVga::snapshots()
{
    // Shared by every StdVga in the process and built on first use, so a second machine with the
    // same configuration finds the first one's snapshot.
    static std::map<std::string, StdVga::Snapshot *> kept;
    return kept;
}

StdVga::StdVga(const std::string &name, const Setup &setup)
    : Device(name), VgaWindow(name + " window"), setup_(setup), config_(0x1234, 0x1111, 0x030000, 0x02),
      initialConfig_(config_)
{
    config_.setBar(0, BarKind::Memory, setup.bar0, setup.memoryBytes, true);
    // The system BIOS assigned the BAR and enabled I/O and memory decoding.
    config_.byte(0x04) = 0x03;
    // Taken after the BAR and command byte are set, so powerOn returns to an already configured
    // device. The copy holds no onBarMoved callback, since attach installs that later.
    initialConfig_ = config_;
}

void StdVga::attach(Machine &machine)
{
    machine_ = &machine;
    machine.pci().plug(setup_.where, &config_);
    // A guest that rewrites BAR 0 moves the framebuffer at once; other BARs map nothing here.
    config_.onBarMoved = [this](int index, uint32_t, uint32_t) {
        if (index == 0)
            placeMemory();
    };
    vga_ = machine.find<Vga>(setup_.vga);
    vga_->addExtension(this);
    machine.claimPorts(this, kIndexPort, kDataPort, 1 | 2);
    machine.claimPorts(this, kDebugPort, kDebugPort, 1);
    placeMemory();
}

void StdVga::placeMemory()
{
    // The old mapping goes first, because the same name is used again at the new address.
    machine_->removeMemory(name() + " memory");
    machine_->addMemory(name() + " memory", lfbBase(), setup_.memoryBytes);
    update();
}

void StdVga::powerOn()
{
    // Assigning initialConfig_ would wipe the callback set in attach, so it is carried across. The
    // assignment is made in place because the PCI bus holds a pointer to config_.
    auto moved = config_.onBarMoved;
    config_ = initialConfig_;
    config_.onBarMoved = moved;
    memset(dispi_, 0, sizeof dispi_);
    dispi_[kId] = 0xB0C5;
    frameDacHeld_ = false;
    index_ = 0;
    bankOffset_ = 0;
    debug_.clear();
    posted_ = false;
    postInstructions_ = 0;
    vga_->setDacBits(6);
    // Must follow the config_ restore: the guest may have moved the BAR, and the framebuffer has
    // to go back to its initial address.
    placeMemory();
    resetWindow();
}

void StdVga::reset()
{
    powerOn();
    if (setup_.bios == "none")
        return;
    char key[512];
    // The key holds what can change the outcome of the start-up: BIOS path, memory size,
    // framebuffer address and PCI location. A new setting that the BIOS can see belongs here too,
    // or a machine would be given another configuration's state.
    snprintf(key, sizeof key, "%s|%u|%x|%02x:%02x.%x", setup_.bios.c_str(), setup_.memoryBytes, lfbBase(),
             setup_.where.bus, setup_.where.device, setup_.where.function);
    auto kept = snapshots().find(key);
    if (kept != snapshots().end()) {
        restoreSnapshot(*kept->second);
        return;
    }
    post();
    auto *s = new Snapshot();
    saveSnapshot(*s);
    snapshots()[key] = s;
}

// The BIOS's start-up, as the system BIOS runs an option ROM.
void StdVga::post()
{
    std::ifstream file(setup_.bios, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An option ROM starts with 0x55 0xAA and is entered at offset 3, so at least 4 bytes are
    // needed. The upper limit of 0x40000 lets the image end exactly at 1 MB when it is placed at
    // 0xC0000.
    if (image.size() < 4 || image[0] != 0x55 || image[1] != 0xAA || image.size() > 0x40000) {
        fail("%s is no video BIOS image", setup_.bios.c_str());
        return;
    }
    machine_->writePhysical(kBiosBase, image.data(), image.size());
    romBytes_ = static_cast<uint32_t>(image.size());
    RealModeRegs regs;
    // AX carries the PCI location as bus, device and function: 00:02.0 gives 2 << 3 = 0x0010, and
    // 01:00.0 gives 0x0100.
    regs.eax = uint32_t(setup_.where.bus) << 8 | setup_.where.device << 3 | setup_.where.function;
    RealModeCpu cpu(*machine_);
    posted_ = cpu.farCall(kBiosSegment, kBiosEntry, regs);
    postInstructions_ = cpu.instructions();
    if (!posted_) {
        fail("the BIOS did not return from its start-up (%llu instructions)",
             static_cast<unsigned long long>(postInstructions_));
        return;
    }
    // Then the system BIOS turns on the text console: INT 10h AX=0003h.
    RealModeRegs text;
    text.eax = 0x0003;
    posted_ = cpu.interrupt(0x10, text);
    postInstructions_ += cpu.instructions();
    if (!posted_)
        fail("the BIOS did not return from setting mode 3");
}

void StdVga::saveSnapshot(Snapshot &s) const
{
    memcpy(s.dispi, dispi_, sizeof dispi_);
    s.index = index_;
    s.bankOffset = bankOffset_;
    s.debug = debug_;
    s.instructions = postInstructions_;
    s.posted = posted_;
    for (unsigned i = 0; i < 256; ++i) {
        s.crtc[i] = vga_->crtc(static_cast<uint8_t>(i));
        s.sequencer[i] = vga_->sequencer(static_cast<uint8_t>(i));
        s.graphics[i] = vga_->graphics(static_cast<uint8_t>(i));
        s.dac[i] = vga_->dac(static_cast<uint8_t>(i));
    }
    for (unsigned i = 0; i < 32; ++i)
        s.attribute[i] = vga_->attribute(static_cast<uint8_t>(i));
    s.misc = vga_->misc();
    s.dacMask = vga_->dacMask();
    s.dacBits = vga_->dacBits();
    s.crtcIndex = vga_->crtcIndex();
    s.sequencerIndex = vga_->sequencerIndex();
    s.graphicsIndex = vga_->graphicsIndex();
    s.attributeIndex = vga_->attributeIndex();
    s.low.resize(kLowKept);
    machine_->readPhysical(0, s.low.data(), s.low.size());
    // Writes still held by the window must reach video memory before it is read below. flush is
    // not const, hence the cast.
    const_cast<StdVga *>(this)->flush();
    s.rom.resize(romBytes_); // the image as the BIOS changed it
    machine_->readPhysical(kBiosBase, s.rom.data(), s.rom.size());
    // 256 KB is enough for the text mode that post ends in, and keeps a snapshot small beside 4 or
    // 16 MB.
    s.video.resize(kVgaMemory < setup_.memoryBytes ? kVgaMemory : setup_.memoryBytes);
    machine_->readPhysical(lfbBase(), s.video.data(), s.video.size());
}

void StdVga::restoreSnapshot(const Snapshot &s)
{
    memcpy(dispi_, s.dispi, sizeof dispi_);
    index_ = s.index;
    bankOffset_ = s.bankOffset;
    debug_ = s.debug;
    postInstructions_ = s.instructions;
    posted_ = s.posted;
    for (unsigned i = 0; i < 256; ++i) {
        vga_->setCrtc(static_cast<uint8_t>(i), s.crtc[i]);
        vga_->setSequencer(static_cast<uint8_t>(i), s.sequencer[i]);
        vga_->setGraphics(static_cast<uint8_t>(i), s.graphics[i]);
        vga_->setDac(static_cast<uint8_t>(i), s.dac[i]);
    }
    for (unsigned i = 0; i < 32; ++i)
        vga_->setAttribute(static_cast<uint8_t>(i), s.attribute[i]);
    // Has to precede the crtcPort calls below, because bit 0 of the miscellaneous register chooses
    // between the 0x3B4 and 0x3D4 addresses.
    vga_->setMisc(s.misc);
    vga_->setDacBits(s.dacBits);
    // Index registers and the DAC mask as the ports set them; the
    // attribute flip-flop ends expecting an index.
    vga_->portWrite(0x3C6, 1, s.dacMask);
    vga_->portWrite(0x3C4, 1, s.sequencerIndex);
    vga_->portWrite(0x3CE, 1, s.graphicsIndex);
    vga_->portWrite(vga_->crtcPort(), 1, s.crtcIndex);
    // Six above the CRTC index port is input status 1 (0x3BA or 0x3DA). Reading it resets the
    // attribute flip-flop, so the next write to 0x3C0 is taken as an index; that write flips it
    // again, which is why the read is repeated.
    vga_->portRead(vga_->crtcPort() + 6, 1);
    vga_->portWrite(0x3C0, 1, s.attributeIndex);
    vga_->portRead(vga_->crtcPort() + 6, 1);
    machine_->writePhysical(0, s.low.data(), s.low.size());
    machine_->writePhysical(kBiosBase, s.rom.data(), s.rom.size());
    machine_->writePhysical(lfbBase(), s.video.data(), s.video.size());
    // Comes last, so the window starts from the restored registers, bank and memory.
    resetWindow();
}

// --- ports ---

uint32_t StdVga::portRead(uint16_t port, unsigned)
{
    if (port == kDebugPort)
        return kDebugReadback;
    if (port == kIndexPort)
        return index_;
    return readData();
}

void StdVga::portWrite(uint16_t port, unsigned, uint32_t value)
{
    if (port == kDebugPort)
        debug_ += static_cast<char>(value);
    else if (port == kIndexPort)
        index_ = static_cast<uint16_t>(value);
    else
        writeData(static_cast<uint16_t>(value));
}

uint16_t StdVga::readData() const
{
    // Computed from the setup and not stored: 4 MB reads as 64 and 16 MB as 256.
    if (index_ == kVideoMemory64K)
        return static_cast<uint16_t>(setup_.memoryBytes / kBankBytes);
    // Also guards the array access below, since a guest may select any 16-bit index.
    if (index_ >= kDispiRegisters)
        return 0;
    // With the capabilities bit set, these three indexes report the limits in place of the current
    // mode; the others read as usual.
    if (dispi_[kEnable] & kGetCaps) {
        switch (index_) {
        case kXres: return kMaxXres;
        case kYres: return kMaxYres;
        case kBpp: return kMaxBpp;
        default: break;
        }
    }
    return dispi_[index_];
}

void StdVga::writeData(uint16_t value)
{
    switch (index_) {
    case kId:
        // A guest probes for a version by writing an ID and reading it back; a value outside the
        // range leaves the old ID in place.
        if (validId(value))
            dispi_[kId] = value;
        return;
    case kXres:
    case kYres:
    case kBpp:
    case kVirtWidth:
    case kXOffset:
    case kYOffset:
        dispi_[index_] = value;
        // While the display is off fixUp does nothing, so size and depth can be written in any
        // order and are checked together when it is turned on.
        fixUp();
        return;
    case kBank:
        // The mask works because the memory size is a power of two. With 16 MB it is 0xFF, so bank
        // 0x123 becomes 0x23 and the window starts at 0x230000.
        dispi_[kBank] = static_cast<uint16_t>(value & (setup_.memoryBytes / kBankBytes - 1));
        bankOffset_ = uint32_t(dispi_[kBank]) * kBankBytes;
        update();
        return;
    case kEnable: {
        bool turningOn = (value & kEnabled) && !dispiEnabled();
        if (!(value & kEnabled) && dispiEnabled()) {
            // Must run before dispi_[kEnable] changes, since scanOut picks the mode to draw from
            // that register.
            leaveGraphics();
            takeWritten(); // what was drawn is in this frame, not in the VGA's next
        } else if (turningOn && (vga_->graphics(0x06) & 0x01) && drawnFrame()) {
            leaveGraphics(); // the VGA's graphics, before the interface shows its own
        }
        if (turningOn) {
            // A zero virtual width is raised to the visible width by fixUp, so each mode starts
            // unscrolled with no gap between lines.
            dispi_[kVirtWidth] = dispi_[kXOffset] = dispi_[kYOffset] = 0;
            // Set ahead of the final value below because fixUp returns early while the display is
            // off.
            dispi_[kEnable] |= kEnabled;
            fixUp();
            if (!(value & kNoClearMem)) {
                // Sized from the values fixUp has just corrected: 1024x768 at 32 bits clears 4096
                // * 768 = 3145728 bytes. The rest of video memory keeps its contents.
                std::vector<uint8_t> zero(size_t(dispi_[kYres]) * lineBytes(), 0);
                machine_->writePhysical(lfbBase(), zero.data(), zero.size());
            }
        } else {
            bankOffset_ = 0;
        }
        vga_->setDacBits((value & kDac8Bit) ? 8 : 6);
        dispi_[kEnable] = value;
        // The window shows video memory as the framebuffer left it.
        reload();
        update();
        return;
    }
    default: return; // VIRT_HEIGHT and the memory size are read only
    }
}

unsigned StdVga::bitsPerPixel() const
{
    // Storage size, not colour depth: 15-bit pixels take 16 bits, and an unsupported depth counts
    // as 8.
    switch (dispi_[kBpp]) {
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return dispi_[kBpp];
    case 15: return 16;
    default: return 8;
    }
}

// A virtual width of 1024 at 32 bits gives 4096 bytes. At 4 bits, 800 pixels give 400, which
// matches the planar layout of 4 bytes for each 8 pixels.
uint32_t StdVga::lineBytes() const { return uint32_t(dispi_[kVirtWidth]) * bitsPerPixel() / 8; }

uint32_t StdVga::startByte() const
{
    return uint32_t(dispi_[kXOffset]) * bitsPerPixel() / 8 + uint32_t(dispi_[kYOffset]) * lineBytes();
}

// Brings the mode's values within what the interface and video memory
// can show (while the display is on).
void StdVga::fixUp()
{
    // The order of the steps below matters: depth and visible width settle the virtual width, that
    // settles the line length, and only then can height and offsets be checked against memory.
    if (!dispiEnabled())
        return;
    uint16_t *r = dispi_;
    // Unsupported depths fall back to 8, for instance 12. The test for 15 is needed because
    // bitsPerPixel reports 16 for it.
    if (bitsPerPixel() != r[kBpp] && r[kBpp] != 15)
        r[kBpp] = 8;
    // Widths are multiples of 8 pixels, rounded down: 1366 becomes 1360, and anything below 8 ends
    // as 8.
    r[kXres] = static_cast<uint16_t>(r[kXres] & ~7u);
    if (r[kXres] == 0)
        r[kXres] = 8;
    if (r[kXres] > kMaxXres)
        r[kXres] = kMaxXres;
    r[kVirtWidth] = static_cast<uint16_t>(r[kVirtWidth] & ~7u);
    if (r[kVirtWidth] > kMaxXres)
        r[kVirtWidth] = kMaxXres;
    if (r[kVirtWidth] < r[kXres])
        r[kVirtWidth] = r[kXres];
    uint32_t line = lineBytes();
    // Never divides by zero: the virtual width is at least 8 and the depth at least 4 bits, so a
    // line has at least 4 bytes.
    uint32_t maxLines = setup_.memoryBytes / line;
    if (r[kYres] == 0)
        r[kYres] = 1;
    if (r[kYres] > kMaxYres)
        r[kYres] = kMaxYres;
    if (r[kYres] > maxLines)
        r[kYres] = static_cast<uint16_t>(maxLines);
    if (r[kXOffset] > kMaxXres)
        r[kXOffset] = kMaxXres;
    if (r[kYOffset] > kMaxYres)
        r[kYOffset] = kMaxYres;
    uint32_t shown = uint32_t(r[kYres]) * line;
    // The vertical offset is given up first, the horizontal one only if that is not enough. With 4
    // MB, 1024x768 at 32 bits and a y offset of 300, 1228800 + 3145728 exceeds 4194304, so the
    // offset becomes 0. With both at 0 the frame fits, as the height was limited above.
    if (startByte() + shown > setup_.memoryBytes) {
        r[kYOffset] = 0;
        if (startByte() + shown > setup_.memoryBytes)
            r[kXOffset] = 0;
    }
    // Short lines can give more rows than 16 bits hold: 16 MB in lines of 4 bytes is 4194304,
    // stored as 0xFFFF.
    r[kVirtHeight] = static_cast<uint16_t>(maxLines > 0xFFFF ? 0xFFFF : maxLines);
}

bool StdVga::writeIndexed(VgaFile file, uint8_t index, uint8_t value)
{
    // The register still has its old value here, so the frame is drawn in the mode it was made
    // for. Writing the same value again changes nothing and saves nothing.
    if (!dispiEnabled() && (vga_->graphics(0x06) & 0x01) && shapesMode(file, index) &&
        registerValue(*vga_, file, index) != value && drawnFrame())
        leaveGraphics();
    // What was written in text mode is no graphics frame: a mode set that
    // turns graphics on first and shapes the mode after leaves none.
    if (file == VgaFile::Graphics && index == 0x06 && !(vga_->graphics(0x06) & 0x01) && (value & 0x01)) {
        takeWritten();
        frameDacHeld_ = false;
    }
    registerWriting(file, index, value);
    return false;
}

bool StdVga::writePort(uint16_t port, uint8_t)
{
    // Guests often fade or reload the palette before they leave a mode. The first DAC access after
    // drawing copies the colours; later ones find the mark already taken and so cannot replace the
    // copy with half-faded values.
    if ((port == 0x3C8 || port == 0x3C9) && !dispiEnabled() && (vga_->graphics(0x06) & 0x01) && takeWritten()) {
        for (unsigned i = 0; i < 256; ++i)
            frameDac_[i] = vga_->dac(static_cast<uint8_t>(i));
        frameDacHeld_ = true;
    }
    return false;
}

bool StdVga::drawnFrame()
{
    // Drawn after the DAC was kept: in the DAC as it is now.
    if (takeWritten()) {
        frameDacHeld_ = false;
        return true;
    }
    return frameDacHeld_;
}

void StdVga::leaveGraphics()
{
    bool held = frameDacHeld_;
    // Cleared before the early return, so the state runs the same way whether or not frames are
    // saved.
    frameDacHeld_ = false;
    if (setup_.frames.empty())
        return;
    VgaColour now[256];
    for (unsigned i = 0; i < 256 && held; ++i) {
        now[i] = vga_->dac(static_cast<uint8_t>(i));
        // The kept colours stand in for the current ones only while the picture is drawn; the loop
        // at the end puts the current ones back.
        vga_->setDac(static_cast<uint8_t>(i), frameDac_[i]);
    }
    char path[64];
    snprintf(path, sizeof path, "-%03u.png", frames_);
    // The number advances only after a successful write, so a failure leaves no gap. powerOn does
    // not touch frames_, so numbering continues over a reset.
    if (writePng(setup_.frames + "/" + name() + path))
        ++frames_;
    for (unsigned i = 0; i < 256 && held; ++i)
        vga_->setDac(static_cast<uint8_t>(i), now[i]);
}

// --- scan-out ---

VgaScanOut StdVga::scanOut() const
{
    VgaScanOut s{};
    s.countsNum = s.countsDen = s.pixelsPerClockNum = s.pixelsPerClockDen = 1;
    s.dotsPerChar = 8;
    if (dispiEnabled()) {
        switch (dispi_[kBpp]) {
        case 4: s.format = PixelFormat::Planar4; break;
        case 15: s.format = PixelFormat::Rgb555; break;
        case 16: s.format = PixelFormat::Rgb565; break;
        case 24: s.format = PixelFormat::Rgb888; break;
        case 32: s.format = PixelFormat::Xrgb8888; break;
        default: s.format = PixelFormat::Indexed8; break;
        }
        s.bitsPerPixel = bitsOf(s.format);
        s.width = dispi_[kXres];
        s.height = dispi_[kYres];
        s.startByte = startByte();
        s.lineBytes = lineBytes();
        return s;
    }
    const Vga &v = *vga_;
    s.screenOff = (v.sequencer(0x01) & 0x20) != 0;
    unsigned chars = v.crtc(0x01) + 1u;
    // The line count is spread over registers: bit 1 of CRTC 0x07 becomes bit 8 and bit 6 becomes
    // bit 9. With 0x12 = 0x8F and 0x07 = 0x1F this is 0x18F + 1 = 400.
    unsigned lines = (v.crtc(0x12) | (v.crtc(0x07) & 0x02) << 7 | (v.crtc(0x07) & 0x40) << 3) + 1u;
    uint32_t start = v.crtc(0x0D) | v.crtc(0x0C) << 8, offset = v.crtc(0x13);
    bool doubleScan = (v.crtc(0x09) & 0x80) != 0;
    if (!(v.graphics(0x06) & 0x01)) {
        s.format = PixelFormat::Text;
        s.dotsPerChar = (v.sequencer(0x01) & 0x01) ? 8 : 9;
        s.charWidth = s.dotsPerChar;
        s.charHeight = (v.crtc(0x09) & 0x1F) + 1u;
        s.width = chars * s.charWidth;
        s.height = lines / (doubleScan ? 2 : 1);
        // Each address holds a character (plane 0) and its attribute
        // (plane 1), 8 bytes of video memory apart.
        s.startByte = start * 8;
        s.lineBytes = offset * 2 * 8;
        return s;
    }
    // Each row may be repeated: with CRTC 0x09 = 0x41 a row takes 2 scan lines, so 400 lines show
    // 200 rows.
    unsigned scans = ((v.crtc(0x09) & 0x1F) + 1u) * (doubleScan ? 2 : 1);
    s.height = lines / scans;
    if (v.sequencer(0x04) & 0x08) {
        s.format = PixelFormat::Indexed8;
        // Chained 256-colour modes may spend two dots on a pixel: 80 characters give 640 dots and,
        // with attribute 0x10 bit 6 set, 320 pixels.
        s.width = chars * 8 / ((v.attribute(0x10) & 0x40) ? 2 : 1);
    } else {
        s.format = PixelFormat::Planar4;
        s.width = chars * 8;
    }
    s.bitsPerPixel = bitsOf(s.format);
    // An address covers one byte in each of the four planes. An offset of 40 therefore means 320
    // bytes a line, enough for 640 planar or 320 chained pixels.
    s.startByte = start * 4;
    s.lineBytes = offset * 2 * 4;
    return s;
}

std::vector<uint8_t> StdVga::image(unsigned &width, unsigned &height) const
{
    const_cast<StdVga *>(this)->flush();
    VgaScanOut s = scanOut();
    width = s.width;
    height = s.height;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    // A blanked screen keeps its size and comes out black.
    if (s.screenOff || !width || !height)
        return rgb;
    std::vector<uint8_t> frame(setup_.memoryBytes);
    machine_->readPhysical(lfbBase(), frame.data(), frame.size());
    VgaFrame memory(frame);
    if (s.format == PixelFormat::Text)
        vgaDrawText(*vga_, s, memory, rgb);
    else
        vgaDrawGraphics(*vga_, s, memory, rgb);
    return rgb;
}

bool StdVga::writePng(const std::string &path) const
{
    unsigned width, height;
    std::vector<uint8_t> rgb = image(width, height);
    return vgaWritePng(path, rgb, width, height);
}

void StdVga::dumpState(FILE *out) const
{
    fprintf(out, "pci %02x:%02x.%x lfb 0x%08x memory %u\n", setup_.where.bus, setup_.where.device,
            setup_.where.function, lfbBase(), setup_.memoryBytes);
    // Names follow the register indexes. The memory size is printed separately because it is
    // computed and not held in dispi_.
    static const char *const names[kVideoMemory64K] = {"id",       "xres",     "yres",      "bpp",
                                                       "enable",   "bank",     "virt-width", "virt-height",
                                                       "x-offset", "y-offset"};
    fprintf(out, "dispi");
    for (unsigned i = 0; i < kVideoMemory64K; ++i)
        fprintf(out, " %s 0x%x", names[i], dispi_[i]);
    fprintf(out, " video-memory-64k 0x%x\n", setup_.memoryBytes / kBankBytes);
    fprintf(out, "posted %s instructions %llu\n", posted_ ? "yes" : "no",
            static_cast<unsigned long long>(postInstructions_));
    dumpWindow(out);
    VgaScanOut s = scanOut();
    fprintf(out, "scan-out %s %ux%u start 0x%x line %u%s\n", pixelFormatName(s.format), s.width, s.height,
            s.startByte, s.lineBytes, s.screenOff ? " off" : "");
    fprintf(out, "debug ");
    // Escaping keeps the whole debug text on one line of the dump. The cast to uint8_t stops a
    // negative char from printing as eight hex digits.
    for (char c : debug_) {
        if (c == '\n')
            fprintf(out, "\\n");
        else if (c == '\\')
            fprintf(out, "\\\\");
        else if (c >= 0x20 && c < 0x7F)
            fputc(c, out);
        else
            fprintf(out, "\\x%02x", static_cast<uint8_t>(c));
    }
    fprintf(out, "\n");
    if (!setup_.frames.empty())
        fprintf(out, "frames %u\n", frames_);
    const std::string &state = machine_->stateFile;
    if (!state.empty()) {
        std::string png = state + "." + name() + ".png";
        if (writePng(png))
            fprintf(out, "scan-out-png %s\n", png.c_str());
    }
}

static std::unique_ptr<Device> makeStdVga(const DeviceSpec &spec)
{
    StdVga::Setup setup;
    if (!spec.words.empty() && !parsePciAddress(spec.words[0], setup.where))
        spec.fail("the address is bb:dd.f");
    uint64_t memory = spec.number("memory", setup.memoryBytes);
    // Both sizes are powers of two, which the bank mask in writeData relies on.
    if (memory != (4u << 20) && memory != (16u << 20))
        spec.fail("memory is 4M or 16M");
    setup.memoryBytes = static_cast<uint32_t>(memory);
    uint64_t bar0 = spec.number("bar0", setup.bar0);
    // A BAR can only hold an address aligned to its size: 0xE1000000 suits 16 MB, 0xE0400000 only
    // 4 MB.
    if (!bar0 || bar0 > 0xFFFFFFFFu || bar0 % memory)
        spec.fail("bar0 is a non-zero address on a boundary of the memory size");
    setup.bar0 = static_cast<uint32_t>(bar0);
    setup.bios = spec.text("bios", setup.bios);
    if (setup.bios != "none" && access(setup.bios.c_str(), R_OK) != 0)
        spec.fail("cannot read the BIOS image " + setup.bios);
    setup.frames = spec.text("frames");
    struct stat st;
    if (!setup.frames.empty() && (stat(setup.frames.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        spec.fail("frames names no directory: " + setup.frames);
    setup.vga = spec.text("vga", "vga");
    // attach looks the VGA up again and uses the result unchecked, so a missing one has to be
    // caught here.
    if (!machine().find<Vga>(setup.vga))
        spec.fail("no VGA named '" + setup.vga + "' before this line");
    return std::make_unique<StdVga>(spec.text("name", "stdvga"), setup);
}

KXSIM_DEVICE_TYPE("stdvga", makeStdVga);

} // namespace kxsim
