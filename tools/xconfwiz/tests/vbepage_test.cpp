// The graphics device page of the script library on the test X server, the
// simulated PC preloaded: what it shows once its child has asked the
// device, what "Use the monitor's ranges" writes, and the page beside the
// summary when the README's command runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "scratch.h"
#include "vbetest.h"
#include "xcwtest.h"

namespace {

using vbetest::DriverPc;

// Opens the page in a script of its own, waits for its child and prints
// what it shows, before and after the button.
std::string pageScript(const std::string &stateDir)
{
    return "source $xconfwiz_library/device.tcl\n"
           "set StateFileName " + stateDir + "/state\n"
           "xconfwiz_device_page\n"
           "vwait xconfwiz_device_done\n"
           "puts [.device.text cget -text]\n"
           "puts \"button: [.device.ranges cget -state]\"\n"
           ".device.ranges invoke\n"
           "puts \"status: [.device.status cget -text]\"\n"
           "exit 0\n";
}

// The page's script run on the machine with the state directory given.
kxtest::ChildRun runPage(const std::string &machine, const kxtest::ScratchDir &state)
{
    std::string display = xcwtest::fixtureDisplay();
    EXPECT_NE(display, "");
    DriverPc pc(machine);
    return pc.programOn(display, pageScript(state.path()));
}

TEST(VbePage, ShowsTheViRGEAndItsMonitor)
{
    kxtest::ScratchDir state;
    kxtest::ChildRun r = runPage(vbetest::virgeDdcMachine(), state);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *shown : {"Graphics device: S3 Virge/DX/GX\n", "  Driver: 7.00 (Sep 17 1998 - Build 169)\n",
                              "Monitor: KXS KXSIM MONITOR, serial KX0000001, product 4660\n",
                              "DDC ranges: 29-71 kHz 50-120 Hz\n", "  Generic Plug and Play Monitor: 30-65 kHz, 50-100 Hz\n",
                              "button: normal\n"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\nin:\n" << r.out;
    EXPECT_NE(r.out.find("status: Plug and Play Monitor: 29-71 kHz, 50-120 Hz"), std::string::npos) << r.out;

    // The copy in the state directory holds the monitor's ranges; the
    // script library's database is as it was built.
    std::vector<uint8_t> copy = vbetest::fileBytes(state / "MONITOR.DBX");
    std::vector<uint8_t> sample = vbetest::fileBytes(std::string(xcwtest::builtX11R6) + "/lib/X11/xconfwiz/MONITOR.DBX");
    ASSERT_EQ(copy.size(), sample.size());
    size_t pnp = 0;
    for (size_t at = 19; at + 93 <= copy.size(); at += 93)
        if (std::string(reinterpret_cast<const char *>(&copy[at + 41])) == "Plug and Play Monitor")
            pnp = at;
    ASSERT_NE(pnp, 0u) << "the sample has its Plug and Play Monitor";
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + pnp + 88, copy.begin() + pnp + 92),
              (std::vector<uint8_t>{29, 71, 50, 120}));
    EXPECT_EQ(std::vector<uint8_t>(sample.begin() + pnp + 88, sample.begin() + pnp + 92),
              (std::vector<uint8_t>{31, 64, 50, 100}));
}

TEST(VbePage, ShowsTheMessageOfAChildThatCannotStartTheDriver)
{
    kxtest::ScratchDir state;
    kxtest::ChildRun r = runPage(vbetest::bareMachine(), state);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.compare(0, 42, "Unable to initialize the Kestrix driver !\n"), 0) << r.out;
    EXPECT_NE(r.out.find("button: disabled\n"), std::string::npos) << r.out;
}

// The README's command with the simulated PC preloaded: the card, then the
// summary with the graphics device page beside it.
TEST(VbePage, BesideTheSummaryOfTheReadmeRun)
{
    std::string display = xcwtest::fixtureDisplay();
    ASSERT_NE(display, "");
    DriverPc pc(vbetest::virgeDdcMachine());
    xcwtest::BackgroundRun run("cd " + pc.path("") + " && env DISPLAY=" + display + " " + xcwtest::x11r6Run + " " +
                               xcwtest::builtX11R6 + " env XWINHOME=/usr/X11R6 " + pc.simulationEnvironment() + " " +
                               xcwtest::program);
    Display *d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    Window card = xcwtest::waitForWindow(d, "xconfwiz: video card");
    ASSERT_NE(card, None);
    ASSERT_TRUE(xcwtest::waitForFocus(d, card));
    xcwtest::typeKey(d, card, "Return");
    Window page = xcwtest::waitForWindow(d, "xconfwiz: graphics device");
    ASSERT_NE(page, None);
    EXPECT_EQ(xcwtest::windowClass(d, page), "device Xconfwiz");
    Window summary = xcwtest::waitForWindow(d, "xconfwiz: summary");
    ASSERT_NE(summary, None);
    // Time for the page's child to answer, for the picture only.
    XSync(d, False);
    sleep(3);
    EXPECT_TRUE(xcwtest::screenshot(d, page, xcwtest::outputDir() + "/graphics-device.png"));
    ASSERT_TRUE(xcwtest::waitForFocus(d, summary)) << "the summary keeps the focus";
    xcwtest::typeKey(d, summary, "Return");
    XCloseDisplay(d);
    EXPECT_EQ(run.rest(), "xconfwiz: card Cirrus Logic GD5434 (generic)\n");
    EXPECT_EQ(run.wait(), 0) << run.errors();
}

} // namespace
