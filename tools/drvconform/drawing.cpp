// The drawing state of the mode under test: building it for a mode, the
// state setters that reach both the driver and the rasteriser, draw and
// display pages with hardware stereo, text on the graphics screen, the
// palettes, and the program's own banked drawing.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "conio.h"
#include "drawing.h"
#include "drvconform.h"
#include "gaimport.h"

extern "C" {

// Keeps one shared record, draw, through which a graphics mode is set up and drawn on, with linear
// and banked modes taking separate paths. initDrawing fills the record and its table of drawing
// entries: linear modes take entries from the driver and fill the gaps from the reference
// rasteriser, while banked modes get the software line and glyph routines, which plot through a 64
// KB window. Lines, text and clearing then go through that table or the page-clear pointer, so
// callers need not know the path. The mode record, device, line pitch and virtual size must
// already be in draw when initDrawing runs, and drawing must wait until it returns.
DrawState draw;
GA_paletteEntry defaultPalette[256];

} // extern "C"

namespace {

// Unpacks 0xRRGGBB; bits above 23 are dropped by the casts.
GA_paletteEntry rgb(uint32_t value)
{
    GA_paletteEntry e;
    e.red = static_cast<uint8_t>(value >> 16);
    e.green = static_cast<uint8_t>(value >> 8);
    e.blue = static_cast<uint8_t>(value);
    e.reserved = 0;
    return e;
}

// The sixteen text colours, a grey ramp, nine rings of 24 hues each and
// the bright text colours again at the top.
struct DefaultPaletteBuilder {
    // Runs during static initialisation, so defaultPalette is filled before main. The ranges meet
    // without gaps: 0-15 text, 16-31 greys, 32-247 rings (9 * 24 = 216 entries) and 248-255 the
    // bright text colours.
    DefaultPaletteBuilder()
    {
        static const uint32_t kText[16] = {0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8,
                                           0xA85400, 0xA8A8A8, 0x545454, 0x5454FC, 0x54FC54, 0x54FCFC,
                                           0xFC5454, 0xFC54FC, 0xFCFC54, 0xFCFCFC};
        static const uint8_t kGreys[16] = {0x00, 0x14, 0x20, 0x2C, 0x38, 0x44, 0x50, 0x60,
                                           0x70, 0x80, 0x90, 0xA0, 0xB4, 0xC8, 0xE0, 0xFC};
        static const uint8_t kRings[9][5] = {
            {0x00, 0x40, 0x7C, 0xBC, 0xFC}, {0x7C, 0x9C, 0xBC, 0xDC, 0xFC}, {0xB4, 0xC4, 0xD8, 0xE8, 0xFC},
            {0x00, 0x1C, 0x38, 0x54, 0x70}, {0x38, 0x44, 0x54, 0x60, 0x70}, {0x50, 0x58, 0x60, 0x68, 0x70},
            {0x00, 0x10, 0x20, 0x30, 0x40}, {0x20, 0x28, 0x30, 0x38, 0x40}, {0x2C, 0x30, 0x34, 0x3C, 0x40}};
        // Each hue as level indices (0 = L, 1-3 = s1-s3, 4 = H) of red,
        // green and blue.
        static const uint8_t kHues[24][3] = {
            {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
            {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
            {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
        for (int i = 0; i < 16; ++i) {
            defaultPalette[i] = rgb(kText[i]);
            // Multiplying by 0x010101 copies the level into all three components: 0x14 becomes
            // 0x141414 in entry 17.
            defaultPalette[16 + i] = rgb(kGreys[i] * 0x010101u);
            if (i >= 8)
                defaultPalette[240 + i] = rgb(kText[i]);
        }
        for (int ring = 0; ring < 9; ++ring)
            for (int hue = 0; hue < 24; ++hue) {
                const uint8_t *l = kRings[ring], *h = kHues[hue];
                // The hue row picks a level of the ring for each component. Ring 3, hue 5 is {4,
                // 0, 3}, so it takes 0x70, 0x00 and 0x54 and lands in entry 32 + 72 + 5 = 109.
                defaultPalette[32 + ring * 24 + hue] = rgb(l[h[0]] << 16 | l[h[1]] << 8 | l[h[2]]);
            }
    }
} buildDefaultPalette;

// Kept at file scope and refilled by each setDrawPage call, so the pointer handed to the driver
// and the rasteriser stays valid after that call returns.
GA_drawTarget drawTarget;

int bitsPerPixel() { return draw.modeInfo.bitsPerPixel; }

// Prepares what rgbColor needs to cut an 8-bit component down to size bits. A 5-bit field gives
// shift 3 and mask 0x1F; a size of 0 gives shift 8 and mask 0, so that component adds nothing.
// Sizes above 8 would make the shift negative and are not allowed for.
void componentPacking(uint8_t size, uint8_t position, int &shift, uint8_t &mask, int &pos)
{
    shift = 8 - size;
    mask = static_cast<uint8_t>(0xFF >> shift);
    pos = position;
}

// Calls a state entry of the driver (when the mode has one) and then of
// the rasteriser.
template <typename Entry, typename... Args> void toBoth(Entry GA_stateTable::*entry, Args... args)
{
    // Either table may be null: banked modes have neither, and a linear mode without
    // GA_ATTR_2DACCEL has no driver table. Setters that come here without testing the mode
    // therefore do nothing in a banked mode. An entry that one table lacks is skipped without
    // affecting the other.
    if (draw.drvState && draw.drvState->*entry)
        (draw.drvState->*entry)(args...);
    if (draw.refState && draw.refState->*entry)
        (draw.refState->*entry)(args...);
}

void selectBank(int bank)
{
    // Masked before the comparison because curBank holds the masked value; an unmasked number
    // above 255 would never match it.
    bank &= 0xFF;
    if (bank == draw.curBank)
        return;
    // The switch is skipped when curBank already matches, which spares a driver call per pixel. It
    // works only while every bank change also updates curBank, as here and in setDrawPage.
    if (draw.bankSwitch)
        draw.bankSwitch(bank);
    draw.curBank = bank;
}

// The window address of byte rel of the draw page, its bank selected.
uint8_t *bankedAddress(uint32_t rel, uint32_t *absolute = nullptr)
{
    // The page need not start on a bank boundary, so its offset within the bank is added before
    // splitting. With pageOffset 0x8000 and rel 0x9000 the sum is 0x11000: bank pageBank + 1,
    // window offset 0x1000. The returned pointer holds only until another bank is selected.
    uint32_t abs = static_cast<uint32_t>(draw.pageOffset) + rel;
    selectBank(draw.pageBank + static_cast<int>(abs >> 16));
    if (absolute)
        *absolute = abs;
    return draw.bankWindow + (abs & 0xFFFF);
}

// Unsigned arithmetic without a range check: x and y must lie on the page, as a negative value
// would wrap to a huge offset. Not for 4-bit modes, where a byte holds eight pixels and putPixel4
// works out its own offset.
uint32_t pixelOffset(int x, int y)
{
    return static_cast<uint32_t>(y) * static_cast<uint32_t>(draw.bytesPerLine) +
           static_cast<uint32_t>(x) * static_cast<uint32_t>(draw.bytesPerPixel);
}

// The VGA graphics controller is an index and data pair, so the index must be written first.
void graphicsController(uint8_t index, uint8_t value)
{
    PORT_write8(0x3CE, index);
    PORT_write8(0x3CF, value);
}

// Zero in single stores of at most a word: the window may be a device's
// register window, where wide and vector stores are not device accesses.
void zeroWindow(uint8_t *address, uint32_t count)
{
    // volatile keeps the compiler from merging the loops into a memset or vector stores.
    volatile uint8_t *p = address;
    // Single bytes up to a 4-byte boundary, then words, then the rest as bytes. An address ending
    // in 1 with a count of 10 takes 3 bytes, one word and 3 bytes. A count of 0 stores nothing.
    for (; count && (reinterpret_cast<uintptr_t>(p) & 3); --count)
        *p++ = 0;
    volatile uint32_t *words = reinterpret_cast<volatile uint32_t *>(p);
    for (; count >= 4; count -= 4)
        *words++ = 0;
    p = reinterpret_cast<volatile uint8_t *>(words);
    for (; count; --count)
        *p++ = 0;
}

// The foreground colour stays changed afterwards.
void drawLineIn(uint32_t colour, int x1, int y1, int x2, int y2)
{
    setForegroundColor(colour);
    drawLine(x1, y1, x2, y2);
}

} // namespace

extern "C" {

int isLinearMode(void) { return (draw.currentMode & GA_MODE_LINEAR) != 0; }

void initDrawing(void)
{
    // Fetched first because the display page, stereo and palette calls all go through this table
    // and do not check the table pointer itself.
    draw.driverTable = static_cast<GA_driverTable *>(draw.device->GetFunctionGroup(GA_GROUP_DRIVER, 0));
    if (!draw.driverTable)
        fatalError("Unable to get Kestrix driver functions!");
    // Null marks an entry as unavailable. The fill loop below looks for nulls, and callers such as
    // drawLine test for them.
    memset(&draw.drawTable, 0, sizeof draw.drawTable);
    // Views the table as an array of DRAW_TABLE_SIZE pointers, so it can be filled by index. This
    // holds only while the render tables consist of nothing but function pointers in the same
    // order.
    void **table = reinterpret_cast<void **>(&draw.drawTable);
    if (isLinearMode()) {
        draw.ref2d = REF2D_loadLibrary(bitsPerPixel());
        if (!draw.ref2d)
            fatalError("Unable to load Kestrix Reference Rasteriser!");
        draw.drvState = nullptr;
        draw.drvRender = nullptr;
        // Without the acceleration attribute both driver tables stay null and the rasteriser does
        // all the drawing.
        if (draw.modeInfo.attributes & GA_ATTR_2DACCEL) {
            draw.drvState = static_cast<GA_stateTable *>(draw.device->GetFunctionGroup(GA_GROUP_2DSTATE, 0));
            draw.drvRender = static_cast<GA_renderTable *>(draw.device->GetFunctionGroup(GA_GROUP_2DRENDER, 0));
        }
        draw.refState = static_cast<GA_stateTable *>(draw.ref2d->GetFunctionGroup(GA_GROUP_2DSTATE));
        draw.refRender = static_cast<GA_renderTable *>(draw.ref2d->GetFunctionGroup(GA_GROUP_2DRENDER));
        // Driver entries go in first, so they win over the rasteriser's. With optSoftwareOnly the
        // copy is skipped and the loop below takes every entry from the rasteriser, though
        // drvState still receives the state.
        if (draw.drvRender && !optSoftwareOnly)
            memcpy(&draw.drawTable, draw.drvRender, sizeof draw.drawTable);
        void *const *ref = reinterpret_cast<void *const *>(draw.refRender);
        for (int i = 0; i < DRAW_TABLE_SIZE; ++i)
            if (!table[i] && ref)
                table[i] = ref[i];
    } else {
        draw.ref2d = nullptr;
        draw.refState = nullptr;
        draw.refRender = nullptr;
        draw.drvState = nullptr;
        draw.drvRender = nullptr;
        // Bank state is reset before any drawing; setDrawPage(0) below then calls the bank switch
        // unconditionally, which brings the hardware and curBank into step.
        draw.curBank = 0;
        draw.pageOffset = 0;
        draw.pageBank = 0;
        draw.bankWindow = draw.device->bankWindowMap;
        draw.bankSwitch = draw.driverTable->SetBank;
        static const struct {
            int bits;
            PutPixelFunc putPixel;
            ClearPageFunc clearPage;
        } kRoutines[] = {{4, putPixel4, clearPage4},   {8, putPixel8, clearPage},   {15, putPixel16, clearPage},
                         {16, putPixel16, clearPage}, {24, putPixel24, clearPage}, {32, putPixel32, clearPage}};
        // 15-bit and 16-bit modes share putPixel16, since both store two bytes per pixel. Only
        // 4-bit modes need their own clear, because of the planes.
        for (const auto &r : kRoutines)
            if (r.bits == bitsPerPixel()) {
                draw.putPixel = r.putPixel;
                draw.clearPage = r.clearPage;
            }
        // Only these two entries exist in a banked mode; the others stay null, so callers must
        // test an entry before calling it.
        draw.drawTable.DrawIntegerLine = softLine;
        draw.drawTable.PutMonoImageMSBSys = softMonoImage;
    }

    const GA_modeRecord &m = draw.modeInfo;
    draw.maxX = m.xResolution - 1;
    draw.maxY = m.yResolution - 1;
    draw.pageSize = m.yResolution * draw.bytesPerLine;
    // The number of the last page, not a count: 1200 scan lines at a height of 480 hold two pages
    // and give 1. The test avoids a division by zero.
    draw.maxPage = m.yResolution ? m.maxScanLines / m.yResolution - 1 : 0;
    draw.stereoKind = STEREO_NONE;
    draw.stereoEnabled = 0;
    draw.blueLine = 1;
    draw.blueIndex = 255;
    // The packings must be set before the switch below, whose rgbColor call depends on them.
    componentPacking(m.redSize, m.redPosition, draw.redShift, draw.redMask, draw.redPosition);
    componentPacking(m.greenSize, m.greenPosition, draw.greenShift, draw.greenMask, draw.greenPosition);
    componentPacking(m.blueSize, m.bluePosition, draw.blueShift, draw.blueMask, draw.bluePosition);
    switch (bitsPerPixel()) {
    case 4:
        draw.bytesPerPixel = 1;
        draw.maxColor = draw.defaultColor = 15;
        break;
    case 8:
        draw.bytesPerPixel = 1;
        draw.maxColor = 255;
        draw.defaultColor = 15;
        break;
    case 15:
    case 16:
    case 24:
    case 32:
        // Rounds up to whole bytes, so 15 bits give 2.
        draw.bytesPerPixel = (bitsPerPixel() + 7) / 8;
        draw.maxColor = draw.defaultColor = rgbColor(255, 255, 255);
        break;
    default:
        break;
    }

    // These calls come last because they use the tables, packings and sizes set above. setDrawPage
    // leads, as in linear modes it initialises the rasteriser that the state setters then address.
    setDrawPage(0);
    setDisplayPage(0, FLIP_NO_WAIT);
    setMix(GA_REPLACE_MIX);
    setForegroundColor(draw.defaultColor);
    setBackgroundColor(0);
    setClipRect(0, 0, 0, 0, 0);
    if (bitsPerPixel() == 8)
        loadPalette(defaultPalette, 256, 0, 0);
}

// The state and render tables came from the library, so their pointers are dropped with it. A null
// ref2d makes a second call harmless. drawTable keeps its entries, so nothing may draw until
// initDrawing has run again.
void exitDrawing(void)
{
    if (draw.ref2d)
        REF2D_unloadLibrary(draw.ref2d);
    draw.ref2d = nullptr;
    draw.refState = nullptr;
    draw.refRender = nullptr;
}

void setForegroundColor(uint32_t colour)
{
    // Recorded in every mode because softLine and softMonoImage read the colour from here.
    draw.fgColor = colour;
    if (isLinearMode())
        toBoth(&GA_stateTable::SetForegroundColor, colour);
}

void setBackgroundColor(uint32_t colour)
{
    draw.bgColor = colour;
    if (isLinearMode())
        toBoth(&GA_stateTable::SetBackgroundColor, colour);
}

void setMix(int32_t mix)
{
    if (isLinearMode())
        toBoth(&GA_stateTable::SetMix, mix);
}

void setClipRect(int32_t flag, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (isLinearMode())
        toBoth(&GA_stateTable::SetClipRectangle, flag, x, y, width, height);
}

void loadMonoPattern(int32_t index, const GA_monoPattern *pattern)
{
    toBoth(&GA_stateTable::LoadMonoPattern, index, pattern);
}

void selectMonoPattern(int32_t index) { toBoth(&GA_stateTable::SelectMonoPattern, index); }

void selectTransparentMonoPattern(int32_t index) { toBoth(&GA_stateTable::SelectTransparentMonoPattern, index); }

void loadColorPattern(int32_t index, const GA_colorPattern *pattern)
{
    toBoth(&GA_stateTable::LoadColorPattern, index, pattern);
}

void selectColorPattern(int32_t index) { toBoth(&GA_stateTable::SelectColorPattern, index); }

void selectTransparentColorPattern(int32_t index, uint32_t transparent)
{
    toBoth(&GA_stateTable::SelectTransparentColorPattern, index, transparent);
}

void setLineStipple(uint32_t stipple) { toBoth(&GA_stateTable::SetLineStipple, stipple); }

// Entry 17 has no name; it takes one word.
void setStateEntry17(uint32_t value)
{
    // The cast gives the slot a callable one-word signature, which must match what both tables
    // expect.
    typedef void (*Entry17)(uint32_t);
    if (draw.drvState && draw.drvState->reserved17)
        reinterpret_cast<Entry17>(draw.drvState->reserved17)(value);
    if (draw.refState && draw.refState->reserved17)
        reinterpret_cast<Entry17>(draw.refState->reserved17)(value);
}

// Chooses the calls the rasteriser gets for sharing the frame buffer with the driver. Without a
// begin entry, WaitTillIdle takes its place and there is no end call. Either pointer may come back
// null.
void accessPair(GA_accessFunc *begin, GA_accessFunc *end)
{
    *begin = *end = nullptr;
    if (!draw.drvState)
        return;
    if (draw.drvState->BeginDirectAccess) {
        *begin = draw.drvState->BeginDirectAccess;
        *end = draw.drvState->EndDirectAccess;
    } else {
        *begin = draw.drvState->WaitTillIdle;
    }
}

void setDrawPage(int page)
{
    // Stored with the eye flag still in it and before renumbering, so that setDisplayPage can save
    // it and pass it back here unchanged.
    draw.drawPage = page;
    // In hardware stereo each page takes two places, left eye then right: page 3 becomes 6, and 3
    // with RIGHT_EYE_PAGE becomes 7.
    if (draw.stereoKind == STEREO_HARDWARE)
        page = (page & RIGHT_EYE_PAGE) ? 2 * (page & ~RIGHT_EYE_PAGE) + 1 : 2 * page;
    drawTarget.structSize = sizeof drawTarget;
    drawTarget.offset = static_cast<uint32_t>(page) * static_cast<uint32_t>(draw.bytesPerLine) *
                        static_cast<uint32_t>(draw.virtualY);
    drawTarget.stride = static_cast<uint32_t>(draw.bytesPerLine);
    drawTarget.width = static_cast<uint32_t>(draw.virtualX);
    drawTarget.height = static_cast<uint32_t>(draw.virtualY);
    if (isLinearMode()) {
        if (draw.drvState && draw.drvState->SetDrawTarget)
            draw.drvState->SetDrawTarget(&drawTarget);
        GA_accessFunc access, endAccess;
        accessPair(&access, &endAccess);
        // Pointing the rasteriser at the same target in linear memory makes its output land on the
        // page the driver draws to.
        if (draw.ref2d)
            draw.ref2d->InitRasteriser(&drawTarget, draw.device->linearMap, bitsPerPixel(), access, endAccess);
    } else {
        // Splits the page start into a 64 KB bank and the rest. Page 1 of a mode with 640 bytes by
        // 480 lines starts at 0x4B000, giving bank 4 and offset 0xB000.
        draw.pageBank = static_cast<int>(drawTarget.offset >> 16);
        draw.pageOffset = static_cast<int>(drawTarget.offset & 0xFFFF);
        if (draw.bankSwitch)
            draw.bankSwitch(draw.pageBank & 0xFF);
        draw.curBank = draw.pageBank & 0xFF;
    }
}

void setDisplayPage(int page, int waitMode)
{
    draw.displayPage = page;
    // Marks the bottom line of both eye images before the flip, so the page already carries the
    // marks when it appears. The blue part spans a quarter of the line for the left eye and three
    // quarters for the right: with maxX 639 it ends at 159 and 479. The rest is drawn in 0 to wipe
    // older contents.
    if (draw.stereoEnabled && draw.blueLine) {
        // Above 255 colours the marker is packed as true blue; otherwise it is a palette index,
        // which stereoOn loads with blue.
        uint32_t marker = draw.maxColor > 255 ? rgbColor(0, 0, 255) : static_cast<uint32_t>(draw.blueIndex);
        int previous = draw.drawPage;
        setDrawPage(page);
        drawLineIn(marker, 0, draw.maxY, draw.maxX / 4, draw.maxY);
        drawLineIn(0, draw.maxX / 4, draw.maxY, draw.maxX, draw.maxY);
        setDrawPage(page | RIGHT_EYE_PAGE);
        drawLineIn(marker, 0, draw.maxY, 3 * draw.maxX / 4, draw.maxY);
        drawLineIn(0, 3 * draw.maxX / 4, draw.maxY, draw.maxX, draw.maxY);
        setDrawPage(previous);
    }
    bool stereo = draw.stereoKind == STEREO_HARDWARE;
    // Matches the doubling in setDrawPage; the right image follows one page size later.
    if (stereo)
        page *= 2;
    // Triple buffering needs three pages, so a last page number of 1 or less falls back to double.
    if (draw.maxPage <= 1 && waitMode == FLIP_TRIPLE)
        waitMode = FLIP_DOUBLE;
    if ((draw.modeInfo.attributes & GA_ATTR_TRIPLEBUFFER) && waitMode == FLIP_TRIPLE) {
        // Without the flip status the flip waits for the retrace instead.
        if (draw.driverTable->GetFlipStatus) {
            // Spins until the driver reports a nonzero status. waitMode stays FLIP_TRIPLE, so the
            // flip below is then asked not to wait.
            while (!draw.driverTable->GetFlipStatus()) {
            }
        } else {
            waitMode = FLIP_DOUBLE;
        }
    }
    uint32_t offset = static_cast<uint32_t>(page) * static_cast<uint32_t>(draw.pageSize);
    // With fewer than 8 bits a byte covers eight pixels, as in putPixel4, so the start is scaled
    // from bytes to pixels: 38400 becomes 307200.
    if (bitsPerPixel() < 8)
        offset *= 8;
    if (stereo) {
        if (draw.driverTable->MoveStereoDisplayStart)
            draw.driverTable->MoveStereoDisplayStart(offset, offset + static_cast<uint32_t>(draw.pageSize),
                                                     waitMode == FLIP_DOUBLE);
    } else if (draw.driverTable->MoveDisplayStart) {
        draw.driverTable->MoveDisplayStart(offset, waitMode == FLIP_DOUBLE);
    }
}

void stereoOn(void)
{
    if (draw.stereoEnabled)
        return;
    // Only the kind is set here; the draw page moves to its doubled place at the next setDrawPage.
    draw.stereoKind = STEREO_HARDWARE;
    if (bitsPerPixel() == 8 && draw.blueLine) {
        // Written into defaultPalette itself, so later loads of that table keep the blue marker.
        // With the default index 255 it replaces the bright white at the top.
        defaultPalette[draw.blueIndex] = rgb(0x0000FF);
        loadPalette(defaultPalette, 256, 0, 0);
    }
    if (draw.driverTable->SetStereoMode)
        draw.driverTable->SetStereoMode(1);
    draw.stereoEnabled = 1;
}

void stereoOff(void)
{
    if (!draw.stereoEnabled)
        return;
    if (draw.driverTable->SetStereoMode)
        draw.driverTable->SetStereoMode(0);
    draw.stereoEnabled = 0;
}

void clearScreen(uint32_t colour)
{
    if (isLinearMode()) {
        // The rectangle is filled with the foreground colour, which stays set to colour
        // afterwards.
        setForegroundColor(colour);
        if (draw.drawTable.DrawRect)
            draw.drawTable.DrawRect(0, 0, draw.maxX + 1, draw.maxY + 1);
    } else if (draw.clearPage) {
        draw.clearPage();
    }
}

uint32_t rgbColor(uint8_t r, uint8_t g, uint8_t b)
{
    // Each component loses its low bits and then moves into place. With 5-6-5 packing at positions
    // 11, 5 and 0, (255, 128, 0) gives 31 << 11 | 32 << 5 = 0xFC00.
    return static_cast<uint32_t>((r >> draw.redShift) & draw.redMask) << draw.redPosition |
           static_cast<uint32_t>((g >> draw.greenShift) & draw.greenMask) << draw.greenPosition |
           static_cast<uint32_t>((b >> draw.blueShift) & draw.blueMask) << draw.bluePosition;
}

void drawText(int x, int y, const char *text, uint32_t colour)
{
    setForegroundColor(colour);
    if (!draw.drawTable.PutMonoImageMSBSys)
        return;
    // Characters are read as unsigned so that codes above 127 index forward into the font. A glyph
    // is 16 bytes, one per row, so 'A' (65) starts at byte 1040. There is no wrapping, and a
    // newline is drawn as a glyph like any other code.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c, x += 8)
        draw.drawTable.PutMonoImageMSBSys(x, y, 8, 16, 1, draw.device->font8x16 + 16 * *c, 1);
}

void setTextPos(int x, int y)
{
    draw.textX = x;
    draw.textY = y;
}

int gprintf(const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off, while the returned length counts the full formatted
    // text.
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    drawText(draw.textX, draw.textY, buffer, draw.defaultColor);
    // One glyph height down with textX unchanged, so successive calls stack as lines.
    draw.textY += 16;
    return length;
}

void nextTextLine(void) { draw.textY += 16; }

int getTextX(void) { return draw.textX; }

int getTextY(void) { return draw.textY; }

void showModeLine(void)
{
    gprintf("Video mode: %d x %d %d bit %s", draw.maxX + 1, draw.maxY + 1, bitsPerPixel(),
            isLinearMode() ? "Linear" : "Banked");
}

void delayMicroseconds(uint32_t us)
{
    TIMER_start();
    // A busy wait: the processor spins until the lap reading reaches us.
    while (TIMER_lap() < us) {
    }
    TIMER_stop();
}

// Reads source from index 0 but writes dest from first. Intensity must be 0 to 255: 255 keeps a
// colour, 0 gives black, and 128 turns 200 into 200 * 128 / 255 = 100. Larger values can wrap in
// the cast to a byte. The reserved byte is left alone.
void fadePalette(GA_paletteEntry *dest, const GA_paletteEntry *source, int count, int first, int intensity)
{
    for (int i = 0; i < count; ++i) {
        GA_paletteEntry &d = dest[first + i];
        d.blue = static_cast<uint8_t>(source[i].blue * intensity / 255);
        d.green = static_cast<uint8_t>(source[i].green * intensity / 255);
        d.red = static_cast<uint8_t>(source[i].red * intensity / 255);
    }
}

void loadPalette(const GA_paletteEntry *entries, int count, int first, int wait)
{
    if (draw.driverTable->LoadPalette)
        draw.driverTable->LoadPalette(entries, count, first, wait);
}

void drawLine(int x1, int y1, int x2, int y2)
{
    if (draw.drawTable.DrawIntegerLine)
        draw.drawTable.DrawIntegerLine(x1, y1, x2, y2);
}

void putPixel8(int x, int y, uint32_t colour) { *bankedAddress(pixelOffset(x, y)) = static_cast<uint8_t>(colour); }

void putPixel16(int x, int y, uint32_t colour)
{
    volatile uint8_t *p = bankedAddress(pixelOffset(x, y));
    p[0] = static_cast<uint8_t>(colour);
    p[1] = static_cast<uint8_t>(colour >> 8);
}

void putPixel32(int x, int y, uint32_t colour)
{
    // The bank is selected once for all four bytes. That is enough while the line pitch is a
    // multiple of 4, since a pixel then cannot cross the end of the window.
    volatile uint8_t *p = bankedAddress(pixelOffset(x, y));
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(colour >> (8 * i));
}

// A pixel that starts in the last two bytes of the window goes on in the
// next bank.
void putPixel24(int x, int y, uint32_t colour)
{
    uint32_t abs;
    volatile uint8_t *p = bankedAddress(pixelOffset(x, y), &abs);
    // A start at 0xFFFD still fits, ending on 0xFFFF. From 0xFFFE on, the slow path selects the
    // bank again after each byte; a pixel at 0xFFFE puts its third byte at offset 0 of the next
    // bank.
    if ((abs & 0xFFFF) < 0xFFFE) {
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>(colour >> (8 * i));
        return;
    }
    for (int i = 0; i < 3; ++i) {
        *p = static_cast<uint8_t>(colour >> (8 * i));
        ++abs;
        selectBank(draw.pageBank + static_cast<int>(abs >> 16));
        p = draw.bankWindow + (abs & 0xFFFF);
    }
}

void putPixel4(int x, int y, uint32_t colour)
{
    volatile uint8_t *p = bankedAddress(static_cast<uint32_t>(y) * static_cast<uint32_t>(draw.bytesPerLine) +
                                        static_cast<uint32_t>(x) / 8);
    // The bit mask limits the write to one of the byte's eight pixels: x = 10 falls in byte 1 with
    // mask 0x20. Write mode 2 then spreads the low four bits of the colour over the planes.
    graphicsController(8, static_cast<uint8_t>(0x80 >> (x & 7)));
    graphicsController(5, 2);
    graphicsController(3, 0);
    (void)*p; // loads the latches
    *p = static_cast<uint8_t>(colour);
    // Back to a full mask and write mode 0, which clearPage4 and plain window writes rely on.
    graphicsController(8, 0xFF);
    graphicsController(5, 0);
    graphicsController(3, 0);
}

void clearPage(void)
{
    uint32_t left = static_cast<uint32_t>(draw.maxY + 1) * static_cast<uint32_t>(draw.bytesPerLine);
    uint32_t offset = static_cast<uint32_t>(draw.pageOffset);
    int bank = draw.pageBank;
    // Clears bank by bank, with the first chunk cut short if the page starts inside a bank. From
    // offset 0, 640 bytes by 480 lines is 307200 bytes: four full banks and a last chunk of 45056.
    while (left) {
        uint32_t chunk = 0x10000 - offset;
        if (chunk > left)
            chunk = left;
        selectBank(bank);
        zeroWindow(draw.bankWindow + offset, chunk);
        left -= chunk;
        offset = 0;
        ++bank;
    }
}

// Set/reset writes zero to all four planes whatever the CPU writes.
void clearPage4(void)
{
    graphicsController(0, 0);
    graphicsController(1, 0x0F);
    clearPage();
    graphicsController(0, 0);
    // Set/reset is disabled again, otherwise later writes in mode 0 would ignore the CPU data.
    graphicsController(1, 0);
}

void softLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!draw.putPixel)
        return;
    // Swapping the ends makes x always ascend, so only y needs a step sign, taken after the swap.
    if (x2 < x1) {
        int32_t t = x1;
        x1 = x2;
        x2 = t;
        t = y1;
        y1 = y2;
        y2 = t;
    }
    int32_t dx = x2 - x1;
    int32_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
    int32_t stepY = y2 >= y1 ? 1 : -1;
    bool xMajor = dx >= dy;
    int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    int32_t d = 2 * minor - major;
    int32_t x = x1, y = y1;
    // Steps along the longer axis, and d decides when the shorter one follows. Both ends are
    // drawn, so a line of zero length gives one pixel. From (0,0) to (4,2), d alternates between 0
    // and 4 and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2). Nothing is clipped, so both ends
    // must be on the page.
    for (int32_t i = 0; i <= major; ++i) {
        draw.putPixel(x, y, draw.fgColor);
        if (xMajor)
            ++x;
        else
            y += stepY;
        if (d > 0) {
            if (xMajor)
                y += stepY;
            else
                ++x;
            d += 2 * minor - 2 * major;
        } else {
            d += 2 * minor;
        }
    }
}

void softMonoImage(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stride, const uint8_t *image,
                   int32_t)
{
    if (!draw.putPixel)
        return;
    // Rows are stride bytes apart, with the leftmost pixel in the top bit. Clear bits are skipped,
    // so the background shows through. The last parameter is unnamed and ignored; it keeps the
    // signature that the draw table entry needs.
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t *row = image + r * stride;
        for (int32_t i = 0; i < width; ++i)
            if (row[i / 8] & (0x80 >> (i % 8)))
                draw.putPixel(x + i, y + r, draw.fgColor);
    }
}

} // extern "C"
