// The acceleration bridge over the test device's 2D variants, whose entries
// only record their calls: on a device whose mix map lacks XOR, XOR fills,
// copies, lines and polygons over a background written straight into video
// memory reach no device entry and come out as the ViRGE's engine draws
// them, while GXcopy reaches the device's entries with their arguments and
// a transparent mono pattern goes to the rasteriser; on a device that maps
// every mix to a value of its own and has no BitBlt, an XOR copy still
// draws XOR and the device's SetMix gets the device's values.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "image.h"
#include "kxsim/virge.h"
#include "kxsim/virge2d.h"
#include "scene.h"

using namespace drivertest;

namespace {

GAMODES_record &deviceRecord()
{
    return *static_cast<GAMODES_record *>(corvaneDevice->GetFunctionGroup(GAMODES_RECORD_GROUP, 0));
}

void forgetCalls()
{
    GAMODES_record &r = deviceRecord();
    memset(r.stateCalls, 0, sizeof r.stateCalls);
    memset(r.renderCalls, 0, sizeof r.renderCalls);
    r.logCount = 0;
}

// The render slots the device was called in since forgetCalls, as text.
std::string renderSlotsCalled()
{
    std::string slots;
    const GAMODES_record &r = deviceRecord();
    for (int slot = 0; slot < 37; ++slot)
        if (r.renderCalls[slot])
            slots += " " + std::to_string(slot) + " (" + std::to_string(r.renderCalls[slot]) + " times)";
    return slots;
}

struct Call {
    int group, slot;
    std::vector<int32_t> args;
};

std::string text(const Call &c)
{
    std::string s = (c.group == GA_GROUP_2DSTATE ? "state " : "render ") + std::to_string(c.slot) + " (";
    for (size_t i = 0; i < c.args.size(); ++i)
        s += (i ? " " : "") + std::to_string(c.args[i]);
    return s + ")";
}

std::vector<Call> loggedCalls()
{
    std::vector<Call> calls;
    const GAMODES_record &r = deviceRecord();
    for (uint32_t i = 0; i < r.logCount && i < GAMODES_LOG_SIZE; ++i) {
        const GAMODES_call &c = r.log[i];
        calls.push_back({c.group, c.slot, std::vector<int32_t>(c.args, c.args + c.argCount)});
    }
    return calls;
}

// Each expected call is in the log, in this order.
void expectLogged(const std::vector<Call> &expected)
{
    std::vector<Call> calls = loggedCalls();
    std::string all;
    for (const Call &c : calls)
        all += "\n  " + text(c);
    size_t at = 0;
    for (const Call &e : expected) {
        while (at < calls.size() && !(calls[at].group == e.group && calls[at].slot == e.slot && calls[at].args == e.args))
            ++at;
        EXPECT_LT(at, calls.size()) << "the device did not get " << text(e) << " in order; it got:" << all;
        if (at == calls.size())
            return;
        ++at;
    }
}

// Requests of the scene runner on the running screen.
void draw(const std::string &requests)
{
    std::istringstream in(requests);
    kxscene::Runner runner;
    ASSERT_EQ(kxscene::runScene(in, runner), 0) << requests;
}

// The same pseudo-random bytes on every machine, written by the CPU.
void writeBackground()
{
    syncEngine();
    uint32_t seed = 4242;
    const size_t line = size_t(corvaneInfoRec.virtualX) * size_t(corvaneBytesPerPixel);
    for (int y = 0; y < corvaneInfoRec.virtualY; ++y)
        for (size_t i = 0; i < line; ++i) {
            seed = seed * 1103515245u + 12345u;
            corvaneFrameBuffer[size_t(y) * size_t(corvaneBytesPerLine) + i] = uint8_t(seed >> 16);
        }
}

uint32_t engineCommands()
{
    kxsim::Virge *card = firstVirge();
    auto *engine = card ? dynamic_cast<kxsim::VirgeEngine2d *>(card->unit("engine2d")) : nullptr;
    return engine ? engine->commandsDone() : 0;
}

const char *const kXorRequests = "fill GXxor 0xffffffff 0x3c5a96 50 50 300 200\n"
                                 "fill GXxor 0xffffffff 0xa51e0f 200 100 300 300\n"
                                 "copy GXxor 0xffffffff 100 100 150 120 110 105\n"
                                 "copy GXxor 0xffffffff 300 300 150 120 290 295\n"
                                 "copy GXxor 0xffffffff 500 100 150 120 490 108\n"
                                 "copy GXxor 0xffffffff 100 400 150 120 112 392\n"
                                 "line GXxor 0xffffffff 0x5a5a5a 0 0 799 599\n"
                                 "poly GXxor 0xffffffff 0x0ff0f0 10 10 700 500 10 500 700 10\n";

// Filled polygons as XAA hands them to the driver: trapezoids after a solid
// set-up, with edges that lean both ways and one that stands upright.
void xorTrapezoids()
{
    xf86AccelInfoRecType &a = xf86AccelInfoRec;
    ASSERT_NE(a.SubsequentFillTrapezoidSolid, nullptr) << "the trapezoid hook is installed";
    a.SetupForFillRectSolid(0x96c3e1, GXxor, ~0u);
    const struct {
        int y, h, left, dxL, dyL, right, dxR, dyR;
    } traps[] = {{300, 120, 100, -1, 2, 300, 3, 2}, {450, 100, 500, 1, 3, 700, -5, 3}, {40, 60, 600, 0, 1, 650, 0, 1}};
    for (const auto &t : traps)
        a.SubsequentFillTrapezoidSolid(t.y, t.h, t.left, t.dxL, t.dyL, 0, t.right, t.dxR, t.dyR, 0);
}

TEST(AccelVariants, WithoutXorInTheMixMapTheRasteriserDrawsXorAsTheViRGEsEngineDoes)
{
    Config config;
    config.modes = {"800x600"};
    for (const char *bpp : {"8", "16", "24", "32"}) {
        const std::string machines[2] = {kVirge, testDevice(GAMODES_REV_2D_NO_XOR)};
        std::vector<uint8_t> dumps[2];
        for (int which = 0; which < 2; ++which) {
            const std::string file = installation().root / ("xor-dump" + std::to_string(which));
            kxtest::ChildRun run = withScreen(machines[which], config, {"-bpp", bpp}, [&](ScreenPtr) {
                ASSERT_NE(corvaneModuleRenderFuncs, nullptr) << "both have 2D tables";
                writeBackground();
                const uint32_t start = engineCommands();
                if (which == 1) {
                    ASSERT_EQ(corvaneMixCodes[GXxor], -1);
                    forgetCalls();
                }
                draw(kXorRequests);
                xorTrapezoids();
                syncEngine();
                if (which == 0)
                    EXPECT_GT(engineCommands(), start) << "the ViRGE's engine draws XOR";
                else
                    EXPECT_EQ(renderSlotsCalled(), "") << "no device render entry is reached";
                kxtest::writeFile(file, visible());
            });
            EXPECT_CHILD_CASE_PASSED(run, std::string(bpp) + (which ? " test device" : " ViRGE"));
            dumps[which] = kxtest::readFile(file);
        }
        ASSERT_FALSE(dumps[0].empty()) << bpp;
        expectSameBytes(dumps[1], dumps[0], std::string(bpp) + " bits, the test device against the ViRGE");
    }
}

const int S = GA_GROUP_2DSTATE, R = GA_GROUP_2DRENDER;
const char *const kRows = " 0x81 0x42 0x24 0x18 0x18 0x24 0x42 0x81";

std::string tileRequest(const char *rop)
{
    std::string t = std::string("tile ") + rop + " 0xff 300 300 40 30";
    for (int i = 0; i < 64; ++i)
        t += " " + std::to_string(i * 3 + 1);
    return t + "\n";
}

struct CallCase {
    const char *what;
    std::function<void()> action;
    std::vector<Call> calls; // in this order
    std::vector<int> notRendered; // render slots that must not be called
};

// Each case's calls reach the device, and the screen stays as it was: the
// device draws nothing, so nothing went to the rasteriser.
void expectCallsAndNoDrawing(const std::vector<CallCase> &cases)
{
    writeBackground();
    const std::vector<uint8_t> before = visible();
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.what);
        forgetCalls();
        c.action();
        syncEngine();
        expectLogged(c.calls);
        for (int slot : c.notRendered)
            EXPECT_EQ(deviceRecord().renderCalls[slot], 0u) << "render slot " << slot;
        expectSameBytes(visible(), before, c.what);
    }
}

