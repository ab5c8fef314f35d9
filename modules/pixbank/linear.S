// The drawing primitives of linear framebuffer modes at 8, 15/16, 24 and 32
// bits per pixel: clear the active page, set one pixel, draw a line. Pixel (x, y)
// lies at pageOffset + y * bytesPerLine + x * bytes per pixel. C calling
// convention: arguments on the stack, EBX, ESI, EDI and EBP preserved,
// direction flag clear on return. Nothing is clipped.
        .intel_syntax noprefix
        .text

#include "drawing.inc"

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

// The store of one pixel of the colour in EAX at EDI, per depth (EAX kept;
// an operand given is not used).
        .macro  STORE8 unused
        mov     byte ptr [edi], al
        .endm
        .macro  STORE16 unused
        mov     word ptr [edi], ax
        .endm
        .macro  STORE24 unused
        mov     byte ptr [edi], al
        mov     byte ptr [edi + 1], ah
        ror     eax, 16
        mov     byte ptr [edi + 2], al
        rol     eax, 16
        .endm
        .macro  STORE32 unused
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
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     edi, [_pbState + STATE_PAGE_OFFSET]
        CLEAR_ROWS24 STORE24
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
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

// The lines: EDI the pixel's address, the colour in EAX.
        .macro  LINEAR_START bytes
        imul    ebx, [_pbState + STATE_BYTES_PER_LINE]
        imul    eax, eax, \bytes
        lea     edi, [ebx + eax]
        add     edi, [_pbState + STATE_PAGE_OFFSET]
        mov     eax, [esp + 36]         // the colour, which the stores keep
        .endm

        LINE    _PB_linearLine8, 1, LINEAR_START, STORE8
        LINE    _PB_linearLine16, 2, LINEAR_START, STORE16
        LINE    _PB_linearLine24, 3, LINEAR_START, STORE24
        LINE    _PB_linearLine32, 4, LINEAR_START, STORE32
