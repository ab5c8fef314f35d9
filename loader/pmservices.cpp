// Host queries of the portability services: directories and names, memory
// information, host codes, the data-segment services, the fatal exit.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bpd.h"
#include "pmhost.h"

extern "C" {

static int32_t pmEnvCode = 2;

KX_MODULE_CALLBACK int32_t PM_getEnvCode(void) { return pmEnvCode; }
KX_MODULE_CALLBACK int32_t PM_getHostOS(void) { return 64; }

KX_MODULE_CALLBACK void PM_fatalExit(const char *message)
{
    fprintf(stderr, "%s\n", message);
    fflush(stderr);
    exit(1);
}

// --- directories and names ---

// A program running set-user-id takes nothing from the environment that
// chooses code or files to run as root: only the built-in directory. An
// empty value is no directory: the default holds.
KX_MODULE_CALLBACK const char *PM_getDriverDir(void)
{
    const char *path = PATH_callerChoosesFiles() ? getenv("KESTRIX_PATH") : nullptr;
    if (!path || !*path)
        return PM_DEFAULT_DRIVER_DIR;
    if (strlen(path) > PM_DRIVER_DIR_MAX) {
        char message[96];
        snprintf(message, sizeof message, "KESTRIX_PATH is too long (at most %d characters)", PM_DRIVER_DIR_MAX);
        PM_fatalExit(message);
    }
    return path;
}

KX_MODULE_CALLBACK const char *PM_getConfigDir(void)
{
    static char configDir[PM_CONFIG_DIR_SIZE];
    // PM_getDriverDir bounds the directory so that this always fits.
    snprintf(configDir, sizeof configDir, "%s", PM_getDriverDir());
    PATH_addSlash(configDir, sizeof configDir);
    strncat(configDir, "config", sizeof configDir - strlen(configDir) - 1);
    return configDir;
}

KX_MODULE_CALLBACK const char *PM_getDriverFileDir(void) { return PM_getConfigDir(); }

KX_MODULE_CALLBACK const char *PM_getWorkDir(void)
{
    // NULL when the directory cannot be had or is longer than the buffer;
    // callers pass over a directory they cannot use.
    static char workDir[PM_WORK_DIR_SIZE];
    return getcwd(workDir, sizeof workDir);
}

static const char *pmHostName(char *buffer)
{
    // A name longer than the buffer is cut; the buffer always ends in NUL.
    if (gethostname(buffer, PM_HOST_NAME_SIZE) != 0 && errno != ENAMETOOLONG)
        buffer[0] = 0;
    buffer[PM_HOST_NAME_SIZE - 1] = 0;
    return buffer;
}

KX_MODULE_CALLBACK const char *PM_getHostName(void)
{
    static char hostName[PM_HOST_NAME_SIZE];
    return pmHostName(hostName);
}

KX_MODULE_CALLBACK const char *PM_getNodeName(void)
{
    static char nodeName[PM_HOST_NAME_SIZE];
    return pmHostName(nodeName);
}

// --- memory information ---

static uint32_t pmSaturate(unsigned long long value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value); }

// The kernel's table gives bytes on "Mem:" and "Swap:" lines (old
// kernels); today's gives kB on "MemFree:" and "SwapFree:" lines.
void PM_parseMemoryInfo(FILE *meminfo, uint32_t *freePhysical, uint32_t *freeTotal)
{
    unsigned long long memBytes = 0, swapBytes = 0, memKb = 0, swapKb = 0;
    bool oldMem = false, oldSwap = false, newMem = false, newSwap = false;
    char line[256];
    while (fgets(line, sizeof line, meminfo)) {
        unsigned long long v;
        if (sscanf(line, "Mem: %*u %*u %llu", &v) == 1) {
            memBytes = v;
            oldMem = true;
        } else if (sscanf(line, "Swap: %*u %*u %llu", &v) == 1) {
            swapBytes = v;
            oldSwap = true;
        } else if (sscanf(line, "MemFree: %llu kB", &v) == 1) {
            memKb = v;
            newMem = true;
        } else if (sscanf(line, "SwapFree: %llu kB", &v) == 1) {
            swapKb = v;
            newSwap = true;
        }
    }
    unsigned long long mem = oldMem ? memBytes : newMem ? memKb * 1024 : 0;
    unsigned long long swap = oldSwap ? swapBytes : newSwap ? swapKb * 1024 : 0;
    *freePhysical = pmSaturate(mem);
    *freeTotal = pmSaturate(mem + swap);
}

KX_MODULE_CALLBACK void PM_getMemoryInfo(uint32_t *freePhysical, uint32_t *freeTotal)
{
    *freePhysical = 0;
    *freeTotal = 0;
    FILE *meminfo = fopen("/proc/meminfo", "r");
    if (!meminfo)
        return;
    PM_parseMemoryInfo(meminfo, freePhysical, freeTotal);
    fclose(meminfo);
}

// --- services this host does not offer ---

KX_MODULE_CALLBACK void *PM_allocLockedMem(uint32_t size)
{
    fputs("PM_allocLockedMem not implemented yet!\n", stdout);
    exit(-1);
}

KX_MODULE_CALLBACK void PM_freeLockedMem(void *block)
{
    fputs("PM_freeLockedMem not implemented yet!\n", stdout);
    exit(-1);
}

// Callers take 0 as "not available".
KX_MODULE_CALLBACK int32_t PM_stub30(void) { return 0; }
KX_MODULE_CALLBACK int32_t PM_stub31(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return 0; }
KX_MODULE_CALLBACK void PM_stub32(void) {}
KX_MODULE_CALLBACK int32_t PM_stub42(void) { return 0; }

// --- the data segment ---
// PM_reloadDataSeg runs while DS may be wrong: it touches memory only
// through CS and the stack, and finds the saved word PC-relative.
__asm__(".text\n"
        ".globl PM_storeDataSeg\n"
        ".type PM_storeDataSeg, @function\n"
        "PM_storeDataSeg:\n"
        "    call 1f\n"
        "1:  popl %ecx\n"
        "    movw %ds, pmSavedDataSeg-1b(%ecx)\n"
        "    ret\n"
        ".size PM_storeDataSeg, .-PM_storeDataSeg\n"
        ".globl PM_reloadDataSeg\n"
        ".type PM_reloadDataSeg, @function\n"
        "PM_reloadDataSeg:\n"
        "    call 2f\n"
        "2:  popl %ecx\n"
        "    movw %cs:pmSavedDataSeg-2b(%ecx), %ax\n"
        "    movw %ax, %ds\n"
        "    ret\n"
        ".size PM_reloadDataSeg, .-PM_reloadDataSeg\n"
        ".data\n"
        ".balign 2\n"
        "pmSavedDataSeg:\n"
        "    .word 0\n"
        ".text\n");

} // extern "C"
