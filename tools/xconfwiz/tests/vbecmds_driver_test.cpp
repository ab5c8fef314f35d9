// The graphics driver and DDC commands on the simulated PC: what they answer
// against the same queries made here through the import layers, the CRTC
// search and Debian's edid-decode.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "edid_decode.h"
#include "gaimport.h"
#include "gfxtest.h"
#include "image.h"
#include "kxsim/ddc.h"
#include "kxsim/machine.h"
#include "modecrtc.h"
#include "scratch.h"
#include "vbetest.h"

namespace {

using vbetest::DriverPc;

// Runs fn in a child on the machine of pc with its driver directory, where
// the test makes its own queries through the graphics import layer; fn
// prints what the commands should answer.
template <typename F> kxtest::ChildRun expected(const DriverPc &pc, F fn)
{
    // The machine, the environment variable and the opened device belong to the child, so the
    // process that runs the test keeps its own state. The machine and the directory are both set
    // before GA_openDevice.
    return kxtest::inChild([&] {
        kxsim::configure(pc.machine());
        setenv("KESTRIX_PATH", pc.drivers().c_str(), 1);
        GA_deviceHeader *h = GA_openDevice(0);
        // A failed ASSERT returns from this lambda, so fn is not called with a null device or a
        // null init table.
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        ASSERT_NE(init, nullptr);
        fn(h, init);
        // printf text can still sit in the stdio buffer here; flushing it makes sure that the
        // captured output is complete however the child ends.
        fflush(stdout);
    });
}

// True when the driver knows the mode and has filled r; GetVideoModeInfo reports success with 0.
bool info(GA_initTable *init, uint32_t mode, GA_modeRecord &r)
{
    // Clearing comes first because it would also wipe structSize, which has to be set when the
    // driver gets the record.
    memset(&r, 0, sizeof r);
    r.structSize = sizeof r;
    return init->GetVideoModeInfo(mode, &r) == 0;
}

// ComputeModeCRTC takes a plain function without a context argument, so deviceClock finds its init
// table here. crtcLine sets it before the call.
GA_initTable *clockDevice;
int32_t deviceClock(int32_t mode, int32_t clock)
{
    return clockDevice->GetNearestPixelClock(static_cast<uint32_t>(mode), static_cast<uint32_t>(clock));
}

// The answer of vbe_getmodecrtcinfo for a mode's timing computed at rate.
std::string crtcLine(GA_initTable *init, uint16_t mode, float rate)
{
    // A mode or timing that cannot be had gives a short text instead of numbers, which then fails
    // the comparison with the command's answer.
    GA_modeRecord r;
    if (!info(init, mode, r))
        return "no mode";
    clockDevice = init;
    GA_crtcTimings t;
    if (!ComputeModeCRTC(deviceClock, mode, &r, rate, 0, &t))
        return "no timing";
    char line[160];
    // The clock is in MHz with two decimals, so 31500000 Hz prints as 31.50. The horizontal values
    // come next, then the vertical ones. Flag texts carry their own leading space, so an absent
    // flag leaves no gap.
    snprintf(line, sizeof line, "%.2f %d %d %d %d %d %d %d %d%s%s%s", t.pixelClock / 1e6, r.xResolution,
             t.hSyncStart, t.hSyncEnd, t.hTotal, r.yResolution, t.vSyncStart, t.vSyncEnd, t.vTotal,
             t.flags & GA_CRTC_INTERLACED ? " Interlace" : "", t.flags & GA_CRTC_NEG_HSYNC ? " -hsync" : "",
             t.flags & GA_CRTC_NEG_VSYNC ? " -vsync" : "");
    return line;
}

TEST(VbeCommands, VersionConfigurationAndModesAsTheDriverGivesThem)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    kxtest::ChildRun want = expected(pc, [](GA_deviceHeader *h, GA_initTable *init) {
        // The high byte is the major number and the low byte the minor one: 0x0100 prints as 1.0,
        // the text checked at the end of the comparison below.
        printf("%u.%u\n", (h->interfaceVersion >> 8) & 0xFF, h->interfaceVersion & 0xFF);
        std::string all, eight, res8, res16, details;
        // The mode list has no count; 0xFFFF ends it.
        for (const uint16_t *m = h->modeList; *m != 0xFFFF; m++) {
            GA_modeRecord r;
            // Modes the driver refuses and modes without the linear attribute are left out, as the
            // commands are expected to leave them out too.
            if (!info(init, *m, r) || !(r.attributes & GA_ATTR_LINEAR))
                continue;
            // The space after the last number is kept: the angle brackets printed around the list
            // make it part of the comparison, so the command has to end its list the same way.
            all += std::to_string(*m) + " ";
            std::string res = std::to_string(r.xResolution) + "x" + std::to_string(r.yResolution);
            // Resolutions are separated without a trailing space, unlike the mode numbers. The
            // 16-bit ones must be taken before the 8-bit filter below skips the mode.
            if (r.bitsPerPixel == 16)
                res16 += (res16.empty() ? "" : " ") + res;
            if (r.bitsPerPixel != 8)
                continue;
            eight += std::to_string(*m) + " ";
            res8 += (res8.empty() ? "" : " ") + res;
            details += std::to_string(*m) + ": " + std::to_string(r.xResolution) + " " +
                       std::to_string(r.yResolution) + " 8 / ";
            // The refresh list ends at -1. Rates are each followed by a space, as in the mode
            // list, while the slash before them comes from the test script.
            for (const int32_t *rate = r.refreshList; *rate != -1; rate++)
                details += std::to_string(*rate) + " ";
            details += "\n";
        }
        // The last %s has no newline after it because details ends its own lines.
        printf("<%s>\n<%s>\n%s\n%s\n%s", all.c_str(), eight.c_str(), res8.c_str(), res16.c_str(), details.c_str());
    });
    ASSERT_EQ(want.status, 0) << want.out << want.err;
    // Mode 257 is 0x101. Without this check two empty lists would compare equal and the test would
    // show nothing.
    ASSERT_NE(want.out.find("257: 640 480 8 / "), std::string::npos) << "the 8-bit 640x480 mode is listed";

