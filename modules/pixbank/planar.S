// The drawing primitives of 16-colour planar modes: one bit of each pixel
// in each of the four planes, eight pixels to a byte, the leftmost in bit
// 7. Pixel (x, y) is in byte B = pageBank * 65536 + pageOffset + y *
// bytesPerLine + x / 8 of each plane: kit bank B >> 16, at videoMemory +
// (B & 0xFFFF) in the window. The routines reach the planes through the
// VGA graphics controller and leave it in its default state (write mode 0,
// no set/reset, full bit mask, every plane in the colour compare). C
// calling convention: arguments on the stack, EBX, ESI, EDI and EBP
// preserved, direction flag clear.
        .intel_syntax noprefix
        .text

#include "drawing.inc"

        .equ    GRAPHICS_INDEX, 0x3CE
        .equ    SET_RESET, 0x00
        .equ    ENABLE_SET_RESET, 0x01
        .equ    DATA_ROTATE, 0x03
        .equ    GRAPHICS_MODE, 0x05
        .equ    COLOUR_DONT_CARE, 0x07
        .equ    BIT_MASK, 0x08

// Graphics controller register \index = \value (an 8-bit register or an
// immediate). EAX and EDX are lost.
        .macro  GRAPHICS index, value
        mov     edx, GRAPHICS_INDEX
        mov     ah, \value
        mov     al, \index
        out     dx, ax
        .endm

// EAX = y, EBX = x: the window address in EBX, the kit bank in DL, AH = 1
// and CL = 7 - (x mod 8), so that AH << CL is the pixel's bit (the rest of
// EAX, ECX and EDX are lost).
        .globl  _PB_bankAddr4
_PB_bankAddr4:
        mov     ecx, ebx
        shr     ebx, 3
        BYTE_NUMBER
        BANK_OF_BYTE
        not     ecx
        and     ecx, 7
        mov     ah, 1
        ret

// (colour): every plane takes the set/reset colour, whatever the core
// writes, over the whole page.
        .globl  ___PB_clear16
___PB_clear16:
        mov     ecx, [esp + 4]
        GRAPHICS SET_RESET, cl
        GRAPHICS ENABLE_SET_RESET, 0x0F
        call    _PB_clearBanked
        GRAPHICS SET_RESET, 0
        GRAPHICS ENABLE_SET_RESET, 0
        ret

// (x, y, colour): write mode 2 under the pixel's bit mask; the read loads
// the latches, so that the byte's other pixels keep their colours.
        .globl  ___PB_putPixel16
___PB_putPixel16:
        push    ebx
        mov     ebx, [esp + 8]
        mov     eax, [esp + 12]
        call    _PB_bankAddr4
        shl     ah, cl
        push    eax
        cmp     dl, byte ptr [_pbState + STATE_CURRENT_BANK]
        je      1f
        call    __PB_setBankASMDL
1:      pop     ecx
        GRAPHICS BIT_MASK, ch
        GRAPHICS GRAPHICS_MODE, 2
        GRAPHICS DATA_ROTATE, 0
        mov     al, [ebx]
        mov     al, [esp + 16]
        mov     [ebx], al
        GRAPHICS BIT_MASK, 0xFF
        GRAPHICS GRAPHICS_MODE, 0
        GRAPHICS DATA_ROTATE, 0
        pop     ebx
        ret

// AL = the bits of byte number EDI that take the colour: read (the latches,
// and 0xFF in read mode 1 with no plane compared) and written back ANDed
// with them, so that in write mode 3 exactly those bits take the set/reset
// colour. The bank is switched when its low 16 bits are not the current
// ones. EAX, EBX, ECX, ESI, EDI and EBP are kept; EDX is lost.
_PB_plot4:
        push    eax
        mov     eax, edi
        shr     eax, 16
        cmp     ax, word ptr [_pbState + STATE_CURRENT_BANK]
        je      1f
        call    __PB_setBankASM
1:      movzx   edx, di
        add     edx, [_pbState + STATE_VIDEO_MEMORY]
        pop     eax
        and     [edx], al
        ret

// (x1, y1, x2, y2, colour), both end points included, stepped as the other
// depths' lines are. EDI holds the byte number, AH the pixel's bit. An
// X-major line collects the bits of consecutive pixels of one byte in AL
// and writes them once, when the run leaves the byte or the row; a Y-major
// line writes each pixel.
        .globl  ___PB_line16
___PB_line16:
        push    ebp
        push    ebx
        push    esi
        push    edi
        GRAPHICS GRAPHICS_MODE, 0x0B
        GRAPHICS DATA_ROTATE, 0
        GRAPHICS COLOUR_DONT_CARE, 0
        GRAPHICS ENABLE_SET_RESET, 0x0F
        GRAPHICS BIT_MASK, 0xFF
        mov     ecx, [esp + 36]
        GRAPHICS SET_RESET, cl
        LINE_ENDS 20
        mov     esi, ecx                // dx
        mov     ecx, eax
        and     ecx, 7
        shr     eax, 3
        xchg    eax, ebx
        BYTE_NUMBER
        mov     edi, ebx                // the first pixel's byte number
        mov     eax, 0x8000
        shr     eax, cl                 // AH = its bit, AL = no bits collected
        mov     ecx, esi
        cmp     edx, ecx
        jg      20f

        // X-major: the major step is a pixel, the minor one a row.
        LINE_DECISION
        push    edx                     // incE
10:     or      al, ah
        dec     ecx
        jz      19f
        ror     ah, 1
        jnc     11f
        call    _PB_plot4               // the run leaves its byte
        xor     al, al
        inc     edi
11:     test    ebx, ebx
        js      12f
        add     ebx, esi
        test    al, al
        jz      13f
        call    _PB_plot4               // or its row
        xor     al, al
13:     add     edi, ebp
        jmp     10b
12:     add     ebx, [esp]
        jmp     10b
19:     call    _PB_plot4
        jmp     30f

        // Y-major: the major step is a row, the minor one a pixel.
20:     xchg    ecx, edx
        LINE_DECISION
        push    edx
21:     mov     al, ah
        call    _PB_plot4
        dec     ecx
        jz      30f
        add     edi, ebp
        test    ebx, ebx
        js      22f
        add     ebx, esi
        ror     ah, 1
        jnc     21b
        inc     edi
        jmp     21b
22:     add     ebx, [esp]
        jmp     21b

30:     add     esp, 4
        GRAPHICS SET_RESET, 0
        GRAPHICS ENABLE_SET_RESET, 0
        GRAPHICS DATA_ROTATE, 0
        GRAPHICS GRAPHICS_MODE, 0
        GRAPHICS COLOUR_DONT_CARE, 0x0F
        GRAPHICS BIT_MASK, 0xFF
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
