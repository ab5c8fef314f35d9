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

// gtf 640 480 60, and 320x240 double-scanned (vertical values in scan lines).
const DBX_crtcRecord kTimings[] = {
    {640, 480, {800, 656, 720, 497, 481, 484, 23860000u, 6000, GA_CRTC_NEG_HSYNC}},
    {320, 240, {400, 328, 376, 525, 490, 492, 12600000u, 6000,
                GA_CRTC_DOUBLESCAN | GA_CRTC_NEG_HSYNC | GA_CRTC_NEG_VSYNC}},
};

// Matches both dimensions exactly. The result points into the constant table, so it stays valid
// for the whole run; null means the resolution is not offered.
const DBX_crtcRecord *timingOf(int32_t x, int32_t y)
{
    for (const DBX_crtcRecord &t : kTimings) {
        if (t.xResolution == x && t.yResolution == y)
            return &t;
    }
    return nullptr;
}

// Stands in for the host's list of refresh rates: a resolution in kTimings gets the single rate
// 60, the one modeSet asks for, and the list ends in -1. The return value counts the rates without
// that end mark; it is 0 for an unknown resolution or no room.
KX_MODULE_CALLBACK int32_t listRates(int32_t x, int32_t y, const DBX_monitorRecord *, uint32_t, int32_t maxCount,
                                     int32_t *rates)
{
    if (!timingOf(x, y) || maxCount < 1)
        return 0;
    rates[0] = 60;
    rates[1] = -1;
    return 1;
}

// The refresh rate asked for is ignored, since the table has one timing per resolution. When there
// is no match, out is left untouched and 0 is returned.
KX_MODULE_CALLBACK int32_t findTiming(int32_t x, int32_t y, int32_t, const DBX_monitorRecord *, uint32_t,
                                      DBX_crtcRecord *out)
{
    const DBX_crtcRecord *t = timingOf(x, y);
    if (!t)
        return 0;
    *out = *t;
    return 1;
}

// The 8-bit palette of the loading library: index 7 red, 255 white.
struct Palettes {
    // Entries not set below stay zero, which is black. The driver header is given pointers to
    // these arrays, so they live in a static object that outlasts each started driver.
    GA_paletteEntry p64[64] = {}, p256[256] = {};
    Palettes()
    {
        // An entry holds blue first and red third, so this one is pure red.
        p256[7] = GA_paletteEntry{0x00, 0x00, 0xFF, 0};
        p256[255] = GA_paletteEntry{0xFF, 0xFF, 0xFF, 0};
    }
} palettes;

// A cross through the hot spot in the foreground colour and a 2x2 block
// of background below and right of it; everything else transparent.
enum class Kind { Transparent, Foreground, Background };
// The two coordinates differ and lie off the middle of the 64x64 image, so swapped axes or a
// centred cursor would show up as wrong pixels.
const int kHotX = 9, kHotY = 13;
// Serves both to build the cursor and to judge the scanned-out image. The arms of the cross have
// no end here, so a caller must check that col and row lie within 0-63 before asking. The
// background block covers columns 11-12 and rows 15-16.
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
            // The leftmost pixel of a byte is its top bit, and a row takes 8 bytes: column 9 of
            // row 0 is bit 0x40 of byte 1.
            uint8_t bit = static_cast<uint8_t>(0x80 >> (col % 8));
            Kind k = patternAt(col, row);
            // The mask bit makes a pixel visible and the colour bit picks the foreground.
            // Background has the mask bit alone; transparent has neither and relies on the image
            // starting zeroed.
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

