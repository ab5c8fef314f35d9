// The 2D acceleration catalogue that follows the visual tests in
// accelerated linear modes (and in every linear mode with -e). Each test
// clears the screen, names itself in a bar at the bottom, draws a fixed
// picture through the draw table and waits for a key. A test whose render
// entry the driver lacks is skipped (unless -e), and a mix the driver's mix
// map marks -1 is left out.
#include <stdio.h>
#include <string.h>

#include "conio.h"
#include "drawing.h"
#include "drvconform.h"
#include "pmhost.h"

extern "C" {

// Draws a series of fixed pictures through the draw table so that a person can judge a graphics
// driver's acceleration by eye. runAccelTests sets the shared colours and the mix map, then walks
// kCatalogue, running each test with the replace mix, the other mixes the driver offers and, for
// the image tests, a clip rectangle; the blit and cursor tests follow. A test returns the key that
// ended it, or 0 when it was skipped, and Escape stops the catalogue. The tests share the global
// draw state, pattern slot 0 and colorPatternBuf, so each one sets its mix itself and some depend
// on what ran before.
uint32_t blackColor, whiteColor;
const GA_mixMap *mixMap;
// Eight by eight pixels packed at the mode's pixel size, rewritten by makeColorPattern. The
// scan-list and trapezoid tests load it as the last such call left it.
GA_colorPattern colorPatternBuf;
// The same 60 bytes as testImage, with the bits of each byte in the opposite order for the
// LSB-first routines.
uint8_t reversedImage[60];

const GA_monoPattern testMonoPattern = {{0xF8, 0x74, 0x22, 0x47, 0x8F, 0x17, 0x22, 0x71}};

// The three scan-list tests pass the length 10 as a literal, so it has to change together with
// this array.
const GA_span testSpans[10] = {{100, 200}, {95, 215}, {90, 220}, {80, 230}, {85, 230},
                               {85, 230},  {90, 220}, {95, 200}, {100, 150}, {120, 130}};

// The word THE, 40 x 12 pixels, 5 bytes a row, bit 7 the left pixel.
const uint8_t testImage[60] = {
    0xFF, 0xDE, 0x7B, 0xFE, 0x00, 0xFF, 0xCC, 0x31, 0xFE, 0x00, 0x8C, 0x4C, 0x31, 0x82, 0x00,
    0x0C, 0x0C, 0x31, 0x80, 0x00, 0x0C, 0x0C, 0x31, 0x90, 0x00, 0x0C, 0x0F, 0xF1, 0xF0, 0x00,
    0x0C, 0x0F, 0xF1, 0xF0, 0x00, 0x0C, 0x0C, 0x31, 0x90, 0x00, 0x0C, 0x0C, 0x31, 0x80, 0x00,
    0x0C, 0x0C, 0x31, 0x82, 0x00, 0x0C, 0x0C, 0x31, 0xFE, 0x00, 0x1E, 0x1E, 0x7B, 0xFE, 0x00};

// Filled before main by ConstantDataBuilder and used by the two LSB tests.
uint8_t bitReverse[256];

GA_cursorImage testCursor;

} // extern "C"

namespace {

// The arrow: the first two bytes of rows 0 to 19 of each plane.
const uint16_t kCursorColor[20] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7FC0,
                                   0x7E00, 0x7600, 0x6600, 0x4300, 0x0300, 0x0180, 0x0180, 0x00C0, 0x00C0, 0x0000};
// Each row covers the set bits of the matching colour row and some around them, which gives the
// arrow an outline.
const uint16_t kCursorMask[20] = {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0, 0xFFE0,
                                  0xFFF0, 0xFF00, 0xFF00, 0xEF80, 0xC780, 0x83C0, 0x03C0, 0x01E0, 0x01E0, 0x00C0};

// Its one static instance fills the tables during program start, so other static initialisers must
// not count on them.
struct ConstantDataBuilder {
    ConstantDataBuilder()
    {
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            // Bit b of the index sets bit 7 - b of the result: 0x0C has bits 2 and 3 set and gives
            // 0x30.
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= static_cast<uint8_t>(0x80 >> b);
            bitReverse[i] = r;
        }
        for (int row = 0; row < 20; ++row) {
            // A plane row is 8 bytes and the arrow uses the first two, high byte first. The other
            // bytes keep the zeros of static storage.
            testCursor.colorPlane[row * 8] = static_cast<uint8_t>(kCursorColor[row] >> 8);
            testCursor.colorPlane[row * 8 + 1] = static_cast<uint8_t>(kCursorColor[row]);
            testCursor.maskPlane[row * 8] = static_cast<uint8_t>(kCursorMask[row] >> 8);
            testCursor.maskPlane[row * 8 + 1] = static_cast<uint8_t>(kCursorMask[row]);
        }
        testCursor.hotX = 8;
        testCursor.hotY = 8;
    }
} buildConstantData;

