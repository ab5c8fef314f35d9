// The scene runner linked with the display driver, on the simulated PC in
// its own process: KESTRIX_PATH=DIR xscene MACHINE SCENE [xkestrix options].
// Builds the machine of the description file, starts the server (arguments,
// configuration, probe, console), runs one generation, runs the scene, and
// closes the server. "png FILE" writes the simulated ViRGE's scan-out (with
// its hardware cursor), the picture a monitor on the card would show.
#include <stdio.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "kxsim/machine.h"
#include "kxsim/virge.h"
#include "kxsim/virgedisplay.h"
#include "scene.h"
#include "xf86.h"

namespace {

bool scanOutPng(const std::string &path)
{
    for (const auto &device : kxsim::machine().devices())
        if (auto *card = dynamic_cast<kxsim::Virge *>(device.get()))
            if (kxsim::VirgeDisplay *display = kxsim::VirgeDisplay::of(*card))
                return display->writePng(path);
    return false;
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