    // The script prints in the same order as the child above. vbe_getmoderes without an argument
    // is compared with the 8-bit resolutions, so 8 is its default depth.
    kxtest::ChildRun got = pc.inProcess("puts [vbe_getversion]\n"
                                        "puts <[vbe_getmodelist]>\n"
                                        "puts <[vbe_getmodelist 8]>\n"
                                        "puts [vbe_getmoderes]\n"
                                        "puts [vbe_getmoderes 16]\n"
                                        "foreach m [vbe_getmodelist 8] {\n"
                                        "    puts \"$m: [vbe_getmodeinfo $m] / [vbe_getmoderefresh $m]\"\n"
                                        "}\n");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(want.out.substr(0, 4), "1.0\n");

    kxtest::ChildRun config = pc.inProcess(std::string(vbetest::showProc) +
                                           "set c [vbe_getconfiginfo]\n"
                                           "puts [llength $c]\n"
                                           "foreach e $c { puts $e }\n"
                                           "show vbe_getmodelist 8 16\n"
                                           "show vbe_getversion x\n"
                                           "show vbe_getmodeinfo 1\n"
                                           "show vbe_getmoderefresh 1\n");
    // The first 6 is the length of the configuration list, whose elements follow one to a line. A
    // mode number the driver does not have, here 1, gives an error with an empty message.
    EXPECT_EQ(config.out, "6\nS3\nVirge/DX/GX\nS3 Virge Internal 24 bit DAC\nS3 Virge Internal Clock\n7.00\n"
                          "Sep 17 1998 - Build 169\n"
                          "1:Usage: vbe_getmodelist <depth>\n1:Usage: vbe_getversion\n"
                          "1:\n1:\n");
}

