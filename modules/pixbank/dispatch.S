// The drawing dispatch entries: each jumps, with the caller's arguments and
// return address untouched, to the routine in its word of the live state
// block. Before any mode set the words are 0: the entry then returns at once.
        .intel_syntax noprefix
        .text

        .macro  DISPATCH name, word
        .globl  \name
\name:
        mov     eax, [_pbState + \word]
        test    eax, eax
        jz      0f
        jmp     eax
0:      ret
        .endm

        DISPATCH __PB_putPixel, 0xB9
        DISPATCH __PB_beginPixel, 0xBD
        DISPATCH __PB_putPixelFast, 0xC1
        DISPATCH __PB_endPixel, 0xC5
        DISPATCH __PB_clear, 0xC9
        DISPATCH __PB_line, 0xCD
        DISPATCH __PB_beginLine, 0xD1
        DISPATCH __PB_lineFast, 0xD5
        DISPATCH __PB_endLine, 0xD9
        DISPATCH __PB_beginDirectAccess, 0xE1
        DISPATCH __PB_endDirectAccess, 0xE5
