// The portability services on the simulated PC: the memory layout of
// PM_init, physical mappings, the real-mode arena, directories and names,
// memory information, the service table and the fatal exits.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "image.h"
#include "kxsim/machine.h"
#include "pmhost.h"

using kxsim::machine;

namespace {

// A mapping of /proc/self/maps: its length, or 0 when none starts there.
uint32_t mappingAt(const void *start, std::string *name = nullptr)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from, to;
        // A line of the table starts with the range in hexadecimal, end exclusive, so to - from is
        // the length. The start must match exactly: an address in the middle of a mapping gives 0.
        if (sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && from == reinterpret_cast<uintptr_t>(start)) {
            // The caller gets the whole line, so it can search it for the permissions and the path
            // as well.
            if (name)
                *name = line;
            return static_cast<uint32_t>(to - from);
        }
    }
    return 0;
}

// The table has one line per mapping, so comparing the counts before and after a call shows
// whether the call added a mapping.
size_t mappingCount()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    size_t n = 0;
    while (std::getline(maps, line))
        ++n;
    return n;
}

using kxtest::ChildRun;
using kxtest::runProgram;

// For calls that end the process or change its user id, working directory or environment: the
// effects stay in the child, and the test compares its exit status and output.
template <typename F> ChildRun inChild(F fn) { return kxtest::runInChild(fn); }

// --- PM_init and the memory layout ---

TEST(PmInit, LaysOutTheFirstMegabyteOnce)
{
    // The first call puts the layout in place before the count is taken, so the comparison
    // measures the second call alone.
    PM_init();
    size_t mappings = mappingCount();
    PM_init();
    EXPECT_EQ(mappingCount(), mappings) << "a second PM_init maps nothing";

    std::string arena, video;
    // The arena is 64 KB, 0x10000 to 0x1FFFF. It is private and executable, because real-mode code
    // such as the return stub lies in it.
    EXPECT_EQ(mappingAt(reinterpret_cast<void *>(0x10000), &arena), 0x10000u);
    EXPECT_NE(arena.find("rwxp"), std::string::npos) << arena;
    EXPECT_NE(arena.find("/dev/zero"), std::string::npos) << arena;
    // 0xA0000 + 0x60000 = 0x100000: one shared mapping covers video memory and ROM up to the end
    // of the first megabyte.
    EXPECT_EQ(mappingAt(reinterpret_cast<void *>(0xA0000), &video), 0x60000u);
    EXPECT_NE(video.find("rw-s"), std::string::npos) << video;
    // Page 0 is refused here: the vector table lives in a private copy.
    EXPECT_EQ(mappingAt(nullptr), 0u);
    EXPECT_NE(PM_lowMemory(), nullptr);
}

// The test makes no PM_init call of its own; the allocation has to lead to the same layout. The
// arena must be empty of other blocks for the address below to hold.
TEST(PmInit, AServiceCalledFirstRunsIt)
{
    uint32_t seg = 0, off = 0;
    void *p = PM_allocRealBlock(100, &seg, &off);
    EXPECT_EQ(mappingAt(reinterpret_cast<void *>(0xA0000)), 0x60000u);
    // 0x10000 + 0x1000 bytes of stack + 0x10 bytes for the stub = 0x11010.
    EXPECT_EQ(p, reinterpret_cast<void *>(0x11010)) << "the stack and the stub come first";
    PM_freeRealBlock(p);
}

TEST(PmInit, RealModeStackStubAndVm86State)
{
    PM_init();
    // The stack runs from 1000:0000 up to 1000:1000, which is linear 0x11000. The stub at
    // 1100:0000 is that same address, so it starts right where the stack ends.
    EXPECT_EQ(PM_realStackSeg, 0x1000);
    EXPECT_EQ(PM_realStackTop, 0x1000);
    EXPECT_EQ(PM_returnStubSeg, 0x1100);
    EXPECT_EQ(PM_returnStubOff, 0);
    const uint8_t *stub = reinterpret_cast<const uint8_t *>(0x11000);
    // CD FF is the instruction INT 0xFF. Real-mode code that returns to the stub raises this
    // interrupt, which hands control back to the caller.
    EXPECT_EQ(stub[0], 0xCD);
    EXPECT_EQ(stub[1], 0xFF);
    for (int n = 0; n < 256; ++n) {
        // One bit per interrupt, 32 to a word: 0xFF is bit 31 of word 7. It has to be the one bit
        // set, since a revectored interrupt comes back to the caller instead of being entered
        // through the vector table.
        bool revectored = (PM_vm86.intRevectored[n / 32] >> (n % 32)) & 1;
        EXPECT_EQ(revectored, n == 0xFF) << "interrupt " << n;
    }
}

