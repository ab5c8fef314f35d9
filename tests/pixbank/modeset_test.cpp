// The kit's BIOS mode set: PB_enterMode and PB_enterModeExt on the standard
// VGA's own video BIOS (SeaVGABIOS) and on scripted BIOSes, what they leave
// in the card (the display interface, the DAC, video memory) and in the
// state block, the host's hooks around them, the requests refused before
// any hook, and PB_restoreTextMode.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxsim/machine.h"
#include "kxsim/stdvga.h"
#include "kxsim/vga.h"
#include "pbtest.h"
#include "pmhost.h"
#include "scratch.h"

using kxsim::StdVga;
using pbtest::Controller;

namespace {

// What the host's hooks heard, in order.
std::vector<std::string> hookLog;

// The recorders append to one shared log, so comparing the whole vector checks which hooks ran,
// how often, in what order and, for this one, with which arguments.
void recordPrepare(int32_t device, int32_t x, int32_t y)
{
    hookLog.push_back("prepare " + std::to_string(device) + " " + std::to_string(x) + "x" + std::to_string(y));
}
void recordChanged() { hookLog.push_back("changed"); }
void recordRestored() { hookLog.push_back("restored"); }
// What AllowVideoSave answers.
int32_t saveAllowed;
int32_t allowSave() { return saveAllowed; }

// Starts from a zeroed table, so a hook not assigned here stays null. AllowVideoSave reads its
// answer at the time of the call, which lets a test change saveAllowed after the kit is
// initialised.
PB_hostHooks recordingHooks()
{
    PB_hostHooks hooks = {};
    hooks.structSize = PB_HOST_HOOKS_SIZE;
    hooks.PrepareModeChange = recordPrepare;
    hooks.ModeChanged = recordChanged;
    hooks.TextModeRestored = recordRestored;
    hooks.AllowVideoSave = allowSave;
    return hooks;
}

StdVga &card() { return *kxsim::machine().find<StdVga>("stdvga"); }

// Takes a copy of all the display interface registers, so that a test can compare the card before
// and after a request that must not touch it.
std::vector<uint16_t> dispiRegisters()
{
    std::vector<uint16_t> r;
    for (unsigned i = 0; i < StdVga::kDispiRegisters; ++i)
        r.push_back(card().dispi(i));
    return r;
}

class KitModeSet : public pbtest::ScriptedKit {
protected:
    void SetUp() override
    {
        ScriptedKit::SetUp();
        // The log and the save answer are globals that outlive a fixture, so each test starts by
        // resetting them. With 0 the kit writes no save file; KitVideoSave turns it on afterwards.
        hookLog.clear();
        saveAllowed = 0;
        hooks_ = recordingHooks();
    }
    void TearDown() override
    {
        // Back to text for the next test, whatever the kit left.
        PM_regBlock regs = {};
        // INT 10h with AH 0 and AL 3 sets text mode 3. It runs before the base class is torn down.
        regs.eax = 0x0003;
        PM_realInt(0x10, &regs, &regs);
        ScriptedKit::TearDown();
    }
    // The kit over the scripted table with the recording hooks, device 0 open.
    PB_deviceState *open()
    {
        // Each call initialises a new kit into kit_, so tests that open in a loop unload it at the
        // end of each pass. Modes and controller are scripted before this call.
        kit_ = PBHOST_init(bios().table(), &hooks_);
        PB_deviceState *s = kit_.exports->PB_openDevice(0, 0, nullptr);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // A scripted mode's information, edited.
    template <typename Edit> void editMode(uint16_t number, Edit edit)
    {
        // Copies the block out, lets the caller change it as a struct, and copies it back. The
        // mode must have been scripted already, as at() throws for an unknown number.
        VBE_modeInfo info;
        memcpy(&info, modeBlocks_.at(number).data(), sizeof info);
        edit(info);
        memcpy(modeBlocks_.at(number).data(), &info, sizeof info);
    }
    // A scripted VBE BIOS of this version whose mode 0x101 is `m` with the
    // card's linear framebuffer.
    void scriptMode101(uint16_t version, pbtest::Mode m)
    {
        Controller c;
        c.version = version;
        controller(c);
        // Pointing the mode at the card's own framebuffer is what lets a test read back through
        // lfb() the pixels the kit draws.
        m.physBase = card().lfbBase();
        mode(0x101, m);
    }
    uint8_t *lfb(uint32_t length) { return kxsim::machine().view(card().lfbBase(), length); }
    void pixel(int32_t x, int32_t y, uint32_t colour)
    {
        // The kit exports its drawing routines without a usable signature, so the cast supplies
        // the argument list. The pointer is fetched anew on each call and follows whatever the
        // last mode set installed.
        reinterpret_cast<void (*)(int32_t, int32_t, uint32_t)>(kit().putPixel)(x, y, colour);
    }
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
    {
        reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t)>(kit().line)(x1, y1, x2, y2, colour);
    }

