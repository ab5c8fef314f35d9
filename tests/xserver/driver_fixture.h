// What the display driver's tests share: the machines, a configuration
// file of theirs, the installation's driver directory, the server's start in
// a child on the simulated PC, and what the card and the console hold.
#ifndef KESTRIX_TEST_XSERVER_DRIVER_FIXTURE_H
#define KESTRIX_TEST_XSERVER_DRIVER_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../modules/gamodes/gamodes.h"
#include "corvane.h"
#include "kxsim/machine.h"
#include "kxsim/vga.h"
#include "kxsim/virge.h"
#include "child.h"
#include "gfxtest.h"
#include "kxsim/console.h"
#include "setupprogram.h"
#include "xf86xaa.h"

namespace drivertest {

inline const std::string kBridge = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\n";
inline const std::string kConsole = "console active=1 free=7\n";
// The ViRGE/DX alone: no DDC module serves it.
inline const std::string kVirge = kBridge + "virge 00:0b.0 chip=dx\n" + kConsole;
// The ViRGE/DX with a Laguna 5462 as function 1 of its slot.
inline const std::string kPartner =
    kBridge + "virge 00:0b.0 chip=dx multifunction\nddc 00:0b.1 chip=cl5462 bar0=0xf0000000\n" + kConsole;

// The test framebuffer device with the revision bits of gamodes.h.
inline std::string testDevice(unsigned revision, const std::string &console = kConsole)
{
    char line[160];
    snprintf(line, sizeof line, "pci 00:0b.0 id=%04x:%04x class=030000 rev=%02x bar0=mem,0xe0000000,4M\n",
             GAMODES_VENDOR, GAMODES_DEVICE, revision);
    return kBridge + line + console;
}

// Mode lines whose clocks are among the ViRGE/DX's mode clocks (80 and 135
// MHz) and the test device's (50, 80 and 135 MHz): 50.0 and 48.1 kHz at
// 60 Hz, 60.2 kHz at 75 Hz, 80 kHz at 75 Hz, 50.1 kHz at 75 Hz.
inline const char *const kModeLines = "    ModeLine \"640x480\" 80 640 656 752 1600 480 490 492 834\n"
                               "    ModeLine \"800x600\" 80 800 840 968 1600 600 601 605 834\n"
                               "    ModeLine \"800x600\" 50 800 856 976 1040 600 637 643 666\n"
                               "    ModeLine \"1024x768\" 80 1024 1048 1184 1328 768 771 777 806\n"
                               "    ModeLine \"1280x1024\" 135 1280 1296 1440 1688 1024 1025 1028 1066\n";

struct Config {
    std::vector<std::string> modes = {"1024x768", "800x600"};
    std::string vertRefresh = "50-90";
    std::string virtualSize;  // "W H" for a Virtual line
    std::string screenLines;  // more lines of the corvane Screen section
    std::string deviceLines;  // lines of the Device section
    std::string moreSections; // sections after the corvane Screen
    std::string displayLines; // more lines of each Display subsection
    std::vector<int> depths = {8, 15, 16, 24, 32}; // a Display subsection each
};

inline std::string configText(const Config &c)
{
    std::ostringstream t;
    t << "Section \"Monitor\"\n    Identifier \"Test\"\n    HorizSync 30-82\n    VertRefresh " << c.vertRefresh
      << "\n"
      << kModeLines << "EndSection\n\nSection \"Device\"\n    Identifier \"Card\"\n"
      << c.deviceLines << "EndSection\n\nSection \"Screen\"\n    Driver \"corvane\"\n    Device \"Card\"\n"
      << "    Monitor \"Test\"\n"
      << c.screenLines;
    for (int depth : c.depths) {
        t << "    SubSection \"Display\"\n        Depth " << depth << "\n        Modes";
        for (const std::string &m : c.modes)
            t << " \"" << m << "\"";
        t << "\n";
        if (!c.virtualSize.empty())
            t << "        Virtual " << c.virtualSize << "\n";
        t << c.displayLines;
        t << "    EndSubSection\n";
    }
    t << "EndSection\n" << c.moreSections;
    return t.str();
}

// The installation every case uses: set up once on the ViRGE/DX machine.
inline const dbxtest::Installation &installation()
{
    static dbxtest::Installation *install = [] {
        auto *i = new dbxtest::Installation(dbxtest::Installation::X_SERVER);
        kxtest::ChildRun setup = i->runSetup(kVirge);
        EXPECT_EQ(setup.status, 0) << setup.err;
        return i;
    }();
    return *install;
}

// The server's start in a child on the machine: its arguments (the file
// and -probeonly come first), then `after` with the start's result.
template <typename F>
inline kxtest::ChildRun startServer(const std::string &machine, const Config &config, std::vector<std::string> args,
                             F after, bool probeOnly = true)
{
    const dbxtest::Installation &install = installation();
    const std::string file = install.root / "XF86Config";
    std::ofstream(file) << configText(config);
    return kxtest::inChild([&] {
        kxsim::configure(machine);
        signal(SIGHUP, SIG_IGN); // taking a VT leaves the controlling terminal
        setenv("KESTRIX_PATH", install.drivers.c_str(), 1);
        ASSERT_EQ(chdir(install.root.path().c_str()), 0);
        std::vector<std::string> words = {"xkestrix", "-xf86config", file};
        if (probeOnly)
            words.push_back("-probeonly");
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        after(xf86StartServer(int(words.size()), argv.data()));
    });
}

inline kxtest::ChildRun probe(const std::string &machine, const Config &config, std::vector<std::string> args = {})
{
    return startServer(machine, config, args, [](Bool) {});
}

// The server's road up to a running screen, `during` on it, then the close.
template <typename F>
inline kxtest::ChildRun withScreen(const std::string &machine, const Config &config, std::vector<std::string> args, F during)
{
    return startServer(
        machine, config, args,
        [&](Bool ok) {
            ASSERT_TRUE(ok);
            ASSERT_TRUE(xf86InitScreens(0, nullptr));
            during(xf86ScreenList[0]);
            xf86CloseServer();
        },
        false);
}

// A machine's description as a file of the installation, for the programs
// run as children.
inline std::string machineFile(const std::string &name, const std::string &machine)
{
    const std::string file = installation().root / (name + ".txt");
    std::ofstream(file) << machine;
    return file;
}

inline std::string partnerMachineFile() { return machineFile("partner", kPartner); }

#ifdef KX_XSCENE
// xscene in directory dir (made when missing) on the machine's file, with a
// scene of tests/xserver/scenes/ and a configuration file of the source tree.
inline kxtest::ChildRun runXscene(const std::string &dir, const std::string &machine, const std::string &scene,
                                  const std::string &config, const std::string &options)
{
    return kxtest::runProgram("mkdir -p '" + dir + "' && cd '" + dir + "' && env KESTRIX_PATH='" +
                              installation().drivers + "' '" KX_XSCENE "' '" + machine + "' '" KX_SOURCE_DIR
                              "/tests/xserver/scenes/" + scene + ".txt' -xf86config '" KX_SOURCE_DIR "/" + config +
                              "' " + options);
}
#endif

// The machine's first ViRGE, or null.
inline kxsim::Virge *firstVirge()
{
    for (const auto &d : kxsim::machine().devices())
        if (auto *card = dynamic_cast<kxsim::Virge *>(d.get()))
            return card;
    return nullptr;
}

// Each line appears in the text, in this order.
inline void expectInOrder(const std::string &text, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << text;
        at = found + line.size();
    }
}

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Two screens' bytes (dumps, or the visible area) are the same.
inline void expectSameBytes(const std::vector<uint8_t> &got, const std::vector<uint8_t> &expected,
                            const std::string &what)
{
    ASSERT_FALSE(expected.empty()) << what;
    ASSERT_EQ(got.size(), expected.size()) << what;
    size_t first = 0, count = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i] && count++ == 0)
            first = i;
    EXPECT_EQ(count, 0u) << what << ": " << count << " bytes differ, the first at byte " << first << " of "
                         << got.size();
}

