// The display driver's probe on the simulated PC, in the server's own
// process: the device and its DDC partner, the messages in their order,
// the clock list, the checks of refresh rate, pixel size and modes, the
// options, power management on the simulated monitor, a refused
// allocation, and the console font around the server's console. The
// driver directory is an installation's, with the CRTC database that the
// installation program wrote on the same machine. Each case runs in a
// child: the probe opens the libraries once per process and a failure
// ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../modules/gamodes/gamodes.h"
#include "alloccount.h"
#include "corvane.h"
#include "driver_fixture.h"
#include "gfxtest.h"
#include "image.h"
#include "kxsim/console.h"
#include "kxsim/ddc.h"
#include "kxsim/machine.h"
#include "kxsim/virge.h"
#include "kxsim/virge2d.h"
#include "kxsim/virgecursor.h"
#include "pmhost.h"
#include "setupprogram.h"
#include "xf86xaa.h"

using kxsim::Console;
using kxsim::MonitorPower;
using namespace drivertest;

namespace {

// Every readable mode of the opened device, in list order.
std::vector<GA_modeRecord> deviceModes()
{
    std::vector<GA_modeRecord> modes;
    // Walks the device's list up to its end mark. The record's size is filled in before each
    // query, and a mode whose query returns non-zero is left out, so positions in the result can
    // differ from positions in the raw list.
    for (const uint16_t *m = corvaneDevice->modeList; *m != GA_MODE_LIST_END; ++m) {
        GA_modeRecord r;
        r.structSize = GA_MODE_RECORD_SIZE;
        if (corvaneInitFuncs->GetVideoModeInfo(*m, &r) == 0)
            modes.push_back(r);
    }
    return modes;
}

std::vector<std::string> ringNames()
{
    // The modes form a ring, so the walk ends when it meets its starting mode again. The do loop
    // is needed because the end condition already holds at the start; the ring must have at least
    // one mode.
    std::vector<std::string> names;
    DisplayModePtr m = corvaneInfoRec.modes;
    do {
        names.push_back(m->name);
        m = m->next;
    } while (m != corvaneInfoRec.modes);
    return names;
}

const char *const kNoDdc = "Unable to initialize the Kestrix DDC driver !\n"
                           "Make sure you have a /usr/lib/kestrix directory with the right permissions.\n";

TEST(DriverProbe, TheViRGEAloneSaysWhatItFoundInOrderAndListsEachModesClock)
{
    // The checks run in the child, after the probe, where the driver's globals are filled; the
    // parent sees the child's status and its error output. That is why state is tested in the
    // lambda and messages after it.
    kxtest::ChildRun run = startServer(kVirge, Config{}, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(corvaneDDC, nullptr);
        EXPECT_STREQ(corvaneInfoRec.chipset, "Virge/DX/GX");
        EXPECT_EQ(corvaneInfoRec.videoRam, 4096);
        EXPECT_EQ(corvaneInfoRec.MemBase, reinterpret_cast<unsigned long>(corvaneDevice->linearMap));
        EXPECT_EQ(corvaneFrameBuffer, corvaneDevice->linearMap);
        // One entry a mode, its largest clock in kHz, in list order.
        std::vector<GA_modeRecord> modes = deviceModes();
        // An assertion rather than an expectation, since the loop below indexes clock[] by the
        // modes' positions. It also shows that no mode was dropped or merged on the way into the
        // clock list.
        ASSERT_EQ(corvaneInfoRec.clocks, int(modes.size()));
        EXPECT_EQ(corvaneInfoRec.clocks, 91);
        std::set<int> distinct;
        uint32_t largest = 0;
        for (size_t i = 0; i < modes.size(); ++i) {
            EXPECT_EQ(corvaneInfoRec.clock[i], int(modes[i].maxPixelClock / 1000)) << "entry " << i;
            distinct.insert(corvaneInfoRec.clock[i]);
            largest = std::max(largest, modes[i].maxPixelClock);
        }
        // The 91 entries hold just six different values, so the list keeps repeated clocks. The
        // values are in kHz: a mode limit of 135000000 is listed as 135000.
        EXPECT_EQ(distinct, (std::set<int>{80000, 85000, 90000, 135000, 170000, 340000}));
        EXPECT_EQ(corvaneInfoRec.maxClock, int(largest / 1000));
        EXPECT_EQ(corvaneInfoRec.depth, 8);
        EXPECT_EQ(corvaneInfoRec.bitsPerPixel, 8);
        // The OR is zero only when the four frame edges are all zero, so one comparison covers
        // them.
        EXPECT_EQ(corvaneInfoRec.frameX0 | corvaneInfoRec.frameY0 | corvaneInfoRec.frameX1 | corvaneInfoRec.frameY1,
                  0);
        // No Virtual line is configured, so the size comes from the larger of the two default
        // modes, 1024x768; the message carries the (--) tag for a value that was worked out,
        // against (**) for a configured one below.
        EXPECT_EQ(corvaneInfoRec.virtualX, 1024);
        EXPECT_EQ(corvaneInfoRec.virtualY, 768);
        EXPECT_NE(corvaneConsoleState, nullptr);
        EXPECT_EQ(DPMSEnabled, 0);
    });
    EXPECT_CHILD_PASSED(run);
    expectInOrder(run.err, {"  Corvane: generic server for Corvane Kestrix drivers. (Patchlevel 1):\n",
                            "There are 1 configured devices on this computer.\n", kNoDdc,
                            "(--) Corvane: manufacturer:  Virge/DX/GX \tKestrix version: 1.0\n",
                            "(--) Corvane: videoram: 4096k\n", "(--) Corvane: Virtual resolution set to 1024x768\n"});

    // A configured Virtual is tagged as given; a configured chipset and
    // memory size do not change what the device reports.
    Config given;
    // Three settings that the user might give: the size is obeyed, while the chipset name and the
    // 1024 kB are overruled by what the device reports, 4096 kB.
    given.virtualSize = "800 600";
    given.deviceLines = "    Chipset \"other\"\n    VideoRam 1024\n";
    kxtest::ChildRun configured = startServer(kVirge, given, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_STREQ(corvaneInfoRec.chipset, "Virge/DX/GX");
        EXPECT_EQ(corvaneInfoRec.videoRam, 4096);
    });
    EXPECT_CHILD_PASSED(configured);
    expectInOrder(configured.err, {"(--) Corvane: manufacturer:  Virge/DX/GX \tKestrix version: 1.0\n",
                                   "(--) Corvane: videoram: 4096k\n",
                                   "(**) Corvane: Virtual resolution set to 800x600\n"});
}

TEST(DriverProbe, ThePartnerGivesDdcAndPowerManagementThatReachesTheMonitor)
{
    Config config;
    config.deviceLines = "    Option \"power_saver\"\n";
    kxtest::ChildRun run = startServer(kPartner, config, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        ASSERT_NE(corvaneDDC, nullptr);
        EXPECT_EQ(DPMSEnabled, 1);
        EXPECT_EQ(corvaneInfoRec.DPMSSet, corvaneDPMSSet);
        kxsim::DdcChip *chip = kxsim::machine().find<kxsim::DdcChip>("ddc");
        ASSERT_NE(chip, nullptr);
        kxsim::DdcMonitor &monitor = chip->monitor();
        EXPECT_EQ(monitor.power(), MonitorPower::On);
        // The walk ends with On. The two checks after it start from there, so a power write that
        // slipped through while the VT is away, or for level 7, would show as a monitor that is no
        // longer On.
        const struct {
            int level;
            MonitorPower power;
        } levels[] = {{DPMSModeStandby, MonitorPower::Standby},
                      {DPMSModeSuspend, MonitorPower::Suspend},
                      {DPMSModeOff, MonitorPower::Off},
                      {DPMSModeOn, MonitorPower::On}};
        for (const auto &l : levels) {
            corvaneInfoRec.DPMSSet(l.level);
            EXPECT_EQ(monitor.power(), l.power) << "level " << l.level;
        }
        // Away from the VT, and for a level DPMS does not have, nothing.
        xf86VTSema = FALSE;
        corvaneInfoRec.DPMSSet(DPMSModeOff);
        EXPECT_EQ(monitor.power(), MonitorPower::On);
        // The VT is marked as owned again before the next call, so that level 7 is turned down for
        // its value and not for the missing VT.
        xf86VTSema = TRUE;
        corvaneInfoRec.DPMSSet(7);
        EXPECT_EQ(monitor.power(), MonitorPower::On);
    });
    EXPECT_CHILD_PASSED(run);
    expectInOrder(run.err, {"There are 2 configured devices on this computer.\n", "DDC communications enabled.\n",
                            "(--) Corvane: manufacturer:  Virge/DX/GX \tKestrix version: 1.0\n",
                            "Enabling DPMS Power Management. Supported states: 7\n"});
    EXPECT_FALSE(contains(run.err, "Unable to initialize the Kestrix DDC driver")) << run.err;

    // Without the option the monitor is left alone.
    kxtest::ChildRun plain = startServer(kPartner, Config{}, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(DPMSEnabled, 0);
        // The hook itself is left out when the option is missing, so a later DPMS request has no
        // way to the driver's function.
        EXPECT_NE(corvaneInfoRec.DPMSSet, corvaneDPMSSet);
    });
    EXPECT_CHILD_PASSED(plain);
    EXPECT_FALSE(contains(plain.err, "DPMS")) << plain.err;

    // A DDC driver of a device without power states: disabled.
    kxtest::ChildRun alone = startServer(kVirge, config, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(DPMSEnabled, 0);
    });
    EXPECT_CHILD_PASSED(alone);
    EXPECT_TRUE(contains(alone.err, "Disabling DPMS Power Management, unsupported by this driver.\n")) << alone.err;
}