    // A member, since the kit is given its address and calls the hooks long after open() has
    // returned.
    PB_hostHooks hooks_ = {};
};

TEST_F(KitModeSet, TheVideoBiosSets640x480x8Linear)
{
    passOtherModes();
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    // The number set here is the one PrepareModeChange must receive. Tests that do not set it see
    // device 0.
    kit().PB_setHostDevice(5);
    // Dirties the whole visible page first; otherwise the later check for zeros could pass without
    // the mode set having cleared anything.
    memset(lfb(640 * 480), 0x5A, 640 * 480);
    ASSERT_EQ(kit().PB_enterMode(0x4101, 1, 0, 1), 1);

    EXPECT_EQ(hookLog, (std::vector<std::string>{"prepare 5 640x480", "changed"}));
    EXPECT_EQ(card().dispi(StdVga::kXres), 640);
    EXPECT_EQ(card().dispi(StdVga::kYres), 480);
    EXPECT_EQ(card().dispi(StdVga::kBpp), 8);
    uint16_t enable = card().dispi(StdVga::kEnable);
    // Compares these three bits alone, so other bits in the enable register do not matter.
    EXPECT_EQ(enable & (StdVga::kEnabled | StdVga::kLfbEnabled | StdVga::kDac8Bit),
              StdVga::kEnabled | StdVga::kLfbEnabled | StdVga::kDac8Bit);
    const GA_paletteEntry *palette = kit().PB_defaultPalette();
    for (int i = 0; i < 256; ++i) {
        kxsim::VgaColour c = card().vga()->dac(static_cast<uint8_t>(i));
        // With the DAC at 8 bits an entry equals the palette's bytes directly; the mode 0x13 test,
        // at 6 bits, has to multiply by 4.
        ASSERT_TRUE(c.red == palette[i].red && c.green == palette[i].green && c.blue == palette[i].blue)
            << "DAC entry " << i << " holds " << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    }
    const uint8_t *memory = lfb(640 * 480);
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + 640 * 480), std::vector<uint8_t>(640 * 480, 0));

    EXPECT_EQ(s->maxX, 639);
    EXPECT_EQ(s->maxY, 479);
    EXPECT_EQ(s->bytesPerLine, 640);
    EXPECT_EQ(s->pixelDepth, 8);
    EXPECT_EQ(s->bytesPerPixel, 1);
    EXPECT_EQ(s->maxColor, 255u);
    EXPECT_EQ(s->whiteColor, 15u);
    // Extra pages are the buffers asked for less one: 1 buffer gives 0, and the two-buffer test
    // gets 1.
    EXPECT_EQ(s->extraPages, 0);
    EXPECT_EQ(s->virtualLinear, 0);
    EXPECT_EQ(s->nonVgaMode, 1) << "the BIOS marks its modes not VGA compatible";
    EXPECT_EQ(s->videoMemory, reinterpret_cast<void *>(s->pageOffset)) << "page 0 at the framebuffer's start";

    // The linear routines draw into the framebuffer.
    pixel(3, 2, 7);
    // The line goes 3 across and 1 down, so it steps to the next row halfway: x 10 and 11 lie on
    // row 400, x 12 and 13 on row 401.
    line(10, 400, 13, 401, 9);
    memory = lfb(640 * 480);
    EXPECT_EQ(memory[2 * 640 + 3], 7);
    EXPECT_EQ(memory[400 * 640 + 10], 9);
    EXPECT_EQ(memory[400 * 640 + 11], 9);
    EXPECT_EQ(memory[401 * 640 + 12], 9);
    EXPECT_EQ(memory[401 * 640 + 13], 9);

    // A bank asked through DL only changes currentBank's low byte.
    EXPECT_EQ(static_cast<uint32_t>(s->currentBank), 0xFFFFFFFFu);
    // currentBank starts as -1. Storing just a byte turns 0xFFFFFFFF into 0xFFFFFF07, so code that
    // compares banks has to look at the low byte, as the window test below does.
    callEntry("_PB_setBankASMDL", 0, 7);
    EXPECT_EQ(static_cast<uint32_t>(s->currentBank), 0xFFFFFF07u);

    hookLog.clear();
    kit().PB_restoreTextMode();
    EXPECT_EQ(hookLog, (std::vector<std::string>{"restored"}));
    EXPECT_FALSE(card().dispiEnabled());
    PM_regBlock regs = {};
    // Function 0x0F returns the current mode in AL. The mask drops bit 7, which marks a mode set
    // without clearing memory.
    regs.eax = 0x0F00;
    PM_realInt(0x10, &regs, &regs);
    EXPECT_EQ(regs.eax & 0x7F, 3u) << "text mode 3";
}

