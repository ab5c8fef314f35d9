// Probes, inside a guest, the kernel interfaces the portability services
// stand on: physical memory through /dev/mem, I/O permission, the fixed
// mapping of linear 0 and the vm86old call. Each check prints one line,
// "PASS name" or "FAIL name: what was expected and what came", on standard
// output; the exit status is the number of failed checks.
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/vm86.h>
#include <unistd.h>

#include <string>

namespace {

const uint32_t VIDEO_BIOS = 0xC0000;
const uint32_t LOW_WINDOW = 0xA0000;  // video memory, video BIOS, system BIOS
const uint32_t LOW_WINDOW_SIZE = 0x60000;
const uint32_t ARENA = 0x10000;       // where the real-mode test code goes

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string lastError(const char *what) { return format("%s: %s", what, strerror(errno)); }

int devMem() {
    static int fd = -1;
    if (fd < 0)
        fd = open("/dev/mem", O_RDWR | O_SYNC);
    return fd;
}

// A shared mapping of physical memory at an address the kernel chooses.
volatile uint8_t *mapPhysical(uint32_t base, uint32_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, devMem(), base);
    return p == MAP_FAILED ? nullptr : static_cast<volatile uint8_t *>(p);
}

// Port I/O that faults would kill the probe; turn the fault into a result.
sigjmp_buf faultJump;
void onFault(int) { siglongjmp(faultJump, 1); }

struct FaultGuard {
    struct sigaction old;
    FaultGuard() {
        struct sigaction sa = {};
        sa.sa_handler = onFault;
        sigaction(SIGSEGV, &sa, &old);
    }
    ~FaultGuard() { sigaction(SIGSEGV, &old, nullptr); }
};

std::string checkVideoBios() {
    if (devMem() < 0)
        return lastError("open /dev/mem");
    volatile uint8_t *rom = mapPhysical(VIDEO_BIOS, 0x10000);
    if (!rom)
        return lastError("mmap of physical 0xC0000");
    if (rom[0] != 0x55 || rom[1] != 0xAA)
        return format("expected the option ROM signature 55 AA at 0xC0000, read %02X %02X", rom[0], rom[1]);
    unsigned size = rom[2] * 512u;
    if (size == 0 || size > 0x10000)
        return format("ROM size byte %02X: expected 1 to 128 blocks of 512 bytes", rom[2]);
    uint8_t sum = 0;
    for (unsigned i = 0; i < size; i++)
        sum += rom[i];
    if (sum != 0)
        return format("the %u-byte video BIOS sums to %02X, expected 00", size, sum);
    return "";
}

std::string checkIopl() {
    if (iopl(3) != 0)
        return lastError("iopl(3)");
    FaultGuard guard;
    if (sigsetjmp(faultJump, 1))
        return "in from 0x3CC faulted after iopl(3)";
    uint8_t misc = inb(0x3CC);
    // The BIOS text mode addresses the CRTC at 0x3D4: bit 0 of the
    // miscellaneous output register is set.
    if (!(misc & 1))
        return format("miscellaneous output 0x3CC = %02X: expected bit 0 (CRTC at 0x3D4) set", misc);
    // The graphics controller index is a plain read-write register.
    uint8_t index = inb(0x3CE);
    outb(0x05, 0x3CE);
    uint8_t back = inb(0x3CE) & 0x0F;
    outb(index, 0x3CE);
    if (back != 0x05)
        return format("graphics controller index 0x3CE: wrote 05, read back %02X", back);
    return "";
}

std::string checkLinearZero() {
    if (devMem() < 0)
        return lastError("open /dev/mem");
    // Vector table and BIOS data area: a private copy of physical 0.
    void *p = mmap(nullptr, 0x502, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_FIXED, devMem(), 0);
    if (p == MAP_FAILED)
        return lastError("fixed private mapping of physical 0 at linear 0");
    if (p != nullptr)
        return format("fixed mapping at linear 0 landed at %p", p);
    volatile uint8_t *low = static_cast<volatile uint8_t *>(p);
    uint16_t crtc = low[0x463] | low[0x464] << 8;
    if (crtc != 0x3D4)
        return format("BIOS data area word 0x463 (CRTC port) at linear 0x463 = %04X, expected 03D4", crtc);
    uint16_t int10seg = low[0x42] | low[0x43] << 8;
    if (int10seg != VIDEO_BIOS >> 4)
        return format("vector 10h at linear 0x40 points into segment %04X, expected the video BIOS at C000", int10seg);

    // Writes to the copy stay in this process: physical memory keeps its bytes.
    volatile uint8_t *phys = mapPhysical(0, 0x1000);
    if (!phys)
        return lastError("shared mapping of physical 0");
    uint8_t before = phys[0x4F0];
    low[0x4F0] = static_cast<uint8_t>(~before);
    if (phys[0x4F0] != before)
        return format("a write to the private copy at linear 0x4F0 reached physical memory (%02X became %02X)",
                      before, phys[0x4F0]);
    low[0x4F0] = before;
    return "";
}

