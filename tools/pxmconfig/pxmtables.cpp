// The tables of the configuration front end, in slot order.
#include "pxmtables.h"

#include <stdio.h>

#include "conio.h"
#include "pmhost.h"

extern "C" {

// Slot 42 stays empty in this program.
const struct PM_serviceTable PXM_serviceTable = {PM_SERVICE_TABLE_SIZE, PM_SERVICE_SLOTS_0_41, nullptr};

KX_MODULE_CALLBACK void *PXM_openFile(const char *path) { return fopen(path, "rb"); }

KX_MODULE_CALLBACK uint32_t PXM_fileSize(void *handle)
{
    // The caller's place in the file is kept: it may be part-way through
    // reading it.
    FILE *file = static_cast<FILE *>(handle);
    long position = ftell(file);
    // With the stream at its end, ftell gives the length. For a 4096-byte file read up to byte 100
    // this returns 4096, and the next PXM_readFile goes on at byte 100.
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, position, SEEK_SET);
    return static_cast<uint32_t>(size);
}

KX_MODULE_CALLBACK uint32_t PXM_readFile(void *handle, void *buffer, uint32_t size)
{
    // An element size of 1 makes fread count bytes, so a short read reports what arrived: asking
    // for 100 bytes with 60 left returns 60. Reading starts at the stream's current position, so
    // successive calls walk through the file.
    return static_cast<uint32_t>(fread(buffer, 1, size, static_cast<FILE *>(handle)));
}

// fclose needs an open stream: a null handle from a failed PXM_openFile must not come here, nor
// the same handle twice.
KX_MODULE_CALLBACK void PXM_closeFile(void *handle) { fclose(static_cast<FILE *>(handle)); }
KX_MODULE_CALLBACK void *PXM_findLoadedDriver(int32_t) { return nullptr; }
KX_MODULE_CALLBACK int32_t PXM_setModeForHost(void *, int32_t, int32_t, int32_t, int32_t *, int32_t, PB_crtcInfo *)
{
    // Neither bytesPerLine nor crtc is written, so the caller's values stay as they were.
    return 0;
}
KX_MODULE_CALLBACK void PXM_restoreTextForHost(void *) {}

// Filled by position: the size, then seven functions. With 4-byte pointers that makes 4 + 7 * 4 =
// 32 bytes.
const struct PB_driverFileHooks PXM_fileTable = {
    PB_DRIVER_FILE_HOOKS_SIZE,
    PXM_openFile,           // 0
    PXM_fileSize,           // 1
    PXM_readFile,           // 2
    PXM_closeFile,          // 3
    PXM_findLoadedDriver,   // 4
    PXM_setModeForHost,     // 5
    PXM_restoreTextForHost, // 6
};

KX_MODULE_CALLBACK int32_t CONIO_reserved0(void) { return 2; }
// A string literal lives as long as the program, so the caller may keep the pointer but must not
// write to it or free it.
KX_MODULE_CALLBACK const char *CONIO_reserved1(void) { return "Unknown Error"; }
KX_MODULE_CALLBACK int32_t CONIO_reserved2(void) { return 1; }
KX_MODULE_CALLBACK int32_t CONIO_reserved3(void) { return 1; }
KX_MODULE_CALLBACK int32_t CONIO_reserved4(void) { return 0; }
KX_MODULE_CALLBACK int32_t CONIO_reserved5(void) { return 0; }
KX_MODULE_CALLBACK void CONIO_reserved6(void) {}
KX_MODULE_CALLBACK void CONIO_reserved7(void) {}

// The size word and slots 0 to 54 make 56 entries, 224 bytes with 4-byte pointers, so adding or
// dropping a slot changes the table's size. The object has the same name as its type and hides it,
// so code that means the type has to write the struct keyword.
const struct CONIO_table CONIO_table = {
    CONIO_TABLE_SIZE,
    CONIO_reserved0,     // 0
    CONIO_reserved1,     // 1
    CONIO_reserved2,     // 2
    CONIO_reserved3,     // 3
    CONIO_reserved4,     // 4
    CONIO_reserved5,     // 5
    CONIO_reserved6,     // 6
    CONIO_reserved7,     // 7
    TIMER_init,          // 8
    TIMER_start,         // 9
    TIMER_lap,           // 10
    TIMER_stop,          // 11
    TIMER_count,         // 12
    TXT_init,            // 13
    TXT_setMode80x25,    // 14
    TXT_setMode80x43,    // 15
    TXT_setMode80x50,    // 16
    TXT_restore,         // 17
    TXT_setWrapMode,     // 18
    TXT_printf,          // 19
    TXT_puts,            // 20
    TXT_putc,            // 21
    TXT_writeCharAttr,   // 22
    TXT_writeStringAttr, // 23
    TXT_clearEol,        // 24
    TXT_clear,           // 25
    TXT_gotoXY,          // 26
    TXT_whereX,          // 27
    TXT_whereY,          // 28
    TXT_deleteLine,      // 29
    TXT_insertLine,      // 30
    TXT_moveText,        // 31
    TXT_saveText,        // 32
    TXT_restoreText,     // 33
    TXT_scroll,          // 34
    TXT_fillText,        // 35
    TXT_fillAttr,        // 36
    TXT_setWindow,       // 37
    TXT_getWindow,       // 38
    TXT_maxX,            // 39
    TXT_maxY,            // 40
    TXT_getAttr,         // 41
    TXT_setAttr,         // 42
    TXT_setBackground,   // 43
    TXT_getBackground,   // 44
    TXT_setBackColor,    // 45
    TXT_setForeColor,    // 46
    TXT_setCursorType,   // 47
    TXT_hideCursor,      // 48
    TXT_setCursorShape,  // 49
    TXT_getCursorShape,  // 50
    TXT_screenWidth,     // 51
    TXT_screenHeight,    // 52
    TXT_keyWaiting,      // 53
    TXT_readKey,         // 54
};

} // extern "C"
