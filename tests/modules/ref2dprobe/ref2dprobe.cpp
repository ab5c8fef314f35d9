// A test rasteriser: its table answers only with the name it was built
// under, so a test can tell which file of the search order was loaded.
#include "kestrix/ref2d.h"
#include "klibc.h"
#include "ref2dprobe.h"

#ifndef REF2DPROBE_NULL
#define REF2DPROBE_NULL 0
#endif

namespace {

void *getFunctionGroup(uint32_t group)
{
    return group == REF2DPROBE_NAME_GROUP ? const_cast<char *>(REF2DPROBE_NAME) : nullptr;
}

int32_t initRasteriser(const GA_drawTarget *, void *, int32_t, GA_accessFunc, GA_accessFunc) { return 0; }

REF2D_libraryExports table = {
    nullptr,          // 0: moduleHandle, the host's
    getFunctionGroup, // 4: GetFunctionGroup
    initRasteriser,   // 8: InitRasteriser
};

} // namespace

extern "C" REF2D_libraryExports *_REF2D_initLibrary(void)
{
    return REF2DPROBE_NULL ? nullptr : &table;
}
