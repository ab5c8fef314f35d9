// The precision interval timer (time-stamp counter or system clock) and the
// microsecond timer on the system clock.
#include <sys/time.h>

#include "conio.h"

namespace {

// The processor clock in Hz, -1 until TIMER_init has measured it. Kept in
// 64 bits: a clock above 2147 MHz does not fit a signed 32-bit word.
int64_t timerRateHz = -1;
int timerUseCounter = 0;
uint64_t timerStartCount, timerStopCount;
uint32_t timerStartReading, timerStopReading;
uint32_t usStartReading, usStopReading;

// The system clock in microseconds, truncated to 32 bits (it wraps about
// every 71.6 minutes; differences are taken modulo 2^32).
uint32_t reading()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(tv.tv_sec) * 1000000u + static_cast<uint32_t>(tv.tv_usec);
}

uint32_t counterInterval(const uint64_t &first, const uint64_t &second)
{
    uint64_t difference;
    CPU_counterDiff(&first, &second, &difference);
    return CPU_countToMicroseconds(&difference, static_cast<uint64_t>(timerRateHz));
}

} // namespace

extern "C" {

KX_MODULE_CALLBACK void TIMER_init(void)
{
    if (timerRateHz != -1)
        return;
    timerRateHz = int64_t(CPU_getSpeedMHz()) * 1000000;
    timerUseCounter = CPU_hasTimeStampCounter() == 1 && timerRateHz > 0;
}

KX_MODULE_CALLBACK void TIMER_start(void)
{
    if (timerUseCounter)
        CPU_readCounter64(&timerStartCount);
    else
        timerStartReading = reading();
}

KX_MODULE_CALLBACK uint32_t TIMER_lap(void)
{
    if (!timerUseCounter)
        return reading() - timerStartReading;
    uint64_t now;
    CPU_readCounter64(&now);
    return counterInterval(timerStartCount, now);
}

KX_MODULE_CALLBACK void TIMER_stop(void)
{
    if (timerUseCounter)
        CPU_readCounter64(&timerStopCount);
    else
        timerStopReading = reading();
}

KX_MODULE_CALLBACK uint32_t TIMER_count(void)
{
    if (!timerUseCounter)
        return timerStopReading - timerStartReading;
    return counterInterval(timerStartCount, timerStopCount);
}

KX_MODULE_CALLBACK void USTIMER_start(void) { usStartReading = reading(); }
KX_MODULE_CALLBACK uint32_t USTIMER_lap(void) { return reading() - usStartReading; }
KX_MODULE_CALLBACK void USTIMER_stop(void) { usStopReading = reading(); }
KX_MODULE_CALLBACK uint32_t USTIMER_count(void) { return usStopReading - usStartReading; }
KX_MODULE_CALLBACK uint32_t USTIMER_read(void) { return reading(); }
KX_MODULE_CALLBACK uint32_t USTIMER_elapsed(uint32_t first, uint32_t second) { return second - first; }
KX_MODULE_CALLBACK float USTIMER_resolution(void) { return 1e-6f; }

} // extern "C"