TEST(DriverProbe, ModesTheDeviceCannotSetAtThePixelSizeAreRemoved)
{
    kxtest::ChildRun bpp32 = startServer(kVirge, Config{}, {"-bpp", "32"}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(corvaneInfoRec.depth, 24);
        EXPECT_EQ(corvaneInfoRec.bitsPerPixel, 32);
        EXPECT_EQ(corvaneBytesPerPixel, 4);
        EXPECT_EQ(corvaneInfoRec.defaultVisual, TrueColor);
        EXPECT_EQ(defaultColorVisualClass, TrueColor);
        // 1024x768 is dropped at 32 bits and 800x600 is left alone in the ring. The virtual size
        // is worked out after that removal, which is why it is 800x600 and not the size of the
        // larger configured mode.
        EXPECT_EQ(ringNames(), std::vector<std::string>{"800x600"});
        EXPECT_EQ(corvaneInfoRec.virtualX, 800);
        EXPECT_EQ(corvaneInfoRec.virtualY, 600);
    });
    EXPECT_CHILD_PASSED(bpp32);
    expectInOrder(bpp32.err, {"The 1024x768 mode is not supported by this driver in 32 bpp. Removing.\n",
                              "(--) Corvane: Virtual resolution set to 800x600\n"});

    // 15 bits: a 16-bit screen whose modes are the device's 15-bit ones.
    kxtest::ChildRun bpp15 = startServer(kVirge, Config{}, {"-bpp", "15"}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(corvaneInfoRec.depth, 16);
        EXPECT_EQ(corvaneInfoRec.bitsPerPixel, 16);
        // The requested 15 stays visible in xf86bpp while depth and bitsPerPixel are rounded up to
        // 16. Mode checks have to use the 15, as the device treats 15 and 16 bits as different
        // modes.
        EXPECT_EQ(xf86bpp, 15);
        EXPECT_EQ(corvaneModeInfo.bitsPerPixel, 15) << "the mode last checked";
        EXPECT_EQ(ringNames(), (std::vector<std::string>{"1024x768", "800x600"}));
    });
    EXPECT_CHILD_PASSED(bpp15);

    Config twelve;
    // Adds a Display subsection for depth 12, so the configuration has an entry for the size asked
    // for and the refusal is about the size itself.
    twelve.depths.push_back(12);
    kxtest::ChildRun bad = probe(kVirge, twelve, {"-bpp", "12"});
    // The probe helper ignores the start's result, so status 0 says that the server code returned
    // to its caller. Configuration errors in later tests end the process with status 1 instead.
    EXPECT_EQ(bad.status, 0) << bad.err;
    EXPECT_TRUE(contains(bad.err, "Invalid value for bpp.  Valid values are 8, 15, 16, 24 and 32.\n")) << bad.err;
}

TEST(DriverProbe, AVirtualSizeKeepsTheModesInsideItOrOnlyItsOwnSizeWithoutATallTextMode)
{
    Config config;
    // Against a virtual size of 1024x768, 1280x1024 is too large and 800x600 fits inside, but
    // neither equals it. The ViRGE keeps the smaller one; a device without a tall text mode is
    // left with nothing.
    config.modes = {"1280x1024", "800x600"};
    config.virtualSize = "1024 768";
    kxtest::ChildRun virge = startServer(kVirge, config, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(corvaneHasTallTextMode());
        EXPECT_EQ(ringNames(), std::vector<std::string>{"800x600"});
        EXPECT_EQ(corvaneInfoRec.virtualX, 1024);
        EXPECT_EQ(corvaneInfoRec.virtualY, 768);
    });
    EXPECT_CHILD_PASSED(virge);
    EXPECT_FALSE(contains(virge.err, "WARNING")) << virge.err;

    kxtest::ChildRun plain = probe(testDevice(0), config);
    EXPECT_NE(plain.status, 0);
    expectInOrder(plain.err, {"**** WARNING : This controller does not fully support virtual scrolling at the moment.\n"
                              "It has been disabled and you won't be able to switch modes on the fly.\n"
                              "The only available mode will be 1024x768 and you should see a bunch of removed "
                              "modes below.\n",
                              "No valid modes found.\n"});

    // The same device keeps a mode of the virtual size itself; with a tall
    // text mode, every mode inside it.
    config.modes = {"1280x1024", "1024x768", "800x600"};
    // The same three modes on two revisions of one device. Revision 0 keeps just 1024x768, the
    // exact virtual size; the tall text revision also keeps 800x600, so the one device feature
    // decides between the two rules.
    for (unsigned revision : {0u, unsigned(GAMODES_REV_TALL_TEXT)}) {
        kxtest::ChildRun run = startServer(testDevice(revision), config, {}, [revision](Bool ok) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(corvaneHasTallTextMode(), revision != 0);
            if (revision)
                EXPECT_EQ(ringNames(), (std::vector<std::string>{"1024x768", "800x600"}));
            else
                EXPECT_EQ(ringNames(), std::vector<std::string>{"1024x768"});
        });
        EXPECT_CHILD_PASSED(run);
    }
}

TEST(DriverProbe, TheRefreshRateMustLieInAVerticalRangeOfTheMonitor)
{
    struct Case {
        const char *vertRefresh;
        const char *rate;
        bool allowed;
    } cases[] = {
        {"50-60", "65", false}, {"50-60", "60", true},  {"50-60", "50", true},
        {"50-60", "49", false}, {"40-45, 50-60", "55", true}, {"0-100", "60", false},
    };
    for (const Case &c : cases) {
        Config config;
        config.vertRefresh = c.vertRefresh;
        config.modes = {"640x480"};
        kxtest::ChildRun run = startServer(kVirge, config, {"-vfreq", c.rate}, [&c](Bool ok) {
            EXPECT_EQ(ok, c.allowed ? TRUE : FALSE);
            // The rate is stored before it is judged, so it holds the requested value in refused
            // cases too.
            EXPECT_EQ(corvaneRefreshRate, atoi(c.rate));
        });
        std::string refusal = std::string(c.rate) + " Hz refresh rate is not allowed by the configured monitor.\n";
        EXPECT_CHILD_CASE_PASSED(run, std::string(c.vertRefresh) + " at " + c.rate);
        // Ties the message to the result in both directions: it must be there when the rate is
        // refused and absent when it is allowed.
        EXPECT_EQ(contains(run.err, refusal), !c.allowed) << c.vertRefresh << " at " << c.rate << "\n" << run.err;
    }
}

TEST(DriverProbe, DeviceNumbersOutsideTheDevicesAreRefused)
{
    // Numbers count from 0, so on a machine with one device 1 is the first value past the end, and
    // -1 the first below the start.
    for (const char *number : {"1", "-1"}) {
        kxtest::ChildRun run = startServer(kVirge, Config{}, {"-device", number}, [](Bool ok) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(corvaneDevice, nullptr) << "no library is asked for that device";
            EXPECT_EQ(corvaneDDC, nullptr);
        });
        EXPECT_CHILD_CASE_PASSED(run, number);
        expectInOrder(run.err, {"There are 1 configured devices on this computer.\n",
                                std::string("No such graphics device number ") + number + " !\n",
                                "No screens found\n"});
    }
    // The second device of a machine with two is asked for; the Laguna has
    // no graphics driver.
    kxtest::ChildRun second = startServer(kPartner, Config{}, {"-device", "1"}, [](Bool ok) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(corvaneDeviceIndex, 1);
        EXPECT_EQ(corvaneDevice, nullptr);
    });
    EXPECT_CHILD_PASSED(second);
    EXPECT_FALSE(contains(second.err, "No such graphics device")) << second.err;
    EXPECT_TRUE(contains(second.err, "Unable to initialize the Kestrix graphics driver !\n"
                                     "Make sure you have a /usr/lib/kestrix directory with the right permissions.\n"))
        << second.err;
}

TEST(DriverProbe, TheCommandLineRateOutranksRefreshRateAndIsTheOneChecked)
{
    Config config;
    // The range accepts the keyword's 60 but not the command line's 75. A failed start therefore
    // shows that 75 was the value checked; with 60 the same configuration would pass.
    config.vertRefresh = "50-70";
    config.modes = {"640x480"};
    config.screenLines = "    RefreshRate 60\n";
    kxtest::ChildRun given = startServer(kVirge, config, {"-vfreq", "75"}, [](Bool ok) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(corvaneRefreshRate, 75);
    });
    EXPECT_CHILD_PASSED(given);
    expectInOrder(given.err, {"(**) Corvane: Vertical refresh rate: 75 Hz\n",
                              "75 Hz refresh rate is not allowed by the configured monitor.\n"});

    // Without -vfreq (or with -vfreq 0) the keyword sets the rate.
    for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"-vfreq", "0"}}) {
        kxtest::ChildRun keyword = startServer(kVirge, config, args, [](Bool ok) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(corvaneRefreshRate, 60);
        });
        EXPECT_CHILD_PASSED(keyword);
        EXPECT_TRUE(contains(keyword.err, "(**) Corvane: Vertical refresh rate: 60 Hz\n")) << keyword.err;
    }

    // In the Screen section of a driver the server lacks: the rate is set,
    // without a line.
    Config lacking;
    // The range ends at 60, so a start that fell back to the default of 65 would be refused. The
    // success is thus proof that 55 was taken from the other Screen section, even though nothing
    // is printed about it.
    lacking.vertRefresh = "50-60";
    lacking.modes = {"640x480"};
    lacking.moreSections = "\nSection \"Screen\"\n    Driver \"svga\"\n    Device \"Card\"\n    Monitor \"Test\"\n"
                           "    RefreshRate 55\nEndSection\n";
    kxtest::ChildRun silent = startServer(kVirge, lacking, {}, [](Bool ok) {
        EXPECT_TRUE(ok) << "55 Hz, not the default 65";
        EXPECT_EQ(corvaneRefreshRate, 55);
    });
    EXPECT_CHILD_PASSED(silent);
    EXPECT_FALSE(contains(silent.err, "Vertical refresh rate:")) << silent.err;

    Config missing;
    // A word where a number belongs stops the server while it reads the configuration; the process
    // ends with status 1 and never returns to the helper.
    missing.screenLines = "    RefreshRate \"fast\"\n";
    kxtest::ChildRun bad = probe(kVirge, missing);
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "Vertical refresh rate expected")) << bad.err;
}

