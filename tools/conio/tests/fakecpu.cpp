/*
 * Stands in for the processor and its clocks: a SIGSEGV handler decodes trapped rdtsc, rdtscp and
 * cpuid instructions and answers them from one shared state. Only the replaced `clock` moves
 * processor time and the counter forward, so a loop that reads the counter without calling it sees
 * a constant. A test resets the state, sets its fields, installs the traps, runs the library and
 * removes the traps.
 */
#include "fakecpu.h"

#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace kxconio {

namespace {

FakeCpu fake;
uint64_t nowUs = 1000000; // processor time; the passes count from here
size_t stepIndex = 0;

// Packs four characters with the first in the low byte, as CPUID does: "Genu" gives 0x756E6547.
// Characters past the end of a short vendor count as zero.
uint32_t vendorWord(const std::string &v, size_t at)
{
    uint32_t w = 0;
    for (size_t i = 0; i < 4 && at + i < v.size(); ++i)
        w |= uint32_t(static_cast<uint8_t>(v[at + i])) << (8 * i);
    return w;
}

void answer(int, siginfo_t *, void *context)
{
    ucontext_t *uc = static_cast<ucontext_t *>(context);
    greg_t *r = uc->uc_mcontext.gregs;
    const uint8_t *ip = reinterpret_cast<const uint8_t *>(r[REG_EIP]);
    if ((ip[0] == 0x0F && ip[1] == 0x31) || (ip[0] == 0x0F && ip[1] == 0x01 && ip[2] == 0xF9)) { // rdtsc, rdtscp
        ++fake.counterReads;
        r[REG_EAX] = static_cast<greg_t>(static_cast<uint32_t>(fake.counter));
        r[REG_EDX] = static_cast<greg_t>(static_cast<uint32_t>(fake.counter >> 32));
        if (ip[1] == 0x01) {
            r[REG_ECX] = 0;
            // rdtscp is three bytes long; this adds the one that the common step of 2 below leaves
            // out.
            r[REG_EIP] += 1;
        }
    } else if (ip[0] == 0x0F && ip[1] == 0xA2) { // cpuid
        ++fake.cpuidCalls;
        uint32_t leaf = static_cast<uint32_t>(r[REG_EAX]), a = 0, b = 0, c = 0, d = 0;
        if (leaf == 0) {
            a = fake.highest;
            b = vendorWord(fake.vendor, 0);
            // The vendor's middle four characters go in EDX and the last four in ECX.
            d = vendorWord(fake.vendor, 4);
            c = vendorWord(fake.vendor, 8);
        } else if (leaf == 1 && fake.highest >= 1) {
            a = (fake.family & 0x0F) << 8 | (fake.model & 0x0F) << 4;
            d = fake.features;
        }
        r[REG_EAX] = static_cast<greg_t>(a);
        r[REG_EBX] = static_cast<greg_t>(b);
        r[REG_ECX] = static_cast<greg_t>(c);
        r[REG_EDX] = static_cast<greg_t>(d);
    } else {
        // EIP stays put, so the instruction faults again, now under the default action.
        signal(SIGSEGV, SIG_DFL); // a real fault: let it end the program
        return;
    }
    r[REG_EIP] += 2;
}

} // namespace

FakeCpu &fakeCpu() { return fake; }

void resetFake()
{
    fake = FakeCpu{};
    nowUs = 1000000;
    stepIndex = 0;
}

uint64_t processorUs() { return nowUs; }

bool installTraps()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = answer;
    // SA_NODEFER keeps SIGSEGV unblocked while the handler runs.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGSEGV, &sa, nullptr);
    if (prctl(PR_SET_TSC, PR_TSC_SIGSEGV, 0, 0, 0) != 0)
        return false;
    return syscall(SYS_arch_prctl, 0x1012 /* ARCH_SET_CPUID */, 0) == 0;
}

void removeTraps()
{
    prctl(PR_SET_TSC, PR_TSC_ENABLE, 0, 0, 0);
    syscall(SYS_arch_prctl, 0x1012 /* ARCH_SET_CPUID */, 1);
}

} // namespace kxconio

using kxconio::fake;

// The program's own processor-time clock and system clock win over the C
// library's for the library under test.
extern "C" clock_t clock(void) noexcept
{
    using namespace kxconio;
    ++fake.clockCalls;
    uint32_t step = fake.clockSteps.empty() ? 0 : fake.clockSteps[stepIndex++ % fake.clockSteps.size()];
    // Goes one microsecond at a time so that a step across a pass boundary is split: with rates
    // 200 and 100, a step of 10 from 1055 adds 5 x 200 + 5 x 100 = 1500. `rates` needs at least
    // one entry.
    for (uint32_t i = 0; i < step; ++i, ++nowUs) {
        size_t pass = static_cast<size_t>((nowUs - 1000000) / kPassUs);
        fake.counter += fake.rates[pass < fake.rates.size() ? pass : fake.rates.size() - 1];
    }
    return static_cast<clock_t>(nowUs);
}

extern "C" int gettimeofday(struct timeval *tv, void *) noexcept
{
    tv->tv_sec = static_cast<time_t>(fake.systemUs / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(fake.systemUs % 1000000);
    return 0;
}
