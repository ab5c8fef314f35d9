// Colour values and stereo display switching of the kit, on the state
// block's colour and stereo fields as a mode set leaves them.
#include <string.h>

#include "kestrix/vbeaf.h"
#include "pbtest.h"

using pbtest::Controller;

namespace {

class KitColour : public pbtest::ScriptedKit {
protected:
    PB_deviceState *open()
    {
        // The controller is scripted before the open because the open takes what it knows of the
        // device from the BIOS's answers.
        controller(Controller{});
        PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Counts the display start calls (AX 4F07h) with this subfunction in BL. The masks drop the
    // upper half of EAX and the rest of EBX, so leftovers there do not hide a call. The tests look
    // for 5 on enabling and 6 on disabling.
    unsigned stereoCalls(uint32_t bl) const
    {
        unsigned n = 0;
        for (const kxtest::BiosCall &call : bios_->calls())
            n += (call.in.eax & 0xFFFF) == 0x4F07 && (call.in.ebx & 0xFF) == bl;
        return n;
    }
};

// The colour fields of a layout: sizes and positions of red, green, blue.
void layout(PB_deviceState &s, int rs, int rp, int gs, int gp, int bs, int bp)
{
    // Five bits at position 11 give mask 0x1F, adjust 3 and position 11: a component loses its 3
    // low bits and then moves up by 11. Eight bits give mask 0xFF and adjust 0.
    s.redMask = static_cast<uint8_t>((1 << rs) - 1), s.redAdjust = 8 - rs, s.redPosition = rp;
    s.greenMask = static_cast<uint8_t>((1 << gs) - 1), s.greenAdjust = 8 - gs, s.greenPosition = gp;
    s.blueMask = static_cast<uint8_t>((1 << bs) - 1), s.blueAdjust = 8 - bs, s.bluePosition = bp;
}

TEST_F(KitColour, PacksComponentsIntoTheModesLayout)
{
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    // In the fifth case the low bytes FF, 04 and 08 shift down to 1F, 1 and 1, and F800 + 20 + 1
    // makes F821. In the last, 20 + 8 + 3 makes 2B.
    const struct {
        int rs, rp, gs, gp, bs, bp;
        int32_t r, g, b;
        uint32_t want;
    } cases[] = {
        {5, 11, 6, 5, 5, 0, 255, 255, 255, 0xFFFF}, {3, 5, 3, 2, 2, 0, 255, 255, 255, 0xFF},
        {8, 16, 8, 8, 8, 0, 255, 255, 255, 0xFFFFFF}, {5, 10, 5, 5, 5, 0, 255, 0, 0, 0x7C00},
        {5, 11, 6, 5, 5, 0, 0x1FF, 0x104, 0x108, 0xF821}, // only the low 8 bits of each count
        {8, 0, 8, 8, 8, 16, 0x12, 0x34, 0x56, 0x563412},
        {3, 5, 3, 2, 2, 0, 0x24, 0x48, 0xC0, 0x2B}, // 1, 2, 3 after the shifts
    };
    for (const auto &c : cases) {
        // Written straight into the kit's live block, where PB_packColor finds it, so no mode has
        // to be set.
        layout(*s, c.rs, c.rp, c.gs, c.gp, c.bs, c.bp);
        EXPECT_EQ(kit().PB_packColor(c.r, c.g, c.b), c.want) << c.r << " " << c.g << " " << c.b;
    }
}

TEST_F(KitColour, BlueLineSettings)
{
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    // Both values differ from the 1 and 255 of an open, so the second open has something to undo.
    kit().PB_setBlueLineSync(0);
    kit().PB_setBlueLineIndex(7);
    EXPECT_EQ(s->blueLineSync, 0);
    EXPECT_EQ(s->blueLineIndex, 7);
    // Every open sets them afresh.
    s = open();
    EXPECT_EQ(s->blueLineSync, 1);
    EXPECT_EQ(s->blueLineIndex, 255);
}

TEST_F(KitColour, StereoIsSwitchedOnceAndOnlyInAStereoMode)
{
    PB_deviceState *s = open();
    ASSERT_NE(s, nullptr);
    bios().answerDisplayStart(0);
    // Mode 0 leaves stereo off, mode 1 sets the flag without a BIOS call, and modes 2 and 3 make
    // one call for each switch.
    const struct {
        int32_t mode;
        unsigned hardwareCalls;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        bios().clearCalls();
        s->stereoMode = c.mode;
        // Each case starts switched off. The doubled calls below then show that a switch already
        // made is not sent to the BIOS again.
        s->stereoEnabled = 0;
        kit().PB_enableStereo();
        kit().PB_enableStereo();
        EXPECT_EQ(s->stereoEnabled, c.mode != 0);
        EXPECT_EQ(stereoCalls(5), c.hardwareCalls);
        EXPECT_EQ(bios().stereo(), c.hardwareCalls == 1);
        kit().PB_disableStereo();
        kit().PB_disableStereo();
        EXPECT_EQ(s->stereoEnabled, 0);
        EXPECT_EQ(stereoCalls(6), c.hardwareCalls);
        EXPECT_FALSE(bios().stereo());
    }
}

// At namespace scope because the driver callback has no argument through which a test could pass
// its own store.
std::vector<int32_t> stereoSwitches;
KX_MODULE_CALLBACK void enableStereoMode(AF_driverHeader *, int32_t on) { stereoSwitches.push_back(on); }
KX_MODULE_CALLBACK int32_t noModes(AF_driverHeader *, int32_t, AF_modeInfo *) { return -1; }

TEST_F(KitColour, ADriversStereoGoesThroughTheDriver)
{
    stereoSwitches.clear();
    AF_driverHeader driver = {};
    driver.afVersion = 0x200;
    driver.GetVideoModeInfo = noModes;
    driver.EnableStereoMode = reinterpret_cast<decltype(driver.EnableStereoMode)>(enableStereoMode);
    // The driver is handed over before the open, whose first argument of 1 allows its use. The kit
    // works with this very header, so it has to outlive the calls below.
    kit().PB_useLoadedDriver(&driver);
    PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
    ASSERT_NE(s, nullptr);
    bios().clearCalls();
    s->stereoMode = 3;
    kit().PB_enableStereo();
    kit().PB_disableStereo();
    EXPECT_EQ(stereoSwitches, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(stereoCalls(5) + stereoCalls(6), 0u);
}

} // namespace
