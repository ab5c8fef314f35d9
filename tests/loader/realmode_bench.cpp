// The cost of a real-mode BIOS call under the emulator: function 4F00h of
// the simulated standard VGA's video BIOS through PM_realIntSeg, timed over
// many calls. Prints microseconds and instructions a call and the ratio to
// the target of 200 us a call (below 1 meets it).
//   realmode_bench [-n calls] [-r rounds]
// -n calls a round (1000 by default), -r the best of that many rounds (5).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "kxsim/machine.h"
#include "realmode.h"

namespace {

const double TARGET_US = 200;

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    int calls = 1000, rounds = 5;
    for (int opt; (opt = getopt(argc, argv, "n:r:")) != -1;) {
        if (opt == 'n')
            calls = atoi(optarg);
        else if (opt == 'r')
            rounds = atoi(optarg);
        else {
            fprintf(stderr, "usage: realmode_bench [-n calls] [-r rounds]\n");
            return 2;
        }
    }
    if (calls < 1 || rounds < 1) {
        fprintf(stderr, "realmode_bench: calls and rounds must be at least 1\n");
        return 2;
    }
    kxsim::configureFile(KX_SOURCE_DIR "/tests/sim/machines/stdvga.txt");
    PM_init();
    uint32_t length = 0, segment = 0, offset = 0;
    uint8_t *buffer = static_cast<uint8_t *>(PM_getTransferBuffer(&length, &segment, &offset));
    auto call = [&] {
        memcpy(buffer, "VBE2", 4);
        PM_regBlock regs = {};
        regs.eax = 0x4F00;
        regs.edi = offset;
        PM_segBlock segs = {};
        segs.es = static_cast<uint16_t>(segment);
        return PM_realIntSeg(0x10, &regs, &regs, &segs) & 0xFFFF;
    };
    if (call() != 0x004F) {
        fprintf(stderr, "realmode_bench: 4F00h failed\n");
        return 1;
    }
    double best = 1e30;
    uint64_t instructions = 0;
    for (int r = 0; r < rounds; r++) {
        uint64_t before = PM_emulatedInstructions();
        double start = now();
        for (int i = 0; i < calls; i++)
            call();
        double seconds = now() - start;
        instructions = (PM_emulatedInstructions() - before) / calls;
        if (seconds < best)
            best = seconds;
    }
    double us = best * 1e6 / calls;
    printf("4F00h through the emulator: %.1f us a call, %llu instructions a call, %.2f ns an instruction\n", us,
           static_cast<unsigned long long>(instructions), us * 1000 / (instructions ? instructions : 1));
    printf("ratio to the target of %.0f us a call: %.2f\n", TARGET_US, us / TARGET_US);
    return 0;
}
