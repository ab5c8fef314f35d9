// accelmod's device interface on a simulated PC with one ViRGE/DX: the
// device header _GA_initDriver returns, its argument checks, and the
// function groups with their markers.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "harness.h"

using namespace kxaccel;

namespace {

// No such directory exists, so a start that goes on to write its state file there ends in
// GA_INIT_STATE_FILE_IO. The entry alone still succeeds with this path, which is enough for the
// tests that look at nothing but the header.
const char kDir[] = "/nonexistent-config/";

// Gives each test a freshly configured machine and checks the simulated card's errors afterwards.
// Tests written with plain TEST configure their own machines and do without that check.
class DeviceTest : public ::testing::Test {
protected:
    // The header tests derive their expected windows from this BAR0, so changing it means changing
    // 0xE4000000 and 0xE5000000 there as well.
    void SetUp() override { configureMachine("chip=dx rev=01 bar0=0xe4000000 memory=4M"); }
    void TearDown() override
    {
        expectNoCardErrors();
    }
};

// Takes a copy, so a snapshot of a record in the module's static data keeps its old bytes when a
// later call rewrites that record. All n bytes must be readable.
std::vector<uint8_t> bytesOf(const void *p, size_t n)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

// Goes through memcpy because the offset need not be aligned for a 32-bit store. Neither helper
// checks bounds, and putText leaves out the terminating zero, so the image must be large enough
// and zeroed beforehand.
void put32(std::vector<uint8_t> &image, size_t at, uint32_t v) { memcpy(&image[at], &v, 4); }
void putText(std::vector<uint8_t> &image, size_t at, const char *text) { memcpy(&image[at], text, strlen(text)); }

uint32_t word(const std::vector<uint8_t> &image, size_t at)
{
    uint32_t v;
    memcpy(&v, &image[at], 4);
    return v;
}

// Where each part of the loaded module lies: code below data, data below
// the export region.
bool inCode(uint32_t address)
{
    BPD_module *m = accelModule();
    // Half-open range: an address equal to dataBase counts as data and not as code, so the two
    // tests cannot both hold for one address.
    return address >= m->codeBase && address < m->dataBase;
}
bool inData(uint32_t address)
{
    BPD_module *m = accelModule();
    return address >= m->dataBase && address < m->exportBase;
}

// Reports every byte of a record that differs, by offset.
void expectImage(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &actual, const char *what)
{
    // Stops the loop from indexing past the shorter image. A fatal assertion in a helper returns
    // from the helper alone; the calling test carries on.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The casts to int make the stream print numbers, since uint8_t would come out as
        // characters. std::hex stays in force for the values that follow it.
        EXPECT_EQ(expected[i], actual[i]) << what << " byte 0x" << std::hex << i << ": expected 0x"
                                          << int(expected[i]) << ", got 0x" << int(actual[i]);
    }
}

} // namespace

// --- the device header ---