TEST_F(KitModeSet, TwoBuffersShowTheSecondPageAtItsLine)
{
    passOtherModes();
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kit().PB_enterMode(0x4101, 1, 0, 2), 1);
    EXPECT_EQ(s->extraPages, 1);
    // Page 1 begins 480 lines down, so the card's Y offset shows which page is visible. The active
    // page is separate and moves only with PB_selectActivePage, by 640 * 480 = 307,200 bytes.
    kit().PB_showPage(1, 1);
    EXPECT_EQ(card().dispi(StdVga::kYOffset), 480) << "a refused scheduled start takes the pixel and line call";
    EXPECT_EQ(s->visiblePage, 1);
    kit().PB_selectActivePage(1);
    EXPECT_EQ(s->pageOffset, reinterpret_cast<uint32_t>(s->videoMemory) + 640 * 480);
    kit().PB_showPage(0, 1);
    EXPECT_EQ(card().dispi(StdVga::kYOffset), 0);
}

TEST_F(KitModeSet, Mode13hOnAVbe12BiosIsThePlainBiosCall)
{
    Controller c;
    c.version = 0x102;
    c.vendorPointer = false;
    controller(c);
    pbtest::Mode m;
    m.attributes = 0x1B; // no linear framebuffer
    mode(0x13, m);
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    // Drops the calls made while opening, so that the counts below belong to the mode set alone:
    // one INT 10h with AX 0x0013 and no VBE mode set.
    bios().clearCalls();
    ASSERT_EQ(kit().PB_enterMode(0x13, 0, 0, 1), 1);
    EXPECT_EQ(callsOf(0x0013), 1u);
    EXPECT_EQ(callsOf(0x4F02), 0u);
    EXPECT_EQ(s->maxX, 319);
    EXPECT_EQ(s->maxY, 199);
    EXPECT_EQ(s->bytesPerLine, 320);
    EXPECT_EQ(s->pixelDepth, 8);
    EXPECT_EQ(s->nonVgaMode, 0);
    // Pages are 64 KB apart: page 1 starts in bank 1.
    kit().PB_selectActivePage(1);
    // A page of 320 by 200 needs just 64,000 bytes, but pages start on bank boundaries: page 1 is
    // bank 1 at offset 0 in the window.
    EXPECT_EQ(s->pageBank, 1);
    EXPECT_EQ(s->pageOffset & 0xFFFF, 0u);
    // Page 0 must be active again, or the pixel below would go to bank 1 instead of the place that
    // is read.
    kit().PB_selectActivePage(0);
    // The window at 0xA0000 holds the pixels, with the mode's DAC from the
    // default palette at 6 bits.
    pixel(5, 1, 0x2C);
    EXPECT_EQ(kxsim::machine().view(0xA0000, 0x10000)[320 + 5], 0x2C);
    const GA_paletteEntry *palette = kit().PB_defaultPalette();
    for (int i = 0; i < 256; ++i) {
        kxsim::VgaColour dac = card().vga()->dac(static_cast<uint8_t>(i));
        // A 6-bit DAC keeps the top six bits of a palette byte. Multiplying by 4 gives the byte
        // back exactly because these entries have their low two bits clear.
        ASSERT_EQ(dac.blue * 4, palette[i].blue) << "entry " << i;
        ASSERT_EQ(dac.red * 4, palette[i].red) << "entry " << i;
    }
}