TEST(DriverProbe, OptionsOfOtherDriversAreRefusedAndHwCursorIsNoted)
{
    Config cursor;
    cursor.deviceLines = "    Option \"hw_cursor\"\n";
    kxtest::ChildRun run = startServer(kVirge, cursor, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(corvaneHWCursorAllowed, 1);
        // The table of valid options is what the configured flags are checked against, so both
        // names must be set in it, or the option given here would be refused like the one below.
        EXPECT_TRUE(OFLG_ISSET(OPTION_HW_CURSOR, &corvaneValidOptions));
        EXPECT_TRUE(OFLG_ISSET(OPTION_POWER_SAVER, &corvaneValidOptions));
    });
    EXPECT_CHILD_PASSED(run);

    Config other;
    other.deviceLines = "    Option \"noaccel\"\n";
    kxtest::ChildRun refused = probe(kVirge, other);
    // An option outside the driver's table ends the process, after the memory line and with a list
    // of the two names that are accepted.
    EXPECT_EQ(refused.status, 1);
    expectInOrder(refused.err, {"(--) Corvane: videoram: 4096k\n", "(**) Corvane: Option flag \"noaccel\" is not "
                                                                   "defined for this driver\n",
                                "\t\"hw_cursor\"\n", "\t\"power_saver\"\n"});
}

TEST(DriverProbe, TheClockListStopsAtItsSizeAndTheLargestClockStillCounts)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun many = startServer(testDevice(GAMODES_REV_MANY_MODES), config, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        std::vector<GA_modeRecord> modes = deviceModes();
        // The case is meaningful just when the device has more modes than the list has places, so
        // this is made sure of first.
        ASSERT_GT(modes.size(), size_t(MAXCLOCKS));
        ASSERT_EQ(corvaneInfoRec.clocks, MAXCLOCKS);
        uint32_t largest = 0;
        int listed = 0;
        // Runs over all modes but compares entries below MAXCLOCKS alone, as clock[] holds no
        // more. Two maxima are gathered: one over everything, for maxClock, and one over the
        // listed part, to show that the larger clock really lies past the end of the list.
        for (size_t i = 0; i < modes.size(); ++i) {
            largest = std::max(largest, modes[i].maxPixelClock);
            if (i < size_t(MAXCLOCKS)) {
                EXPECT_EQ(corvaneInfoRec.clock[i], int(modes[i].maxPixelClock / 1000)) << "entry " << i;
                listed = std::max(listed, corvaneInfoRec.clock[i]);
            }
        }
        EXPECT_EQ(corvaneInfoRec.maxClock, int(largest / 1000));
        EXPECT_GT(corvaneInfoRec.maxClock, listed) << "the largest clock lies beyond the list";
    });
    EXPECT_CHILD_PASSED(many);

    // Equal clocks are listed again.
    config.modes = {"1280x1024"};
    kxtest::ChildRun equal = startServer(testDevice(GAMODES_REV_EQUAL_CLOCKS), config, {}, [](Bool ok) {
        EXPECT_TRUE(ok);
        std::vector<GA_modeRecord> modes = deviceModes();
        // On this revision the modes share one clock, and the count still equals the number of
        // modes: equal neighbours are not folded into one entry.
        ASSERT_EQ(corvaneInfoRec.clocks, int(modes.size()));
        for (int i = 0; i < corvaneInfoRec.clocks; ++i)
            EXPECT_EQ(corvaneInfoRec.clock[i], int(GAMODES_EQUAL_CLOCK / 1000)) << "entry " << i;
    });
    EXPECT_CHILD_PASSED(equal);
}

TEST(DriverProbe, ARefusedConsoleStateAllocationFailsTheProbe)
{
    const dbxtest::Installation &install = installation();
    const std::string file = install.root / "XF86Config";
    std::ofstream(file) << configText(Config{});
    // The child is started by hand here because the refusal must be armed before the server
    // starts, and the shared helper calls its function after the start. The configuration file is
    // likewise written here, before the child runs.
    kxtest::ChildRun refused = kxtest::inChild([&] {
        kxsim::configure(kVirge);
        setenv("KESTRIX_PATH", install.drivers.c_str(), 1);
        char *argv[] = {const_cast<char *>("xkestrix"), const_cast<char *>("-xf86config"),
                        const_cast<char *>(file.c_str()), const_cast<char *>("-probeonly"), nullptr};
        // The allocation to refuse is recognised by its size, that of the saved console state, so
        // this line must come before the start and use the same size function as the driver.
        kxFailAllocationOfSize(size_t(PM_consoleStateSize()));
        EXPECT_FALSE(xf86StartServer(4, argv));
        EXPECT_EQ(corvaneConsoleState, nullptr);
    });
    EXPECT_CHILD_PASSED(refused);
    expectInOrder(refused.err, {"There are 1 configured devices on this computer.\n",
                                "Unable to allocate memory to save the console state !\n", "No screens found\n"});
    // The memory line belongs to a later step of the probe, so its absence shows that the probe
    // stopped at the failed allocation.
    EXPECT_FALSE(contains(refused.err, "videoram")) << refused.err;
}

TEST(DriverProbe, TextModesAreChosenByTheirCellsAndTheRefreshRate)
{
    struct Case {
        unsigned revision;
        const char *vfreq;
        int columns, rows;
        uint32_t mode;
        int32_t refresh;
    } cases[] = {
        {0, "60", 80, 25, GAMODES_TEXT_80X25, 60},
        {0, "65", 80, 25, GAMODES_TEXT_80X25, 0},
        {GAMODES_REV_TALL_TEXT, "75", 80, 50, GAMODES_TEXT_80X50, 75},
        {0, "75", 80, 50, GAMODES_TEXT_80X25, 0}, // none of 80x50: mode 3
    };
    for (const Case &c : cases) {
        Config config;
        config.modes = {"800x600"};
        kxtest::ChildRun run = startServer(testDevice(c.revision), config, {"-vfreq", c.vfreq}, [&c](Bool ok) {
            ASSERT_TRUE(ok);
            // The test device offers its own record as a function group. It holds the last mode
            // and refresh the device was given, so the check sees what arrived there and not just
            // the return value of the call.
            auto *record = static_cast<GAMODES_record *>(corvaneDevice->GetFunctionGroup(GAMODES_RECORD_GROUP, 0));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(corvaneSetTextMode(c.columns, c.rows), 0);
            EXPECT_EQ(record->lastMode, c.mode);
            EXPECT_EQ(record->lastRefresh, c.refresh);
        });
        EXPECT_CHILD_CASE_PASSED(run, std::to_string(c.columns) + "x" + std::to_string(c.rows) + " at " + c.vfreq);
    }
}

// The console's events from the first that starts with `from` on.
std::vector<std::string> eventsFrom(const std::vector<std::string> &events, const std::string &from)
{
    // Compares the start of each event, so text after the given words does not matter. The result
    // runs from the first match to the end, and is empty when nothing matches.
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].compare(0, from.size(), from) == 0)
            return std::vector<std::string>(events.begin() + long(i), events.end());
    return {};
}

TEST(DriverConsole, TheFontIsReadWhenTheConsoleIsTakenAndWrittenBackWhenItIsGiven)
{
    struct Case {
        const char *consoleWords;
        std::vector<std::string> taking, giving;
    } cases[] = {
        {"",
         {"VT_SETMODE tty7 process", "GIO_FONT tty7", "KDSETMODE tty7 graphics"},
         {"KDSETMODE tty7 text", "PIO_FONT tty7", "VT_GETMODE tty7", "VT_SETMODE tty7 auto"}},
        {" gio-font=enotty",
         {"VT_SETMODE tty7 process", "GIO_FONT tty7 ENOTTY", "KDFONTOP get tty7", "KDSETMODE tty7 graphics"},
         {"KDSETMODE tty7 text", "PIO_FONT tty7 ENOTTY", "KDFONTOP set tty7", "VT_GETMODE tty7",
          "VT_SETMODE tty7 auto"}},
    };
    for (const Case &c : cases) {
        std::string console = "console active=1 free=7" + std::string(c.consoleWords) + "\n";
        kxtest::ChildRun run = startServer(
            testDevice(0, console), Config{}, {},
            [&c](Bool ok) {
                ASSERT_TRUE(ok);
                Console *con = Console::current();
                std::vector<uint8_t> before = con->font();
                std::vector<std::string> taking = eventsFrom(con->events(), "VT_SETMODE tty7 process");
                // Taking the console must give exactly these events and no others up to this
                // point. For giving it back, further down, extra events may follow, so there the
                // count is a minimum.
                ASSERT_EQ(taking.size(), c.taking.size());
                for (size_t i = 0; i < taking.size(); ++i)
                    EXPECT_EQ(taking[i].compare(0, c.taking[i].size(), c.taking[i]), 0) << taking[i];
                // The driver's own copy must equal the console's font as read before the close,
                // since that copy is what gets written back.
                EXPECT_EQ(std::vector<uint8_t>(corvaneConsoleFont, corvaneConsoleFont + CORVANE_CONSOLE_FONT_BYTES),
                          before);
                xf86CloseServer();
                std::vector<std::string> giving = eventsFrom(con->events(), "KDSETMODE tty7 text");
                ASSERT_GE(giving.size(), c.giving.size());
                for (size_t i = 0; i < c.giving.size(); ++i)
                    EXPECT_EQ(giving[i].compare(0, c.giving[i].size(), c.giving[i]), 0) << giving[i];
                EXPECT_EQ(con->font(), before) << "the font is unchanged";
            },
            false);
        EXPECT_CHILD_CASE_PASSED(run, c.consoleWords);
    }

    // With 512 glyphs the font cannot be read and the server ends the process with status 1. The
    // function passed here runs just when the start returns, so reaching it is itself the failure.
    kxtest::ChildRun wide = startServer(testDevice(0, "console active=1 free=7 font-glyphs=512\n"), Config{}, {},
                                        [](Bool) { ADD_FAILURE() << "the server went on"; }, false);
    EXPECT_EQ(wide.status, 1);
    EXPECT_TRUE(contains(wide.err, "xf86OpenConsole: GIO_FONT failed\n")) << wide.err;
}

} // namespace