// Real-mode code in a fixed anonymous mapping at 0x10000 (segment 0x1000).
uint8_t *realModeArena() {
    static void *arena = nullptr;
    if (!arena) {
        void *p = mmap(reinterpret_cast<void *>(ARENA), 0x10000, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        arena = p;
    }
    return static_cast<uint8_t *>(arena);
}

// Runs code at 0x1000:0000 under vm86old until INT 0xFF, which returns to us.
int runVm86(const uint8_t *code, size_t size, struct vm86_struct &vm) {
    uint8_t *arena = realModeArena();
    if (!arena)
        return -1;
    memcpy(arena, code, size);
    memset(&vm, 0, sizeof vm);
    vm.regs.cs = ARENA >> 4;
    vm.regs.eip = 0;
    vm.regs.ss = ARENA >> 4;
    vm.regs.esp = 0xFFFE;
    vm.regs.ds = vm.regs.es = ARENA >> 4;
    vm.regs.eflags = 0x200;
    vm.int_revectored.__map[0xFF / 32] |= 1u << (0xFF % 32);
    return static_cast<int>(syscall(SYS_vm86old, &vm));
}

std::string checkVm86old() {
    const uint8_t code[] = {0xB8, 0x34, 0x12,  // mov ax, 1234h
                            0xCD, 0xFF};       // int 0FFh
    struct vm86_struct vm;
    int r = runVm86(code, sizeof code, vm);
    if (r < 0)
        return lastError("vm86old");
    if (VM86_TYPE(r) != VM86_INTx || VM86_ARG(r) != 0xFF)
        return format("vm86old returned type %d, argument %02X: expected INT (2) 0xFF", VM86_TYPE(r), VM86_ARG(r));
    if ((vm.regs.eax & 0xFFFF) != 0x1234 || vm.regs.eip != sizeof code)
        return format("after the code AX = %04lX, IP = %04lX: expected 1234 and %04zX", vm.regs.eax & 0xFFFF,
                      vm.regs.eip, sizeof code);
    return "";
}

// The video BIOS itself, run in virtual-8086 mode: INT 10h, function 0Fh
// (current video mode) answers mode 3 with 80 columns in text mode.
std::string checkVm86VideoBios() {
    if (devMem() < 0)
        return lastError("open /dev/mem");
    void *low = mmap(nullptr, 0x502, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_FIXED, devMem(), 0);
    void *window = mmap(reinterpret_cast<void *>(LOW_WINDOW), LOW_WINDOW_SIZE, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_FIXED, devMem(), LOW_WINDOW);
    if (low == MAP_FAILED || window == MAP_FAILED)
        return lastError("mapping low memory");
    ioperm(0, 0x400, 1);
    ioperm(0x400, 0xFC00, 1);
    const uint8_t code[] = {0xB4, 0x0F,   // mov ah, 0Fh
                            0xCD, 0x10,   // int 10h
                            0xCD, 0xFF};  // int 0FFh
    struct vm86_struct vm;
    int r = runVm86(code, sizeof code, vm);
    if (r < 0)
        return lastError("vm86old");
    if (VM86_TYPE(r) != VM86_INTx || VM86_ARG(r) != 0xFF)
        return format("INT 10h ended with vm86old type %d, argument %02X at %04X:%04lX: expected INT 0xFF", VM86_TYPE(r),
                      VM86_ARG(r), vm.regs.cs, vm.regs.eip);
    unsigned mode = vm.regs.eax & 0x7F, columns = (vm.regs.eax >> 8) & 0xFF;
    if (mode != 3 || columns != 80)
        return format("INT 10h/0Fh answered mode %02X with %u columns: expected mode 03 with 80", mode, columns);
    return "";
}

struct Check {
    const char *name;
    std::string (*run)();
};

const Check checks[] = {
    {"devmem_video_bios", checkVideoBios},
    {"iopl_port_read", checkIopl},
    {"linear0_fixed_mapping", checkLinearZero},
    {"vm86old_present", checkVm86old},
    {"vm86old_video_bios", checkVm86VideoBios},
};

}  // namespace

int main(int argc, char **argv) {
    int failed = 0;
    for (const Check &c : checks) {
        if (argc > 1 && strcmp(argv[1], c.name) != 0)
            continue;
        std::string problem = c.run();
        if (problem.empty()) {
            printf("PASS %s\n", c.name);
        } else {
            printf("FAIL %s: %s\n", c.name, problem.c_str());
            failed++;
        }
        fflush(stdout);
    }
    return failed;
}
