// The console and timer table the configuration front end hands
// config.bpd: eight slots with fixed answers of the host, the precision
// timer, then the text console. Shared by hosts and modules: the layout is
// fixed to the byte.
#ifndef KESTRIX_CONIO_TABLE_H
#define KESTRIX_CONIO_TABLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every slot is a cdecl function; slot k is at offset 4 + 4k.
// The type and the host's static instance share the name; host code names
// the type as `struct CONIO_table`.
struct CONIO_table {
    uint32_t structSize;                   // 0: 0xE0
    int32_t (*reserved0)(void);            // 4: slot 0, answers 2
    const char *(*reserved1)(void);        // 8: slot 1, answers "Unknown Error"
    int32_t (*reserved2)(void);            // 12: slot 2, answers 1
    int32_t (*reserved3)(void);            // 16: slot 3, answers 1
    int32_t (*reserved4)(void);            // 20: slot 4, answers 0
    int32_t (*reserved5)(void);            // 24: slot 5, answers 0
    void (*reserved6)(void);               // 28: slot 6, does nothing
    void (*reserved7)(void);               // 32: slot 7, does nothing
    void (*TIMER_init)(void);              // 36: slot 8
    void (*TIMER_start)(void);             // 40: slot 9
    uint32_t (*TIMER_lap)(void);           // 44: slot 10
    void (*TIMER_stop)(void);              // 48: slot 11
    uint32_t (*TIMER_count)(void);         // 52: slot 12
    void (*TXT_init)(void);                // 56: slot 13
    void (*TXT_setMode80x25)(void);        // 60: slot 14
    void (*TXT_setMode80x43)(void);        // 64: slot 15
    void (*TXT_setMode80x50)(void);        // 68: slot 16
    void (*TXT_restore)(void);             // 72: slot 17
    void (*TXT_setWrapMode)(int mode);     // 76: slot 18
    void (*TXT_printf)(const char *format, ...); // 80: slot 19
    void (*TXT_puts)(const char *text);    // 84: slot 20
    void (*TXT_putc)(int c);               // 88: slot 21
    void (*TXT_writeCharAttr)(int x, int y, int attribute, int c);                  // 92: slot 22
    void (*TXT_writeStringAttr)(int x, int y, int attribute, const char *text);     // 96: slot 23
    void (*TXT_clearEol)(void);            // 100: slot 24
    void (*TXT_clear)(void);               // 104: slot 25
    void (*TXT_gotoXY)(int x, int y);      // 108: slot 26
    int (*TXT_whereX)(void);               // 112: slot 27
    int (*TXT_whereY)(void);               // 116: slot 28
    void (*TXT_deleteLine)(void);          // 120: slot 29
    void (*TXT_insertLine)(void);          // 124: slot 30
    void (*TXT_moveText)(int left, int top, int right, int bottom, int destLeft, int destTop); // 128: slot 31
    void (*TXT_saveText)(int left, int top, int right, int bottom, void *buffer);              // 132: slot 32
    void (*TXT_restoreText)(int left, int top, int right, int bottom, const void *buffer);     // 136: slot 33
    void (*TXT_scroll)(int direction, int count);                                              // 140: slot 34
    void (*TXT_fillText)(int left, int top, int right, int bottom, int attribute, int c);      // 144: slot 35
    void (*TXT_fillAttr)(int left, int top, int right, int bottom, int attribute);             // 148: slot 36
    void (*TXT_setWindow)(int left, int top, int right, int bottom);                           // 152: slot 37
    void (*TXT_getWindow)(int *left, int *top, int *right, int *bottom);                       // 156: slot 38
    int (*TXT_maxX)(void);                 // 160: slot 39
    int (*TXT_maxY)(void);                 // 164: slot 40
    int (*TXT_getAttr)(void);              // 168: slot 41
    void (*TXT_setAttr)(int attribute);    // 172: slot 42
    void (*TXT_setBackground)(int attribute, int c); // 176: slot 43
    void (*TXT_getBackground)(int *attribute, int *c); // 180: slot 44
    void (*TXT_setBackColor)(int colour);  // 184: slot 45
    void (*TXT_setForeColor)(int colour);  // 188: slot 46
    void (*TXT_setCursorType)(int type);   // 192: slot 47
    void (*TXT_hideCursor)(void);          // 196: slot 48
    void (*TXT_setCursorShape)(int shape); // 200: slot 49
    int (*TXT_getCursorShape)(void);       // 204: slot 50
    int (*TXT_screenWidth)(void);          // 208: slot 51
    int (*TXT_screenHeight)(void);         // 212: slot 52
    int (*TXT_keyWaiting)(void);           // 216: slot 53
    int (*TXT_readKey)(void);              // 220: slot 54
};

