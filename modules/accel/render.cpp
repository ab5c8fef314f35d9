// The drawing entries of group 6: spans, rectangles, trapezoids, lines,
// one-bit images and blits, each programmed into the 2D engine after
// waiting for the FIFO slots it writes. At 32 bits the engine draws pairs
// of 16-bit pixels: x coordinates and widths are doubled.
#include "engine2d.h"

namespace {

const uint32_t ALL_ONES = 0xFFFFFFFFu;
const uint32_t FILL = CMD_FORWARD | CMD_MONO_PATTERN;
const uint32_t COLOR_FILL = CMD_FORWARD;
const uint32_t LINE = CMD_LINE | CMD_MONO_PATTERN;
const uint32_t HOST_MONO_IMAGE = CMD_FORWARD | CMD_DWORD_DATA | CMD_HOST_DATA | CMD_MONO_SOURCE;
const uint32_t MONO_IMAGE = CMD_FORWARD | CMD_MONO_SOURCE;
const uint32_t BLIT = CMD_FORWARD;

ACCEL_engineState &E() { return engineState(); }
uint32_t fill(uint32_t bits) { return E().fillCommand | bits; }
uint32_t sizeWord(int32_t width, int32_t height) { return uint32_t(width - 1) << 16 | uint32_t(height); }
uint32_t xyWord(int32_t x, int32_t y) { return uint32_t(x) << 16 | (uint32_t(y) & 0xFFFF); }

// A span between two x positions in either order: the smaller is drawn, the
// larger is not. False when it is empty.
bool spanOf(int32_t x1, int32_t x2, int32_t &x, int32_t &width)
{
    x = x1 < x2 ? x1 : x2;
    width = x1 < x2 ? x2 - x1 : x1 - x2;
    return width != 0;
}

// The pattern the fill takes: all ones for solid fills, or the selected
// mono pattern.
enum Fill { SOLID, MONO, COLOR };

void writePattern(Fill kind)
{
    engineWrite(MONO_PATTERN_LOW, kind == SOLID ? ALL_ONES : E().pattern[0]);
    engineWrite(MONO_PATTERN_HIGH, kind == SOLID ? ALL_ONES : E().pattern[1]);
}

uint32_t fillCommandOf(Fill kind) { return fill(kind == COLOR ? COLOR_FILL : FILL); }

// At 32 bits a solid fill writes both halves of its colour itself: the
// background register is shared with SetBackgroundColor.
void writeColorPair(void)
{
    engineWrite(PATTERN_FOREGROUND, E().foreground);
    engineWrite(PATTERN_BACKGROUND, E().foreground >> 16);
}

// --- spans and rectangles ---

// A span of line y; patterns fold the row down to a multiple of 8.
void drawSpan(Fill kind, int32_t y, int32_t x1, int32_t x2)
{
    int32_t x, width;
    if (!spanOf(x1, x2, x, width))
        return;
    int32_t row = kind == SOLID ? y : (y & ~7);
    waitForSlots(kind == COLOR ? 4 : 6);
    engineWrite(DST_BASE, rowBase(row));
    if (kind != COLOR)
        writePattern(kind);
    engineWrite(RECT_SIZE, sizeWord(width, 1));
    engineWrite(DST_XY, xyWord(x, y - row));
    engineWrite(COMMAND, fillCommandOf(kind));
}

extern "C" void DrawScan(int32_t y, int32_t x1, int32_t x2) { drawSpan(SOLID, y, x1, x2); }
extern "C" void DrawPattScan(int32_t y, int32_t x1, int32_t x2) { drawSpan(MONO, y, x1, x2); }
extern "C" void DrawColorPattScan(int32_t y, int32_t x1, int32_t x2) { drawSpan(COLOR, y, x1, x2); }

extern "C" void DrawScan32(int32_t y, int32_t x1, int32_t x2)
{
    int32_t x, width;
    if (!spanOf(x1, x2, x, width))
        return;
    waitForSlots(6);
    engineWrite(DST_BASE, rowBase(y));
    writeColorPair();
    engineWrite(RECT_SIZE, sizeWord(2 * width, 1));
    engineWrite(DST_XY, xyWord(2 * x, 0));
    engineWrite(COMMAND, fill(FILL));
}

// Span n of the list on line y + n; empty spans still take their line.
void drawScanList(Fill kind, int32_t y, int32_t count, const GA_span *spans)
{
    int32_t row = kind == SOLID ? y : (y & ~7);
    waitForSlots(kind == COLOR ? 1 : 3);
    engineWrite(DST_BASE, rowBase(row));
    if (kind != COLOR)
        writePattern(kind);
    for (int32_t n = 0; n < count; ++n) {
        int32_t x, width;
        if (!spanOf(spans[n].x1, spans[n].x2, x, width))
            continue;
        waitForSlots(3);
        engineWrite(RECT_SIZE, sizeWord(width, 1));
        engineWrite(DST_XY, xyWord(x, y - row + n));
        engineWrite(COMMAND, fillCommandOf(kind));
    }
}

extern "C" void DrawScanList(int32_t y, int32_t count, const GA_span *spans) { drawScanList(SOLID, y, count, spans); }
extern "C" void DrawPattScanList(int32_t y, int32_t count, const GA_span *spans) { drawScanList(MONO, y, count, spans); }
extern "C" void DrawColorPattScanList(int32_t y, int32_t count, const GA_span *spans)
{
    drawScanList(COLOR, y, count, spans);
}

extern "C" void DrawScanList32(int32_t y, int32_t count, const GA_span *spans)
{
    waitForSlots(3);
    engineWrite(DST_BASE, rowBase(y));
    writeColorPair();
    for (int32_t n = 0; n < count; ++n) {
        int32_t x, width;
        if (!spanOf(spans[n].x1, spans[n].x2, x, width))
            continue;
        waitForSlots(3);
        engineWrite(RECT_SIZE, sizeWord(2 * width, 1));
        engineWrite(DST_XY, xyWord(2 * x, n));
        engineWrite(COMMAND, fill(FILL));
    }
}

extern "C" void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    waitForSlots(6);
    engineWrite(DST_BASE, rowBase(y));
    writePattern(SOLID);
    engineWrite(RECT_SIZE, sizeWord(width, height));
    engineWrite(DST_XY, xyWord(x, 0));
    engineWrite(COMMAND, fill(FILL));
}

