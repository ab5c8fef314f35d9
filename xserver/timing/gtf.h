// The VESA Generalized Timing Formula: a complete mode timing from the active
// size and one of the vertical rate, the horizontal rate or the pixel clock,
// under one current parameter set (the VESA defaults until GTF_setParams).
#ifndef KESTRIX_GTF_H
#define KESTRIX_GTF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The parameter set, in this order.
typedef struct GTF_params {
    double margin;     // margin, percent of the active size (1.8)
    double cellGran;   // character cell granularity, pixels (8)
    double minPorch;   // minimum front porch, lines (1)
    double vSyncRqd;   // vertical sync width, lines (3)
    double hSync;      // horizontal sync width, percent of the line (8)
    double minVSyncBP; // minimum vertical sync plus back porch, us (550)
    double mGradient;  // blanking formula gradient M, percent per kHz (600)
    double cOffset;    // blanking formula offset C, percent (40)
    double kScale;     // blanking formula scaling factor K (128)
    double jWeight;    // blanking formula scaling factor weighting J, percent (20)
} GTF_params;

// One computed timing. Sizes in pixels and lines; for an interlaced timing
// the vertical values are those of one field.
typedef struct GTF_timings {
    int32_t hTotal;
    int32_t hDisp;
    int32_t hSyncStart;
    int32_t hSyncEnd;
    int32_t hFrontPorch;
    int32_t hSyncWidth;
    int32_t hBackPorch;
    int32_t vTotal;
    int32_t vDisp;
    int32_t vSyncStart;
    int32_t vSyncEnd;
    int32_t vFrontPorch;
    int32_t vSyncWidth;
    int32_t vBackPorch;
    char hSyncPol; // '-'
    char vSyncPol; // '+'
    char scanType; // 'I' interlaced, 'N' not
    double vFreq;    // Hz
    double hFreq;    // kHz
    double dotClock; // MHz
} GTF_timings;

// What the frequency argument of GTF_calcTimings is.
enum {
    GTF_BY_VFREQ = 1,  // vertical rate, Hz
    GTF_BY_HFREQ = 2,  // horizontal rate, kHz
    GTF_BY_PIXCLK = 3  // pixel clock, MHz
};

// floor(x + 0.5): halves round up, also below zero.
double GTF_round(double x);

void GTF_getParams(GTF_params *params);
void GTF_setParams(const GTF_params *params);

// The working set of one computation, derived from the current set: the
// cell granularity, porch and sync lines rounded, and the blanking formula's
// M and C scaled by K (a K of 0 is taken as 0.001).
void GTF_deriveParams(GTF_params *working);

// One GTF computation. Returns 1 with the timing in *out, or 0 with *out
// zeroed when the inputs give no timing: a frequency that is not above 0, an
// unknown type, a vertical rate whose frame leaves no time for the lines, or
// parameters under which a value is not finite or does not fit the record.
int GTF_calcTimings(double hPixels, double vLines, double freq, int type, int margins,
                    int interlace, GTF_timings *out);

#ifdef __cplusplus
}
#endif

#endif
