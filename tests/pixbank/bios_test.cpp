// The kit on the standard VGA's own video BIOS (seabios's): the device it
// opens against what raw 4F00h and 4F01h calls say, and pbinfo's listing
// of the same machine.
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "child.h"
#include "kxsim/machine.h"
#include "kxsim/stdvga.h"
#include "pbtest.h"
#include "rawbios.h"
#include "pmhost.h"
#include "scratch.h"

namespace {

// Both runs of a case take their machine from this text, the child through kxsim::configure and
// pbinfo through a file, so their answers can be compared. "4M" ends the last line as memory=4M.
std::string machineText(const char *memory)
{
    return std::string("vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=") + memory + "\n";
}

// Failures recorded inside the child are not seen by the parent's test, so they leave it as status
// 3, which the parent's check for status 0 catches.
int failureStatus() { return testing::Test::HasFailure() ? 3 : 0; }

std::string romImage()
{
    std::ifstream rom(kxsim::StdVga::kDefaultBios, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(rom), std::istreambuf_iterator<char>());
}

// The mode numbers of the lines that start with the prefix and a number.
std::vector<uint16_t> modesIn(const std::string &out, const std::string &prefix)
{
    std::vector<uint16_t> modes;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        unsigned mode;
        // The number has to follow the prefix at once. With an empty prefix a line must itself
        // begin with 0x, so "Modes: 12" is passed over, and whatever follows the number is
        // ignored.
        if (line.compare(0, prefix.size(), prefix) == 0 && sscanf(line.c_str() + prefix.size(), "0x%x", &mode) == 1)
            modes.push_back(static_cast<uint16_t>(mode));
    }
    return modes;
}

TEST(KitOnTheVideoBios, OpensTheDeviceAsTheBiosDescribesIt)
{
    const struct {
        const char *memory;
        int32_t kb;
    } cases[] = {{"4M", 4096}, {"16M", 16384}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.memory);
        kxtest::ChildRun run = kxtest::runInChild(
            [&] {
                // The environment variable, the machine and the opened kit live in the child, so
                // nothing of the 4M case is left when the 16M case starts.
                setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
                kxsim::configure(machineText(c.memory));
                PM_init();
                PBHOST_kit kit = PBHOST_init(&PM_serviceTable);
                PB_deviceState *s = kit.exports->PB_openDevice(0, 0, nullptr);
                // A failed ASSERT leaves just this lambda; failureStatus still runs after it and
                // reports the failure.
                ASSERT_NE(s, nullptr);
                pbtest::RawBios raw = pbtest::walkBios();
                pbtest::expectOpenedAsWalked(*s, raw);
                EXPECT_EQ(s->memoryKB, c.kb);
                // The added NUL makes the search include the end of the text, so an OEM string cut
                // short does not match.
                EXPECT_NE(romImage().find(raw.oem + '\0'), std::string::npos) << raw.oem;
                // The list ends at 0xFFFF. The numbers go out as text because the parent cannot
                // read the child's memory.
                for (const uint16_t *m = s->modeNumbers; *m != 0xFFFF; ++m)
                    printf("listed 0x%04x\n", *m);
            },
            failureStatus);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        std::vector<uint16_t> inChild = modesIn(run.out, "listed ");

        // pbinfo on the same machine, preloaded.
        kxtest::ScratchDir dir;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before pbinfo starts.
        std::ofstream(dir / "machine") << machineText(c.memory);
        kxtest::ChildRun info = kxtest::runProgram("KESTRIX_PATH='" KX_DRIVER_DIR "' KXSIM_MACHINE='" +
                                                   std::string(dir / "machine") + "' LD_PRELOAD='" KXSIM_LIBRARY
                                                   "' '" KX_PBINFO "'");
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("VBE version 3.0\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Memory: " + std::to_string(c.kb) + " KB\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Modes: " + std::to_string(inChild.size()) + "\n"), std::string::npos) << info.out;
        // Comparing the vectors checks the order of the modes as well as their numbers.
        EXPECT_EQ(modesIn(info.out, ""), inChild);
    }
}

TEST(Pbinfo, RefusesBadArgumentsAndADeviceWithoutABios)
{
    kxtest::ChildRun usage = kxtest::runProgram("'" KX_PBINFO "' -d x");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: pbinfo [-d DEVICE] [-a]\n");
    kxtest::ScratchDir dir;
    // A machine with a plain VGA and no stdvga line. The status is then 1, apart from the 2 for
    // bad arguments.
    std::ofstream(dir / "machine") << "vga\n";
    kxtest::ChildRun none = kxtest::runProgram("KESTRIX_PATH='" KX_DRIVER_DIR "' KXSIM_MACHINE='" +
                                               std::string(dir / "machine") + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PBINFO "'");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "pbinfo: device 0 has no VESA BIOS the kit can open\n");
}

} // namespace
