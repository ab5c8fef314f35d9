/*
 * Drives accelmod on a simulated PC and gives tests two views of the result, the module's device
 * header and the card model's own registers. configureMachine has to come first, because card and
 * defaultRecords look the card up in the machine it builds. startDevice then runs the start
 * sequence: initDriver passes the records to the module's entry, mapWindows fills the window
 * pointers in the returned header, and InitHardware starts the chip. The loaded module, the
 * physical mappings and the timing call counter are statics, so they outlive each machine.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <stdexcept>

#include "hostcall.h"
#include "image.h"
#include "pmhost.h"

namespace kxaccel {

// Has to name the same slot as the "00:0d.0" in configureMachine, because defaultRecords finds the
// card's configuration space through it.
const kxsim::PciAddress kCardAddress{0, 0x0D, 0};

void configureMachine(const std::string &virgeOptions)
{
    kxsim::configure("vga\nvirge 00:0d.0 " + virgeOptions + "\n");
    kxsim::machine().setRecordErrors(true);
}

kxsim::Virge &card()
{
    kxsim::Virge *v = kxsim::machine().find<kxsim::Virge>("virge");
    if (!v)
        throw std::runtime_error("no virge in the machine");
    return *v;
}

BPD_module *accelModule()
{
    // The static local loads the module on the first call and returns the same handle afterwards.
    // If the lambda throws, the static stays uninitialised and the next call tries again.
    static BPD_module *module = [] {
        PM_init(); // the I/O permission the module relies on
        BPD_module *m = BPD_load(KX_DRIVER_DIR "/accelmod.bpd");
        if (!m)
            throw std::runtime_error("accelmod.bpd does not load");
        return m;
    }();
    return module;
}

GA_initDriverFunc initDriverEntry()
{
    return reinterpret_cast<GA_initDriverFunc>(BPD_findExport(accelModule(), "_GA_initDriver"));
}

// --- the loading library's part ---

namespace {

// Counts the calls to both callbacks below and is not reset between tests, so a test should
// compare the values before and after a step.
int timingCalls;

KX_MODULE_CALLBACK int32_t listRefreshRates(int32_t, int32_t, const DBX_monitorRecord *, uint32_t, int32_t,
                                            int32_t *)
{
    ++timingCalls;
    return 0;
}

KX_MODULE_CALLBACK int32_t findTiming(int32_t, int32_t, int32_t, const DBX_monitorRecord *, uint32_t,
                                      DBX_crtcRecord *)
{
    ++timingCalls;
    return 0;
}

} // namespace

int timingServiceCalls() { return timingCalls; }

DriverRecords defaultRecords()
{
    DriverRecords r;
    uint8_t header[64];
    kxsim::PciFunction *f = kxsim::machine().pci().at(kCardAddress);
    for (uint8_t offset = 0; offset < 64; offset += 4) {
        uint32_t v = f->configRead(offset, 4);
        memcpy(header + offset, &v, 4);
    }
    // The 64 header bytes, read as 16 dwords, fill bytes 5 to 68 of the PCI record.
    memcpy(reinterpret_cast<uint8_t *>(&r.pci) + 5, header, 64);
    strcpy(r.monitor.manufacturer, "Test");
    strcpy(r.monitor.model, "Monitor");
    r.monitor.hSyncMin = 30;
    r.monitor.hSyncMax = 70;
    r.monitor.vRefreshMin = 50;
    r.monitor.vRefreshMax = 120;
    r.imports.structSize = sizeof r.imports;
    r.timing.structSize = sizeof r.timing;
    r.timing.ListRefreshRates = listRefreshRates;
    r.timing.FindTiming = findTiming;
    return r;
}

GA_deviceHeader *initDriver(const std::string &configDir, const DriverRecords &records)
{
    return initDriverEntry()(configDir.c_str(), 0, &records.pci, &records.monitor, &records.imports,
                             &records.timing, 0);
}

// The default records are a temporary that ends with this call. A test that needs them afterwards
// keeps its own and uses the other overload.
GA_deviceHeader *initDriver(const std::string &configDir) { return initDriver(configDir, defaultRecords()); }

void *mapOnce(uint32_t base, uint32_t length)
{
    static std::map<std::pair<uint32_t, uint32_t>, void *> maps;
    // The reference points into the map, so storing the result also caches it. PM_mapPhysical gets
    // the length less one: 64 KB is passed as 0xFFFF. After a failure the entry stays null and the
    // next call tries again.
    void *&p = maps[{base, length}];
    if (!p)
        p = PM_mapPhysical(base, length - 1);
    if (!p)
        throw std::runtime_error("PM_mapPhysical failed");
    return p;
}

void mapWindows(GA_deviceHeader *h)
{
    // The register window's length is in bytes, while the other three sizes are in KB and need the
    // factor 1024.
    h->registerMap = static_cast<uint8_t *>(mapOnce(h->registerBase, h->registerLength));
    h->textWindowMap = static_cast<uint8_t *>(mapOnce(h->textWindowBase, h->textWindowSize * 1024));
    h->bankWindowMap = static_cast<uint8_t *>(mapOnce(h->bankWindowBase, h->bankWindowSize * 1024));
    h->linearMap = static_cast<uint8_t *>(mapOnce(h->linearBase, h->linearSize * 1024));
}

int32_t startDevice(const std::string &configDir, GA_deviceHeader **out)
{
    GA_deviceHeader *h = initDriver(configDir);
    // The header is stored before the null check, so the caller sees a null one too and can tell a
    // refused entry from a failed InitHardware.
    if (out)
        *out = h;
    if (!h)
        return -1;
    mapWindows(h);
    return h->InitHardware();
}

// --- chip-state registers as the hardware holds them ---

std::string StateRegister::name() const
{
    char text[16];
    if (file == 'M')
        return "misc";
    snprintf(text, sizeof text, "%cR%02X", file, index);
    return text;
}

namespace {

struct Run {
    char file;
    uint8_t first, last;
};

// The registers every chip keeps, then each chip's own.
const Run kCommonRuns[] = {
    {'M', 0, 0},       {'C', 0x00, 0x18}, {'A', 0x00, 0x14}, {'G', 0x00, 0x08}, {'S', 0x00, 0x04},
    {'C', 0x31, 0x37}, {'C', 0x3A, 0x3C}, {'C', 0x40, 0x43}, {'C', 0x45, 0x4F}, {'C', 0x51, 0x56},
    {'C', 0x58, 0x5A}, {'C', 0x5C, 0x5E}, {'C', 0x61, 0x61}, {'C', 0x65, 0x6F}, {'S', 0x09, 0x0B},
    {'S', 0x0D, 0x0D}, {'S', 0x10, 0x18},
};
const Run kVirgeRuns[] = {{'S', 0x1C, 0x1C}};
const Run kVxRuns[] = {{'S', 0x1C, 0x1C}, {'C', 0x57, 0x57}, {'C', 0x63, 0x63}, {'C', 0x80, 0x80},
                       {'S', 0x19, 0x1A}, {'S', 0x22, 0x25}};
const Run kGx2Runs[] = {{'C', 0x57, 0x57}, {'C', 0x63, 0x63}, {'C', 0x71, 0x72}, {'C', 0x74, 0x78},
                        {'C', 0x7B, 0x7D}, {'C', 0x81, 0x88}, {'C', 0x90, 0x94}, {'S', 0x0E, 0x0F},
                        {'S', 0x19, 0x29}, {'S', 0x30, 0x31}, {'S', 0x33, 0x33}, {'S', 0x35, 0x35},
                        {'S', 0x3D, 0x3D}, {'S', 0x41, 0x43}, {'S', 0x45, 0x4E}};

template <size_t N> void append(std::vector<StateRegister> &out, const Run (&runs)[N])
{
    for (const Run &r : runs) {
        // Both ends of a run are included. The int counter lets a run end at 0xFF, where a uint8_t
        // would wrap to 0 and loop forever.
        for (int i = r.first; i <= r.last; ++i)
            out.push_back(StateRegister{r.file, static_cast<uint8_t>(i)});
    }
}

} // namespace

std::vector<StateRegister> stateRegisters(kxsim::VirgeChip chip)
{
    std::vector<StateRegister> out;
    append(out, kCommonRuns);
    switch (chip) {
    case kxsim::VirgeChip::Virge:
    case kxsim::VirgeChip::VirgeDxGx: append(out, kVirgeRuns); break;
    case kxsim::VirgeChip::VirgeVx: append(out, kVxRuns); break;
    case kxsim::VirgeChip::VirgeGx2: append(out, kGx2Runs); break;
    }
    return out;
}

uint8_t hardwareValue(const StateRegister &r)
{
    kxsim::Virge &v = card();
    switch (r.file) {
    case 'M': return v.vga()->misc();
    case 'C': return v.crtc(r.index);
    case 'A': return v.vga()->attribute(r.index);
    case 'G': return v.vga()->graphics(r.index);
    default: return v.sequencer(r.index);
    }
}

void setHardwareValue(const StateRegister &r, uint8_t value)
{
    kxsim::Virge &v = card();
    switch (r.file) {
    case 'M': v.vga()->setMisc(value); return;
    case 'C': v.setCrtc(r.index, value); return;
    case 'A': v.vga()->setAttribute(r.index, value); return;
    case 'G': v.vga()->setGraphics(r.index, value); return;
    default: v.setSequencer(r.index, value); return;
    }
}

// --- allocations and descriptors ---

size_t openDescriptors()
{
    // The count includes the "." and ".." entries and the descriptor opendir itself holds, so only
    // the difference between two counts means anything. It is 0 if the directory cannot be opened.
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

std::string stateFileName(const std::string &dir, const char *stem, uint8_t revision)
{
    char suffix[8];
    snprintf(suffix, sizeof suffix, ".%02x", revision);
    // No separator is added, so dir has to end with a slash or stem begin with one. Revision 1
    // gives the suffix ".01".
    return dir + stem + suffix;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> readFileBytes(const std::string &path)
{
    // A missing file and an empty one both give an empty vector; fileExists tells them apart.
    return fileExists(path) ? kxtest::readFile(path) : std::vector<uint8_t>();
}

void expectNoCardErrors(const std::string &context)
{
    for (const std::string &e : kxsim::machine().takeErrors())
        ADD_FAILURE() << context << (context.empty() ? "" : ": ") << "the card refused an access: " << e;
}

void queueSolidFill8(kxsim::Virge &card, uint32_t width, uint32_t height, uint8_t colour)
{
    const uint32_t window = card.registerBase();
    auto put = [&](uint32_t offset, uint32_t value) { kxsim::machine().mmioWrite(window + offset, 4, value); };
    auto waitSlots = [&](uint32_t n) {
        // Bits 8 to 12 of the status word hold the number of free slots. The seven parameter
        // writes below need seven, and the command waits for one more.
        while (((kxsim::machine().mmioRead(window + 0x8504, 4) >> 8) & 0x1F) < n) {
        }
    };
    waitSlots(7);
    put(0xA4E4, width << 16 | width); // source and destination line bytes
    put(0xA4D8, 0);                   // destination base
    put(0xA4E8, 0xFFFFFFFF);          // clip: none
    put(0xA4EC, 0xFFFFFFFF);
    put(0xA4F4, colour);              // pattern foreground
    // The width is stored less one and the height as it is: 100 x 50 gives 99 in the high half and
    // 50 in the low half.
    put(0xA504, (width - 1) << 16 | height);
    put(0xA50C, 0); // destination x and y
    waitSlots(1);
    put(0xA500, 0x20 | 0xF0u << 17 | 0x06000100); // rectangle, pattern copy, 8 bits a pixel
}

} // namespace kxaccel