TEST(PmInit, VideoAndRomAreSharedWithPhysicalMemory)
{
    PM_init();
    // Sharing is checked both ways: here a physical write is read through the fixed address, then
    // a store through the fixed address is read back physically. The value is little-endian, so
    // the ROM starts with the bytes 55 AA.
    machine().poke32(0xC0000, 0x4B4EAA55);
    EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(0xC0000), 0x4B4EAA55u);
    *reinterpret_cast<volatile uint16_t *>(0xB8000) = 0x1F41;
    EXPECT_EQ(machine().peek16(0xB8000), 0x1F41);
}

TEST(PmInit, LowMemoryIsAPrivateCopyOfPhysicalMemory)
{
    PM_init();
    // Vector 0x10 takes the four bytes at 4 * 0x10 = 0x40, offset first, so its segment is the
    // word at 0x42.
    uint8_t *low = PM_lowMemory();
    // Vector 0x10 as the BIOS left it, and the BIOS data area's video mode.
    EXPECT_EQ(*reinterpret_cast<uint16_t *>(low + 0x42), 0xF000);
    EXPECT_EQ(low[0x449], machine().peek8(0x449));
    // Adding 1 makes the copy differ from physical memory whatever the byte was, even when 0xFF
    // wraps to 0. The old value is put back afterwards for later users of the copy.
    uint8_t physical = machine().peek8(0x100);
    low[0x100] = static_cast<uint8_t>(physical + 1); // real-mode code's writes stay inside the process
    EXPECT_EQ(machine().peek8(0x100), physical);
    low[0x100] = physical;
    // Segment * 16 + offset decides where the pointer leads. 0x0040:0x0049 is 0x449 and
    // 0x0000:0x0501 is 0x501, both inside the private copy; 0x12350 and 0xC0000 are used directly
    // as addresses.
    EXPECT_EQ(PM_realToLinear(0x0040, 0x0049), low + 0x449);
    EXPECT_EQ(PM_realToLinear(0x0000, 0x0501), low + 0x501);
    EXPECT_EQ(PM_realToLinear(0x1234, 0x0010), reinterpret_cast<void *>(0x12350));
    EXPECT_EQ(PM_realToLinear(0xC000, 0x0000), reinterpret_cast<void *>(0xC0000));
}

TEST(PmInit, BiosDataAreaPointerSeesTheLiveArea)
{
    volatile uint8_t *bda = static_cast<volatile uint8_t *>(PM_getBiosDataArea());
    ASSERT_NE(bda, nullptr);
    EXPECT_NE(bda, PM_lowMemory() + 0x400) << "the live area, not the private copy";
    // Offset 0x49 from 0x400 is the video mode at 0x449. A change made after the pointer was
    // obtained must show through it.
    machine().poke8(0x449, 0x13);
    EXPECT_EQ(bda[0x49], 0x13);
    // This stores one byte, while the check reads the 16-bit column count; the result is 40
    // because the byte at 0x44B is zero.
    bda[0x4A] = 40;
    EXPECT_EQ(machine().peek16(0x44A), 40);
    EXPECT_EQ(PM_getBiosDataArea(), bda) << "the mapping is kept";
}

// --- PM_mapPhysical ---

