; A stand-in VBE/AF accelerator driver for the standard VGA with the Bochs
; display interface (PCI 1234:1111): the published header, then position
; independent 32-bit code that reaches its own image only through the
; header's address (EBX in InitDriver, PlugAndPlayInit and the bank
; function of a 1.0 driver, EBP in the supplemental entries, the first
; argument of every C entry). Modes are set through the video BIOS
; (Int86 4F02h); banks, buffers and the display start through the display
; interface; the palette through the DAC; rectangles and lines are drawn
; into the linear framebuffer, or in banked modes through the banked window. Every call is logged in the image (layout:
; standin.h). Assemble with -DAF10 for the 1.0 build.
;
;   nasm -f bin -o vbeaf.drv vbeaf.asm
;   nasm -f bin -DAF10 -o vbeaf10.drv vbeaf.asm

        bits    32
        org     0

; --- header fields used below ---
%define AVAILABLE_MODES 0x0B4
%define TOTAL_MEMORY    0x0B8
%define LINEAR_BASE     0x0CC
%define PCI_IDS         0x0FC
%define IO_MEM_MAPS     0x120
%define LINEAR_MEM      0x134
%define BUFFER_END_X    0x14C
%define BUFFER_END_Y    0x150
%define ORIGIN_OFFSET   0x154
%define SET_BANK32      0x190
%define INT86           0x194
%define INIT_DRIVER     0x19C
%define SET_BANK10      0x1AC
%define PNP_INIT        0x240
%define SUPPLEMENTAL_A  0x244
%define SUPPLEMENTAL_B  0x248
%define GET_MODE_INFO   0x24C
%define SET_VIDEO_MODE  0x250
%define RESTORE_TEXT    0x254
%define CLOSEST_CLOCK   0x258
%define SET_DISPLAY_START 0x260
%define SET_ACTIVE      0x264
%define SET_VISIBLE     0x268
%define START_STATUS    0x26C
%define ENABLE_STEREO   0x270
%define SET_PALETTE     0x274
%define SET_BANK        0x27C
%define WAIT_IDLE       0x290
%define ENABLE_DIRECT   0x294
%define DISABLE_DIRECT  0x298
%define SET_MIX         0x29C
%define SET_CLIP        0x2B4
%define DRAW_RECT       0x2D0
%define DRAW_LINE       0x2DC
%define HEADER_END      0x36C

; --- the stand-in's own area (standin.h) ---
%define AREA            0x380
%define INIT_RESULT     AREA + 0x00   ; InitDriver returns this
%define PNP_RESULT      AREA + 0x04   ; PlugAndPlayInit returns this
%define PENDING_POLLS   AREA + 0x08   ; GetDisplayStartStatus answers 0 this many times
%define ROM_WORD        AREA + 0x0C   ; the first word of I/O area 0, read by InitDriver
%define MODE_AT_INIT    AREA + 0x10   ; BX of the 4F03h InitDriver made
%define MODE_BPP        AREA + 0x14   ; of the mode set last
%define MODE_PITCH      AREA + 0x18
%define MODE_XRES       AREA + 0x1C
%define MODE_YRES       AREA + 0x20
%define MODE_BANKED     AREA + 0x24   ; the mode set last is drawn through the banked window
%define DRAW_BANK       AREA + 0x28   ; the bank a drawing call has the window at
%define SAVED_BANK      AREA + 0x2C   ; the bank it found, given back at its end
%define LOG_COUNT       AREA + 0x38
%define LOG_ENTRIES     AREA + 0x40   ; 8 dwords each: the entry's header offset, 7 arguments
%define LOG_CAPACITY    96
%define CODE_START      AREA + 0x40 + LOG_CAPACITY * 32

%define DISPI_INDEX     0x1CE
%define DISPI_DATA      0x1CF
%define DISPI_BANK      5
%define DISPI_VIRT_WIDTH 6
%define DISPI_X_OFFSET  8
%define DISPI_Y_OFFSET  9
%define DISPI_MEMORY64K 10

%ifdef AF10
%define AF_VERSION      0x100
%define ATTRIBUTES      0x0087        ; multi-buffer, scroll, banked, 8-bit DAC
%else
%define AF_VERSION      0x200
%define ATTRIBUTES      0x189F        ; ... linear, 2D, triple buffer, stereo
%endif

