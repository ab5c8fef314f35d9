// The bank routines, each installed in the test module pbprobe (pixbank's
// own sources) as a mode set would install it, and run through the kit's
// bank entry: the portability layer's bank calls, the protected-mode entry
// with its registers and selector, and VBE/AF drivers' bank functions.
#include <string.h>
#include <sys/mman.h>

#include "kestrix/vbeaf.h"
#include "kxsim/machine.h"
#include "pbtest.h"
#include "pmhost.h"

namespace {

// Passed to the probe export as a plain int32_t, so the order of these names is a contract with
// the module that installs the routines: inserting one in the middle would install the wrong
// routine in the tests below. The _ES forms are the ones expected to load the selector, and the
// last two call into a driver.
enum Routine { VBE_A, VBE_AB, VBE20_A, VBE20_AB, VBE20_A_ES, VBE20_AB_ES, VBEAF10, VBEAF20 };

// What protected-mode code saw: EDX, EBX, ECX, EDI and ES or DS per call.
struct Seen {
    // Doubles as the index of the next call's row, so clearing the structure also restarts the
    // tables. There is room for eight calls between two clearings; the machine code does not check
    // this.
    uint32_t count;
    // The elements must stay 32 bits wide, since the recorder's code scales its index by 4.
    uint32_t edx[8], ebx[8], ecx[8], edi[8], segment[8];
};
Seen seen;

// push eax; mov eax, [count]; the registers into their tables; the
// segment register (8C C2 for ES, 8C DA for DS) through EDX; count + 1;
// pop eax; ret.
void *recorder(uint8_t segmentModrm)
{
    // The bytes are run as code, so they need a page with execute rights, which ordinary heap
    // memory may not have.
    uint8_t *page = static_cast<uint8_t *>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // EAX serves as the table index, so the caller's value is pushed first and popped at the end.
    // It is the one general register whose incoming value is not recorded.
    std::vector<uint8_t> code = {0x50, 0xA1};
    // Appends a 32-bit absolute address, low byte first, as x86 encodes it. The cast needs 32-bit
    // pointers, so this builds for a 32-bit target.
    auto address = [&code](const void *p) {
        uint32_t a = reinterpret_cast<uint32_t>(p);
        for (int i = 0; i < 4; ++i)
            code.push_back(static_cast<uint8_t>(a >> (8 * i)));
    };
    address(&seen.count);
    // The ModRM bytes differ just in the register field: 0x14 is EDX (2), 0x1C EBX (3), 0x0C ECX
    // (1) and 0x3C EDI (7). Each asks for a SIB byte, and 0x85 there means EAX times 4 plus a
    // 32-bit address.
    const struct {
        uint8_t modrm;
        uint32_t *table;
    } stores[] = {{0x14, seen.edx}, {0x1C, seen.ebx}, {0x0C, seen.ecx}, {0x3C, seen.edi}};
    for (const auto &s : stores) {
        code.insert(code.end(), {0x89, s.modrm, 0x85}); // mov [table + eax*4], reg
        address(s.table);
    }
    // Must come after the loop above, because it overwrites EDX, whose incoming value is stored
    // there. EDX is not restored, so the routine under test gets it back holding the segment
    // value.
    code.insert(code.end(), {0x8C, segmentModrm, 0x0F, 0xB7, 0xD2, 0x89, 0x14, 0x85}); // movzx edx, dx
    address(seen.segment);
    // FF 05 increments the counter in memory. EAX still holds the old count, so the stores of one
    // call share one row.
    code.insert(code.end(), {0xFF, 0x05});
    address(&seen.count);
    code.insert(code.end(), {0x58, 0xC3});
    memcpy(page, code.data(), code.size());
    return page;
}

// A selector that is in use for data already, which makes it a valid one to load into ES or to
// hand to the kit.
uint16_t dataSelector()
{
    uint16_t ds;
    asm volatile("mov %%ds, %0" : "=r"(ds));
    return ds;
}

// Installs a bank routine through the probe module, calls it through the kit and leaves the
// results in the scripted BIOS's call list, in seen and in esAfter_. The palette and page fixtures
// below build on it.
class KitBankRoutines : public pbtest::ProbeKit {
protected:
    void SetUp() override
    {
        ProbeKit::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // tested here before the module is used.
        if (HasFatalFailure())
            return;
        use_ = probe<decltype(use_)>("_PBPROBE_useBankRoutine");
        ASSERT_NE(use_, nullptr);
        // The recorder's tables are shared by the tests in this file, so leftovers of an earlier
        // test are wiped. The BIOS calls made while setting up are dropped for the same reason.
        memset(&seen, 0, sizeof seen);
        bios().clearCalls();
    }
    // The kit's C bank entry, with ES as given for the call.
    void setBank(int32_t bank, uint16_t es)
    {
        auto entry = reinterpret_cast<void (*)(int32_t)>(kit().setBank);
        uint16_t saved;
        // The old ES is written before the new one is read, so the output is marked early-clobber;
        // otherwise both could be given the same register and the requested selector would be
        // lost.
        asm volatile("mov %%es, %0\n\tmov %1, %%es" : "=&r"(saved) : "r"(es));
        entry(bank);
        uint16_t after;
        // ES is sampled before it is restored, so that a routine that fails to put it back shows
        // up in esAfter_. Restoring it at once matters because compiled code may use ES for string
        // instructions, and some tests pass 0.
        asm volatile("mov %%es, %0\n\tmov %1, %%es" : "=&r"(after) : "r"(saved));
        esAfter_ = after;
    }
    // The shift turns the kit's 64 KB bank number into the hardware's window units, as bank <<
    // shift. The two entry pointers may be null when the test expects the BIOS or a driver to be
    // used, and selector 0 means there is none to load.
    void (*use_)(int32_t which, int32_t shift, void *pmBank, void *pmPalette, uint32_t selector) = nullptr;
    uint16_t esAfter_ = 0;
};

TEST_F(KitBankRoutines, TheBiosWindowAtItsGranularity)
{
    // The wanted position is the bank shifted left: 3 << 4 is 48, 5 << 2 is 20 and 0x21 << 6 is
    // 0x840, which shows that DX takes more than eight bits. VBE_A and VBE_AB are told apart by
    // the slot that records the call.
    const struct {
        Routine routine;
        int32_t shift, bank;
        int slot;
        uint32_t want;
    } cases[] = {{VBE_A, 4, 3, 22, 48}, {VBE_A, 2, 5, 22, 20}, {VBE_A, 0, 9, 22, 9}, {VBE_AB, 2, 5, 23, 20},
                 {VBE_A, 6, 0x21, 22, 0x840}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << ", bank " << c.bank);
        bios().clearCalls();
        use_(c.routine, c.shift, nullptr, nullptr, 0);
        setBank(c.bank, dataSelector());
        ASSERT_EQ(bios().calls().size(), 1u);
        EXPECT_EQ(bios().calls()[0].slot, c.slot);
        EXPECT_EQ(bios().calls()[0].in.edx, c.want);
        // The state keeps the bank as the caller gave it, before the shift, since later drawing
        // compares against that number.
        EXPECT_EQ(state_->currentBank & 0xFFFF, c.bank);
    }
}

