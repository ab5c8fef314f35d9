// The calls the simulation answers for the program it runs in: opening
// and mapping /dev/mem, I/O permission, signal handlers for the faults it
// serves, and the hooks for console devices. Interposed by linking or by
// LD_PRELOAD; every other call goes on to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "kxsim/machine.h"
#include "simcore.h"

namespace kxsim {

namespace {

// A mapping the program made of physical memory.
struct Mapping {
    uintptr_t linear;
    uint32_t length; // whole pages
    // Physical address of the byte at linear. When a mapping is split, it has to move on by the
    // same distance as linear, or simLinearToPhysical gives wrong addresses.
    uint32_t physical;
    // The protection the program asked for, not always the one in force: protectMapping puts pages
    // of a device window at PROT_NONE and leaves this value as it was, so that it can be restored
    // once the window goes.
    int prot;
};

std::vector<Mapping> &mappings()
{
    static std::vector<Mapping> list;
    return list;
}

// The list lives inside the function so that it exists at the first call. Static constructors in
// other source files can then register hooks whatever order they run in.
std::vector<OpenHook> &openHooks()
{
    static std::vector<OpenHook> hooks;
    return hooks;
}

std::vector<IoctlHook> &ioctlHooks()
{
    static std::vector<IoctlHook> hooks;
    return hooks;
}

// Device and inode of the current machine's memory file. Comparing these instead of descriptor
// numbers also recognises a dup or a fresh open of the same file.
dev_t physicalDev = 0;
ino_t physicalIno = 0;

// RTLD_NEXT finds the definition after this library's own. A plain call by name would come back to
// the interposed function and recurse.
template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void rememberPhysical(Machine *m)
{
    struct stat64 st;
    if (m && fstat64(m->physicalFd(), &st) == 0) {
        physicalDev = st.st_dev;
        physicalIno = st.st_ino;
    }
}

bool isPhysicalFd(int fd)
{
    struct stat64 st;
    if (fd < 0 || fstat64(fd, &st) != 0)
        return false;
    return st.st_dev == physicalDev && st.st_ino == physicalIno;
}

bool isDevMem(const char *path) { return path && strcmp(path, "/dev/mem") == 0; }

int openPhysical(int flags)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", machine().physicalFd());
    // Only the access mode and these flags are passed on. O_TRUNC in particular must not be, since
    // it would cut the file that is the machine's physical memory.
    int keep = flags & (O_ACCMODE | O_CLOEXEC | O_SYNC | O_DSYNC | O_NONBLOCK);
    // Opening through /proc/self/fd gives the program a descriptor with its own access mode and
    // file offset, which dup would not. The raw system call keeps this open from passing through
    // the interposed openat.
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, keep | O_LARGEFILE, 0));
}

// /dev/mem, then the hooks; -2 when the call goes on to the C library.
int simOpen(const char *path, int flags)
{
    // Called for its effect: the first open builds the machine, so physicalFd() and hooks that use
    // the machine find one.
    machine();
    if (isDevMem(path))
        return openPhysical(flags);
    // The first hook that returns true settles the call, so the order of registration counts. Its
    // fd may be -1 for a failed open, which is why "not mine" needs the separate value -2.
    for (OpenHook hook : openHooks()) {
        int fd;
        if (hook(path, flags, &fd))
            return fd;
    }
    return -2;
}

// Works page by page because a mapping may be part window, part plain memory. Mapping 0x90000 to
// 0xAFFFF with a device claiming 0xA0000 closes the upper 16 pages and gives the lower 16 the
// program's protection.
void protectMapping(const Mapping &m)
{
    Machine &machine = kxsim::machine();
    for (uint32_t off = 0; off < m.length; off += 0x1000) {
        bool window = machine.mmioPage(m.physical + off);
        simProtect(m.linear + off, 0x1000, window ? PROT_NONE : m.prot);
    }
}

// Drops a range from the list and keeps what sticks out on either side. Taking 0x1000 bytes at
// L+0x1000 out of a 0x4000-byte mapping of 0xA0000 at L leaves 0x1000 bytes at L for 0xA0000 and
// 0x2000 bytes at L+0x2000 for 0xA2000.
void forgetRange(uintptr_t start, size_t length)
{
    uintptr_t end = start + ((length + 0xFFF) & ~size_t(0xFFF));
    std::vector<Mapping> kept;
    for (const Mapping &m : mappings()) {
        uintptr_t mEnd = m.linear + m.length;
        if (mEnd <= start || m.linear >= end) {
            kept.push_back(m);
            continue;
        }
        if (m.linear < start)
            kept.push_back(Mapping{m.linear, static_cast<uint32_t>(start - m.linear), m.physical, m.prot});
        if (mEnd > end)
            kept.push_back(Mapping{end, static_cast<uint32_t>(mEnd - end),
                                   static_cast<uint32_t>(m.physical + (end - m.linear)), m.prot});
    }
    mappings().swap(kept);
}

void *mapCommon(void *address, size_t length, int prot, int flags, int fd, uint64_t offset)
{
    machine();
    // Anonymous memory and other files are no concern of the simulation and go straight to the C
    // library.
    if ((flags & MAP_ANONYMOUS) || !isPhysicalFd(fd))
        return next<void *(*)(void *, size_t, int, int, int, off64_t)>("mmap64")(address, length, prot, flags, fd,
                                                                                static_cast<off64_t>(offset));
    // The sum is 64 bits wide, so a range may end exactly at 4 GiB but not pass it.
    if ((offset & 0xFFF) || length == 0 || offset + length > (1ull << 32)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void *p = simMapPhysical(address, length, prot, flags, fd, offset);
    if (p == MAP_FAILED)
        return p;
    uintptr_t linear = reinterpret_cast<uintptr_t>(p);
    // With MAP_FIXED the kernel may have replaced an older mapping here. Its entry must go before
    // the new one is added, or lookups would find the stale one first.
    forgetRange(linear, length);
    Mapping m{linear, static_cast<uint32_t>((length + 0xFFF) & ~size_t(0xFFF)), static_cast<uint32_t>(offset), prot};
    mappings().push_back(m);
    protectMapping(m);
    return p;
}

} // namespace

void *simMapPhysical(void *address, size_t length, int prot, int flags, int fd, uint64_t offset)
{
    // mmap2 counts the offset in units of 4096 bytes, so 0xA0000 is passed as 0xA0. Low bits of an
    // unaligned offset would be lost without an error, hence the check in mapCommon.
    long r = syscall(SYS_mmap2, address, length, prot, flags, fd, static_cast<unsigned long>(offset >> 12));
    return r == -1 ? MAP_FAILED : reinterpret_cast<void *>(r);
}

int simProtect(uintptr_t address, size_t length, int prot)
{
    return static_cast<int>(syscall(SYS_mprotect, address, length, prot));
}

void simProtectWindows()
{
    // protectMapping calls machine(), which would build the first machine as a side effect.
    // Without a machine there are no windows to close.
    if (!simHasMachine())
        return;
    for (const Mapping &m : mappings())
        protectMapping(m);
}

bool simLinearToPhysical(uintptr_t linear, uint32_t &physical)
{
    for (const Mapping &m : mappings()) {
        // One unsigned comparison tests both ends: an address below m.linear wraps to a huge
        // difference and fails.
        if (linear - m.linear < m.length) {
            physical = static_cast<uint32_t>(m.physical + (linear - m.linear));
            return true;
        }
    }
    return false;
}

void simMachineChanged(Machine *, Machine *newMachine)
{
    // The new memory file's identity comes first, so that later mmap calls recognise its
    // descriptors. The second step then closes pages the new devices claim and reopens those that
    // only the old ones did.
    rememberPhysical(newMachine);
    simProtectWindows();
}

// The first machine is built on first use, once every device type of the
// library has registered itself; the fault handlers are there from the start.
void simStart()
{
    static bool started = false;
    if (started)
        return;
    // Set before the build, so that a call that comes back here while the machine is being built
    // does not start a second build.
    started = true;
    simInstallFaultHandlers();
    simBuildInitialMachine();
}

void addOpenHook(OpenHook hook) { openHooks().push_back(hook); }
void addIoctlHook(IoctlHook hook) { ioctlHooks().push_back(hook); }

__attribute__((constructor)) static void startWithProgram() { simInstallFaultHandlers(); }

} // namespace kxsim

using namespace kxsim;

static int modeArgument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
}

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int mode = modeArgument(flags, args);
    va_end(args);
    int fd = simOpen(path, flags);
    return fd != -2 ? fd : next<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int mode = modeArgument(flags, args);
    va_end(args);
    int fd = simOpen(path, flags);
    return fd != -2 ? fd : next<int (*)(const char *, int, ...)>("open64")(path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    int fd = simOpen(path, flags);
    return fd != -2 ? fd : next<int (*)(const char *, int)>("__open_2")(path, flags);
}

int __open64_2(const char *path, int flags)
{
    int fd = simOpen(path, flags);
    return fd != -2 ? fd : next<int (*)(const char *, int)>("__open64_2")(path, flags);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int mode = modeArgument(flags, args);
    va_end(args);
    // An absolute path makes dir irrelevant, so it can be treated as in open. A relative one goes
    // to the C library without being resolved.
    int fd = (path[0] == '/') ? simOpen(path, flags) : -2;
    return fd != -2 ? fd : next<int (*)(int, const char *, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int mode = modeArgument(flags, args);
    va_end(args);
    int fd = (path[0] == '/') ? simOpen(path, flags) : -2;
    return fd != -2 ? fd : next<int (*)(int, const char *, int, ...)>("openat64")(dir, path, flags, mode);
}

// The 32-bit mmap takes a signed offset: as in the C library, one at or
// above 2 GiB is refused, and mmap64 must be used.
void *mmap(void *address, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return mapCommon(address, length, prot, flags, fd, static_cast<uint64_t>(offset));
}

void *mmap64(void *address, size_t length, int prot, int flags, int fd, off64_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return mapCommon(address, length, prot, flags, fd, static_cast<uint64_t>(offset));
}

int munmap(void *address, size_t length)
{
    int r = static_cast<int>(syscall(SYS_munmap, address, length));
    // The list changes only when the kernel did unmap the range; after a failure the entries still
    // describe what is mapped.
    if (r == 0)
        forgetRange(reinterpret_cast<uintptr_t>(address), length);
    return r;
}

int mprotect(void *address, size_t length, int prot)
{
    // The kernel judges the request first, and a refusal leaves the list alone. On success this
    // also opens window pages in the range, until simProtectWindows closes them again below.
    long r = syscall(SYS_mprotect, address, length, prot);
    if (r != 0)
        return static_cast<int>(r);
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    uintptr_t end = start + ((length + 0xFFF) & ~size_t(0xFFF));
    // Split the program's mappings at the range's ends, then note the new
    // protection of the part inside, and keep the windows closed.
    std::vector<Mapping> split;
    bool touched = false;
    for (const Mapping &m : mappings()) {
        uintptr_t mEnd = m.linear + m.length;
        if (mEnd <= start || m.linear >= end) {
            split.push_back(m);
            continue;
        }
        touched = true;
        uintptr_t from = m.linear > start ? m.linear : start;
        uintptr_t to = mEnd < end ? mEnd : end;
        if (m.linear < from)
            split.push_back(Mapping{m.linear, static_cast<uint32_t>(from - m.linear), m.physical, m.prot});
        split.push_back(Mapping{from, static_cast<uint32_t>(to - from),
                                static_cast<uint32_t>(m.physical + (from - m.linear)), prot});
        if (to < mEnd)
            split.push_back(Mapping{to, static_cast<uint32_t>(mEnd - to),
                                    static_cast<uint32_t>(m.physical + (to - m.linear)), m.prot});
    }
    mappings().swap(split);
    if (touched)
        simProtectWindows();
    return 0;
}

// The simulated machine grants I/O permission as the kernel would to root.
int ioperm(unsigned long from, unsigned long count, int on)
{
    // The second test catches a sum that wrapped round. The end is exclusive, so from + count may
    // be 0x10000, which includes port 0xFFFF.
    if (from + count > 0x10000 || from + count < from) {
        errno = EINVAL;
        return -1;
    }
    // The grant is kept in the simulated machine alone; the kernel is not asked, so the program
    // needs no privilege.
    machine().grantPorts(static_cast<uint32_t>(from), static_cast<uint32_t>(count), on != 0);
    return 0;
}

int iopl(int level)
{
    if (level < 0 || level > 3) {
        errno = EINVAL;
        return -1;
    }
    machine().setIoLevel(level);
    return 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    // Hooks are asked in order of registration, and the first to accept supplies the return value.
    // It must set errno itself if that value is -1.
    for (IoctlHook hook : ioctlHooks()) {
        int result;
        if (hook(fd, request, argument, &result))
            return result;
    }
    return next<int (*)(int, unsigned long, void *)>("ioctl")(fd, request, argument);
}

} // extern "C"
