// The host side of loading a module image: a heap block for the image core
// (bpdcore.cpp) to fill, the execute right on it, the module's _InitLibC with
// the host's C-library table, the last error, and the library directories.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bpd.h"

namespace {

const uint32_t PAGE = 4096;

int lastError = BPD_OK;

// The host's blocks are cleared heap blocks.
void *heapBlock(uint32_t size, void *) { return calloc(1, size); }
void freeHeapBlock(void *block, void *) { free(block); }
const BPD_blockMemory heapMemory = {heapBlock, freeHeapBlock, nullptr};

// Gives the module's pages the execute right, or takes it back. The pages
// run from codeBase to the end of the block (rounded up to a page), so code
// and data alike may be run: a module that loads modules places them in its
// own data.
bool setExecutable(BPD_module *m, bool on)
{
    uint32_t blockEnd = reinterpret_cast<uint32_t>(m) + malloc_usable_size(m);
    uint32_t end = (blockEnd + PAGE - 1) & ~(PAGE - 1);
    int prot = PROT_READ | PROT_WRITE | (on ? PROT_EXEC : 0);
    return mprotect(reinterpret_cast<void *>(m->codeBase), end - m->codeBase, prot) == 0;
}

typedef int (*InitLibCEntry)(const struct CLIB_hostTable *table, int32_t osType);

} // namespace

extern "C" {

int BPD_lastError(void) { return lastError; }

int BPD_checkHeaders(FILE *file, uint32_t startOffset, BPD_coffHeader *coff, BPD_optionalHeader *optional)
{
    lastError = BPD_ERR_FORMAT;
    return BPD_imageCheckHeaders(file, startOffset, coff, optional);
}

int32_t BPD_imageSize(FILE *file, uint32_t startOffset)
{
    BPD_coffHeader coff;
    BPD_optionalHeader optional;
    if (!BPD_checkHeaders(file, startOffset, &coff, &optional))
        return -1;
    uint64_t size = optional.sizeOfHeaders;
    for (uint32_t i = 0; i < coff.numberOfSections; ++i) {
        BPD_sectionHeader s;
        if (fread(&s, sizeof s, 1, file) != 1)
            return -1;
        size += s.sizeOfRawData;
    }
    return size > 0x7FFFFFFF ? -1 : static_cast<int32_t>(size);
}

BPD_module *BPD_loadFromFile(FILE *file, uint32_t startOffset)
{
    BPD_module *m;
    lastError = BPD_imageLoad(file, startOffset, &heapMemory, &m);
    if (lastError != BPD_OK)
        return nullptr;

    // The heap is not executable; the module's pages must be.
    lastError = BPD_ERR_NOMEM;
    if (!setExecutable(m, true)) {
        free(m);
        return nullptr;
    }
    lastError = BPD_ERR_INITLIBC;
    InitLibCEntry initLibC = reinterpret_cast<InitLibCEntry>(BPD_findExport(m, "_InitLibC"));
    if (!initLibC || initLibC(&CLIB_hostTable, PM_getHostOS()) == 0) {
        setExecutable(m, false);
        free(m);
        return nullptr;
    }
    lastError = BPD_OK;
    return m;
}

BPD_module *BPD_load(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file) {
        lastError = BPD_ERR_OPEN;
        return nullptr;
    }
    BPD_module *m = BPD_loadFromFile(file, 0);
    fclose(file);
    return m;
}

BPD_module *BPD_loadFromLibraryDirs(const char *fileName)
{
    char path[256] = "";
    const char *root = getenv("ZRK_ROOT");
    // ZRK_ROOT chooses code to run: a set-user-id host takes it only from a
    // caller who could run that code anyway.
    if (root && PATH_callerChoosesFiles()) {
        if (strlen(root) < sizeof path) {
            strcpy(path, root);
            PATH_addSlash(path, sizeof path);
        }
    }
    if (strlen(path) + strlen("drivers/") + strlen(fileName) >= sizeof path) {
        path[0] = 0; // too long for the buffer: only the relative path is tried
    } else {
        strcat(path, "drivers/");
        strcat(path, fileName);
        BPD_module *m = BPD_load(path);
        if (m)
            return m;
    }
    if (strlen("drivers/") + strlen(fileName) >= sizeof path) {
        lastError = BPD_ERR_OPEN;
        return nullptr;
    }
    strcpy(path, "drivers/");
    strcat(path, fileName);
    return BPD_load(path);
}

void BPD_unload(BPD_module *m)
{
    if (!m)
        return;
    setExecutable(m, false);
    free(m);
}

} // extern "C"
