// The scene runner on the test driver: scene_testdrv SCENE [server options].
// Starts the server (arguments, configuration, probe, console), runs one
// generation, runs the scene (a file, or - for standard input), then closes
// the server.
#include <stdio.h>

#include <vector>

#include "scene.h"
#include "testdriver.h"
#include "xf86.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s SCENE [server options]\n", argv[0]);
        return 2;
    }
    std::vector<char *> args = {argv[0]};
    for (int i = 2; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    int status = kxscene::runServerScene(argv[1], args, kxtestdrv::writeFramePng);
    if (xf86ProbeOnly || status == 1)
        return status;
    kxtestdrv::recordConsole();
    if (kxtestdrv::unsyncedAccesses())
        fprintf(stderr, "scene: %d framebuffer accesses without Sync\n", kxtestdrv::unsyncedAccesses());
    return status;
}