// The banked pixel routines on a 64 KB buffer standing for the window:
// 640 bytes a line, so that line 103 starts in bank 1.
TEST_F(KitBankRoutines, ABankedPixelSwitchesToItsBankOnlyWhenItChanges)
{
    // The 0xEE fill makes a stray write visible anywhere in the 64 KB, because the whole buffer is
    // compared afterwards.
    std::vector<uint8_t> window(0x10000, 0xEE);
    state_->videoMemory = window.data();
    state_->bytesPerLine = 640;
    state_->pageOffset = 0;
    state_->pageBank = 0;
    state_->currentBank = -1;
    use_(VBE_A, 0, nullptr, nullptr, 0);
    const struct {
        const char *entry;
        int bytes;
        int32_t x, y;
        uint32_t bank, offset;
    } cases[] = {{"__PB_putPixel256", 1, 0, 103, 1, 384},
                 {"__PB_putPixel32k", 2, 5, 103, 1, 394},
                 {"__PB_putPixel4G", 4, 1, 102, 0, 65280 + 4},
                 {"__PB_putPixel4G", 4, 160, 102, 1, 384}};
    const uint32_t colour = 0xA1B2C3D4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        auto pixel = probe<void (*)(int32_t, int32_t, uint32_t)>(c.entry);
        ASSERT_NE(pixel, nullptr);
        // Makes bank 0 current whatever the previous case left behind. The refill and clearCalls
        // after it remove the traces of this pixel, so that the checks see the second one alone.
        pixel(0, 0, colour); // bank 0
        memset(window.data(), 0xEE, window.size());
        bios().clearCalls();
        pixel(c.x, c.y, colour);
        std::vector<uint8_t> want(window.size(), 0xEE);
        // The low bytes of the colour are stored in little-endian order, so the two-byte case
        // expects D4 then C3.
        for (int i = 0; i < c.bytes; ++i)
            want[c.offset + i] = static_cast<uint8_t>(colour >> (8 * i));
        EXPECT_EQ(window, want);
        EXPECT_EQ(state_->currentBank & 0xFF, c.bank);
        if (c.bank == 0) {
            EXPECT_TRUE(bios().calls().empty()) << "the bank it is in already";
        } else {
            ASSERT_EQ(bios().calls().size(), 1u);
            EXPECT_EQ(bios().calls()[0].in.edx, 1u);
        }
    }
}

