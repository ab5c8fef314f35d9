// A processor for the timer and identification tests: rdtsc and cpuid made
// to fault by the kernel (PR_SET_TSC, ARCH_SET_CPUID) and answered by a
// SIGSEGV handler, and the program's own `clock` and `gettimeofday`, so that
// processor time, the system clock and the counter move exactly as a test
// sets them.
#ifndef KESTRIX_CONIO_FAKECPU_H
#define KESTRIX_CONIO_FAKECPU_H

#include <stdint.h>

#include <string>
#include <vector>

namespace kxconio {

struct FakeCpu {
    // CPUID: function 0's highest function and vendor, function 1's
    // family, model and feature flags (EDX).
    uint32_t highest = 1;
    std::string vendor = "GenuineIntel";
    unsigned family = 6, model = 3;
    uint32_t features = 1u << 4; // the time-stamp counter
    // The counter; each `clock` call advances processor time by the next
    // of `clockSteps` (cycled) microseconds, and the counter by the rate of
    // the pass of kPassUs that the time lies in (the last rate after that).
    uint64_t counter = 0;
    std::vector<uint32_t> rates{200};
    std::vector<uint32_t> clockSteps{10};
    // Counts of trapped instructions and calls.
    unsigned counterReads = 0, cpuidCalls = 0, clockCalls = 0;
    // gettimeofday's answer, seconds and microseconds.
    uint64_t systemUs = 0;
};

// A counter pass of the clock measurement: its 50 units of start and its
// 1000 units measured, at the clock steps of 10 us the tests use.
enum { kPassUs = 1060 };

// The one fake; installing the traps again is harmless.
FakeCpu &fakeCpu();
// A fresh fake: processor time back at its start, the defaults above.
void resetFake();
// Makes rdtsc and cpuid fault and answers them; false when the kernel
// cannot (the test then skips).
bool installTraps();
// The processor's own counter and CPUID again (the system's clocks read the
// counter too).
void removeTraps();
// Processor time in microseconds, as `clock` last returned it.
uint64_t processorUs();

} // namespace kxconio

#endif
