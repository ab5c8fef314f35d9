/*
 * Makes up VBE records as raw bytes and runs the kit against a scripted BIOS that answers with
 * them. Texts and mode lists go through realCopy into real-mode memory, and a shared list keeps
 * those blocks until TearDown frees them. SetUp prepares the simulated machine and the 4F01h
 * answer; a test then sets its controller and modes, and the first kit() call loads the library.
 * Sentinel-filled frames let a test compare what was drawn with the exact bytes expected.
 */
#include "pbtest.h"

#include <stdlib.h>
#include <string.h>

#include "kxsim/machine.h"
#include "pmhost.h"

namespace pbtest {

namespace {
// The real-mode blocks the current test's data took.
std::vector<void *> realBlocks;
} // namespace

uint32_t realCopy(const void *data, size_t size)
{
    // The block outlives this call because the record built from it holds only its far pointer;
    // TearDown frees it through realBlocks.
    uint32_t segment = 0, offset = 0;
    void *block = PM_allocRealBlock(static_cast<uint32_t>(size), &segment, &offset);
    if (!block)
        throw std::runtime_error("no real-mode memory left for the test's data");
    memcpy(block, data, size);
    realBlocks.push_back(block);
    return segment << 16 | offset;
}

namespace {
// The extra byte copies the terminating zero, so even an empty text takes a block of one byte.
uint32_t realString(const std::string &text) { return realCopy(text.c_str(), text.size() + 1); }
} // namespace

std::vector<uint8_t> controllerBlock(const Controller &c)
{
    VBE_infoBlock info = {};
    memcpy(info.signature, "VESA", 4);
    info.version = c.version;
    info.oemString = realString(c.oem);
    info.capabilities = c.capabilities;
    std::vector<uint16_t> modes = c.modes;
    // The terminator goes on a local copy, so the caller's list stays as it was and an empty list
    // still ends properly.
    modes.push_back(0xFFFF);
    info.modeList = realCopy(modes.data(), modes.size() * 2);
    info.totalMemory = c.memory64k;
    // Without vendorPointer the three pointers keep the zero from the initialiser, and no
    // real-mode memory is taken for their texts.
    if (c.vendorPointer) {
        info.oemVendorName = realString(c.vendor);
        info.oemProductName = realString(c.product);
        info.oemProductRev = realString(c.revision);
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&info);
    return std::vector<uint8_t>(bytes, bytes + sizeof info);
}

std::vector<uint8_t> modeBlock(const Mode &m)
{
    VBE_modeInfo info = {};
    info.modeAttributes = m.attributes;
    info.winAAttributes = 0x07;
    info.winGranularity = 64;
    info.winSize = 64;
    info.winASegment = 0xA000;
    info.xResolution = 640;
    info.yResolution = 480;
    // Depths round up to whole bytes per pixel: 15 bits gives (15 + 7) / 8 = 2, so a line takes
    // 1280 bytes.
    info.bytesPerScanLine = static_cast<uint16_t>(640 * ((m.bitsPerPixel + 7) / 8));
    info.bitsPerPixel = m.bitsPerPixel;
    info.memoryModel = m.memoryModel;
    info.numberOfImagePages = m.imagePages;
    info.rsvdMaskSize = m.rsvdMaskSize;
    info.physBasePtr = m.physBase;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&info);
    return std::vector<uint8_t>(bytes, bytes + sizeof info);
}

std::vector<uint16_t> listed(const uint16_t *list)
{
    std::vector<uint16_t> modes;
    while (*list != 0xFFFF)
        modes.push_back(*list++);
    return modes;
}

void useStandardVga()
{
    // The machine and PM_init are shared by the whole process, so later fixtures return here and
    // keep the first setup.
    static bool done = false;
    if (done)
        return;
    setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
    kxsim::configureFile(KX_SOURCE_DIR "/tests/sim/machines/stdvga.txt");
    PM_init();
    done = true;
}

