// The device driver module loader of graphics.bpd. The image core of the
// host loader does the loading; the blocks come from an arena in the
// library's own data, because the host gives a module's whole block the
// execute right and the library has no other way to memory it can run code
// in. Each driver module gets the library's own C library as its table.
#include "gfxbus.h"

namespace {

// Room for two driver modules of the size of accelmod and more: each block
// is the image span and a page.
enum {
    ARENA_SIZE = 512 * 1024,
    ARENA_GRAIN = 16,
    ARENA_BLOCKS = 2 * GFX_MAX_DEVICES + 1
};

// Blocks in address order, contiguous from the arena's start.
struct ArenaBlock {
    uint32_t size;
    bool used;
};

__attribute__((aligned(16))) uint8_t arena[ARENA_SIZE];
ArenaBlock blocks[ARENA_BLOCKS] = {{ARENA_SIZE, false}};
uint32_t blockCount = 1;

void insertBlock(uint32_t at, ArenaBlock block)
{
    for (uint32_t i = blockCount; i > at; --i)
        blocks[i] = blocks[i - 1];
    blocks[at] = block;
    ++blockCount;
}

void removeBlock(uint32_t at)
{
    for (uint32_t i = at; i + 1 < blockCount; ++i)
        blocks[i] = blocks[i + 1];
    --blockCount;
}

// First fit; the rest of a larger free block stays free behind it.
void *arenaAllocate(uint32_t size, void *)
{
    if (size == 0 || size > ARENA_SIZE)
        return nullptr;
    size = (size + ARENA_GRAIN - 1) & ~static_cast<uint32_t>(ARENA_GRAIN - 1);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < blockCount; offset += blocks[i].size, ++i) {
        if (blocks[i].used || blocks[i].size < size)
            continue;
        if (blocks[i].size > size) {
            if (blockCount == ARENA_BLOCKS)
                return nullptr;
            insertBlock(i + 1, ArenaBlock{blocks[i].size - size, false});
            blocks[i].size = size;
        }
        blocks[i].used = true;
        memset(arena + offset, 0, size);
        return arena + offset;
    }
    return nullptr;
}

// Frees the block that starts at the address and merges it with free
// neighbours; any other address is left alone.
void arenaRelease(void *block, void *)
{
    uint32_t offset = 0;
    for (uint32_t i = 0; i < blockCount; offset += blocks[i].size, ++i) {
        if (arena + offset != block || !blocks[i].used)
            continue;
        blocks[i].used = false;
        if (i + 1 < blockCount && !blocks[i + 1].used) {
            blocks[i].size += blocks[i + 1].size;
            removeBlock(i + 1);
        }
        if (i > 0 && !blocks[i - 1].used) {
            blocks[i - 1].size += blocks[i].size;
            removeBlock(i);
        }
        return;
    }
}

const BPD_blockMemory arenaMemory = {arenaAllocate, arenaRelease, nullptr};

// The driver's C library is the library's own: every slot passes its words
// on to the host's table unchanged.
typedef int32_t (*LseekSlot)(int32_t fd, int32_t offset, int32_t whence);
const CLIB_hostTable driverClib = {
    CLIB_HOST_TABLE_SIZE,                 // 0: structSize
    abort,                                // 4: slot 0
    calloc,                               // 8: slot 1
    exit,                                 // 12: slot 2
    free,                                 // 16: slot 3
    getenv,                               // 20: slot 4
    malloc,                               // 24: slot 5
    realloc,                              // 28: slot 6
    system,                               // 32: slot 7
    putenv,                               // 36: slot 8
    open,                                 // 40: slot 9
    access,                               // 44: slot 10
    close,                                // 48: slot 11
    reinterpret_cast<LseekSlot>(lseek),   // 52: slot 12
    read,                                 // 56: slot 13
    unlink,                               // 60: slot 14
    write,                                // 64: slot 15
    isatty,                               // 68: slot 16
    remove,                               // 72: slot 17
    rename,                               // 76: slot 18
    CLIB_nopThunk,                        // 80: slot 19
    CLIB_daysSince1980Thunk,              // 84: slot 20
    time,                                 // 88: slot 21
};

typedef int (*InitLibCEntry)(const CLIB_hostTable *table, int32_t osType);

} // namespace

BPD_module *GFX_loadDriverModule(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return nullptr;
    BPD_module *module;
    int result = BPD_imageLoad(file, 0, &arenaMemory, &module);
    fclose(file);
    if (result != BPD_OK)
        return nullptr;
    InitLibCEntry initLibC = reinterpret_cast<InitLibCEntry>(BPD_findExport(module, "_InitLibC"));
    if (!initLibC || initLibC(&driverClib, CLIB_osType) == 0) {
        arenaRelease(module, nullptr);
        return nullptr;
    }
    return module;
}

void GFX_unloadDriverModule(BPD_module *module)
{
    if (module)
        arenaRelease(module, nullptr);
}
