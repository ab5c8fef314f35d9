// The processor primitives (flag tests, CPUID, the time-stamp counter, the
// calibrated loop, byte ports) and the two decisions made over them: the
// processor generation and its clock in MHz.
#include <time.h>

#include "conio.h"

namespace {

enum : uint32_t {
    EFLAGS_AC = 1u << 18, // alignment check: fixed on an 80386
    EFLAGS_ID = 1u << 21, // CPUID present when it toggles
    FEATURE_TSC = 1u << 4,
    FEATURE_MMX = 1u << 23
};

// Processor cycles a step of CPU_delayLoop takes, by type code.
const unsigned kLoopFactor[] = {0, 115, 47, 43, 38, 38, 38};
const unsigned kLoopSteps = 16000;

// Nominal clocks (MHz) a measurement within 2 MHz is taken for.
const int kNominalMHz[] = {450, 400, 350, 333, 300, 266, 233, 200, 166, 150, 133, 120, 100, 90, 75, 66, 60, 50, 33, 20, 0};

// 1 when the EFLAGS bit `flag` can be toggled. The flags found are put
// back before the answer is formed.
inline int flagToggles(uint32_t flag)
{
    uint32_t before, after;
    __asm__ volatile("pushfl\n\t"
                     "popl %0\n\t"
                     "movl %0, %1\n\t"
                     "xorl %2, %1\n\t"
                     "pushl %1\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %1\n\t"
                     "pushl %0\n\t"
                     "popfl"
                     : "=&r"(before), "=&r"(after)
                     : "ir"(flag)
                     : "cc");
    return ((before ^ after) & flag) != 0;
}

inline void cpuid(uint32_t leaf, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d)
{
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(0));
}

// Function 1's EAX and EDX, or false when CPUID function 0 reports no
// function 1. The vendor check sets *intel.
bool function1(uint32_t &eax, uint32_t &edx, bool *intel)
{
    uint32_t highest, b, c, d;
    cpuid(0, highest, b, c, d);
    if (intel) // "GenuineIntel" in EBX, EDX, ECX
        *intel = b == 0x756E6547 && d == 0x49656E69 && c == 0x6C65746E;
    if (highest < 1)
        return false;
    cpuid(1, eax, b, c, edx);
    return true;
}

uint32_t readClock() { return static_cast<uint32_t>(clock()); }

// The counter against the processor-time clock, in passes of a thousand
// clock units, until three consecutive passes agree within 1 MHz of their
// mean or twenty passes are done; the ratio of the sums over all passes.
unsigned measureWithCounter()
{
    uint32_t cycleSum = 0, usSum = 0;
    unsigned rate[21] = {};
    for (unsigned k = 1;; ++k) {
        uint32_t t0 = readClock(), t, c0, c1;
        do { // starts the pass on an advance of the clock
            t = readClock();
            c0 = static_cast<uint32_t>(CPU_readCounterLow());
        } while (t - t0 < 50);
        t0 = t;
        do {
            t = readClock();
            c1 = static_cast<uint32_t>(CPU_readCounterLow());
        } while (t - t0 < 1000);
        uint32_t cycles = c1 - c0, us = t - t0;
        cycleSum += cycles;
        usSum += us;
        rate[k] = cycles / us + (cycles % us > us / 2 ? 1 : 0);
        if (k < 3)
            continue;
        if (k == 20)
            break;
        long sum = long(rate[k]) + rate[k - 1] + rate[k - 2];
        bool agree = true;
        for (unsigned j = k - 2; j <= k; ++j) {
            long d = 3 * long(rate[j]) - sum;
            if (d < -3 || d > 3)
                agree = false;
        }
        if (agree)
            break;
    }
    return cycleSum / usSum;
}

// The shortest of ten runs of the loop, for a loop of `cycles` cycles.
unsigned measureWithLoop(uint32_t cycles)
{
    uint32_t shortest = 0xFFFFFFFFu;
    for (int i = 0; i < 10; ++i) {
        uint32_t t0 = readClock();
        CPU_delayLoop(kLoopSteps);
        uint32_t d = readClock() - t0;
        if (d < shortest)
            shortest = d;
    }
    return shortest ? cycles / shortest : 0;
}

