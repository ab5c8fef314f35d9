// The screens the text console guest draws in each built-in text mode,
// shared with the host test that draws them on the simulated ViRGE and
// compares: a DAC of its own, every character code in colours, a window of
// word-wrapped and scrolled text, the last row, and the cursor hidden. No
// attribute blinks (backgrounds 0-7 only).
#ifndef KESTRIX_GUEST_TEXTCONSOLE_PICTURE_H
#define KESTRIX_GUEST_TEXTCONSOLE_PICTURE_H

#include <stdint.h>

#include "conio.h"

namespace kxguest {

struct TextMode {
    const char *name; // of the screenshot
    void (*set)(void);
    int rows;
    unsigned width, height; // pixels of the scan-out
};

inline const TextMode (&textModes())[3]
{
    static const TextMode modes[3] = {
        {"text80x25", TXT_setMode80x25, 25, 720, 400},
        {"text80x43", TXT_setMode80x43, 43, 640, 344},
        {"text80x50", TXT_setMode80x50, 50, 720, 400},
    };
    return modes;
}

// Byte `i` of the DAC (entry i / 3, red, green, blue), 6 bits.
inline uint8_t textDac(int i) { return static_cast<uint8_t>((i * 11 + (i / 3) * 5 + 9) & 0x3F); }

inline void loadTextDac()
{
    PORT_write8(0x3C6, 0xFF);
    PORT_write8(0x3C8, 0);
    for (int i = 0; i < 768; ++i)
        PORT_write8(0x3C9, textDac(i));
}

// The screen of a mode just set, drawn through the library.
inline void drawTextPicture(const TextMode &mode)
{
    TXT_setWindow(0, 0, 79, mode.rows - 1);
    TXT_setBackground(0x07, ' ');
    TXT_clear();
    TXT_setAttr(0x1F);
    TXT_printf("Text console %s: %d rows of 80 ", mode.name, TXT_screenHeight());
    // Every code, foreground c % 16 on background (c / 16) % 8.
    for (int c = 0; c < 256; ++c)
        TXT_writeCharAttr(2 + 2 * (c % 16), 2 + c / 16, ((c / 16) % 8) << 4 | (c % 16), c);
    // Line drawing runs, where the ninth dot column shows.
    for (int c = 0xB0; c <= 0xDF; ++c)
        TXT_writeCharAttr(2 + (c - 0xB0), 19, 0x0E, c);
    // Word wrap and scrolling in a window.
    TXT_setWindow(40, 2, 75, 9);
    TXT_setBackground(0x2E, ' ');
    TXT_clear();
    TXT_setWrapMode(2);
    TXT_setAttr(0x2F);
    for (int i = 0; i < 6; ++i)
        TXT_printf("Paragraph %d: the quick brown fox jumps over the lazy dog. ", i);
    TXT_setAttr(0x34);
    TXT_puts("\nlast line");
    TXT_setWindow(0, 0, 79, mode.rows - 1);
    TXT_writeStringAttr(0, mode.rows - 1, 0x4F, "last row of the screen");
    TXT_writeStringAttr(70, mode.rows - 1, 0x70, "0123456789");
    TXT_hideCursor();
}

} // namespace kxguest

#endif