TEST(VbeCommands, CrtcTimingsAtTheRatesTheModesGet)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    // 640x480, 320x200 and 1024x768 at 8 bits.
    kxtest::ChildRun want = expected(pc, [](GA_deviceHeader *, GA_initTable *init) {
        // These are the rates the commands end up with, not the ones they are asked for: 257 at 85
        // must answer as at 70, 505 (0x1F9) at 60 as at 75, and 261 (0x105) without a rate as at
        // 65.
        printf("%s\n%s\n%s\n%s\n", crtcLine(init, 0x101, 70).c_str(), crtcLine(init, 0x1F9, 75).c_str(),
               crtcLine(init, 0x105, 65).c_str(), crtcLine(init, 0x105, 85).c_str());
        // No command is expected to answer this fifth line. It is there to be compared with the
        // first one.
        printf("%s\n", crtcLine(init, 0x101, 85).c_str());
    });
    ASSERT_EQ(want.status, 0) << want.err;
    std::vector<std::string> lines;
    // Cuts the output at its newlines; nl is set in the condition, so the loop ends when no
    // newline is left.
    for (size_t from = 0, nl; (nl = want.out.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(want.out.substr(from, nl - from));
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_NE(lines[0], lines[4]) << "640x480 at 70 and at 85 Hz differ, so the rate used shows";
    // The same for mode 261: its default rate and 85 Hz must give different lines, or the two
    // queries below could not be told apart.
    ASSERT_NE(lines[2], lines[3]);

    kxtest::ChildRun got = pc.inProcess(std::string(vbetest::showProc) + "show vbe_getmodecrtcinfo 257 85\n"
                                                                          "show vbe_getmodecrtcinfo 505 60\n"
                                                                          "show vbe_getmodecrtcinfo 261\n"
                                                                          "show vbe_getmodecrtcinfo 261 85\n"
                                                                          "show vbe_getmodecrtcinfo 1 60\n"
                                                                          "show vbe_getmodecrtcinfo\n");
    // For mode 1 the driver's complaint is printed by the command itself, ahead of the line from
    // show, and the error result stays empty.
    EXPECT_EQ(got.out, "0:" + lines[0] + "\n0:" + lines[1] + "\n0:" + lines[2] + "\n0:" + lines[3] + "\n" +
                           "GetVideoModeInfo failed for mode 0x1!\n1:\n" +
                           "1:Usage: vbe_getmodecrtcinfo <modenum> [refreshrate]\n");
}

// The block with its last byte making the sum of all bytes 0.
std::vector<uint8_t> withChecksum(std::vector<uint8_t> block)
{
    // The sum wraps at 256. If the first 127 bytes add up to 0x30, the last becomes 0xD0 and the
    // total is 0x100, which is 0 in a byte. The block needs 128 bytes.
    uint8_t sum = 0;
    for (int i = 0; i < 127; i++)
        sum = static_cast<uint8_t>(sum + block[i]);
    block[127] = static_cast<uint8_t>(-sum);
    return block;
}

// The simulated monitor's block with its range limits replaced.
std::vector<uint8_t> edidWithRanges(int hMin, int hMax, int vMin, int vMax)
{
    std::array<uint8_t, 128> block = kxsim::DdcMonitor::defaultEdid();
    bool found = false;
    // The four 18-byte descriptors start at 54, 72, 90 and 108; the bound 126 keeps the loop off
    // the last two bytes of the block.
    for (int d = 54; d < 126; d += 18) {
        // Two leading zero bytes mean a descriptor that is not a detailed timing, and tag 0xFD
        // marks the range limits.
        if (block[d] == 0 && block[d + 1] == 0 && block[d + 3] == 0xFD) {
            // The block stores the vertical limits before the horizontal ones, the reverse of this
            // function's parameters.
            block[d + 5] = static_cast<uint8_t>(vMin);
            block[d + 6] = static_cast<uint8_t>(vMax);
            block[d + 7] = static_cast<uint8_t>(hMin);
            block[d + 8] = static_cast<uint8_t>(hMax);
            found = true;
        }
    }
    // An ASSERT cannot be used in a function that returns a value, so a missing descriptor is
    // recorded as a failure and the block is still returned.
    EXPECT_TRUE(found) << "the simulated monitor has a range-limits descriptor";
    return withChecksum(std::vector<uint8_t>(block.begin(), block.end()));
}

TEST(VbeCommands, TheMonitorOverDdcAsEdidDecodeReadsIt)
{
    std::array<uint8_t, 128> block = kxsim::DdcMonitor::defaultEdid();
    int status = -1;
    ddctest::Decoded d = ddctest::decode(ddctest::runEdidDecode(block.data(), &status));
    ASSERT_TRUE(d.hasRanges);
    // A lowest rate of 31 is answered as 29 rather than 30, as the next test expects, so the hMin
    // - 1 below would not hold for it.
    ASSERT_NE(d.hMin, 31) << "the default monitor's lowest rate is given as it is";
    char want[200];
    // The command widens the horizontal range by 1 at both ends and gives the vertical range
    // unchanged.
    snprintf(want, sizeof want, "0:%s {%s} {%s} %ld %d-%d %d-%d\n", d.manufacturer.c_str(), d.name.c_str(),
             d.serialText.c_str(), d.model, d.hMin - 1, d.hMax + 1, d.vMin, d.vMax);

    DriverPc pc(vbetest::virgeDdcMachine());
    // The query is made twice because a second read of the monitor has to give the same answer as
    // the first.
    kxtest::ChildRun got = pc.inProcess(std::string(vbetest::showProc) + "show vbe_getedid\n"
                                                                          "show vbe_getedid\n"
                                                                          "show vbe_getedid x\n");
    EXPECT_EQ(got.out, std::string(want) + want + "1:Usage: vbe_getedid\n");
}

TEST(VbeCommands, EdidRangesFailuresAndBlocksThatAreNotEdid)
{
    kxtest::ScratchDir files;
    kxtest::writeFile(files / "ranges.bin", edidWithRanges(31, 64, 50, 100));
    // The checksum is made right again after the header byte is changed, so the header is what the
    // command has to refuse this block for.
    std::vector<uint8_t> noHeader = edidWithRanges(31, 64, 50, 100);
    noHeader[1] = 0x00; // the header is 00 FF FF FF FF FF FF 00
    kxtest::writeFile(files / "noheader.bin", withChecksum(noHeader));

    // The ranges end the answer; the other two fail.
    struct Case {
        // With whole set, out is the complete output; otherwise it is just the end, since the
        // first case is about the ranges: 64 becomes 65 and 31 becomes 29.
        const char *name;
        std::string machine, out;
        bool whole;
    } cases[] = {
        {"31-64 kHz, 50-100 Hz", vbetest::withEdidFile(files / "ranges.bin"), " 29-65 50-100\n", false},
        {"no partner", vbetest::withoutPartner(), "Unable to initialize the DDC driver !\n0:FAILED\n", true},
        {"no EDID header", vbetest::withEdidFile(files / "noheader.bin"), "0:FAILED\n", true},
    };
    for (const Case &c : cases) {
        DriverPc pc(c.machine);
        std::string out = pc.inProcess(std::string(vbetest::showProc) + "show vbe_getedid\n").out;
        if (c.whole) {
            // Failures come back as the word FAILED with code 0, not as a Tcl error, so scripts
            // have to look at the result.
            EXPECT_EQ(out, c.out) << c.name;
            continue;
        }
        EXPECT_EQ(out.compare(0, 2, "0:"), 0) << c.name << ": " << out;
        // This has to stop the test on a short output: the subtraction below is unsigned and would
        // wrap, and substr would then throw.
        ASSERT_GT(out.size(), c.out.size()) << c.name;
        EXPECT_EQ(out.substr(out.size() - c.out.size()), c.out) << c.name << ": " << out;
    }
}

TEST(VbeCommands, AMachineWithoutADisplayDevice)
{
    DriverPc pc(vbetest::bareMachine());
    const char text[] = "Unable to initialize the Kestrix driver !\n"
                        "Make sure you have a vbeaf.drv file with the right permissions at the right place.\n";
    kxtest::ChildRun got = pc.inProcess(std::string(vbetest::showProc) + "show vbe_getversion\n"
                                                                          "show vbe_getmodelist 8\n");
    // The text appears twice because the second command tries the driver again after the first has
    // failed. It is printed, while the error result itself is empty.
    EXPECT_EQ(got.out, std::string(text) + "1:\n" + text + "1:\n");
}

} // namespace