header:
        db      "VBEAF.DRV", 0, 0, 0
        dd      AF_VERSION
        dd      0x0001                          ; DriverRev
oem:    db      "Kestrix stand-in accelerator"
        times   oem + 80 - $ db 0
copyright:
        db      "Test driver, no rights reserved"
        times   copyright + 80 - $ db 0
        dd      modes                           ; AvailableModes (made an address by InitDriver)
        dd      16384                           ; TotalMemory, KB (PlugAndPlayInit reads it)
        dd      ATTRIBUTES
        dd      64                              ; BankSize, KB
        dd      0xA0000                         ; BankedBasePtr
        dd      16384                           ; LinearSize, KB
        dd      0                               ; LinearBasePtr (PlugAndPlayInit: BAR0)
        dd      0                               ; LinearGranularity
        dd      0                               ; IOPortsTable
        dd      0xC0000, 0, 0, 0                ; IOMemoryBase: the video BIOS's ROM
        dd      0x1000, 0, 0, 0                 ; IOMemoryLen
        dd      0                               ; LinearStridePad
        dw      0, 0, 0, 0                      ; PCI ids (PlugAndPlayInit)
        dd      0                               ; Checksum
        times   SET_BANK32 - 4 - ($ - header) db 0
        dd      setBank32End - setBank32        ; SetBank32Len
        dd      setBank32                       ; SetBank32
        dd      0, 0                            ; Int86, CallRealMode: the caller's
        dd      initDriver                      ; InitDriver
        dd      0, 0, 0                         ; 1.0 entries
%ifdef AF10
        dd      setBank10
%else
        dd      0
%endif
        times   PNP_INIT - ($ - header) db 0
        dd      plugAndPlayInit
        dd      supplementalA
        dd      supplementalB
; C entries from 0x24C, offsets until InitDriver adds the header's address.
        dd      getVideoModeInfo                ; 0x24C
        dd      setVideoMode                    ; 0x250
        dd      restoreTextMode                 ; 0x254
        dd      getClosestPixelClock            ; 0x258
        dd      0                               ; 0x25C SaveRestoreState
        dd      setDisplayStart                 ; 0x260
        dd      setActiveBuffer                 ; 0x264
        dd      setVisibleBuffer                ; 0x268
        dd      getDisplayStartStatus           ; 0x26C
        dd      enableStereoMode                ; 0x270
        dd      setPaletteData                  ; 0x274
        dd      0                               ; 0x278 SetGammaCorrectData
        dd      setBank                         ; 0x27C
        dd      0, 0, 0, 0                      ; 0x280 cursor
        dd      waitTillIdle                    ; 0x290
        dd      enableDirectAccess              ; 0x294
        dd      disableDirectAccess             ; 0x298
        dd      setMix                          ; 0x29C
        times   SET_CLIP - ($ - header) db 0
        dd      setClipRect                     ; 0x2B4
        times   DRAW_RECT - ($ - header) db 0
        dd      drawRect                        ; 0x2D0
        dd      0, 0                            ; 0x2D4, 0x2D8
        dd      drawLine                        ; 0x2DC
        times   HEADER_END - ($ - header) db 0

        times   AREA - ($ - header) db 0
        times   CODE_START - ($ - header) db 0

; The modes: number, width, height, bits per pixel, then the Red, Green,
; Blue and Rsvd mask sizes and positions. 0x102 is listed but has no line:
; GetVideoModeInfo refuses it.
%define MODE_LINE 16
modeTable:
        dw      0x101, 640, 480, 8
        db      0, 0, 0, 0, 0, 0, 0, 0
        dw      0x103, 800, 600, 8
        db      0, 0, 0, 0, 0, 0, 0, 0
        dw      0x111, 640, 480, 16
        db      5, 11, 6, 5, 5, 0, 0, 0
        dw      0x112, 640, 480, 24
        db      8, 16, 8, 8, 8, 0, 0, 0
        dw      0
modes:  dw      0x101, 0x102, 0x103, 0x111, 0x112, -1

