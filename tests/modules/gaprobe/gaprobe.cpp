// A device driver module for graphics.bpd's tests. _GA_initDriver keeps what
// it is given and fills a header that asks for windows at the device's BARs;
// InitHardware records the loader fields as it finds them and marks the
// windows through their maps.
#include "gaprobe.h"
#include "klibc.h"

namespace {

GA_deviceHeader header;
GAPROBE_record record;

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
    snprintf(path, sizeof path, "%s%s", record.configDir, GAPROBE_FILE);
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
    record.heapWorked = block && (strcpy(block, "heap"), strcmp(block, "heap") == 0);
    free(block);
}

int32_t initHardware(void)
{
    useTheCLibrary();
    ++record.initHardwareCalls;
    memcpy(&record.atInitHardware, &header, sizeof header);
    int32_t rates[4] = {0x55, 0x55, 0x55, 0x55};
    record.listRefreshResult = record.timing->ListRefreshRates(640, 480, &record.monitor, 100000000, 4, rates);
    record.rateWritten = rates[0] != 0x55;
    DBX_crtcRecord crtc;
    memset(&crtc, 0, sizeof crtc);
    record.findTimingResult = record.timing->FindTiming(640, 480, 60, &record.monitor, 100000000, &crtc);
    if (header.linearMap)
        *reinterpret_cast<volatile uint32_t *>(header.linearMap) = GAPROBE_LINEAR_MARK;
    if (header.registerMap)
        *reinterpret_cast<volatile uint32_t *>(header.registerMap) = GAPROBE_REGISTER_MARK;
    uint8_t revision = record.pci.revision;
    return revision > GAPROBE_REV_HARDWARE ? revision - GAPROBE_REV_HARDWARE : 0;
}

void *getFunctionGroup(uint32_t group, int32_t)
{
    return group == GAPROBE_RECORD_GROUP ? &record : nullptr;
}

} // namespace

extern "C" GA_deviceHeader *_GA_initDriver(const char *configDir, uint32_t unusedWord, const PCI_deviceRecord *pci,
                                           const DBX_monitorRecord *monitor, const GA_hostImports *imports,
                                           const GA_timingServices *timing, uint32_t value)
{
    ++record.initDriverCalls;
    strncpy(record.configDir, configDir ? configDir : "", sizeof record.configDir - 1);
    record.unusedWord = unusedWord;
    memcpy(&record.pci, pci, sizeof record.pci);
    memcpy(&record.monitor, monitor, sizeof record.monitor);
    record.imports = imports;
    record.timing = timing;
    record.value = value;
    record.importsSize = imports->structSize;
    record.timingSize = timing->structSize;
    if (record.pci.revision == GAPROBE_REV_REFUSE)
        return nullptr;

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
    header.registerLength = bar(1) ? GAPROBE_REGISTER_LENGTH : 0;
    header.InitHardware = initHardware;
    header.GetFunctionGroup = getFunctionGroup;
    return &header;
}
