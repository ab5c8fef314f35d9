// Cursors: a known cursor reaches the hardware cursor's LoadCursorImage as
// the expected 1024 bytes with its hot spot as the origins, its position is
// the pointer relative to the frame, its colours are colormap indices at 8
// bits and RGB above, and the restore after a mode set or VT entry loads it
// all again; the software cursor keeps what lies under it.
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>

#include "scenerun.h"

using kxscenetest::callsStarting;
using kxscenetest::findCall;
using kxscenetest::runScene;
using kxscenetest::SceneResult;
using kxscenetest::SceneSettings;

namespace {

std::string hexByte(int v)
{
    const char *digits = "0123456789abcdef";
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

// A 10 x 12 cursor: an outline in the mask with an inner source cross.
const int CW = 10, CH = 12, HX = 3, HY = 5;

uint8_t maskBit(int x, int y) { return x < CW - (y % 3) ? 1 : 0; }
uint8_t sourceBit(int x, int y) { return (x == 4 || y == 6 || x == CW - 1) ? 1 : 0; }

std::string plane(bool source)
{
    std::string hex;
    for (int y = 0; y < CH; y++)
        for (int b = 0; b < 2; b++) {
            int v = 0;
            for (int i = 0; i < 8; i++) {
                int x = b * 8 + i;
                if (x < CW && (source ? sourceBit(x, y) : maskBit(x, y)))
                    v |= 0x80 >> i;
            }
            hex += hexByte(v);
        }
    return hex;
}

std::string cursorLine()
{
    std::ostringstream s;
    s << "cursor " << CW << " " << CH << " " << HX << " " << HY << " 0xffff 0 0 0 0xffff 0 " << plane(true) << " "
      << plane(false) << "\n";
    return s.str();
}

// The image the hardware gets: for each 8 pixels the mask byte, then the
// source byte with the source cleared outside the mask.
std::string expectedImage()
{
    std::string hex;
    for (int y = 0; y < 64; y++)
        for (int b = 0; b < 8; b++) {
            int m = 0, s = 0;
            for (int i = 0; i < 8; i++) {
                int x = b * 8 + i;
                if (x < CW && y < CH && maskBit(x, y)) {
                    m |= 0x80 >> i;
                    if (sourceBit(x, y))
                        s |= 0x80 >> i;
                }
            }
            hex += hexByte(m) + hexByte(s);
        }
    return hex;
}

SceneSettings settings(int bpp, bool hardware)
{
    SceneSettings s;
    s.env = {{"KXTESTDRV_HWCURSOR", hardware ? "1" : "0"}};
    s.args = "-bpp " + std::to_string(bpp);
    return s;
}

TEST(XServerCursor, HardwareCursorGetsImageHotSpotPositionAndColours)
{
    struct Case {
        int bpp;
        const char *colours; // SetCursorColors bg fg
    } cases[] = {{8, "SetCursorColors 0x8 0x7"}, {16, "SetCursorColors 0xff00 0xff0000"},
                 {32, "SetCursorColors 0xff00 0xff0000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp));
        std::string scene = std::string(c.bpp == 8 ? "colors 7 0xffff 0 0 8 0 0xffff 0\n" : "") +
                            "pointer 50 60\n" + cursorLine() + "mode next\nframe 20 10\nvt leave\npointer 70 80\n" +
                            "vt enter\n";
        SceneResult r = runScene(scene, settings(c.bpp, true));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> loads = callsStarting(r, "LoadCursorImage");
        ASSERT_GE(loads.size(), 3u) << "the cursor, then its restore after the mode set and at VT entry";
        for (const std::string &l : loads)
            EXPECT_EQ(l, "LoadCursorImage 3 5 " + expectedImage());
        int first = findCall(r, "LoadCursorImage");
        ASSERT_GE(first, 0);
        EXPECT_EQ(r.calls[size_t(first + 1)], c.colours);
        EXPECT_EQ(r.calls[size_t(first + 2)], "SetCursorPosition 50 60 3 5");
        EXPECT_EQ(r.calls[size_t(first + 3)], "ShowCursor");
        // After the frame moved to (20, 10), the position is relative to it.
        EXPECT_GE(findCall(r, "SetCursorPosition 30 50 3 5", findCall(r, "AdjustFrame 20 10")), 0);
        // While away nothing reached the cursor; at entry it was loaded,
        // coloured, placed and shown again at the pointer's new place.
        int enter = findCall(r, "EnterLeaveVT enter");
        ASSERT_GE(enter, 0);
        int load = findCall(r, "LoadCursorImage", enter);
        ASSERT_GE(load, 0);
        EXPECT_EQ(r.calls[size_t(load + 1)], c.colours);
        EXPECT_EQ(r.calls[size_t(load + 2)], "SetCursorPosition 50 70 3 5");
        EXPECT_EQ(r.calls[size_t(load + 3)], "ShowCursor");
        for (const std::string &call : r.calls)
            EXPECT_EQ(call.find("HOOK WHILE AWAY"), std::string::npos) << call;
    }
}

TEST(XServerCursor, SoftwareCursorKeepsWhatLiesUnderIt)
{
    std::string scene = "colors 7 0xffff 0 0 8 0 0xffff 0\nfill copy 0xff 1 0 0 200 150\npointer 50 60\n" +
                        cursorLine() + "dump shown\nfill copy 0xff 2 40 50 30 30\ndump over\ncursor none\ndump gone\n";
    SceneResult r = runScene(scene, settings(8, false));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(callsStarting(r, "LoadCursorImage").empty());
    const std::vector<uint8_t> &shown = r.dumps["shown"], &over = r.dumps["over"], &gone = r.dumps["gone"];
    ASSERT_EQ(shown.size(), size_t(200 * 150));
    for (int y = 0; y < 150; y++)
        for (int x = 0; x < 200; x++) {
            int cx = x - (50 - HX), cy = y - (60 - HY);
            bool inCursor = cx >= 0 && cx < CW && cy >= 0 && cy < CH && maskBit(cx, cy);
            uint8_t cursorPixel = inCursor ? (sourceBit(cx, cy) ? 7 : 8) : 0;
            bool inFill = x >= 40 && x < 70 && y >= 50 && y < 80;
            size_t at = size_t(y * 200 + x);
            ASSERT_EQ(shown[at], inCursor ? cursorPixel : 1) << x << "," << y;
            ASSERT_EQ(over[at], inCursor ? cursorPixel : (inFill ? 2 : 1)) << x << "," << y;
            ASSERT_EQ(gone[at], inFill ? 2 : 1) << x << "," << y;
        }
}

} // namespace