// Expects three bytes a pixel in red, green, blue order with no padding between lines. Nothing is
// range-checked, so x and y must lie inside the image.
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
        expectNoCardErrors();
    }

    // A started card of the description with a linear mode set.
    void setMode(const std::string &virge, uint32_t mode)
    {
        configureMachine(virge);
        DriverRecords records = defaultRecords();
        // The timing callbacks have to be in the records before initDriver receives them, as the
        // mode set depends on the two resolutions they offer.
        records.timing.ListRefreshRates = listRates;
        records.timing.FindTiming = findTiming;
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/kxcursor.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        h_ = initDriver(std::string(dir) + "/", records);
        // A failed ASSERT returns from setMode only; the calling test runs on.
        ASSERT_NE(h_, nullptr) << virge;
        mapWindows(h_);
        // The palettes are in the header before InitHardware and the first mode set; the 8-bit
        // cases need index 7 to show as red.
        h_->palette64 = palettes.p64;
        h_->palette256 = palettes.p256;
        ASSERT_EQ(h_->InitHardware(), GA_INIT_OK) << virge;
        init_ = static_cast<GA_initTable *>(h_->GetFunctionGroup(GA_GROUP_INIT, 0));
        cursor_ = static_cast<GA_cursorTable *>(h_->GetFunctionGroup(GA_GROUP_CURSOR, 0));
        ASSERT_NE(init_, nullptr);
        ASSERT_NE(cursor_, nullptr);
        modeSet(mode);
    }
    void modeSet(uint32_t mode)
    {
        // The outputs start at -1, so a value that the call does not fill in cannot pass for a
        // real size; with such a width or height fillScreen writes nothing.
        int32_t vx = -1, vy = -1, size = -1;
        bytesPerLine_ = -1;
        ASSERT_EQ(init_->SetVideoMode(mode | GA_MODE_LINEAR, &vx, &vy, &bytesPerLine_, &size, 60, nullptr), 0)
            << std::hex << mode;
        width_ = vx;
        height_ = vy;
    }
    // The size of the vector is the number of bytes per pixel. Lines are stepped by bytesPerLine_,
    // as the pitch may exceed the visible width; any padding is left alone.
    void fillScreen(const std::vector<uint8_t> &pixel)
    {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                memcpy(h_->linearMap + y * bytesPerLine_ + x * pixel.size(), pixel.data(), pixel.size());
    }

    GA_deviceHeader *h_ = nullptr;
    GA_initTable *init_ = nullptr;
    GA_cursorTable *cursor_ = nullptr;
    int32_t bytesPerLine_ = 0, width_ = 0, height_ = 0;
};

} // namespace

TEST_F(CursorScanOut, HotSpotAtThePointerInEveryPixelFormatAndAtTheEdges)
{
    // Multi-byte pixels are stored low byte first: {0x00, 0x7C} is 0x7C00, full red in 5-5-5, and
    // {0x00, 0xF8} is 0xF800, full red in 5-6-5. The 8-bit modes use palette index 7.
    struct Case {
        const char *virge;
        uint32_t mode;
        std::vector<uint8_t> red; // a screen pixel that shows ff0000
        int scans;                // scan lines of an image line
    } cases[] = {
        {"chip=dx", 0x101, {0x07}, 1},
        {"chip=dx", 0x110, {0x00, 0x7C}, 1},
        {"chip=dx", 0x111, {0x00, 0xF8}, 1},
        {"chip=dx", 0x112, {0x00, 0x00, 0xFF}, 1}, // the streams processor
        {"chip=dx", 0x1B0, {0x00, 0x00, 0xFF, 0x00}, 1},
        {"chip=dx", 0x1F8, {0x07}, 2}, // double-scanned: the cursor counts scan lines
        {"chip=virge", 0x111, {0x00, 0xF8}, 1},
        {"chip=vx memory=8M", 0x101, {0x07}, 1},
        {"chip=vx memory=8M", 0x110, {0x00, 0x7C}, 1},
        {"chip=vx memory=8M", 0x112, {0x00, 0x00, 0xFF}, 1},
        {"chip=gx2", 0x101, {0x07}, 1}, // colours as RGB
        {"chip=gx2", 0x111, {0x00, 0xF8}, 1},
        {"chip=gx2", 0x1B0, {0x00, 0x00, 0xFF, 0x00}, 1},
    };
    const GA_paletteEntry white = {0xFF, 0xFF, 0xFF, 0}, black = {0x00, 0x00, 0x00, 0};
    for (const Case &c : cases) {
        char mode[16];
        snprintf(mode, sizeof mode, "0x%x", c.mode);
        std::string what = std::string(c.virge) + " mode " + mode;
        setMode(c.virge, c.mode);
        fillScreen(c.red);
        GA_cursorImage image = crossCursor();
        cursor_->SetCursorImage(&image);
        cursor_->SetCursorPalette(&white, &black);
        cursor_->SetCursorVisible(1);

        const int w = width_, hgt = height_;
        // A pointer at 0,0 puts the cursor's corner at -9,-13 and cuts off its left and top;
        // w-1,hgt-1 leaves only the part up to the hot spot; kHotX,kHotY puts the corner exactly
        // at the screen's origin.
        const int pointers[][2] = {{w / 2, hgt / 2}, {0, 0},     {3, 5},           {w - 1, hgt - 1},
                                   {w - 4, 2},       {1, hgt - 2}, {kHotX, kHotY}};
        for (const auto &pointer : pointers) {
            int px = pointer[0], py = pointer[1];
            std::string at = what + " pointer " + std::to_string(px) + "," + std::to_string(py);
            cursor_->MoveCursor(px, py);
            unsigned iw = 0, ih = 0;
            std::vector<uint8_t> rgb = kxsim::VirgeDisplay::of(card())->image(iw, ih);
            // The size is asserted before any pixel is read, because rgbAt indexes by it without a
            // check.
            ASSERT_EQ(int(iw), w) << at;
            ASSERT_EQ(int(ih), hgt) << at;
            EXPECT_EQ(rgbAt(rgb, iw, px, py), "ffffff") << at << ": the hot spot";
            int wrong = 0;
            std::string first;
            for (int y = 0; y < hgt; ++y) {
                for (int x = 0; x < w; ++x) {
                    // An image line shows the first of its scan lines.
                    int col = x - px + kHotX, row = c.scans * (y - py) + kHotY;
                    // With two scans per image line, the line below the pointer shows row 15 and
                    // the next one row 17, so the background block is one image line high there.
                    Kind k = col >= 0 && col < 64 && row >= 0 && row < 64 ? patternAt(col, row) : Kind::Transparent;
                    const char *want = k == Kind::Foreground ? "ffffff" : k == Kind::Background ? "000000" : "ff0000";
                    std::string got = rgbAt(rgb, iw, x, y);
                    // The count goes up only on a mismatch, and the text is kept for the first one
                    // alone, so that a shifted cursor gives one message per pointer instead of
                    // thousands.
                    if (got != want && wrong++ == 0)
                        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") shows " + got + ", expected " +
                                want;
                }
            }
            EXPECT_EQ(wrong, 0) << at << ": " << wrong << " pixels differ, first " << first;
        }
    }
}

