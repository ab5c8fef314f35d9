// The graphics library import layer: loads graphics.bpd once, on the first
// call that needs it, keeps a copy of its export table and offers the host
// plain functions over it; and loads one reference rasteriser per call.
// Every failure to load, find or initialise graphics.bpd ends the program
// through PM_fatalExit; a rasteriser that cannot be found is NULL.
#ifndef KESTRIX_GAIMPORT_H
#define KESTRIX_GAIMPORT_H

#include <stdint.h>

#include "kestrix/galib.h"
#include "kestrix/ref2d.h"

extern "C" {

// Handed to graphics.bpd's _GA_initLibrary, with the layer's own empty
// import table.
extern const struct GA_hostHooks GA_hostHooks;

// The exact texts of the fatal conditions.
#define GA_MSG_NO_LIBRARY "Unable to load graphics.bpd binary portable DLL!"
#define GA_MSG_NO_ENTRY "Unable to load get graphics.bpd entry point!"
#define GA_MSG_NO_INIT "Unable to initialize graphics.bpd library!"
#define GA_MSG_VERSION "Version mismatch in graphics.bpd library!"
#define REF2D_MSG_NO_ENTRY "Unable to get BPD file entry point!"

void GA_loadLibrary(void);
int32_t GA_deviceCount(void);
GA_deviceHeader *GA_openDevice(int32_t index);
int32_t GA_reservedEntry(int32_t value);
int32_t GA_errorCode(void);
const char *GA_errorText(int32_t status);
int32_t GA_selectDevice(int32_t index);
void GA_closeDevice(GA_deviceHeader *device);

// A fresh copy of the rasteriser for the depth (15 uses the 16-bit one),
// with its module handle in word 0 of the table; NULL when none is found or
// it cannot initialise.
REF2D_libraryExports *REF2D_loadLibrary(int32_t bitsPerPixel);
// Unloads a rasteriser that REF2D_loadLibrary gave; NULL is ignored.
void REF2D_unloadLibrary(REF2D_libraryExports *rasteriser);
}

#endif
