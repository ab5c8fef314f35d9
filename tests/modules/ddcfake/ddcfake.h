// What the fake DDC libraries report, shared with their tests.
#ifndef KESTRIX_TEST_DDCFAKE_H
#define KESTRIX_TEST_DDCFAKE_H

#include <stdint.h>

// OpenDevice(0) answers the address of the fake's DDCFAKE_report (the
// header a host gets is the report); any other index gives NULL. Every slot
// from 2 on records its number and its arguments there and answers
// DDCFAKE_RESULT_BASE plus its number (CloseDevice answers nothing).
// DeviceCount also rewrites every slot of the fake's own table, so that a
// host that called through the library's table rather than its copy would
// reach DDCFAKE_EDITED_SLOT.
enum {
    DDCFAKE_RESULT_BASE = 1000,
    DDCFAKE_EDITED_SLOT = 99,
    DDCFAKE_TEXT_SIZE = 512
};

typedef struct DDCFAKE_report {
    int32_t initCalls;
    const void *services;
    const void *imports;
    uint32_t importsSize;
    uint32_t servicesSize;
    char configDir[DDCFAKE_TEXT_SIZE];  // copies of the two paths as received
    char modulePath[DDCFAKE_TEXT_SIZE];
    const char *keptConfigDir; // the paths themselves, which a library may keep
    const char *keptModulePath;
    int32_t calls;    // slot calls so far
    int32_t lastSlot; // the slot called last
    uint32_t args[4]; // its arguments, as 32-bit words (unused ones 0)
} DDCFAKE_report;

#endif
