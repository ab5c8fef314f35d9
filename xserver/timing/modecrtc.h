// Timings for a graphics device's modes: the highest refresh rate GTF allows
// a mode at its maximum pixel clock, and the search that turns a wanted
// refresh rate into a complete GA_crtcTimings record whose pixel clock the
// device really makes.
#ifndef KESTRIX_MODECRTC_H
#define KESTRIX_MODECRTC_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/gacrtc.h"

#include "kestrix/gadevice.h"

#include "gtfsearch.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the mode may be double-scanned (GA_ATTR_DOUBLESCAN) and is narrower
// than 640 pixels and at most 384 lines high.
int IsDoubleScanMode(const GA_modeRecord *mode);

// The refresh rate GTF gives the mode at its maximum pixel clock (double-
// scanned modes with twice their lines); 0 when GTF gives none.
void GetModeMaxRefresh(const GA_modeRecord *mode, int interlace, float *maxRefresh);

// Searches the rates from refresh - 1 Hz up to refresh + 5 Hz in steps of
// 0.1 Hz for the device clock whose GTF timing comes nearest the wanted
// refresh, and writes that timing. Returns 1, or 0 with *crtc untouched when
// the device offered no usable clock or the refresh rate is not above 1 Hz.
int ComputeModeCRTC(GTF_clockSource getNearestPixelClock, uint16_t modeNumber,
                    const GA_modeRecord *mode, float refresh, int interlace,
                    GA_crtcTimings *crtc);

#ifdef __cplusplus
}
#endif

#endif
