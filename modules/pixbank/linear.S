// The drawing primitives of linear framebuffer modes at 8, 15/16, 24 and 32
// bits per pixel: clear the active page, set one pixel, draw a line. Pixel (x, y)
// lies at pageOffset + y * bytesPerLine + x * bytes per pixel. C calling
// convention: arguments on the stack, EBX, ESI, EDI and EBP preserved,
// direction flag clear on return. Nothing is clipped.
        .intel_syntax noprefix
        .text

        .equ    STATE_MAX_X, 0x04
        .equ    STATE_MAX_Y, 0x08
        .equ    STATE_BYTES_PER_LINE, 0x20
        .equ    STATE_PAGE_OFFSET, 0x8C

// Fills the active page, (maxY + 1) lines of bytesPerLine bytes, with the
// pattern in EAX, 4 bytes at a time. ECX and EDX are lost.
        .globl  _PB_clearLinear
_PB_clearLinear:
        push    edi
        mov     ecx, [_pbState + STATE_MAX_Y]
        inc     ecx
        imul    ecx, [_pbState + STATE_BYTES_PER_LINE]
        shr     ecx, 2
        mov     edi, [_pbState + STATE_PAGE_OFFSET]
        cld
        rep stosd
        pop     edi
        ret

// EAX = y, EBX = x: the linear address of the pixel in EBX (EAX is lost).
        .macro  LINEAR_ADDR name, bytes
        .globl  \name
\name:
        imul    eax, [_pbState + STATE_BYTES_PER_LINE]
        imul    ebx, ebx, \bytes
        add     ebx, eax
        add     ebx, [_pbState + STATE_PAGE_OFFSET]
        ret
        .endm

        LINEAR_ADDR _PB_linearAddr8, 1
        LINEAR_ADDR _PB_linearAddr16, 2
        LINEAR_ADDR _PB_linearAddr24, 3
        LINEAR_ADDR _PB_linearAddr32, 4

// The store of one pixel of the colour in EAX at EDI, per depth (EAX kept).
        .macro  STORE8
        mov     byte ptr [edi], al
        .endm
        .macro  STORE16
        mov     word ptr [edi], ax
        .endm
        .macro  STORE24
        mov     byte ptr [edi], al
        mov     byte ptr [edi + 1], ah
        ror     eax, 16
        mov     byte ptr [edi + 2], al
        rol     eax, 16
        .endm
        .macro  STORE32
        mov     dword ptr [edi], eax
        .endm

#include "patterns.inc"
        PATTERN_CLEARS _PB_linearClear8, _PB_linearClear16, _PB_linearClear32, _PB_clearLinear

// Colour 0 clears the whole page, the bytes past each line's last pixel
// too; any other colour is written pixel by pixel, (maxX + 1) pixels a row,
// and those bytes keep their contents.
        .globl  _PB_linearClear24
_PB_linearClear24:
        mov     eax, [esp + 4]
        and     eax, 0xFFFFFF
        jz      _PB_clearLinear
        push    ebx
        push    esi
        push    edi
        mov     edi, [_pbState + STATE_PAGE_OFFSET]
        mov     ebx, [_pbState + STATE_MAX_Y]
        inc     ebx                     // rows
        mov     esi, [_pbState + STATE_MAX_X]
        inc     esi                     // pixels a row
        mov     edx, [_pbState + STATE_BYTES_PER_LINE]
        lea     ecx, [esi + esi * 2]
        sub     edx, ecx                // the skip to the next row
1:      mov     ecx, esi
2:      STORE24
        add     edi, 3
        dec     ecx
        jnz     2b
        add     edi, edx
        dec     ebx
        jnz     1b
        pop     edi
        pop     esi
        pop     ebx
        ret

// (x, y, colour): the pixel's bytes at its address.
        .macro  LINEAR_PIXEL name, addr, store
        .globl  \name
\name:
        push    ebx
        push    edi
        mov     ebx, [esp + 12]
        mov     eax, [esp + 16]
        call    \addr
        mov     edi, ebx
        mov     eax, [esp + 20]
        \store
        pop     edi
        pop     ebx
        ret
        .endm

        LINEAR_PIXEL _PB_linearPutPixel8, _PB_linearAddr8, STORE8
        LINEAR_PIXEL _PB_linearPutPixel16, _PB_linearAddr16, STORE16
        LINEAR_PIXEL _PB_linearPutPixel24, _PB_linearAddr24, STORE24
        LINEAR_PIXEL _PB_linearPutPixel32, _PB_linearAddr32, STORE32

// (x1, y1, x2, y2, colour), both end points included. The end points are
// ordered so that x never decreases; the larger of dx and dy is the major
// axis (a tie is X-major) and a decision variable steps the minor one.
        .macro  LINEAR_LINE name, bytes, store
        .globl  \name
\name:
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     eax, [esp + 20]         // x1
        mov     ebx, [esp + 24]         // y1
        mov     ecx, [esp + 28]         // x2
        mov     edx, [esp + 32]         // y2
        cmp     ecx, eax
        jge     1f
        xchg    eax, ecx
        xchg    ebx, edx
1:      sub     ecx, eax                // dx
        mov     ebp, [_pbState + STATE_BYTES_PER_LINE]
        sub     edx, ebx
        jge     2f
        neg     edx                     // dy, and the row step upwards
        neg     ebp
2:      imul    ebx, [_pbState + STATE_BYTES_PER_LINE]
        imul    eax, eax, \bytes
        lea     edi, [ebx + eax]
        add     edi, [_pbState + STATE_PAGE_OFFSET]
        cmp     edx, ecx
        jg      3f
        push    ebp                     // X-major: the minor step is a row
        mov     ebp, \bytes
        jmp     4f
3:      xchg    ecx, edx                // Y-major: the minor step is a pixel
        push    \bytes
4:      lea     ebx, [edx + edx]
        sub     ebx, ecx                // d = 2 minor - major
        mov     esi, ebx
        sub     esi, ecx                // incNE = 2 minor - 2 major
        add     edx, edx                // incE = 2 minor
        inc     ecx                     // major + 1 pixels
        mov     eax, [esp + 40]         // colour
5:      \store
        add     edi, ebp
        test    ebx, ebx
        js      6f
        add     ebx, esi
        add     edi, [esp]
        dec     ecx
        jnz     5b
        jmp     7f
6:      add     ebx, edx
        dec     ecx
        jnz     5b
7:      add     esp, 4
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
        .endm

        LINEAR_LINE _PB_linearLine8, 1, STORE8
        LINEAR_LINE _PB_linearLine16, 2, STORE16
        LINEAR_LINE _PB_linearLine24, 3, STORE24
        LINEAR_LINE _PB_linearLine32, 4, STORE32