// Requests the kit refuses before any hook is called and the card is
// touched: each on its own scripted BIOS.
TEST_F(KitModeSet, RefusedRequestsTouchNothing)
{
    // One refusal per row: edit, where not null, spoils one field of an otherwise usable mode
    // 0x101, and crtcBlock says whether a block is passed along with the request.
    struct Case {
        const char *what;
        uint16_t version;
        int32_t mode, buffers;
        void (*edit)(VBE_modeInfo &);
        bool crtcBlock;
    };
    // With 3 pages, 5 buffers are too many, and stereo needs a page for each eye, so 2 buffers
    // would take 4. The granularity and window rows use 0x101 without 0x4000, since those fields
    // matter to banked modes. The missing CRTC block is tried on VBE 3.0, where the version is no
    // reason to refuse.
    const Case cases[] = {
        {"a CRTC block on VBE 2.0", 0x200, 0x4101 | PB_MODE_CRTC, 1, nullptr, true},
        {"a CRTC flag without a block", 0x300, 0x4101 | PB_MODE_CRTC, 1, nullptr, false},
        {"more buffers than pages", 0x200, 0x4101, 5, nullptr, false},
        {"stereo: 2 buffers on 3 pages", 0x200, 0x4101 | PB_MODE_STEREO, 2, nullptr, false},
        {"a granularity of 3 KB", 0x200, 0x101, 1, [](VBE_modeInfo &i) { i.winGranularity = 3; }, false},
        {"a granularity of 128 KB", 0x200, 0x101, 1, [](VBE_modeInfo &i) { i.winGranularity = 128; }, false},
        {"a granularity of 0", 0x200, 0x101, 1, [](VBE_modeInfo &i) { i.winGranularity = 0; }, false},
        {"12 bits per pixel", 0x200, 0x4101, 1, [](VBE_modeInfo &i) { i.bitsPerPixel = 12; }, false},
        {"banked, no window", 0x200, 0x101, 1, [](VBE_modeInfo &i) { i.modeAttributes |= 0x40; }, false},
        {"banked, no window segment", 0x200, 0x101, 1, [](VBE_modeInfo &i) { i.winASegment = 0; }, false},
        {"a text mode", 0x200, 0x4101, 1, [](VBE_modeInfo &i) { i.modeAttributes &= ~0x10; }, false},
        {"a VGA mode other than 0x13", 0x200, 0x12, 1, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Controller controllerInfo;
        controllerInfo.version = c.version;
        controllerInfo.modes = {0x101};
        controller(controllerInfo);
        pbtest::Mode m;
        m.physBase = card().lfbBase();
        m.imagePages = 2; // 3 pages
        mode(0x101, m);
        // Mode 0x12 gets the same graphics block as 0x101, so nothing in its description explains
        // the refusal; its number does.
        mode(0x12, m);
        if (c.edit)
            editMode(0x101, c.edit);
        PB_deviceState *s = open();
        ASSERT_NE(s, nullptr);
        // Log, calls and register snapshot are all taken after the device is open, so anything
        // found later was caused by the refused request.
        hookLog.clear();
        bios().clearCalls();
        std::vector<uint16_t> before = dispiRegisters();
        PB_crtcInfo crtc = {};
        EXPECT_EQ(kit().PB_enterModeExt(c.mode, 1, 0, c.buffers, c.crtcBlock ? &crtc : nullptr), 0);
        EXPECT_TRUE(hookLog.empty());
        EXPECT_EQ(callsOf(0x4F02), 0u);
        EXPECT_EQ(dispiRegisters(), before);
        // open() initialises a kit on every pass, so this one is unloaded before the next row
        // scripts a different BIOS.
        PBHOST_unload(kit_);
    }
}

TEST_F(KitModeSet, AModeWithoutAWindowIsSetLinear)
{
    scriptMode101(0x200, pbtest::Mode{});
    // These window values would each refuse a banked request, as the cases above show. With 0x4000
    // in the mode number the kit must not look at them.
    editMode(0x101, [](VBE_modeInfo &i) {
        i.modeAttributes |= 0x40;
        i.winASegment = 0;
        i.winGranularity = 0;
    });
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kit().PB_enterMode(0x4101, 0, 0, 1), 1);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"prepare 0 640x480", "changed"}));
    pixel(1, 1, 0x33);
    // Pixel (1, 1) is byte 640 + 1 = 641, so the view has to be 642 bytes long.
    EXPECT_EQ(lfb(641 + 1)[641], 0x33);
}

// A VBE 3.0 mode block whose linear line length is 0: the banked one is
// the line, so pixels and the second page land where they should (the page
// routine divides by it).
TEST_F(KitModeSet, AZeroLinearLineLengthTakesTheBankedOne)
{
    pbtest::Mode m;
    // The field is pages less one: 1 gives the 2 pages that the two buffers need.
    m.imagePages = 1;
    scriptMode101(0x300, m);
    editMode(0x101, [](VBE_modeInfo &i) { i.linBytesPerScanLine = 0; });
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kit().PB_enterMode(0x4101, 0, 0, 2), 1);
    EXPECT_EQ(s->bytesPerLine, 640);
    pixel(1, 1, 0x33);
    EXPECT_EQ(lfb(641 + 1)[641], 0x33);
    // Showing page 1 turns a byte offset into a line number, so a line length left at 0 would
    // divide by zero here.
    kit().PB_showPage(1, 1);
    EXPECT_EQ(s->visiblePage, 1);
}

TEST_F(KitModeSet, SoftwareStereoPagesAndTheirBlueLines)
{
    pbtest::Mode m;
    m.imagePages = 3; // 4 pages: 2 buffers for each eye
    scriptMode101(0x200, m);
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->haveHwStereoSync, 0);
    ASSERT_EQ(kit().PB_enterModeExt(0x4101 | PB_MODE_STEREO, 0, 0, 2, nullptr), 1);
    // The BIOS offers no hardware stereo, so the kit picks kind 1 and syncs the glasses by blue
    // lines. extraPages counts logical pages: 2 buffers give 1, though 4 physical pages are in
    // use.
    EXPECT_EQ(s->stereoMode, 1);
    EXPECT_EQ(s->blueLineSync, 1);
    EXPECT_EQ(s->stereoEnabled, 1);
    EXPECT_EQ(s->extraPages, 1);
    kxsim::VgaColour blue = card().vga()->dac(255);
    EXPECT_TRUE(blue.red == 0 && blue.green == 0 && blue.blue == 63)
        << int(blue.red) << "," << int(blue.green) << "," << int(blue.blue) << " at 6 bits";
    // The blue of entry 255 is full in both places: 255 in the kit's palette and 63 in the 6-bit
    // DAC.
    EXPECT_EQ(kit().PB_defaultPalette()[255].blue, 255);

    const uint32_t page = 640 * 480;
    uint32_t base = reinterpret_cast<uint32_t>(s->videoMemory);
    // Logical page p lies at physical page 2p for the left eye and 2p + 1 for the right, which bit
    // 0x8000 selects. Page 1 is therefore physical pages 2 and 3.
    kit().PB_selectActivePage(1);
    EXPECT_EQ(s->pageOffset, base + 2 * page) << "logical page 1's left eye";
    kit().PB_selectActivePage(0x8001);
    EXPECT_EQ(s->pageOffset, base + 3 * page) << "and its right eye";
    kit().PB_selectActivePage(0);

    bios().answerDisplayStart(0);
    bios().clearCalls();
    kit().PB_showPage(1, 1);
    EXPECT_EQ(card().dispi(StdVga::kYOffset), 2 * 480) << "the start at 2 pages";
    // Showing the page draws its blue lines into pages 2 and 3, so the kit has to put the caller's
    // active page back afterwards.
    EXPECT_EQ(s->pageOffset, base) << "the active page back";
    const uint8_t *memory = lfb(4 * page);
    for (int eye = 0; eye < 2; ++eye) {
        // The sync line is the last row of each eye's page, and its length tells the eyes apart:
        // colour 255 runs up to x 158 for the left (639 / 4 = 159) and up to x 478 for the right
        // (1917 / 4 = 479). The rest of the row stays 0.
        const uint8_t *row = memory + (2 + eye) * page + 479 * 640;
        int blueEnd = eye == 0 ? 639 / 4 : 3 * 639 / 4;
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(row[x], x < blueEnd ? 255 : 0) << (eye ? "right" : "left") << " eye, x " << x;
    }
}

