// The test driver: a screen driver on plain memory for the framework's tests.
// Its hooks record every call (a log in memory, and appended to the file
// KXTESTDRV_LOG names) and draw through the loaded ref2d_<bpp>.bpd; its
// hardware cursor records what it is given.
//
// Settings come from the environment, read at Probe:
//   KXTESTDRV_HOOKS    1 (default): drawing hooks installed; 0: none
//   KXTESTDRV_HWCURSOR 1 (default): the recording hardware cursor; 0: mi
//   KXTESTDRV_SEED     framebuffer contents at Init: random from this seed
//                      (default 0: zero)
//   KXTESTDRV_VIRTUAL  WxH of the virtual screen (default 200x150)
//   KXTESTDRV_MODES    WxH,WxH... the mode ring (default 200x150,160x120)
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
