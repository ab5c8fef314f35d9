// vbeinfo in the guest (QEMU's standard VGA and its video BIOS) and on the
// simulated PC (the same ROM in the simulated standard VGA) lists the same
// controller and the same modes; only the framebuffer's address differs,
// each the one its PCI BIOS gave the card.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"

namespace {

struct Listing {
    std::vector<std::string> lines; // the linear base as "linear BASE"
    std::set<std::string> bases;
};

// vbeinfo's lines out of a text, from "VBE version" to the last mode line.
Listing listing(const std::string &text)
{
    static const std::regex base("linear (0x[0-9a-f]{8})$");
    Listing l;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 12, "VBE version ") == 0)
            inside = true;
        if (!inside)
            continue;
        if (line.compare(0, 2, "0x") != 0 && l.lines.size() >= 4)
            break;
        std::smatch m;
        if (std::regex_search(line, m, base)) {
            l.bases.insert(m[1]);
            line = std::regex_replace(line, base, "linear BASE");
        }
        l.lines.push_back(line);
    }
    return l;
}

TEST(VbeInfoGuest, TheGuestAndTheSimulatedPcListTheSameModes)
{
    std::ifstream log(KX_GUEST_OUT "/realmode/serial.log");
    ASSERT_TRUE(log) << "no serial log of the realmode guest case";
    std::stringstream text;
    text << log.rdbuf();
    Listing guest = listing(text.str());

    kxtest::ChildRun run = kxtest::runProgram("KXSIM_MACHINE='" KX_SOURCE_DIR "/tests/sim/machines/stdvga.txt' "
                                              "LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_VBEINFO "'");
    ASSERT_EQ(run.status, 0) << run.err;
    Listing simulated = listing(run.out);

    ASSERT_GT(simulated.lines.size(), 10u);
    EXPECT_EQ(guest.lines, simulated.lines);
    EXPECT_EQ(simulated.bases, std::set<std::string>{"0xe0000000"});
    EXPECT_EQ(guest.bases.size(), 1u) << "one framebuffer in the guest";
}

} // namespace