extern "C" void DrawRect32(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    waitForSlots(6);
    engineWrite(DST_BASE, rowBase(y));
    writeColorPair();
    engineWrite(RECT_SIZE, sizeWord(2 * width, height));
    engineWrite(DST_XY, xyWord(2 * x, 0));
    engineWrite(COMMAND, fill(FILL));
}

void drawRectInBuffer(uint32_t offset, int32_t stride, int32_t x, int32_t y, int32_t width, int32_t height, bool at32)
{
    if (width <= 0 || height <= 0)
        return;
    int32_t scale = at32 ? 2 : 1;
    waitForSlots(8);
    engineWrite(STRIDES, uint32_t(stride) << 16 | (uint32_t(stride) & 0xFFFF));
    engineWrite(DST_BASE, offset + uint32_t(y) * uint32_t(stride));
    if (at32)
        writeColorPair();
    else
        writePattern(SOLID);
    engineWrite(RECT_SIZE, sizeWord(scale * width, height));
    engineWrite(DST_XY, xyWord(scale * x, 0));
    engineWrite(COMMAND, fill(FILL));
    engineWrite(STRIDES, E().strideWord);
}

extern "C" void DrawRectInBuffer(uint32_t offset, int32_t stride, int32_t x, int32_t y, int32_t width, int32_t height)
{
    drawRectInBuffer(offset, stride, x, y, width, height, false);
}
extern "C" void DrawRectInBuffer32(uint32_t offset, int32_t stride, int32_t x, int32_t y, int32_t width,
                                   int32_t height)
{
    drawRectInBuffer(offset, stride, x, y, width, height, true);
}

extern "C" void DrawPattRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    int32_t row = y & ~7;
    waitForSlots(8);
    engineWrite(DST_BASE, rowBase(row));
    engineWrite(SRC_BASE, rowBase(row));
    writePattern(MONO);
    engineWrite(RECT_SIZE, sizeWord(width, height));
    engineWrite(SRC_XY, xyWord(x, y - row));
    engineWrite(DST_XY, xyWord(x, y - row));
    engineWrite(COMMAND, fill(FILL));
}

extern "C" void DrawColorPattRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    int32_t row = y & ~7;
    waitForSlots(4);
    engineWrite(DST_BASE, rowBase(row));
    engineWrite(RECT_SIZE, sizeWord(width, height));
    engineWrite(DST_XY, xyWord(x, y - row));
    engineWrite(COMMAND, fill(COLOR_FILL));
}

// --- trapezoids ---

