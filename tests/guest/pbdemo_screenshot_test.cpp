// Reads back the screenshots the pbdemo guest case took: each mode's test
// card as QEMU shows it (the 320x200 mode with each pixel doubled), with
// the frame and line fan where pbdemo reported the kit draws lines.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "pbdemo_card.h"

namespace {

TEST(PbdemoScreenshots, EachModeShowsTheTestCard)
{
    const struct {
        const char *mode;
        int width, height, scale;
    } cases[] = {{"0x4111", 640, 480, 1}, {"0x4112", 640, 480, 1}, {"0x4142", 640, 480, 1},
                 {"0x101", 640, 480, 1},  {"0x13", 320, 200, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        std::string base = std::string(KX_GUEST_OUT) + "/pbdemo/pbdemo-" + c.mode;
        bool lines = access((base + "-lines.png").c_str(), F_OK) == 0;
        std::string path = base + (lines ? "-lines.png" : "-nolines.png");
        ASSERT_EQ(access(path.c_str(), F_OK), 0) << "no screenshot of the mode: " << path;
        pbdemo::expectTestCard(kxguest::readPng(path), c.width, c.height, c.scale, lines);
    }
}

} // namespace