void ScriptedKit::SetUp()
{
    useStandardVga();
    bios_ = std::make_unique<kxtest::ScriptedBios>(PM_serviceTable);
    // The handler looks in modeBlocks_ when the call arrives, so a test may add modes after SetUp.
    bios_->answer(0x10, 0x4F01, kxtest::ScriptedBios::kAnyBl, [this](kxtest::BiosRequest &r) {
        auto it = modeBlocks_.find(static_cast<uint16_t>(r.in.ecx & 0xFFFF));
        if (it == modeBlocks_.end() && passOtherModes_) {
            r.passOn();
            return;
        }
        if (it == modeBlocks_.end()) {
            // AL 4Fh says the function is supported and AH 01h that it failed; the upper half of
            // EAX is kept.
            r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x014F;
            return;
        }
        memcpy(r.at(r.segs.es, r.in.edi & 0xFFFF), it->second.data(), it->second.size());
        r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x004F;
    });
}

void ProbeKit::SetUp()
{
    ScriptedKit::SetUp();
    kit_ = PBHOST_load(KX_TEST_MODULE_DIR "/pbprobe.bpd");
    // Filling kit_.exports here makes kit() return this module instead of loading the regular one.
    kit_.exports = kit_.initLibrary(bios().table(), &PBHOST_hooks, &PBHOST_fileHooks);
    ASSERT_NE(kit_.exports, nullptr);
    controller(Controller{});
    state_ = kit().PB_openDevice(0, 0, nullptr);
    ASSERT_NE(state_, nullptr);
}

void ScriptedKit::TearDown()
{
    // The kit goes first, since it was loaded over the scripted BIOS's table; the real-mode blocks
    // go last, after nothing is left to read them.
    if (kit_.module)
        PBHOST_unload(kit_);
    bios_.reset();
    for (void *block : realBlocks)
        PM_freeRealBlock(block);
    realBlocks.clear();
}

PB_libraryExports &ScriptedKit::kit(const struct PM_serviceTable *services)
{
    if (!kit_.exports)
        kit_ = PBHOST_init(services ? services : bios_->table());
    return *kit_.exports;
}

SentinelFrame::SentinelFrame(int bytesPerLine, int lines, uint8_t sentinel)
    : bytesPerLine(bytesPerLine), lines(lines), sentinel(sentinel),
      bytes(MARGIN + bytesPerLine * lines + MARGIN, sentinel)
{
}

void SentinelFrame::attach(PB_deviceState &s)
{
    // The page address is cast to 32 bits and points into `bytes`, so the vector must keep its
    // size while the state is in use.
    s.maxY = lines - 1;
    s.bytesPerLine = bytesPerLine;
    s.pageOffset = reinterpret_cast<uint32_t>(bytes.data() + MARGIN);
}

std::vector<uint8_t> SentinelFrame::with(const std::set<std::pair<int, int>> &pixels, int bytesPerPixel,
                                         uint32_t colour) const
{
    std::vector<uint8_t> want(bytes.size(), sentinel);
    // Pixel (2, 1) at 2 bytes per pixel and 16 bytes per line starts at 64 + 16 + 4 = 84.
    // Coordinates aren't clipped, so they must lie within the frame.
    for (const auto &p : pixels)
        for (int i = 0; i < bytesPerPixel; ++i)
            want[MARGIN + p.second * bytesPerLine + p.first * bytesPerPixel + i] = static_cast<uint8_t>(colour >> (8 * i));
    return want;
}

uint32_t ScriptedKit::callEntry(const char *name, uint32_t eax, uint32_t edx)
{
    void *entry = BPD_findExport(kit_.module, name);
    EXPECT_NE(entry, nullptr) << name;
    asm volatile("call *%2" : "+a"(eax), "+d"(edx) : "r"(entry) : "ecx", "memory", "cc");
    return edx;
}

unsigned ScriptedKit::callsOf(uint16_t ax) const
{
    unsigned n = 0;
    // Only AX is compared, as the upper half of EAX may hold anything.
    for (const kxtest::BiosCall &call : bios_->calls())
        n += (call.in.eax & 0xFFFF) == ax;
    return n;
}

} // namespace pbtest
