// The visual tests of a graphics mode, judged by eye: a line pattern, page
// flipping with the frame rate, hardware stereo, palette programming with
// a fade and the wide DAC; and the series that runs them for a mode.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "conio.h"
#include "drawing.h"
#include "drvconform.h"
#include "pmhost.h"

namespace {

// Judged by eye, these tests draw through the shared draw state, which supplies the mode's size,
// colours, page count and text position. The tests with C linkage return the key that ended them,
// or 0 or -1 where the mode or device lacks what they need, so a caller can tell a skipped test
// from a finished one. The two animated tests share one cycle: draw a page, show it, then poll the
// keyboard through keyEndsLoop. The palette tests load their own colours and put defaultPalette
// back before they return.
int bitsPerPixel() { return draw.modeInfo.bitsPerPixel; }

const char *memoryModel() { return isLinearMode() ? "Linear" : "Banked"; }

void lineIn(uint32_t colour, int x1, int y1, int x2, int y2)
{
    // The foreground colour is shared state and stays set after the line is drawn, so later
    // drawing that relies on it must set its own.
    setForegroundColor(colour);
    drawLine(x1, y1, x2, y2);
}

void drawBorder(uint32_t colour)
{
    lineIn(colour, 0, 0, draw.maxX, 0);
    lineIn(colour, 0, 0, 0, draw.maxY);
    lineIn(colour, draw.maxX, 0, draw.maxX, draw.maxY);
    lineIn(colour, 0, draw.maxY, draw.maxX, draw.maxY);
}

void textAt(int x, int y, uint32_t colour, const char *format, ...) __attribute__((format(printf, 4, 5)));
void textAt(int x, int y, uint32_t colour, const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Text longer than 255 characters is cut, not overrun.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    drawText(x, y, buffer, colour);
}

const char *flipText(int flipMode)
{
    switch (flipMode) {
    case FLIP_TRIPLE:
        return "Triple buffering - should be no flicker";
    case FLIP_DOUBLE:
        return "Double buffering - should be no flicker";
    default:
        return "Page flipping (no wait) - may flicker";
    }
}

bool tripleBuffered() { return (draw.modeInfo.attributes & GA_ATTR_TRIPLEBUFFER) != 0; }

// A waiting key of the animated tests: 'v' steps the flip mode (1, 0, 2
// with triple buffering, else 1, 2); any other key ends the test.
bool keyEndsLoop(int &key, int &flipMode)
{
    if (!PM_keyWaiting())
        return false;
    key = PM_readKey();
    if (key != 'v' && key != 'V')
        return true;
    --flipMode;
    // Without triple buffering the step down from 1 reaches 0 and wraps at once; with it, 0 is a
    // valid mode and only -1 wraps.
    if (tripleBuffered() ? flipMode < 0 : flipMode <= 0)
        flipMode = FLIP_NO_WAIT;
    return false;
}

// The next value of a bouncing line end.
void bounce(int &value, int &step, int max)
{
    value += step;
    if (value > max) {
        value = max - 2;
        step = -2;
    } else if (value < 0) {
        value = 2;
        step = 2;
    }
}

// Page 0 drawn and shown, as every test leaves the screen.
void backToPageZero()
{
    setDrawPage(0);
    setDisplayPage(0, FLIP_NO_WAIT);
}

// Both driver entries must be present, as a mode may claim stereo while the table has a null
// pointer.
bool hasStereoEntries()
{
    return draw.driverTable->SetStereoMode && draw.driverTable->MoveStereoDisplayStart;
}

} // namespace