TEST(PmMapPhysical, EdgeCases)
{
    // The PCI device gives the simulated machine 64 MB of memory at 0xE0000000, the target of the
    // high addresses below.
    kxsim::configure("vga\npci 00:0b.0 id=5333:8a01 class=030000 bar0=mem,0xe0000000,64M\n");
    PM_init();
    // The limit is the offset of the last byte, not a length. 0xE0000010 with 0xFFF ends at
    // 0xE000100F, which touches two pages: 0x2000 bytes are mapped and the result lies 0x10 into
    // them. 0x1234 with 0x10 ends at 0x1244, so one page is enough and the result lies 0x234 into
    // it.
    struct Case {
        uint32_t base, limit;
        uint32_t mapped;      // length of the new mapping; 0: none
        uint32_t intoMapping; // result - mapping start
    } cases[] = {
        {0xB8000, 0x7FFF, 0, 0},
        {0xE0000000, 0x3FFFFF, 0x400000, 0},
        {0xE0000010, 0xFFF, 0x2000, 0x10},
        {0x00001234, 0x10, 0x1000, 0x234},
    };
    for (const Case &c : cases) {
        size_t before = mappingCount();
        uint8_t *p = static_cast<uint8_t *>(PM_mapPhysical(c.base, c.limit));
        ASSERT_NE(p, nullptr) << std::hex << c.base;
        // 0xB8000 to 0xBFFFF already lies inside the layout PM_init made, so the physical address
        // itself comes back and no mapping is added.
        if (!c.mapped) {
            EXPECT_EQ(p, reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(c.base)));
            EXPECT_EQ(mappingCount(), before);
            continue;
        }
        uint8_t *start = p - c.intoMapping;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(start) & 0xFFF, 0u) << std::hex << c.base;
        EXPECT_EQ(mappingAt(start), c.mapped) << std::hex << c.base;
        // The byte is written physically at the unaligned base and read through the result, which
        // shows that both the page and the offset within it are right.
        machine().poke8(c.base, 0xA5);
        EXPECT_EQ(p[0], 0xA5) << std::hex << c.base;
    }
    // Every call makes a new mapping.
    EXPECT_NE(PM_mapPhysical(0xE0000000, 0xFFF), PM_mapPhysical(0xE0000000, 0xFFF));
}

TEST(PmMapPhysical, ALimitThatWouldWrapFails)
{
    // 0xE0000800 + 0xFFFFFFFF wraps in 32 bits to 0xE00007FF, below the base, so there is no valid
    // range to map.
    EXPECT_EQ(PM_mapPhysical(0xE0000800, 0xFFFFFFFF), nullptr);
}

// --- the real-mode arena ---

TEST(PmArena, SplitsInSixteenByteBlocks)
{
    PM_init();
    uint32_t seg = 0, off = 0;
    void *first = PM_allocRealBlock(100, &seg, &off);
    EXPECT_EQ(first, reinterpret_cast<void *>(0x11010));
    EXPECT_EQ(seg, 0x1101u);
    EXPECT_EQ(off, 0u);
    // The first block takes 0x70 bytes, so the second starts at 0x11010 + 0x70 = 0x11080, which is
    // 1108:0000. Blocks start on 16-byte boundaries, and so the offset can be 0.
    void *second = PM_allocRealBlock(100, &seg, &off);
    EXPECT_EQ(second, reinterpret_cast<void *>(0x11080)) << "100 rounds up to 112";
    EXPECT_EQ(seg, 0x1108u);
    // Both blocks go back because other tests expect the first free block at 0x11010 again.
    PM_freeRealBlock(first);
    PM_freeRealBlock(second);
}

TEST(PmArena, ExactFitIsNotUsed)
{
    PM_init();
    // Free after the stack and stub: 0x10000 - 0x1000 - 0x10.
    const uint32_t remaining = 0xEFF0;
    // Recognizable start values show whether a failed call writes its outputs.
    uint32_t seg = 0xAAAA, off = 0xBBBB;
    EXPECT_EQ(PM_allocRealBlock(remaining, &seg, &off), nullptr);
    EXPECT_EQ(seg, 0xAAAAu) << "outputs unchanged";
    EXPECT_EQ(off, 0xBBBBu);
    // 0xEFF0 - 15 = 0xEFE1 rounds up to 0xEFF0, the whole free block, and is refused like the
    // request before it. 0xEFF0 - 16 = 0xEFE0 leaves 16 bytes over and succeeds.
    EXPECT_EQ(PM_allocRealBlock(remaining - 15, &seg, &off), nullptr) << "rounds up to the exact size";
    void *p = PM_allocRealBlock(remaining - 16, &seg, &off);
    EXPECT_EQ(p, reinterpret_cast<void *>(0x11010));
    PM_freeRealBlock(p);
}