// Page 1 of 320x200 at 8 bits (page size 64,000): the last 1,536 bytes of
// bank 0, then 62,464 of bank 1. Both banks show in the one buffer, so the
// bytes between stay as they were.
TEST_F(KitBankRoutines, ABankedClearFillsEachBankItsShare)
{
    std::vector<uint8_t> window(0x10000, 0xEE);
    state_->videoMemory = window.data();
    // With maxY = 199, which is inclusive, the page is 320 * 200 = 64,000 bytes. Starting at
    // 64,000 it leaves 65,536 - 64,000 = 1,536 bytes for bank 0 and the other 62,464 for bank 1.
    state_->bytesPerLine = 320;
    state_->maxY = 199;
    state_->currentBank = -1;
    use_(VBE_A, 0, nullptr, nullptr, 0);
    // The colour is repeated to fill 32 bits: the low byte four times for 256 colours, the low
    // word twice for 32k, and the whole value as it is for 4G.
    const struct {
        const char *entry;
        uint32_t colour, pattern;
    } cases[] = {{"__PB_clear256", 0x1234567A, 0x7A7A7A7A},
                 {"__PB_clear32k", 0x12345678, 0x56785678},
                 {"__PB_clear4G", 0x12345678, 0x12345678}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        memset(window.data(), 0xEE, window.size());
        // The page position and the bank are set again for each case, as the clear before ended in
        // bank 1. A currentBank of -1 matches no bank, so the switch to bank 0 is expected as a
        // call too.
        state_->pageOffset = 64000 & 0xFFFF;
        state_->pageBank = 0;
        state_->currentBank = -1;
        bios().clearCalls();
        probe<void (*)(uint32_t)>(c.entry)(c.colour);
        std::vector<uint8_t> want(window.size(), 0xEE);
        // The pattern can be indexed by i % 4 in both banks, since 64,000 and the start of bank 1
        // are both multiples of 4.
        for (size_t i = 0; i < want.size(); ++i)
            if (i >= 64000 || i < 62464)
                want[i] = static_cast<uint8_t>(c.pattern >> (8 * (i % 4)));
        EXPECT_EQ(window, want);
        ASSERT_EQ(bios().calls().size(), 2u);
        EXPECT_EQ(bios().calls()[0].in.edx, 0u);
        EXPECT_EQ(bios().calls()[1].in.edx, 1u);
    }
}

// A page within one bank (page 1 of 40-byte lines, 8,000 bytes a page):
// its 8,000 bytes and no others, with no bank call.
TEST_F(KitBankRoutines, ABankedClearInOneBankKeepsItsNeighbours)
{
    std::vector<uint8_t> window(0x10000, 0xEE);
    state_->videoMemory = window.data();
    state_->bytesPerLine = 40;
    state_->maxY = 199;
    state_->pageOffset = 8000;
    state_->pageBank = 0;
    // Set to the page's own bank, unlike the -1 in the test above, so that no switch is due. The
    // page covers bytes 8,000 to 15,999.
    state_->currentBank = 0;
    use_(VBE_A, 0, nullptr, nullptr, 0);
    bios().clearCalls();
    probe<void (*)(uint32_t)>("__PB_clear256")(0x5A);
    std::vector<uint8_t> want(window.size(), 0xEE);
    memset(want.data() + 8000, 0x5A, 8000);
    EXPECT_EQ(window, want);
    EXPECT_TRUE(bios().calls().empty()) << "bank 0 is current";
}

TEST_F(KitBankRoutines, TheProtectedModeEntryWithBxAndDx)
{
    void *entry = recorder(0xC2);
    use_(VBE20_A, 4, entry, nullptr, 0);
    setBank(16, dataSelector());
    ASSERT_EQ(seen.count, 1u);
    EXPECT_EQ(seen.edx[0] & 0xFFFF, 256u) << "bank 16 in 4 KB units";
    EXPECT_EQ(seen.ebx[0] & 0xFFFF, 0u);
    use_(VBE20_AB, 2, entry, nullptr, 0);
    setBank(5, dataSelector());
    // The counts add up because seen is not cleared between the two routines: one call from the
    // first, then one for each window from the second.
    ASSERT_EQ(seen.count, 3u);
    EXPECT_EQ(seen.edx[1] & 0xFFFF, 20u);
    EXPECT_EQ(seen.ebx[1] & 0xFFFF, 0u);
    // The recorder returned from the window A call with EDX overwritten, so this also shows that
    // the routine sets DX again instead of relying on the entry to keep it.
    EXPECT_EQ(seen.edx[2] & 0xFFFF, 20u) << "window B at the same position";
    EXPECT_EQ(seen.ebx[2] & 0xFFFF, 1u);
    EXPECT_TRUE(bios().calls().empty());
}

TEST_F(KitBankRoutines, TheSelectorIsLoadedIntoEsOnlyWhenThereIsOneAndEsIsPutBack)
{
    void *entry = recorder(0xC2);
    uint16_t ds = dataSelector();
    // An ES of 0 is the null selector, which can be loaded without a fault, so a change made by
    // the routine is easy to see. The third row has no selector and must leave the caller's ES
    // alone; the fourth gives one to the plain routine, which must ignore it.
    const struct {
        Routine routine;
        uint32_t selector;
        uint16_t esBefore;
        uint16_t want;
        uint32_t calls;
    } cases[] = {{VBE20_A_ES, ds, 0, ds, 1}, {VBE20_AB_ES, ds, 0, ds, 2}, {VBE20_A_ES, 0, ds, ds, 1},
                 {VBE20_A, ds, 0, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.routine << " selector " << c.selector << " es " << c.esBefore);
        memset(&seen, 0, sizeof seen);
        use_(c.routine, 0, entry, nullptr, c.selector);
        setBank(1, c.esBefore);
        ASSERT_EQ(seen.count, c.calls);
        for (uint32_t i = 0; i < c.calls; ++i)
            EXPECT_EQ(seen.segment[i], c.want) << "call " << i;
        EXPECT_EQ(esAfter_, c.esBefore);
    }
}