int readKey() { return PM_readKey(); }

// The last valid coordinate, so the width in pixels is maxX() + 1.
int maxX() { return draw.maxX; }
int maxY() { return draw.maxY; }

// A test runs when -e is given or the driver's render table has its entry.
bool hasEntry(int index)
{
    if (optEmulate)
        return true;
    // Without a driver render table no test counts as accelerated, unless the option tested above
    // forces it.
    if (!draw.drvRender)
        return false;
    // Reads the render table as a plain array of pointers, so the R_ numbers have to match the
    // order of its entries.
    return reinterpret_cast<void *const *>(draw.drvRender)[index] != nullptr;
}

// Positions of the entries in the render table; the gaps are entries no test here asks for.
enum {
    R_DRAWSCAN = 0, R_PATTSCAN = 1, R_COLORPATTSCAN = 2, R_SCANLIST = 3, R_PATTSCANLIST = 4,
    R_COLORPATTSCANLIST = 5, R_PATTRECT = 8, R_COLORPATTRECT = 9, R_TRAP = 10, R_PATTTRAP = 11,
    R_COLORPATTTRAP = 12, R_LINE = 13, R_STIPPLELINE = 15, R_MSBSYS = 17, R_MSBLIN = 18, R_LSBSYS = 20,
    R_LSBLIN = 21, R_BITBLT = 23, R_BITBLTLIN = 24, R_SRCTRANSBLT = 27, R_SRCTRANSBLTLIN = 28
};

// Transparent pattern cells are drawn with the rasteriser alone, without a
// driver state table, or when the driver has the transparent select.
bool transparentMonoCells()
{
    return optSoftwareOnly || !draw.drvState || draw.drvState->SelectTransparentMonoPattern;
}

bool transparentColorCells()
{
    return optSoftwareOnly || !draw.drvState || draw.drvState->SelectTransparentColorPattern;
}

struct Grid {
    int w, h;
    // Sizes are odd and leave gaps between the cells. At 1024 by 768, w is 1024 / 46 * 2 - 1 = 43
    // and h is 757 / 47 * 2 - 1 = 31. The step is three half cells, so column 15 starts at 966 and
    // ends before 1024, and row 15 starts at 690 and ends above the title bar.
    Grid() : w((maxX() + 1) / 46 * 2 - 1), h((maxY() - 10) / 47 * 2 - 1) {}
    int x(int c) const { return w / 2 + c * 3 * (w / 2); }
    int y(int r) const { return h / 2 + r * 3 * (h / 2); }
};

// Calls cell(n, x, y, column) for the 256 cells, row by row.
template <typename Cell> void forEachCell(Cell cell)
{
    Grid g;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            cell(r * 16 + c, g.x(c), g.y(r), c);
}

void drawScans(void (*scan)(int32_t, int32_t, int32_t), int x, int y)
{
    Grid g;
    // Draws every second row, so a cell 31 high gets 16 separate scans and a missing or doubled
    // line shows.
    for (int k = 0; k < g.h; k += 2)
        scan(y + k, x, x + g.w);
}

void drawTraps(void (*trap)(GA_trapezoid *), uint32_t first, uint32_t second)
{
    // The edges are 16.16 fixed point: both start at 0x640000, which is 100, and move by -0.5 and
    // 0.25 pixel a row, so after 100 rows they stand at 50 and 125.
    GA_trapezoid t = {30, 100, 0x640000, 0x640000, -0x8000, 0x4000};
    setForegroundColor(first);
    trap(&t);
    // The routine receives the record by pointer and may change it, so the count is set again. The
    // negated slopes make the edges that spread apart come together.
    t.count = 100;
    t.slope1 = 0x8000;
    t.slope2 = -0x4000;
    setForegroundColor(second);
    trap(&t);
}

void drawBorder(void (*line)(int32_t, int32_t, int32_t, int32_t, int32_t))
{
    // Line coordinates are 16.16 fixed point, which limits them to 32767 before the shift
    // overflows.
    const int x = maxX() << 16, y = maxY() << 16;
    line(0, 0, x, 0, 1);
    line(0, 0, 0, y, 1);
    line(x, 0, x, y, 1);
    line(0, y, x, y, 1);
}

// The draw table's 16.16 line with the draw-last word, as the border and
// stipple fans take it.
void plainLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t) { draw.drawTable.DrawLine(x1, y1, x2, y2); }

void stippleBorderLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t drawLast)
{
    draw.drawTable.DrawStippleLine(x1, y1, x2, y2, drawLast, 1);
}

typedef void (*SysImageFunc)(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t *, int32_t);
typedef void (*LinImageFunc)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t);

template <typename Put> void forEachImage(Put put)
{
    // The images are 40 by 12, so columns touch each other while rows have two blank lines between
    // them.
    for (int x = 0; x < maxX(); x += 40)
        for (int y = 0; y < maxY() - 24; y += 14) {
            setForegroundColor(colorOf((x + y) % 16));
            // With steps of 40 the value is 0 or 40, so columns alternate between opaque and
            // transparent drawing.
            put(x, y, x % 80);
        }
}

int sysImageTest(int mix, int entry, SysImageFunc put, const uint8_t *image)
{
    if (!hasEntry(entry))
        return 0;
    setMix(mix);
    setBackgroundColor(colorOf(2));
    // Passes a width of 40, a height of 12 and 5 bytes a row, matching the layout of testImage.
    forEachImage([&](int x, int y, int transparent) { put(x, y, 40, 12, 5, image, transparent); });
    return readKey();
}

// Copies the 12 rows of an image to the top of video memory, at the mode's
// alignment; returns its offset and sets its stride.
uint32_t copyImageToVideo(const uint8_t *image, uint32_t &stride)
{
    // Rows in video memory may have to be longer than the 5 bytes of data: a pad of 8 makes the
    // stride 8.
    stride = alignUp(5, draw.modeInfo.linearStridePad);
    // Aligning downwards keeps the 12 rows inside memory. With 4194304 bytes, a stride of 8 and a
    // start alignment of 64, 4194208 is lowered to 4194176.
    uint32_t offset = alignDown(static_cast<uint32_t>(draw.maxMem) - stride * 12, draw.modeInfo.linearStartAlign);
    for (int row = 0; row < 12; ++row)
        memcpy(draw.device->linearMap + offset + row * stride, image + row * 5, 5);
    return offset;
}

int linImageTest(int mix, int entry, LinImageFunc put, const uint8_t *image)
{
    if (!hasEntry(entry))
        return 0;
    setMix(mix);
    setBackgroundColor(colorOf(2));
    uint32_t stride;
    // Copied again on each call, because an earlier test may have drawn over that part of video
    // memory.
    uint32_t offset = copyImageToVideo(image, stride);
    forEachImage([&](int x, int y, int transparent) {
        put(x, y, 0, 0, 40, 12, static_cast<int32_t>(stride), offset, transparent);
    });
    return readKey();
}

// The three nested rectangles of the blit sources, at (x, y).
void nestedRects(void (*setColour)(uint32_t), void (*rect)(int32_t, int32_t, int32_t, int32_t), int x, int y, int w,
                 int h)
{
    // For a width of 128 the rectangles are 128, 96 and 64 wide, inset by 0, 16 and 32. The
    // innermost uses colour 9, the one the transparent copies leave out, so the background shows
    // through its centre.
    setColour(colorOf(15));
    rect(x, y, w, h);
    setColour(colorOf(12));
    rect(w / 8 + x, h / 8 + y, w - w / 4, h - h / 4);
    setColour(colorOf(9));
    rect(w / 4 + x, h / 4 + y, w - w / 2, h - h / 2);
}

// Held outside the function because nestedRects takes plain function pointers, which cannot carry
// the state table along.
GA_stateTable *refStateTable;
void refForeground(uint32_t colour) { refStateTable->SetForegroundColor(colour); }