; Logs a call: EAX = the entry's header offset, ECX = number of dwords at
; EDX, ESI = header. Keeps all but EAX, ECX and EDX.
logCall:
        push    edi
        push    ebx
        mov     ebx, [esi + LOG_COUNT]
        inc     dword [esi + LOG_COUNT]
        cmp     ebx, LOG_CAPACITY
        jae     .done
        shl     ebx, 5
        lea     edi, [esi + LOG_ENTRIES + ebx]
        mov     [edi], eax
        push    ecx
        push    edi
        add     edi, 4
        xor     eax, eax
        mov     ecx, 7
        rep stosd
        pop     edi
        pop     ecx
        add     edi, 4
.copy:  test    ecx, ecx
        jz      .done
        mov     eax, [edx]
        mov     [edi], eax
        add     edx, 4
        add     edi, 4
        dec     ecx
        jmp     .copy
.done:  pop     ebx
        pop     edi
        ret

; The prologue of a C entry: ESI = the header, the call logged with its
; arguments after the header; arguments at [ebp + 12], [ebp + 16] ...
%macro ENTRY 2
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        mov     esi, [ebp + 8]
        mov     eax, %1
        mov     ecx, %2
        lea     edx, [ebp + 12]
        call    logCall
%endmacro
%macro LEAVE_ENTRY 0
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
%endmacro
%define ARG(n) [ebp + 8 + 4 * (n)]

; The prologue of a register entry: the caller's ESI kept on the stack,
; ESI = the header (EBP), the call logged with EAX, EBX, ECX, EDX, ESI,
; EDI and EBP as they came; the registers otherwise unchanged.
%macro REGS_IN 1
        push    esi
        push    ebp
        push    edi
        push    esi
        push    edx
        push    ecx
        push    ebx
        push    eax
        mov     esi, ebp
        mov     edx, esp
        mov     eax, %1
        mov     ecx, 7
        call    logCall
        pop     eax
        pop     ebx
        pop     ecx
        pop     edx
        add     esp, 4
        pop     edi
        pop     ebp
%endmacro

; A display interface register: index in AX, value in CX. Keeps EAX, ECX.
dispiWrite:
        push    edx
        push    eax
        mov     dx, DISPI_INDEX
        out     dx, ax
        mov     dx, DISPI_DATA
        mov     eax, ecx
        out     dx, ax
        pop     eax
        pop     edx
        ret

; INT 10h through the caller's Int86: EAX, EBX, ECX, EDX, EDI in a register
; record and out of it again; ESI = the header.
int10:
        push    ebp
        sub     esp, 0x34
        mov     [esp + 0x00], edi
        mov     dword [esp + 0x04], 0
        mov     dword [esp + 0x08], 0
        mov     dword [esp + 0x0C], 0
        mov     [esp + 0x10], ebx
        mov     [esp + 0x14], edx
        mov     [esp + 0x18], ecx
        mov     [esp + 0x1C], eax
        xor     eax, eax
        mov     [esp + 0x20], eax
        mov     [esp + 0x24], eax
        mov     [esp + 0x28], eax
        mov     [esp + 0x2C], eax
        mov     [esp + 0x30], ax
        mov     edi, esp
        mov     bl, 0x10
        call    [esi + INT86]
        mov     edi, [esp + 0x00]
        mov     ebx, [esp + 0x10]
        mov     edx, [esp + 0x14]
        mov     ecx, [esp + 0x18]
        mov     eax, [esp + 0x1C]
        add     esp, 0x34
        pop     ebp
        ret

; The mode line of mode AX (bits 0-9) in EDI, 0 when the driver has none.
findMode:
        and     eax, 0x3FF
        lea     edi, [esi + modeTable]
.next:  movzx   edx, word [edi]
        test    edx, edx
        jz      .none
        cmp     edx, eax
        je      .found
        add     edi, MODE_LINE
        jmp     .next
.none:  xor     edi, edi
.found: ret

; Bytes per pixel of the mode line at EDI, in ECX.
pixelBytes:
        movzx   ecx, word [edi + 6]
        add     ecx, 7
        shr     ecx, 3
        ret

; --- initialisation ---

; EBX = header. Turns the entry offsets into addresses, reads the ROM's
; first word through I/O area 0 and asks the BIOS for its mode.
initDriver:
        push    esi
        push    edi
        mov     esi, ebx
        mov     eax, INIT_DRIVER
        xor     ecx, ecx
        call    logCall
        add     [esi + AVAILABLE_MODES], esi
        add     [esi + SET_BANK32], esi
        lea     edi, [esi + 0x1A0]
.slot:  cmp     dword [edi], 0
        je      .skip
        add     [edi], esi
