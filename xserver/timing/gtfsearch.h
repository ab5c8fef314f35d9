// The refresh search shared by every user of the GTF code: for a wanted
// refresh rate, the clock a device really makes whose GTF timing comes
// nearest that rate; and the rules that go with it (which modes are
// double-scanned, which syncs are negative). Each caller writes the result
// into a CRTC record of its own.
#ifndef KESTRIX_GTFSEARCH_H
#define KESTRIX_GTFSEARCH_H

#include <stdint.h>

#include "gtf.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where the search gets its clocks: the nearest clock the device makes to
// the one asked (mode number, pixel clock in Hz), in Hz, or -1 when it
// makes none.
typedef int32_t (*GTF_clockSource)(int32_t mode, int32_t pixelClock);

// What the search found: the GTF timing at the device's clock, that clock,
// and the timing's refresh rate in single precision.
typedef struct GTF_candidate {
    GTF_timings timing;
    int32_t clock; // Hz
    float vFreq;   // Hz
} GTF_candidate;

// 1 when a mode that may be double-scanned (canDoubleScan) is narrower than
// 640 pixels and at most 384 lines high.
int GTF_isDoubleScan(int canDoubleScan, int xResolution, int yResolution);

// The clock to ask a device for: the GTF clock (MHz) in Hz, truncated; a
// wish beyond the 32 bits asks for the largest.
int32_t GTF_clockRequest(double dotClockMHz);

// A refresh rate in hundredths of a Hz, truncated, in 16 bits.
uint16_t GTF_refreshHundredths(float vFreq);

// Searches the rates from refresh - 1 Hz up to refresh + 5 Hz in steps of
// 0.1 Hz (in single precision) for the device clock whose GTF timing comes
// nearest the wanted refresh; on a tie the lower rate's stays. Returns 1
// with *best, or 0 when the device offered no usable clock or the refresh
// is not above 1 Hz.
int GTF_searchRefresh(GTF_clockSource clockSource, int32_t modeNumber, int x, int lines, float refresh,
                      int interlace, GTF_candidate *best);

// Which syncs are negative: modes wider than 640 pixels or of more than 400
// lines take the polarities given; the smaller ones the polarities by which
// VGA monitors tell their line counts apart (350: vertical; 200, 384, 400:
// horizontal; others both).
void GTF_syncPolarity(int x, int lines, int largeNegativeH, int largeNegativeV, int *negativeH,
                      int *negativeV);

#ifdef __cplusplus
}
#endif

#endif