// bitBltLinTest and srcTransBltLinTest: a surface drawn by the rasteriser
// past the first rows of video memory, then copied four times along the
// diagonal.
int linBltTest(const char *title, bool transparent)
{
    clearTest(blackColor, GA_REPLACE_MIX);
    showTitle(title);
    rectTest(0, GA_REPLACE_MIX);
    const int bpp = draw.bytesPerPixel;
    // With an eighth of the width and a sixth of the height, the fourth copy ends at five eighths
    // and five sixths of the screen, so no copy leaves it.
    const int w = (maxX() + 1) / 8, h = (maxY() + 1) / 6;
    const uint32_t offset = 8 * draw.modeInfo.linearStartAlign * bpp + draw.bytesPerLine;
    // The surface has its own stride, rounded up to what the mode requires for linear sources; the
    // copies have to be given the same value.
    const uint32_t stride = alignUp(static_cast<uint32_t>(w * bpp), draw.modeInfo.linearStridePad);
    GA_drawTarget surface = {20, offset, stride, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    // The surface overlaps the grid just asked of the engine, so the
    // rasteriser waits for it like every other draw into video memory.
    GA_accessFunc access, endAccess;
    accessPair(&access, &endAccess);
    // Points the rasteriser at the small surface instead of the screen, so the rectangles below
    // use coordinates relative to the surface.
    draw.ref2d->InitRasteriser(&surface, draw.device->linearMap, draw.modeInfo.bitsPerPixel, access, endAccess);
    refStateTable = draw.refState;
    nestedRects(refForeground, draw.refRender->DrawRect, 0, 0, w, h);
    if (readKey() == KEY_ESCAPE)
        return KEY_ESCAPE;
    // The rasteriser was aimed at the surface, so the page is selected again before anything draws
    // to the screen.
    setDrawPage(0);
    for (int i = 1; i <= 4; ++i) {
        if (transparent)
            draw.drawTable.SrcTransBltLin(offset, static_cast<int32_t>(stride), 0, 0, w, h, w * i, h * i,
                                          GA_REPLACE_MIX, colorOf(9));
        else
            draw.drawTable.BitBltLin(offset, static_cast<int32_t>(stride), 0, 0, w, h, w * i, h * i,
                                     GA_REPLACE_MIX);
    }
    return readKey();
}

typedef int (*MixTest)(int mix);

// clipped marks the tests that runAccelTests repeats inside a clip rectangle.
struct CatalogueEntry {
    const char *name;
    MixTest test;
    bool clipped;
};

// Adapts rectTest to the catalogue's signature and makes it wait for a key.
int rectTestKeyed(int mix) { return rectTest(1, mix); }

const CatalogueEntry kCatalogue[] = {
    {"rectTest", rectTestKeyed, false},
    {"pattRectTest", pattRectTest, false},
    {"colorPattRectTest", colorPattRectTest, false},
    {"scanTest", scanTest, false},
    {"pattScanTest", pattScanTest, false},
    {"colorPattScanTest", colorPattScanTest, false},
    {"scanListTest", scanListTest, false},
    {"pattScanListTest", pattScanListTest, false},
    {"colorPattScanListTest", colorPattScanListTest, false},
    {"trapTest", trapTest, false},
    {"pattTrapTest", pattTrapTest, false},
    {"colorPattTrapTest", colorPattTrapTest, false},
    {"accelLineTest", accelLineTest, false},
    {"accelStippleLineTest", accelStippleLineTest, false},
    {"putMonoImageMSBSysTest", putMonoImageMSBSysTest, true},
    {"putMonoImageMSBLinTest", putMonoImageMSBLinTest, true},
    {"putMonoImageLSBSysTest", putMonoImageLSBSysTest, true},
    {"putMonoImageLSBLinTest", putMonoImageLSBLinTest, true},
};

// The replace mix is missing because runAccelTests handles it first, on a cleared screen.
const struct {
    int code;
    const char *name;
} kOverMixes[] = {{GA_AND_MIX, "GA_AND_MIX"}, {GA_XOR_MIX, "GA_XOR_MIX"}, {GA_OR_MIX, "GA_OR_MIX"}};

void showNamedTitle(const char *prefix, const char *name, const char *mix)
{
    char title[96];
    // A title longer than 95 characters is cut rather than overrunning the buffer.
    snprintf(title, sizeof title, "%s%s(%s)", prefix, name, mix);
    showTitle(title);
}

} // namespace

extern "C" {

uint32_t colorOf(int index)
{
    // In palette modes the index is the pixel value itself and is not reduced to the range of the
    // palette.
    if (draw.modeInfo.bitsPerPixel <= 8)
        return static_cast<uint32_t>(index);
    // The palette has 256 entries; the grids count past them.
    const GA_paletteEntry &e = defaultPalette[index & 255];
    return rgbColor(e.red, e.green, e.blue);
}

uint32_t alignUp(uint32_t value, uint32_t unit)
{
    // Modes without 2D have alignment words of 0: no alignment.
    if (unit == 0)
        unit = 1;
    // alignUp(5, 4) is 4 * (8 / 4) = 8, and a value already aligned is returned unchanged.
    return unit * ((value + unit - 1) / unit);
}

uint32_t alignDown(uint32_t value, uint32_t unit)
{
    if (unit == 0)
        unit = 1;
    // Rounds towards zero: alignDown(100, 64) is 64.
    return unit * (value / unit);
}

void clearTest(uint32_t colour, int mix)
{
    setMix(mix);
    clearScreen(colour);
}

void showTitle(const char *text)
{
    // The bar has to be solid whatever mix is under test. The replace mix stays set afterwards, so
    // a test sets its own mix after the title is shown.
    setMix(GA_REPLACE_MIX);
    setForegroundColor(blackColor);
    draw.drawTable.DrawRect(1, maxY() - 16, 320, 16);
    drawText(1, maxY() - 16, text, draw.defaultColor);
}

void makeColorPattern(int vertical)
{
    const int bpp = draw.modeInfo.bitsPerPixel;
    // At any other depth the buffer keeps its previous contents.
    if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)
        return;
    const int size = draw.bytesPerPixel;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // A nonzero argument varies the colour with x and gives vertical stripes; zero varies
            // it with y and gives horizontal ones.
            uint32_t c = colorOf(vertical ? x : y);
            // Rows follow each other without padding. At two bytes a pixel, column 3 of row 1
            // starts at byte (8 + 3) * 2 = 22.
            uint8_t *p = colorPatternBuf.pixels + (y * 8 + x) * size;
            for (int b = 0; b < size; ++b)
                p[b] = static_cast<uint8_t>(c >> (8 * b));
        }
}

