// The scene runner on the test driver: scene_testdrv SCENE [server options].
// Starts the server (arguments, configuration, probe, console), runs one
// generation, runs the scene (a file, or - for standard input), then closes
// the server.
#include <stdio.h>

#include <fstream>
#include <iostream>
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
    int n = int(args.size()) - 1;
    if (!xf86StartServer(n, args.data()))
        return 1;
    if (xf86ProbeOnly)
        return 0;
    xf86InitScreens(n, args.data());

    kxscene::Runner runner;
    runner.argc = n;
    runner.argv = args.data();
    runner.png = kxtestdrv::writeFramePng;
    int status;
    if (std::string(argv[1]) == "-") {
        status = kxscene::runScene(std::cin, runner);
    } else {
        std::ifstream in(argv[1]);
        if (!in) {
            fprintf(stderr, "scene: cannot read %s\n", argv[1]);
            return 2;
        }
        status = kxscene::runScene(in, runner);
    }
    xf86CloseServer();
    kxtestdrv::recordConsole();
    if (kxtestdrv::unsyncedAccesses())
        fprintf(stderr, "scene: %d framebuffer accesses without Sync\n", kxtestdrv::unsyncedAccesses());
    return status;
}