// A mode set turns the cursor off and keeps what the host set: the next
// image shows it again where it was asked to be.
TEST_F(CursorScanOut, ModeSetTurnsTheCursorOffUntilTheHostShowsItAgain)
{
    const GA_paletteEntry white = {0xFF, 0xFF, 0xFF, 0}, black = {0x00, 0x00, 0x00, 0};
    setMode("chip=dx", 0x101);
    GA_cursorImage image = crossCursor();
    cursor_->SetCursorImage(&image);
    cursor_->SetCursorPalette(&white, &black);
    cursor_->SetCursorVisible(1);
    // This sets the mode on the driver already running, not through setMode, which would start a
    // new one and lose the cursor state under test.
    modeSet(0x111);
    EXPECT_EQ(card().crtc(0x45) & 1, 0) << "CR45 bit 0 after the mode set";
    // The depth has changed to 16 bits, so red is now 0xF800 and the screen must be filled anew.
    fillScreen({0x00, 0xF8});
    cursor_->SetCursorPalette(&white, &black);
    // Neither the palette nor the move may turn the cursor back on, so the pixel at the pointer
    // must still be the red of the screen.
    cursor_->MoveCursor(100, 100);
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb = kxsim::VirgeDisplay::of(card())->image(w, h);
    EXPECT_EQ(rgbAt(rgb, w, 100, 100), "ff0000") << "no cursor after the mode set";
    // SetCursorVisible is not called again: the image alone must bring the cursor back, from the
    // visibility asked for before the mode set.
    cursor_->SetCursorImage(&image);
    EXPECT_EQ(card().crtc(0x45) & 1, 1) << "the new image with the kept visibility";
    cursor_->MoveCursor(100, 100);
    rgb = kxsim::VirgeDisplay::of(card())->image(w, h);
    EXPECT_EQ(rgbAt(rgb, w, 100, 100), "ffffff");
    // Two pixels right of and below the hot spot is column 11, row 15 of the image, the first
    // pixel of the background block.
    EXPECT_EQ(rgbAt(rgb, w, 102, 102), "000000");
}
