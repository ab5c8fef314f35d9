// vbeinfo on the simulated PC (preloaded): the standard VGA's video BIOS
// listed through the real-mode services, and a PC without a VESA BIOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "scratch.h"

namespace {

const char *const STDVGA_MACHINE = KX_SOURCE_DIR "/tests/sim/machines/stdvga.txt";
const char *const ROM = "/usr/share/seabios/vgabios-stdvga.bin";

// The assignments in front of the command are shell syntax and hold for this one command. The
// single quotes keep a path with spaces whole, so machineFile must not contain a single quote
// itself.
kxtest::ChildRun vbeinfo(const std::string &machineFile)
{
    return kxtest::runProgram("KXSIM_MACHINE='" + machineFile + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_VBEINFO "'");
}

// getline drops the newline, and a final newline adds no empty element, which the count of lines
// against modes depends on.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

TEST(VbeInfo, ListsTheStandardVgaBios)
{
    kxtest::ChildRun run = vbeinfo(STDVGA_MACHINE);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> out = lines(run.out);
    // Stops the test here if the four heading lines and at least one mode are not there, since
    // out[0] to out[3] are indexed below.
    ASSERT_GT(out.size(), 4u);
    EXPECT_EQ(out[0], "VBE version 3.0");
    ASSERT_EQ(out[1].compare(0, 12, "OEM string: "), 0) << out[1];
    std::ifstream rom(ROM, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(rom)), std::istreambuf_iterator<char>());
    std::string oem = out[1].substr(12);
    EXPECT_FALSE(oem.empty());
    // The NUL is part of the search, so a string cut short in the output is not found. An
    // unreadable ROM file leaves image empty and fails here too.
    EXPECT_NE(image.find(oem + '\0'), std::string::npos) << "the ROM's string: " << oem;
    EXPECT_EQ(out[2], "Memory: 16384 KB");
    unsigned modes = 0;
    ASSERT_EQ(sscanf(out[3].c_str(), "Modes: %u", &modes), 1) << out[3];
    EXPECT_EQ(out.size(), 4u + modes) << "one line per mode";
    std::vector<std::string> want = {
        "0x0101   640x480    8 bits packed    window 0xa000  64 KB linear 0xe0000000",
        "0x0102   800x600    4 bits planar    window 0xa000  64 KB no linear",
        "0x0118  1024x768   24 bits direct    window 0xa000  64 KB linear 0xe0000000",
        "0x0003    80x25     4 bits text      window 0xb800  64 KB no linear",
        "0x0013   320x200    8 bits packed    window 0xa000  64 KB linear 0xe0000000",
    };
    for (const std::string &line : want)
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << run.out;
}

TEST(VbeInfo, MemoryIsWhatTheCardHas)
{
    kxtest::ScratchDir dir;
    // The temporary stream is closed at the end of this statement, so the description is on disk
    // before vbeinfo starts.
    std::ofstream(dir / "machine") << "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=4M\n";
    kxtest::ChildRun run = vbeinfo(dir / "machine");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out).at(2), "Memory: 4096 KB");
}

TEST(VbeInfo, APcWithoutAVesaBios)
{
    kxtest::ScratchDir dir;
    std::ofstream(dir / "machine") << "vga\n";
    kxtest::ChildRun run = vbeinfo(dir / "machine");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // AX comes back as the function number that went in, so the call was not answered with 0x004F.
    EXPECT_EQ(run.err, "vbeinfo: no VESA BIOS (4F00h: AX = 0x4f00)\n");
}

} // namespace
