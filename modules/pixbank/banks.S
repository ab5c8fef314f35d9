// Bank switching: the routines that move the 64 KB window (through the
// portability layer's BIOS calls, the VBE 2.0 protected-mode entry, or a
// VBE/AF driver), the entries through which drawing code and hosts ask for
// a bank, and the protected-mode palette load. Register interfaces as each
// routine says; the C forms keep EBX, ESI, EDI and EBP and return with the
// direction flag clear.
        .intel_syntax noprefix

// PB_modeState (pbkit.h) and PB_deviceState fields read here.
        .equ    MODE_BANK_ROUTINE, 0x00
        .equ    MODE_BANK_SHIFT, 0x04
        .equ    MODE_PM_BANK, 0x08
        .equ    MODE_PM_PALETTE, 0x10
        .equ    MODE_SELECTOR, 0x14
        .equ    STATE_CURRENT_BANK, 0x3C
        .equ    STATE_ACTIVE_DRIVER, 0xB1
        .equ    AF10_SET_BANK, 0x1AC
        .equ    AF20_SET_BANK, 0x27C

        .text

        .globl  _PB_emptyRoutine
_PB_emptyRoutine:
        ret

// EAX = the kit bank in DL in units of the window granularity.
        .macro  HARDWARE_BANK
        movzx   eax, dl
        mov     ecx, [_pbMode + MODE_BANK_SHIFT]
        shl     eax, cl
        .endm

// ES = the memory selector where there is one.
        .macro  LOAD_SELECTOR_ES
        push    eax
        movzx   eax, word ptr [_pbMode + MODE_SELECTOR]
        test    eax, eax
        jz      0f
        mov     es, ax
0:      pop     eax
        .endm

// The frame of a C form: arguments at EBP + 8 on; EBX, ESI, EDI and EBP
// kept, the direction flag clear on return.
        .macro  C_ENTER
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        .endm
        .macro  C_LEAVE
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        cld
        ret
        .endm

// --- bank routines (DL = kit bank) ---

// Through the portability layer's bank call (the BIOS's 4F05h in real
// mode): EAX, EBX, ECX, ESI and EDI kept.
        .macro  VBE_BANK_ROUTINE name, service
        .globl  \name
\name:
        push    eax
        push    ebx
        push    ecx
        push    esi
        push    edi
        HARDWARE_BANK
        push    eax
        call    \service
        add     esp, 4
        pop     edi
        pop     esi
        pop     ecx
        pop     ebx
        pop     eax
        ret
        .endm

        VBE_BANK_ROUTINE ___VBE_setBankA, _PBH_vbeSetBankA
        VBE_BANK_ROUTINE ___VBE_setBankAB, _PBH_vbeSetBankAB

        .globl  ___VBE20_setBankA
___VBE20_setBankA:
        push    eax
        push    ebx
        push    ecx
        HARDWARE_BANK
        mov     edx, eax
        xor     ebx, ebx
        call    [_pbMode + MODE_PM_BANK]
        pop     ecx
        pop     ebx
        pop     eax
        ret

        .globl  ___VBE20_setBankAB
___VBE20_setBankAB:
        push    eax
        push    ebx
        push    ecx
        HARDWARE_BANK
        push    eax
        mov     edx, eax
        xor     ebx, ebx
        call    [_pbMode + MODE_PM_BANK]
        mov     edx, [esp]
        mov     ebx, 1
        call    [_pbMode + MODE_PM_BANK]
        add     esp, 4
        pop     ecx
        pop     ebx
        pop     eax
        ret

// The same with ES at the memory selector for the calls; ES is put back.
        .globl  ___VBE20_setBankA_ES
___VBE20_setBankA_ES:
        push    es
        LOAD_SELECTOR_ES
        call    ___VBE20_setBankA
        pop     es
        ret

        .globl  ___VBE20_setBankAB_ES
___VBE20_setBankAB_ES:
        push    es
        LOAD_SELECTOR_ES
        call    ___VBE20_setBankAB
        pop     es
        ret

// A VBE/AF 1.0 driver's bank function: EBX = the driver, the bank in DL.
        .globl  ___VBEAF10_setBank
___VBEAF10_setBank:
        push    ebx
        mov     ebx, [_pbState + STATE_ACTIVE_DRIVER]
        call    [ebx + AF10_SET_BANK]
        pop     ebx
        ret

