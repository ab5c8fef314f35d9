// Test module: saves the console state into a block of its own, changes the
// VGA as a mode set would (screen off, a new line offset) and restores the
// state, all through PM_serviceTable from module code (4-byte aligned
// stack, cdecl).
#include "kestrix/pm.h"
#include "kestrix/pmconsole.h"
#include "klibc.h"
#include "vgaregs.h"

extern "C" {

// The size the table gave, or 0 when no block of that size could be had.
int32_t CC_saveAndRestore(const PM_serviceTable *t, int32_t console)
{
    int32_t size = t->consoleStateSize();
    PM_consoleState *state = static_cast<PM_consoleState *>(malloc(static_cast<size_t>(size)));
    if (!state)
        return 0;
    t->consoleSave(state, console);
    VGA_setIndexedBits(0x3C4, 0x01, 0x20);
    VGA_writeIndexed(0x3D4, 0x13, 0xA0);
    t->consoleRestore(state, console);
    free(state);
    return size;
}

} // extern "C"