namespace {

// The README's example: the server program itself, preloaded on the
// simulated PC, probes the ViRGE/DX and its partner with the example's
// XF86Config; without -probeonly it runs its whole road (each mode, the
// screen saver, DPMS, a VT trip) and ends with status 0.
TEST(DriverServer, TheReadmeExampleProbesAndRunsTheServersRoad)
{
    const dbxtest::Installation &install = installation();
    const std::string machine = partnerMachineFile();
    // Unlike the cases above, this runs the real program: the simulated PC comes in through the
    // preloaded library, and the machine through a file named in the environment. Paths stand in
    // single quotes so that spaces in them survive the shell.
    const std::string command = "cd '" + install.root.path() + "' && env KESTRIX_PATH='" + install.drivers +
                                "' KXSIM_MACHINE='" + machine + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_XKESTRIX
                                "' -xf86config '" KX_SOURCE_DIR "/tests/xserver/driver/XF86Config'";
    kxtest::ChildRun probed = kxtest::runProgram(command + " -probeonly -bpp 16");
    EXPECT_EQ(probed.status, 0) << probed.err;
    expectInOrder(probed.err, {"There are 2 configured devices on this computer.\n", "DDC communications enabled.\n",
                               "(--) Corvane: videoram: 4096k\n",
                               "Enabling DPMS Power Management. Supported states: 7\n",
                               "(--) Corvane: Virtual resolution set to 1280x1024\n"});
    EXPECT_FALSE(contains(probed.err, "Using a ")) << "no mode is set";

    kxtest::ChildRun started = kxtest::runProgram(command + " -bpp 16");
    EXPECT_EQ(started.status, 0) << started.err;
    // The first mode set comes first, then the later ones in the order in which the server steps
    // through them, so this checks the whole round of switches.
    expectInOrder(started.err, {"(--) Corvane: Virtual resolution set to 1280x1024\n",
                                "(--) Corvane: mode \"1024x768\" 1024x768\n",
                                "(--) Corvane: mode \"800x600\" 800x600\n",
                                "(--) Corvane: mode \"1280x1024\" 1280x1024\n"});
}

} // namespace

namespace {

std::vector<kxsim::LogEntry> dacWrites()
{
    std::vector<kxsim::LogEntry> writes;
    // 0x3C8 takes the index of the first DAC entry to write and 0x3C9 its components, one after
    // another. Reads are left out, so the result is purely what was loaded.
    for (const kxsim::LogEntry &e : kxsim::machine().portLog(0x3C8, 0x3C9))
        if (e.dir == kxsim::LogEntry::Write)
            writes.push_back(e);
    return writes;
}

TEST(DriverColormap, StoredColoursReachTheDacInOneLoadAndTheDefaultMapComesBack)
{
    kxtest::ChildRun run = withScreen(kVirge, Config{}, {}, [](ScreenPtr pScreen) {
        ASSERT_NE(pScreen, nullptr);
        auto *defaultMap = static_cast<ColormapPtr>(LookupIDByType(pScreen->defColormap, RT_COLORMAP));
        ASSERT_NE(defaultMap, nullptr);
        EXPECT_EQ(corvaneInstalledMaps[0], defaultMap);
        Colormap listed = 0;
        EXPECT_EQ(corvaneListInstalledColormaps(pScreen, &listed), 1);
        EXPECT_EQ(listed, defaultMap->mid);

        // Pixels 5 and 200: one load of entries 5 to 200.
        xColorItem items[] = {{5, 0xFF00, 0x8000, 0x1200, DoRed | DoGreen | DoBlue, 0},
                              {200, 0x0100, 0x0200, 0xFE00, DoGreen, 0}};
        // The log already holds the palette loads of the start, so it is cleared to leave just the
        // writes of the next call.
        kxsim::machine().clearLog();
        corvaneStoreColors(defaultMap, 2, items);
        std::vector<kxsim::LogEntry> writes = dacWrites();
        // Entries 5 to 200 are 196, with three components each, plus one index write: 589 in all.
        // A load per item would write a second index and far fewer components.
        ASSERT_EQ(writes.size(), 1u + 196 * 3);
        EXPECT_EQ(writes[0].address, 0x3C8u);
        EXPECT_EQ(writes[0].value, 5u);
        for (size_t i = 1; i < writes.size(); ++i)
            EXPECT_EQ(writes[i].address, 0x3C9u) << "write " << i;
        // The palette keeps the high byte of each 16-bit component: 0xFF00 becomes 0xFF, 0x8000
        // becomes 0x80 and 0x1200 becomes 0x12.
        EXPECT_EQ(corvanePalette[5].red, 0xFF);
        EXPECT_EQ(corvanePalette[5].green, 0x80);
        EXPECT_EQ(corvanePalette[5].blue, 0x12);
        EXPECT_EQ(corvanePalette[200].red, 0x01) << "every component, whatever the flags";
        EXPECT_EQ(corvanePalette[200].blue, 0xFE);

        // No item flagged, or the VT away: no DAC write.
        items[0].flags = items[1].flags = 0;
        kxsim::machine().clearLog();
        corvaneStoreColors(defaultMap, 2, items);
        EXPECT_TRUE(dacWrites().empty());
        // The item is flagged again, so the lost VT is now the one thing that can hold the write
        // back. Without this the check would pass for the reason tested just before.
        items[0].flags = DoRed;
        xf86VTSema = FALSE;
        corvaneStoreColors(defaultMap, 1, items);
        xf86VTSema = TRUE;
        EXPECT_TRUE(dacWrites().empty());

        // A second map installed, then uninstalled: the default is back.
        ColormapPtr second = xf86CreateColormap(pScreen, defaultMap->pVisual);
        ASSERT_NE(second, nullptr);
        corvaneInstallColormap(second);
        EXPECT_EQ(corvaneInstalledMaps[0], second);
        ColormapPtr got = nullptr;
        EXPECT_EQ(corvaneGetInstalledColormaps(pScreen, &got), 1);
        EXPECT_EQ(got, second);
        // Uninstalling a map that is not the current one must leave the current one in place;
        // uninstalling the current one, two lines on, brings the default map back.
        corvaneUninstallColormap(defaultMap); // not installed: nothing
        EXPECT_EQ(corvaneInstalledMaps[0], second);
        corvaneUninstallColormap(second);
        EXPECT_EQ(corvaneInstalledMaps[0], defaultMap);
    });
    EXPECT_CHILD_PASSED(run);
}

// A cursor group that records what the hooks hand it.
GA_cursorImage recordedImage;
GA_paletteEntry recordedForeground, recordedBackground;
// Visibility starts at -1, which neither hook passes on, so a first call that never arrives cannot
// be taken for a show or a hide.
int recordedX, recordedY, recordedVisible = -1, imageLoads;
// The entries follow the table's order: image, colours, an empty one, move, visibility. Lambdas
// that capture nothing turn into plain function pointers, which is why they record into globals.
GA_cursorTable recordingCursor = {
    [](const GA_cursorImage *image) {
        recordedImage = *image;
        ++imageLoads;
    },
    [](const GA_paletteEntry *fg, const GA_paletteEntry *bg) {
        recordedForeground = *fg;
        recordedBackground = *bg;
    },
    nullptr,
    [](int32_t x, int32_t y) {
        recordedX = x;
        recordedY = y;
    },
    [](int32_t visible) { recordedVisible = visible; },
};

// Packs a palette entry as 0xRRGGBB so that it compares with the hooks' colour arguments; the
// entry's fourth member is left out.
uint32_t word(const GA_paletteEntry &e) { return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue; }

TEST(DriverCursor, TheHardwareCursorNeedsTheOptionAndTheHooksTranslateXaasImageAndColours)
{
    Config cursor;
    cursor.deviceLines = "    Option \"hw_cursor\"\n";
    kxtest::ChildRun hardware = withScreen(kVirge, cursor, {}, [](ScreenPtr) {
        EXPECT_EQ(corvaneHWCursor, 1);
        EXPECT_EQ(xf86CursorInfoRec.LoadCursorImage, corvaneLoadCursorImage);
        EXPECT_EQ(xf86CursorInfoRec.Flags & XAA_CURSOR_FORMAT, XAA_CURSOR_FORMAT);
        EXPECT_EQ(xf86CursorInfoRec.Flags & XAA_CURSOR_TRUECOLOR_AT_8BPP,
                  (corvaneModeInfo.attributes & GA_ATTR_RGBCURSOR) ? XAA_CURSOR_TRUECOLOR_AT_8BPP : 0);

        // Replaces the device's cursor group once the screen is up, so the hooks' calls from here
        // on end in the recorder. It is set to null at the end, before the server closes.
        corvaneCursorFuncs = &recordingCursor;
        uint8_t image[XAA_CURSOR_IMAGE_BYTES];
        // Neighbouring bytes always differ, as 3, 10 and 17 at the start, so mixing up the two
        // planes would show. The hook takes pairs apart: even bytes go to the mask plane, odd
        // bytes to the colour plane.
        for (int i = 0; i < XAA_CURSOR_IMAGE_BYTES; ++i)
            image[i] = uint8_t(i * 7 + 3);
        corvaneLoadCursorImage(image, 5, 9);
        for (int i = 0; i < XAA_CURSOR_IMAGE_BYTES / 2; ++i) {
            EXPECT_EQ(recordedImage.maskPlane[i], image[2 * i]) << i;
            EXPECT_EQ(recordedImage.colorPlane[i], image[2 * i + 1]) << i;
        }
        EXPECT_EQ(recordedImage.hotX, 5);
        EXPECT_EQ(recordedImage.hotY, 9);
        // The position arrives as given, 100 and 50. The hot spot is not subtracted, since it has
        // already gone to the device with the image.
        corvaneSetCursorPosition(100, 50, 5, 9);
        EXPECT_EQ(recordedX, 100);
        EXPECT_EQ(recordedY, 50);
        corvaneShowCursor();
        EXPECT_EQ(recordedVisible, 1);
        corvaneHideCursor();
        EXPECT_EQ(recordedVisible, 0);

        // At 8 bits the colours are indices in the red byte, unless the mode
        // takes RGB.
        corvaneModeInfo.attributes &= ~uint32_t(GA_ATTR_RGBCURSOR);
        int loads = imageLoads;
        corvaneSetCursorColors(0x123456, 0xABCDEF);
        EXPECT_EQ(imageLoads, loads + 1) << "the image goes again with the colours";
        EXPECT_EQ(recordedForeground.red, 0xEF);
        EXPECT_EQ(recordedBackground.red, 0x56);
        corvaneModeInfo.attributes |= GA_ATTR_RGBCURSOR;
        corvaneSetCursorColors(0x123456, 0xABCDEF);
        EXPECT_EQ(word(recordedForeground), 0xABCDEFu);
        EXPECT_EQ(word(recordedBackground), 0x123456u);
        corvaneCursorFuncs = nullptr;
    });
    EXPECT_CHILD_PASSED(hardware);
    EXPECT_TRUE(contains(hardware.err, "(--) Corvane: Using hardware cursor.\n")) << hardware.err;

    kxtest::ChildRun software = withScreen(kVirge, Config{}, {}, [](ScreenPtr) { EXPECT_EQ(corvaneHWCursor, 0); });
    EXPECT_CHILD_PASSED(software);
    EXPECT_TRUE(contains(software.err, "(--) Corvane: Using software cursor.\n")) << software.err;
}

TEST(DriverCursor, ACursorGroupThatCannotMoveTheCursorGivesTheSoftwareCursor)
{
    Config cursor;
    cursor.deviceLines = "    Option \"hw_cursor\"\n";
    kxtest::ChildRun run = withScreen(testDevice(GAMODES_REV_CURSOR_NO_MOVE), cursor, {}, [](ScreenPtr) {
        // The device offers a cursor in the mode, with every entry but the move.
        EXPECT_NE(corvaneModeInfo.attributes & GA_ATTR_HWCURSOR, 0u);
        // The other entries are shown to be present first. The missing move is then what leads to
        // the software cursor, and the device's call counter shows that the group was not tried
        // even once.
        const auto *group = static_cast<const GA_cursorTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_CURSOR, 0));
        ASSERT_NE(group, nullptr);
        EXPECT_NE(group->SetCursorImage, nullptr);
        EXPECT_NE(group->SetCursorVisible, nullptr);
        EXPECT_EQ(group->MoveCursor, nullptr);
        EXPECT_EQ(corvaneHWCursor, 0);
        EXPECT_NE(xf86CursorInfoRec.LoadCursorImage, corvaneLoadCursorImage);
        const auto *record = static_cast<const GAMODES_record *>(corvaneDevice->GetFunctionGroup(GAMODES_RECORD_GROUP, 0));
        EXPECT_EQ(record->cursorCalls, 0u) << "no entry of the cursor group is called";
    });
    EXPECT_CHILD_PASSED(run);
    EXPECT_TRUE(contains(run.err, "(--) Corvane: Using software cursor.\n")) << run.err;
    EXPECT_FALSE(contains(run.err, "Using hardware cursor")) << run.err;
}