TEST_F(KitModeSet, TheStereoKindFollowsTheModesAttributes)
{
    const struct {
        uint16_t attributes;
        // Attribute 0x800 raises the kind from 1 to 2, and 0x1000 on top of it to 3.
        int32_t stereoMode;
    } cases[] = {{0x9B, 1}, {0x9B | 0x800, 2}, {0x9B | 0x800 | 0x1000, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attributes);
        pbtest::Mode m;
        m.attributes = c.attributes;
        // 2 pages, one for each eye of a single buffer.
        m.imagePages = 1;
        scriptMode101(0x200, m);
        PB_deviceState *s = open();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(kit().PB_enterModeExt(0x4101 | PB_MODE_STEREO, 0, 0, 1, nullptr), 1);
        EXPECT_EQ(s->stereoMode, c.stereoMode);
        EXPECT_EQ(s->stereoEnabled, 1);
        // A plain mode set after it: no stereo.
        ASSERT_EQ(kit().PB_enterModeExt(0x4101, 0, 0, 1, nullptr), 1);
        // Stereo state must not survive into the next mode: a plain request clears both fields
        // even though the mode could still do stereo.
        EXPECT_EQ(s->stereoMode, 0);
        EXPECT_EQ(s->stereoEnabled, 0);
        PBHOST_unload(kit_);
    }
}

TEST_F(KitModeSet, AFiftyLineConsoleGetsItsFontBack)
{
    for (uint32_t rows : {50u, 25u}) {
        SCOPED_TRACE(rows);
        passOtherModes();
        // Function 0x1130 returns the rows less one in DL, so 50 rows are reported as 49. The
        // remaining bits of EDX are kept as they were.
        bios().answer(0x10, 0x1130, kxtest::ScriptedBios::kAnyBl,
                      [rows](kxtest::BiosRequest &r) { r.out.edx = (r.out.edx & ~0xFFu) | (rows - 1); });
        ASSERT_NE(open(), nullptr);
        ASSERT_EQ(kit().PB_enterMode(0x4101, 0, 0, 1), 1);
        // The row count has to be read before the graphics mode is set, since the console it
        // describes is gone afterwards.
        EXPECT_EQ(callsOf(0x1130), 1u) << "asked while the console was in text mode";
        bios().clearCalls();
        kit().PB_restoreTextMode();
        // Text mode 3 comes up with 25 rows, so the 8x8 font is loaded again for a 50-row console
        // and must not be loaded for a 25-row one.
        EXPECT_EQ(callsOf(0x1112), rows == 50 ? 1u : 0u) << "the 8x8 font";
        PBHOST_unload(kit_);
    }
}

TEST_F(KitModeSet, TheRoutineWordsAreNeverZero)
{
    Controller c;
    controller(c);
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    // Walks 12 consecutive pointers starting at putPixelRoutine, so the check depends on the
    // routine words lying side by side in the state block. A new word in between shifts what it
    // covers.
    void *const *words = &s->putPixelRoutine;
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(words[i], nullptr) << "word " << i;
    EXPECT_EQ(s->clearRoutine, s->beginPixelRoutine) << "all the empty routine before a mode set";
    EXPECT_EQ(s->lineRoutine, s->beginPixelRoutine);
    // Calling them does nothing.
    reinterpret_cast<void (*)(uint32_t)>(kit().clear)(7);
    line(0, 0, 9, 9, 7);
}

