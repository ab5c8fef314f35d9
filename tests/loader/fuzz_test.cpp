// Random damage to a real module image: the loader loads or fails cleanly,
// never faults and leaves nothing allocated. The image's _InitLibC export is
// renamed first, so that the loader runs every step up to the entry lookup
// while no module code runs: whatever goes wrong is the loader's own doing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "alloccount.h"
#include "image.h"

using namespace kxtest;

namespace {

const int FAULT = 70;
const int LEAK = 71;

void onFault(int, siginfo_t *, void *context)
{
    uint32_t eip = static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_EIP];
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(eip), &info) && (info.dli_sname || info.dli_fname)) {
        // Say where, for the failure message (async-signal-safe writes only).
        const char *where = info.dli_sname ? info.dli_sname : info.dli_fname;
        write(2, "fault in ", 9);
        write(2, where, strlen(where));
        write(2, "\n", 1);
    }
    _exit(FAULT);
}

// Loads the image in a child; returns the loader's error code, or FAULT or
// LEAK.
int tryInChild(const std::vector<uint8_t> &image)
{
    pid_t pid = fork();
    if (pid == 0) {
        static uint8_t altStack[65536];
        stack_t ss = {};
        ss.ss_sp = altStack;
        ss.ss_size = sizeof altStack;
        sigaltstack(&ss, nullptr);
        struct sigaction sa = {};
        sa.sa_sigaction = onFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGALRM, SIGABRT})
            sigaction(sig, &sa, nullptr);
        alarm(600); // a hang is a fault; a load slowed by a busy machine is not
        long before = kxOutstandingAllocations();
        BPD_module *m = loadBytes(image);
        int result = BPD_lastError();
        BPD_unload(m);
        _exit(kxOutstandingAllocations() != before ? LEAK : result);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

} // namespace

TEST(FuzzImage, RandomMutationsLoadOrFailCleanly)
{
    std::vector<uint8_t> good = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(good, pe));
    const char entry[] = "_InitLibC";
    auto name = std::search(good.begin(), good.end(), entry, entry + sizeof entry);
    ASSERT_NE(name, good.end());
    name[1] = 'X';
    ASSERT_EQ(tryInChild(good), BPD_ERR_INITLIBC) << "the undamaged image passes every check";

    // Mutations fall where the loader reads: the headers and section table,
    // the export region and the relocation data.
    std::vector<std::pair<uint32_t, uint32_t>> regions = {{0, pe.sectionTable + 40 * 5}};
    for (const char *section : {".edata", ".reloc"})
        regions.push_back({pe.section(section)->filePos, pe.section(section)->rawSize});
    std::mt19937 random(20261226);
    int counts[256] = {};
    const int attempts = 3000;
    for (int i = 0; i < attempts; ++i) {
        std::vector<uint8_t> image = good;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            auto region = regions[random() % regions.size()];
            uint32_t at = region.first + random() % region.second;
            switch (random() % 3) {
            case 0: image[at] = static_cast<uint8_t>(random()); break;
            case 1: image[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            default:
                if (at + 4 <= image.size())
                    put32(image, at, random() % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(random()));
            }
        }
        if (random() % 8 == 0)
            image.resize(random() % image.size() + 1);
        int result = tryInChild(image);
        ASSERT_NE(result, FAULT) << "attempt " << i << ": the loader faulted";
        ASSERT_NE(result, LEAK) << "attempt " << i << ": a failed load left an allocation behind";
        ASSERT_TRUE(result == BPD_ERR_NOMEM || result == BPD_ERR_FORMAT || result == BPD_ERR_INITLIBC)
            << "attempt " << i << ": unexpected outcome " << result;
        counts[result]++;
    }
    // The mix shows the mutations reached the checks: many fail on format,
    // and many pass them all.
    EXPECT_GT(counts[BPD_ERR_FORMAT], attempts / 4);
    EXPECT_GT(counts[BPD_ERR_INITLIBC], attempts / 20);
    printf("format %d, passed every check %d, no memory %d\n", counts[BPD_ERR_FORMAT], counts[BPD_ERR_INITLIBC],
           counts[BPD_ERR_NOMEM]);
}
