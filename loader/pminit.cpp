// PM_init and the memory services: the first megabyte laid out for
// real-mode code, physical-memory mappings and real-mode addresses.
#include <fcntl.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pmhost.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

extern "C" {

PM_vm86State PM_vm86;
uint16_t PM_realStackSeg, PM_realStackTop;
uint16_t PM_returnStubSeg, PM_returnStubOff;
struct PM_realBlockTable PM_realBlockTable;

static bool pmInitialised;
static int pmZeroFd = -1;
static int pmMemFd = -1;
static uint8_t *pmLowMemory;

// A mapping at a fixed address that never replaces what is already there
// (a plain fixed mapping would silently drop it); false when the address
// is taken or refused.
static bool pmMapAt(uintptr_t address, size_t length, int prot, int flags, int fd, off64_t offset)
{
    void *p = mmap64(reinterpret_cast<void *>(address), length, prot, flags | MAP_FIXED_NOREPLACE, fd, offset);
    if (p == MAP_FAILED)
        return false;
    if (reinterpret_cast<uintptr_t>(p) != address) {
        munmap(p, length); // a kernel without MAP_FIXED_NOREPLACE took it as a hint
        return false;
    }
    return true;
}

// Step 1: the arena, a zero-filled private mapping at 0x10000, one free block.
static void pmInitArena(void)
{
    if (PM_realBlockTable.initialised)
        return;
    pmZeroFd = open("/dev/zero", O_RDONLY);
    if (pmZeroFd < 0)
        PM_fatalExit(PM_NO_PRIVILEGES);
    if (!pmMapAt(PM_ARENA_BASE, PM_ARENA_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, pmZeroFd, 0)) {
        close(pmZeroFd);
        pmZeroFd = -1;
        PM_fatalExit(PM_NO_PRIVILEGES);
    }
    PM_realBlockTable.count = 1;
    PM_realBlockTable.entries[0] = PM_BLOCK_FREE | PM_ARENA_SIZE;
    PM_realBlockTable.initialised = 1;
}

// Step 3: the vector table and BIOS data area. This kernel refuses any
// mapping at linear 0; the program then keeps a private copy of the same
// physical bytes elsewhere, and the real-mode services use it as linear 0.
static void pmMapLowMemory(void)
{
    if (pmMapAt(0, PM_LOW_MEMORY_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, pmMemFd, 0)) {
        pmLowMemory = nullptr;
        return;
    }
    void *copy = mmap64(nullptr, PM_LOW_MEMORY_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, pmMemFd, 0);
    if (copy == MAP_FAILED)
        PM_fatalExit(PM_NO_PRIVILEGES);
    pmLowMemory = static_cast<uint8_t *>(copy);
}

void PM_init(void)
{
    if (pmInitialised)
        return;
    pmInitArena();
    pmMemFd = open("/dev/mem", O_RDWR);
    if (pmMemFd < 0)
        PM_fatalExit(PM_NO_PRIVILEGES);
    pmMapLowMemory();
    if (!pmMapAt(PM_VIDEO_BASE, PM_VIDEO_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, pmMemFd, PM_VIDEO_BASE))
        PM_fatalExit(PM_NO_PRIVILEGES);
    pmInitialised = true;

    uint32_t segment = 0, offset = 0;
    if (!PM_allocRealBlock(PM_REAL_STACK_SIZE, &segment, &offset))
        PM_fatalExit("No room for the real-mode stack");
    PM_realStackSeg = static_cast<uint16_t>(segment);
    PM_realStackTop = static_cast<uint16_t>(offset + PM_REAL_STACK_SIZE);
    uint8_t *stub = static_cast<uint8_t *>(PM_allocRealBlock(2, &segment, &offset));
    if (!stub)
        PM_fatalExit("No room for the real-mode return stub");
    stub[0] = 0xCD; // INT 0xFF
    stub[1] = 0xFF;
    PM_returnStubSeg = static_cast<uint16_t>(segment);
    PM_returnStubOff = static_cast<uint16_t>(offset);

    memset(&PM_vm86, 0, sizeof PM_vm86);
    PM_vm86.intRevectored[0xFF / 32] |= 1u << (0xFF % 32);

    // Without the permission the real-mode services trap on I/O and
    // emulate it; the results are not needed.
    (void)ioperm(0, 0x400, 1);
    (void)ioperm(0x400, 0xFC00, 1);
    (void)iopl(3);
}

uint8_t *PM_lowMemory(void)
{
    PM_init();
    return pmLowMemory;
}

KX_MODULE_CALLBACK void *PM_getVideoWindow(void)
{
    PM_init();
    return reinterpret_cast<void *>(static_cast<uintptr_t>(PM_VIDEO_BASE));
}

KX_MODULE_CALLBACK void *PM_mapPhysical(uint32_t base, uint32_t limit)
{
    static int mapFd = -1;
    PM_init();
    if (base >= PM_VIDEO_BASE && base <= 0xFFFFF)
        return reinterpret_cast<void *>(static_cast<uintptr_t>(base)); // mapped by PM_init at the same address
    if (mapFd < 0) {
        mapFd = open("/dev/mem", O_RDWR);
        if (mapFd < 0)
            return nullptr;
    }
    // Whole pages from the one holding base; formed in 64 bits so that a
    // limit near 4 GiB cannot wrap to a short mapping.
    uint64_t length = (uint64_t(base & 0xFFF) + limit + 4096) & ~uint64_t(0xFFF);
    if (length > 0xFFFFF000u)
        return nullptr;
    void *p = mmap64(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, mapFd,
                     static_cast<off64_t>(base & ~0xFFFu));
    if (p == MAP_FAILED)
        return nullptr;
    return static_cast<uint8_t *>(p) + (base & 0xFFF);
}

KX_MODULE_CALLBACK void *PM_getBiosDataArea(void)
{
    static uint8_t *physicalZero;
    if (!physicalZero)
        physicalZero = static_cast<uint8_t *>(PM_mapPhysical(0, 0xFFFFF));
    if (physicalZero)
        return physicalZero + 0x400;
    return PM_lowMemory() + 0x400; // the private copy
}

KX_MODULE_CALLBACK void *PM_realToLinear(uint32_t segment, uint32_t offset)
{
    PM_init();
    return PM_linearPointer(segment * 16 + offset);
}

} // extern "C"