TEST(PmArena, SizesThatCannotBeBlocksFail)
{
    PM_init();
    uint32_t seg = 0, off = 0;
    EXPECT_EQ(PM_allocRealBlock(0, &seg, &off), nullptr);
    // Rounding 0xFFFFFFF8 up to a multiple of 16 overflows 32 bits to 0, which would look like a
    // tiny request. The next size, 0x100000, is a plain case of more than the 64 KB arena holds.
    EXPECT_EQ(PM_allocRealBlock(0xFFFFFFF8u, &seg, &off), nullptr) << "must not round to 0";
    EXPECT_EQ(PM_allocRealBlock(0x100000, &seg, &off), nullptr);
    void *p = PM_allocRealBlock(16, &seg, &off);
    EXPECT_EQ(p, reinterpret_cast<void *>(0x11010)) << "nothing was taken";
    PM_freeRealBlock(p);
}

TEST(PmArena, TheTableHoldsAtMost256Blocks)
{
    PM_init();
    // Stack and stub hold two entries, the free rest one: 253 more fit.
    std::vector<void *> blocks;
    uint32_t seg, off;
    // The loop ends because the table is full, not the arena: 253 blocks of 16 bytes take 4048
    // bytes of the 0xEFF0 free ones.
    while (void *p = PM_allocRealBlock(16, &seg, &off))
        blocks.push_back(p);
    EXPECT_EQ(blocks.size(), 253u);
    EXPECT_EQ(blocks.back(), reinterpret_cast<void *>(0x11010 + 252 * 16));
    // A freed block between used ones still holds its entry: the table
    // stays full until a merge gives an entry back.
    PM_freeRealBlock(blocks[100]);
    // Taking 16 bytes means splitting the large free block, which needs a new entry, and the freed
    // block itself is an exact fit and so not used.
    EXPECT_EQ(PM_allocRealBlock(16, &seg, &off), nullptr);
    // Blocks 100 and 101 become one free block and give an entry back. The next request splits
    // those 32 bytes and takes that entry again.
    PM_freeRealBlock(blocks[101]);
    EXPECT_EQ(PM_allocRealBlock(16, &seg, &off), blocks[100]) << "the merged 32-byte block, first fit";
    // blocks[101] is already free. When the loop reaches it, it has been merged into the free
    // block before it, so no block starts there and the call has nothing to free.
    for (void *p : blocks)
        PM_freeRealBlock(p);
    EXPECT_EQ(PM_allocRealBlock(0xEFE0, &seg, &off), blocks[0]) << "all merged again";
    PM_freeRealBlock(blocks[0]);
}

TEST(PmArena, FreeingMergesWithFreeNeighbours)
{
    PM_init();
    uint32_t seg, off;
    // The four blocks lie side by side at 0x11010, 0x11110, 0x11210 and 0x11310, with the large
    // free block after d.
    void *a = PM_allocRealBlock(0x100, &seg, &off);
    void *b = PM_allocRealBlock(0x100, &seg, &off);
    void *c = PM_allocRealBlock(0x100, &seg, &off);
    void *d = PM_allocRealBlock(0x100, &seg, &off);
    ASSERT_EQ(a, reinterpret_cast<void *>(0x11010));
    PM_freeRealBlock(a);
    PM_freeRealBlock(c);
    // a and c are free but apart: 0x200 bytes fit in neither.
    EXPECT_EQ(PM_allocRealBlock(0x1F0, &seg, &off), reinterpret_cast<uint8_t *>(d) + 0x100);
    PM_freeRealBlock(reinterpret_cast<uint8_t *>(d) + 0x100);
    PM_freeRealBlock(b); // joins a, b and c into one free block
    // a, b and c together are 0x300 bytes. 0x2F0 is the largest request they can serve, since an
    // exact fit is not used, and it would not fit if any of the three were still apart.
    EXPECT_EQ(PM_allocRealBlock(0x2F0, &seg, &off), a);
    // Freeing everything leaves one free block after the stack and stub.
    PM_freeRealBlock(a);
    PM_freeRealBlock(d);
    PM_freeRealBlock(reinterpret_cast<void *>(0x12345)); // no block starts there
    // 0xEFE0 is the largest size the empty arena can serve, so this succeeds only if the free
    // space is one block of 0xEFF0 bytes again.
    EXPECT_EQ(PM_allocRealBlock(0xEFE0, &seg, &off), a);
    PM_freeRealBlock(a);
}

