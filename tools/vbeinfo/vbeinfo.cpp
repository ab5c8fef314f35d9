// vbeinfo: what the VESA BIOS says about the display, through the real-mode
// services: the VBE version, the OEM string, the video memory, and one line
// per mode with its number, size, depth, memory model, window and linear
// framebuffer base.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "kestrix/vbe.h"
#include "pmhost.h"
#include "vbelist.h"

namespace {

// Function 4F00h or 4F01h into the transfer buffer; AX after the call.
uint32_t vbeCall(uint32_t function, uint32_t cx, uint32_t segment, uint32_t offset)
{
    PM_regBlock regs = {};
    regs.eax = function;
    regs.ecx = cx;
    regs.edi = offset;
    PM_segBlock segs = {};
    segs.es = static_cast<uint16_t>(segment);
    PM_realIntSeg(0x10, &regs, &regs, &segs);
    return regs.eax & 0xFFFF;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        fprintf(stderr, "usage: vbeinfo\n");
        return 2;
    }
    uint32_t length = 0, segment = 0, offset = 0;
    uint8_t *buffer = static_cast<uint8_t *>(PM_getTransferBuffer(&length, &segment, &offset));
    if (!buffer || length < sizeof(VBE_infoBlock)) {
        fprintf(stderr, "vbeinfo: no real-mode transfer buffer\n");
        return 1;
    }
    memset(buffer, 0, sizeof(VBE_infoBlock));
    memcpy(buffer, "VBE2", 4);
    uint32_t ax = vbeCall(0x4F00, 0, segment, offset);
    VBE_infoBlock controller;
    memcpy(&controller, buffer, sizeof controller);
    if (ax != 0x004F || memcmp(controller.signature, "VESA", 4) != 0) {
        fprintf(stderr, "vbeinfo: no VESA BIOS (4F00h: AX = 0x%04x)\n", ax);
        return 1;
    }
    printf("VBE version %x.%x\n", controller.version >> 8, controller.version & 0xFF);
    printf("OEM string: %s\n", VBE_realString(controller.oemString).c_str());
    printf("Memory: %u KB\n", controller.totalMemory * 64u);
    // The list may live in the buffer that 4F01h is about to overwrite.
    std::vector<uint16_t> modes = VBE_modeNumbers(controller.modeList);
    printf("Modes: %zu\n", modes.size());
    for (uint16_t mode : modes) {
        memset(buffer, 0, sizeof(VBE_modeInfo));
        ax = vbeCall(0x4F01, mode, segment, offset);
        if (ax != 0x004F) {
            printf("0x%04x 4F01h failed: AX = 0x%04x\n", mode, ax);
            continue;
        }
        VBE_modeInfo info;
        memcpy(&info, buffer, sizeof info);
        printf("%s\n", VBE_modeLine(mode, info).c_str());
    }
    return 0;
}