TEST(DriverCursor, AtEightBitsTheColourRegistersGetIndicesOnTheDxAndRgbOnTheGx2)
{
    Config cursor;
    cursor.deviceLines = "    Option \"hw_cursor\"\n";
    cursor.modes = {"1024x768"};
    cursor.depths = {8};
    const struct {
        const char *chip;
        // The mode is the same on both chips, 8 bits at 1024x768; just the chip changes, and with
        // it the form of the colours that the mode's attributes ask for.
        bool rgb;
    } cases[] = {{"dx", false}, {"gx2", true}};
    for (const auto &c : cases) {
        const std::string machine = kBridge + "virge 00:0b.0 chip=" + c.chip + "\n" + kConsole;
        kxtest::ChildRun run = withScreen(machine, cursor, {}, [&c](ScreenPtr) {
            ASSERT_EQ(corvaneHWCursor, 1);
            ASSERT_EQ(corvaneModeInfo.bitsPerPixel, 8);
            EXPECT_EQ((xf86CursorInfoRec.Flags & XAA_CURSOR_TRUECOLOR_AT_8BPP) != 0, c.rgb);
            kxsim::Virge *card = firstVirge();
            ASSERT_NE(card, nullptr);
            const kxsim::VirgeCursor *unit = kxsim::VirgeCursor::of(*card);
            ASSERT_NE(unit, nullptr);
            // XAA hands indices when the flag is clear and 0xRRGGBB when it is set.
            if (c.rgb) {
                corvaneSetCursorColors(0x123456, 0xA1B2C3);
                // The chip's colour registers take blue first, so 0xA1B2C3 is found as C3, B2, A1.
                // In the index case just the first byte is looked at.
                const uint8_t fg[3] = {0xC3, 0xB2, 0xA1}, bg[3] = {0x56, 0x34, 0x12};
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(unit->foreground()[i], fg[i]) << i;
                    EXPECT_EQ(unit->background()[i], bg[i]) << i;
                }
            } else {
                corvaneSetCursorColors(0x5A, 0xA5);
                EXPECT_EQ(unit->foreground()[0], 0xA5);
                EXPECT_EQ(unit->background()[0], 0x5A);
            }
        });
        SCOPED_TRACE(c.chip);
        EXPECT_CHILD_PASSED(run);
    }
}

} // namespace

