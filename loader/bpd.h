// The module image loader: puts a portable driver module (a 32-bit PE
// library that imports nothing) into one heap block, relocates it, hands it
// the C-library table and finds its exports by name (BPD_findExport and the
// records it reads are in bpdcore.h). It never prints and never exits;
// failures return NULL and leave BPD_lastError().
#ifndef KESTRIX_BPD_H
#define KESTRIX_BPD_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "bpdcore.h"
#include "kestrix/clib.h"
#include "pmhost.h" // PM_getHostOS: the host OS code handed to every module's _InitLibC

extern "C" {

BPD_module *BPD_load(const char *path);
BPD_module *BPD_loadFromFile(FILE *file, uint32_t startOffset);
BPD_module *BPD_loadFromLibraryDirs(const char *fileName);
void BPD_unload(BPD_module *module);
// The code of the last load: one value for the whole process (not one per
// thread), overwritten by the next load.
int BPD_lastError(void);
int32_t BPD_imageSize(FILE *file, uint32_t startOffset);
int BPD_checkHeaders(FILE *file, uint32_t startOffset, BPD_coffHeader *coff, BPD_optionalHeader *optional);

// The C-library table handed to every module, and its open-flag map.
extern const struct CLIB_hostTable CLIB_hostTable;
typedef struct CLIB_flagPair {
    uint32_t moduleBit;
    uint32_t linuxBit;
} CLIB_flagPair;
extern const CLIB_flagPair CLIB_openFlagMap[9];

// The Linux open() flags that module flags stand for.
int CLIB_translateOpenFlags(uint32_t moduleFlags);
// The day number since 1 January 1980 of a broken-down local time (no leap
// days, formed in 16 bits and sign-extended, as modules expect it).
int32_t CLIB_dayNumber(const struct tm *when);

// Appends "/" unless the path ends in "/" or "\\"; 0 when the buffer of size
// bytes has no room for it (the path is then left as it is).
int PATH_addSlash(char *path, size_t size);
// dir, a slash where it has none, then name, into a buffer of size bytes; 0
// (nothing usable in the buffer) when dir is NULL or the whole does not fit.
int PATH_join(char *path, size_t size, const char *dir, const char *name);
// 1 unless the program runs set-user-id (real and effective user ids
// differ): then nothing that chooses code or files to run comes from the
// environment or the current directory.
int PATH_callerChoosesFiles(void);
}

#endif
