// The kit's hardware routines that stand alone: the palette DAC load over
// the VGA ports and the processor query. Plain C calls: arguments on the
// stack, EBX, ESI, EDI and EBP kept, the direction flag left clear.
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