TEST_F(KitModeSet, TheWindowGivesTheBankShiftAndRoutine)
{
    const struct {
        const char *what;
        unsigned granularityKb;
        uint8_t winAAttributes;
        int slot;
        // The kit counts banks of 64 KB, while the BIOS counts in granularity units, so bank 1 is
        // 64 / 4 = 16 for a 4 KB window and 64 / 16 = 4 for a 16 KB one.
        uint32_t dx; // the window position, in granularity units
    } cases[] = {
        {"64 KB", 64, 0x07, 22, 1},
        {"4 KB", 4, 0x07, 22, 16},
        {"16 KB", 16, 0x07, 22, 4},
        {"window A not writable: the service that moves A and B", 64, 0x03, 23, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Controller info;
        info.version = 0x200;
        controller(info);
        mode(0x101, pbtest::Mode{});
        editMode(0x101, [&](VBE_modeInfo &i) {
            i.winGranularity = static_cast<uint16_t>(c.granularityKb);
            // Bit 2 of the window attributes says the window can be written. 0x07 has it; 0x03
            // does not, and then the kit has to call slot 23 instead of 22.
            i.winAAttributes = c.winAAttributes;
        });
        PB_deviceState *s = open();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(kit().PB_enterMode(0x101, 0, 0, 1), 1);
        // Forgets the bank calls of the mode set itself, so the pixel's switch is the single call
        // left.
        bios().clearCalls();
        // 103 * 640 = 65,920 is 384 bytes past 64 KB, the first row that starts in bank 1, so
        // drawing at x 0 forces a switch.
        pixel(0, 103, 0x77); // byte 65,920: kit bank 1
        ASSERT_EQ(bios().calls().size(), 1u);
        EXPECT_EQ(bios().calls()[0].slot, c.slot);
        EXPECT_EQ(bios().calls()[0].in.edx, c.dx);
        // The state block keeps the kit's own bank number, 1 in every case, whatever number went
        // to the BIOS.
        EXPECT_EQ(s->currentBank & 0xFF, 1);
        PBHOST_unload(kit_);
    }
}

TEST_F(KitModeSet, AVirtualScreenTakesTheLineLengthTheBiosGives)
{
    passOtherModes();
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    // The hook hears the size of the mode, 640 by 480, and not the virtual size asked for.
    ASSERT_EQ(kit().PB_enterModeVirtual(0x4101, 1024, 768, 0, 0, 1), 1);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"prepare 0 640x480"})) << "no ModeChanged here";
    EXPECT_EQ(card().dispi(StdVga::kVirtWidth), 1024);
    EXPECT_EQ(s->bytesPerLine, 1024);
    EXPECT_EQ(s->maxX, 1023);
    PM_regBlock regs = {};
    // Function 0x4F06 with BL 1 reads the current line length and returns in DX the number of
    // lines that fit, the value the kit's maxY must agree with. AX 0x004F means success.
    regs.eax = 0x4F06;
    regs.ebx = 1;
    PM_realInt(0x10, &regs, &regs);
    ASSERT_EQ(regs.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(s->maxY, int32_t(regs.edx & 0xFFFF) - 1) << "the lines video memory holds, not 768";
    // x 1000 lies beyond the 640 visible pixels. Its byte is 1024 + 1000 = 2024, so it proves that
    // the drawing routines use the new line length.
    pixel(1000, 1, 0x44);
    EXPECT_EQ(lfb(2048)[1024 + 1000], 0x44);
}

TEST_F(KitModeSet, AVirtualScreenTheBiosRefusesGoesBackToText)
{
    passOtherModes();
    // AH 2 with AL 0x4F reports a VBE call that is supported but failed. By then the graphics mode
    // is already set, so the kit has to undo it, and the host hears PrepareModeChange and then
    // TextModeRestored.
    bios().answer(0x10, 0x4F06, 0, [](kxtest::BiosRequest &r) { r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x024F; });
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kit().PB_enterModeVirtual(0x4101, 20000, 768, 0, 0, 1), 0);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"prepare 0 640x480", "restored"}));
    EXPECT_FALSE(card().dispiEnabled());

    // No CRTC block comes with a virtual screen: refused before any hook.
    hookLog.clear();
    bios().clearCalls();
    EXPECT_EQ(kit().PB_enterModeVirtual(0x4101 | PB_MODE_CRTC, 1024, 768, 0, 0, 1), 0);
    EXPECT_TRUE(hookLog.empty());
    EXPECT_EQ(callsOf(0x4F02), 0u);
}

// --- the video-memory save ---