// The buffer and the small block stay allocated. In one process, tests that expect the first free
// block at 0x11010 therefore have to run before this one.
TEST(PmArena, TransferBufferIsAllocatedOnce)
{
    uint32_t length = 0, seg = 0, off = 0;
    void *p = PM_getTransferBuffer(&length, &seg, &off);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p), seg * 16 + off);
    uint32_t seg2 = 0, off2 = 0, length2 = 0;
    EXPECT_EQ(PM_getTransferBuffer(&length2, &seg2, &off2), p);
    EXPECT_EQ(seg2, seg);
    uint32_t s, o;
    // The new block starts directly after the 1024 bytes, so the second PM_getTransferBuffer took
    // nothing more from the arena.
    EXPECT_EQ(PM_allocRealBlock(16, &s, &o), static_cast<uint8_t *>(p) + 1024) << "allocated once";
}

// --- directories and names ---

TEST(PmDirectories, DriverAndConfigurationDirectory)
{
    struct Case {
        const char *path; // KESTRIX_PATH, or null for unset
        const char *driver, *config;
    } cases[] = {
        {nullptr, "/usr/lib/kestrix", "/usr/lib/kestrix/config"},
        {"/opt/x/", "/opt/x/", "/opt/x/config"},
        {"/opt/x", "/opt/x", "/opt/x/config"},
        {"c:\\kestrix\\", "c:\\kestrix\\", "c:\\kestrix\\config"},
        {"", "/usr/lib/kestrix", "/usr/lib/kestrix/config"}, // empty: as if unset
    };
    // The variable changes between rounds, so the services must read it again on later calls. The
    // driver directory comes back as given; the configuration directory adds a slash only when the
    // path does not already end in a slash or a backslash.
    for (const Case &c : cases) {
        if (c.path)
            setenv("KESTRIX_PATH", c.path, 1);
        else
            unsetenv("KESTRIX_PATH");
        EXPECT_STREQ(PM_getDriverDir(), c.driver);
        EXPECT_STREQ(PM_getConfigDir(), c.config);
        EXPECT_STREQ(PM_getDriverFileDir(), c.config);
    }
    unsetenv("KESTRIX_PATH");
}

TEST(PmDirectories, TheLongestDriverDirectoryStillFits)
{
    // The leading slash counts, so this is exactly PM_DRIVER_DIR_MAX characters. "/config" adds
    // seven more.
    std::string longest = "/" + std::string(PM_DRIVER_DIR_MAX - 1, 'd');
    setenv("KESTRIX_PATH", longest.c_str(), 1);
    std::string config = PM_getConfigDir();
    EXPECT_EQ(config, longest + "/config");
    EXPECT_LT(config.size(), size_t(PM_CONFIG_DIR_SIZE));
    // The longest library path built from it fits the loaders' buffers.
    char path[PM_LIBRARY_PATH_SIZE];
    EXPECT_EQ(PATH_join(path, sizeof path, PM_getDriverDir(), "graphics.bpd"), 1);
    EXPECT_EQ(PATH_join(path, sizeof path, PM_getDriverDir(), "ref2d_16.bpd"), 1);
    unsetenv("KESTRIX_PATH");
}

TEST(PmDirectories, AnOverlongDriverDirectoryIsRefused)
{
    // One character more than the longest accepted path. The refusal ends the process, so it runs
    // in a child.
    std::string tooLong = "/" + std::string(PM_DRIVER_DIR_MAX, 'd');
    ChildRun run = inChild([&] {
        setenv("KESTRIX_PATH", tooLong.c_str(), 1);
        PM_getConfigDir();
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "KESTRIX_PATH is too long (at most 242 characters)\n");
}

TEST(PmDirectories, SetUserIdProgramsIgnoreKestrixPath)
{
    ChildRun run = inChild([] {
        setenv("KESTRIX_PATH", "/tmp/evil", 1);
        // Real user nobody, effective user root: as a set-user-id program.
        if (setresuid(65534, 0, 0) != 0) {
            // A skip has to be declared in the test's own process, so the child reports it as a
            // line of output that the parent looks for.
            printf("skip\n");
            return;
        }
        printf("%s\n%s\n", PM_getDriverDir(), PM_getConfigDir());
    });
    ASSERT_EQ(run.status, 0) << run.err;
    if (run.out == "skip\n")
        GTEST_SKIP() << "needs root to change the real user id";
    EXPECT_EQ(run.out, "/usr/lib/kestrix\n/usr/lib/kestrix/config\n");
}

TEST(PmDirectories, WorkingDirectory)
{
    char here[512];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_STREQ(PM_getWorkDir(), here);

    char top[] = "/tmp/kxpm.XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    ChildRun run = inChild([&] {
        // A directory path of more than 511 characters.
        if (chdir(top) != 0)
            _exit(2);
        // Three names of 200 characters make a path of more than 600, while a single name stays
        // below the usual limit of 255. Entering the directories one at a time avoids passing the
        // long path to a system call.
        std::string name(200, 'w');
        for (int i = 0; i < 3; ++i) {
            if (mkdir(name.c_str(), 0700) != 0 && errno != EEXIST)
                _exit(3);
            if (chdir(name.c_str()) != 0)
                _exit(4);
        }
        // Longer than the buffer: no directory, and the program goes on.
        printf("%s\n", PM_getWorkDir() ? PM_getWorkDir() : "(null)");
    });
    // A status of 2, 3 or 4 means that setting up the directories failed, not the service.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "(null)\n");
    (void)!system((std::string("rm -rf ") + top).c_str());
}

