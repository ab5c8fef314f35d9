// The scene runner linked with the display driver, on the simulated PC in
// its own process: KESTRIX_PATH=DIR xscene MACHINE SCENE [xkestrix options].
// Builds the machine of the description file, starts the server (arguments,
// configuration, probe, console), runs one generation, runs the scene, and
// closes the server. "png FILE" writes the simulated ViRGE's scan-out (with
// its hardware cursor), the picture a monitor on the card would show; on a
// machine without a ViRGE (the test device) it writes the visible frame as
// the server holds it, each pixel through the installed colormap.
#include <stdio.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "kxsim/machine.h"
#include "kxsim/virge.h"
#include "kxsim/vgascan.h"
#include "kxsim/virgedisplay.h"
#include "scene.h"
#include "xf86.h"
#include "xf86priv.h"

namespace {

bool framePng(const std::string &path)
{
    ScreenPtr s = xf86NumScreens ? xf86ScreenList[0] : nullptr;
    ScrnInfoPtr scrn = s ? xf86ScrnOf(s) : nullptr;
    Colormap id;
    if (!scrn || !scrn->modes || s->ListInstalledColormaps(s, &id) < 1)
        return false;
    auto pmap = static_cast<ColormapPtr>(LookupIDByType(id, RT_COLORMAP));
    if (!pmap)
        return false;
    xf86SyncForCPU();
    PixmapPtr pix = xf86GetScreenPixmap(s);
    const int bytes = xf86BytesPerPixel(pix->drawable.bitsPerPixel);
    const unsigned width = unsigned(scrn->modes->HDisplay), height = unsigned(scrn->modes->VDisplay);
    std::vector<uint8_t> rgb;
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *line = static_cast<const uint8_t *>(pix->devPrivate.ptr) +
                              size_t(scrn->frameY0 + int(y)) * size_t(pix->devKind) + size_t(scrn->frameX0) * size_t(bytes);
        for (unsigned x = 0; x < width; ++x) {
            Pixel p = 0;
            for (int b = 0; b < bytes; ++b)
                p |= Pixel(line[x * unsigned(bytes) + unsigned(b)]) << (8 * b);
            xrgb c;
            QueryColors(pmap, 1, &p, &c);
            rgb.insert(rgb.end(), {uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)});
        }
    }
    return kxsim::vgaWritePng(path, rgb, width, height);
}

bool scanOutPng(const std::string &path)
{
    for (const auto &device : kxsim::machine().devices())
        if (auto *card = dynamic_cast<kxsim::Virge *>(device.get()))
            if (kxsim::VirgeDisplay *display = kxsim::VirgeDisplay::of(*card))
                return display->writePng(path);
    return framePng(path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s MACHINE SCENE [xkestrix options]\n", argv[0]);
        return 2;
    }
    std::ifstream machineFile(argv[1]);
    if (!machineFile) {
        fprintf(stderr, "xscene: cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream machine;
    machine << machineFile.rdbuf();
    kxsim::configure(machine.str());

    std::vector<char *> args = {argv[0]};
    for (int i = 3; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return kxscene::runServerScene(argv[2], args, scanOutPng);
}