// VBE/AF drivers: a 1.0 function called with EBX = the driver and the
// bank in DL (recorded by the same code), a 2.0 SetBank(driver, bank).
std::vector<std::pair<AF_driverHeader *, int32_t>> af20Banks;
KX_MODULE_CALLBACK void af20SetBank(AF_driverHeader *driver, int32_t bank) { af20Banks.push_back({driver, bank}); }
// Answers -1 to every mode query, so the driver can be opened without offering modes.
KX_MODULE_CALLBACK int32_t noModes(AF_driverHeader *, int32_t, AF_modeInfo *) { return -1; }

// The shift of 4 is there to be ignored: bank 7 must arrive as 7, not 112, and bank 9 as 9, not
// 144.
TEST_F(KitBankRoutines, ADriversBankFunctionTakesTheKitsBankUnshifted)
{
    AF_driverHeader driver = {};
    driver.GetVideoModeInfo = noModes;
    driver.setBank10 = recorder(0xC2);
    driver.SetBank = reinterpret_cast<decltype(driver.SetBank)>(af20SetBank);
    // The driver has to be handed over before device 1 is opened, and device 1 before use_, so
    // that the routines find this driver in the live state.
    kit().PB_useLoadedDriver(&driver);
    ASSERT_NE(kit().PB_openDevice(1, 0, nullptr), nullptr);
    use_(VBEAF10, 4, nullptr, nullptr, 0);
    setBank(7, dataSelector());
    ASSERT_EQ(seen.count, 1u);
    EXPECT_EQ(seen.edx[0] & 0xFF, 7u);
    EXPECT_EQ(seen.ebx[0], reinterpret_cast<uint32_t>(&driver));
    af20Banks.clear();
    use_(VBEAF20, 4, nullptr, nullptr, 0);
    setBank(9, dataSelector());
    ASSERT_EQ(af20Banks.size(), 1u);
    EXPECT_EQ(af20Banks[0].first, &driver);
    EXPECT_EQ(af20Banks[0].second, 9);
}

TEST_F(KitBankRoutines, TheProtectedModePaletteEntryGetsItsRegisters)
{
    // 0xDA makes the recorder store DS instead of ES. The recorder also writes its own tables
    // through DS, so the selector given must be one that reaches them, which is why the test uses
    // the current one.
    void *entry = recorder(0xDA);
    using SetPalette = void (*)(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait);
    auto setPalette = reinterpret_cast<SetPalette>(BPD_findExport(kit_.module, "__VBE20_setPalette"));
    ASSERT_NE(setPalette, nullptr);
    GA_paletteEntry entries[4] = {};
    uint16_t ds = dataSelector();
    // With selector 0, DS must stay as it is; with the real one it is named explicitly. The entry
    // sees the same DS either way, and the last check proves that it is intact on return.
    for (uint32_t selector : {0u, uint32_t(ds)}) {
        memset(&seen, 0, sizeof seen);
        use_(VBE_A, 0, nullptr, entry, selector);
        setPalette(16, 4, entries, 0x80);
        ASSERT_EQ(seen.count, 1u);
        EXPECT_EQ(seen.edx[0], 16u);
        EXPECT_EQ(seen.ecx[0], 4u);
        EXPECT_EQ(seen.edi[0], reinterpret_cast<uint32_t>(entries));
        EXPECT_EQ(seen.ebx[0] & 0xFFFF, 0x80u);
        EXPECT_EQ(seen.segment[0], ds);
        EXPECT_EQ(dataSelector(), ds);
    }
}

} // namespace

namespace {

// The device numbers passed to the hook, in order, from opening and selecting alike.
std::vector<int32_t> hookSaw;
KX_MODULE_CALLBACK void selectDevice(int32_t device) { hookSaw.push_back(device); }
PB_selectHook hook = {selectDevice, nullptr};

TEST_F(KitBankRoutines, EachDeviceKeepsItsBankRoutineAndShift)
{
    hookSaw.clear();
    PB_deviceState *live = kit().PB_openDevice(0, 0, &hook);
    use_(VBE_A, 4, nullptr, nullptr, 0);
    // A copy is needed because both opens return the same live structure, as the assertion two
    // lines on confirms; the second open and use_ would overwrite device 0's routine and shift.
    PB_deviceState device0 = *live;
    device0.deviceNumber = 0;
    ASSERT_EQ(kit().PB_openDevice(0, 1, &hook), live);
    use_(VBE_AB, 2, nullptr, nullptr, 0);
    PB_deviceState device1 = *live;
    device1.deviceNumber = 1;

    // Bank 3 becomes 48 with device 0's shift of 4 and 12 with device 1's shift of 2. Device 0
    // comes round again to show that selecting device 1 did not disturb its saved state.
    const struct {
        PB_deviceState *device;
        int slot;
        uint32_t want;
    } cases[] = {{&device0, 22, 48}, {&device1, 23, 12}, {&device0, 22, 48}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device->deviceNumber);
        kit().PB_selectDevice(c.device);
        bios().clearCalls();
        setBank(3, dataSelector());
        ASSERT_EQ(bios().calls().size(), 1u);
        EXPECT_EQ(bios().calls()[0].slot, c.slot);
        EXPECT_EQ(bios().calls()[0].in.edx, c.want);
    }
    // The first 0 and 1 come from the two opens, the last three numbers from the loop.
    EXPECT_EQ(hookSaw, (std::vector<int32_t>{0, 1, 0, 1, 0}));
}

} // namespace

