// build/bin/pxmconfig on the simulated PC: the load and initialisation
// failures with their messages, the module's result as the exit status, the
// words handed over unchanged, the driver directory it loads from, and the
// text screen of config.bpd while it waits for its key and after it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "gfxtest.h"
#include "image.h"
#include "pmhost.h"
#include "pxmrun.h"
#include "pxmscreen.h"

using pxmtest::PxmRun;
using pxmtest::cellOffset;
using pxmtest::cells;
using pxmtest::runWords;

namespace {

const char kCannotLoad[] = "Unable to load config.bpd binary portable DLL!\n";

std::string configModule() { return kxtest::builtModule("config.bpd"); }

// What config.bpd echoes of a command line.
std::string echoed(const std::vector<std::string> &words)
{
    std::string out = "argc " + std::to_string(words.size() + 1) + "\nargv[0] [pxmconfig]\n";
    for (size_t i = 0; i < words.size(); ++i)
        out += "argv[" + std::to_string(i + 1) + "] [" + words[i] + "]\n";
    return out;
}

// The lines of a device's state that hold its registers and DAC.
std::string registerLines(const std::string &section)
{
    std::istringstream in(section);
    std::string line, out;
    while (std::getline(in, line))
        for (const char *key : {"misc ", "crtc ", "sequencer ", "graphics ", "attribute ", "dac "})
            if (line.compare(0, strlen(key), key) == 0)
                out += line + "\n";
    return out;
}

// One register of the state's "crtc" line.
unsigned crtcRegister(const std::string &vgaSection, unsigned index)
{
    std::istringstream in(vgaSection);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 5, "crtc ") == 0)
            return static_cast<unsigned>(std::stoul(line.substr(5 + 3 * index, 2), nullptr, 16));
    return ~0u;
}

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    for (const std::string &s : list)
        if (s == item)
            return true;
    return false;
}

} // namespace

TEST(PxmConfig, LoadAndInitialisationFailuresEndWithTheirMessages)
{
    struct Case {
        const char *what;
        std::string module;  // copied as config.bpd into the driver directory
        bool inCurrentDir;   // config.bpd in the current directory instead, KESTRIX_PATH unset
        const char *message;
        const char *neverPrinted; // a line the module would print had the host called it
    } cases[] = {
        {"no config.bpd", "", false, kCannotLoad, nullptr},
        {"badinit as config.bpd", kxtest::testModulePath("badinit.bpd"), false, kCannotLoad, nullptr},
        {"no _PXM_config", kxtest::testModulePath("pxm_noentry.bpd"), false,
         "Unable to load get config.bpd entry point!\n", "pxm_noentry"},
        {"the initialisation fails", kxtest::testModulePath("pxm_failinit.bpd"), false,
         "Unable to initialize config.bpd library!\n", "pxm_failinit"},
        {"KESTRIX_PATH unset, config.bpd only in the current directory", "", true, kCannotLoad, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inCurrentDir && access("/usr/lib/kestrix/config.bpd", F_OK) == 0)
            GTEST_SKIP() << "/usr/lib/kestrix holds a config.bpd";
        PxmRun run(c.module);
        if (c.inCurrentDir) {
            run.setKestrixPath = false;
            kxtest::copyFile(configModule(), run.root / "config.bpd");
        }
        kxtest::ChildRun r = runWords(run, {"exit", "0"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        if (c.neverPrinted) {
            EXPECT_EQ(r.out.find(c.neverPrinted), std::string::npos) << r.out;
        }
    }
}

TEST(PxmConfig, TheModulesResultIsTheExitStatusAndTheWordsReachItUnchanged)
{
    struct Case {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"exit", "3"}, 3},
        {{}, 0},
        {{"exit", "0"}, 0},
        {{"", "two words", "exit", "7", " lead and trail ", "-display", ":0", ""}, 7},
    };
    for (const Case &c : cases) {
        PxmRun run(configModule());
        kxtest::ChildRun r = runWords(run, c.words);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, echoed(c.words));
        EXPECT_EQ(r.err, "");
    }
}

TEST(PxmConfig, TheModuleReadsAFileThroughTheFileTable)
{
    PxmRun run(configModule());
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    kxtest::writeFile(run.root / "data.bin", bytes);
    const std::vector<std::string> words = {"file", run.root / "data.bin", "file", run.root / "none.bin"};
    kxtest::ChildRun r = runWords(run, words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, echoed(words) + "file size 1000 read 17 then 16 going on\nfile " + (run.root / "none.bin") +
                         " cannot be opened\n");
}

