// kxpbhost: the host side of the framebuffer kit, shared by every program
// and test that drives pixbank.bpd. It loads the module from the driver
// directory, hands it a service table (the portability services or a
// test's copy), the host hooks and the file hooks over the C library, and
// keeps the export table the kit returns.
#ifndef KESTRIX_PBHOST_H
#define KESTRIX_PBHOST_H

#include "bpd.h"
#include "kestrix/pixbank.h"

// Hooks that change nothing: the host has no display of its own to prepare
// and allows the kit to save video memory.
extern const PB_hostHooks PBHOST_hooks;
// OpenFile, FileSize, ReadFile and CloseFile over the C library's streams;
// the host loads no VBE/AF driver itself.
extern const PB_driverFileHooks PBHOST_fileHooks;

struct PBHOST_kit {
    BPD_module *module;
    PB_initLibraryFunc initLibrary;
    PB_libraryExports *exports; // NULL until PBHOST_init succeeds
};

// Loads pixbank.bpd from the driver directory (or the module at `path`)
// and finds its library entry; ends the program with a message when either
// is missing.
PBHOST_kit PBHOST_load(const char *path = nullptr);
// Loads the kit and runs its library entry with the given tables; ends the
// program with a message when the entry refuses them.
PBHOST_kit PBHOST_init(const struct PM_serviceTable *services, const PB_hostHooks *hooks = &PBHOST_hooks,
                       const PB_driverFileHooks *fileHooks = &PBHOST_fileHooks);
void PBHOST_unload(PBHOST_kit &kit);

#endif