.skip:  add     edi, 4
        lea     eax, [esi + HEADER_END]
        cmp     edi, eax
        jb      .slot
        mov     dword [esi + PNP_INIT], plugAndPlayInit ; an offset again
        mov     eax, [esi + IO_MEM_MAPS]
        test    eax, eax
        jz      .noRom
        movzx   eax, word [eax]
        mov     [esi + ROM_WORD], eax
.noRom: mov     eax, 0x4F03
        xor     ebx, ebx
        xor     ecx, ecx
        xor     edx, edx
        xor     edi, edi
        call    int10
        mov     [esi + MODE_AT_INIT], ebx
        mov     ebx, esi
        mov     eax, [esi + INIT_RESULT]
        pop     edi
        pop     esi
        ret

; EBX = header. Finds the card's BAR0 and video memory.
plugAndPlayInit:
        push    esi
        push    edi
        mov     esi, ebx
        mov     eax, PNP_INIT
        xor     ecx, ecx
        call    logCall
        mov     edi, 0x80000000
.device:
        mov     dx, 0xCF8
        mov     eax, edi
        out     dx, eax
        mov     dx, 0xCFC
        in      eax, dx
        cmp     eax, 0x11111234
        je      .found
        add     edi, 0x800
        cmp     edi, 0x80010000
        jb      .device
        jmp     .done
.found: mov     [esi + PCI_IDS], eax
        lea     eax, [edi + 0x10]
        mov     dx, 0xCF8
        out     dx, eax
        mov     dx, 0xCFC
        in      eax, dx
        and     eax, 0xFFFFFFF0
        mov     [esi + LINEAR_BASE], eax
        mov     dx, DISPI_INDEX
        mov     ax, DISPI_MEMORY64K
        out     dx, ax
        mov     dx, DISPI_DATA
        in      ax, dx
        movzx   eax, ax
        shl     eax, 6
        mov     [esi + TOTAL_MEMORY], eax
.done:  mov     ebx, esi
        mov     eax, [esi + PNP_RESULT]
        pop     edi
        pop     esi
        ret

; --- modes ---

; (driver, mode, info) -> 0, -1 for a mode without a line.
getVideoModeInfo:
        ENTRY   GET_MODE_INFO, 2
        mov     eax, ARG(1)
        call    findMode
        mov     eax, -1
        test    edi, edi
        jz      .out
        mov     ebx, edi
        mov     edi, ARG(2)
        push    edi
        xor     eax, eax
        mov     ecx, 32
        rep stosd
        pop     edi
        mov     word [edi + 0x00], ATTRIBUTES
        mov     ax, [ebx + 2]
        mov     [edi + 0x02], ax
        mov     ax, [ebx + 4]
        mov     [edi + 0x04], ax
        xchg    ebx, edi
        call    pixelBytes
        xchg    ebx, edi
        movzx   eax, word [ebx + 2]
        imul    eax, ecx
        mov     [edi + 0x06], ax                ; BytesPerScanLine
        mov     [edi + 0x18], ax                ; LinBytesPerScanLine
        mov     ax, [ebx + 6]
        mov     [edi + 0x08], ax
        mov     word [edi + 0x0A], 3            ; MaxBuffers
        mov     byte [edi + 0x1A], 3
        mov     byte [edi + 0x1B], 3
        mov     eax, [ebx + 8]
        mov     [edi + 0x0C], eax
        mov     [edi + 0x1C], eax
        mov     eax, [ebx + 12]
        mov     [edi + 0x10], eax
        mov     [edi + 0x20], eax
        mov     dword [edi + 0x24], 135000000   ; MaxPixelClock
        xor     eax, eax
.out:   LEAVE_ENTRY

