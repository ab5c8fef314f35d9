// The state of a test DDC module without a monitor, as its header's caller
// finds it: the header first, then the levels of the two lines after every
// move the library made on them.
#ifndef KESTRIX_TEST_DDCFLOAT_H
#define KESTRIX_TEST_DDCFLOAT_H

#include <stdint.h>

#include "kestrix/ddc.h"

enum {
    DDCFLOAT_TRACE_SIZE = 4096,
    DDCFLOAT_SCL = 1, // bits of a trace entry: the levels on the wires
    DDCFLOAT_SDA = 2
};

#pragma pack(push, 1)
typedef struct DDCFLOAT_device {
    DDC_driverHeader header;
    uint32_t opens, closes; // OpenI2CPort and CloseI2CPort calls
    uint32_t moves;         // entries in trace (moves past the end are counted, not kept)
    uint8_t trace[DDCFLOAT_TRACE_SIZE];
} DDCFLOAT_device;
#pragma pack(pop)

#endif