TEST(PxmConfig, ALongestDriverDirectoryLoadsItsConfigModule)
{
    // KESTRIX_PATH of the longest length the services take, and one more,
    // which the services refuse.
    const size_t longest = PM_DRIVER_DIR_MAX;
    for (size_t length : {longest, longest + 1}) {
        kxtest::ScratchDir probe;
        size_t base = probe.path().size() + 1;
        ASSERT_LT(base + 10, length);
        // Components of at most 100 characters each.
        std::string name;
        while (base + name.size() < length) {
            size_t left = length - base - name.size();
            if (!name.empty()) {
                name += '/';
                --left;
            }
            name += std::string(std::min<size_t>(left, 100), 'd');
        }
        PxmRun run(configModule(), name);
        ASSERT_EQ(run.drivers.size(), length);
        kxtest::ChildRun r = runWords(run, {"exit", "5"});
        if (length == longest) {
            EXPECT_EQ(r.status, 5) << r.err;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "KESTRIX_PATH is too long (at most " + std::to_string(longest) + " characters)\n");
        }
    }
}

// The text screen while it waits for its key, then the console given back:
// by config.bpd itself, and by the host after a module that returns with
// the console still taken.
TEST(PxmConfigScreen, ShowsItsTextUntilAKeyThenTheConsoleIsGivenBack)
{
    PxmRun baseline(configModule());
    ASSERT_EQ(runWords(baseline, {"exit", "0"}).status, 0);
    const std::string vgaBefore = baseline.stateSection("vga");
    ASSERT_FALSE(vgaBefore.empty());
    const unsigned start = crtcRegister(vgaBefore, 0x0C) * 256u + crtcRegister(vgaBefore, 0x0D);
    const uint32_t screen = 0xB8000 + 2 * start;

    for (const char *module : {"config.bpd", "pxm_keepconsole.bpd"}) {
        SCOPED_TRACE(module);
        PxmRun run(std::string(module) == "config.bpd" ? configModule() : kxtest::testModulePath(module));
        run.start({"screen"});
        ASSERT_TRUE(run.waitForMemory(screen, cells(pxmtest::kTitle, 0x1F))) << run.finish().err;
        const std::string label = cells(pxmtest::kLabel, 0x07), prompt = cells(pxmtest::kPrompt, 0x70);
        const std::string configDir = cells(run.drivers + "/config", 0x0E);
        EXPECT_EQ(run.memory(screen + cellOffset(0, 2), label.size()), label);
        EXPECT_EQ(run.memory(screen + cellOffset(2, 3), configDir.size()), configDir);
        EXPECT_EQ(run.memory(screen + cellOffset(0, 5), prompt.size()), prompt);

        run.type("q");
        kxtest::ChildRun r = run.finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, echoed({"screen"})) << "the rest goes to the VT taken";

        std::vector<std::string> events = run.consoleEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(contains(events, "VT_ACTIVATE 2")) << "the console taken";
        EXPECT_TRUE(contains(events, "VT_WAITACTIVE 2"));
        EXPECT_EQ(events.back(), "VT_ACTIVATE 1") << "and given back";
        const std::string console = run.stateSection("console");
        EXPECT_NE(console.find("active 1\n"), std::string::npos) << console;
        EXPECT_NE(console.find(kxtest::hexText("key 113")), std::string::npos) << "the key reached the module\n" << console;
        EXPECT_EQ(registerLines(run.stateSection("vga")), registerLines(vgaBefore)) << "the VGA registers as before";
    }
}

// A program whose real and effective users differ takes no driver directory
// from the environment. The dynamic loader drops LD_PRELOAD in that state,
// so the run is on the machine itself, in a private mount namespace whose
// /dev holds a plain file as /dev/mem beside the real zero and null.
TEST(PxmConfigSetUid, KestrixPathIsNotUsedWhenTheRealUserIsNotTheEffectiveOne)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    if (access("/usr/lib/kestrix/config.bpd", F_OK) == 0)
        GTEST_SKIP() << "/usr/lib/kestrix holds a config.bpd";
    if (kxtest::runProgram("unshare -m true 2>/dev/null").status != 0)
        GTEST_SKIP() << "no private mount namespace here";
    PxmRun layout(configModule());
    const std::string dev = layout.root.dir("dev");
    struct Case {
        const char *realUser;
        int status;
        std::string err;
    } cases[] = {
        {"0", 4, ""},
        {"65534", 1, kCannotLoad},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("real user ") + c.realUser);
        const std::string script =
            "set -e; mount -t tmpfs none " + dev + "; touch " + dev + "/zero " + dev + "/null; truncate -s 1M " + dev +
            "/mem; mount --bind /dev/zero " + dev + "/zero; mount --bind /dev/null " + dev + "/null; mount --rbind " +
            dev + " /dev; cd " + layout.root.path() + "; KESTRIX_PATH=" + layout.drivers + " setpriv --ruid " +
            c.realUser + " --euid 0 " KX_PXMCONFIG " exit 4";
        kxtest::ChildRun r = kxtest::runProgram("unshare -m sh -c '" + script + "'");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
}
