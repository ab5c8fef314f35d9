// The calls between the kit and a VBE/AF driver that need registers: the
// real-mode services the driver calls (Int86 with BL = interrupt and EDI =
// register record, CallRealMode with EDI = register record; every register
// kept), the driver's initialisation entries (EBX = header) and the
// supplemental entries (registers from and back into a record).
        .intel_syntax noprefix
        .text

// Register record offsets (the DPMI real-mode call structure).
        .equ    REC_EDI, 0x00
        .equ    REC_ESI, 0x04
        .equ    REC_EBP, 0x08
        .equ    REC_EBX, 0x10
        .equ    REC_EDX, 0x14
        .equ    REC_ECX, 0x18
        .equ    REC_EAX, 0x1C

        .globl  _PB_int86Glue
_PB_int86Glue:
        pushad
        cld
        movzx   eax, bl
        push    edi
        push    eax
        call    _PB_int86Callback
        add     esp, 8
        popad
        ret

        .globl  _PB_callRealModeGlue
_PB_callRealModeGlue:
        pushad
        cld
        push    edi
        call    _PB_callRealModeCallback
        add     esp, 4
        popad
        ret

// int32_t PB_callDriverCode(void *driver, uint32_t offset)
        .globl  _PB_callDriverCode
_PB_callDriverCode:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        mov     ebx, [ebp + 8]
        mov     eax, ebx
        add     eax, [ebp + 12]
        call    eax
        cld
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

// void PB_callWithRegisters(PM_dpmiRegs *record, void *function)
        .globl  _PB_callWithRegisters
_PB_callWithRegisters:
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     eax, [esp + 20]
        push    eax                     // the record, for afterwards
        push    dword ptr [esp + 28]    // the function
        mov     edi, [eax + REC_EDI]
        mov     esi, [eax + REC_ESI]
        mov     ebp, [eax + REC_EBP]
        mov     ebx, [eax + REC_EBX]
        mov     edx, [eax + REC_EDX]
        mov     ecx, [eax + REC_ECX]
        mov     eax, [eax + REC_EAX]
        call    [esp]
        cld
        add     esp, 4
        xchg    eax, [esp]              // EAX = the record, the driver's EAX kept
        mov     [eax + REC_EDI], edi
        mov     [eax + REC_ESI], esi
        mov     [eax + REC_EBX], ebx
        mov     [eax + REC_EDX], edx
        mov     [eax + REC_ECX], ecx
        pop     ecx
        mov     [eax + REC_EAX], ecx
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
