// Test helpers of the framebuffer kit: VBE records made up as a BIOS would
// write them (with their texts and mode lists in real-mode memory), and a
// fixture that loads a fresh pixbank.bpd over the scripted BIOS on the
// simulated standard VGA.
#ifndef KESTRIX_TEST_PBTEST_H
#define KESTRIX_TEST_PBTEST_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pbhost.h"
#include "scriptedbios.h"

namespace pbtest {

// A real-mode copy of the data; its far pointer (segment high, offset low).
uint32_t realCopy(const void *data, size_t size);

struct Controller {
    uint16_t version = 0x300;
    std::string oem = "Test VBE BIOS";
    std::string vendor = "Vendor", product = "Product", revision = "Rev 1";
    bool vendorPointer = true; // false: OemVendorNamePtr 0
    std::vector<uint16_t> modes;
    uint32_t capabilities = 0;
    uint16_t memory64k = 64;
};
std::vector<uint8_t> controllerBlock(const Controller &c);

struct Mode {
    uint16_t attributes = 0x9B; // supported, colour, graphics, linear
    uint8_t bitsPerPixel = 8;
    uint8_t memoryModel = 4;
    uint32_t physBase = 0;
    uint8_t rsvdMaskSize = 0;
    uint8_t imagePages = 0;
};
std::vector<uint8_t> modeBlock(const Mode &m);

// The mode numbers of a list up to its 0xFFFF.
std::vector<uint16_t> listed(const uint16_t *list);

// The standard VGA machine, set up once per process before PM_init.
void useStandardVga();

class ScriptedKit : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    kxtest::ScriptedBios &bios() { return *bios_; }
    void controller(const Controller &c) { bios_->answerControllerInfo(controllerBlock(c)); }
    // 4F01h answers this block for the mode; modes without one fail.
    void mode(uint16_t number, const Mode &m) { modeBlocks_[number] = modeBlock(m); }
    // The kit, loaded on first use over `services` (the scripted table by default).
    PB_libraryExports &kit(const struct PM_serviceTable *services = nullptr);
    unsigned callsOf(uint16_t ax) const;
    // Calls a register-interface entry of the module with EAX and EDX;
    // EDX as the entry left it.
    uint32_t callEntry(const char *name, uint32_t eax, uint32_t edx);
    // 4F01h of a mode without a block of the test's goes on to the BIOS.
    void passOtherModes() { passOtherModes_ = true; }

    std::unique_ptr<kxtest::ScriptedBios> bios_;
    std::map<uint16_t, std::vector<uint8_t>> modeBlocks_;
    bool passOtherModes_ = false;
    PBHOST_kit kit_ = {};
};

// The test module pbprobe (the kit's own sources with exports that install
// routines as a mode set would) loaded over the scripted BIOS, device 0 open.
class ProbeKit : public ScriptedKit {
protected:
    void SetUp() override;
    // An export of the module, as a function of this type.
    template <typename F> F probe(const char *name) { return reinterpret_cast<F>(BPD_findExport(kit_.module, name)); }

    PB_deviceState *state_ = nullptr;
};

// Sentinel bytes that stand in for a linear framebuffer: a margin, `lines`
// lines of `bytesPerLine` bytes, a margin.
struct SentinelFrame {
    static constexpr int MARGIN = 64;
    SentinelFrame(int bytesPerLine, int lines, uint8_t sentinel);
    // Points the state block's page, line length and last line at the frame.
    void attach(PB_deviceState &s);
    // The frame as drawing these pixels in the colour leaves it: the
    // colour's low bytes at each pixel, least significant first, and the
    // sentinel everywhere else.
    std::vector<uint8_t> with(const std::set<std::pair<int, int>> &pixels, int bytesPerPixel, uint32_t colour) const;

    const int bytesPerLine, lines;
    const uint8_t sentinel;
    std::vector<uint8_t> bytes;
};

} // namespace pbtest

#endif
