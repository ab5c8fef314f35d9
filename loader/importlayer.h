// The steps that the graphics and DDC library import layers take alike when
// they load their library, once per process: the entry point looked up, the
// configuration directory handed over with its slash, and the library's
// export table checked and copied. Each layer keeps its own search for the
// library, its own entry call and its own messages.
#ifndef KESTRIX_IMPORTLAYER_H
#define KESTRIX_IMPORTLAYER_H

#include <stddef.h>
#include <stdint.h>

#include "bpd.h"
#include "pmhost.h"

// The fatal messages of one layer.
struct IMPORT_messages {
    const char *noLibrary; // the library was not found or not loaded
    const char *noEntry;   // it has no entry point of the name
    const char *noInit;    // its entry returned no export table
    const char *version;   // its export table is shorter than the layer's copy
};

enum { IMPORT_PATH_SIZE = PM_LIBRARY_PATH_SIZE };

// A library loaded once. The two paths handed to the library stay valid for
// as long as it may keep them: the rest of the process.
struct IMPORT_library {
    BPD_module *module;
    char modulePath[IMPORT_PATH_SIZE];
    char configDir[PM_CONFIG_DIR_SIZE + 1]; // the longest configuration directory and its slash
};

// Once the layer's search has set module (NULL when it found nothing): the
// exported entry point of that name, with configDir filled for the entry
// call. Ends the process with the layer's message when there is no library
// or no entry.
void *IMPORT_entryPoint(IMPORT_library &library, const char *entryName, const IMPORT_messages &messages);

// Keeps the first `size` bytes of the export table the entry returned, whose
// first word is its own size; ends the process with the layer's message
// when there is no table or it is shorter than that (compared unsigned).
void IMPORT_keepExports(const void *table, void *copy, uint32_t size, const IMPORT_messages &messages);

#endif