extern "C" {

void drawPattern(uint32_t colour)
{
    int cx = draw.maxX / 2, cy = draw.maxY / 2;
    // From 0x7FFF up, colours are packed from components and every edge pixel gets a line; below
    // that they are palette indexes and every fifth pixel does.
    if (draw.maxColor > 0x7FFE) {
        // The fan's lines pass their colour as the optional word; the
        // entry takes the four ends.
        for (int x = 0; x < draw.maxX; ++x) {
            // The ramp runs from 0 to just under 255: with maxX 639, x 320 gives 127 and the last
            // x, 638, gives 254.
            uint8_t v = static_cast<uint8_t>(255 * x / draw.maxX);
            lineIn(rgbColor(v, 0, 0), cx, cy, x, 0);
            lineIn(rgbColor(0, v, 0), cx, cy, x, draw.maxY);
        }
        for (int y = 0; y < draw.maxY; ++y) {
            uint8_t v = static_cast<uint8_t>(255 * y / draw.maxY);
            lineIn(rgbColor(v, 0, 255 - v), cx, cy, 0, y);
            lineIn(rgbColor(0, 255 - v, v), cx, cy, draw.maxX, y);
        }
    } else {
        // The remainder keeps indexes below maxColor. The offsets 0 to 3 give each edge its own
        // set: with maxColor 15 and steps of 5, the top uses 0, 5, 10 and the bottom 1, 6, 11.
        uint32_t m = draw.maxColor;
        for (int x = 0; x < draw.maxX; x += 5) {
            lineIn(static_cast<uint32_t>(x) % m, cx, cy, x, 0);
            lineIn(static_cast<uint32_t>(x + 1) % m, cx, cy, x, draw.maxY);
        }
        for (int y = 0; y < draw.maxY; y += 5) {
            lineIn(static_cast<uint32_t>(y + 2) % m, cx, cy, 0, y);
            lineIn(static_cast<uint32_t>(y + 3) % m, cx, cy, draw.maxX, y);
        }
    }
    drawBorder(colour);
}

int drawingTest(uint32_t)
{
    drawPattern(draw.defaultColor);
    // Narrow modes get just the mode line and the prompt, as the longer lines need the width.
    if (draw.maxX > 512) {
        setTextPos(80, 80);
        gprintf("Drawing test");
        draw.textY += 16;
        showModeLine();
        gprintf("Maximum x: %d, Maximum y: %d, BytesPerLine %ld, Pages: %d", draw.maxX, draw.maxY,
                static_cast<long>(draw.bytesPerLine), draw.maxPage + 1);
        draw.textY += 16;
        gprintf("You should see a colorful pattern of lines on the screen");
    } else {
        setTextPos(8, 40);
        showModeLine();
    }
    gprintf("Press any key to continue");
    draw.textY += 16;
    return PM_readKey();
}

int pageFlipTest(void)
{
    if (draw.maxPage <= 0 || !(draw.modeInfo.attributes & GA_ATTR_MULTIBUFFER))
        return 0;
    uint32_t fps10 = 0, tPrev = 0;
    // drawPage starts one ahead of visiblePage and both advance by one each turn, so the page
    // shown is the one just drawn. With three pages the order is 1, 2, 0.
    int flipMode = FLIP_DOUBLE, key = 0, visiblePage = 0, drawPage = 1;
    setDrawPage(1);
    setDisplayPage(0, FLIP_DOUBLE);
    int lineX = 0, lineY = draw.maxY, stepX = 2, stepY = -2;
    uint32_t lineColour = draw.maxColor > 255 ? draw.defaultColor : 15;
    int pages = draw.maxPage + 1;
    TIMER_start();
    for (;;) {
        setDrawPage(drawPage);
        clearScreen(0);
        setTextPos(4, 4);
        gprintf("%3d.%d fps", static_cast<int>(fps10 / 10), static_cast<int>(fps10 % 10));
        int x0 = draw.maxX <= 360 ? 8 : 80;
        textAt(x0, 60, draw.defaultColor, "%d x %d %d bit %s", draw.maxX + 1, draw.maxY + 1, bitsPerPixel(),
               memoryModel());
        textAt(x0, 80, draw.defaultColor, "%s", flipText(flipMode));
        textAt(x0, 100, draw.defaultColor, "Page %d of %d", drawPage + 1, pages);
        // The ends mirror each other through the screen's centre, so both lines turn about it as
        // lineX and lineY bounce.
        lineIn(lineColour, lineX, 0, draw.maxX - lineX, draw.maxY);
        lineIn(lineColour, 0, draw.maxY - lineY, draw.maxX, lineY);
        drawBorder(draw.defaultColor);
        visiblePage = (visiblePage + 1) % pages;
        setDisplayPage(visiblePage, flipMode);
        drawPage = (drawPage + 1) % pages;
        bounce(lineX, stepX, draw.maxX);
        bounce(lineY, stepY, draw.maxY);
        // The rate is taken once per round of pages, when drawPage wraps to 0.
        if (drawPage == 0) {
            uint32_t t = TIMER_lap();
            // A cycle too short for the timer to see keeps the last rate.
            if (t != tPrev)
                fps10 = (10000000u / (t - tPrev)) * static_cast<uint32_t>(pages);
            tPrev = t;
        }
        if (keyEndsLoop(key, flipMode))
            break;
    }
    TIMER_stop();
    backToPageZero();
    return key;
}

int stereoTest(void)
{
    if (draw.maxPage <= 0 || !(draw.modeInfo.attributes & GA_ATTR_STEREO) || !hasStereoEntries()) {
        backToPageZero();
        return 0;
    }
    int key = 0, flipMode = FLIP_DOUBLE;
    // Each buffer holds a left and a right image, so double buffering takes four pages; with
    // fewer, the one buffer is both drawn and shown.
    int buffers = draw.maxPage + 1 >= 4 ? 2 : 1;
    int displayBuffer = 0, drawBuffer = buffers == 2 ? 1 : 0;
    stereoOn();
    setDrawPage(drawBuffer);
    setDisplayPage(displayBuffer, flipMode);
    for (;;) {
        static const int kEyes[2] = {0, RIGHT_EYE_PAGE};
        for (int eye : kEyes) {
            // The right eye's image is chosen by a flag joined to the buffer number, so both eyes
            // are drawn before the buffer is shown.
            setDrawPage(drawBuffer | eye);
            clearScreen(0);
            drawPattern(draw.defaultColor);
            setTextPos(4, 4);
            bool narrow = draw.maxX <= 360;
            int x0 = narrow ? 8 : 80, xRight = narrow ? 68 : 120;
            textAt(x0, 60, draw.defaultColor, "%d x %d %d bit Hardware Stereo", draw.maxX + 1, draw.maxY + 1,
                   bitsPerPixel());
            textAt(x0, 80, draw.defaultColor, "%s", flipText(flipMode));
            textAt(x0, 100, draw.defaultColor, "Page %d of %d", drawBuffer + 1, buffers);
            if (eye)
                drawText(xRight, 120, "RIGHT", draw.defaultColor);
            else
                drawText(x0, 120, "LEFT", draw.defaultColor);
        }
        if (buffers == 2) {
            displayBuffer ^= 1;
            setDisplayPage(displayBuffer, flipMode);
            drawBuffer ^= 1;
        } else {
            setDisplayPage(displayBuffer, FLIP_NO_WAIT);
            // With a single buffer, redrawing would happen in view, so the picture is held until a
            // key arrives. The key is left unread for keyEndsLoop.
            while (!PM_keyWaiting()) {
            }
        }
        if (keyEndsLoop(key, flipMode))
            break;
    }
    stereoOff();
    backToPageZero();
    return key;
}

int paletteTest(void)
{
    clearScreen(0);
    drawPattern(63);
    int x = draw.maxX > 360 ? 80 : 40, y = x;
    textAt(x, y, 63, "%d x %d %d bit %s", draw.maxX + 1, draw.maxY + 1, bitsPerPixel(), memoryModel());
    drawText(x, y + 16, "Palette programming test", 63);
    drawText(x, y + 32, "Hit a key to fade palette", 63);
    GA_paletteEntry ramp[256], work[256];
    memset(ramp, 0, sizeof ramp);
    // Four ramps of 64 entries: grey, red, green, blue. Entry 63 is the brightest grey, 252 in
    // each component, which is why the pattern and text use colour 63.
    for (int i = 0; i < 64; ++i) {
        uint8_t v = static_cast<uint8_t>(4 * i);
        ramp[i].red = ramp[i].green = ramp[i].blue = v;
        ramp[64 + i].red = v;
        ramp[128 + i].green = v;
        ramp[192 + i].blue = v;
    }
    memcpy(work, ramp, sizeof work);
    loadPalette(ramp, 256, 0, 0);
    int key = PM_readKey();
    // Escape, N and F skip the fade and are returned as they are.
    if (key != KEY_ESCAPE && key != 'N' && key != 'n' && key != 'F' && key != 'f') {
        bool stopped = false;
        for (int i = 63; i >= 0 && !stopped; --i) {
            // Each step starts from the full ramp, not from the last result, so rounding does not
            // build up. The level falls from 252 to 0, then climbs back.
            fadePalette(work, ramp, 256, 0, 4 * i);
            loadPalette(work, 256, 0, 1);
            stopped = PM_keyWaiting() != 0;
        }
        for (int i = 0; i <= 63 && !stopped; ++i) {
            fadePalette(work, ramp, 256, 0, 4 * i);
            loadPalette(work, 256, 0, 1);
            stopped = PM_keyWaiting() != 0;
        }
        // A key that stopped the fade is still waiting and is read here; after a full fade this
        // blocks for one.
        key = PM_readKey();
    }
    loadPalette(defaultPalette, 256, 0, 0);
    return key;
}

int wideDACTest(void)
{
    if (!(draw.device->attributes & GA_ATTR_8BITDAC))
        return -1;
    GA_paletteEntry palette[256];
    memset(palette, 0, sizeof palette);
    // Steps of 4 fill 64 entries per ramp. A DAC left at six bits keeps v & 63, so 0 to 60 would
    // repeat every 16 entries, giving the four lots the text warns of.
    for (int v = 0; v <= 252; v += 4) {
        int i = v / 4;
        palette[64 + i].red = static_cast<uint8_t>(v);
        palette[128 + i].green = static_cast<uint8_t>(v);
        palette[192 + i].blue = static_cast<uint8_t>(v);
    }
    // Set after the ramps so that the text colour stays white even where its index falls inside
    // one of them.
    GA_paletteEntry &white = palette[draw.defaultColor & 0xFF];
    white.red = white.green = white.blue = 0xFF;
    loadPalette(palette, 256, 0, 0);
    clearScreen(0);
    drawBorder(draw.defaultColor);
    int x = draw.maxX > 360 ? 80 : 40, y = x;
    textAt(x, y, draw.defaultColor, "%d x %d %d bit %s", draw.maxX + 1, draw.maxY + 1, bitsPerPixel(),
           memoryModel());
    drawText(x, y + 16, "Wide DAC test", draw.defaultColor);
    y += 32;
    if (draw.maxX > 639) {
        drawText(x, y, "You should see a smooth transition of colors", draw.defaultColor);
        drawText(x, y + 16, "If the colors are broken into 4 lots, the wide DAC is not working", draw.defaultColor);
        y += 32;
    }
    for (int i = 0; i < 192; ++i) {
        // Three columns per entry: columns 0 to 2 use entry 0 of each ramp and column 191 uses
        // entry 63.
        uint32_t c = static_cast<uint32_t>(i / 3);
        lineIn(64 + c, x + i, y, x + i, y + 32);
        lineIn(128 + c, x + i, y + 32, x + i, y + 64);
        lineIn(192 + c, x + i, y + 64, x + i, y + 96);
    }
    // Keeps the low byte as a signed value, so codes from 0x80 up come back negative.
    int key = static_cast<int8_t>(PM_readKey());
    loadPalette(defaultPalette, 256, 0, 0);
    return key;
}

} // extern "C"