TEST_F(DeviceTest, HeaderAfterTheEntryMatchesItsImageByteForByte)
{
    GA_deviceHeader *h = initDriver(kDir);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> actual = bytesOf(h, sizeof *h);
    // The last field is the 4-byte entry at 0x200, which ends at 0x204 = 516. Pointers are 32 bits
    // wide here, which is why word() can read them.
    ASSERT_EQ(actual.size(), 516u);

    // The module's own pointers: its mode list and header in its data, its
    // two entries in its code.
    uint32_t modeList = word(actual, 0x0BC), initHardware = word(actual, 0x1FC), getGroup = word(actual, 0x200);
    EXPECT_TRUE(inData(reinterpret_cast<uintptr_t>(h))) << "the header is the module's static data";
    EXPECT_TRUE(inData(modeList)) << "modeList 0x" << std::hex << modeList;
    EXPECT_TRUE(inCode(initHardware)) << "InitHardware 0x" << std::hex << initHardware;
    EXPECT_TRUE(inCode(getGroup)) << "GetFunctionGroup 0x" << std::hex << getGroup;
    // The legal notice is the maker's one line: text, then zeros.
    size_t noticeLength = strnlen(reinterpret_cast<const char *>(&actual[0x6C]), 80);
    // The notice field runs from 0x6C for 80 bytes, up to 0x0BC where the mode list pointer
    // begins. strnlen gives 80 when it finds no zero, so a result below 80 proves that the text is
    // terminated inside its field.
    EXPECT_GT(noticeLength, 0u);
    EXPECT_LT(noticeLength, 80u);
    EXPECT_EQ(memchr(&actual[0x6C], '\n', noticeLength), nullptr) << "one line";

    // Starting from zeros makes every byte that is not filled in below an expectation too: gaps
    // between fields, and the rest of a text field after its text, must be zero.
    std::vector<uint8_t> expected(516, 0);
    putText(expected, 0x000, "GRAPHICS");
    put32(expected, 0x014, 0x100);
    put32(expected, 0x018, 0x700);
    putText(expected, 0x01C, "Corvane Software, Inc.");
    // The wording is taken from the header itself and so is not compared. What is compared is the
    // remainder of the field, which stays zero in the expected image.
    memcpy(&expected[0x6C], &actual[0x6C], noticeLength);
    // Pointers depend on where the module was loaded, so this one and the two entries below are
    // copied from the header. The range checks above are what tests them.
    put32(expected, 0x0BC, modeList);
    put32(expected, 0x0C8, 64);
    put32(expected, 0x0CC, 0xB0000);
    put32(expected, 0x0D0, 64);
    put32(expected, 0x0D4, 0xA0000);
    put32(expected, 0x0D8, 8192);
    put32(expected, 0x0DC, 0xE4000000); // BAR0 AND 0xFF800000
    put32(expected, 0x0F8, 0xE5000000); // the register window 16 MB above
    put32(expected, 0x108, 0x10000);
    put32(expected, 0x1FC, initHardware);
    put32(expected, 0x200, getGroup);
    expectImage(expected, actual, "GA_deviceHeader");
    EXPECT_EQ(timingServiceCalls(), 0) << "the entry times nothing";
}

TEST_F(DeviceTest, WindowsFollowTheTopBitsOfBar0)
{
    // The linear base keeps the bits of 0xFF800000 and the registers lie 0x01000000 higher:
    // 0xF87FFFF0 gives 0xF8000000 and 0xF9000000. The last case has bit 23 set and keeps it, which
    // tells an 8 MB mask from a 16 MB one.
    struct Case {
        uint32_t bar0, linearBase, registerBase;
    } cases[] = {
        {0xE4000000, 0xE4000000, 0xE5000000},
        {0xE4000008, 0xE4000000, 0xE5000000}, // prefetchable flag
        {0xF87FFFF0, 0xF8000000, 0xF9000000}, // bits below 8 MB
        {0xF8800000, 0xF8800000, 0xF9800000},
    };
    for (const Case &c : cases) {
        // Only the record changes from case to case. The machine is not configured again, so the
        // differing bases must come from the PCI record passed in.
        DriverRecords r = defaultRecords();
        r.pci.baseAddress[0] = c.bar0;
        GA_deviceHeader *h = initDriver(kDir, r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->linearBase, c.linearBase) << "BAR0 0x" << std::hex << c.bar0;
        EXPECT_EQ(h->registerBase, c.registerBase) << "BAR0 0x" << std::hex << c.bar0;
        EXPECT_EQ(h->linearSize, 8192u);
        EXPECT_EQ(h->registerLength, 0x10000u);
    }
}

TEST_F(DeviceTest, AwakeTestOnlyTouchesTheMiscRegisterOfAnAwakeCard)
{
    // Drops whatever the set-up logged, so that the count below covers the entry alone.
    kxsim::machine().clearLog();
    ASSERT_NE(initDriver(kDir), nullptr);
    std::vector<kxsim::LogEntry> log = kxsim::machine().portLog();
    // Fatal, because log[0] is read next.
    ASSERT_EQ(log.size(), 1u) << "one read of the miscellaneous output";
    EXPECT_EQ(log[0].address, 0x3CCu);
    EXPECT_EQ(log[0].dir, kxsim::LogEntry::Read);
}

