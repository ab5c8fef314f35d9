// The real-mode arena: 64 KB at linear 0x10000 handed out in 16-byte
// multiples, first fit, through a table of at most 256 blocks.
#include <stdlib.h>
#include <string.h>

#include "pmhost.h"

extern "C" {

static uint32_t pmBlockSize(uint32_t entry) { return entry & PM_BLOCK_SIZE_MASK; }
static bool pmBlockFree(uint32_t entry) { return (entry & PM_BLOCK_FREE) != 0; }

static void pmInsertEntry(uint32_t at, uint32_t entry)
{
    struct PM_realBlockTable &t = PM_realBlockTable;
    memmove(&t.entries[at + 1], &t.entries[at], (t.count - at) * sizeof t.entries[0]);
    t.entries[at] = entry;
    ++t.count;
}

static void pmRemoveEntry(uint32_t at)
{
    struct PM_realBlockTable &t = PM_realBlockTable;
    memmove(&t.entries[at], &t.entries[at + 1], (t.count - at - 1) * sizeof t.entries[0]);
    --t.count;
}

// Adds block `at + 1` to block `at` and drops its entry.
static void pmMergeWithNext(uint32_t at)
{
    struct PM_realBlockTable &t = PM_realBlockTable;
    uint32_t size = pmBlockSize(t.entries[at]) + pmBlockSize(t.entries[at + 1]);
    t.entries[at] = (t.entries[at] & ~uint32_t(PM_BLOCK_SIZE_MASK)) | size;
    pmRemoveEntry(at + 1);
}

KX_MODULE_CALLBACK void *PM_allocRealBlock(uint32_t size, uint32_t *segment, uint32_t *offset)
{
    PM_init();
    struct PM_realBlockTable &t = PM_realBlockTable;
    if (!t.initialised || t.count >= PM_REAL_BLOCKS)
        return nullptr;
    // A request of 0 bytes would make a block of no size that shares its
    // address with the next one; one beyond the arena can never fit.
    if (size == 0 || size > PM_ARENA_SIZE)
        return nullptr;
    uint32_t rounded = (size + 15) & ~15u;
    uint32_t address = PM_ARENA_BASE;
    for (uint32_t i = 0; i < t.count; ++i) {
        uint32_t entry = t.entries[i];
        uint32_t blockSize = pmBlockSize(entry);
        // Strictly larger: a free block of exactly the size is not used.
        if (pmBlockFree(entry) && blockSize > rounded) {
            pmInsertEntry(i + 1, PM_BLOCK_FREE | (blockSize - rounded));
            t.entries[i] = (entry & ~uint32_t(PM_BLOCK_SIZE_MASK | PM_BLOCK_FREE)) | rounded;
            *segment = address >> 4;
            *offset = address & 0xF;
            return reinterpret_cast<void *>(static_cast<uintptr_t>(address));
        }
        address += blockSize;
    }
    return nullptr;
}

KX_MODULE_CALLBACK void PM_freeRealBlock(void *linear)
{
    struct PM_realBlockTable &t = PM_realBlockTable;
    if (!t.initialised)
        return;
    uint32_t wanted = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(linear));
    uint32_t address = PM_ARENA_BASE;
    for (uint32_t i = 0; i < t.count; ++i) {
        if (address == wanted) {
            t.entries[i] |= PM_BLOCK_FREE;
            if (i + 1 < t.count && pmBlockFree(t.entries[i + 1]))
                pmMergeWithNext(i);
            if (i > 0 && pmBlockFree(t.entries[i - 1]))
                pmMergeWithNext(i - 1);
            return;
        }
        address += pmBlockSize(t.entries[i]);
    }
}

static void *pmTransferBuffer;
static uint32_t pmTransferSeg, pmTransferOff;

static void pmFreeTransferBuffer(void)
{
    if (pmTransferBuffer)
        PM_freeRealBlock(pmTransferBuffer);
    pmTransferBuffer = nullptr;
}

KX_MODULE_CALLBACK void *PM_getTransferBuffer(uint32_t *length, uint32_t *segment, uint32_t *offset)
{
    if (!pmTransferBuffer) {
        uint32_t seg = 0, off = 0;
        void *block = PM_allocRealBlock(PM_TRANSFER_BUFFER_SIZE, &seg, &off);
        if (!block)
            return nullptr;
        pmTransferBuffer = block;
        pmTransferSeg = seg;
        pmTransferOff = off;
        atexit(pmFreeTransferBuffer);
    }
    *length = PM_TRANSFER_BUFFER_SIZE;
    *segment = pmTransferSeg;
    *offset = pmTransferOff;
    return pmTransferBuffer;
}

} // extern "C"