// Each line spans its edges rounded to the nearest pixel; pattern rows
// count from the first line. The record is left at the line after the last.
void drawTrap(Fill kind, GA_trapezoid *trap, bool at32)
{
    if (trap->count <= 0)
        return; // nothing to draw, and the record stays as it is
    int32_t y = trap->y, count = trap->count;
    trap->y = y + count;
    waitForSlots(at32 ? 3 : (kind == COLOR ? 1 : 3));
    engineWrite(DST_BASE, rowBase(y));
    if (at32)
        writeColorPair();
    else if (kind != COLOR)
        writePattern(kind);
    int32_t x1 = trap->x1, x2 = trap->x2, scale = at32 ? 2 : 1;
    for (int32_t n = 0; n < count; ++n) {
        int32_t x, width;
        if (spanOf((x1 + 0x8000) >> 16, (x2 + 0x8000) >> 16, x, width)) {
            waitForSlots(3);
            engineWrite(RECT_SIZE, sizeWord(scale * width, 1));
            engineWrite(DST_XY, xyWord(scale * x, n));
            engineWrite(COMMAND, fillCommandOf(kind));
        }
        x1 += trap->slope1;
        x2 += trap->slope2;
    }
    trap->x1 = x1;
    trap->x2 = x2;
}

extern "C" void DrawTrap(GA_trapezoid *trap) { drawTrap(SOLID, trap, false); }
extern "C" void DrawPattTrap(GA_trapezoid *trap) { drawTrap(MONO, trap, false); }
extern "C" void DrawColorPattTrap(GA_trapezoid *trap) { drawTrap(COLOR, trap, false); }
extern "C" void DrawTrap32(GA_trapezoid *trap) { drawTrap(SOLID, trap, true); }

// --- lines ---

// A line from its lower end (xb, row yt + rows) up to its upper end (xt,
// row yt): the line unit walks up from the lower end, its 12.20 x position
// moving by slope a row; a flat line starts half a row on (rounded up when
// going left) so that its first and last rows take half runs.
struct LineSetup {
    int32_t yt, rows, xb, xt;
    int32_t slope, start;
    bool flat, xbLeftOfXt;
};

void drawLine(LineSetup l)
{
    if (l.flat) {
        l.start += l.slope / 2;
        if (l.slope < 0)
            l.start += 0xFFFFF;
    }
    waitForIdle();
    waitForSlots(8);
    engineWrite(LINE_DST_BASE, rowBase(l.yt));
    engineWrite(LINE_X_ENDS, uint32_t(l.xb) << 16 | (uint32_t(l.xt) & 0xFFFF));
    engineWrite(LINE_SLOPE, uint32_t(l.slope));
    engineWrite(LINE_X_START, uint32_t(l.start));
    engineWrite(LINE_Y_START, uint32_t(l.rows));
    engineWrite(LINE_Y_COUNT, uint32_t(l.rows + 1) | (l.xbLeftOfXt ? uint32_t(LINE_LEFTWARD_UP) : 0u));
    engineWrite(LINE_COMMAND, fill(LINE));
    waitForIdle();
}

int32_t absolute(int32_t v) { return v < 0 ? -v : v; }

extern "C" void DrawIntegerLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    bool firstLower = y1 > y2;
    int32_t xb = firstLower ? x1 : x2, yb = firstLower ? y1 : y2;
    int32_t xt = firstLower ? x2 : x1, yt = firstLower ? y2 : y1;
    int32_t dy = yb - yt, dx = xb - xt;
    int32_t slope = dy ? -int32_t((int64_t(dx) << 20) / dy) : 0;
    drawLine({yt, dy, xb, xt, slope, int32_t(uint32_t(xb) << 20), absolute(dx) > dy, dx < 0});
}

// Ends in 16.16: the rows and the x ends from the integer parts, the slope
// and the start from the fractions.
extern "C" void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    bool firstLower = y1 > y2;
    int32_t xb = firstLower ? x1 : x2, yb = firstLower ? y1 : y2;
    int32_t xt = firstLower ? x2 : x1, yt = firstLower ? y2 : y1;
    int32_t dy = yb - yt, dx = xb - xt;
    int32_t slope = dy ? -int32_t(((int64_t(dx) << 16) / dy) << 4) : 0;
    drawLine({yt >> 16, (yb >> 16) - (yt >> 16), xb >> 16, xt >> 16, slope, int32_t(uint32_t(xb) << 4),
              absolute(dx) > dy, dx < 0});
}

// --- one-bit images ---

uint32_t monoImageCommand(uint32_t bits, int32_t transparent)
{
    return E().sourceCommand | bits | (transparent ? uint32_t(CMD_TRANSPARENT) : 0u) | (E().clip ? uint32_t(CMD_CLIP) : 0u);
}