namespace {

using kxsim::LogEntry;
using kxsim::machine;

// Adds a known palette and a reader of the port log, so that the tests can tell whether a load
// went to the VGA DAC, to the BIOS, to a protected-mode entry or to a driver.
class KitPaletteLoad : public KitBankRoutines {
protected:
    void SetUp() override
    {
        KitBankRoutines::SetUp();
        sixBit_ = reinterpret_cast<void (*)(int32_t)>(BPD_findExport(kit_.module, "_PBPROBE_useSixBitDac"));
        ASSERT_NE(sixBit_, nullptr);
        // Red equals the index, which identifies an entry by its first byte. The three components
        // of an entry always differ from each other (entry 0 is 0, 255, 0x55), so swapped channels
        // would show.
        for (int i = 0; i < 256; ++i)
            palette_[i] = GA_paletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55), 0};
    }
    // The DAC loads the port log shows: each start index and the bytes after it.
    struct DacLoad {
        uint32_t start;
        std::vector<uint8_t> bytes;
        bool afterRetrace;
    };
    // Rebuilds the loads from the log: a write to 0x3C8 sets the DAC index and opens a new load,
    // and writes to 0x3C9 add its bytes. Data written before any index is ignored.
    static std::vector<DacLoad> dacLoads()
    {
        std::vector<DacLoad> loads;
        bool retrace = false;
        for (const LogEntry &e : machine().portLog(0x3C0, 0x3DF)) {
            // Bit 3 of the VGA status port is the vertical retrace. The last value read is kept,
            // so a load counts as being at a retrace when the poll just before it saw that bit
            // set.
            if (e.dir == LogEntry::Read && e.address == 0x3DA)
                retrace = e.value & 0x08;
            else if (e.dir == LogEntry::Write && e.address == 0x3C8)
                loads.push_back({e.value, {}, retrace});
            else if (e.dir == LogEntry::Write && e.address == 0x3C9 && !loads.empty())
                loads.back().bytes.push_back(static_cast<uint8_t>(e.value));
        }
        return loads;
    }
    void (*sixBit_)(int32_t) = nullptr;
    GA_paletteEntry palette_[256];
};

TEST_F(KitPaletteLoad, ChunksEachAtARetraceOnTheVgaDac)
{
    machine().clearLog();
    kit().PB_loadPalette(0, 256, palette_, 64);
    std::vector<DacLoad> loads = dacLoads();
    ASSERT_EQ(loads.size(), 4u);
    // 256 entries in chunks of 64 make four loads, at 0, 64, 128 and 192, of 192 bytes each. Every
    // one needs a retrace wait of its own.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(loads[k].start, 64 * k);
        EXPECT_TRUE(loads[k].afterRetrace) << "chunk " << k;
        ASSERT_EQ(loads[k].bytes.size(), 3u * 64);
        const GA_paletteEntry &first = palette_[64 * k];
        EXPECT_EQ(loads[k].bytes[0], first.red);
        EXPECT_EQ(loads[k].bytes[1], first.green);
        EXPECT_EQ(loads[k].bytes[2], first.blue);
    }
}

TEST_F(KitPaletteLoad, AtOnceFromTheStartEntryAndNothingOutOfRange)
{
    // A wait of zero or less loads everything in one go without polling the status port. The last
    // three rows must write nothing at all: 257 entries is more than the palette holds, and the
    // counts -1 and 0 leave nothing to load.
    const struct {
        int32_t start, count, wait;
        size_t loads;
    } cases[] = {{10, 5, -1, 1}, {10, 5, 0, 1}, {10, 5, -7, 1}, {0, 257, -1, 0}, {0, -1, -1, 0}, {0, 0, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.count << " " << c.wait);
        machine().clearLog();
        kit().PB_loadPalette(c.start, c.count, palette_, c.wait);
        std::vector<DacLoad> loads = dacLoads();
        ASSERT_EQ(loads.size(), c.loads);
        if (c.loads) {
            EXPECT_EQ(loads[0].start, uint32_t(c.start));
            ASSERT_EQ(loads[0].bytes.size(), 3u * c.count);
            EXPECT_EQ(loads[0].bytes[0], palette_[c.start].red) << "entry start goes to index start";
            EXPECT_EQ(machine().portLog(0x3DA, 0x3DA).size(), 0u) << "no retrace wait";
        }
    }
}

TEST_F(KitPaletteLoad, ASixBitDacGetsTheTopSixBits)
{
    sixBit_(1);
    machine().clearLog();
    GA_paletteEntry white[1] = {{255, 255, 255, 0}};
    kit().PB_loadPalette(0, 1, white, -1);
    std::vector<DacLoad> loads = dacLoads();
    ASSERT_EQ(loads.size(), 1u);
    // 255 >> 2 is 63. The reduction must not be done in the caller's array, or a second load of it
    // would come out darker.
    EXPECT_EQ(loads[0].bytes, (std::vector<uint8_t>{63, 63, 63}));
    EXPECT_EQ(white[0].red, 255) << "the caller's entries are left as they were";
}