void getMousePosition(int *x, int *y)
{
    *x = 0;
    *y = 0;
}

// With wait set to 0 it serves other tests as a background: it draws the grid and returns 0 at
// once.
int rectTest(int wait, int mix)
{
    setMix(mix);
    forEachCell([](int n, int x, int y, int) {
        Grid g;
        // The cells take colours 1 to 256; above 8 bits a pixel colorOf wraps 256 round to entry
        // 0.
        setForegroundColor(colorOf(n + 1));
        draw.drawTable.DrawRect(x, y, g.w, g.h);
    });
    return wait ? readKey() : 0;
}

int pattRectTest(int mix)
{
    if (!hasEntry(R_PATTRECT))
        return 0;
    setMix(mix);
    setBackgroundColor(colorOf(2));
    loadMonoPattern(0, &testMonoPattern);
    // Asked once before the loop. Without transparent patterns the even columns stay empty and the
    // odd ones are still drawn.
    const bool even = transparentMonoCells();
    forEachCell([even](int n, int x, int y, int c) {
        Grid g;
        setForegroundColor(colorOf(n + 1));
        // Odd columns fill the pattern's gaps with the background colour, even columns leave them
        // open, so both kinds can be compared side by side.
        if (c & 1) {
            selectMonoPattern(0);
        } else {
            if (!even)
                return;
            selectTransparentMonoPattern(0);
        }
        draw.drawTable.DrawPattRect(x, y, g.w, g.h);
    });
    return readKey();
}

int colorPattRectTest(int mix)
{
    if (!hasEntry(R_COLORPATTRECT))
        return 0;
    setMix(mix);
    const bool even = transparentColorCells();
    forEachCell([even](int, int x, int y, int c) {
        Grid g;
        // Rebuilt and reloaded for each cell, because the stripes change direction with every
        // column.
        makeColorPattern(c & 1);
        loadColorPattern(0, &colorPatternBuf);
        if (c & 1) {
            selectColorPattern(0);
        } else {
            if (!even)
                return;
            // Even columns have horizontal stripes in colours 0 to 7, so making colour 1
            // transparent leaves out the second row of the pattern.
            selectTransparentColorPattern(0, colorOf(1));
        }
        draw.drawTable.DrawColorPattRect(x, y, g.w, g.h);
    });
    return readKey();
}

int scanTest(int mix)
{
    if (!hasEntry(R_DRAWSCAN))
        return 0;
    setMix(mix);
    forEachCell([](int n, int x, int y, int) {
        setForegroundColor(colorOf(n + 1));
        drawScans(draw.drawTable.DrawScan, x, y);
    });
    return readKey();
}

int pattScanTest(int mix)
{
    if (!hasEntry(R_PATTSCAN))
        return 0;
    setMix(mix);
    setBackgroundColor(colorOf(2));
    loadMonoPattern(0, &testMonoPattern);
    const bool even = transparentMonoCells();
    forEachCell([even](int n, int x, int y, int c) {
        // Runs through the odd numbers up to 511; above 8 bits a pixel, colorOf brings them back
        // into the palette.
        setForegroundColor(colorOf(2 * n + 1));
        if (c & 1) {
            selectMonoPattern(0);
        } else {
            if (!even)
                return;
            selectTransparentMonoPattern(0);
        }
        drawScans(draw.drawTable.DrawPattScan, x, y);
    });
    return readKey();
}

int colorPattScanTest(int mix)
{
    if (!hasEntry(R_COLORPATTSCAN))
        return 0;
    setMix(mix);
    forEachCell([](int, int x, int y, int c) {
        makeColorPattern(c & 1);
        loadColorPattern(0, &colorPatternBuf);
        // Uses the opaque pattern in all columns, so unlike the rectangle test it needs no check
        // for transparent support.
        selectColorPattern(0);
        drawScans(draw.drawTable.DrawColorPattScan, x, y);
    });
    return readKey();
}

