// The test device's driver through graphics.bpd, in a child process on the
// simulated PC: the groups and entries its description gives, the mix map,
// group 2's bank and display start reaching the device, graphics modes
// shown on it and the banked window only for modes not set linear, and the
// log of every call.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "gaimport.h"
#include "kestrix/gadevice.h"
#include "gfxtest.h"
#include "image.h"
#include "kxsim/fakegfx.h"
#include "kxsim/vga.h"
#include "kxsim/machine.h"
#include "scratch.h"

namespace {

// The members are initialised in declaration order, and dir and config both call root, so root has
// to stay first. The test builds the object in the parent and calls enter() in the child. The
// files, the log among them, are therefore on disk for both processes, while the environment and
// working directory change only in the child.
struct FakeDriverDir {
    kxtest::ScratchDir root;
    std::string dir = root.dir("kestrix");
    std::string config = root.dir("kestrix/config");
    explicit FakeDriverDir(const std::string &description)
    {
        kxtest::copyFile(kxtest::builtModule("graphics.bpd"), dir + "/graphics.bpd");
        kxtest::copyFile(kxtest::testModulePath("fakegfx.bpd"), dir + "/fakegfx.bpd");
        std::ofstream(config + "/fakegfx.cfg") << description;
    }
    // Has to run before GA_openDevice, because it sets up the simulated machine, KESTRIX_PATH and
    // the working directory. It returns void because ASSERT_EQ needs that, and a failed assertion
    // leaves only this function, not the calling test.
    void enter() const
    {
        kxsim::configure("vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nfakegfx 00:0e.0\n");
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        ASSERT_EQ(chdir(root.path().c_str()), 0);
    }
    std::string log() const { return kxtest::fileText(config + "/fakegfx.log"); }
};

// Dereferences the result of find(), so the machine must already be configured with a fakegfx
// device, which enter() does.
kxsim::FakeGraphics &device() { return *kxsim::machine().find<kxsim::FakeGraphics>("fakegfx"); }

} // namespace

TEST(FakeGraphicsDriver, GroupsEntriesAndMixMapAsDescribed)
{
    // Each entries line names a group and then the entries present in it. Group 2 gets 0 and 1,
    // SetBank and MoveDisplayStart, so GetFlipStatus and LoadPalette must come back null. Groups 5
    // and 6 likewise leave SetDrawTarget and DrawRect null.
    FakeDriverDir drivers("entries 2 0,1\n"
                          "entries 5 5,6\n"
                          "entries 6 0,23\n"
                          "mixmap 0,-1,2,-1,4,-1,6,-1,8,-1,10,-1,12,-1,14,-1\n"
                          "mode 0x101 640 480 8 0x7\n");
    kxtest::ChildRun run = kxtest::inChild([&] {
        drivers.enter();
        ASSERT_EQ(GA_deviceCount(), 1);
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        // A group without an entries line has no table at all. This differs from a described
        // group, which returns a table with null pointers for its absent entries.
        EXPECT_EQ(h->GetFunctionGroup(3, 0), nullptr) << "no entries described";
        auto *driver = static_cast<GA_driverTable *>(h->GetFunctionGroup(GA_GROUP_DRIVER, 0));
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(driver->SetBank, nullptr);
        ASSERT_NE(driver->MoveDisplayStart, nullptr);
        EXPECT_EQ(driver->GetFlipStatus, nullptr);
        EXPECT_EQ(driver->LoadPalette, nullptr);
        driver->SetBank(5);
        driver->MoveDisplayStart(0x2400, 1);
        // Reading the device's registers shows that the calls got through the driver to the
        // hardware model and not merely into its log.
        EXPECT_EQ(device().reg(kxsim::FakeGraphics::kBank), 5u);
        EXPECT_EQ(device().reg(kxsim::FakeGraphics::kStart), 0x2400u);

        auto *state = static_cast<GA_stateTable *>(h->GetFunctionGroup(GA_GROUP_2DSTATE, 0));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->SetDrawTarget, nullptr);
        ASSERT_NE(state->GetMixMap, nullptr);
        const GA_mixMap *mixes = state->GetMixMap();
        // The described map lists each even mix as itself and each odd one as -1, so index 4 must
        // give 4 and index 5 must give -1.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(mixes->values[i], (i & 1) ? -1 : i) << "mix " << i;
        ASSERT_NE(state->SetMix, nullptr);
        state->SetMix(12);

        auto *render = static_cast<GA_renderTable *>(h->GetFunctionGroup(GA_GROUP_2DRENDER, 0));
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->DrawRect, nullptr);
        ASSERT_NE(render->DrawScan, nullptr);
        ASSERT_NE(render->BitBlt, nullptr);
        render->DrawScan(7, 10, 20);
        render->BitBlt(1, 2, 3, 4, 5, 6, 12);
    });
    EXPECT_CHILD_PASSED(run);
    // The parent reads the log once the child has ended. The display start 0x2400 appears there in
    // decimal as 9216, and the calls of groups 5 and 6 appear as group.entry followed by their
    // arguments, so SetMix(12) is "entry 5.6 12 ". The space after the last number keeps 12 from
    // matching 120.
    std::string log = drivers.log();
    for (const char *line : {"SetBank 5\n", "MoveDisplayStart 9216 1\n", "GetMixMap\n", "entry 5.6 12 ",
                             "entry 6.0 7 10 20 ", "entry 6.23 1 2 3 4 5 6 12 "})
        EXPECT_NE(log.find(line), std::string::npos) << line << " not in the log:\n" << log;
}

