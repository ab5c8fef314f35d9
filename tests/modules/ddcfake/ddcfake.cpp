// A fake DDC library: a table of DDCFAKE_SIZE bytes whose slots report what
// _DDC_initLibrary received and how they were called, for the import
// layer's tests.
#include "ddcfake.h"
#include "kestrix/ddclib.h"
#include "kestrix/pm.h"
#include "klibc.h"

#ifndef DDCFAKE_NULL
// Set to nonzero by the build, this makes _DDC_initLibrary answer NULL. What the host passed is
// recorded before that, so a test can still read it.
#define DDCFAKE_NULL 0
#endif
#ifndef DDCFAKE_HOLES
// Nonzero leaves a table with just its size and OpenDevice filled in; the other slots stay NULL.
#define DDCFAKE_HOLES 0
#endif

namespace {

// Nothing resets this between calls: both call counters run on over repeated initialisation.
DDCFAKE_report report;

// The table as the library hands it out, with room behind the 100 bytes
// for the larger sizes; those words are no function at all.
struct Table {
    DDC_libraryExports exports;
    // Eight words are 32 bytes, so DDCFAKE_SIZE may go up to 100 + 32 = 132 before a host copying
    // that many bytes reads past the table.
    uint32_t beyond[8];
};
Table table;

// Arguments a slot doesn't pass are stored as 0, so none linger from the call before. Slot 7
// answers 1000 + 7 = 1007.
int32_t record(int32_t slot, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0)
{
    ++report.calls;
    report.lastSlot = slot;
    report.args[0] = a;
    report.args[1] = b;
    report.args[2] = c;
    report.args[3] = d;
    return DDCFAKE_RESULT_BASE + slot;
}

uint32_t word(const void *p) { return reinterpret_cast<uint32_t>(p); }
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }

// Put in place of slots of every signature, so it takes no arguments and reports them all as 0.
int32_t edited(void) { return record(DDCFAKE_EDITED_SLOT); }
void editTable();

int32_t errorCode(void) { return record(0); }
const char *errorText(int32_t a)
{
    record(1, word(a));
    return "fake";
}
int32_t reservedEntry(int32_t a) { return record(2, word(a)); }
int32_t deviceCount(void)
{
    // Changes the library's table but not the running call, which is still recorded as slot 3; the
    // next call made through that table lands in edited.
    editTable();
    return record(3);
}
DDC_driverHeader *openDevice(int32_t index)
{
    record(4, word(index));
    // The report's address merely serves as a recognisable handle: closeDevice and probeMonitor
    // record it without reading through it.
    return index == 0 ? reinterpret_cast<DDC_driverHeader *>(&report) : nullptr;
}
int32_t entry5(int32_t a) { return record(5, word(a)); }
void closeDevice(DDC_driverHeader *h) { record(6, word(h)); }
int32_t probeMonitor(DDC_driverHeader *h) { return record(7, word(h)); }
int32_t readI2CBlock(int32_t address, uint8_t *buffer, int32_t length, int32_t offset)
{
    return record(8, word(address), word(buffer), word(length), word(offset));
}
int32_t parseEdidBlock(const uint8_t *block, DDC_edidSummary *summary, int32_t flags)
{
    return record(9, word(block), word(summary), word(flags));
}
int32_t entry10(int32_t a) { return record(10, word(a)); }
int32_t entry11(int32_t a, int32_t b) { return record(11, word(a), word(b)); }
// Byte arguments are recorded zero-extended, so 0xFF shows up as 255 and not as a negative word.
int32_t entry12(uint8_t a) { return record(12, a); }
int32_t entry13(uint8_t a, int32_t b) { return record(13, a, word(b)); }
int32_t entry14(uint8_t a, int32_t b) { return record(14, a, word(b)); }
int32_t entry15(uint8_t a, int32_t b) { return record(15, a, word(b)); }
int32_t entry16(int32_t a, int32_t b, int32_t c) { return record(16, word(a), word(b), word(c)); }
int32_t entry17(uint8_t a, uint16_t b) { return record(17, a, b); }
int32_t entry18(int32_t a, int32_t b, int32_t c) { return record(18, word(a), word(b), word(c)); }
int32_t entry19(uint8_t a) { return record(19, a); }
int32_t entry20(void) { return record(20); }
int32_t entry21(int32_t a, int32_t b, int32_t c) { return record(21, word(a), word(b), word(c)); }
int32_t entry22(int32_t a, int32_t b, int32_t c) { return record(22, word(a), word(b), word(c)); }
int32_t entry23(void) { return record(23); }

void fillTable()
{
    // Runs at every successful initialisation, and in a table without holes that also undoes an
    // earlier editTable.
    DDC_libraryExports &t = table.exports;
    t.structSize = DDCFAKE_SIZE;
    t.OpenDevice = openDevice;
    if (DDCFAKE_HOLES)
        return;
    t.ErrorCode = errorCode;
    t.ErrorText = errorText;
    t.ReservedEntry = reservedEntry;
    t.DeviceCount = deviceCount;
    t.Entry5 = entry5;
    t.CloseDevice = closeDevice;
    t.ProbeMonitor = probeMonitor;
    t.ReadI2CBlock = readI2CBlock;
    t.ParseEdidBlock = parseEdidBlock;
    t.Entry10 = entry10;
    t.Entry11 = entry11;
    t.Entry12 = entry12;
    t.Entry13 = entry13;
    t.Entry14 = entry14;
    t.Entry15 = entry15;
    t.Entry16 = entry16;
    t.Entry17 = entry17;
    t.Entry18 = entry18;
    t.Entry19 = entry19;
    t.Entry20 = entry20;
    t.Entry21 = entry21;
    t.Entry22 = entry22;
    t.Entry23 = entry23;
    for (uint32_t &w : table.beyond)
        w = 0xDEADBEEFu;
}

// Every slot of the library's own table, after the host copied it.
void editTable()
{
    typedef int32_t (*AnySlot)(void);
    // Indexes the members as an array from ErrorCode on, which needs them to lie back to back
    // behind structSize, in slot order.
    AnySlot *slots = reinterpret_cast<AnySlot *>(&table.exports.ErrorCode);
    for (uint32_t i = 0; i < DDC_LIBRARY_SLOTS; ++i)
        slots[i] = edited;
}

void copyText(char *to, const char *from, size_t size)
{
    // strncpy fills the rest of the buffer with zeros, so a shorter path leaves nothing of a
    // longer one before it. Paths are cut at 511 characters.
    strncpy(to, from ? from : "(null)", size - 1);
    to[size - 1] = 0;
}

} // namespace

extern "C" DDC_libraryExports *_DDC_initLibrary(const char *configDir, const char *modulePath,
                                                 const PM_serviceTable *services, const BPD_importTable *imports)
{
    ++report.initCalls;
    report.services = services;
    report.imports = imports;
    // A missing table is reported as size 0, which keeps the NULL case from being dereferenced.
    report.importsSize = imports ? imports->structSize : 0;
    report.servicesSize = services ? services->structSize : 0;
    report.keptConfigDir = configDir;
    report.keptModulePath = modulePath;
    copyText(report.configDir, configDir, sizeof report.configDir);
    copyText(report.modulePath, modulePath, sizeof report.modulePath);
    if (DDCFAKE_NULL)
        return nullptr;
    fillTable();
    return &table.exports;
}
