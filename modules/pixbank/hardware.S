// The kit's hardware routines that stand alone: the palette DAC load over
// the VGA ports, the processor query, the retrace check and the timer
// wait. Plain C calls: arguments on the stack, EBX, ESI, EDI and EBP kept,
// the direction flag left clear.
        .intel_syntax noprefix
        .text

// _VGA_setPalette(int start, int count, const GA_paletteEntry *entries, int wait)
// With wait, loading starts at the beginning of a vertical retrace: wait
// while input status 1 bit 3 is set, then until it is set. Then start to
// the DAC write index and red, green, blue of each entry to the DAC data
// port, unchanged. A count of 0 writes nothing.
        .globl  __VGA_setPalette
__VGA_setPalette:
        push    ebp
        mov     ebp, esp
        push    esi
        mov     ecx, [ebp + 12]
        mov     esi, [ebp + 16]
        cmp     dword ptr [ebp + 20], 0
        je      2f
        mov     edx, 0x3DA
1:      in      al, dx
        test    al, 8
        jnz     1b
3:      in      al, dx
        test    al, 8
        jz      3b
2:      test    ecx, ecx
        jle     5f
        mov     edx, 0x3C8
        mov     al, [ebp + 8]
        out     dx, al
        inc     edx
4:      mov     al, [esi + 2]
        out     dx, al
        mov     al, [esi + 1]
        out     dx, al
        mov     al, [esi]
        out     dx, al
        add     esi, 4
        dec     ecx
        jnz     4b
5:      pop     esi
        pop     ebp
        ret

// EAX = EFLAGS read back after toggling the bit, ECX = EFLAGS on entry,
// which are put back.
        .macro  TOGGLE_FLAG bit
        pushfd
        pop     ecx
        mov     eax, ecx
        xor     eax, \bit
        push    eax
        popfd
        pushfd
        pop     eax
        push    ecx
        popfd
        .endm

// _PB_queryCpu() -> 4 for an 80386 (the alignment-check flag cannot be
// toggled), 6 without CPUID or with a family below 5, 8 from family 5 on;
// plus 1 in protected mode. Each flag test toggles its flag, reads the
// flags back and puts back the flags found on entry; the alignment test
// runs on a stack aligned down to 4 bytes, so that no access of its own
// can fault while the flag is set.
        .globl  __PB_queryCpu
__PB_queryCpu:
        push    ebx
        push    ebp
        mov     ebp, esp
        and     esp, -4
        TOGGLE_FLAG 0x40000
        mov     esp, ebp
        xor     eax, ecx
        test    eax, 0x40000
        jz      1f
        TOGGLE_FLAG 0x200000
        xor     eax, ecx
        test    eax, 0x200000
        jz      2f
        mov     eax, 1
        cpuid
        shr     eax, 8
        and     eax, 0xF
        cmp     eax, 5
        jb      2f
        mov     eax, 8
        jmp     3f
1:      mov     eax, 4
        jmp     3f
2:      mov     eax, 6
3:      smsw    cx
        and     ecx, 1
        add     eax, ecx
        pop     ebp
        pop     ebx
        ret

// PB_hasVgaRetrace() -> 1 when input status 1 bit 3 (vertical retrace)
// changes within 64,000 reads, else 0.
        .globl  _PB_hasVgaRetrace
_PB_hasVgaRetrace:
        mov     edx, 0x3DA
        in      al, dx
        and     al, 8
        mov     ah, al
        mov     ecx, 0xFA00
1:      in      al, dx
        and     al, 8
        cmp     al, ah
        jne     2f
        dec     ecx
        jnz     1b
        xor     eax, eax
        ret
2:      mov     eax, 1
        ret

        .equ    PIT_CHANNEL2, 0x42
        .equ    PIT_COMMAND, 0x43
        .equ    SYSTEM_CONTROL, 0x61
        .equ    PIT_CHANNEL2_MODE2, 0xB4    // channel 2, low then high byte, mode 2, binary
        .equ    PIT_LATCH_CHANNEL2, 0x80

// PB_pitDelay(int ticks): ticks (at most 32,767) of timer channel 2 pass.
// The channel's gate opens, the channel counts down from 65,536 (written
// as two zero bytes), and its latched count is read until 65,536 minus it
// (in 16 bits, so that the count not yet started reads as none gone)
// reaches ticks; then the gate closes. More ticks wait 32,767: the count
// gone wraps at 65,536 and could never reach them.
        .equ    PIT_MAX_TICKS, 32767
        .globl  _PB_pitDelay
_PB_pitDelay:
        push    ebx
        mov     ebx, [esp + 8]
        cmp     ebx, PIT_MAX_TICKS
        jle     2f
        mov     ebx, PIT_MAX_TICKS
2:      in      al, SYSTEM_CONTROL
        or      al, 1
        out     SYSTEM_CONTROL, al
        mov     al, PIT_CHANNEL2_MODE2
        out     PIT_COMMAND, al
        xor     al, al
        out     PIT_CHANNEL2, al
        out     PIT_CHANNEL2, al
1:      mov     al, PIT_LATCH_CHANNEL2
        out     PIT_COMMAND, al
        in      al, PIT_CHANNEL2
        mov     ah, al
        in      al, PIT_CHANNEL2
        xchg    al, ah
        xor     ecx, ecx
        sub     cx, ax                  // the ticks gone
        cmp     ecx, ebx
        jl      1b
        in      al, SYSTEM_CONTROL
        and     al, 0xFE
        out     SYSTEM_CONTROL, al
        pop     ebx
        ret