// A first read of 0xFF means that no VGA answers, and it starts the wake-up writes. The second
// read then decides: 0x01 returns the header, 0xFF again returns null.
TEST(DeviceEntry, SleepingCardIsWokenAndADeadOneRefused)
{
    struct Case {
        const char *power;
        bool accepted;
    } cases[] = {{"asleep", true}, {"dead", false}};
    for (const Case &c : cases) {
        configureMachine(std::string("chip=dx power=") + c.power);
        kxsim::machine().clearLog();
        GA_deviceHeader *h = initDriver(kDir);
        EXPECT_EQ(h != nullptr, c.accepted) << c.power;
        // Read 0x3CC (0xFF), enable the VGA, colour addresses, DAC mask,
        // read 0x3CC again.
        std::vector<kxsim::LogEntry> log = kxsim::machine().portLog();
        // Both outcomes take the same five accesses, since refusal comes after the second read.
        // Fatal, because the loop below indexes all five entries.
        ASSERT_EQ(log.size(), 5u) << c.power;
        // Port 0x3C2 writes the miscellaneous output register and 0x3CC reads it back. That is why
        // a woken card answers the last read with the 0x01 written two steps earlier.
        const struct {
            uint16_t port;
            kxsim::LogEntry::Dir dir;
            uint32_t value;
        } expected[] = {{0x3CC, kxsim::LogEntry::Read, 0xFF},
                        {0x3C3, kxsim::LogEntry::Write, 0x01},
                        {0x3C2, kxsim::LogEntry::Write, 0x01},
                        {0x3C6, kxsim::LogEntry::Write, 0xFF},
                        {0x3CC, kxsim::LogEntry::Read, c.accepted ? 0x01u : 0xFFu}};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(log[i].address, expected[i].port) << c.power << " access " << i;
            EXPECT_EQ(log[i].dir, expected[i].dir) << c.power << " access " << i;
            EXPECT_EQ(log[i].value, expected[i].value) << c.power << " access " << i;
        }
        EXPECT_EQ(card().vgaResponding(), c.accepted) << c.power;
    }
}

// --- argument checks ---

TEST_F(DeviceTest, EntryRefusesMissingRecordsAndShortTables)
{
    // The lambdas capture nothing and so convert to plain function pointers. The directory is
    // passed as a reference to the pointer so that a case can null it; the records are local
    // objects, so flags say which of them to pass as null.
    struct Case {
        const char *what;
        void (*change)(const char *&dir, DriverRecords &r, bool &nullPci, bool &nullMonitor, bool &nullImports,
                       bool &nullTiming);
        bool accepted;
    } cases[] = {
        {"everything given", [](const char *&, DriverRecords &, bool &, bool &, bool &, bool &) {}, true},
        {"no directory", [](const char *&d, DriverRecords &, bool &, bool &, bool &, bool &) { d = nullptr; }, false},
        {"no PCI record", [](const char *&, DriverRecords &, bool &p, bool &, bool &, bool &) { p = true; }, false},
        {"no monitor", [](const char *&, DriverRecords &, bool &, bool &m, bool &, bool &) { m = true; }, false},
        {"no host imports", [](const char *&, DriverRecords &, bool &, bool &, bool &i, bool &) { i = true; }, false},
        {"no timing services", [](const char *&, DriverRecords &, bool &, bool &, bool &, bool &t) { t = true; },
         false},
        {"host imports of 3 bytes",
         [](const char *&, DriverRecords &r, bool &, bool &, bool &, bool &) { r.imports.structSize = 3; }, false},
        {"host imports of 0 bytes",
         [](const char *&, DriverRecords &r, bool &, bool &, bool &, bool &) { r.imports.structSize = 0; }, false},
        {"timing services of 23 bytes",
         [](const char *&, DriverRecords &r, bool &, bool &, bool &, bool &) { r.timing.structSize = 23; }, false},
        {"sizes 4 and 24",
         [](const char *&, DriverRecords &r, bool &, bool &, bool &, bool &) {
             // The smallest sizes accepted, one above the refused 3 and 23.
             r.imports.structSize = 4;
             r.timing.structSize = 24;
         },
         true},
        {"sizes of 2^31",
         [](const char *&, DriverRecords &r, bool &, bool &, bool &, bool &) {
             // Read as a signed number this would be -2147483648, below both minimums. Acceptance
             // shows that the sizes are compared as unsigned.
             r.imports.structSize = 0x80000000u;
             r.timing.structSize = 0x80000000u;
         },
         true},
        {"sizes of 2^32 - 1",
         [](const char *&, DriverRecords &r, bool &, bool &, bool &, bool &) {
             // The largest possible size word, which would be -1 if it were signed.
             r.imports.structSize = 0xFFFFFFFFu;
             r.timing.structSize = 0xFFFFFFFFu;
         },
         true},
    };
    for (const Case &c : cases) {
        // Directory, records and flags are built anew for each case, so one case's change cannot
        // reach the next.
        const char *dir = kDir;
        DriverRecords r = defaultRecords();
        bool nullPci = false, nullMonitor = false, nullImports = false, nullTiming = false;
        c.change(dir, r, nullPci, nullMonitor, nullImports, nullTiming);
        // Calls the entry itself, because each record must be replaceable by a null pointer.
        GA_deviceHeader *h = initDriverEntry()(dir, 0, nullPci ? nullptr : &r.pci, nullMonitor ? nullptr : &r.monitor,
                                               nullImports ? nullptr : &r.imports, nullTiming ? nullptr : &r.timing,
                                               0);
        EXPECT_EQ(h != nullptr, c.accepted) << c.what;
    }
}