TEST(PmNames, HostAndNodeName)
{
    // The zeroed array and the size less one keep the name terminated even if gethostname cuts it.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // Both services keep at most 127 characters; a shorter name is unchanged.
    std::string expected = std::string(name).substr(0, 127);
    const char *host = PM_getHostName();
    const char *node = PM_getNodeName();
    EXPECT_EQ(std::string(host), expected);
    EXPECT_EQ(std::string(node), expected);
    EXPECT_NE(host, node) << "two buffers";
}

// --- memory information ---

TEST(PmMemoryInfo, ParsesOldAndNewTables)
{
    // The old table gives bytes in columns, the new one kB on separate lines. 812344 * 1024 =
    // 831840256 fits in 32 bits, but 8000000 * 1024 = 8192000000 does not and becomes 0xFFFFFFFF.
    // Two values of 3072000000 fit singly, and only their sum saturates. A missing line counts as
    // 0.
    struct Case {
        const char *name;
        const char *text;
        uint32_t freePhysical, freeTotal;
    } cases[] = {
        {"old kernel, bytes",
         "        total:    used:    free:  shared: buffers:  cached:\n"
         "Mem:  16384000 12288000  4096000  1024000   512000  2048000\n"
         "Swap: 33554432  1048576 32505856\n",
         4096000, 4096000 + 32505856},
        {"today's kernel, kB",
         "MemTotal:       16316412 kB\nMemFree:          812344 kB\nMemAvailable:   9000000 kB\n"
         "SwapTotal:       2097148 kB\nSwapFree:        2000000 kB\n",
         812344u * 1024, 812344u * 1024 + 2000000u * 1024},
        {"saturates at 4 GiB",
         "MemFree:        8000000 kB\nSwapFree:       1000 kB\n", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"free memory and swap add up past 4 GiB",
         "MemFree:        3000000 kB\nSwapFree:       3000000 kB\n", 3072000000u, 0xFFFFFFFFu},
        {"no swap line", "MemFree:        1000 kB\n", 1024000, 1024000},
        {"neither", "Something: 12 kB\n", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const Case &c : cases) {
        // Counting the terminator keeps the size above zero for the empty text, since fmemopen may
        // refuse a size of 0. The stream is opened for reading, so the const_cast leads to no
        // write.
        FILE *f = fmemopen(const_cast<char *>(c.text), strlen(c.text) + 1, "r");
        ASSERT_NE(f, nullptr);
        // Starting from 7 shows that 0 is really written when neither line is found.
        uint32_t freePhysical = 7, freeTotal = 7;
        PM_parseMemoryInfo(f, &freePhysical, &freeTotal);
        fclose(f);
        EXPECT_EQ(freePhysical, c.freePhysical) << c.name;
        EXPECT_EQ(freeTotal, c.freeTotal) << c.name;
    }
}

TEST(PmMemoryInfo, ThisMachine)
{
    uint32_t freePhysical = 0, freeTotal = 0;
    PM_getMemoryInfo(&freePhysical, &freeTotal);
    EXPECT_GT(freePhysical, 0u);
    // The total is free memory plus free swap, and saturation keeps it at least as large as the
    // first part.
    EXPECT_GE(freeTotal, freePhysical);
}

// --- the data segment ---

TEST(PmDataSeg, ReloadWorksWhileDsIsWrong)
{
    uint16_t before, after;
    asm volatile("movw %%ds, %0" : "=r"(before));
    // The selector must be stored while DS is still right. The reload then has to find it without
    // going through DS, which is null at that point. The clobber list names eax and ecx but not
    // edx, so both routines must preserve the other registers.
    asm volatile("call PM_storeDataSeg\n\t"
                 "xorl %%eax, %%eax\n\t"
                 "movw %%ax, %%ds\n\t" // a null selector: any access through DS faults
                 "call PM_reloadDataSeg\n\t"
                 "movw %%ds, %0"
                 : "=r"(after)
                 :
                 : "eax", "ecx", "memory");
    EXPECT_EQ(after, before);
}

// --- the service table ---

TEST(PmServiceTable, SlotsCalledThroughTheTable)
{
    const struct PM_serviceTable &t = PM_serviceTable;
    // 4 bytes for the size field and 43 pointers of 4 bytes make 176. Modules are built against
    // this layout, so slots must not move.
    EXPECT_EQ(t.structSize, 176u);
    const void *const *slots = reinterpret_cast<const void *const *>(reinterpret_cast<const uint8_t *>(&t) + 4);
    for (unsigned k = 0; k < PM_SERVICE_TABLE_SLOTS; ++k)
        EXPECT_NE(slots[k], nullptr) << "slot " << k;
    // Checking a slot in the middle and the last one, 42, catches an entry inserted or removed
    // before them.
    EXPECT_EQ(slots[12], reinterpret_cast<const void *>(&PM_realInt));
    EXPECT_EQ(slots[42], reinterpret_cast<const void *>(&PM_stub42));

    EXPECT_EQ(t.getEnvCode(), 2);
    EXPECT_EQ(t.getHostOS(), 64);
    EXPECT_EQ(t.getVideoWindow(), reinterpret_cast<void *>(0xA0000));
    EXPECT_EQ(t.mapPhysical(0xA0000, 0xFFFF), reinterpret_cast<void *>(0xA0000));
    EXPECT_EQ(t.realToLinear(0xB800, 0x10), reinterpret_cast<void *>(0xB8010));
    uint32_t seg = 0, off = 0;
    void *block = t.allocRealBlock(100, &seg, &off);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block), seg * 16 + off);
    t.freeRealBlock(block);
    // First fit returns the same address only if the free before it took effect; otherwise the
    // next block would lie higher.
    EXPECT_EQ(t.allocRealBlock(100, &seg, &off), block) << "freed through the table";
    t.freeRealBlock(block);
    EXPECT_EQ(static_cast<volatile uint8_t *>(t.getBiosDataArea())[0x4A], machine().peek8(0x44A));
    unsetenv("KESTRIX_PATH");
    EXPECT_STREQ(t.getDriverDir(), "/usr/lib/kestrix");
    EXPECT_STREQ(t.getConfigDir(), "/usr/lib/kestrix/config");
    EXPECT_STREQ(t.getDriverFileDir(), "/usr/lib/kestrix/config");
    EXPECT_STREQ(t.getWorkDir(), PM_getWorkDir());
    EXPECT_STREQ(t.getHostName(), PM_getHostName());
    EXPECT_STREQ(t.getNodeName(), PM_getNodeName());
    uint32_t freePhysical = 0, freeTotal = 0;
    t.getMemoryInfo(&freePhysical, &freeTotal);
    EXPECT_GT(freePhysical, 0u);
    uint32_t length = 0;
    EXPECT_NE(t.getTransferBuffer(&length, &seg, &off), nullptr);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(t.stub30(), 0);
    EXPECT_EQ(t.stub31(1, 2, 3, 4), 0);
    t.stub32();
    EXPECT_EQ(t.stub42(), 0);
    t.storeDataSeg();
    t.reloadDataSeg();
}

