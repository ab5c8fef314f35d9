// What the stand-in VBE/AF driver (vbeaf.asm) keeps in its image beyond the
// header: results the tests set in the file, what its initialisation
// found, the mode set last, and the log of every call (one record per
// call: the header offset of the entry called and its arguments after the
// header, or EAX, EBX, ECX, EDX, ESI, EDI and EBP for register entries).
#ifndef KESTRIX_TEST_STANDIN_H
#define KESTRIX_TEST_STANDIN_H

#include <stdint.h>

#include <vector>

#include "kestrix/vbeaf.h"

namespace standin {

#pragma pack(push, 1)
struct Area {
    uint32_t initResult;   // InitDriver returns it
    uint32_t pnpResult;    // PlugAndPlayInit returns it
    uint32_t pendingPolls; // GetDisplayStartStatus answers 0 this many times
    uint32_t romWord;      // the first word of I/O area 0 as InitDriver read it
    uint32_t modeAtInit;   // BX of InitDriver's 4F03h
    uint32_t bpp, pitch, xres, yres; // of the mode set last
    uint32_t banked;                 // the mode set last is drawn through the banked window
    uint32_t drawBank, savedBank;    // the window's bank within a drawing call
    uint8_t unused[0x08];
    uint32_t logCount;
    uint32_t unused2;
    struct Call {
        uint32_t entry;
        uint32_t args[7];
    } log[96];
};
#pragma pack(pop)
constexpr uint32_t kAreaAt = 0x380;
static_assert(offsetof(Area, logCount) == 0x38 && offsetof(Area, log) == 0x40, "the stand-in's area");

// Entries that have no slot of their own in the 2.0 header.
constexpr uint32_t kInitDriver = 0x19C, kPlugAndPlayInit = 0x240, kSetBank10 = 0x1AC, kSupplementalA = 0x244,
                   kSupplementalB = 0x248;

inline Area &area(void *driver) { return *reinterpret_cast<Area *>(static_cast<uint8_t *>(driver) + kAreaAt); }

// The calls logged so far, of one entry or of all.
inline std::vector<Area::Call> calls(void *driver, uint32_t entry = 0)
{
    std::vector<Area::Call> out;
    Area &a = area(driver);
    for (uint32_t i = 0; i < a.logCount && i < 96; ++i)
        if (entry == 0 || a.log[i].entry == entry)
            out.push_back(a.log[i]);
    return out;
}

} // namespace standin

#endif
