// The VGA text console: geometry from the CRTC, cells written straight into
// the text buffer, an output window with a cursor, wrapping and scrolling,
// rectangles of cells, the hardware cursor, the three built-in text modes,
// and the console as first found kept for TXT_restore. Every register
// access goes through PORT_read8 and PORT_write8.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "conio.h"
#include "pmhost.h"

namespace {

// Drives a VGA text screen by programming the adapter's registers and storing character and
// attribute bytes straight into the buffer at 0xB8000. readGeometry derives the screen size from
// the CRTC and resets the window to the full screen; cell reads and writes then pass through
// cellAt, which turns a screen position into an address or refuses it. Text output rereads the
// cursor from the hardware with TXT_syncCursor, writes cells, and puts the cursor back with
// TXT_gotoXY. The window, cursor, colours and saved console are shared globals with no locking.
// TXT_init or a mode setter has to run first, because the geometry and textWindow are zero until
// then; TXT_restore returns the console recorded by the first of those calls.
enum : uint16_t {
    CRTC = 0x3D4,
    SEQUENCER = 0x3C4,
    GRAPHICS = 0x3CE,
    ATTRIBUTE_WRITE = 0x3C0,
    ATTRIBUTE_READ = 0x3C1,
    INPUT_STATUS = 0x3DA,
    MISC_WRITE = 0x3C2,
    MISC_READ = 0x3CC
};
// Plane 2 holds 256 glyphs of 32 bytes each, hence 8192 bytes, whatever the height of the font in
// use.
enum : uint32_t { TEXT_BUFFER = 0xB8000, TEXT_BUFFER_LIMIT = 0xFFFF, PLANE2_BYTES = 8192, GLYPH_STRIDE = 32 };
// The colour text window, 0xB8000-0xBFFFF. The geometry comes from the CRTC
// as found, which may describe far more cells than the window holds (a
// graphics mode's timing, a cursor parked far off); past the window lie the
// video BIOS and the rest of the first megabyte, so no cell is written or
// read there.
const int64_t TEXT_WINDOW_BYTES = 0x8000;

// The window (screen coordinates, inclusive) and the screen.
int winLeft, winTop, winRight, winBottom, winWidth, winHeight;
// charHeight is the number of scan lines in one text row; the row count and the cursor shapes are
// both worked out from it.
int screenColumns, screenRows, charHeight;
// The CRTC address of the screen's first cell: the hardware cursor's
// location counts from the text buffer's start, the screen from here.
unsigned displayStart;
// Set by readGeometry. Volatile keeps the compiler from dropping or merging accesses to video
// memory.
volatile uint8_t *textWindow;
// Can be negative or past the window's edge when the hardware cursor stands outside the window, so
// code that works on the cursor's row checks the range first.
int cursorX, cursorY; // window-relative
// The low four bits of an attribute are the foreground and the high four the background, so 7 is
// light grey on black. The back pair fills cleared and scrolled-in cells.
int attribute = 7, backAttribute = 7, backCharacter = 0x20;
int wrapMode = TXT_WRAP_NEXT_ROW;

// The console as first found.
bool saved;
// Meaningful while saved is true; TXT_restore hands it back to PM_consoleClose.
int32_t consoleHandle;
int savedColumns, savedRows;
// Holds the registers as they were before the first mode change, and is loaded again by
// TXT_restore.
TXT_registerSet savedRegisters;
uint8_t savedFont[TXT_SAVED_FONT_SIZE];

// The run TXT_puts has taken and not yet written, and TXT_printf's text.
char pending[TXT_RUN_SIZE];
// Shared by successive TXT_printf calls, so the function is not reentrant.
char formatted[TXT_PRINTF_SIZE];

// The cell at a screen position, counted from the display start; NULL where
// it falls outside the text window.
volatile uint8_t *cellAt(int screenX, int screenY)
{
    // Two bytes a cell. With 80 columns and a display start of 0, column 5 of row 2 gives 2 * (160
    // + 5) = 330. The sum is done in 64 bits so that an extreme position cannot overflow before
    // the range check.
    int64_t offset = 2 * (int64_t(displayStart) + int64_t(screenY) * screenColumns + screenX);
    // The last accepted offset is 0x7FFE, which leaves room for the attribute byte that follows
    // the character.
    if (offset < 0 || offset > TEXT_WINDOW_BYTES - 2)
        return nullptr;
    return textWindow + offset;
}

void putCell(int screenX, int screenY, int attr, int c)
{
    volatile uint8_t *cell = cellAt(screenX, screenY);
    if (!cell)
        return;
    // The character is the even byte and the attribute the odd one; both arguments are cut to
    // their low eight bits.
    cell[0] = static_cast<uint8_t>(c);
    cell[1] = static_cast<uint8_t>(attr);
}

// Cells of a rectangle in screen coordinates, inclusive.
void fillScreen(int left, int top, int right, int bottom, int attr, int c)
{
    // A rectangle whose right or bottom edge lies before its left or top edge writes nothing.
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            putCell(x, y, attr, c);
}

// One row of cells; through a copy, so that source and destination may overlap.
void copyRow(int fromX, int fromY, int toX, int toY, int cells)
{
    // Room for 256 cells, the widest screen an eight-bit column register plus one can describe.
    uint8_t row[2 * 256];
    if (cells <= 0)
        return;
    if (cells > 256)
        cells = 256;
    for (int i = 0; i < cells; ++i) {
        volatile uint8_t *from = cellAt(fromX + i, fromY);
        // A source cell outside the text window is copied as character 0 with attribute 0, so the
        // destination is still overwritten.
        row[2 * i] = from ? from[0] : 0;
        row[2 * i + 1] = from ? from[1] : 0;
    }
    for (int i = 0; i < cells; ++i)
        putCell(toX + i, toY, row[2 * i + 1], row[2 * i]);
}

// Moves a rectangle of screen cells; rows in the order that leaves an
// overlapping source readable.
void moveScreen(int left, int top, int right, int bottom, int destLeft, int destTop)
{
    int cells = right - left + 1;
    // Moving rows 1 to 3 up to row 0 has to copy row 1 first, or row 2 would land on it before it
    // was read. Moving down needs the reverse. When the rows coincide the order is irrelevant,
    // since copyRow buffers each row.
    if (top > destTop) {
        for (int y = top; y <= bottom; ++y)
            copyRow(left, y, destLeft, destTop + (y - top), cells);
    } else {
        for (int y = bottom; y >= top; --y)
            copyRow(left, y, destLeft, destTop + (y - top), cells);
    }
}

void fillBackground(int left, int top, int right, int bottom)
{
    fillScreen(left, top, right, bottom, backAttribute, backCharacter);
}

void writeRun(int x, int y, const char *run, int length)
{
    // x and y are relative to the window, but the run is not cut at the window's right edge; the
    // caller keeps the length within it.
    for (int i = 0; i < length; ++i)
        putCell(winLeft + x + i, winTop + y, attribute, static_cast<uint8_t>(run[i]));
}

void moveDown()
{
    // On the bottom row the text moves instead of the cursor: in a 25-row window row 24 becomes
    // 25, is put back to 24, and the contents scroll up by one. In a one-row window TXT_scroll
    // clears the window instead.
    if (++cursorY >= winHeight) {
        cursorY = winHeight - 1;
        TXT_scroll(TXT_SCROLL_UP, 1);
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void readGeometry()
{
    // The last displayed scan line is a ten-bit number: eight bits here, bit 8 in bit 1 of the
    // overflow register and bit 9 in its bit 6.
    unsigned displayEnd = TXT_vgaReadIndexed(CRTC, 0x12);
    uint8_t overflow = TXT_vgaReadIndexed(CRTC, 0x07);
    displayEnd += 256u * ((overflow >> 1) & 1) + 512u * ((overflow >> 6) & 1);
    // The low five bits hold the cell height minus one; the bits above them belong to other
    // settings and must be masked off.
    charHeight = (TXT_vgaReadIndexed(CRTC, 0x09) & 0x1F) + 1;
    screenColumns = TXT_vgaReadIndexed(CRTC, 0x01) + 1;
    // For the 80x25 set the display end is 0x8F + 256 = 399 and the cell height 16, so 400 / 16 =
    // 25 rows. With eight-line cells the same 400 lines make 50.
    screenRows = static_cast<int>((displayEnd + 1) / static_cast<unsigned>(charHeight));
    // Counted in cells rather than bytes, high byte first; cellAt doubles it.
    displayStart = TXT_vgaReadIndexed(CRTC, 0x0C) * 256u;
    displayStart += TXT_vgaReadIndexed(CRTC, 0x0D);
    // Rereading the geometry discards whatever window was set before.
    winLeft = winTop = 0;
    winRight = screenColumns - 1;
    winBottom = screenRows - 1;
    winWidth = screenColumns;
    winHeight = screenRows;
    textWindow = static_cast<volatile uint8_t *>(PM_mapPhysical(TEXT_BUFFER, TEXT_BUFFER_LIMIT));
}

// The console as found: its size (from the geometry just read), font and
// registers, before anything of it changes.
void takeConsole()
{
    consoleHandle = PM_consoleOpen();
    savedColumns = screenColumns;
    savedRows = screenRows;
    // TXT_saveFont puts back the registers it borrows, so the register set read next is still the
    // console's own.
    TXT_saveFont(savedFont);
    TXT_saveRegisters(&savedRegisters);
    // Set last, and tested by TXT_init and setMode so that a later mode change does not replace
    // the record of the original console.
    saved = true;
}

// The font height, the register set and rows have to agree, for example an eight-line font with
// eight-line cells and 50 rows.
void setMode(const uint8_t *font, const TXT_registerSet *set, int rows)
{
    // A first mode set takes the console before it loads anything, so that
    // TXT_restore gives back the console as it was.
    PM_init();
    if (!saved) {
        // takeConsole copies screenColumns and screenRows, so they have to be read before it runs.
        readGeometry();
        takeConsole();
    }
    // The font goes first because loading it leaves the sequencer and graphics registers set for
    // plane 2. TXT_loadRegisters then rewrites them, which makes the text buffer addressable
    // again.
    TXT_loadFont(font);
    TXT_loadRegisters(set);
    PM_setConsoleSize(80, rows);
    // Rereads the geometry from the registers just loaded. As saved is already true, it does not
    // take the console a second time.
    TXT_init();
}

// Opens the glyph plane to the processor. The text buffer cannot be used normally until the caller
// puts the changed registers back or loads a full set.
void plane2Access()
{
    // Holds the sequencer in reset while its plane mask and memory mode change; the later write of
    // 0x03 lets it run again.
    TXT_vgaWriteIndexed(SEQUENCER, 0, 0x01);
    // Sends processor writes to plane 2 alone, where VGA text modes keep their glyphs.
    TXT_vgaWriteIndexed(SEQUENCER, 2, 0x04);
    // Turns off odd/even addressing, which in text mode spreads neighbouring bytes over different
    // planes; glyph bytes have to be consecutive.
    TXT_vgaWriteIndexed(SEQUENCER, 4, 0x07);
    TXT_vgaWriteIndexed(SEQUENCER, 0, 0x03);
    // Write and read planes are chosen separately, so reads are pointed at plane 2 as well.
    TXT_vgaWriteIndexed(GRAPHICS, 4, 0x02);
    TXT_vgaWriteIndexed(GRAPHICS, 5, 0x00);
    TXT_vgaWriteIndexed(GRAPHICS, 6, 0x00);
}

TXT_registerSet makeMode80x50()
{
    // The 80x25 table consists of constants and is filled in before any run-time initialiser, so
    // copying it here is sound although it is defined further down.
    TXT_registerSet s = TXT_mode80x25;
    // The low five bits become 7, giving eight-line cells, and bit 6 stays as it was in the 80x25
    // value. The two cursor lines move to 6 and 7 to fit the shorter cell.
    s.crtc[9] = 0x47;
    s.crtc[10] = 0x06;
    s.crtc[11] = 0x07;
    return s;
}

TXT_registerSet makeMode80x43()
{
    TXT_registerSet s = makeMode80x50();
    s.crtc[16] = 0x83;
    s.crtc[17] = 0x85;
    // The display end becomes 0x57 + 256 = 343, so 344 lines of eight-line cells give 43 rows.
    s.crtc[18] = 0x57;
    s.crtc[21] = 0x63;
    s.crtc[22] = 0xBA;
    s.attribute[16] = 0x08;
    s.attribute[19] = 0x00;
    // Selects characters eight dots wide instead of nine; the pixel panning value set to 0 above
    // goes with that width.
    s.sequencer[1] = 0x01;
    s.misc = 0xA3;
    return s;
}

} // namespace

extern "C" {

// The braces follow the order of the structure: 24 CRTC values, 21 attribute, 9 graphics, 5
// sequencer, then the miscellaneous output value.
const TXT_registerSet TXT_mode80x25 = {
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E,
     0x00, 0x00, 0x00, 0xA0, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x03, 0x00, 0x03, 0x00, 0x02},
    0x67,
};
// Computed at program start, so a static initialiser in another source file cannot rely on this
// set or the next being filled yet.
const TXT_registerSet TXT_mode80x50 = makeMode80x50();
const TXT_registerSet TXT_mode80x43 = makeMode80x43();

// --- register routines ---

KX_MODULE_CALLBACK uint8_t TXT_vgaReadIndexed(uint16_t port, uint8_t index)
{
    PORT_write8(port, index);
    return static_cast<uint8_t>(PORT_read8(port + 1));
}

KX_MODULE_CALLBACK void TXT_vgaWriteIndexed(uint16_t port, uint8_t index, uint8_t value)
{
    PORT_write8(port, index);
    PORT_write8(port + 1, value);
}

// Replaces the bits selected by mask and keeps the rest: an old value of 0x8E with mask 0x80 and
// value 0 becomes 0x0E.
KX_MODULE_CALLBACK void TXT_vgaModifyIndexed(uint16_t port, uint8_t index, uint8_t mask, uint8_t value)
{
    uint8_t old = TXT_vgaReadIndexed(port, index);
    // The index written by the read is still selected, so only the data port needs a write.
    PORT_write8(port + 1, static_cast<uint8_t>((old & ~mask) | (value & mask)));
}

KX_MODULE_CALLBACK void TXT_vgaSetIndexedBits(uint16_t port, uint8_t index, uint8_t bits)
{
    TXT_vgaModifyIndexed(port, index, bits, bits);
}

KX_MODULE_CALLBACK void TXT_vgaClearIndexedBits(uint16_t port, uint8_t index, uint8_t bits)
{
    TXT_vgaModifyIndexed(port, index, bits, 0);
}

// Reads and writes the same address, so it suits ports that read back what was written. The
// miscellaneous output register does not: it is written at 0x3C2 and read at 0x3CC.
KX_MODULE_CALLBACK void TXT_vgaModifyPort(uint16_t port, uint8_t mask, uint8_t value)
{
    PORT_write8(port, static_cast<uint8_t>((PORT_read8(port) & ~mask) | (value & mask)));
}

KX_MODULE_CALLBACK void TXT_vgaSetPortBits(uint16_t port, uint8_t bits) { TXT_vgaModifyPort(port, bits, bits); }

KX_MODULE_CALLBACK void TXT_vgaClearPortBits(uint16_t port, uint8_t bits) { TXT_vgaModifyPort(port, bits, 0); }

KX_MODULE_CALLBACK void TXT_ioDelay(void)
{
    // The volatile counter stops the compiler from removing the empty loop; its length in time
    // depends on the processor.
    for (volatile int i = 0; i < 10; ++i) {
    }
}

KX_MODULE_CALLBACK void TXT_screenOn(void)
{
    // Clears the screen-off bit of the clocking mode register, which TXT_loadRegisters sets while
    // it works.
    TXT_vgaClearIndexedBits(SEQUENCER, 1, 0x20);
    // Reading the status port makes the next write to 0x3C0 count as an index rather than data.
    PORT_read8(INPUT_STATUS);
    TXT_ioDelay();
    // Bit 5 of the attribute index gives the palette back to the display; the screen stays blank
    // while it is clear.
    PORT_write8(ATTRIBUTE_WRITE, 0x20);
}

KX_MODULE_CALLBACK void TXT_saveRegisters(TXT_registerSet *set)
{
    for (uint8_t i = 0; i < 24; ++i)
        set->crtc[i] = TXT_vgaReadIndexed(CRTC, i);
    for (uint8_t i = 0; i < 21; ++i) {
        // Index and data share port 0x3C0 and alternate, so the alternation is reset before each
        // register.
        PORT_read8(INPUT_STATUS);
        TXT_ioDelay();
        PORT_write8(ATTRIBUTE_WRITE, i);
        TXT_ioDelay();
        set->attribute[i] = static_cast<uint8_t>(PORT_read8(ATTRIBUTE_READ));
        TXT_ioDelay();
    }
    for (uint8_t i = 0; i < 9; ++i)
        set->graphics[i] = TXT_vgaReadIndexed(GRAPHICS, i);
    for (uint8_t i = 0; i < 5; ++i)
        set->sequencer[i] = TXT_vgaReadIndexed(SEQUENCER, i);
    set->misc = static_cast<uint8_t>(PORT_read8(MISC_READ));
    // The attribute loop wrote indexes without bit 5 and so blanked the screen; this turns it on
    // again.
    TXT_screenOn();
}

KX_MODULE_CALLBACK void TXT_loadRegisters(const TXT_registerSet *set)
{
    // Bit 0 of this value places the CRTC at 0x3D4, where the writes below expect it; both values
    // used by the built-in modes have it set.
    PORT_write8(MISC_WRITE, set->misc);
    TXT_vgaWriteIndexed(SEQUENCER, 0, 0x01);
    // Keeps the screen off while the timing is inconsistent, whatever the set holds in that bit.
    // TXT_screenOn clears it at the end.
    TXT_vgaWriteIndexed(SEQUENCER, 1, static_cast<uint8_t>(set->sequencer[1] | 0x20));
    for (uint8_t i = 2; i < 5; ++i)
        TXT_vgaWriteIndexed(SEQUENCER, i, set->sequencer[i]);
    TXT_vgaWriteIndexed(SEQUENCER, 0, 0x03);
    // Bit 7 of CRTC register 0x11 write-protects registers 0 to 7; left set, the new horizontal
    // timing would be ignored. The loop can safely restore the bit, since by then it has passed
    // those registers.
    TXT_vgaClearIndexedBits(CRTC, 0x11, 0x80);
    for (uint8_t i = 0; i < 24; ++i)
        TXT_vgaWriteIndexed(CRTC, i, set->crtc[i]);
    for (uint8_t i = 0; i < 9; ++i)
        TXT_vgaWriteIndexed(GRAPHICS, i, set->graphics[i]);
    for (uint8_t i = 0; i < 21; ++i) {
        PORT_read8(INPUT_STATUS);
        TXT_ioDelay();
        PORT_write8(ATTRIBUTE_WRITE, i);
        TXT_ioDelay();
        // The second write to the same port is taken as data for the index just written.
        PORT_write8(ATTRIBUTE_WRITE, set->attribute[i]);
        TXT_ioDelay();
    }
    TXT_screenOn();
}

// Writes a record of 8194 bytes: a width byte, a height byte, then 32 bytes for each of 256
// glyphs. TXT_SAVED_FONT_SIZE has to cover that.
KX_MODULE_CALLBACK void TXT_saveFont(uint8_t *record)
{
    uint8_t sequencer0 = TXT_vgaReadIndexed(SEQUENCER, 0);
    uint8_t sequencer2 = TXT_vgaReadIndexed(SEQUENCER, 2);
    uint8_t sequencer4 = TXT_vgaReadIndexed(SEQUENCER, 4);
    uint8_t sequencer0Again = TXT_vgaReadIndexed(SEQUENCER, 0);
    uint8_t graphics4 = TXT_vgaReadIndexed(GRAPHICS, 4);
    uint8_t graphics5 = TXT_vgaReadIndexed(GRAPHICS, 5);
    uint8_t graphics6 = TXT_vgaReadIndexed(GRAPHICS, 6);
    plane2Access();
    const volatile uint8_t *plane2 = static_cast<const volatile uint8_t *>(PM_getVideoWindow());
    record[0] = 8;
    // Recording the full stride as the height lets TXT_loadFont put back each byte of the plane
    // without knowing the font's true height.
    record[1] = GLYPH_STRIDE;
    for (uint32_t i = 0; i < PLANE2_BYTES; ++i)
        record[2 + i] = plane2[i];
    // Restores in the order plane2Access used, so the text buffer is addressable again on return.
    TXT_vgaWriteIndexed(SEQUENCER, 0, sequencer0);
    TXT_vgaWriteIndexed(SEQUENCER, 2, sequencer2);
    TXT_vgaWriteIndexed(SEQUENCER, 4, sequencer4);
    TXT_vgaWriteIndexed(SEQUENCER, 0, sequencer0Again);
    TXT_vgaWriteIndexed(GRAPHICS, 4, graphics4);
    TXT_vgaWriteIndexed(GRAPHICS, 5, graphics5);
    TXT_vgaWriteIndexed(GRAPHICS, 6, graphics6);
}

// Leaves the adapter set for plane 2 access; callers follow it with TXT_loadRegisters.
KX_MODULE_CALLBACK void TXT_loadFont(const uint8_t *record)
{
    unsigned height = record[1];
    if (height > GLYPH_STRIDE)
        height = GLYPH_STRIDE; // a glyph cannot reach into the next one
    plane2Access();
    volatile uint8_t *plane2 = static_cast<volatile uint8_t *>(PM_getVideoWindow());
    // Rows below a short glyph would otherwise keep pieces of the previous font.
    for (uint32_t i = 0; i < PLANE2_BYTES; ++i)
        plane2[i] = 0;
    // The source is packed by its own height, the plane by 32. With a height byte of 16, row 3 of
    // glyph 65 goes from record[1045] to plane2[2083].
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned row = 0; row < height; ++row)
            plane2[GLYPH_STRIDE * c + row] = record[2 + c * record[1] + row];
}

KX_MODULE_CALLBACK void TXT_syncCursor(void)
{
    unsigned location = TXT_vgaReadIndexed(CRTC, 14) * 256u;
    location += TXT_vgaReadIndexed(CRTC, 15);
    // Before any geometry has been read the width is 0, and the division below would fail.
    if (screenColumns <= 0)
        return;
    // The mask undoes the wrap of the 16-bit location register. With 80 columns, a distance of 165
    // cells is row 2, column 5 of the screen; subtracting the window's corner may then give
    // negative values.
    int p = static_cast<int>((location - displayStart) & 0xFFFF);
    cursorX = p % screenColumns - winLeft;
    cursorY = p / screenColumns - winTop;
}

KX_MODULE_CALLBACK int TXT_trailingWordLength(const char *run, int length)
{
    // The count includes the blank: "ab cd" with length 5 returns 3. Index 0 is not examined, so a
    // run whose only blank comes first counts as one word.
    for (int i = length - 1; i >= 1; --i) {
        if (isBlank(run[i]))
            return length - i;
    }
    return length;
}

// --- mode, start-up and restore ---

KX_MODULE_CALLBACK void TXT_init(void)
{
    PM_init();
    readGeometry();
    if (!saved)
        takeConsole();
    TXT_syncCursor();
    // Changes the cursor registers, and therefore has to follow takeConsole.
    TXT_setCursorType(1);
    wrapMode = TXT_WRAP_NEXT_ROW;
}

KX_MODULE_CALLBACK void TXT_setMode80x25(void) { setMode(TXT_font8x16, &TXT_mode80x25, 25); }
KX_MODULE_CALLBACK void TXT_setMode80x43(void) { setMode(TXT_font8x8, &TXT_mode80x43, 43); }
KX_MODULE_CALLBACK void TXT_setMode80x50(void) { setMode(TXT_font8x8, &TXT_mode80x50, 50); }

KX_MODULE_CALLBACK void TXT_restore(void)
{
    if (!saved)
        return;
    // The terminal's cursor is moved while the library's geometry still
    // holds, so that the saved cursor registers come back as they were.
    TXT_gotoXY(cursorX, cursorY);
    // The font is loaded before the registers for the same reason as in setMode.
    TXT_loadFont(savedFont);
    TXT_loadRegisters(&savedRegisters);
    PM_setConsoleSize(savedColumns, savedRows);
    PM_consoleClose(consoleHandle);
    // Makes a second call do nothing and lets a later TXT_init record the console afresh.
    saved = false;
}

// --- output ---

KX_MODULE_CALLBACK void TXT_setWrapMode(int mode) { wrapMode = mode; }

KX_MODULE_CALLBACK void TXT_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(formatted, sizeof formatted, format, args); // longer output is cut at 2,047 characters
    va_end(args);
    TXT_puts(formatted);
}