// The names of the files in a directory.
std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A file that cannot be opened reads as an empty string, so callers check the size or the content.
std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KitVideoSave : public KitModeSet {
protected:
    void SetUp() override
    {
        KitModeSet::SetUp();
        // Has to follow the base class's SetUp, which sets the answer to 0.
        saveAllowed = 1;
        const char *temp = getenv("TEMP"), *tmp = getenv("TMP");
        // The values are copied before the environment is changed, since setenv may invalidate
        // what getenv returned. The two flags keep an unset variable apart from an empty one, so
        // TearDown can restore either.
        oldTemp_ = temp ? temp : "";
        oldTmp_ = tmp ? tmp : "";
        hadTemp_ = temp != nullptr;
        hadTmp_ = tmp != nullptr;
        // The kit looks at TEMP first and then TMP. Setting one to the scratch directory and
        // removing the other leaves a single place where a save can appear.
        setenv("TEMP", temp_.path().c_str(), 1);
        unsetenv("TMP");
    }
    void TearDown() override
    {
        if (hadTemp_)
            setenv("TEMP", oldTemp_.c_str(), 1);
        else
            unsetenv("TEMP");
        if (hadTmp_)
            setenv("TMP", oldTmp_.c_str(), 1);
        else
            unsetenv("TMP");
        KitModeSet::TearDown();
    }
    // The text screen's first bytes, through the VGA window.
    char *textScreen() { return static_cast<char *>(PM_mapPhysical(0xB8000, 0x7FFF)); }

    // A new directory for every test, so whatever filesIn() finds there was written during that
    // test.
    kxtest::ScratchDir temp_;
    std::string oldTemp_, oldTmp_;
    bool hadTemp_ = false, hadTmp_ = false;
};

TEST_F(KitVideoSave, TheTextScreenComesBackFromItsOwnFile)
{
    passOtherModes();
    const char marker[] = "video memory kept";
    char *text = textScreen();
    ASSERT_NE(text, nullptr);
    // A text cell is two bytes, character then attribute. The marker's closing zero is left out,
    // and everything is written before the mode set, because that is when the save is taken.
    for (size_t i = 0; i < sizeof marker - 1; ++i) {
        text[2 * i] = marker[i];
        text[2 * i + 1] = 0x1E;
    }
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kit().PB_enterMode(0x4101, 1, 0, 1), 1);

    std::vector<std::string> files = filesIn(temp_.path());
    ASSERT_EQ(files.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat((temp_ / files[0]).c_str(), &st), 0);
    // The whole of video memory is saved, not just the text page.
    EXPECT_EQ(st.st_size, off_t(s->memoryKB) * 1024);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Video memory as the linear window shows it (byte 4k + p is byte k of
    // plane p): text character i at byte 2i of plane 0.
    std::string saved = fileBytes(temp_ / files[0]);
    // Character 3 is byte 6 of plane 0, and byte k of plane 0 is byte 4k of the linear view, so it
    // is found at 24, which is 8 * 3.
    for (size_t i = 0; i < sizeof marker - 1; ++i)
        ASSERT_EQ(saved[8 * i], marker[i]) << "character " << i;

    // A second mode set keeps the one save.
    ASSERT_EQ(kit().PB_enterMode(0x4111, 1, 0, 1), 1);
    // By now video memory holds graphics. Saving again would replace the text screen with them, so
    // the first file has to stay until text mode is restored.
    EXPECT_EQ(filesIn(temp_.path()), files);

    kit().PB_restoreTextMode();
    // Restoring also deletes the file, and the attribute checked below shows that both bytes of a
    // cell come back.
    EXPECT_TRUE(filesIn(temp_.path()).empty());
    text = textScreen();
    EXPECT_EQ(std::string(text, 2), std::string(marker, 1) + char(0x1E));
    std::string back;
    for (size_t i = 0; i < sizeof marker - 1; ++i)
        back += text[2 * i];
    EXPECT_EQ(back, marker);
}