int scanListTest(int mix)
{
    if (!hasEntry(R_SCANLIST))
        return 0;
    setMix(mix);
    setForegroundColor(colorOf(1));
    draw.drawTable.DrawScanList(10, 10, testSpans);
    return readKey();
}

int pattScanListTest(int mix)
{
    if (!hasEntry(R_PATTSCANLIST))
        return 0;
    setMix(mix);
    loadMonoPattern(0, &testMonoPattern);
    selectMonoPattern(0);
    setForegroundColor(colorOf(1));
    setBackgroundColor(colorOf(2));
    draw.drawTable.DrawPattScanList(30, 10, testSpans);
    return readKey();
}

int colorPattScanListTest(int mix)
{
    if (!hasEntry(R_COLORPATTSCANLIST))
        return 0;
    setMix(mix);
    // Loads what the last makeColorPattern call left. After the colour scan test has run, that is
    // the vertical pattern of column 15.
    loadColorPattern(0, &colorPatternBuf);
    selectColorPattern(0);
    draw.drawTable.DrawColorPattScanList(50, 10, testSpans);
    return readKey();
}

int trapTest(int mix)
{
    if (!hasEntry(R_TRAP))
        return 0;
    setMix(mix);
    drawTraps(draw.drawTable.DrawTrap, colorOf(2), colorOf(3));
    return readKey();
}

int pattTrapTest(int mix)
{
    if (!hasEntry(R_PATTTRAP))
        return 0;
    setMix(mix);
    loadMonoPattern(0, &testMonoPattern);
    selectMonoPattern(0);
    setBackgroundColor(colorOf(1));
    drawTraps(draw.drawTable.DrawPattTrap, colorOf(2), colorOf(3));
    return readKey();
}

int colorPattTrapTest(int mix)
{
    if (!hasEntry(R_COLORPATTTRAP))
        return 0;
    setMix(mix);
    // The pattern comes from an earlier test here too, so running this test alone can give a
    // different picture.
    loadColorPattern(0, &colorPatternBuf);
    selectColorPattern(0);
    drawTraps(draw.drawTable.DrawColorPattTrap, colorOf(2), colorOf(3));
    return readKey();
}

int accelLineTest(int mix)
{
    if (!hasEntry(R_LINE))
        return 0;
    setMix(mix);
    // The centre in 16.16 fixed point: for maxX() of 1023 it is 511, stored as 33488896.
    const int cx = (maxX() / 2) << 16, cy = (maxY() / 2) << 16;
    auto line = draw.drawTable.DrawLine;
    // Each step draws two lines from the centre, one to the top edge and one to the bottom; the
    // next loop does the same for the left and right edges.
    for (int x = 0; x < maxX(); x += 4) {
        // Neighbouring lines get different colours, numbered 0 to 254, so a misplaced line stands
        // out.
        setForegroundColor(colorOf(x % 255));
        line(cx, cy, x << 16, 0);
        setForegroundColor(colorOf((x + 1) % 255));
        line(cx, cy, x << 16, maxY() << 16);
    }
    for (int y = 0; y < maxY(); y += 4) {
        setForegroundColor(colorOf((y + 2) % 255));
        line(cx, cy, 0, y << 16);
        setForegroundColor(colorOf((y + 3) % 255));
        line(cx, cy, maxX() << 16, y << 16);
    }
    setForegroundColor(whiteColor);
    drawBorder(plainLine);
    return readKey();
}

int accelStippleLineTest(int mix)
{
    if (!hasEntry(R_STIPPLELINE))
        return 0;
    setMix(mix);
    // Sixteen bits of alternating pairs, two on and two off. The background colour is set as well,
    // since stippled lines involve both colours.
    setLineStipple(0xCCCC);
    const int cx = (maxX() / 2) << 16, cy = (maxY() / 2) << 16;
    auto line = draw.drawTable.DrawStippleLine;
    for (int x = 0; x < maxX(); x += 20) {
        setBackgroundColor(colorOf((x + 2) % 255));
        setForegroundColor(colorOf(x % 255));
        // In steps of 20 the last argument is 0 or 20, so adjacent lines are drawn with two
        // different values of it.
        line(cx, cy, x << 16, 0, 1, x % 40);
        setForegroundColor(colorOf((x + 1) % 255));
        line(cx, cy, x << 16, maxY() << 16, 1, x % 40);
    }
    for (int y = 0; y < maxY(); y += 20) {
        setBackgroundColor(colorOf(y % 255));
        setForegroundColor(colorOf((y + 2) % 255));
        line(cx, cy, 0, y << 16, 1, y % 40);
        setForegroundColor(colorOf((y + 3) % 255));
        line(cx, cy, maxX() << 16, y << 16, 1, y % 40);
    }
    // The border gets an irregular stipple, set after the fans so that they keep the regular one.
    setLineStipple(0x0C3F);
    setForegroundColor(whiteColor);
    setBackgroundColor(blackColor);
    drawBorder(stippleBorderLine);
    return readKey();
}