// A VBE/AF 2.0 driver's SetBank(driver, bank), a C function.
        .globl  ___VBEAF20_setBank
___VBEAF20_setBank:
        push    ebx
        push    edx
        mov     ebx, [_pbState + STATE_ACTIVE_DRIVER]
        movzx   eax, dl
        push    eax
        push    ebx
        call    [ebx + AF20_SET_BANK]
        add     esp, 8
        pop     edx
        pop     ebx
        ret

// --- bank entries ---

// AX = kit bank: the low 16 bits of currentBank, then the mode's routine
// with DX = AX. EDX is kept.
        .globl  __PB_setBankASM
__PB_setBankASM:
        mov     [_pbState + STATE_CURRENT_BANK], ax
        push    edx
        movzx   edx, ax
        call    [_pbMode + MODE_BANK_ROUTINE]
        pop     edx
        ret

// DL = kit bank: the low 8 bits of currentBank, then the mode's routine.
        .globl  __PB_setBankASMDL
__PB_setBankASMDL:
        mov     [_pbState + STATE_CURRENT_BANK], dl
        push    edx
        call    [_pbMode + MODE_BANK_ROUTINE]
        pop     edx
        ret

// _PB_setBank(int bank): the C form of _PB_setBankASM.
        .globl  __PB_setBank
__PB_setBank:
        C_ENTER
        mov     eax, [ebp + 8]
        call    __PB_setBankASM
        C_LEAVE

// __VBE20_setPalette(int start, int count, const entries, int wait): the
// protected-mode palette entry with EDX = start, ECX = count, EDI =
// entries, BX = wait (0x00 now, 0x80 in the retrace) and DS at the memory
// selector where there is one; DS is put back.
        .globl  ___VBE20_setPalette
___VBE20_setPalette:
        C_ENTER
        push    ds
        mov     edx, [ebp + 8]
        mov     ecx, [ebp + 12]
        mov     edi, [ebp + 16]
        movzx   ebx, word ptr [ebp + 20]
        mov     esi, [_pbMode + MODE_PM_PALETTE]
        movzx   eax, word ptr [_pbMode + MODE_SELECTOR]
        test    eax, eax
        jz      1f
        mov     ds, ax
1:      call    esi
        pop     ds
        C_LEAVE

// __PB_setActivePage(int page), banked modes: a = page x page size; the low
// 16 bits of a into pageOffset (only those), a >> 16 into pageBank, and the
// window to that bank.
        .equ    MODE_PAGE_SIZE, 0x18
        .equ    STATE_PAGE_OFFSET, 0x8C
        .equ    STATE_PAGE_BANK, 0x90
        .globl  ___PB_setActivePage
___PB_setActivePage:
        C_ENTER
        mov     eax, [ebp + 8]
        imul    eax, [_pbMode + MODE_PAGE_SIZE]
        mov     [_pbState + STATE_PAGE_OFFSET], ax
        shr     eax, 16
        mov     [_pbState + STATE_PAGE_BANK], ax
        call    __PB_setBankASM
        C_LEAVE

// --- display start and retrace ---

        .equ    MODE_PM_DISPLAY_START, 0x0C

// PB_pmSetDisplayStart(unsigned start, int waitCode): the protected-mode
// display-start entry with CX = start bits 0-15, DX = bits 16-31, EBX =
// waitCode and ES at the memory selector where there is one; ES is put
// back.
        .globl  _PB_pmSetDisplayStart
_PB_pmSetDisplayStart:
        C_ENTER
        push    es
        LOAD_SELECTOR_ES
        mov     ecx, [ebp + 8]
        mov     edx, ecx
        shr     edx, 16
        and     ecx, 0xFFFF
        mov     ebx, [ebp + 12]
        call    [_pbMode + MODE_PM_DISPLAY_START]
        pop     es
        C_LEAVE

// PB_waitDisplayActive(): while input status 1 says the display is blanked.
        .globl  _PB_waitDisplayActive
_PB_waitDisplayActive:
        mov     edx, 0x3DA
1:      in      al, dx
        test    al, 1
        jnz     1b
        ret

// PB_waitRetraceStart(): until input status 1 says vertical retrace.
        .globl  _PB_waitRetraceStart
_PB_waitRetraceStart:
        mov     edx, 0x3DA
1:      in      al, dx
        test    al, 8
        jz      1b
        ret