TEST_F(KitVideoSave, WhereTheFileLiesAndWhenThereIsNone)
{
    passOtherModes();
    kxtest::ScratchDir tmp, deep;
    // The two directory names add up to 251 characters with their slash, and the file name adds
    // 14, which passes 256 whatever comes before. Each name by itself stays under the usual limit
    // of 255, so the directory can be created.
    const std::string longDir = deep.dir(std::string(120, 'd') + "/" + std::string(130, 'e'));
    ASSERT_GT(longDir.size() + strlen("/pbvideo00.tmp"), 256u);
    const struct {
        const char *what;
        int32_t allowed;
        bool temp, tmp, tooLong;
        int inTemp, inTmp;
    } cases[] = {
        {"TEMP", 1, true, true, false, 1, 0},
        {"TMP when TEMP is unset", 1, false, true, false, 0, 1},
        {"AllowVideoSave 0", 0, true, true, false, 0, 0},
        {"a path over 256 bytes", 1, true, false, true, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        saveAllowed = c.allowed;
        // The long path overrides the row's temp flag. That row also leaves TMP unset, so the kit
        // has nowhere else to put the file.
        if (c.tooLong)
            setenv("TEMP", longDir.c_str(), 1);
        else if (c.temp)
            setenv("TEMP", temp_.path().c_str(), 1);
        else
            unsetenv("TEMP");
        if (c.tmp)
            setenv("TMP", tmp.path().c_str(), 1);
        else
            unsetenv("TMP");
        ASSERT_NE(open(), nullptr);
        // The mode set has to succeed in every row: a save that is forbidden or has no usable path
        // costs the old screen, not the mode.
        ASSERT_EQ(kit().PB_enterMode(0x4101, 1, 0, 1), 1);
        EXPECT_EQ(filesIn(temp_.path()).size(), size_t(c.inTemp));
        EXPECT_EQ(filesIn(tmp.path()).size(), size_t(c.inTmp));
        EXPECT_TRUE(filesIn(longDir).empty());
        kit().PB_restoreTextMode();
        EXPECT_TRUE(filesIn(temp_.path()).empty());
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        PBHOST_unload(kit_);
    }
}

TEST_F(KitVideoSave, ANamePlantedBeforehandIsLeftAlone)
{
    passOtherModes();
    std::ofstream(temp_ / "victim") << "keep me";
    // The first two names the kit would use are taken by links, one to an existing file and one to
    // nothing. It has to pass over both and create the third name itself.
    ASSERT_EQ(symlink((temp_ / "victim").c_str(), (temp_ / "pbvideo00.tmp").c_str()), 0);
    ASSERT_EQ(symlink((temp_ / "nowhere").c_str(), (temp_ / "pbvideo01.tmp").c_str()), 0);
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(kit().PB_enterMode(0x4101, 1, 0, 1), 1);
    EXPECT_EQ(fileBytes(temp_ / "victim"), "keep me");
    EXPECT_EQ(access((temp_ / "nowhere").c_str(), F_OK), -1) << "a dangling link is not followed";
    struct stat st;
    // lstat looks at the name itself and not at a link's target, so this proves that pbvideo02.tmp
    // is a regular file.
    ASSERT_EQ(lstat((temp_ / "pbvideo02.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    kit().PB_restoreTextMode();
    EXPECT_EQ(access((temp_ / "pbvideo02.tmp").c_str(), F_OK), -1);
    EXPECT_EQ(fileBytes(temp_ / "victim"), "keep me");
}

TEST_F(KitVideoSave, ARefusedRequestSavesNothing)
{
    passOtherModes();
    ASSERT_NE(open(), nullptr);
    // 200 buffers for two eyes would need 400 pages. The request is otherwise like one that saves,
    // so the empty directory shows that the checks come before the save.
    EXPECT_EQ(kit().PB_enterModeExt(0x4101 | PB_MODE_STEREO, 1, 0, 200, nullptr), 0);
    EXPECT_TRUE(filesIn(temp_.path()).empty());
    EXPECT_TRUE(hookLog.empty());
}

TEST_F(KitVideoSave, ABankedSaveGoesBankByBankInHalves)
{
    Controller c;
    c.version = 0x102;
    c.vendorPointer = false;
    c.memory64k = 64; // 4096 KB
    controller(c);
    pbtest::Mode m;
    m.attributes = 0x1B; // banked only
    mode(0x101, m);
    const uint32_t total = 4096 * 1024;
    uint8_t *memory = lfb(total);
    for (uint32_t i = 0; i < total; ++i)
        memory[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
    // Copied now, because the view is live video memory and the mode sets below change it.
    std::string want(reinterpret_cast<const char *>(memory), total);

    ASSERT_NE(open(), nullptr);
    bios().clearCalls();
    ASSERT_EQ(kit().PB_enterMode(0x101, 0, 0, 1), 1);
    // The banks between the save mode's set and the mode's own: page 0's,
    // then each bank twice.
    std::vector<uint32_t> banks;
    int sets = 0;
    for (const kxtest::BiosCall &call : bios().calls()) {
        // Counts VBE mode sets through either slot. While the count is 1 the save mode is active
        // and the mode asked for has not been set, so just the bank calls of the save are
        // collected.
        if (call.slot == 12 || call.slot == 13)
            sets += (call.in.eax & 0xFFFF) == 0x4F02;
        if (sets == 1 && call.slot == 22)
            banks.push_back(call.in.edx);
    }
    std::vector<uint32_t> expected = {0};
    // Each 64 KB bank is selected once for each half, so 64 banks give 128 calls after the first
    // one for page 0: 0, 0, 0, 1, 1 and so on up to 63, 63.
    for (uint32_t b = 0; b < 64; ++b)
        expected.insert(expected.end(), {b, b});
    EXPECT_EQ(banks, expected);
    std::vector<std::string> files = filesIn(temp_.path());
    ASSERT_EQ(files.size(), 1u);
    std::string saved = fileBytes(temp_ / files[0]);
    ASSERT_EQ(saved.size(), total);
    EXPECT_TRUE(saved == want) << "video memory in its order";

    // Back through the same halves, and the text mode that keeps memory:
    // the plain BIOS call with AL bit 7.
    bios().clearCalls();
    kit().PB_restoreTextMode();
    // 0x83 is mode 3 with bit 7 set, which keeps memory. The plain 0x03 would clear the text that
    // has just been written back.
    EXPECT_EQ(callsOf(0x0083), 1u);
    EXPECT_EQ(callsOf(0x0003), 0u);
    EXPECT_TRUE(filesIn(temp_.path()).empty());
}

} // namespace