; (driver, mode, virtualX, virtualY, *bytesPerLine, numBuffers, crtc) -> 0
; when the BIOS set the mode.
setVideoMode:
        ENTRY   SET_VIDEO_MODE, 6
        mov     eax, ARG(1)
        call    findMode
        test    edi, edi
        jz      .fail
        push    edi
        mov     ebx, ARG(1)
        and     ebx, 0xC3FF                     ; number, linear, memory kept
        mov     eax, 0x4F02
        xor     ecx, ecx
        xor     edx, edx
        xor     edi, edi
        call    int10
        pop     edi
        cmp     ax, 0x004F
        jne     .fail
        xor     eax, eax
        test    dword ARG(1), 0x4000
        setz    al
        mov     [esi + MODE_BANKED], eax
        movzx   eax, word [edi + 6]
        mov     [esi + MODE_BPP], eax
        movzx   eax, word [edi + 2]
        mov     [esi + MODE_XRES], eax
        mov     [esi + BUFFER_END_X], eax
        movzx   eax, word [edi + 4]
        mov     [esi + MODE_YRES], eax
        mov     [esi + BUFFER_END_Y], eax
        test    dword ARG(1), 0x1000            ; a virtual screen
        jz      .pitch
        mov     ecx, ARG(2)
        cmp     ecx, [esi + MODE_XRES]
        jb      .pitch
        mov     [esi + BUFFER_END_X], ecx
        mov     eax, DISPI_VIRT_WIDTH
        call    dispiWrite
        mov     eax, ARG(3)
        mov     [esi + BUFFER_END_Y], eax
.pitch: call    pixelBytes
        mov     eax, [esi + BUFFER_END_X]
        imul    eax, ecx
        mov     [esi + MODE_PITCH], eax
        mov     edx, ARG(4)
        mov     [edx], eax
        mov     dword [esi + ORIGIN_OFFSET], 0
        xor     eax, eax
        jmp     .out
.fail:  mov     eax, -1
.out:   LEAVE_ENTRY

; (driver): back to the BIOS's text mode 3.
restoreTextMode:
        ENTRY   RESTORE_TEXT, 0
        mov     eax, 0x4F02
        mov     ebx, 3
        xor     ecx, ecx
        xor     edx, edx
        xor     edi, edi
        call    int10
        mov     dword [esi + MODE_BPP], 0
        mov     dword [esi + MODE_XRES], 0
        LEAVE_ENTRY

; (driver, mode, clock in Hz) -> the nearest clock in 250 kHz steps.
getClosestPixelClock:
        ENTRY   CLOSEST_CLOCK, 2
        mov     eax, ARG(2)
        add     eax, 125000
        xor     edx, edx
        mov     ecx, 250000
        div     ecx
        imul    eax, ecx
        LEAVE_ENTRY

; --- display start, buffers, banks ---

; (driver, x, y, waitVRT)
setDisplayStart:
        ENTRY   SET_DISPLAY_START, 3
        mov     eax, DISPI_X_OFFSET
        mov     ecx, ARG(1)
        call    dispiWrite
        mov     eax, DISPI_Y_OFFSET
        mov     ecx, ARG(2)
        call    dispiWrite
        LEAVE_ENTRY

; (driver, index): OriginOffset at that buffer.
setActiveBuffer:
        ENTRY   SET_ACTIVE, 1
        mov     eax, [esi + MODE_PITCH]
        imul    eax, [esi + MODE_YRES]
        imul    eax, ARG(1)
        mov     [esi + ORIGIN_OFFSET], eax
        LEAVE_ENTRY

; (driver, index, waitVRT): the buffer's first line shown.
setVisibleBuffer:
        ENTRY   SET_VISIBLE, 2
        mov     eax, DISPI_X_OFFSET
        xor     ecx, ecx
        call    dispiWrite
        mov     ecx, [esi + MODE_YRES]
        imul    ecx, ARG(1)
        mov     eax, DISPI_Y_OFFSET
        call    dispiWrite
        LEAVE_ENTRY

; (driver) -> 0 while polls are pending, then 1.
getDisplayStartStatus:
        ENTRY   START_STATUS, 0
        mov     eax, 1
        cmp     dword [esi + PENDING_POLLS], 0
        je      .out
        dec     dword [esi + PENDING_POLLS]
        xor     eax, eax
.out:   LEAVE_ENTRY

; (driver, enable)
enableStereoMode:
        ENTRY   ENABLE_STEREO, 1
        LEAVE_ENTRY

; (driver, entries {blue, green, red, 0} of 8 bits, count, start, waitVRT):
; the DAC, whose primaries are 6 bits wide.
setPaletteData:
        ENTRY   SET_PALETTE, 4
        mov     dx, 0x3C8
        mov     eax, ARG(3)
        out     dx, al
        mov     dx, 0x3C9
        mov     ebx, ARG(1)
        mov     ecx, ARG(2)
