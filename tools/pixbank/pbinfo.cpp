// pbinfo: what the framebuffer kit makes of a display device: it opens the
// device through pixbank.bpd and prints the VBE version, the OEM text, the
// video memory, the linear framebuffer base and the device's flags, then
// one line per mode of the kit's list as the kit's VBE layer reads it (or,
// for a device opened through its VBE/AF driver, as the kit describes it),
// each followed by the kit's own text for the mode and its highest refresh
// rate.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pbhost.h"
#include "vbelist.h"

namespace {

void usage()
{
    fprintf(stderr, "usage: pbinfo [-d DEVICE] [-a]\n");
    exit(2);
}

void printFlags(const PB_deviceState &s)
{
    const struct {
        const char *name;
        int32_t value;
    } flags[] = {
        {"nonVgaController", s.nonVgaController},   {"haveBankCode", s.haveBankCode},
        {"haveMultiBuffer", s.haveMultiBuffer},     {"haveVirtualScroll", s.haveVirtualScroll},
        {"have8BitDac", s.have8BitDac},             {"haveAccel2D", s.haveAccel2D},
        {"haveHwCursor", s.haveHwCursor},           {"haveRefreshControl", s.haveRefreshControl},
        {"haveTripleBuffer", s.haveTripleBuffer},   {"haveStereo", s.haveStereo},
        {"haveHwStereoSync", s.haveHwStereoSync},   {"haveEvcStereoSync", s.haveEvcStereoSync},
        {"blueLineSync", s.blueLineSync},           {"blueLineIndex", s.blueLineIndex},
    };
    for (const auto &flag : flags)
        printf("%s %d\n", flag.name, flag.value);
}

// The kit's view of a mode: its text (the linear framebuffer preferred)
// with the mode value a mode set takes, and the highest refresh rate GTF
// allows it where the device has refresh control.
void printKitMode(PB_libraryExports &pb, uint16_t mode)
{
    PB_modeRecord record;
    if (!pb.PB_queryMode(mode, &record)) {
        printf("  kit: not a usable graphics mode\n");
        return;
    }
    char text[160];
    int32_t value = pb.PB_modeText(text, &record, mode, 1);
    printf("  kit: 0x%04x %s\n", value, text);
    float hz;
    if (pb.PB_maxRefresh(&record, 0, &hz))
        printf("  max refresh: %.2f Hz\n", hz);
    else
        printf("  max refresh: none\n");
}

} // namespace

int main(int argc, char **argv)
{
    int device = 0, allowAccel = 0, option;
    while ((option = getopt(argc, argv, "d:a")) != -1) {
        if (option == 'a') {
            allowAccel = 1;
            continue;
        }
        char *end = nullptr;
        if (option != 'd' || (device = static_cast<int>(strtol(optarg, &end, 10)), *end != 0))
            usage();
    }
    if (optind != argc)
        usage();

    PBHOST_kit kit = PBHOST_init(&PM_serviceTable);
    PB_libraryExports &pb = *kit.exports;
    PB_deviceState *state = pb.PB_openDevice(allowAccel, device, nullptr);
    if (!state) {
        fprintf(stderr, "pbinfo: device %d has no VESA BIOS the kit can open\n", device);
        return 1;
    }
    printf("VBE version %x.%x\n", state->vbeVersion >> 8, state->vbeVersion & 0xFF);
    printf("OEM text: %s\n", state->oemText);
    printf("Memory: %d KB\n", state->memoryKB);
    printf("Linear framebuffer: 0x%08x\n", state->linearFrameBase);
    printFlags(*state);
    int count = 0;
    while (state->modeNumbers[count] != 0xFFFF)
        ++count;
    printf("Modes: %d\n", count);
    for (int i = 0; i < count; ++i) {
        uint16_t mode = state->modeNumbers[i];
        // A device opened through its VBE/AF driver: the driver's mode
        // information, as the kit describes the mode.
        if (state->activeDriver) {
            PB_modeRecord record;
            if (!pb.PB_queryMode(mode, &record)) {
                printf("0x%04x not usable\n", mode);
                continue;
            }
            printf("0x%04x %ux%u %u bpp, %u bytes per line, %u pages, attributes 0x%04x\n", mode,
                   record.xResolution, record.yResolution, record.bitsPerPixel, record.bytesPerLine, record.pages,
                   record.attributes);
            printKitMode(pb, mode);
            continue;
        }
        VBE_modeInfo info;
        if (!pb.VBE_readModeInfo(mode, &info)) {
            printf("0x%04x 4F01h failed\n", mode);
            continue;
        }
        printf("%s\n", VBE_modeLine(mode, info).c_str());
        printKitMode(pb, mode);
    }
    return 0;
}