// Collects characters in pending and writes them a run at a time. cursorX stays at the column
// where the run starts until the run is flushed, so the true column is cursorX + a.
KX_MODULE_CALLBACK void TXT_puts(const char *text)
{
    TXT_syncCursor();
    int a = 0;
    for (; *text; ++text) {
        char c = *text;
        switch (c) {
        // Takes back a character not yet written, or else moves the cursor left without erasing;
        // it does not go up to the previous row.
        case '\b':
            if (a > 0)
                --a;
            else if (cursorX > 0)
                --cursorX;
            continue;
        case '\n':
            writeRun(cursorX, cursorY, pending, a);
            a = 0;
            cursorX = 0;
            moveDown();
            TXT_gotoXY(cursorX, cursorY);
            continue;
        // The unwritten run is dropped, as the clear would erase it anyway.
        case '\f':
            a = 0;
            TXT_clear();
            continue;
        case '\r':
            writeRun(cursorX, cursorY, pending, a);
            a = 0;
            cursorX = 0;
            TXT_gotoXY(0, cursorY);
            continue;
        default: break;
        }
        pending[a++] = c;
        // With the cursor at 70 in an 80-column window, the tenth character makes the sum 80 and
        // the row is flushed.
        if (cursorX + a < winWidth && a < TXT_RUN_SIZE)
            continue;
        if (wrapMode == TXT_WRAP_WORDS) {
            int i = TXT_trailingWordLength(pending, a);
            // Wrapping by words needs a blank in the run or text already to its left. A word that
            // fills the row from column 0 falls through to the plain wrap below, because moving it
            // down would gain nothing.
            if (i < a || cursorX > 0) {
                writeRun(cursorX, cursorY, pending, a - i);
                cursorX = 0;
                moveDown();
                // Blanks at the break are not carried over. In a window 10 wide, "hello worl"
                // splits into "hello" and " worl"; the blank is skipped, "worl" starts the next
                // row and cursorX becomes 4.
                int from = a - i;
                while (from < a && isBlank(pending[from]))
                    ++from;
                writeRun(0, cursorY, pending + from, a - from);
                cursorX = a - from;
                a = 0;
                TXT_gotoXY(cursorX, cursorY);
                continue;
            }
        }
        writeRun(cursorX, cursorY, pending, a);
        a = 0;
        cursorX = 0;
        // In the same-row mode the next characters overwrite this row from its first column.
        if (wrapMode != TXT_WRAP_SAME_ROW)
            moveDown();
        TXT_gotoXY(cursorX, cursorY);
    }
    writeRun(cursorX, cursorY, pending, a);
    cursorX += a;
    TXT_gotoXY(cursorX, cursorY);
}

KX_MODULE_CALLBACK void TXT_putc(int c)
{
    TXT_syncCursor();
    switch (c & 0xFF) {
    case 0: break;
    case '\b':
        if (cursorX > 0)
            --cursorX;
        break;
    // Keeps the column, unlike the newline in TXT_puts, which also returns to column 0.
    case '\n': moveDown(); break;
    case '\f': TXT_clear(); break;
    case '\r': cursorX = 0; break;
    default:
        putCell(winLeft + cursorX, winTop + cursorY, attribute, c);
        if (++cursorX >= winWidth) {
            cursorX = 0;
            if (wrapMode != TXT_WRAP_SAME_ROW)
                moveDown();
        }
        break;
    }
    TXT_gotoXY(cursorX, cursorY);
}

KX_MODULE_CALLBACK void TXT_writeCharAttr(int x, int y, int attr, int c)
{
    if (x < 0 || y < 0 || x >= winWidth || y >= winHeight)
        return;
    putCell(winLeft + x, winTop + y, attr, c);
}

KX_MODULE_CALLBACK void TXT_writeStringAttr(int x, int y, int attr, const char *text)
{
    // A string starting left of the window is dropped whole, while one running past the right edge
    // is cut there.
    if (y < 0 || y >= winHeight || x < 0)
        return;
    for (int i = x; i < winWidth && *text; ++i, ++text)
        putCell(winLeft + i, winTop + y, attr, static_cast<uint8_t>(*text));
}

KX_MODULE_CALLBACK void TXT_clearEol(void)
{
    TXT_syncCursor();
    if (cursorY < 0 || cursorY >= winHeight || cursorX < 0 || cursorX >= winWidth)
        return; // a cursor parked off the window has no row to clear
    fillBackground(winLeft + cursorX, winTop + cursorY, winRight, winTop + cursorY);
}

KX_MODULE_CALLBACK void TXT_clear(void)
{
    TXT_syncCursor();
    fillBackground(winLeft, winTop, winRight, winBottom);
    TXT_gotoXY(0, 0);
}

// The window from the cursor row down, scrolled one row in `direction`;
// the window and the cursor as they were afterwards.
static void scrollFromCursorRow(int direction)
{
    TXT_syncCursor();
    if (cursorY < 0 || cursorY >= winHeight)
        return;
    int top = winTop, height = winHeight, x = cursorX, y = cursorY;
    // Shrinks the window for a moment so that TXT_scroll takes the cursor's row as its top. On the
    // last row the height becomes 1, and TXT_scroll clears that row instead of moving anything.
    winTop += y;
    winHeight -= y;
    TXT_scroll(direction, 1);
    winTop = top;
    winHeight = height;
    cursorX = x;
    cursorY = y;
}

KX_MODULE_CALLBACK void TXT_deleteLine(void) { scrollFromCursorRow(TXT_SCROLL_UP); }
KX_MODULE_CALLBACK void TXT_insertLine(void) { scrollFromCursorRow(TXT_SCROLL_DOWN); }

// --- rectangles ---

KX_MODULE_CALLBACK void TXT_moveText(int left, int top, int right, int bottom, int destLeft, int destTop)
{
    // Coordinates are relative to the window but not clipped to it.
    moveScreen(winLeft + left, winTop + top, winLeft + right, winTop + bottom, winLeft + destLeft, winTop + destTop);
}

// The buffer needs two bytes a cell, so 10 columns by 3 rows take 60. Cells outside the text
// window are stored as zeros, which keeps the layout TXT_restoreText expects.
KX_MODULE_CALLBACK void TXT_saveText(int left, int top, int right, int bottom, void *buffer)
{
    uint8_t *out = static_cast<uint8_t *>(buffer);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            volatile uint8_t *cell = cellAt(winLeft + x, winTop + y);
            *out++ = cell ? cell[0] : 0;
            *out++ = cell ? cell[1] : 0;
        }
    }
}

KX_MODULE_CALLBACK void TXT_restoreText(int left, int top, int right, int bottom, const void *buffer)
{
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x, in += 2)
            putCell(winLeft + x, winTop + y, in[1], in[0]);
    }
}

KX_MODULE_CALLBACK void TXT_fillText(int left, int top, int right, int bottom, int attr, int c)
{
    fillScreen(winLeft + left, winTop + top, winLeft + right, winTop + bottom, attr, c);
}

KX_MODULE_CALLBACK void TXT_fillAttr(int left, int top, int right, int bottom, int attr)
{
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (volatile uint8_t *cell = cellAt(winLeft + x, winTop + y))
                cell[1] = static_cast<uint8_t>(attr);
        }
    }
}

KX_MODULE_CALLBACK void TXT_scroll(int direction, int count)
{
    // The bottom comes from winTop and winHeight because scrollFromCursorRow changes those two for
    // the length of the call.
    int L = winLeft, T = winTop, R = winRight, B = winTop + winHeight - 1, W = winWidth, H = winHeight;
    switch (direction) {
    case TXT_SCROLL_UP:
        if (count <= 0 || count >= H)
            break;
        // Scrolling a 25-row window up by 2 moves rows 2 to 24 to the top and fills rows 23 and
        // 24.
        moveScreen(L, T + count, R, B, L, T);
        fillBackground(L, B + 1 - count, R, B);
        return;
    case TXT_SCROLL_DOWN:
        if (count <= 0 || count >= H)
            break;
        moveScreen(L, T, R, B - count, L, T + count);
        fillBackground(L, T, R, T + count - 1);
        return;
    case TXT_SCROLL_LEFT:
        if (count <= 0 || count > W)
            break;
        // A sideways count equal to the width leaves nothing to move, and the fill covers the
        // whole window.
        if (count < W)
            moveScreen(L + count, T, R, B, L, T);
        fillBackground(R + 1 - count, T, R, B);
        return;
    case TXT_SCROLL_RIGHT:
        if (count <= 0 || count > W)
            break;
        if (count < W)
            moveScreen(L, T, R - count, B, L + count, T);
        fillBackground(L, T, L + count - 1, B);
        return;
    default: return;
    }
    // Reached by a count of zero or less, or one too large for the direction; the window is
    // emptied and the cursor goes home.
    TXT_clear();
}

// --- window, colours and cursor ---

KX_MODULE_CALLBACK void TXT_setWindow(int left, int top, int right, int bottom)
{
    winLeft = left < 0 ? 0 : left;
    winTop = top < 0 ? 0 : top;
    winRight = right > screenColumns - 1 ? screenColumns - 1 : right;
    winBottom = bottom > screenRows - 1 ? screenRows - 1 : bottom;
    // Derived from the clamped edges; the width and height have to be kept in step with them, as
    // most range checks use these two.
    winWidth = winRight - winLeft + 1;
    winHeight = winBottom - winTop + 1;
    TXT_gotoXY(0, 0);
}

KX_MODULE_CALLBACK void TXT_getWindow(int *left, int *top, int *right, int *bottom)
{
    *left = winLeft;
    *top = winTop;
    *right = winRight;
    *bottom = winBottom;
}

KX_MODULE_CALLBACK int TXT_maxX(void) { return winWidth - 1; }
KX_MODULE_CALLBACK int TXT_maxY(void) { return winHeight - 1; }
KX_MODULE_CALLBACK int TXT_screenWidth(void) { return screenColumns; }
KX_MODULE_CALLBACK int TXT_screenHeight(void) { return screenRows; }

KX_MODULE_CALLBACK void TXT_setAttr(int attr) { attribute = attr; }
KX_MODULE_CALLBACK int TXT_getAttr(void) { return attribute; }
KX_MODULE_CALLBACK void TXT_setForeColor(int colour) { attribute = (attribute & 0xF0) | (colour & 0x0F); }
// Colour 1 turns 0x07 into 0x17; colour bits above the low four are discarded.
KX_MODULE_CALLBACK void TXT_setBackColor(int colour) { attribute = (attribute & 0x0F) | ((colour & 0x0F) << 4); }

KX_MODULE_CALLBACK void TXT_setBackground(int attr, int c)
{
    backAttribute = attr;
    backCharacter = c;
}

KX_MODULE_CALLBACK void TXT_getBackground(int *attr, int *c)
{
    *attr = backAttribute;
    *c = backCharacter;
}

KX_MODULE_CALLBACK void TXT_gotoXY(int x, int y)
{
    // A position past the right or bottom edge hides the cursor beyond the screen instead of
    // clamping it, and the parked coordinates are what cursorX and cursorY then hold.
    if (x >= winWidth || y >= winHeight) {
        x = screenColumns; // parked off the visible screen
        y = screenRows;
    }
    // In a window at column 10, row 5 of an 80-column screen, (3, 2) is cell 7 * 80 + 13 = 573,
    // written as 0x02 and 0x3D when the display start is 0.
    unsigned location = displayStart + static_cast<unsigned>((winTop + y) * screenColumns + winLeft + x);
    TXT_vgaWriteIndexed(CRTC, 14, static_cast<uint8_t>(location >> 8));
    TXT_vgaWriteIndexed(CRTC, 15, static_cast<uint8_t>(location));
    PM_consoleSetCursor(winLeft + x, winTop + y);
    cursorX = x;
    cursorY = y;
}

KX_MODULE_CALLBACK int TXT_whereX(void)
{
    TXT_syncCursor();
    return cursorX;
}

KX_MODULE_CALLBACK int TXT_whereY(void)
{
    TXT_syncCursor();
    return cursorY;
}

KX_MODULE_CALLBACK void TXT_setCursorType(int type)
{
    int start, end;
    if (type == 1) {
        // An underline on the last two lines of the cell: 6 and 7 for eight lines, 13 and 14 for
        // sixteen, the same lines the built-in mode tables use.
        start = charHeight - 2;
        end = charHeight - 1;
        if (charHeight > 15) { // the lines a 16-line cell shows its cursor on
            --start;
            --end;
        }
    } else if (type == 2) {
        start = 0;
        end = charHeight - 1;
    } else {
        start = end = 0;
    }
    TXT_setCursorShape((start << 8) | (end & 0xFF));
}

// Puts 0x20 in the cursor start register, the bit that disables the VGA cursor.
KX_MODULE_CALLBACK void TXT_hideCursor(void) { TXT_setCursorShape(0x2000); }

KX_MODULE_CALLBACK void TXT_setCursorShape(int shape)
{
    TXT_vgaWriteIndexed(CRTC, 10, static_cast<uint8_t>(shape >> 8));
    TXT_vgaWriteIndexed(CRTC, 11, static_cast<uint8_t>(shape));
}

KX_MODULE_CALLBACK int TXT_getCursorShape(void)
{
    int shape = TXT_vgaReadIndexed(CRTC, 10) << 8;
    return shape | TXT_vgaReadIndexed(CRTC, 11);
}

// --- keys ---

KX_MODULE_CALLBACK int TXT_keyWaiting(void) { return PM_keyWaiting(); }
KX_MODULE_CALLBACK int TXT_readKey(void) { return PM_readKey(); }

} // extern "C"