.entry: test    ecx, ecx
        jle     .out
        mov     al, [ebx + 2]
        shr     al, 2
        out     dx, al
        mov     al, [ebx + 1]
        shr     al, 2
        out     dx, al
        mov     al, [ebx]
        shr     al, 2
        out     dx, al
        add     ebx, 4
        dec     ecx
        jmp     .entry
.out:   LEAVE_ENTRY

; (driver, bank)
setBank:
        ENTRY   SET_BANK, 1
        mov     eax, DISPI_BANK
        mov     ecx, ARG(1)
        call    dispiWrite
        LEAVE_ENTRY

%ifdef AF10
; EBX = header, DL = bank. Keeps every register but EAX and EDX.
setBank10:
        push    esi
        push    ecx
        mov     esi, ebx
        movzx   edx, dl
        push    edx
        mov     eax, SET_BANK10
        mov     ecx, 1
        mov     edx, esp
        call    logCall
        pop     ecx
        mov     eax, DISPI_BANK
        call    dispiWrite
        pop     ecx
        pop     esi
        ret
%endif

; The relocatable bank code: EDX = bank; may change EBX and ECX. 40 bytes,
; its return last.
setBank32:
        push    eax
        mov     ebx, edx
        mov     ax, DISPI_BANK
        mov     dx, DISPI_INDEX
        out     dx, ax
        mov     eax, ebx
        mov     dx, DISPI_DATA
        out     dx, ax
        pop     eax
        times   39 - ($ - setBank32) nop
        ret
setBank32End:

; --- 2D ---

waitTillIdle:
        ENTRY   WAIT_IDLE, 0
        LEAVE_ENTRY
enableDirectAccess:
        ENTRY   ENABLE_DIRECT, 0
        LEAVE_ENTRY
disableDirectAccess:
        ENTRY   DISABLE_DIRECT, 0
        LEAVE_ENTRY
; (driver, foreMix, backMix)
setMix:
        ENTRY   SET_MIX, 2
        LEAVE_ENTRY
; (driver, minX, minY, maxX, maxY)
setClipRect:
        ENTRY   SET_CLIP, 4
        LEAVE_ENTRY