TEST_F(KitPaletteLoad, AModeThatIsNotVgaCompatibleLoadsThroughTheBios)
{
    state_->nonVgaMode = 1;
    bios().answerPalette();
    machine().clearLog();
    // Sixteen entries with a chunk size of 8 give two calls of function 0x4F09, starting at
    // entries 0 and 8; the start is checked against calls before it is incremented.
    kit().PB_loadPalette(0, 16, palette_, 8);
    unsigned calls = 0;
    for (const kxtest::BiosCall &call : bios().calls())
        if ((call.in.eax & 0xFFFF) == 0x4F09) {
            EXPECT_EQ(call.in.ebx & 0xFF, 0x80u) << "at the retrace";
            EXPECT_EQ(call.in.ecx & 0xFFFF, 8u);
            EXPECT_EQ(call.in.edx & 0xFFFF, 8u * calls);
            ++calls;
        }
    EXPECT_EQ(calls, 2u);

    // With the protected-mode entry, that instead.
    void *entry = recorder(0xDA);
    use_(VBE_A, 0, nullptr, entry, 0);
    bios().clearCalls();
    kit().PB_loadPalette(4, 4, palette_, -1);
    ASSERT_EQ(seen.count, 1u);
    EXPECT_EQ(seen.edx[0], 4u);
    EXPECT_EQ(seen.ecx[0], 4u);
    // The entry gets a pointer to the first entry to load, not to the start of the palette. A wait
    // of -1 leaves BX 0, in place of the 0x80 that asks for the retrace.
    EXPECT_EQ(seen.edi[0], reinterpret_cast<uint32_t>(palette_ + 4));
    EXPECT_EQ(seen.ebx[0] & 0xFFFF, 0u);
    EXPECT_TRUE(bios().calls().empty());
}

TEST_F(KitPaletteLoad, ARefusedBiosLoadOfAVgaControllerGoesToTheDac)
{
    state_->nonVgaMode = 1;
    bios().answer(0x10, 0x4F09, kxtest::ScriptedBios::kAnyBl, [](kxtest::BiosRequest &r) {
        // In a VBE reply AL = 4F says the function is supported and AH = 01 that it failed. The
        // upper half of EAX is left untouched.
        r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x014F;
    });
    // The fallback to the DAC ports depends on the controller, not on the mode: with
    // nonVgaController set those ports must not be written, and the load is dropped.
    const struct {
        int32_t nonVgaController;
        size_t loads;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto &c : cases) {
        state_->nonVgaController = c.nonVgaController;
        machine().clearLog();
        kit().PB_loadPalette(0, 2, palette_, -1);
        EXPECT_EQ(dacLoads().size(), c.loads) << "nonVgaController " << c.nonVgaController;
    }
}

std::vector<std::vector<int32_t>> driverLoads;
KX_MODULE_CALLBACK void setPaletteData(AF_driverHeader *, const GA_paletteEntry *entries, int32_t count, int32_t start,
                                       int32_t wait)
{
    // The red value tells which palette entry the pointer was at, since red equals the index in
    // this fixture.
    driverLoads.push_back({entries[0].red, count, start, wait});
}

TEST_F(KitPaletteLoad, ADriversModeLoadsThroughTheDriver)
{
    AF_driverHeader driver = {};
    driver.GetVideoModeInfo = noModes;
    driver.SetPaletteData = reinterpret_cast<decltype(driver.SetPaletteData)>(setPaletteData);
    kit().PB_useLoadedDriver(&driver);
    ASSERT_NE(kit().PB_openDevice(1, 0, nullptr), nullptr);
    driverLoads.clear();
    machine().clearLog();
    kit().PB_loadPalette(0, 10, palette_, 4);
    // Ten entries in chunks of 4 go out as 4, 4 and 2, with the pointer moving along with the
    // start. The driver's wait argument is a flag, so it gets 1 and not the chunk size.
    EXPECT_EQ(driverLoads, (std::vector<std::vector<int32_t>>{{palette_[0].red, 4, 0, 1},
                                                              {palette_[4].red, 4, 4, 1},
                                                              {palette_[8].red, 2, 8, 1}}));
    EXPECT_TRUE(dacLoads().empty());
}

} // namespace

