// Reads back the screenshots the pbdemoaf guest case took: pbdemo -a's test
// card in each mode, drawn through the stand-in VBE/AF driver on QEMU's
// standard VGA, linear and banked.
#include <string>

#include <gtest/gtest.h>

#include "pbdemo_card.h"

TEST(PbdemoAfScreenshots, EachModeShowsTheTestCardDrawnThroughTheDriver)
{
    for (const char *mode : {"0x4111", "0x4101", "0x101"}) {
        SCOPED_TRACE(mode);
        std::string path = std::string(KX_GUEST_OUT) + "/pbdemoaf/pbdemo-" + mode + "-lines.png";
        pbdemo::expectTestCard(kxguest::readPng(path), 640, 480, 1, true);
    }
}