// The engine takes whole 32-bit words a row, as many as the width needs;
// the last one is made up of the row's bytes that exist, so that no byte
// past the source row is read.
extern "C" void PutMonoImageMSBSys(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcBytesPerRow,
                                   const uint8_t *src, int32_t transparent)
{
    if (width <= 0 || height <= 0 || srcBytesPerRow <= 0 || !src)
        return;
    waitForIdle();
    waitForSlots(4);
    engineWrite(DST_BASE, E().target.offset);
    engineWrite(RECT_SIZE, sizeWord(width, height));
    engineWrite(DST_XY, xyWord(x, y));
    engineWrite(COMMAND, monoImageCommand(HOST_MONO_IMAGE, transparent));
    waitForSlots(1);
    uint32_t words = (uint32_t(width) + 31) / 32;
    for (int32_t row = 0; row < height; ++row, src += srcBytesPerRow) {
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t word = 0;
            for (uint32_t b = 0; b < 4; ++b) {
                uint32_t at = 4 * i + b;
                if (at < uint32_t(srcBytesPerRow))
                    word |= uint32_t(src[at]) << (8 * b);
            }
            engineWrite(IMAGE_DATA_PORT, word);
        }
    }
}

extern "C" void PutMonoImageMSBLin(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                                   int32_t srcStride, uint32_t srcOffset, int32_t transparent)
{
    if (width <= 0 || height <= 0)
        return;
    waitForSlots(8);
    engineWrite(STRIDES, E().target.stride << 16 | (uint32_t(srcStride) & 0xFFFF));
    engineWrite(SRC_BASE, srcOffset);
    engineWrite(DST_BASE, E().target.offset);
    engineWrite(RECT_SIZE, sizeWord(width, height));
    engineWrite(SRC_XY, xyWord(srcX, srcY));
    engineWrite(DST_XY, xyWord(x, y));
    engineWrite(COMMAND, monoImageCommand(MONO_IMAGE, transparent));
    engineWrite(STRIDES, E().strideWord);
}

// --- blits ---

uint32_t blitCommand(int32_t mix) { return withRop(E().sourceCommand, sourceRop(mix)) | BLIT; }

void bitBlt(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t dx, int32_t dy, int32_t mix, int32_t scale)
{
    if (width <= 0 || height <= 0)
        return;
    sx *= scale;
    dx *= scale;
    width *= scale;
    uint32_t command = blitCommand(mix);
    int32_t row = 0;
    // Overlapping copies take the pixels in the order that reads each
    // source pixel before it is overwritten.
    if (dx > sx) {
        command &= ~CMD_X_POSITIVE;
        sx += width - 1;
        dx += width - 1;
    }
    if (dy > sy) {
        command &= ~CMD_Y_POSITIVE;
        row = height - 1;
    }
    waitForSlots(6);
    engineWrite(SRC_BASE, rowBase(sy));
    engineWrite(DST_BASE, rowBase(dy));
    engineWrite(RECT_SIZE, sizeWord(width, height));
    engineWrite(SRC_XY, xyWord(sx, row));
    engineWrite(DST_XY, xyWord(dx, row));
    engineWrite(COMMAND, command);
}

extern "C" void BitBlt(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t dx, int32_t dy, int32_t mix)
{
    bitBlt(sx, sy, width, height, dx, dy, mix, 1);
}
extern "C" void BitBlt32(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t dx, int32_t dy, int32_t mix)
{
    bitBlt(sx, sy, width, height, dx, dy, mix, 2);
}

// A forward copy from another surface; transparent also writes the
// transparent colour (slots counted in extra) before the command and puts
// the source foreground back after it.
void bitBltLin(uint32_t srcOffset, int32_t srcStride, int32_t sx, int32_t sy, int32_t width, int32_t height,
               int32_t dx, int32_t dy, int32_t mix, int32_t scale, bool transparent, uint32_t color)
{
    if (width <= 0 || height <= 0)
        return;
    waitForSlots(transparent ? 10 : 8);
    if (transparent)
        engineWrite(SOURCE_FOREGROUND, color);
    engineWrite(SRC_BASE, srcOffset + uint32_t(srcStride) * uint32_t(sy));
    engineWrite(STRIDES, E().target.stride << 16 | (uint32_t(srcStride) & 0xFFFF));
    engineWrite(DST_BASE, rowBase(dy));
    engineWrite(RECT_SIZE, sizeWord(scale * width, height));
    engineWrite(SRC_XY, xyWord(scale * sx, 0));
    engineWrite(DST_XY, xyWord(scale * dx, 0));
    engineWrite(COMMAND, blitCommand(mix) | (transparent ? uint32_t(CMD_TRANSPARENT) : 0u));
    engineWrite(STRIDES, E().strideWord);
    if (transparent)
        engineWrite(SOURCE_FOREGROUND, E().foreground);
}