; Plots colour ECX at (EAX, EDX) in the active buffer of the mode set
; last: through the linear framebuffer, or in banked modes through the
; banked window as the caller draws there too (moving the window as the
; pixel needs; drawStart and drawEnd keep the caller's bank). Nothing
; outside the mode. ESI = header. Keeps all but EAX and EDX.
plot:
        push    ebx
        push    ecx
        push    edi
        cmp     eax, [esi + MODE_XRES]
        jae     .out
        cmp     edx, [esi + MODE_YRES]
        jae     .out
        imul    edx, [esi + MODE_PITCH]
        add     edx, [esi + ORIGIN_OFFSET]
        mov     ebx, [esi + MODE_BPP]
        add     ebx, 7
        shr     ebx, 3
        imul    eax, ebx
        add     edx, eax                        ; the byte offset in video memory
        cmp     dword [esi + MODE_BANKED], 0
        jne     .banked
        mov     edi, [esi + LINEAR_MEM]
        test    edi, edi
        jz      .out
        add     edi, edx
.byte:  mov     [edi], cl
        inc     edi
        shr     ecx, 8
        dec     ebx
        jnz     .byte
        jmp     .out
.banked:
        mov     edi, [esi + 0x130]              ; BankedMem
        test    edi, edi
        jz      .out
.bbyte: mov     eax, edx
        shr     eax, 16
        cmp     eax, [esi + DRAW_BANK]
        je      .same
        mov     [esi + DRAW_BANK], eax
        push    ecx
        mov     ecx, eax
        mov     eax, DISPI_BANK
        call    dispiWrite
        pop     ecx
.same:  movzx   eax, dx
        mov     [edi + eax], cl
        inc     edx
        shr     ecx, 8
        dec     ebx
        jnz     .bbyte
.out:   pop     edi
        pop     ecx
        pop     ebx
        ret

; The window's bank when a drawing call starts, and back to it at its end.
; ESI = header; keep all but EAX.
drawStart:
        push    edx
        mov     dx, DISPI_INDEX
        mov     ax, DISPI_BANK
        out     dx, ax
        mov     dx, DISPI_DATA
        in      ax, dx
        movzx   eax, ax
        mov     [esi + DRAW_BANK], eax
        mov     [esi + SAVED_BANK], eax
        pop     edx
        ret
drawEnd:
        push    ecx
        mov     ecx, [esi + SAVED_BANK]
        cmp     ecx, [esi + DRAW_BANK]
        je      .kept
        mov     [esi + DRAW_BANK], ecx
        mov     eax, DISPI_BANK
        call    dispiWrite
.kept:  pop     ecx
        ret

; (driver, colour, left, top, width, height)
drawRect:
        ENTRY   DRAW_RECT, 5
        call    drawStart
        mov     ecx, ARG(1)
        mov     ebx, ARG(5)                     ; lines left
.line:  test    ebx, ebx
        jle     .out
        mov     edi, ARG(4)                     ; pixels left
.pixel: test    edi, edi
        jle     .next
        mov     eax, ARG(2)
        add     eax, edi
        dec     eax
        mov     edx, ARG(3)
        add     edx, ebx
        dec     edx
        call    plot
        dec     edi
        jmp     .pixel
.next:  dec     ebx
        jmp     .line
.out:   call    drawEnd
        LEAVE_ENTRY

; (driver, colour, x1, y1, x2, y2), the ends in 16.16 fixed point.
drawLine:
        ENTRY   DRAW_LINE, 5
        call    drawStart
        sub     esp, 24
%define X [ebp - 16]
%define Y [ebp - 20]
%define SX [ebp - 24]
%define SY [ebp - 28]
%define DX_ [ebp - 32]
%define DY_ [ebp - 36]
        mov     eax, ARG(2)
        sar     eax, 16
        mov     X, eax
        mov     eax, ARG(3)
        sar     eax, 16
        mov     Y, eax
        mov     eax, ARG(4)
        sar     eax, 16
        mov     ARG(4), eax
        mov     eax, ARG(5)
        sar     eax, 16
        mov     ARG(5), eax
        ; dx = |x2 - x1|, sx = its sign; dy = -|y2 - y1|, sy
        mov     dword SX, 1
        mov     eax, ARG(4)
        sub     eax, X
        jge     .dxPos
        neg     eax
        mov     dword SX, -1
.dxPos: mov     DX_, eax
        mov     dword SY, 1
        mov     eax, ARG(5)
        sub     eax, Y
        jge     .dyPos
        neg     eax
        mov     dword SY, -1
.dyPos: neg     eax
        mov     DY_, eax
        mov     ebx, DX_
        add     ebx, eax                        ; err = dx + dy
        mov     ecx, ARG(1)
.step:  mov     eax, X
        mov     edx, Y
        call    plot
        mov     eax, X
        cmp     eax, ARG(4)
        jne     .go
        mov     eax, Y
        cmp     eax, ARG(5)
        je      .done
.go:    lea     edi, [ebx + ebx]                ; e2
        cmp     edi, DY_
        jl      .noX
        add     ebx, DY_
        mov     eax, SX
        add     X, eax
.noX:   cmp     edi, DX_
        jg      .step
        add     ebx, DX_
        mov     eax, SY
        add     Y, eax
        jmp     .step
.done:  add     esp, 24
        call    drawEnd
        LEAVE_ENTRY

; --- supplemental entries: registers in and out, EBP = header ---

supplementalA:
        REGS_IN SUPPLEMENTAL_A
        mov     eax, 0x004F
        pop     esi
        ret

; 4F10h goes to the BIOS through Int86 with every register whole; 4F15h
; is answered here: BL 0 capabilities (BH 1, BL 2, CX 1), BL 1 the first
; eight bytes of an EDID block at EDI, the rest failing.
supplementalB:
        REGS_IN SUPPLEMENTAL_B
        cmp     ax, 0x4F10
        jne     .ddc
        call    int10
        jmp     .out
.ddc:   cmp     ax, 0x4F15
        jne     .fail
        test    bl, bl
        jnz     .read
        mov     eax, 0x004F
        mov     ebx, 0x0102
        mov     ecx, 1
        jmp     .out
.read:  cmp     bl, 1
        jne     .fail
        mov     dword [edi], 0xFFFFFF00
        mov     dword [edi + 4], 0x00FFFFFF
        mov     eax, 0x004F
        jmp     .out
.fail:  mov     eax, 0x014F
.out:   pop     esi
        ret
