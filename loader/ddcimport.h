// The DDC library import layer: loads ddc.bpd once, on the first call that
// needs it, keeps a copy of its export table and offers the host plain
// functions over it. Every failure to load, find or initialise ddc.bpd ends
// the program through PM_fatalExit.
#ifndef KESTRIX_DDCIMPORT_H
#define KESTRIX_DDCIMPORT_H

#include <stdint.h>

#include "kestrix/ddclib.h"

extern "C" {

// The layer's own instances of the tables handed to _DDC_initLibrary: the
// service table is identical to the graphics layer's, but its own object.
extern const struct PM_serviceTable DDC_serviceTable;
extern const BPD_importTable DDC_emptyImports;

// The exact texts of the fatal conditions.
#define DDC_MSG_NO_LIBRARY "Unable to load ddc.bpd binary portable DLL!"
#define DDC_MSG_NO_ENTRY "Unable to load get ddc.bpd entry point!"
#define DDC_MSG_NO_INIT "Unable to initialize ddc.bpd library!"
#define DDC_MSG_VERSION "Version mismatch in ddc.bpd library!"

void DDC_loadLibrary(void);

// These load the library first.
DDC_driverHeader *DDC_openDevice(int32_t index);   // slot 4
int32_t DDC_reservedEntry(int32_t value);           // slot 2
int32_t DDC_deviceCount(void);                      // slot 3

// These forward through the copy taken when the library was loaded; called
// before that, or for a slot the library leaves NULL, they do nothing and
// return 0 (DDC_probeMonitor: DDC_PROBE_NO_DDC, never a working DDC).
void DDC_closeDevice(DDC_driverHeader *device);     // slot 6
int32_t DDC_probeMonitor(DDC_driverHeader *device); // slot 7
int32_t DDC_readI2CBlock(int32_t address, uint8_t *buffer, int32_t length, int32_t offset); // slot 8
int32_t DDC_parseEdidBlock(const uint8_t *block, DDC_edidSummary *summary, int32_t flags); // slot 9
int32_t DDC_entry5(int32_t a);
int32_t DDC_entry10(int32_t a);
int32_t DDC_entry11(int32_t a, int32_t b);
int32_t DDC_entry12(uint8_t a);
int32_t DDC_entry13(uint8_t a, int32_t b);
int32_t DDC_entry14(uint8_t a, int32_t b);
int32_t DDC_entry15(uint8_t a, int32_t b);
int32_t DDC_entry16(int32_t a, int32_t b, int32_t c);
int32_t DDC_entry17(uint8_t a, uint16_t b);
int32_t DDC_entry18(int32_t a, int32_t b, int32_t c);
int32_t DDC_entry19(uint8_t a);
int32_t DDC_entry20(void);
int32_t DDC_entry21(int32_t a, int32_t b, int32_t c);
int32_t DDC_entry22(int32_t a, int32_t b, int32_t c);
int32_t DDC_entry23(void);
}

#endif