int hardwareHasCpuid(void) { return CPU_hasCpuid(); }
int hardwareFamilyAndVendor(void) { return CPU_familyAndVendor(); }
int hardwareModel(void) { return CPU_model(); }
int hardwareDivisionKeepsFlags(void) { return CPU_divisionKeepsFlags(); }
int hardwareAlignmentFlagFixed(void) { return CPU_isAlignmentFlagFixed(); }
int hardwareHasTimeStampCounter(void) { return CPU_hasTimeStampCounter(); }

} // namespace

extern "C" {

const CPU_primitives CPU_hardware = {hardwareHasCpuid,           hardwareFamilyAndVendor,    hardwareModel,
                                     hardwareDivisionKeepsFlags, hardwareAlignmentFlagFixed, hardwareHasTimeStampCounter};

// --- primitives ---

KX_MODULE_CALLBACK int CPU_isAlignmentFlagFixed(void)
{
    // While the alignment-check flag may be set, the stack is aligned to 4
    // so that the flag pushes themselves cannot fault.
    uint32_t toggled;
    __asm__ volatile("movl %%esp, %%edx\n\t"
                     "andl $-4, %%esp\n\t"
                     "pushfl\n\t"
                     "popl %%eax\n\t"
                     "movl %%eax, %%ecx\n\t"
                     "xorl $0x40000, %%eax\n\t"
                     "pushl %%eax\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %%eax\n\t"
                     "pushl %%ecx\n\t"
                     "popfl\n\t"
                     "xorl %%ecx, %%eax\n\t"
                     "andl $0x40000, %%eax\n\t"
                     "movl %%edx, %%esp"
                     : "=&a"(toggled)
                     :
                     : "ecx", "edx", "cc", "memory");
    return toggled ? 0 : 1;
}

KX_MODULE_CALLBACK int CPU_hasCpuid(void) { return flagToggles(EFLAGS_ID); }

KX_MODULE_CALLBACK int CPU_noCpuid(void) { return flagToggles(EFLAGS_ID) ? 0 : 1; }

KX_MODULE_CALLBACK int CPU_familyAndVendor(void)
{
    uint32_t eax, edx;
    bool intel;
    if (!function1(eax, edx, &intel))
        return 0;
    return static_cast<int>(((eax >> 8) & 0x0F) | (intel ? 0 : CPU_TYPE_NOT_INTEL));
}

KX_MODULE_CALLBACK int CPU_model(void)
{
    uint32_t eax, edx;
    return function1(eax, edx, nullptr) ? static_cast<int>((eax >> 4) & 0x0F) : 0;
}

KX_MODULE_CALLBACK uint32_t CPU_featureFlags(void)
{
    uint32_t eax, edx;
    return function1(eax, edx, nullptr) ? edx : 0;
}

KX_MODULE_CALLBACK int CPU_divisionKeepsFlags(void)
{
    // The zero flag set and the carry clear by the xor, then 0x5555 / 2.
    uint32_t zero;
    __asm__ volatile("movl $0x5555, %%eax\n\t"
                     "movl $2, %%ecx\n\t"
                     "xorl %%edx, %%edx\n\t"
                     "divw %%cx\n\t"
                     "setz %%al\n\t"
                     "movzbl %%al, %%eax"
                     : "=&a"(zero)
                     :
                     : "ecx", "edx", "cc");
    return static_cast<int>(zero);
}

KX_MODULE_CALLBACK uint64_t CPU_readCounterLow(void)
{
    uint64_t counter;
    __asm__ volatile("rdtsc" : "=A"(counter));
    return counter;
}

KX_MODULE_CALLBACK void CPU_readCounter64(uint64_t *counter)
{
    uint64_t now;
    __asm__ volatile("rdtsc" : "=A"(now));
    *counter = now;
}

KX_MODULE_CALLBACK uint32_t CPU_counterDiff(const uint64_t *first, const uint64_t *second, uint64_t *out)
{
    *out = *second - *first;
    return static_cast<uint32_t>(*out);
}

KX_MODULE_CALLBACK uint32_t CPU_countToMicroseconds(const uint64_t *count, uint64_t hz)
{
    // q = count x 2^20 / hz, then q x 1,000,000 / 2^20, each truncated as
    // the whole products would be, formed in parts so nothing overflows.
    if (hz == 0 || hz >= (uint64_t(1) << 43))
        return 0xFFFFFFFFu;
    uint64_t wholeSeconds = *count / hz, rest = *count % hz;
    if (wholeSeconds >= 4295) // 4295 s are more microseconds than 32 bits hold
        return 0xFFFFFFFFu;
    uint64_t q = (wholeSeconds << 20) + (rest << 20) / hz;
    uint64_t us = (q >> 20) * 1000000u + (((q & 0xFFFFF) * 1000000u) >> 20);
    return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}

KX_MODULE_CALLBACK void CPU_delayLoop(uint32_t steps)
{
    if (steps == 0)
        return;
    __asm__ volatile("1:\n\t"
                     "movl $0x80000000, %%edx\n\t"
                     "bsfl %%edx, %%eax\n\t"
                     "decl %%ecx\n\t"
                     "jnz 1b"
                     : "+c"(steps)
                     :
                     : "eax", "edx", "cc");
}

KX_MODULE_CALLBACK uint32_t PORT_read8(uint16_t port)
{
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

KX_MODULE_CALLBACK void PORT_write8(uint16_t port, uint8_t value)
{
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

// --- decisions ---

KX_MODULE_CALLBACK int CPU_identifyWith(const CPU_primitives *cpu)
{
    if (cpu->hasCpuid() == 1) {
        int v = cpu->familyAndVendor();
        int code;
        switch (v & 0x7FFF) {
        case 4: code = CPU_TYPE_486; break;
        case 5: code = CPU_TYPE_FAMILY5; break;
        case 6: code = cpu->model() == 1 ? CPU_TYPE_FAMILY6_MODEL1 : CPU_TYPE_FAMILY6; break;
        default: code = CPU_TYPE_OTHER; break;
        }
        return code | (v & CPU_TYPE_NOT_INTEL);
    }
    int d = cpu->divisionKeepsFlags();
    int code = cpu->isAlignmentFlagFixed() == 1 ? CPU_TYPE_386 : CPU_TYPE_486;
    return code | d;
}

KX_MODULE_CALLBACK int CPU_getSpeedMHzWith(const CPU_primitives *cpu)
{
    unsigned type = static_cast<unsigned>(CPU_identifyWith(cpu)) & 0x7FFF;
    unsigned measured;
    if (cpu->hasTimeStampCounter() == 1)
        measured = measureWithCounter();
    else
        measured = measureWithLoop(type < sizeof kLoopFactor / sizeof kLoopFactor[0] ? kLoopFactor[type] * kLoopSteps : 0);
    int mhz = static_cast<int>(measured);
    for (const int *e = kNominalMHz; *e; ++e) {
        if (*e - 2 <= mhz && mhz <= *e + 2)
            return *e;
    }
    return mhz;
}

KX_MODULE_CALLBACK int CPU_identify(void) { return CPU_identifyWith(&CPU_hardware); }

KX_MODULE_CALLBACK int CPU_getSpeedMHz(void) { return CPU_getSpeedMHzWith(&CPU_hardware); }

KX_MODULE_CALLBACK int CPU_hasTimeStampCounter(void)
{
    return CPU_hasCpuid() == 1 && (CPU_featureFlags() & FEATURE_TSC) ? 1 : 0;
}

KX_MODULE_CALLBACK int CPU_hasMmx(void) { return CPU_hasCpuid() == 1 && (CPU_featureFlags() & FEATURE_MMX) ? 1 : 0; }

} // extern "C"
