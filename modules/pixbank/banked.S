// The pixel routines of banked modes at 8, 15/16 and 32 bits per pixel.
// Pixel (x, y) is byte B = pageBank * 65536 + pageOffset + y * bytesPerLine
// + x * bytes per pixel of video memory: kit bank B >> 16, at videoMemory +
// (B & 0xFFFF) in the window. The bank is switched only when it differs
// from currentBank's low byte. C calling convention: arguments on the
// stack, EBX, ESI, EDI and EBP preserved, direction flag clear.
        .intel_syntax noprefix
        .text

        .equ    STATE_BYTES_PER_LINE, 0x20
        .equ    STATE_CURRENT_BANK, 0x3C
        .equ    STATE_VIDEO_MEMORY, 0x88
        .equ    STATE_PAGE_OFFSET, 0x8C
        .equ    STATE_PAGE_BANK, 0x90

// EAX = y, EBX = x: the window address in EBX and the kit bank in DL
// (EAX and the rest of EDX are lost).
        .macro  BANK_ADDR name, bytes
        .globl  \name
\name:
        imul    eax, [_pbState + STATE_BYTES_PER_LINE]
        imul    ebx, ebx, \bytes
        add     ebx, eax
        movzx   eax, word ptr [_pbState + STATE_PAGE_OFFSET]
        add     ebx, eax
        movzx   eax, word ptr [_pbState + STATE_PAGE_BANK]
        shl     eax, 16
        add     ebx, eax
        mov     edx, ebx
        shr     edx, 16
        movzx   ebx, bx
        add     ebx, [_pbState + STATE_VIDEO_MEMORY]
        ret
        .endm

        BANK_ADDR _PB_bankAddr8, 1
        BANK_ADDR _PB_bankAddr16, 2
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

        .equ    STATE_MAX_Y, 0x08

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