namespace {


// The RGB of the scan-out pixel (x, y).
std::vector<uint8_t> shownAt(const std::vector<uint8_t> &rgb, unsigned width, int x, int y)
{
    // Three bytes a pixel, with rows packed at the given width. The width must be that of the mode
    // shown, and the point must lie inside the image, as nothing is checked here.
    const size_t at = (size_t(y) * width + size_t(x)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

TEST(DriverCursor, TheHardwareCursorShowsInTheScanOutAtItsHotSpotAndComesBackAfterAModeSwitch)
{
    Config cursor;
    cursor.deviceLines = "    Option \"hw_cursor\"\n";
    cursor.modes = {"1024x768", "800x600"};
    cursor.depths = {24};
    kxtest::ChildRun run = withScreen(kVirge, cursor, {"-bpp", "24"}, [](ScreenPtr pScreen) {
        ASSERT_EQ(corvaneHWCursor, 1);
        kxsim::Virge *card = firstVirge();
        ASSERT_NE(card, nullptr);
        const kxsim::VirgeDisplay *display = kxsim::VirgeDisplay::of(*card);
        ASSERT_NE(display, nullptr);
        // A uniform background makes the transparent part of the cursor testable: there, the
        // scan-out must show exactly this colour. The engine has to be finished before the image
        // is read.
        fill(pScreen, 0x204060, GXcopy, {{0, 0, uint16_t(pScreen->width), uint16_t(pScreen->height)}});
        syncEngine();

        // 24 x 16: the left 8 columns foreground, the next 8 background, the
        // last 8 transparent; the hot spot at (4, 4).
        std::vector<unsigned char> source, mask;
        for (int row = 0; row < 16; ++row) {
            // A row is three bytes, one per group of 8 columns. Where the mask is set, the source
            // picks foreground or background; where it is clear, the screen shows through.
            source.insert(source.end(), {0xFF, 0x00, 0x00});
            mask.insert(mask.end(), {0xFF, 0xFF, 0x00});
        }
        CursorPtr c = xf86CreateCursor(24, 16, 4, 4, source.data(), mask.data(), 0xFFFF, 0, 0, 0, 0, 0xFFFF);
        ASSERT_NE(c, nullptr);
        xf86DisplayCursor(pScreen, c);
        // With the hot spot at (4, 4) the image covers columns 296 to 319 and rows 196 to 211. So
        // x + 4 is image column 8, the first in the background colour, x + 11 is column 15, the
        // last of it, and x + 12 the first transparent one.
        const int x = 300, y = 200;
        xf86MovePointer(pScreen, x, y);

        const std::vector<uint8_t> red = {0xFF, 0, 0}, blue = {0, 0, 0xFF}, screen = {0x20, 0x40, 0x60};
        auto check = [&](const char *name) {
            unsigned width = 0, height = 0;
            std::vector<uint8_t> rgb = display->image(width, height);
            ASSERT_EQ(int(width), corvaneInfoRec.modes->HDisplay) << name;
            ASSERT_TRUE(display->writePng(std::string(KX_SCENE_OUT) + "/accel-hwcursor-" + name + ".png"));
            EXPECT_EQ(shownAt(rgb, width, x, y), red) << name << ": the hot spot";
            EXPECT_EQ(shownAt(rgb, width, x - 4, y - 4), red) << name << ": the image's corner";
            EXPECT_EQ(shownAt(rgb, width, x - 5, y - 5), screen) << name << ": outside the image";
            EXPECT_EQ(shownAt(rgb, width, x + 4, y), blue) << name << ": the background colour";
            EXPECT_EQ(shownAt(rgb, width, x + 11, y + 11), blue) << name;
            EXPECT_EQ(shownAt(rgb, width, x + 12, y), screen) << name << ": a transparent pixel";
            EXPECT_EQ(shownAt(rgb, width, x + 4, y + 12), screen) << name << ": below the image";
        };
        check("1024x768");
        // The same pointer position is checked again in the next mode of the ring without loading
        // or moving the cursor here, so the switch itself has to bring it back.
        ASSERT_TRUE(xf86ZoomViewport(pScreen, 1));
        ASSERT_EQ(corvaneInfoRec.modes->HDisplay, 800);
        check("800x600");
        // The cursor is taken off the screen before it is freed, so that the server no longer
        // shows it when it goes away.
        xf86DisplayCursor(pScreen, nullptr);
        xf86FreeCursor(c);
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(DriverScreen, TheServerRunsItsWholeRoadAndGivesTheConsoleBackAsItFoundIt)
{
    Config config;
    config.modes = {"1024x768", "800x600", "640x480"};
    kxtest::ChildRun run = startServer(
        kVirge, config, {},
        [](Bool ok) {
            ASSERT_TRUE(ok);
            Console *console = Console::current();
            std::vector<uint8_t> font = console->font();
            // What a machine that ran nothing holds.
            std::vector<uint8_t> before = vgaSnapshot();
            // The rest of the road, as the main program runs it.
            ASSERT_TRUE(xf86InitScreens(0, nullptr));
            ScreenPtr pScreen = xf86ScreenList[0];
            // Three steps through a ring of three modes lead back to the first one, so the rest of
            // the run continues in the starting mode.
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(xf86ZoomViewport(pScreen, 1));
            xf86SaveScreen(pScreen, FALSE);
            xf86SaveScreen(pScreen, TRUE);
            xf86VTLeaveRequest();
            EXPECT_EQ(vgaSnapshot(), before) << "the console's registers while away";
            xf86VTEnterRequest();
            xf86CloseServer();
            EXPECT_EQ(vgaSnapshot(), before);
            EXPECT_EQ(console->font(), font);
            const std::vector<std::string> order = {"VT_SETMODE tty7 process", "GIO_FONT tty7",
                                                    "KDSETMODE tty7 graphics", "KDSETMODE tty7 text",
                                                    "PIO_FONT tty7", "VT_RELDISP tty7 1",
                                                    "VT_RELDISP tty7 ackacq", "KDSETMODE tty7 text",
                                                    "PIO_FONT tty7", "KDSETMODE tty7 text",
                                                    "PIO_FONT tty7", "VT_SETMODE tty7 auto"};
            std::string events;
            for (const std::string &e : console->events())
                events += e + "\n";
            // The events must appear in this order, but others may lie between them. Repeated
            // names are found one after another, since the search goes on behind each match.
            expectInOrder(events, order);
        },
        false);
    EXPECT_CHILD_PASSED(run);
    size_t rates = 0;
    // Moving one character past a match before searching again lets the loop count each occurrence
    // once.
    for (size_t at = 0; (at = run.err.find("Using a 65 Hz vertical refresh rate.\n", at)) != std::string::npos; ++at)
        ++rates;
    EXPECT_EQ(rates, 5u) << "each mode set: the first, three switches and the return to the VT\n" << run.err;
}

TEST(DriverScreen, WhatWasDrawnSurvivesAVtTripWithJunkInVideoMemory)
{
    for (const char *bpp : {"8", "16"}) {
        kxtest::ChildRun run = withScreen(kVirge, Config{}, {"-bpp", bpp}, [](ScreenPtr pScreen) {
            const int w = corvaneInfoRec.modes->HDisplay, h = corvaneInfoRec.modes->VDisplay;
            auto scene = [&](bool trip) -> std::vector<uint8_t> {
                // Both passes start from a full clear, so what the first one drew cannot reach
                // into the second. They differ just in the trip, and their final bytes can be
                // compared directly.
                fill(pScreen, 0, GXcopy, {{0, 0, uint16_t(w), uint16_t(h)}});
                fill(pScreen, 0x1234, GXcopy, {{10, 10, 300, 200}, {400, 300, 50, 60}});
                if (trip) {
                    xf86VTLeaveRequest();
                    EXPECT_FALSE(xf86VTSema);
                    size_t kept = Console::current()->events().size();
                    corvaneEnterLeaveVT(FALSE, 0); // a second leave changes nothing more
                    EXPECT_EQ(Console::current()->events().size(), kept);
                    // Another program's use of video memory.
                    std::vector<uint8_t> junk(size_t(corvaneInfoRec.videoRam) * 1024, 0xA5);
                    kxsim::machine().writePhysical(uint32_t(corvaneInfoRec.physBase), junk.data(), junk.size());
                }
                // In the second pass this is drawn while the VT is away. XOR depends on what lies
                // below, and the area crosses both earlier fills, so a lost screen or a skipped
                // request would give other bytes than the first pass.
                fill(pScreen, 0x0F0F, GXxor, {{100, 50, 400, 300}});
                if (trip)
                    xf86VTEnterRequest();
                syncEngine(); // the engine is done before the CPU reads
                return visible();
            };
            std::vector<uint8_t> plain = scene(false);
            std::vector<uint8_t> tripped = scene(true);
            EXPECT_TRUE(xf86VTSema);
            EXPECT_EQ(tripped, plain);
        });
        EXPECT_CHILD_CASE_PASSED(run, bpp);
    }
}

} // namespace

namespace {

// Random contents, then fills in all sixteen raster ops, copies that
// overlap in the four directions and lines, as the root window takes them.
void comparisonScene(ScreenPtr pScreen)
{
    // A fixed starting value makes each call draw the same scene, in another process or after a
    // reset as well, which the comparisons rely on. The low 8 bits are dropped because in such a
    // generator they repeat after few steps.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    DrawablePtr root = &pScreen->root->drawable;
    GCPtr gc = xf86CreateGC(root);
    for (int i = 0; i < 200; ++i) {
        // Positions and sizes together can reach 879 by 649, so on an 800x600 screen some fills
        // are cut at the right and lower edges. The braces fix the order in which the four numbers
        // are drawn.
        xRectangle r = {int16_t(next() % 760), int16_t(next() % 560), uint16_t(1 + next() % 120),
                        uint16_t(1 + next() % 90)};
        gc->fgPixel = next();
        gc->alu = GXcopy;
        xf86PolyFillRect(root, gc, 1, &r);
    }
    for (int rop = 0; rop < 16; ++rop) {
        xRectangle r = {int16_t(20 + 45 * rop), 30, 40, 500};
        gc->fgPixel = next();
        gc->alu = rop;
        xf86PolyFillRect(root, gc, 1, &r);
    }
    gc->alu = GXcopy;
    // The shifts are (10, 5), (-10, -5), (-10, 8) and (12, -8). With areas of 150 by 120 each copy
    // overlaps its source, and each needs a different order of rows and columns.
    const int copies[4][4] = {{100, 100, 110, 105}, {300, 300, 290, 295}, {500, 100, 490, 108}, {100, 400, 112, 392}};
    for (const auto &c : copies)
        xf86CopyArea(root, root, gc, c[0], c[1], 150, 120, c[2], c[3]);
    gc->alu = GXxor;
    xf86CopyArea(root, root, gc, 200, 200, 100, 100, 230, 220);
    for (int alu : {GXcopy, GXxor}) {
        gc->alu = alu;
        gc->fgPixel = next();
        DDXPointRec points[] = {{5, 5}, {790, 590}, {5, 590}, {790, 5}, {400, 300}};
        xf86PolyLine(root, gc, 5, points);
    }
    xf86FreeGC(gc);
    // The queue is emptied here so that callers can read the frame buffer right away.
    syncEngine();
}

TEST(DriverAccel, TheEngineAndTheRasteriserThroughTheBridgeDrawTheSameBytes)
{
    Config config;
    config.modes = {"800x600"};
    for (const char *bpp : {"8", "16", "24", "32"}) {
        std::vector<uint8_t> dumps[2];
        const std::string machines[2] = {kVirge, testDevice(0)};
        for (int which = 0; which < 2; ++which) {
            // The drawing happens in a child, whose memory is gone when it ends, so the bytes come
            // back to the comparison through a file, one for each machine.
            const std::string file = installation().root / ("dump" + std::to_string(which));
            kxtest::ChildRun run = withScreen(machines[which], config, {"-bpp", bpp}, [&](ScreenPtr pScreen) {
                EXPECT_EQ(corvaneModuleRenderFuncs != nullptr, which == 0) << "the ViRGE has an engine";
                comparisonScene(pScreen);
                std::vector<uint8_t> bytes = visible();
                kxtest::writeFile(file, bytes);
            });
            EXPECT_CHILD_CASE_PASSED(run, std::string(bpp) + (which ? " test device" : " ViRGE"));
            if (which == 1) {
                EXPECT_TRUE(contains(run.err, "This driver does not support 2D acceleration functions.\n")) << run.err;
            }
            dumps[which] = kxtest::readFile(file);
        }
        // Two missing dumps would be equal to each other, so the first must hold something before
        // equality means anything.
        ASSERT_FALSE(dumps[0].empty());
        size_t first = 0, count = 0;
        // Counts differences up to the shorter length for the message alone. The verdict is the
        // comparison of the whole vectors, which covers their sizes too.
        for (size_t i = 0; i < std::min(dumps[0].size(), dumps[1].size()); ++i)
            if (dumps[0][i] != dumps[1][i] && count++ == 0)
                first = i;
        EXPECT_TRUE(dumps[0] == dumps[1]) << bpp << " bits: the two screens differ in " << count
                                          << " bytes, the first at byte " << first << " of " << dumps[0].size();
    }
}

TEST(DriverAccel, ManyDifferentTilesLeaveTheScreenBelowThePixmapCacheAsTheSceneDrewIt)
{
    Config config;
    config.modes = {"800x600", "1024x768"};
    config.virtualSize = "1024 768";
    kxtest::ChildRun run = withScreen(kVirge, config, {"-bpp", "8"}, [](ScreenPtr pScreen) {
        const int width = 1024, height = 768;
        ASSERT_EQ(corvaneBytesPerLine, width);
        // The first mode is 800x600, yet the cache has to start below the virtual screen, at byte
        // 1024 * 768 = 786432. A start taken from the mode would put cached tiles into rows that
        // can be panned to.
        ASSERT_EQ(xf86AccelInfoRec.PixmapCacheMemoryStart, width * height);
        fill(pScreen, 0x11, GXcopy, {{0, 0, uint16_t(width), uint16_t(height)}});
        std::vector<uint8_t> expected(size_t(width) * height, 0x11);
        kxsim::Virge *card = firstVirge();
        ASSERT_NE(card, nullptr);
        auto *engine = dynamic_cast<kxsim::VirgeEngine2d *>(card->unit("engine2d"));
        ASSERT_NE(engine, nullptr);
        syncEngine();
        // Read after the clear is finished, so the commands counted from here on belong to the
        // tiles.
        const uint32_t start = engine->commandsDone();

        // 96 tiles, each different, each filling its own 24 x 20 box.
        for (int k = 0; k < 96; ++k) {
            PixmapPtr tile = xf86CreatePixmap(pScreen, 8, 8, pScreen->rootDepth);
            ASSERT_NE(tile, nullptr);
            uint8_t *bits = static_cast<uint8_t *>(tile->devPrivate.ptr);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    bits[y * tile->devKind + x] = uint8_t(k * 37 + y * 8 + x);
            GCPtr gc = xf86CreateGC(&pScreen->root->drawable);
            gc->fillStyle = FillTiled;
            gc->tile = tile;
            gc->alu = GXcopy;
            // Boxes stand 32 apart across and 24 down, 32 in a row: k = 33 gives (32, 24). Both
            // steps are multiples of 8, so each box begins with the tile's pixel (0, 0), and a gap
            // of background stays around it.
            xRectangle box = {int16_t((k % 32) * 32), int16_t((k / 32) * 24), 24, 20};
            xf86PolyFillRect(&pScreen->root->drawable, gc, 1, &box);
            xf86FreeGC(gc);
            // The expected screen is built in software from the tile's own bits, so this must
            // happen before the pixmap is destroyed.
            for (int y = box.y; y < box.y + box.height; ++y)
                for (int x = box.x; x < box.x + box.width; ++x)
                    expected[size_t(y) * width + size_t(x)] = bits[(y & 7) * tile->devKind + (x & 7)];
            xf86DestroyPixmap(tile);
        }
        syncEngine();
        EXPECT_GT(engine->commandsDone(), start) << "the engine draws the tiles";
        size_t first = 0, count = 0;
        // At 8 bits with a pitch of 1024 the buffer has no padding, so it can be compared byte for
        // byte, including the boxes' gaps and everything below them.
        for (size_t i = 0; i < expected.size(); ++i)
            if (corvaneFrameBuffer[i] != expected[i] && count++ == 0)
                first = i;
        EXPECT_EQ(count, 0u) << "the first differing byte at " << first;
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(DriverScreen, TheVirtualPitchHoldsForEveryModeAndPanningStopsAtTheEdge)
{
    Config config;
    config.modes = {"800x600", "1024x768"};
    config.virtualSize = "1024 768";
    kxtest::ChildRun run = withScreen(testDevice(GAMODES_REV_TALL_TEXT), config, {}, [](ScreenPtr pScreen) {
        auto *record = static_cast<GAMODES_record *>(corvaneDevice->GetFunctionGroup(GAMODES_RECORD_GROUP, 0));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(corvaneInfoRec.modes->HDisplay, 800);
        EXPECT_EQ(corvaneBytesPerLine, 1024);
        EXPECT_EQ(corvaneInfoRec.displayWidth, 1024);
        EXPECT_EQ(xf86AccelInfoRec.PixmapCacheMemoryStart, 768 * 1024) << "the cache lies below the virtual screen";
        // 900 is more than the view can move: 1024 - 800 leaves 224 columns, and the start has to
        // stop there.
        xf86SetViewport(pScreen, 900, 0);
        EXPECT_EQ(record->displayStart, uint32_t(1024 - 800));
        EXPECT_TRUE(xf86ZoomViewport(pScreen, 1));
        EXPECT_EQ(corvaneInfoRec.modes->HDisplay, 1024);
        EXPECT_EQ(corvaneBytesPerLine, 1024) << "the pitch of the first mode set";
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(DriverScreen, TheScreenSaverBlanksByPaletteOrScreenOffAndOnlyWhileTheVtIsOwned)
{
    kxtest::ChildRun eight = withScreen(kVirge, Config{}, {}, [](ScreenPtr pScreen) {
        kxsim::Vga *vga = kxsim::machine().find<kxsim::Vga>("vga");
        auto dac = [vga] {
            std::vector<uint8_t> d;
            for (int i = 0; i < 256; ++i) {
                kxsim::VgaColour c = vga->dac(uint8_t(i));
                d.insert(d.end(), {c.red, c.green, c.blue});
            }
            return d;
        };
        std::vector<uint8_t> shown = dac();
        // The palette must not be black to begin with, or the blanking check that follows would
        // prove nothing. 768 is 256 entries of three components.
        EXPECT_NE(shown, std::vector<uint8_t>(768, 0));
        xf86SaveScreen(pScreen, FALSE);
        EXPECT_EQ(dac(), std::vector<uint8_t>(768, 0));
        xf86SaveScreen(pScreen, TRUE);
        EXPECT_EQ(dac(), shown);
        xf86VTLeaveRequest();
        std::vector<uint8_t> console = dac();
        xf86SaveScreen(pScreen, FALSE);
        EXPECT_EQ(dac(), console) << "the other console's DAC is left alone";
        xf86VTEnterRequest();
    });
    EXPECT_CHILD_PASSED(eight);

    kxtest::ChildRun sixteen = withScreen(kVirge, Config{}, {"-bpp", "16"}, [](ScreenPtr pScreen) {
        kxsim::Vga *vga = kxsim::machine().find<kxsim::Vga>("vga");
        xf86SaveScreen(pScreen, FALSE);
        // Bit 5 of sequencer register 1 is the VGA's screen-off bit. At 16 bits it is used in
        // place of the palette, and it must be clear again after the unblank.
        EXPECT_TRUE(vga->sequencer(1) & 0x20);
        xf86SaveScreen(pScreen, TRUE);
        EXPECT_FALSE(vga->sequencer(1) & 0x20);
        // The TrueColor visual has the mode's masks.
        bool found = false;
        for (int i = 0; i < pScreen->numVisuals; ++i)
            if (pScreen->visuals[i].class_ == TrueColor) {
                found = true;
                // The red mask of a 5-6-5 pixel, its top five bits.
                EXPECT_EQ(pScreen->visuals[i].redMask, 0xF800ul);
            }
        EXPECT_TRUE(found);
    });
    EXPECT_CHILD_PASSED(sixteen);

    // At 8 bits the 3-3-2 visuals keep their masks.
    kxtest::ChildRun masks = withScreen(kVirge, Config{}, {}, [](ScreenPtr pScreen) {
        for (int i = 0; i < pScreen->numVisuals; ++i)
            if (pScreen->visuals[i].class_ == TrueColor) {
                EXPECT_EQ(pScreen->visuals[i].redMask, 0xE0ul);
            }
    });
    EXPECT_CHILD_PASSED(masks);
}

TEST(DriverScreen, AResetClosesAndReopensTheDeviceAndDrawsAsBefore)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun run = withScreen(kVirge, config, {}, [](ScreenPtr pScreen) {
        comparisonScene(pScreen);
        std::vector<uint8_t> first = visible();
        GA_deviceHeader *device = corvaneDevice;
        EXPECT_NE(corvaneRef2D, nullptr);
        xf86ResetServer();
        EXPECT_EQ(corvaneDevice, nullptr);
        EXPECT_EQ(corvaneRef2D, nullptr) << "the rasteriser is unloaded at the close";
        ASSERT_TRUE(xf86InitScreens(0, nullptr));
        EXPECT_NE(corvaneDevice, nullptr);
        EXPECT_NE(corvaneRef2D, nullptr);
        (void)device;
        // The scene is drawn through the new generation's screen, read from the list again, since
        // the old pointer belongs to the generation that was closed.
        comparisonScene(xf86ScreenList[0]);
        EXPECT_TRUE(visible() == first) << "the second generation draws the same";
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace

namespace {

TEST(DriverScreen, DpmsLevelsReachThePartnersMonitorOnlyWhileTheVtIsOwned)
{
    Config config;
    config.deviceLines = "    Option \"power_saver\"\n";
    kxtest::ChildRun run = withScreen(kPartner, config, {}, [](ScreenPtr pScreen) {
        kxsim::DdcChip *chip = kxsim::machine().find<kxsim::DdcChip>("ddc");
        ASSERT_NE(chip, nullptr);
        // The start may already have left entries in the history, so just those added by the four
        // calls are compared.
        size_t before = chip->monitor().powerHistory().size();
        for (int level : {DPMSModeStandby, DPMSModeSuspend, DPMSModeOff, DPMSModeOn})
            xf86SetDPMS(pScreen, level);
        const std::vector<MonitorPower> &history = chip->monitor().powerHistory();
        std::vector<MonitorPower> seen(history.begin() + long(before), history.end());
        EXPECT_EQ(seen, (std::vector<MonitorPower>{MonitorPower::Standby, MonitorPower::Suspend, MonitorPower::Off,
                                                   MonitorPower::On}));
        xf86VTLeaveRequest();
        // Counts writes instead of looking at the power state, so a write that sets the state it
        // already has would be noticed as well.
        unsigned writes = chip->powerWrites();
        xf86SetDPMS(pScreen, DPMSModeSuspend);
        EXPECT_EQ(chip->powerWrites(), writes) << "no power write while the VT is away";
        xf86VTEnterRequest();
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(DriverScreen, DirectAccessKeepsTheGraphicsModeAndBringsBackItsPalette)
{
    Config config;
    config.modes = {"800x600", "1024x768"};
    config.virtualSize = "1024 768";
    kxtest::ChildRun run = withScreen(kVirge, config, {}, [](ScreenPtr pScreen) {
        Console *console = Console::current();
        GA_paletteEntry atStart = corvanePalette[7];
        // The number of console events is remembered to show that direct access is not a console
        // switch: the VT flag drops, but no text mode or font request is made.
        size_t events = console->events().size();
        xf86DirectVideo(pScreen, TRUE);
        EXPECT_FALSE(xf86VTSema);
        EXPECT_EQ(console->events().size(), events) << "no KDSETMODE text, no font";
        EXPECT_EQ(corvaneGraphicsActive, 1);
        EXPECT_EQ(corvaneInfoRec.displayWidth, int(corvaneModeInfo.bytesPerLine)) << "the mode's own pitch";
        // The client writes its own palette.
        corvanePalette[7] = GA_paletteEntry{1, 2, 3, 0};
        xf86DirectVideo(pScreen, FALSE);
        EXPECT_TRUE(xf86VTSema);
        EXPECT_EQ(word(corvanePalette[7]), word(atStart));
        EXPECT_EQ(corvaneInfoRec.displayWidth, 1024);
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(DriverScreen, ARefusedSaveBufferStillGivesTheScreenBack)
{
    kxtest::ChildRun run = withScreen(kVirge, Config{}, {}, [](ScreenPtr pScreen) {
        fill(pScreen, 0x33, GXcopy, {{0, 0, 200, 100}});
        syncEngine();
        std::vector<uint8_t> shown = visible();
        // The refusal works by size, and the save buffer is as large as the pixmap cache, so that
        // size is worked out first and must not be zero.
        int cache = xf86AccelInfoRec.PixmapCacheMemoryEnd - xf86AccelInfoRec.PixmapCacheMemoryStart;
        ASSERT_GT(cache, 0);
        kxFailAllocationOfSize(size_t(cache));
        xf86VTLeaveRequest();
        // The refusal is in force just for the leave. It is replaced before the VT comes back, so
        // that the return runs with allocations working.
        kxFailAllocationOfSize(0);
        EXPECT_EQ(corvaneSavedOffscreen, nullptr);
        xf86VTEnterRequest();
        EXPECT_TRUE(visible() == shown);
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace

namespace {

// The README's scene: xscene runs it on the partner machine and leaves the
// scan-out as a PNG of the first mode's size in build/tests/xserver/.
TEST(DriverServer, TheSceneRunnerDrawsTheReadmeSceneOnTheViRGE)
{
    const dbxtest::Installation &install = installation();
    const std::string machine = partnerMachineFile();
    const std::string png = std::string(KX_SCENE_OUT) + "/virge-scene.png";
    // A picture left by an earlier run would satisfy the checks below, so it is removed first.
    remove(png.c_str());
    kxtest::ChildRun run = kxtest::runProgram("cd '" KX_SCENE_OUT "' && env KESTRIX_PATH='" + install.drivers +
                                              "' '" KX_XSCENE "' '" + machine + "' '" KX_SOURCE_DIR
                                              "/tests/xserver/scenes/virge.txt' -xf86config '" KX_SOURCE_DIR
                                              "/tests/xserver/driver/XF86Config'");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> bytes = kxtest::readFile(png);
    ASSERT_GE(bytes.size(), 24u);
    auto bigEndian = [&](size_t at) {
        // PNG stores numbers with the high byte first: 00 00 05 00 is 1280. The 8-byte signature
        // and the first chunk's length and type fill 16 bytes, so the width lies at 16 and the
        // height at 20.
        return uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    };
    EXPECT_EQ(bigEndian(16), 1280u);
    EXPECT_EQ(bigEndian(20), 1024u);
}

} // namespace

namespace {

// XOR fills, copies and lines, as the root window takes them.
void xorScene(ScreenPtr pScreen)
{
    DrawablePtr root = &pScreen->root->drawable;
    GCPtr gc = xf86CreateGC(root);
    gc->alu = GXxor;
    gc->fgPixel = 0x5A;
    // The two rectangles share columns 200 to 349 and rows 100 to 249. On a cleared screen the
    // second XOR turns that part back to 0, so a fill that is lost or done twice is visible.
    xRectangle r[] = {{50, 50, 300, 200}, {200, 100, 300, 300}};
    xf86PolyFillRect(root, gc, 2, r);
    xf86CopyArea(root, root, gc, 60, 60, 200, 150, 90, 80);
    DDXPointRec points[] = {{10, 10}, {700, 500}, {10, 500}, {700, 10}};
    xf86PolyLine(root, gc, 4, points);
    xf86FreeGC(gc);
    syncEngine();
}

TEST(DriverAccel, AMixTheDeviceCannotDoGoesWholeToTheRasteriserLinesIncluded)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun run = withScreen(kVirge, config, {}, [](ScreenPtr pScreen) {
        kxsim::Virge *card = firstVirge();
        ASSERT_NE(card, nullptr);
        auto *engine = dynamic_cast<kxsim::VirgeEngine2d *>(card->unit("engine2d"));
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(xf86AccelInfoRec.SubsequentTwoPointLine, nullptr) << "the ViRGE draws lines";

        const int w = corvaneInfoRec.modes->HDisplay, h = corvaneInfoRec.modes->VDisplay;
        fill(pScreen, 0, GXcopy, {{0, 0, uint16_t(w), uint16_t(h)}});
        // The clear must be finished before the counter is read, or its command could be counted
        // as part of the scene.
        xf86AccelInfoRec.Sync();
        uint32_t start = engine->commandsDone();
        xorScene(pScreen);
        EXPECT_GT(engine->commandsDone(), start) << "the engine draws XOR";
        std::vector<uint8_t> byEngine = visible();

        // A device whose mix map lacks XOR.
        fill(pScreen, 0, GXcopy, {{0, 0, uint16_t(w), uint16_t(h)}});
        // A code of -1 marks the raster op as one the device lacks. The change stays in this
        // child, so other tests are not affected.
        corvaneMixCodes[GXxor] = -1;
        xf86AccelInfoRec.Sync(); // the clear is done
        start = engine->commandsDone();
        xorScene(pScreen);
        // The scene ends with a sync, so a fill, copy or line that still went to the engine would
        // have raised the counter by now.
        EXPECT_EQ(engine->commandsDone(), start) << "no device entry is reached";
        EXPECT_TRUE(visible() == byEngine) << "the rasteriser draws the same";
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace

namespace {

TEST(DriverScreen, LaterGenerationsLeaveNoMoreLiveAllocationsThanTheFirst)
{
    Config config;
    config.modes = {"800x600"};
    kxtest::ChildRun run = withScreen(kVirge, config, {}, [](ScreenPtr) {
        xf86ResetServer();
        ASSERT_TRUE(xf86InitScreens(0, nullptr));
        // The baseline is taken after one reset, when what is set up once and kept is already
        // counted. Two more rounds of close and open must then end at the same number, so a single
        // block kept per generation is enough to fail.
        long second = kxOutstandingAllocations();
        for (int generation = 3; generation <= 4; ++generation) {
            xf86ResetServer();
            ASSERT_TRUE(xf86InitScreens(0, nullptr));
        }
        EXPECT_EQ(kxOutstandingAllocations(), second);
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace

namespace {

GA_trapezoid recordedTrap;
int trapCalls;

TEST(DriverAccel, TrapezoidEdgesGoInSixteenSixteenFormToTheEntryTheSolidSetUpChose)
{
    kxtest::ChildRun run = withScreen(kVirge, Config{}, {}, [](ScreenPtr) {
        xf86AccelInfoRecType &a = xf86AccelInfoRec;
        ASSERT_NE(a.SubsequentFillTrapezoidSolid, nullptr) << "the ViRGE draws trapezoids";
        // Puts a recorder in place of the device's trapezoid entry once the screen is up. It draws
        // nothing, so the test sees the converted arguments alone.
        corvaneRenderFuncs.DrawTrap = [](GA_trapezoid *t) {
            recordedTrap = *t;
            ++trapCalls;
        };
        // The set-up must come first, because it decides where the trapezoid goes; the same call
        // further down takes another path after a different set-up.
        a.SetupForFillRectSolid(7, GXcopy, ~0u);
        a.SubsequentFillTrapezoidSolid(20, 10, 100, 5, 0, 0, 300, -3, 4, 0);
        ASSERT_EQ(trapCalls, 1);
        EXPECT_EQ(recordedTrap.y, 20);
        EXPECT_EQ(recordedTrap.count, 10);
        EXPECT_EQ(recordedTrap.x1, 100 << 16);
        EXPECT_EQ(recordedTrap.x2, 300 << 16);
        EXPECT_EQ(recordedTrap.slope1, 5 << 16) << "dyL 0: dxL in 16.16 form";
        // The right edge moves -3 over 4 rows, a slope of -0.75, which is -49152 in this form; the
        // edges' x values, 100 and 300, are shifted up by 16 bits in the same way.
        EXPECT_EQ(recordedTrap.slope2, -(3 << 16) / 4) << "toward zero";

        // After a set-up that chose the rasteriser, the device's entry is
        // not reached.
        corvaneMixCodes[GXxor] = -1;
        a.SetupForFillRectSolid(7, GXxor, ~0u);
        a.SubsequentFillTrapezoidSolid(20, 10, 100, 5, 0, 0, 300, -3, 4, 0);
        // The counter still stands at 1 from the first trapezoid, so the second one, with the same
        // arguments, went past the recorder.
        EXPECT_EQ(trapCalls, 1);
        syncEngine();
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace
