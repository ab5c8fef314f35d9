// The reference rasteriser import layer: one fresh copy of ref2d_<bpp>.bpd
// per call, found under the rasteriser root's drivers/ directory, then
// ./drivers/, then the driver directory.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bpd.h"
#include "gaimport.h"
#include "pmhost.h"

namespace {

enum { PATH_SIZE = PM_LIBRARY_PATH_SIZE };

BPD_module *loadFromDriverDir(const char *fileName)
{
    char path[PATH_SIZE];
    return PATH_join(path, sizeof path, PM_getDriverDir(), fileName) ? BPD_load(path) : nullptr;
}

} // namespace

extern "C" {

REF2D_libraryExports *REF2D_loadLibrary(int32_t bitsPerPixel)
{
    // 15-bit modes draw with the 16-bit rasteriser.
    char fileName[32];
    snprintf(fileName, sizeof fileName, "ref2d_%d.bpd", bitsPerPixel == 15 ? 16 : static_cast<int>(bitsPerPixel));

    BPD_module *module = PATH_callerChoosesFiles() ? BPD_loadFromLibraryDirs(fileName) : nullptr;
    if (!module)
        module = loadFromDriverDir(fileName);
    if (!module)
        return nullptr;

    REF2D_initLibraryFunc initLibrary =
        reinterpret_cast<REF2D_initLibraryFunc>(BPD_findExport(module, "_REF2D_initLibrary"));
    if (!initLibrary)
        PM_fatalExit(REF2D_MSG_NO_ENTRY);
    REF2D_libraryExports *rasteriser = initLibrary();
    if (!rasteriser) {
        BPD_unload(module);
        return nullptr;
    }
    rasteriser->moduleHandle = module;
    return rasteriser;
}

void REF2D_unloadLibrary(REF2D_libraryExports *rasteriser)
{
    if (rasteriser)
        BPD_unload(rasteriser->moduleHandle);
}

} // extern "C"
