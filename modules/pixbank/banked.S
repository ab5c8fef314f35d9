// The drawing primitives of banked modes at 8, 15/16, 24 and 32 bits per
// pixel: clear the active page, set one pixel, draw a line.
// Pixel (x, y) is byte B = pageBank * 65536 + pageOffset + y * bytesPerLine
// + x * bytes per pixel of video memory: kit bank B >> 16, at videoMemory +
// (B & 0xFFFF) in the window. The bank is switched only when it differs
// from currentBank's low byte. C calling convention: arguments on the
// stack, EBX, ESI, EDI and EBP preserved, direction flag clear.
        .intel_syntax noprefix
        .text

#include "drawing.inc"

// EAX = y, EBX = x: the window address in EBX and the kit bank in DL
// (EAX and the rest of EDX are lost).
        .macro  BANK_ADDR name, bytes
        .globl  \name
\name:
        imul    ebx, ebx, \bytes
        BYTE_NUMBER
        BANK_OF_BYTE
        ret
        .endm

        BANK_ADDR _PB_bankAddr8, 1
        BANK_ADDR _PB_bankAddr16, 2
        BANK_ADDR _PB_bankAddr24, 3
        BANK_ADDR _PB_bankAddr32, 4

// (x, y, colour): one store in the pixel's bank.
        .macro  BANKED_PIXEL name, addr, size, reg
        .globl  \name
\name:
        push    ebx
        mov     ebx, [esp + 8]
        mov     eax, [esp + 12]
        call    \addr
        cmp     dl, byte ptr [_pbState + STATE_CURRENT_BANK]
        je      1f
        call    __PB_setBankASMDL
1:      mov     eax, [esp + 16]
        mov     \size ptr [ebx], \reg
        pop     ebx
        ret
        .endm

        BANKED_PIXEL ___PB_putPixel256, _PB_bankAddr8, byte, al
        BANKED_PIXEL ___PB_putPixel32k, _PB_bankAddr16, word, ax
        BANKED_PIXEL ___PB_putPixel4G, _PB_bankAddr32, dword, eax


// Switches to the kit bank in DL unless it is the current one; EAX and ECX
// are kept.
        .macro  TO_BANK
        cmp     dl, byte ptr [_pbState + STATE_CURRENT_BANK]
        je      9f
        push    eax
        push    ecx
        call    __PB_setBankASMDL
        pop     ecx
        pop     eax
9:
        .endm

// Fills the active page, (maxY + 1) lines of bytesPerLine bytes from
// pageOffset in pageBank, with the pattern in EAX, 4 bytes at a time: the
// rest of the first bank, the whole banks that follow, then the part of
// the last. ECX and EDX are lost.
        .globl  _PB_clearBanked
_PB_clearBanked:
        push    ebx
        push    esi
        push    edi
        cld
        mov     esi, [_pbState + STATE_MAX_Y]
        inc     esi
        imul    esi, [_pbState + STATE_BYTES_PER_LINE]
        movzx   edi, word ptr [_pbState + STATE_PAGE_OFFSET]
        movzx   edx, word ptr [_pbState + STATE_PAGE_BANK]
        add     esi, edi                // E, the page's end from its bank
        mov     ebx, esi
        shr     ebx, 16                 // the banks after the first
        and     esi, 0xFFFF             // the bytes in the last
        mov     ecx, 0x10000
        test    ebx, ebx
        jnz     1f
        mov     ecx, esi
1:      sub     ecx, edi
        add     edi, [_pbState + STATE_VIDEO_MEMORY]
        TO_BANK
        shr     ecx, 2
        rep stosd
        test    ebx, ebx
        jz      4f
2:      inc     dl
        dec     ebx
        jz      3f
        TO_BANK
        mov     edi, [_pbState + STATE_VIDEO_MEMORY]
        mov     ecx, 0x4000
        rep stosd
        jmp     2b
3:      test    esi, esi
        jz      4f
        TO_BANK
        mov     edi, [_pbState + STATE_VIDEO_MEMORY]
        mov     ecx, esi
        shr     ecx, 2
        rep stosd
4:      pop     edi
        pop     esi
        pop     ebx
        ret