TEST(FakeGraphicsDriver, GraphicsModesShownBankedUnlessLinear)
{
    FakeDriverDir drivers("mode 0x003 640 400 0 0x40000000 cell=8x16\n"
                          "mode 0x110 640 480 15 0x7\n");
    kxtest::ChildRun run = kxtest::inChild([&] {
        drivers.enter();
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        ASSERT_NE(init, nullptr);
        struct Case {
            uint32_t mode;
            // Expected register values: display is 1 when the device itself shows the mode, banked
            // is 1 when the 64 KB window is on. The text mode comes last so that the VGA is still
            // in it for the CRTC checks after the loop.
            uint32_t display, banked;
        } cases[] = {{0x110, 1, 1}, {0x110 | GA_MODE_LINEAR, 1, 0}, {0x003, 0, 0}};
        for (const Case &c : cases) {
            int32_t x = -1, y = -1, bytes = -1, memory = 0;
            ASSERT_EQ(init->SetVideoMode(c.mode, &x, &y, &bytes, &memory, 0, nullptr), 0);
            EXPECT_EQ(init->GetVideoMode(), static_cast<int32_t>(c.mode));
            EXPECT_EQ(device().reg(kxsim::FakeGraphics::kDisplay), c.display) << std::hex << c.mode;
            EXPECT_EQ(device().reg(kxsim::FakeGraphics::kBankedMode), c.banked) << std::hex << c.mode;
            if (c.display) {
                EXPECT_EQ(device().reg(kxsim::FakeGraphics::kWidth), 640u);
                EXPECT_EQ(device().reg(kxsim::FakeGraphics::kBits), 15u);
                EXPECT_EQ(device().reg(kxsim::FakeGraphics::kLineBytes), 1280u);
                EXPECT_EQ(bytes, 1280);
            }
        }
        // The text mode is the VGA's: 80 columns of 16-line cells.
        EXPECT_EQ(kxsim::machine().find<kxsim::Vga>("vga")->crtc(0x09) & 0x1F, 15);
        // The CRTC holds both values less one: 80 columns read as 79 in register 0x01, and 16
        // lines as 15 in the low five bits of register 0x09.
        EXPECT_EQ(kxsim::machine().find<kxsim::Vga>("vga")->crtc(0x01), 79);
    });
    EXPECT_CHILD_PASSED(run);
}