int putMonoImageMSBSysTest(int mix)
{
    return sysImageTest(mix, R_MSBSYS, draw.drawTable.PutMonoImageMSBSys, testImage);
}

int putMonoImageMSBLinTest(int mix)
{
    return linImageTest(mix, R_MSBLIN, draw.drawTable.PutMonoImageMSBLin, testImage);
}

int putMonoImageLSBSysTest(int mix)
{
    // Reversing each byte, 0xDE to 0x7B for example, makes the LSB-first routine show the same
    // picture as the MSB-first one. The linear test repeats the loop so that it does not depend on
    // this one having run.
    for (int i = 0; i < 60; ++i)
        reversedImage[i] = bitReverse[testImage[i]];
    return sysImageTest(mix, R_LSBSYS, draw.drawTable.PutMonoImageLSBSys, reversedImage);
}

int putMonoImageLSBLinTest(int mix)
{
    for (int i = 0; i < 60; ++i)
        reversedImage[i] = bitReverse[testImage[i]];
    return linImageTest(mix, R_LSBLIN, draw.drawTable.PutMonoImageLSBLin, reversedImage);
}

int bitBltTest(int mix)
{
    if (!hasEntry(R_BITBLT))
        return 0;
    const int X = maxX(), Y = maxY();
    // Source and destination overlap in each pass, so the copy has to run in the right direction
    // or it reads pixels it has already replaced. The sizes keep both inside the page: in the
    // first pass, source row 10 plus Y - 9 rows ends at row Y.
    const struct {
        const char *title;
        int srcLeft, srcTop, width, height, dstLeft, dstTop;
    } kPasses[] = {
        {"bitBltTest(\"upwards\")", 5, 10, X - 4, Y - 9, 5, 5},
        {"bitBltTest(\"downwards\")", 5, 5, X - 4, Y - 9, 5, 10},
        {"bitBltTest(\"right\")", 5, 5, X - 8, Y - 4, 9, 5},
        {"bitBltTest(\"left\")", 9, 5, X - 8, Y - 4, 5, 5},
        {"bitBltTest(\"right,down\")", 5, 5, X - 9, Y - 9, 10, 10},
        {"bitBltTest(\"left,up\")", 9, 10, X - 8, Y - 9, 5, 5},
        {"bitBltTest(\"right,up\")", 5, 10, X - 9, Y - 14, 10, 5},
        // From row 5 to row 10 the height must leave the five rows the
        // copy moves down inside the page.
        {"bitBltTest(\"left,down\")", 9, 5, X - 8, Y - 9, 5, 10},
    };
    int key = 0;
    for (const auto &p : kPasses) {
        clearTest(blackColor, GA_REPLACE_MIX);
        showTitle(p.title);
        // Waits for a key here so that the untouched grid can be seen before it starts to move.
        rectTest(1, GA_REPLACE_MIX);
        // Repeats the copy, shifting the picture a little further each time, so that small errors
        // add up to something visible. With Y at 767 there are 96 copies.
        for (int k = 0; k < Y; k += 8)
            draw.drawTable.BitBlt(p.srcLeft, p.srcTop, p.width, p.height, p.dstLeft, p.dstTop, mix);
        key = readKey();
        if (key == KEY_ESCAPE)
            return KEY_ESCAPE;
    }
    return key;
}

int bitBltLinTest(void)
{
    if (!hasEntry(R_BITBLTLIN))
        return 0;
    return linBltTest("bitBltLinTest", false);
}

int srcTransBltTest(void)
{
    if (!hasEntry(R_SRCTRANSBLT))
        return 0;
    clearTest(blackColor, GA_REPLACE_MIX);
    showTitle("srcTransBltTest");
    rectTest(0, GA_REPLACE_MIX);
    const int w = (maxX() + 1) / 8, h = (maxY() + 1) / 6;
    nestedRects(setForegroundColor, draw.drawTable.DrawRect, 9, 9, w, h);
    if (readKey() == KEY_ESCAPE)
        return KEY_ESCAPE;
    // Each copy starts one width right and one height down from the one before, so the first
    // begins just past the source's corner and none overlaps it.
    for (int i = 1; i <= 4; ++i)
        draw.drawTable.SrcTransBlt(9, 9, w, h, w * i + 9, h * i + 9, GA_REPLACE_MIX, colorOf(9));
    return readKey();
}