TEST_F(DeviceTest, RefusedCallLeavesTheDeviceAsItWas)
{
    GA_deviceHeader *h = nullptr;
    // The header comes back through h even though the start reports the failed file write. The
    // module therefore holds live state for the refused call to disturb.
    ASSERT_EQ(startDevice(kDir, &h), GA_INIT_STATE_FILE_IO) << "no directory to write the chip state to";
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> header = bytesOf(h, sizeof *h);
    // Keeping the markers matters: another keep value would itself rewrite the table before the
    // snapshot is taken.
    const void *init = h->GetFunctionGroup(GA_GROUP_INIT, GA_KEEP_MARKERS);
    ASSERT_NE(init, nullptr);
    std::vector<uint8_t> initTable = bytesOf(init, sizeof(GA_initTable));

    // The size of 23 is what gets the call refused. The other directory and BAR0 are bait: an
    // entry that stored values before checking would leave 0xF0000000 in the header in place of
    // 0xE4000000.
    DriverRecords r = defaultRecords();
    r.timing.structSize = 23;
    r.pci.baseAddress[0] = 0xF0000000;
    // Without this the accesses of the start above would still be in the log.
    kxsim::machine().clearLog();
    EXPECT_EQ(initDriver("/elsewhere/", r), nullptr);
    EXPECT_TRUE(kxsim::machine().log().empty()) << "a refused call touches no hardware";
    EXPECT_EQ(bytesOf(h, sizeof *h), header) << "the header is unchanged";
    EXPECT_EQ(bytesOf(init, sizeof(GA_initTable)), initTable) << "the group tables are unchanged";
}

// A copy of some bytes that ends where readable memory ends: reading one
// byte past it faults.
class Guarded {
public:
    // Maps two pages, makes the second inaccessible and places the copy against the boundary. With
    // 4096-byte pages and n = 69 the copy starts at offset 4027 and its last byte is at 4095, so a
    // read at 4096 faults. n must not exceed one page.
    Guarded(const void *bytes, size_t n)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        area_ = static_cast<uint8_t *>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(area_ + page_, page_, PROT_NONE);
        at_ = area_ + page_ - n;
        memcpy(at_, bytes, n);
    }
    ~Guarded() { munmap(area_, 2 * page_); }
    // The destructor unmaps the area, so a copied object would unmap the same pages a second time.
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
    // T may be larger than the bytes stored; only the first n bytes of it can be read. The pointer
    // can also be misaligned, as offset 4027 is.
    template <typename T> const T *as() const { return reinterpret_cast<const T *>(at_); }

private:
    size_t page_;
    uint8_t *area_, *at_;
};