// A driver module calls the services through the table it was handed.
TEST(PmServiceTable, CalledFromAModule)
{
    BPD_module *module = BPD_load(kxtest::testModulePath("pmcaller.bpd").c_str());
    ASSERT_NE(module, nullptr) << BPD_lastError();
    auto call = kxtest::exportOf<void (*)(const struct PM_serviceTable *, uint32_t *)>(module, "PC_callServices");
    ASSERT_NE(call, nullptr);
    unsetenv("KESTRIX_PATH");
    // A known video mode, which the module reads back through the BIOS data area into out[14].
    machine().poke8(0x449, 0x03);
    uint32_t out[16] = {};
    call(&PM_serviceTable, out);
    EXPECT_EQ(out[0], 176u);
    EXPECT_EQ(out[1], 2u) << "environment code";
    EXPECT_EQ(out[2], 64u) << "host OS";
    EXPECT_EQ(out[3], 0xA0000u) << "video window";
    EXPECT_EQ(out[4], 0xB8010u) << "B800:0010";
    // 16 * segment + offset must give the linear address, as the module sees it.
    EXPECT_EQ(out[5], out[6] * 16 + out[7]) << "block address and segment:offset agree";
    EXPECT_GE(out[5], 0x11010u);
    EXPECT_EQ(out[8], strlen("/usr/lib/kestrix/config"));
    EXPECT_GT(out[9], 0u) << "free memory";
    EXPECT_GE(out[10], out[9]);
    EXPECT_EQ(out[11], 0u);
    EXPECT_EQ(out[12], 0u);
    EXPECT_EQ(out[13], 0u);
    EXPECT_EQ(machine().peek8(0xB8000), 'M') << "the module's store reached the text buffer";
    EXPECT_EQ(out[14], 0x03u) << "BIOS data area video mode";
    EXPECT_EQ(out[15], 1024u) << "transfer buffer";
    BPD_unload(module);
}

