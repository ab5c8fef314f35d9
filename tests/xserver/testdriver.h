// The test driver: a screen driver on plain memory for the framework's tests.
// Its hooks record every call (a log in memory, and appended to the file
// KXTESTDRV_LOG names) and draw through the loaded ref2d_<bpp>.bpd; its
// hardware cursor records what it is given.
//
// It stands under the driver keyword "corvane" in XF86Config; its modes are
// those of the Screen section, with a dot clock of 25.175 MHz. Settings
// come from the environment:
//   KXTESTDRV_HOOKS    1 (default): drawing hooks installed; 0: none
//   KXTESTDRV_HWCURSOR 1 (default): the recording hardware cursor; 0: mi
//   KXTESTDRV_SEED     framebuffer contents at Init: random from this seed
//                      (default 0: zero)
// The simulated console's events go into the log as "console EVENT", in
// their place among the calls.
// The framebuffer is guarded: while the engine may be drawing (after a hook
// drew, before Sync) it has no access, and a CPU access then is counted as
// an unsynced access.
#ifndef KESTRIX_TEST_XSERVER_TESTDRIVER_H
#define KESTRIX_TEST_XSERVER_TESTDRIVER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "xf86.h"

namespace kxtestdrv {

void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
const std::vector<std::string> &calls();
// Takes the console's latest events into the log.
void recordConsole();

extern ScrnInfoRec infoRec;

// The framebuffer: virtual screen, then the pixmap cache.
uint8_t *framebuffer();
size_t framebufferBytes();
int cacheStart();
// CPU accesses to the framebuffer the framework made without a Sync after
// a hook drew.
int unsyncedAccesses();

// The last image, colours and position the hardware cursor got.
struct CursorRecord {
    std::vector<uint8_t> image;
    int xorigin = -1, yorigin = -1;
    int bg = -1, fg = -1;
    int x = -1, y = -1;
    bool visible = false;
};
const CursorRecord &cursor();

// The palette the screen's StoreColors loaded (8 bits a component).
const uint32_t *palette();

// The visible frame as RGB, for an image of the scan-out.
bool writeFramePng(const std::string &path);

} // namespace kxtestdrv

#endif