// Size words of 2^31 and more pass the checks; the entry still reads only
// the bytes it copies of each record.
TEST_F(DeviceTest, EntryReadsNoMoreThanItCopiesOfHugeTables)
{
    DriverRecords r = defaultRecords();
    r.imports.structSize = 0x80000000u;
    r.timing.structSize = 0xFFFFFFF0u;
    // The sizes are set beforehand because each Guarded copies its bytes on construction. One byte
    // read past 69, 93, 4 or 24 kills the process instead of failing an expectation. sizeof kDir
    // includes the terminating zero, which the entry needs to find the end.
    Guarded pci(&r.pci, 69), monitor(&r.monitor, 93), imports(&r.imports, 4), timing(&r.timing, 24),
        dir(kDir, sizeof kDir);
    GA_deviceHeader *h = initDriverEntry()(dir.as<char>(), 0, pci.as<PCI_deviceRecord>(),
                                           monitor.as<DBX_monitorRecord>(), imports.as<GA_hostImports>(),
                                           timing.as<GA_timingServices>(), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->linearBase, 0xE4000000u) << "the PCI record was read";
}

TEST_F(DeviceTest, ConfigurationDirectoryIsBounded)
{
    // The limit lies between 255 and 256 characters, not counting the terminating zero; 255
    // characters and the zero make 256 bytes.
    struct Case {
        size_t length;
        bool accepted;
    } cases[] = {{1, true}, {254, true}, {255, true}, {256, false}, {4000, false}};
    for (const Case &c : cases) {
        std::string dir(c.length, 'd');
        // Overwrites the first letter, so the length stays as given: length 1 yields just "/".
        dir[0] = '/';
        EXPECT_EQ(initDriver(dir) != nullptr, c.accepted) << "a directory of " << c.length << " characters";
    }
}

// --- function groups ---

class GroupTest : public DeviceTest {
protected:
    // The base set-up goes first because the device can start only on a configured machine. The
    // directory is a real one, so the state file can be written and the start returns GA_INIT_OK,
    // unlike with kDir. mkdtemp fills in the pattern in place, hence the writable array.
    void SetUp() override
    {
        DeviceTest::SetUp();
        char pattern[] = "/tmp/kxaccel.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/";
        ASSERT_EQ(startDevice(dir_, &header_), GA_INIT_OK);
    }
    // Views a group's table as an array of slots. Any keep value other than -1 rewrites the
    // module's static table, so the order of calls within a test matters.
    void **group(uint32_t number, int32_t keep)
    {
        return static_cast<void **>(header_->GetFunctionGroup(number, keep));
    }
    // Points into the module's static data; the fixture does not own it.
    GA_deviceHeader *header_ = nullptr;
    std::string dir_;
};

void *const F = reinterpret_cast<void *>(1); // a function: any value that is not a marker
void *const NF = GA_ENTRY_NOT_FILLED;
void *const NS = GA_ENTRY_UNSUPPORTED;

// What a slot holds with keep -1: a function (F), or a marker.
void expectSlots(void **table, const std::vector<void *> &slots, const char *what)
{
    ASSERT_NE(table, nullptr) << what;
    // Looks at as many slots as the caller lists. The table must have at least that many, and
    // slots beyond them go unchecked.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == F) {
            EXPECT_TRUE(table[i] && table[i] != NF && table[i] != NS && table[i] != GA_ENTRY_RESERVED &&
                        inCode(reinterpret_cast<uintptr_t>(table[i])))
                << what << " slot " << i << " is a function of the module, got " << table[i];
        } else {
            EXPECT_EQ(table[i], slots[i]) << what << " slot " << i;
        }
    }
}

TEST_F(GroupTest, TablesWithTheirMarkersAsLaidOut)
{
    const std::vector<void *> init = {F, F, F, F, F, nullptr, nullptr, nullptr};
    expectSlots(group(1, -1), init, "group 1");
    // Starts with functions everywhere and then overrides the exceptions, as the cursor and state
    // tables below do.
    std::vector<void *> driver(11, F);
    driver[2] = driver[4] = NS; // stereo display start and stereo mode
    expectSlots(group(2, -1), driver, "group 2");
    std::vector<void *> cursor(5, F);
    cursor[2] = NS;
    expectSlots(group(3, -1), cursor, "group 3");
    std::vector<void *> state(18, F);
    state[3] = state[4] = NF; // direct-access brackets
    for (int i : {9, 12, 15, 16, 17}) // clip, transparent patterns, stipple, slot 17
        state[i] = NS;
    expectSlots(group(5, -1), state, "group 5");
    // Keep -1 is needed throughout this test, since any other value would turn the expected
    // markers into NULLs.
    expectSlots(group(0, -1), {F, NF, NF, F}, "group 0");
    expectSlots(group(4, -1), std::vector<void *>(5, NF), "group 4");
    expectSlots(group(7, -1), std::vector<void *>(3, NF), "group 7");
    expectSlots(group(8, -1), std::vector<void *>(34, NF), "group 8");
}