extern "C" void BitBltLin(uint32_t srcOffset, int32_t srcStride, int32_t sx, int32_t sy, int32_t width,
                          int32_t height, int32_t dx, int32_t dy, int32_t mix)
{
    bitBltLin(srcOffset, srcStride, sx, sy, width, height, dx, dy, mix, 1, false, 0);
}
extern "C" void BitBltLin32(uint32_t srcOffset, int32_t srcStride, int32_t sx, int32_t sy, int32_t width,
                            int32_t height, int32_t dx, int32_t dy, int32_t mix)
{
    bitBltLin(srcOffset, srcStride, sx, sy, width, height, dx, dy, mix, 2, false, 0);
}

// At 8 bits the transparent colour is its low byte in both bytes of a
// 16-bit value.
uint32_t transparentColor(uint32_t color)
{
    return accelDevice.currentMode.bitsPerPixel == 8 ? (color & 0xFF) * 0x101 : color;
}

extern "C" void SrcTransBlt(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t dx, int32_t dy,
                            int32_t mix, uint32_t transparent)
{
    if (width <= 0 || height <= 0)
        return;
    waitForSlots(8);
    engineWrite(SOURCE_FOREGROUND, transparentColor(transparent));
    engineWrite(SRC_BASE, rowBase(sy));
    engineWrite(DST_BASE, rowBase(dy));
    engineWrite(RECT_SIZE, sizeWord(width, height));
    engineWrite(SRC_XY, xyWord(sx, 0));
    engineWrite(DST_XY, xyWord(dx, 0));
    engineWrite(COMMAND, blitCommand(mix) | CMD_TRANSPARENT);
    // The one-bit images take their foreground from the same register.
    engineWrite(SOURCE_FOREGROUND, E().foreground);
}

extern "C" void SrcTransBltLin(uint32_t srcOffset, int32_t srcStride, int32_t sx, int32_t sy, int32_t width,
                               int32_t height, int32_t dx, int32_t dy, int32_t mix, uint32_t transparent)
{
    bitBltLin(srcOffset, srcStride, sx, sy, width, height, dx, dy, mix, 1, true, transparentColor(transparent));
}

void installCommon(GA_renderTable &r)
{
    r.DrawScan = DrawScan;                           // 0
    r.DrawPattScan = DrawPattScan;                   // 1
    r.DrawColorPattScan = DrawColorPattScan;         // 2
    r.DrawScanList = DrawScanList;                   // 3
    r.DrawPattScanList = DrawPattScanList;           // 4
    r.DrawColorPattScanList = DrawColorPattScanList; // 5
    r.DrawRect = DrawRect;                           // 6
    r.DrawRectInBuffer = DrawRectInBuffer;           // 7
    r.DrawPattRect = DrawPattRect;                   // 8
    r.DrawColorPattRect = DrawColorPattRect;         // 9
    r.DrawTrap = DrawTrap;                           // 10
    r.DrawPattTrap = DrawPattTrap;                   // 11
    r.DrawColorPattTrap = DrawColorPattTrap;         // 12
    r.DrawLine = DrawLine;                           // 13
    r.DrawIntegerLine = DrawIntegerLine;             // 14
    r.PutMonoImageMSBSys = PutMonoImageMSBSys;       // 17
    r.PutMonoImageMSBLin = PutMonoImageMSBLin;       // 18
    r.BitBlt = BitBlt;                               // 23
    r.BitBltLin = BitBltLin;                         // 24
}

} // namespace

void installRenderTables(void)
{
    GA_renderTable *r = accelDevice.render;
    installCommon(r[ACCEL_DEPTH_8]);
    installCommon(r[ACCEL_DEPTH_16]);
    installCommon(r[ACCEL_DEPTH_24]);
    for (int depth = ACCEL_DEPTH_8; depth <= ACCEL_DEPTH_16; ++depth) {
        r[depth].SrcTransBlt = SrcTransBlt;       // 27
        r[depth].SrcTransBltLin = SrcTransBltLin; // 28
    }
    GA_renderTable &r32 = r[ACCEL_DEPTH_32];
    r32.DrawScan = DrawScan32;                 // 0
    r32.DrawScanList = DrawScanList32;         // 3
    r32.DrawRect = DrawRect32;                 // 6
    r32.DrawRectInBuffer = DrawRectInBuffer32; // 7
    r32.DrawTrap = DrawTrap32;                 // 10
    r32.BitBlt = BitBlt32;                     // 23
    r32.BitBltLin = BitBltLin32;               // 24
}
