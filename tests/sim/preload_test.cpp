// The simulation preloaded into a program that was not built for it: the
// machine comes from the file KXSIM_MACHINE names, and what the program
// did is left in the memory, log and state files that file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "image.h"

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct ProgramRun {
    int status;
    std::string out;
};

ProgramRun runPreloaded(const std::string &program, const std::string &machineFile)
{
    std::string command = "KXSIM_MACHINE='" + machineFile + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" + program + "' 2>&1";
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    int status = pclose(p);
    return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Preload, UnmodifiedProgramRunsOnTheDescribedMachine)
{
    std::string dir = kxtest::tempDir();
    std::string memory = dir + "/physical", log = dir + "/ports", state = dir + "/state";
    std::ofstream(dir + "/machine") << "vga\n"
                                       "pci 00:00.0 id=1106:0691 class=060000\n"
                                       "poke 0xc0000 55 aa\n"
                                       "memory-file " << memory << "\n"
                                       "log-file " << log << "\n"
                                       "state-file " << state << "\n";
    ProgramRun run = runPreloaded(KX_PRELOAD_PROBE, dir + "/machine");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "vendor 1106 rom 55aa\n");

    // The memory file is the whole physical space, sparse: read the text buffer.
    char text[3] = {};
    int fd = open(memory.c_str(), O_RDONLY | O_LARGEFILE);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pread64(fd, text, 3, 0xB8000), 3);
    close(fd);
    unlink(memory.c_str());
    EXPECT_EQ(std::string(text, 3), std::string("H\0i", 3)) << "the text buffer in physical memory";
    EXPECT_EQ(slurp(log), "port out 2 0x3d4 0xf0e\n"
                          "port out 4 0xcf8 0x80000000\n"
                          "port in 4 0xcfc 0x6911106\n");
    std::string dump = slurp(state);
    EXPECT_NE(dump.find("[vga]"), std::string::npos) << dump;
    // CRTC index 0x0E (cursor location high) holds 0x0F.
    size_t crtc = dump.find("\ncrtc ");
    ASSERT_NE(crtc, std::string::npos) << dump;
    EXPECT_EQ(dump.substr(crtc + 6 + 3 * 0x0E, 2), "0f") << dump.substr(crtc, 80);
}

TEST(Preload, ABadDescriptionEndsTheProgramWithStatus99)
{
    std::string dir = kxtest::tempDir();
    std::ofstream(dir + "/machine") << "no-such-device\n";
    ProgramRun run = runPreloaded(KX_PRELOAD_PROBE, dir + "/machine");
    EXPECT_EQ(run.status, 99);
    EXPECT_NE(run.out.find("kxsim: machine description: line 1 (no-such-device): unknown device type"),
              std::string::npos)
        << run.out;
}

} // namespace