TEST_F(GroupTest, GroupsWithoutAFunctionAreNullForHosts)
{
    // Every slot of these groups holds a marker, so replacing them leaves no function. The result
    // is then a null pointer and not a table full of NULLs.
    for (uint32_t g : {4u, 7u, 8u})
        EXPECT_EQ(group(g, 0), nullptr) << "group " << g;
    // The replacement is for good: keep -1 now finds only NULLs too.
    for (uint32_t g : {4u, 7u, 8u})
        EXPECT_EQ(group(g, -1), nullptr) << "group " << g << " after keep 0";
}

TEST_F(GroupTest, KeepZeroTurnsMarkersIntoNullInPlace)
{
    // The pointer is kept so that the replacement can be seen through it, without asking for the
    // table again.
    void **driver = group(2, -1);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver[2], NS);
    EXPECT_EQ(driver[4], NS);
    EXPECT_EQ(group(2, 0), driver) << "the same static table";
    std::vector<void *> hostDriver(11, F);
    hostDriver[2] = hostDriver[4] = nullptr;
    expectSlots(driver, hostDriver, "group 2 after keep 0");
    expectSlots(group(2, -1), hostDriver, "group 2 with keep -1 after keep 0");
    EXPECT_EQ(group(4, 0), nullptr) << "no function in group 4";
    void **group4 = group(4, -1);
    EXPECT_EQ(group4, nullptr) << "group 4's markers are gone for good";

    // Group 1 has three NULL slots from the start and is still returned, because its five
    // functions count. Empty slots alone do not make a group null.
    void **init = group(1, 0);
    ASSERT_NE(init, nullptr) << "group 1 has functions";
    EXPECT_EQ(group(1, -1), init) << "the same static table";
    const std::vector<void *> hostView = {F, F, F, F, F, nullptr, nullptr, nullptr};
    expectSlots(init, hostView, "group 1 after keep 0");
}

TEST_F(GroupTest, OtherKeepValuesReplaceMarkersToo)
{
    // -1 alone keeps the markers. Its neighbour -2 shows that the test is for that exact value and
    // not for a negative number.
    for (int32_t keep : {1, -2, 0x7FFFFFFF}) {
        // The start puts the markers back. Without it the second and third rounds would find NULLs
        // left by the first and prove nothing.
        ASSERT_EQ(startDevice(dir_, &header_), GA_INIT_OK);
        void **driver = group(2, keep);
        ASSERT_NE(driver, nullptr) << "keep " << keep;
        EXPECT_EQ(driver[2], nullptr) << "keep " << keep;
        EXPECT_EQ(driver[4], nullptr) << "keep " << keep;
        EXPECT_NE(group(1, keep), nullptr) << "keep " << keep;
        // Group 4 never has a function: its markers are gone once asked for.
        EXPECT_EQ(group(4, keep), nullptr) << "keep " << keep;
        EXPECT_EQ(group(4, -1), nullptr) << "keep " << keep;
    }
}

TEST_F(GroupTest, DepthChosenGroupsAreNullInTheTextStartMode)
{
    // -1 goes first: were there a table of markers it would still show, whereas keep 0 would
    // already have reduced it to null.
    for (int32_t keep : {-1, 0}) {
        for (uint32_t g : {6u, 9u, 10u})
            EXPECT_EQ(group(g, keep), nullptr) << "group " << g << " keep " << keep;
    }
}

TEST_F(GroupTest, GroupsPastTenAreNull)
{
    // 11 is the first number past the end. The last two are negative as signed numbers, so a
    // signed comparison with 10 would let them through to index in front of the table.
    for (uint32_t g : {11u, 12u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(group(g, -1), nullptr) << "group " << g;
        EXPECT_EQ(group(g, 0), nullptr) << "group " << g;
    }
}

TEST_F(GroupTest, InitHardwareLaysTheGroupsOutAgain)
{
    void **driver = group(2, 0);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver[2], nullptr);
    // Starting again rewrites the static tables, including the slots that keep 0 had cleared for
    // good.
    ASSERT_EQ(startDevice(dir_, &header_), GA_INIT_OK);
    driver = group(2, -1);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver[2], NS);
    EXPECT_EQ(driver[4], NS);
}

