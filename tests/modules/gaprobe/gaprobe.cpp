// A device driver module for graphics.bpd's tests. _GA_initDriver keeps what
// it is given and fills a header that asks for windows at the device's BARs;
// InitHardware records the loader fields as it finds them and marks the
// windows through their maps.
#include "gaprobe.h"
#include "klibc.h"

namespace {

GA_deviceHeader header;
GAPROBE_record record;

// Reads the copy in record.pci, so the device record must have been copied before the header is
// filled. BAR n lies at 0x15 + 4 * n, so BAR1 is at 0x19, and the low four flag bits are masked
// off.
uint32_t bar(int index)
{
    uint32_t value;
    memcpy(&value, reinterpret_cast<const uint8_t *>(&record.pci) + 0x15 + 4 * index, 4);
    return value & 0xFFFFFFF0u;
}

// The C library as graphics.bpd hands it on: a file in the configuration
// directory written, sought and read back, and a heap block.
void useTheCLibrary()
{
    char path[300];
    // No separator is put between the two parts, so the directory must end in its own. At most 255
    // characters plus the file name fit in the 300 bytes.
    snprintf(path, sizeof path, "%s%s", record.configDir, GAPROBE_FILE);
    // Set before the file is touched, so a failed open or seek leaves -1. On success the byte at
    // offset 6 of the text is the character 1, which is 49.
    record.fileByte = -1;
    if (FILE *f = fopen(path, "wb")) {
        fputs(GAPROBE_FILE_TEXT, f);
        fclose(f);
    }
    if (FILE *f = fopen(path, "rb")) {
        if (fseek(f, 6, SEEK_SET) == 0)
            record.fileByte = fgetc(f);
        fclose(f);
    }
    char *block = static_cast<char *>(malloc(64));
    // The block is tested before it is written, so a failed malloc records 0, and free accepts the
    // null pointer.
    record.heapWorked = block && (strcpy(block, "heap"), strcmp(block, "heap") == 0);
    free(block);
}

int32_t initHardware(void)
{
    useTheCLibrary();
    ++record.initHardwareCalls;
    // Copied before the marks are written, so a test sees the map fields and the rest of the
    // header as the host left them.
    memcpy(&record.atInitHardware, &header, sizeof header);
    // The list holds a -1 after the last rate: one entry more than asked.
    for (int32_t &rate : record.initRates)
        rate = 0x55;
    record.listRefreshResult = record.timing->ListRefreshRates(640, 480, &record.monitor, GAPROBE_INIT_CLOCK,
                                                               GAPROBE_INIT_RATES, record.initRates);
    record.rateWritten = record.initRates[0] != 0x55;
    memset(&record.initTiming, 0, sizeof record.initTiming);
    record.findTimingResult =
        record.timing->FindTiming(640, 480, 60, &record.monitor, GAPROBE_INIT_CLOCK, &record.initTiming);
    // A map that is zero means there is no window to mark. The volatile access keeps the compiler
    // from dropping a store that nothing here reads back.
    if (header.linearMap)
        *reinterpret_cast<volatile uint32_t *>(header.linearMap) = GAPROBE_LINEAR_MARK;
    if (header.registerMap)
        *reinterpret_cast<volatile uint32_t *>(header.registerMap) = GAPROBE_REGISTER_MARK;
    uint8_t revision = record.pci.revision;
    // Revision 0x13 answers 3, while 0x10 and below answer 0. The answer is formed last, so the
    // record and the marks are complete even when it is not 0.
    return revision > GAPROBE_REV_HARDWARE ? revision - GAPROBE_REV_HARDWARE : 0;
}

// Null selects the driver's own copy of the monitor, which lets a test call the services without
// having a monitor record.
const DBX_monitorRecord *monitorOr(const DBX_monitorRecord *monitor) { return monitor ? monitor : &record.monitor; }

int32_t listRefreshRates(int32_t x, int32_t y, const DBX_monitorRecord *monitor, uint32_t maxPixelClock,
                         int32_t maxCount, int32_t *rates)
{
    return record.timing->ListRefreshRates(x, y, monitorOr(monitor), maxPixelClock, maxCount, rates);
}

int32_t findTiming(int32_t x, int32_t y, int32_t refresh, const DBX_monitorRecord *monitor, uint32_t maxPixelClock,
                   DBX_crtcRecord *timing)
{
    return record.timing->FindTiming(x, y, refresh, monitorOr(monitor), maxPixelClock, timing);
}

GAPROBE_timingCalls timingCalls = {
    listRefreshRates, // ListRefreshRates
    findTiming,       // FindTiming
};

void *getFunctionGroup(uint32_t group, int32_t)
{
    switch (group) {
    case GAPROBE_RECORD_GROUP: return &record;
    case GAPROBE_TIMING_GROUP: return &timingCalls;
    default: return nullptr;
    }
}

} // namespace

extern "C" GA_deviceHeader *_GA_initDriver(const char *configDir, uint32_t unusedWord, const PCI_deviceRecord *pci,
                                           const DBX_monitorRecord *monitor, const GA_hostImports *imports,
                                           const GA_timingServices *timing, uint32_t value)
{
    ++record.initDriverCalls;
    // One byte less than the buffer is copied. The record is static and thus starts as zeros, so
    // the last byte stays 0 and ends a path that was cut.
    strncpy(record.configDir, configDir ? configDir : "", sizeof record.configDir - 1);
    record.unusedWord = unusedWord;
    memcpy(&record.pci, pci, sizeof record.pci);
    memcpy(&record.monitor, monitor, sizeof record.monitor);
    // Both tables are kept by address and the timing table is called later, so they must stay
    // valid after this function returns.
    record.imports = imports;
    record.timing = timing;
    record.value = value;
    record.importsSize = imports->structSize;
    record.timingSize = timing->structSize;
    // The refusal comes after the recording, so the arguments are kept in the record, but the
    // header is left untouched.
    if (record.pci.revision == GAPROBE_REV_REFUSE)
        return nullptr;

    // Clearing also sets linearMap and registerMap to zero, so initHardware writes only through
    // maps filled in after this call.
    memset(&header, 0, sizeof header);
    memcpy(header.signature, "GRAPHICS", 8);
    header.interfaceVersion = 0x100;
    strcpy(header.vendorName, "Kestrix test probe");
    header.textWindowSize = 64;
    header.textWindowBase = 0xB0000;
    header.bankWindowSize = 64;
    header.bankWindowBase = 0xA0000;
    header.linearSize = GAPROBE_LINEAR_KB;
    header.linearBase = bar(0);
    header.registerBase = bar(1);
    // A zero BAR1 gives length 0, so no register window is asked for.
    header.registerLength = bar(1) ? GAPROBE_REGISTER_LENGTH : 0;
    header.InitHardware = initHardware;
    header.GetFunctionGroup = getFunctionGroup;
    return &header;
}