int srcTransBltLinTest(void)
{
    if (!hasEntry(R_SRCTRANSBLTLIN))
        return 0;
    return linBltTest("srcTransBltLinTest", true);
}

int cursorTest(void)
{
    // The mode has to report a hardware cursor; the emulation option does not override this check.
    if (!(draw.modeInfo.attributes & GA_ATTR_HWCURSOR))
        return 0;
    auto *cursor = static_cast<GA_cursorTable *>(draw.device->GetFunctionGroup(GA_GROUP_CURSOR, 0));
    if (!cursor)
        return 0;
    clearTest(blackColor, GA_REPLACE_MIX);
    showTitle("hardware cursor test");
    rectTest(0, GA_REPLACE_MIX);
    GA_paletteEntry fg = {0, 0, 0, 0}, bg = {0, 0, 0, 0};
    // In palette modes without the RGB cursor attribute, the red field carries a palette index
    // instead of an intensity. Other modes get a blue foreground and a green background.
    if (draw.modeInfo.bitsPerPixel <= 8 && !(draw.modeInfo.attributes & GA_ATTR_RGBCURSOR)) {
        fg.red = static_cast<uint8_t>(colorOf(1));
        bg.red = static_cast<uint8_t>(colorOf(2));
    } else {
        fg.blue = 0xFF;
        bg.green = 0xFF;
    }
    cursor->SetCursorImage(&testCursor);
    cursor->SetCursorPalette(&fg, &bg);
    cursor->SetCursorVisible(1);
    // No reported position is expected to be -1, so the first pass moves the cursor into place.
    int lastX = -1, lastY = -1;
    while (!PM_keyWaiting()) {
        int x, y;
        getMousePosition(&x, &y);
        if (x != lastX || y != lastY) {
            cursor->MoveCursor(x, y);
            lastX = x;
            lastY = y;
        }
    }
    // Takes the key that ended the loop. The second read, after the cursor has been hidden, lets
    // the viewer confirm that it is gone.
    readKey();
    cursor->SetCursorVisible(0);
    return readKey();
}

int runAccelTests(void)
{
    // Depends on the pixel format of the current mode, so it is worked out on each run rather than
    // at start-up.
    blackColor = colorOf(0);
    whiteColor = colorOf(15);
    // A driver state table without GetMixMap takes the rasteriser's map.
    GA_stateTable *mixSource = draw.drvState && draw.drvState->GetMixMap ? draw.drvState : draw.refState;
    mixMap = mixSource->GetMixMap();
    for (const auto &entry : kCatalogue) {
        clearTest(blackColor, GA_REPLACE_MIX);
        showNamedTitle("", entry.name, "GA_REPLACE_MIX");
        if (entry.test(GA_REPLACE_MIX) == KEY_ESCAPE)
            return KEY_ESCAPE;
        // The screen is not cleared between mixes: each one is drawn over the picture left before
        // it, so that its effect on existing pixels shows.
        for (const auto &m : kOverMixes) {
            if (mixMap->values[m.code] == -1)
                continue;
            showNamedTitle("", entry.name, m.name);
            if (entry.test(m.code) == KEY_ESCAPE)
                return KEY_ESCAPE;
        }
        // Runs when emulation is forced or the driver can set a clip rectangle itself.
        if (entry.clipped && (optEmulate || (draw.drvState && draw.drvState->SetClipRectangle))) {
            clearTest(blackColor, GA_REPLACE_MIX);
            showNamedTitle("clipped ", entry.name, "GA_REPLACE_MIX");
            setClipRect(1, 50, 50, maxX() - 100, maxY() - 100);
            int key = entry.test(GA_REPLACE_MIX);
            // Clipping is switched off before the key is examined, so leaving with Escape does not
            // leave the clip rectangle active.
            setClipRect(0, 0, 0, 0, 0);
            if (key == KEY_ESCAPE)
                return KEY_ESCAPE;
        }
    }
    // The operators stop at the first Escape, so later tests do not run; a skipped test returns 0
    // and lets the next one start.
    if (bitBltTest(GA_REPLACE_MIX) == KEY_ESCAPE || bitBltLinTest() == KEY_ESCAPE ||
        srcTransBltTest() == KEY_ESCAPE || srcTransBltLinTest() == KEY_ESCAPE)
        return KEY_ESCAPE;
    // Nothing follows it, so its key is not needed to decide whether to go on.
    cursorTest();
    return 0;
}

} // extern "C"