TEST_F(GroupTest, StartModeIsModeThree)
{
    // With keep 0 an unfilled slot is NULL, which gives the null check on GetVideoMode its
    // meaning; a marker would pass it.
    auto *init = static_cast<GA_initTable *>(header_->GetFunctionGroup(GA_GROUP_INIT, 0));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(init->GetVideoMode, nullptr);
    EXPECT_EQ(init->GetVideoMode(), 3);
    EXPECT_EQ(header_->modeList[0], 0x003) << "the mode list starts with the text modes";
}

// GetConfigInfo copies as much of the record as the caller's size word
// asks, at most the record; a size of 2^31 or more is large, not negative.
TEST_F(GroupTest, ConfigInfoCopiesWhatTheCallerAsksForAtMostTheRecord)
{
    // The record opens with its own size, followed by six text fields 0x50 bytes apart. The last
    // one starts at 0x194 and ends at 0x1E4 = 484.
    std::vector<uint8_t> record(484, 0);
    put32(record, 0x000, 484);
    putText(record, 0x004, "S3");
    putText(record, 0x054, "Virge/DX/GX");
    putText(record, 0x0A4, "S3 Virge Internal 24 bit DAC");
    putText(record, 0x0F4, "S3 Virge Internal Clock");
    putText(record, 0x144, "7.00");
    putText(record, 0x194, "Sep 17 1998 - Build 169");

    auto *init = static_cast<GA_initTable *>(header_->GetFunctionGroup(GA_GROUP_INIT, 0));
    ASSERT_NE(init, nullptr);
    struct Case {
        uint32_t structSize;
        size_t copied;
    } cases[] = {{100, 100}, {484, 484}, {1000, 484}, {4, 4}, {3, 3}, {0, 0}, {0x80000000u, 484}, {0xFFFFFFFFu, 484}};
    for (const Case &c : cases) {
        // Longer than the largest plausible request of 1000, so a copy that runs past the record
        // shows as changed 0xAA bytes instead of corrupting memory.
        std::vector<uint8_t> buffer(1200, 0xAA);
        put32(buffer, 0, c.structSize);
        std::vector<uint8_t> expected = buffer;
        // The size word is input and output at once. A request for 100 bytes turns it into 484; a
        // request for 3 replaces its three low bytes; a request for 0 leaves it at 0.
        memcpy(expected.data(), record.data(), c.copied);
        init->GetConfigInfo(reinterpret_cast<GA_configRecord *>(buffer.data()));
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (buffer[i] != expected[i]) {
                ADD_FAILURE() << "structSize 0x" << std::hex << c.structSize << ": byte 0x" << i << " expected 0x"
                              << int(expected[i]) << ", got 0x" << int(buffer[i]);
                // One report per case is enough, since a shifted copy would otherwise report
                // hundreds of bytes.
                break;
            }
        }
    }
}

TEST(DeviceChips, ConfigRecordNamesTheChip)
{
    struct Case {
        const char *chip;
        const char *name;
    } cases[] = {{"virge", "Virge"}, {"dx", "Virge/DX/GX"}, {"vx", "Virge/VX"}, {"gx2", "Virge/GX2"}};
    char pattern[] = "/tmp/kxaccel.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    for (const Case &c : cases) {
        configureMachine(std::string("chip=") + c.chip);
        GA_deviceHeader *h = nullptr;
        ASSERT_EQ(startDevice(std::string(pattern) + "/", &h), GA_INIT_OK) << c.chip;
        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        // Zeroed first, with the size set before the call, because GetConfigInfo reads that word
        // to decide how much to copy.
        GA_configRecord config{};
        config.structSize = sizeof config;
        init->GetConfigInfo(&config);
        EXPECT_STREQ(config.chipName, c.name) << c.chip;
        EXPECT_STREQ(config.vendorName, "S3") << c.chip;
        EXPECT_EQ(h->attributes, 0x79Fu) << c.chip;
    }
}