namespace {

class KitPages : public KitBankRoutines {
protected:
    void SetUp() override
    {
        KitBankRoutines::SetUp();
        pageSize_ = reinterpret_cast<void (*)(uint32_t)>(BPD_findExport(kit_.module, "_PBPROBE_usePageSize"));
        ASSERT_NE(pageSize_, nullptr);
        // Kept as a bare address because it is stored straight into the state's routine pointer
        // and reached through the kit, not called from here.
        bankedPage_ = BPD_findExport(kit_.module, "__PB_setActivePage");
        ASSERT_NE(bankedPage_, nullptr);
    }
    void (*pageSize_)(uint32_t) = nullptr;
    void *bankedPage_ = nullptr;
};

TEST_F(KitPages, ABankedPageStartsInItsBank)
{
    use_(VBE_A, 0, nullptr, nullptr, 0);
    pageSize_(0x4B000);
    state_->setActivePageRoutine = bankedPage_;
    state_->pageOffset = 0xABCD1234;
    // In the stereo rows a page takes two hardware pages, with bit 0x8000 choosing the second:
    // page 1 becomes 2, 0x8001 becomes 3 and 0x8000 becomes 1. Without stereo the number is used
    // as it stands.
    const struct {
        int32_t stereoMode, page;
        uint32_t hardwarePage;
    } cases[] = {{0, 2, 2}, {0, 0, 0}, {2, 1, 2}, {3, 0x8001, 3}, {1, 0x8000, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereoMode << ", page 0x" << std::hex << c.page);
        state_->stereoMode = c.stereoMode;
        bios().clearCalls();
        kit().PB_selectActivePage(c.page);
        // Page 2 starts at 0x96000, which is bank 9, offset 0x6000. The rows give banks 9, 0, 9,
        // 14 and 4, no two alike in a row, so a bank call is due every time.
        uint32_t a = c.hardwarePage * 0x4B000;
        EXPECT_EQ(state_->activePage, c.page);
        EXPECT_EQ(state_->pageBank, a >> 16);
        EXPECT_EQ(state_->pageOffset, 0xABCD0000u | (a & 0xFFFF)) << "only the low 16 bits are written";
        EXPECT_EQ(state_->currentBank & 0xFFFF, int32_t(a >> 16));
        ASSERT_EQ(bios().calls().size(), 1u);
        EXPECT_EQ(bios().calls()[0].in.edx, a >> 16);
    }
}

// With no routine installed the page number is still recorded, but no bank is touched.
TEST_F(KitPages, NoPageRoutineBeforeAModeSet)
{
    state_->setActivePageRoutine = nullptr;
    kit().PB_selectActivePage(3);
    EXPECT_EQ(state_->activePage, 3);
    EXPECT_TRUE(bios().calls().empty());
}

} // namespace

namespace {

class KitShowPage : public KitPages {
protected:
    void SetUp() override
    {
        KitPages::SetUp();
        pmStart_ = reinterpret_cast<void (*)(void *)>(BPD_findExport(kit_.module, "_PBPROBE_usePmDisplayStart"));
        ASSERT_NE(pmStart_, nullptr);
        pageSize_(0x4B000);
        state_->bytesPerLine = 640;
        state_->pixelDepth = 8;
        state_->extraPages = 1;
        // The card in 640x480x8 (the BIOS's own mode set), so that the
        // scripted display start has lines to count in.
        PM_regBlock regs = {};
        // VBE function 0x4F02 with mode 0x101, whose size matches the page size above: 640 * 480 =
        // 0x4B000 bytes.
        regs.eax = 0x4F02;
        regs.ebx = 0x0101;
        PM_realInt(0x10, &regs, &regs);
        ASSERT_EQ(regs.eax & 0xFFFF, 0x004Fu);
        // The 2 is how many status polls report a flip as still pending, which the triple
        // buffering test counts on.
        bios().answerDisplayStart(2);
        bios().clearCalls();
    }
    void TearDown() override
    {
        PM_regBlock regs = {};
        // Mode 3 is the standard text mode, so the graphics mode from SetUp is not left on.
        regs.eax = 0x0003;
        PM_realInt(0x10, &regs, &regs);
        KitPages::TearDown();
    }
    // Picks out function 0x4F07 calls in order. Status polls use the same function, with BL = 4,
    // so they are in the result as well.
    std::vector<kxtest::BiosCall> displayStartCalls() const
    {
        std::vector<kxtest::BiosCall> calls;
        for (const kxtest::BiosCall &call : bios_->calls())
            if ((call.in.eax & 0xFFFF) == 0x4F07)
                calls.push_back(call);
        return calls;
    }
    void (*pmStart_)(void *) = nullptr;
};

TEST_F(KitShowPage, Vbe3SchedulesThePagesAddress)
{
    // Page 1 lies at 0x4B000 and page 2 at 0x96000, passed whole in ECX. Bit 0x80 of BL asks for
    // the retrace and is absent for wait mode 2. In stereo mode 3, page 1 is the pair of hardware
    // pages 2 and 3, so EDX carries a second address one page further on.
    const struct {
        int32_t stereoMode, page, waitMode;
        uint32_t bl, ecx, edx;
    } cases[] = {{0, 1, 0, 0x82, 0x4B000, 0}, {0, 2, 2, 0x02, 0x96000, 0}, {3, 1, 1, 0x83, 0x96000, 0x96000 + 0x4B000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereoMode << ", page " << c.page);
        bios().clearCalls();
        state_->stereoMode = c.stereoMode;
        kit().PB_showPage(c.page, c.waitMode);
        EXPECT_EQ(state_->visiblePage, c.page);
        std::vector<kxtest::BiosCall> calls = displayStartCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].in.ebx & 0xFF, c.bl);
        EXPECT_EQ(calls[0].in.ecx, c.ecx);
        if (c.stereoMode == 3) {
            EXPECT_EQ(calls[0].in.edx, c.edx);
        }
    }
}