TEST(AccelVariants, GXcopyReachesTheDevicesRecordedEntriesWithTheirArguments)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun run = withScreen(testDevice(GAMODES_REV_2D_NO_XOR), config, {}, [](ScreenPtr) {
        xf86AccelInfoRecType &a = xf86AccelInfoRec;
        const int copy = GA_REPLACE_MIX; // the identity map's value for GXcopy
        const std::vector<CallCase> cases = {
            {"a fill", [] { draw("fill GXcopy 0xff 0x5a 10 20 30 40\n"); },
             {{S, 7, {0x5a}}, {S, 6, {copy}}, {R, 6, {10, 20, 30, 40}}}, {}},
            {"a copy", [] { draw("copy GXcopy 0xff 10 10 50 40 200 100\n"); },
             {{R, 23, {10, 10, 50, 40, 200, 100, copy}}}, {27}},
            {"a line", [] { draw("line GXcopy 0xff 0x33 5 6 100 60\n"); },
             {{S, 7, {0x33}}, {S, 6, {copy}}, {R, 14, {5, 6, 100, 60}}}, {}},
            {"a trapezoid with an upright left edge (dyL 0)",
             [&a] {
                 a.SetupForFillRectSolid(7, GXcopy, ~0u);
                 a.SubsequentFillTrapezoidSolid(20, 10, 100, 5, 0, 0, 300, -3, 4, 0);
             },
             {{S, 7, {7}}, {R, 10, {20, 10, 100 << 16, 300 << 16, 5 << 16, -(3 << 16) / 4}}}, {}},
            {"an opaque stipple", [] { draw(std::string("stipple GXcopy 0xff 0x1c 0x03 96 96 64 32") + kRows + "\n"); },
             {{S, 7, {0x1c}}, {S, 8, {3}}, {S, 11, {0}}, {S, 6, {copy}}, {R, 8, {96, 96, 64, 32}}}, {}},
            {"a tile", [] { draw(tileRequest("GXcopy")); },
             {{S, 14, {0}}, {S, 6, {copy}}, {R, 9, {300, 300, 40, 30}}}, {}},
            {"a copy set up with transparency -1",
             [&a] {
                 a.SetupForScreenToScreenCopy(1, 1, GXcopy, ~0u, -1);
                 a.SubsequentScreenToScreenCopy(0, 0, 50, 60, 8, 9);
             },
             {{R, 23, {0, 0, 8, 9, 50, 60, copy}}}, {27}},
            {"a copy set up with a transparency colour",
             [&a] {
                 a.SetupForScreenToScreenCopy(1, 1, GXcopy, ~0u, 7);
                 a.SubsequentScreenToScreenCopy(0, 0, 50, 60, 8, 9);
             },
             {{R, 27, {0, 0, 8, 9, 50, 60, copy, 7}}}, {23}},
        };
        expectCallsAndNoDrawing(cases);
    });
    EXPECT_CHILD_PASSED(run);
}

