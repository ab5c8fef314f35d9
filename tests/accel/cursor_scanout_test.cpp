// The hardware cursor in the scan-out image: accelmod sets a mode, loads a
// cursor and moves it; the image the simulated card scans out must show
// the cursor's hot spot exactly at the pointer, the rest of the cursor
// around it, clipped at the screen's edges, in every pixel format.
#include <gtest/gtest.h>
#include <string.h>

#include "harness.h"
#include "hostcall.h"
#include "kxsim/virgedisplay.h"

using namespace kxaccel;

namespace {

// gtf 640 480 60
const DBX_crtcRecord kTiming = {640, 480, {800, 656, 720, 497, 481, 484, 23860000u, 6000, GA_CRTC_NEG_HSYNC}};

KX_MODULE_CALLBACK int32_t listRates(int32_t x, int32_t y, const DBX_monitorRecord *, uint32_t, int32_t maxCount,
                                     int32_t *rates)
{
    if (x != kTiming.xResolution || y != kTiming.yResolution || maxCount < 1)
        return 0;
    rates[0] = 60;
    rates[1] = -1;
    return 1;
}

KX_MODULE_CALLBACK int32_t findTiming(int32_t x, int32_t y, int32_t, const DBX_monitorRecord *, uint32_t,
                                      DBX_crtcRecord *out)
{
    if (x != kTiming.xResolution || y != kTiming.yResolution)
        return 0;
    *out = kTiming;
    return 1;
}

// The 8-bit palette of the loading library: index 7 red, 255 white.
struct Palettes {
    GA_paletteEntry p64[64] = {}, p256[256] = {};
    Palettes()
    {
        p256[7] = GA_paletteEntry{0x00, 0x00, 0xFF, 0};
        p256[255] = GA_paletteEntry{0xFF, 0xFF, 0xFF, 0};
    }
} palettes;

// A cross through the hot spot in the foreground colour and a 2x2 block
// of background below and right of it; everything else transparent.
enum class Kind { Transparent, Foreground, Background };
const int kHotX = 9, kHotY = 13;
Kind patternAt(int col, int row)
{
    if (col == kHotX || row == kHotY)
        return Kind::Foreground;
    if ((col == kHotX + 2 || col == kHotX + 3) && (row == kHotY + 2 || row == kHotY + 3))
        return Kind::Background;
    return Kind::Transparent;
}

GA_cursorImage crossCursor()
{
    GA_cursorImage image{};
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 64; ++col) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (col % 8));
            Kind k = patternAt(col, row);
            if (k != Kind::Transparent)
                image.maskPlane[row * 8 + col / 8] |= bit;
            if (k == Kind::Foreground)
                image.colorPlane[row * 8 + col / 8] |= bit;
        }
    }
    image.hotX = kHotX;
    image.hotY = kHotY;
    return image;
}

std::string rgbAt(const std::vector<uint8_t> &rgb, unsigned width, unsigned x, unsigned y)
{
    char text[16];
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

class CursorScanOut : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::string &e : kxsim::machine().takeErrors())
            ADD_FAILURE() << "the card refused an access: " << e;
    }
};

} // namespace

TEST_F(CursorScanOut, HotSpotAtThePointerInEveryPixelFormatAndAtTheEdges)
{
    struct Case {
        const char *virge;
        uint32_t mode;
        std::vector<uint8_t> red; // a screen pixel that shows ff0000
    } cases[] = {
        {"chip=dx", 0x101, {0x07}},
        {"chip=dx", 0x110, {0x00, 0x7C}},
        {"chip=dx", 0x111, {0x00, 0xF8}},
        {"chip=dx", 0x112, {0x00, 0x00, 0xFF}}, // the streams processor
        {"chip=dx", 0x1B0, {0x00, 0x00, 0xFF, 0x00}},
        {"chip=virge", 0x111, {0x00, 0xF8}},
        {"chip=vx memory=8M", 0x101, {0x07}},
        {"chip=vx memory=8M", 0x110, {0x00, 0x7C}},
        {"chip=vx memory=8M", 0x112, {0x00, 0x00, 0xFF}},
        {"chip=gx2", 0x101, {0x07}}, // colours as RGB
        {"chip=gx2", 0x111, {0x00, 0xF8}},
        {"chip=gx2", 0x1B0, {0x00, 0x00, 0xFF, 0x00}},
    };
    const int pointers[][2] = {{320, 240}, {0, 0}, {3, 5}, {639, 479}, {636, 2}, {1, 478}, {kHotX, kHotY}};
    const GA_paletteEntry white = {0xFF, 0xFF, 0xFF, 0}, black = {0x00, 0x00, 0x00, 0};
    for (const Case &c : cases) {
        char mode[16];
        snprintf(mode, sizeof mode, "0x%x", c.mode);
        std::string what = std::string(c.virge) + " mode " + mode;
        configureMachine(c.virge);
        DriverRecords records = defaultRecords();
        records.timing.ListRefreshRates = listRates;
        records.timing.FindTiming = findTiming;
        char dir[] = "/tmp/kxcursor.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        GA_deviceHeader *h = initDriver(std::string(dir) + "/", records);
        ASSERT_NE(h, nullptr) << what;
        mapWindows(h);
        h->palette64 = palettes.p64;
        h->palette256 = palettes.p256;
        ASSERT_EQ(h->InitHardware(), GA_INIT_OK) << what;
        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        auto *cursor = static_cast<GA_cursorTable *>(h->GetFunctionGroup(GA_GROUP_CURSOR, 0));
        ASSERT_NE(init, nullptr);
        ASSERT_NE(cursor, nullptr);
        int32_t vx = -1, vy = -1, bpl = -1, size = -1;
        ASSERT_EQ(init->SetVideoMode(c.mode | GA_MODE_LINEAR, &vx, &vy, &bpl, &size, 60, nullptr), 0) << what;

        // A red screen, then the cursor.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                memcpy(h->linearMap + y * bpl + x * c.red.size(), c.red.data(), c.red.size());
        GA_cursorImage image = crossCursor();
        cursor->SetCursorImage(&image);
        cursor->SetCursorPalette(&white, &black);
        cursor->SetCursorVisible(1);

        for (const auto &pointer : pointers) {
            int px = pointer[0], py = pointer[1];
            std::string at = what + " pointer " + std::to_string(px) + "," + std::to_string(py);
            cursor->MoveCursor(px, py);
            unsigned w = 0, hgt = 0;
            std::vector<uint8_t> rgb = kxsim::VirgeDisplay::of(card())->image(w, hgt);
            ASSERT_EQ(w, 640u) << at;
            ASSERT_EQ(hgt, 480u) << at;
            EXPECT_EQ(rgbAt(rgb, w, px, py), "ffffff") << at << ": the hot spot";
            int wrong = 0;
            std::string first;
            for (int y = 0; y < 480; ++y) {
                for (int x = 0; x < 640; ++x) {
                    int col = x - px + kHotX, row = y - py + kHotY;
                    Kind k = col >= 0 && col < 64 && row >= 0 && row < 64 ? patternAt(col, row) : Kind::Transparent;
                    const char *want = k == Kind::Foreground ? "ffffff" : k == Kind::Background ? "000000" : "ff0000";
                    std::string got = rgbAt(rgb, w, x, y);
                    if (got != want && wrong++ == 0)
                        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") shows " + got + ", expected " +
                                want;
                }
            }
            EXPECT_EQ(wrong, 0) << at << ": " << wrong << " pixels differ, first " << first;
        }
    }
}