TEST_F(KitShowPage, ARefusedScheduleTakesAPixelAndALine)
{
    // The refusal is scripted for BL = 0x82 alone, so the second attempt with 0x80 gets the normal
    // answer.
    bios().answer(0x10, 0x4F07, 0x82, [](kxtest::BiosRequest &r) { r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x014F; });
    kit().PB_showPage(1, 1);
    std::vector<kxtest::BiosCall> calls = displayStartCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].in.ebx & 0xFF, 0x80u);
    EXPECT_EQ(calls[1].in.ecx & 0xFFFF, 0u);
    EXPECT_EQ(calls[1].in.edx & 0xFFFF, 480u) << "0x4B000 bytes at 640 a line";
}

TEST_F(KitShowPage, AnOlderBiosGetsAPixelAndALineBetweenRetraceWaits)
{
    state_->vbeVersion = 0x102;
    state_->pixelDepth = 16;
    state_->bytesPerLine = 1000;
    machine().clearLog();
    kit().PB_showPage(1, 1);
    std::vector<kxtest::BiosCall> calls = displayStartCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in.ebx & 0xFF, 0u);
    EXPECT_EQ(calls[0].in.ecx & 0xFFFF, (0x4B000u % 1000) / 2);
    EXPECT_EQ(calls[0].in.edx & 0xFFFF, 0x4B000u / 1000);
    EXPECT_FALSE(machine().portLog(0x3DA, 0x3DA).empty()) << "the display-active and retrace waits";
}

TEST_F(KitShowPage, TripleBufferingWaitsForThePreviousFlipUnlessTheBiosCannotTell)
{
    // Wait mode 0 gave BL = 0x82 in the first test, but here the start is scheduled with 0x02, and
    // the kit polls before it so as not to replace a flip that has not happened yet.
    state_->haveTripleBuffer = 1;
    state_->extraPages = 3;
    kit().PB_showPage(1, 0);
    kit().PB_showPage(2, 0);
    std::vector<kxtest::BiosCall> calls = displayStartCalls();
    unsigned polls = 0;
    for (const auto &call : calls)
        polls += (call.in.ebx & 0xFF) == 4;
    EXPECT_EQ(polls, 1u + 3u) << "none pending at first, then two polls pending and the third done";
    EXPECT_EQ(calls.back().in.ebx & 0xFF, 0x02u) << "no retrace wait with triple buffering";

    bios().answer(0x10, 0x4F07, 4, [](kxtest::BiosRequest &r) { r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x014F; });
    bios().clearCalls();
    kit().PB_showPage(3, 0);
    // A refused poll must end the waiting at once; treating it as still pending would loop for
    // ever.
    EXPECT_EQ(displayStartCalls().size(), 2u) << "one refused poll, then the start";
}

TEST_F(KitShowPage, TheProtectedModeEntryGetsTheAddressInItsUnits)
{
    void *entry = recorder(0xC2);
    pmStart_(entry);
    kit().PB_showPage(3, 1);
    ASSERT_EQ(seen.count, 1u);
    // The entry counts in units of four bytes: 3 * 0x4B000 / 4 is 0x38400, split into 0x8400 in CX
    // and 3 in DX.
    uint32_t a = 3 * 0x4B000 / 4;
    EXPECT_EQ(seen.ecx[0], a & 0xFFFF);
    EXPECT_EQ(seen.edx[0] & 0xFFFF, a >> 16);
    EXPECT_EQ(seen.ebx[0], 0x80u);
    EXPECT_TRUE(displayStartCalls().empty());
}

// The first number of a row tells the two callbacks apart: 1 for a page, 2 for a display start.
std::vector<std::vector<int32_t>> driverCalls;
KX_MODULE_CALLBACK void setVisibleBuffer(AF_driverHeader *, int32_t page, int32_t wait) { driverCalls.push_back({1, page, wait}); }
KX_MODULE_CALLBACK void setDisplayStart(AF_driverHeader *, int32_t x, int32_t y, int32_t wait)
{
    driverCalls.push_back({2, x, y, wait});
}

TEST_F(KitShowPage, ADriversPagesAndStartGoThroughTheDriver)
{
    AF_driverHeader driver = {};
    driver.GetVideoModeInfo = noModes;
    driver.SetVisibleBuffer = reinterpret_cast<decltype(driver.SetVisibleBuffer)>(setVisibleBuffer);
    driver.SetDisplayStart = reinterpret_cast<decltype(driver.SetDisplayStart)>(setDisplayStart);
    kit().PB_useLoadedDriver(&driver);
    PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
    ASSERT_NE(s, nullptr);
    s->extraPages = 1;
    driverCalls.clear();
    bios().clearCalls();
    kit().PB_showPage(1, 0);
    kit().PB_moveDisplayStart(8, 16, 1);
    // The kit's wait mode 0 reaches the driver as a wait flag of 1, while the display start passes
    // its x, y and wait through unchanged.
    EXPECT_EQ(driverCalls, (std::vector<std::vector<int32_t>>{{1, 1, 1}, {2, 8, 16, 1}}));
    EXPECT_TRUE(displayStartCalls().empty());
}

} // namespace
