// The shared steps of the library import layers.
#include "importlayer.h"

#include <stdio.h>
#include <string.h>

void *IMPORT_entryPoint(IMPORT_library &library, const char *entryName, const IMPORT_messages &messages)
{
    if (!library.module)
        PM_fatalExit(messages.noLibrary);
    // PM_fatalExit does not return, so module is non-null from here on.
    void *entry = BPD_findExport(library.module, entryName);
    if (!entry)
        PM_fatalExit(messages.noEntry);
    // A 255-character directory, its slash and the NUL exactly fill the 257 bytes.
    snprintf(library.configDir, sizeof library.configDir, "%s", PM_getConfigDir());
    PATH_addSlash(library.configDir, sizeof library.configDir);
    return entry;
}

void IMPORT_keepExports(const void *table, void *copy, uint32_t size, const IMPORT_messages &messages)
{
    if (!table)
        PM_fatalExit(messages.noInit);
    uint32_t structSize;
    memcpy(&structSize, table, sizeof structSize);
    // A longer table passes: of 40 bytes against a copy of 32, the first 32 are kept, and the
    // copied size word still says 40.
    if (structSize < size)
        PM_fatalExit(messages.version);
    memcpy(copy, table, size);
}