TEST(PmServiceTable, FatalExitFromAModule)
{
    BPD_module *module = BPD_load(kxtest::testModulePath("pmcaller.bpd").c_str());
    ASSERT_NE(module, nullptr);
    auto fatal = kxtest::exportOf<void (*)(const struct PM_serviceTable *, const char *)>(module, "PC_fatal");
    // The fatal exit ends the child; the parent still holds the module and unloads it below.
    ChildRun run = inChild([&] { fatal(&PM_serviceTable, "Cannot find the display device"); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot find the display device\n");
    BPD_unload(module);
}

TEST(PmServiceTable, FatalExit)
{
    ChildRun run = inChild([] { PM_serviceTable.fatalExit("The driver is gone"); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "The driver is gone\n");
}

TEST(PmServiceTable, LockedMemoryIsNotAvailable)
{
    ChildRun run = inChild([] { PM_serviceTable.allocLockedMem(4096); });
    // An exit status keeps the low eight bits, so 255 is what exit(-1) gives. Unlike the fatal
    // exit, the message goes to standard output.
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "PM_allocLockedMem not implemented yet!\n");
    run = inChild([] { PM_serviceTable.freeLockedMem(nullptr); });
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "PM_freeLockedMem not implemented yet!\n");
}

// --- a host program, with and without the simulated PC ---

TEST(PmProgram, WithoutDevMemTheRootPrivilegesMessage)
{
    // The variable is removed explicitly, so the probe runs without the simulated PC even when the
    // tests themselves were started with it.
    ChildRun run = runProgram("env -u LD_PRELOAD '" KX_PM_PROBE "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "You must have root privledges to run this program!\n");
    EXPECT_EQ(run.out, "");
}

TEST(PmProgram, WithTheSimulatedPcPreloaded)
{
    char dir[] = "/tmp/kxpm.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string description = std::string(dir) + "/machine";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before the program below reads it. The poked bytes are hexadecimal: 12 comes back
    // as mode 12 through %02x.
    std::ofstream(description) << "vga\npoke 0xc0000 55 aa\npoke 0x449 12\n";
    ChildRun run = runProgram("KXSIM_MACHINE='" + description + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PM_PROBE "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "rom 55aa mode 12\n");
    // The file goes first, because rmdir removes only an empty directory.
    unlink(description.c_str());
    rmdir(dir);
}

// The fixed mappings never drop what the program already has there.
TEST(PmProgram, AnAddressInUseIsNotTakenOver)
{
    // 0x18000 lies inside the arena and 0xB0000 inside the video and ROM range, so both fixed
    // mappings are tried against a page the probe mapped first. PM_init then ends the program
    // before the probe prints its first line, and so the output is empty.
    for (const char *address : {"18000", "b0000"}) {
        ChildRun run = runProgram("LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PM_PROBE "' " + std::string(address));
        EXPECT_EQ(run.status, 1) << address;
        EXPECT_EQ(run.err, "You must have root privledges to run this program!\n") << address;
        EXPECT_EQ(run.out, "") << address;
    }
}

} // namespace