// What an 8 x 8 stipple with transparent background leaves: the foreground
// where its bit is set (the pattern's origin at the screen's), else what was
// there.
std::vector<uint8_t> stippled(std::vector<uint8_t> screen, int x0, int y0, int w, int h, uint8_t fg,
                              const uint8_t rows[8])
{
    const size_t width = size_t(corvaneInfoRec.modes->HDisplay);
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (rows[y & 7] & (0x80 >> (x & 7)))
                screen[size_t(y) * width + size_t(x)] = fg;
    return screen;
}

// A solid set-up the rasteriser serves still gives the device its colour,
// so the device's state is that of the last set-up; a mix its map lacks is
// not handed to it.
TEST(AccelVariants, ASolidSetUpForTheRasteriserGivesTheDeviceItsColourButNoMixItLacks)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun run = withScreen(testDevice(GAMODES_REV_2D_NO_XOR), config, {}, [](ScreenPtr) {
        xf86AccelInfoRecType &a = xf86AccelInfoRec;
        forgetCalls();
        a.SetupForFillRectSolid(0x2c, GXxor, ~0u);
        std::vector<Call> calls = loggedCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(text(calls[0]), "state 7 (44)");
        EXPECT_EQ(deviceRecord().stateCalls[6], 0u) << "no SetMix with the map's -1";
        forgetCalls();
        a.SetupForFillRectSolid(0x2d, GXand, ~0u);
        expectLogged({{S, 7, {0x2d}}, {S, 6, {GA_AND_MIX}}});
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(AccelVariants, AMonoPatternWithTransparentBackgroundGoesToTheRasteriserWithoutTheDevicesTransparentSelect)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun run = withScreen(testDevice(GAMODES_REV_2D_NO_XOR), config, {"-bpp", "8"}, [](ScreenPtr) {
        const auto *state = static_cast<const GA_stateTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_2DSTATE, 0));
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(state->SelectTransparentMonoPattern, nullptr);
        ASSERT_NE(xf86AccelInfoRec.SetupFor8x8PatternColorExpand, nullptr) << "the device has DrawPattRect";
        writeBackground();
        const std::vector<uint8_t> before = visible();
        forgetCalls();
        draw(std::string("stipple GXcopy 0xff 0x1c -1 100 50 300 200") + kRows + "\n");
        syncEngine();
        const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
        expectSameBytes(visible(), stippled(before, 100, 50, 300, 200, 0x1c, rows), "the transparent stipple");
        EXPECT_EQ(renderSlotsCalled(), "") << "the device's DrawPattRect is not reached";
        EXPECT_EQ(deviceRecord().stateCalls[10], 0u) << "no pattern is loaded into the device";
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(AccelVariants, WithItsOwnMixValuesTheDeviceGetsThemAndTheRasteriserStillDrawsXor)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun run = withScreen(testDevice(GAMODES_REV_2D_MIXED_MAP), config, {"-bpp", "8"}, [](ScreenPtr) {
        ASSERT_EQ(corvaneModuleRenderFuncs->BitBlt, nullptr);
        ASSERT_EQ(corvaneMixCodes[GXxor], GAMODES_MIXED_VALUE(GA_XOR_MIX));

        // The copy goes to the rasteriser's BitBlt, with the mix code of XOR.
        writeBackground();
        std::vector<uint8_t> expected = visible();
        const size_t width = size_t(corvaneInfoRec.modes->HDisplay);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                expected[size_t(300 + y) * width + size_t(400 + x)] ^= expected[size_t(30 + y) * width + size_t(20 + x)];
        forgetCalls();
        draw("copy GXxor 0xff 20 30 120 80 400 300\n");
        syncEngine();
        expectSameBytes(visible(), expected, "the XOR copy");
        EXPECT_EQ(renderSlotsCalled(), "") << "the device has no BitBlt";

        xf86AccelInfoRecType &a = xf86AccelInfoRec;
        const int xorValue = GAMODES_MIXED_VALUE(GA_XOR_MIX), andValue = GAMODES_MIXED_VALUE(GA_AND_MIX);
        const std::vector<CallCase> cases = {
            {"a GXxor fill", [] { draw("fill GXxor 0xff 0x5a 10 20 30 40\n"); },
             {{S, 6, {xorValue}}, {R, 6, {10, 20, 30, 40}}}, {}},
            {"a GXand fill", [] { draw("fill GXand 0xff 0x5a 10 20 30 40\n"); },
             {{S, 6, {andValue}}, {R, 6, {10, 20, 30, 40}}}, {}},
            {"a GXxor tile", [] { draw(tileRequest("GXxor")); }, {{S, 6, {xorValue}}, {R, 9, {300, 300, 40, 30}}}, {}},
            {"a GXxor opaque stipple",
             [] { draw(std::string("stipple GXxor 0xff 0x1c 0x03 96 96 64 32") + kRows + "\n"); },
             {{S, 6, {xorValue}}, {R, 8, {96, 96, 64, 32}}}, {}},
            {"a GXxor transparent copy",
             [&a] {
                 a.SetupForScreenToScreenCopy(1, 1, GXxor, ~0u, 7);
                 a.SubsequentScreenToScreenCopy(0, 0, 50, 60, 8, 9);
             },
             {{R, 27, {0, 0, 8, 9, 50, 60, xorValue, 7}}}, {}},
        };
        expectCallsAndNoDrawing(cases);
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace
