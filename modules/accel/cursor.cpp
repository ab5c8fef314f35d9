// Group 3 of accelmod: the 64 x 64 hardware cursor. Its registers (CR45 to
// CR4F) are reached through the register window; its image lives in the
// last KB of the video memory that the modes may use.
#include "accel.h"

namespace {

// Kept across mode sets (module data, 0 at load).
struct cursorState {
    int32_t hotX, hotY;
    uint8_t visible; // 0 or 1
};
cursorState cursor;

const uint32_t CRTC_WINDOW = 0x83D4; // the CRTC index/data pair in the register window

enum : uint8_t {
    CR_CURSOR_MODE = 0x45, // bit 0: cursor on; a read resets the colour stacks
    CR_CURSOR_X_HIGH = 0x46,
    CR_CURSOR_X_LOW = 0x47,
    CR_CURSOR_Y_HIGH = 0x48, // written last: the new position takes effect
    CR_CURSOR_Y_LOW = 0x49,
    CR_CURSOR_FOREGROUND = 0x4A, // three-byte stacks
    CR_CURSOR_BACKGROUND = 0x4B,
    CR_CURSOR_ADDRESS_HIGH = 0x4C, // the image address in KB
    CR_CURSOR_ADDRESS_LOW = 0x4D,
    CR_CURSOR_X_OFFSET = 0x4E, // the image's first shown column and row
    CR_CURSOR_Y_OFFSET = 0x4F,
    CURSOR_ON = 0x01
};

enum : uint32_t {
    CURSOR_SIZE = 64,
    PLANE_ROW_BYTES = CURSOR_SIZE / 8,
    IMAGE_ROW_BYTES = 16,
    MAX_USABLE_KB = 4095,
    RGB_CURSOR_WIDTH = 1600 // ViRGE/GX2 8-bit modes narrower than this take RGB colours
};

uint8_t readCursorRegister(uint8_t index) { return VGA_readIndexedMMIO(CRTC_WINDOW, index); }
void writeCursorRegister(uint8_t index, uint8_t value) { VGA_writeIndexedMMIO(CRTC_WINDOW, index, value); }

void setCursorOn(uint8_t on)
{
    uint8_t mode = readCursorRegister(CR_CURSOR_MODE);
    writeCursorRegister(CR_CURSOR_MODE, static_cast<uint8_t>((mode & ~CURSOR_ON) | on));
}

uint32_t usableKB(void)
{
    uint32_t kb = accelDevice.memoryKB ? accelDevice.memoryKB - 1 : 0;
    return kb > MAX_USABLE_KB ? MAX_USABLE_KB : kb;
}

// Each image row: four groups of the inverted mask's two bytes and the
// colour plane's two bytes.
void writeImage(const GA_cursorImage *image, volatile uint8_t *out)
{
    for (uint32_t row = 0; row < CURSOR_SIZE; ++row) {
        const uint8_t *mask = image->maskPlane + row * PLANE_ROW_BYTES;
        const uint8_t *colour = image->colorPlane + row * PLANE_ROW_BYTES;
        volatile uint8_t *line = out + row * IMAGE_ROW_BYTES;
        for (uint32_t pair = 0; pair < PLANE_ROW_BYTES / 2; ++pair) {
            line[4 * pair + 0] = static_cast<uint8_t>(~mask[2 * pair]);
            line[4 * pair + 1] = static_cast<uint8_t>(~mask[2 * pair + 1]);
            line[4 * pair + 2] = colour[2 * pair];
            line[4 * pair + 3] = colour[2 * pair + 1];
        }
    }
}

// How the cursor's colour registers take a colour at the current depth.
enum colourForm { FORM_RGB, FORM_INDEX, FORM_555, FORM_565 };

colourForm currentColourForm(void)
{
    const modeEntry &mode = accelDevice.currentMode;
    int chip = accelDevice.chipIndex;
    bool gx2 = chip == ACCEL_CHIP_VIRGEGX2;
    bool vx = chip == ACCEL_CHIP_VIRGEVX;
    switch (mode.bitsPerPixel) {
    case 24:
    case 32: return FORM_RGB;
    case 15: return gx2 ? FORM_RGB : vx ? FORM_565 : FORM_555;
    case 16: return gx2 ? FORM_RGB : FORM_565;
    case 8: return gx2 && mode.xResolution < RGB_CURSOR_WIDTH ? FORM_RGB : FORM_INDEX;
    default: return FORM_565;
    }
}

uint16_t packed(const GA_paletteEntry &c, colourForm form)
{
    if (form == FORM_555)
        return static_cast<uint16_t>(((c.red & 0xF8) << 7) | ((c.green & 0xF8) << 2) | (c.blue >> 3));
    return static_cast<uint16_t>(((c.red & 0xF8) << 8) | ((c.green & 0xFC) << 3) | (c.blue >> 3));
}

// One colour into a stack: the read of CR45 first puts the stack at its
// first byte.
void loadColour(uint8_t stack, const GA_paletteEntry &c, colourForm form)
{
    uint8_t bytes[3];
    switch (form) {
    case FORM_RGB:
        bytes[0] = c.blue;
        bytes[1] = c.green;
        bytes[2] = c.red;
        break;
    case FORM_INDEX: bytes[0] = bytes[1] = bytes[2] = c.red; break;
    default: {
        uint16_t v = packed(c, form);
        bytes[0] = static_cast<uint8_t>(v);
        bytes[1] = static_cast<uint8_t>(v >> 8);
        bytes[2] = 0;
        break;
    }
    }
    readCursorRegister(CR_CURSOR_MODE);
    for (uint8_t b : bytes)
        writeCursorRegister(stack, b);
}

// The cursor's top-left for a pointer coordinate and hot spot coordinate,
// and the image's first shown column (or row) where the top-left would
// lie before the screen's edge.
void placeAxis(int32_t pointer, int32_t hot, uint32_t &position, uint8_t &offset)
{
    int32_t start = pointer - hot;
    if (start < 0) {
        position = 0;
        offset = static_cast<uint8_t>(-start);
    } else {
        position = static_cast<uint32_t>(start);
        offset = 0;
    }
}

} // namespace

extern "C" void SetCursorImage(const GA_cursorImage *image)
{
    cursor.hotX = image->hotX;
    cursor.hotY = image->hotY;
    setCursorOn(0);
    uint32_t kb = usableKB();
    writeCursorRegister(CR_CURSOR_ADDRESS_LOW, static_cast<uint8_t>(kb));
    writeCursorRegister(CR_CURSOR_ADDRESS_HIGH, static_cast<uint8_t>(kb >> 8));
    writeImage(image, accelDevice.header.linearMap + kb * 1024);
    setCursorOn(cursor.visible);
}

extern "C" void SetCursorPalette(const GA_paletteEntry *foreground, const GA_paletteEntry *background)
{
    colourForm form = currentColourForm();
    loadColour(CR_CURSOR_FOREGROUND, *foreground, form);
    loadColour(CR_CURSOR_BACKGROUND, *background, form);
}

extern "C" void MoveCursor(int32_t x, int32_t y)
{
    if (accelDevice.currentMode.modeFlags2 & ACCEL_MODE2_DOUBLESCAN)
        y *= 2; // the cursor counts scan lines
    uint32_t left, top;
    uint8_t dx, dy;
    placeAxis(x, cursor.hotX, left, dx);
    placeAxis(y, cursor.hotY, top, dy);
    writeCursorRegister(CR_CURSOR_X_HIGH, static_cast<uint8_t>(left >> 8));
    writeCursorRegister(CR_CURSOR_X_LOW, static_cast<uint8_t>(left));
    writeCursorRegister(CR_CURSOR_Y_LOW, static_cast<uint8_t>(top));
    writeCursorRegister(CR_CURSOR_X_OFFSET, dx);
    writeCursorRegister(CR_CURSOR_Y_OFFSET, dy);
    writeCursorRegister(CR_CURSOR_Y_HIGH, static_cast<uint8_t>(top >> 8));
}

extern "C" void SetCursorVisible(int32_t visible)
{
    // Any non-zero value shows the cursor; only bit 0 of CR45 is the
    // cursor's to set.
    cursor.visible = visible ? CURSOR_ON : 0;
    setCursorOn(cursor.visible);
}

void installCursorGroup(void)
{
    GA_cursorTable &c = accelDevice.cursor;
    c.SetCursorImage = SetCursorImage;
    c.SetCursorPalette = SetCursorPalette;
    c.MoveCursor = MoveCursor;
    c.SetCursorVisible = SetCursorVisible;
}