// The standard VGA registers and the DAC, as the console keeps them.
inline std::vector<uint8_t> vgaSnapshot()
{
    kxsim::Vga *vga = kxsim::machine().find<kxsim::Vga>("vga");
    std::vector<uint8_t> s;
    for (int i = 0; i <= 0x18; ++i)
        s.push_back(vga->crtc(uint8_t(i)));
    for (int i = 0; i <= 4; ++i)
        s.push_back(vga->sequencer(uint8_t(i)));
    for (int i = 0; i <= 8; ++i)
        s.push_back(vga->graphics(uint8_t(i)));
    for (int i = 0; i <= 0x14; ++i)
        s.push_back(vga->attribute(uint8_t(i)));
    s.push_back(vga->misc());
    for (int i = 0; i < 256; ++i) {
        kxsim::VgaColour c = vga->dac(uint8_t(i));
        s.insert(s.end(), {c.red, c.green, c.blue});
    }
    return s;
}

// The engine done with what it was given, before the CPU reads.
inline void syncEngine()
{
    if (xf86AccelInfoRec.Sync)
        xf86AccelInfoRec.Sync();
}

// What the visible screen holds, row by row.
inline std::vector<uint8_t> visible()
{
    std::vector<uint8_t> bytes;
    const DisplayModeRec &m = *corvaneInfoRec.modes;
    for (int y = 0; y < m.VDisplay; ++y) {
        const uint8_t *row = corvaneFrameBuffer + size_t(y) * size_t(corvaneBytesPerLine);
        bytes.insert(bytes.end(), row, row + size_t(m.HDisplay) * size_t(corvaneBytesPerPixel));
    }
    return bytes;
}

inline void fill(ScreenPtr pScreen, unsigned long pixel, int alu, std::vector<xRectangle> rects)
{
    GCPtr gc = xf86CreateGC(&pScreen->root->drawable);
    gc->fgPixel = pixel;
    gc->alu = alu;
    xf86PolyFillRect(&pScreen->root->drawable, gc, int(rects.size()), rects.data());
    xf86FreeGC(gc);
}

} // namespace drivertest

#endif