#define CONIO_TABLE_SIZE 0xE0u
#define CONIO_TABLE_SLOTS 55u

#ifdef __cplusplus
}
static_assert(sizeof(CONIO_table) == CONIO_TABLE_SIZE, "CONIO_table is 224 bytes");
#define CONIO_SLOT_AT(field, slot) static_assert(offsetof(CONIO_table, field) == 4 + 4 * (slot), #field)
CONIO_SLOT_AT(reserved0, 0);
CONIO_SLOT_AT(reserved1, 1);
CONIO_SLOT_AT(reserved2, 2);
CONIO_SLOT_AT(reserved3, 3);
CONIO_SLOT_AT(reserved4, 4);
CONIO_SLOT_AT(reserved5, 5);
CONIO_SLOT_AT(reserved6, 6);
CONIO_SLOT_AT(reserved7, 7);
CONIO_SLOT_AT(TIMER_init, 8);
CONIO_SLOT_AT(TIMER_start, 9);
CONIO_SLOT_AT(TIMER_lap, 10);
CONIO_SLOT_AT(TIMER_stop, 11);
CONIO_SLOT_AT(TIMER_count, 12);
CONIO_SLOT_AT(TXT_init, 13);
CONIO_SLOT_AT(TXT_setMode80x25, 14);
CONIO_SLOT_AT(TXT_setMode80x43, 15);
CONIO_SLOT_AT(TXT_setMode80x50, 16);
CONIO_SLOT_AT(TXT_restore, 17);
CONIO_SLOT_AT(TXT_setWrapMode, 18);
CONIO_SLOT_AT(TXT_printf, 19);
CONIO_SLOT_AT(TXT_puts, 20);
CONIO_SLOT_AT(TXT_putc, 21);
CONIO_SLOT_AT(TXT_writeCharAttr, 22);
CONIO_SLOT_AT(TXT_writeStringAttr, 23);
CONIO_SLOT_AT(TXT_clearEol, 24);
CONIO_SLOT_AT(TXT_clear, 25);
CONIO_SLOT_AT(TXT_gotoXY, 26);
CONIO_SLOT_AT(TXT_whereX, 27);
CONIO_SLOT_AT(TXT_whereY, 28);
CONIO_SLOT_AT(TXT_deleteLine, 29);
CONIO_SLOT_AT(TXT_insertLine, 30);
CONIO_SLOT_AT(TXT_moveText, 31);
CONIO_SLOT_AT(TXT_saveText, 32);
CONIO_SLOT_AT(TXT_restoreText, 33);
CONIO_SLOT_AT(TXT_scroll, 34);
CONIO_SLOT_AT(TXT_fillText, 35);
CONIO_SLOT_AT(TXT_fillAttr, 36);
CONIO_SLOT_AT(TXT_setWindow, 37);
CONIO_SLOT_AT(TXT_getWindow, 38);
CONIO_SLOT_AT(TXT_maxX, 39);
CONIO_SLOT_AT(TXT_maxY, 40);
CONIO_SLOT_AT(TXT_getAttr, 41);
CONIO_SLOT_AT(TXT_setAttr, 42);
CONIO_SLOT_AT(TXT_setBackground, 43);
CONIO_SLOT_AT(TXT_getBackground, 44);
CONIO_SLOT_AT(TXT_setBackColor, 45);
CONIO_SLOT_AT(TXT_setForeColor, 46);
CONIO_SLOT_AT(TXT_setCursorType, 47);
CONIO_SLOT_AT(TXT_hideCursor, 48);
CONIO_SLOT_AT(TXT_setCursorShape, 49);
CONIO_SLOT_AT(TXT_getCursorShape, 50);
CONIO_SLOT_AT(TXT_screenWidth, 51);
CONIO_SLOT_AT(TXT_screenHeight, 52);
CONIO_SLOT_AT(TXT_keyWaiting, 53);
CONIO_SLOT_AT(TXT_readKey, 54);
#undef CONIO_SLOT_AT
#endif

#endif