#include "patterns.inc"
        PATTERN_CLEARS ___PB_clear256, ___PB_clear32k, ___PB_clear4G, _PB_clearBanked

// --- 24 bits per pixel ---

// EDI = byte number B of a pixel from the start of video memory, EAX = its
// colour: the three bytes one at a time, each in its bank, so that a pixel
// at the end of a bank goes on at the start of the next. EAX, EBX, ECX,
// ESI, EDI and EBP are kept; EDX is lost.
        .globl  _PB_put24Split
_PB_put24Split:
        push    eax
        push    eax                     // the bytes still to write, low first
        push    edi
1:      TO_BYTE
        mov     al, [esp + 4]
        mov     [edx], al
        shr     dword ptr [esp + 4], 8
        inc     edi
        mov     eax, edi
        sub     eax, [esp]
        cmp     eax, 3
        jb      1b
        pop     edi
        add     esp, 4
        pop     eax
        ret

// One 24-bit pixel at byte number EDI, of the colour in the memory operand
// given (one that a bank switch leaves alone); a pixel that starts at
// window offset 0xFFFE or 0xFFFF goes byte by byte across the boundary.
// EAX and EDX are lost.
        .macro  PLOT24 colour
        cmp     di, 0xFFFE
        jb      11f
        mov     eax, \colour
        call    _PB_put24Split
        jmp     13f
11:     TO_BYTE
        mov     eax, \colour
        mov     [edx], ax
        shr     eax, 16
        mov     [edx + 2], al
13:
        .endm

// (x, y, colour): bytes 0 and 1 in one store, then byte 2.
        .globl  ___PB_putPixel16m
___PB_putPixel16m:
        push    ebx
        push    edi
        mov     ebx, [esp + 12]
        mov     eax, [esp + 16]
        imul    ebx, ebx, 3
        BYTE_NUMBER
        mov     edi, ebx
        PLOT24  [esp+20]
        pop     edi
        pop     ebx
        ret

// A pixel of the clear's colour (its argument, under four saved registers).
        .macro  CLEAR_PIXEL24
        PLOT24  [esp+20]
        .endm

// (colour): colour 0 fills the whole page through the banked core, the
// bytes past each line's last pixel too. Any other colour is written pixel
// by pixel, (maxY + 1) rows of (maxX + 1) pixels from pageOffset in
// pageBank, each row's skip to the next line keeping its bytes.
        .globl  ___PB_clear16m
___PB_clear16m:
        mov     eax, [esp + 4]
        and     eax, 0xFFFFFF
        jz      _PB_clearBanked
        push    ebp
        push    ebx
        push    esi
        push    edi
        movzx   edi, word ptr [_pbState + STATE_PAGE_BANK]
        shl     edi, 16
        movzx   eax, word ptr [_pbState + STATE_PAGE_OFFSET]
        add     edi, eax                // B of the first pixel
        CLEAR_ROWS24 CLEAR_PIXEL24
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

// --- lines ---

// One pixel of 1, 2 or 4 bytes at byte number EDI, in its bank, of the
// colour in the memory operand given. EAX and EDX are lost.
        .macro  PLOT size, reg, colour
        TO_BYTE
        mov     eax, \colour
        mov     \size ptr [edx], \reg
        .endm
        .macro  PLOT8 colour
        PLOT    byte, al, \colour
        .endm
        .macro  PLOT16 colour
        PLOT    word, ax, \colour
        .endm
        .macro  PLOT32 colour
        PLOT    dword, eax, \colour
        .endm

// The lines: EDI holds the pixel's byte number from the start of video
// memory, so that a step upwards borrows from the bank; each pixel
// switches banks when its bank is not the current one.
        .macro  BANKED_START bytes
        imul    eax, eax, \bytes
        xchg    eax, ebx
        BYTE_NUMBER
        mov     edi, ebx
        .endm

        LINE    ___PB_line256, 1, BANKED_START, PLOT8
        LINE    ___PB_line32k, 2, BANKED_START, PLOT16
        LINE    ___PB_line16m, 3, BANKED_START, PLOT24
        LINE    ___PB_line4G, 4, BANKED_START, PLOT32
