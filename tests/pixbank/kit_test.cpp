// The kit's boundary: the module image and its exports, the library entry's
// checks of the host's tables, the VBE layer's fatal ends, and switching
// between devices.
#include <string.h>

#include <sstream>

#include "child.h"
#include "kestrix/vbeaf.h"
#include "pbtest.h"
#include "pmhost.h"

using pbtest::Controller;
using pbtest::Mode;

namespace {

TEST(PixbankImage, ExportsItsNamesAtTheirOrdinalsAndImportsNothing)
{
    kxtest::ChildRun run = kxtest::runProgram("i686-w64-mingw32-objdump -p '" KX_DRIVER_DIR "/pixbank.bpd'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("The Import Tables"), std::string::npos) << run.out;
    // The position is the ordinal: names[0] must be exported at 1 and names[42] at 43. Adding or
    // moving a name here changes what the later loop expects.
    const char *const names[] = {
        "_PB_initLibrary", "_PB_queryCpu", "__PB_clear16", "__PB_clear256", "__PB_clear32k", "__PB_clear16m",
        "__PB_clear4G", "__PB_putPixel16", "__PB_putPixel256", "__PB_putPixel32k", "__PB_putPixel16m",
        "__PB_putPixel4G", "__PB_line16", "__PB_line256", "__PB_line32k", "__PB_line16m", "__PB_line4G",
        "__PB_setActivePage", "_VGA_setPalette", "__VBE_setBankA", "__VBE_setBankAB", "__VBE20_setBankA",
        "__VBE20_setBankAB", "__VBE20_setBankA_ES", "__VBE20_setBankAB_ES", "__VBEAF10_setBank",
        "__VBEAF20_setBank", "__VBE20_setPalette", "_PB_setBankASM", "_PB_setBankASMDL", "_PB_setBank",
        "_PB_beginPixel", "_PB_putPixel", "_PB_putPixelFast", "_PB_endPixel", "_PB_clear", "_PB_beginLine",
        "_PB_line", "_PB_lineFast", "_PB_endLine", "_PB_beginDirectAccess", "_PB_endDirectAccess", "_InitLibC"};
    // The name table lists [index from the ordinal base 1] and the name.
    ASSERT_NE(run.out.find("Export Address Table -- Ordinal Base 1\n"), std::string::npos) << run.out;
    std::map<std::string, int> found;
    std::istringstream in(run.out.substr(run.out.find("[Ordinal/Name Pointer] Table")));
    std::string line;
    // Drops the table's heading, which the pattern below would take for the end of the list.
    std::getline(in, line);
    int index;
    char name[64];
    // The first line of another form ends the table. The printed index counts from 0, so one is
    // added to get the ordinal. %63s leaves room for the NUL in the 64 bytes of name.
    while (std::getline(in, line) && sscanf(line.c_str(), " [%d] %63s", &index, name) == 2)
        found[name] = index + 1;
    // Counted before the lookups below, because found[] adds an entry of 0 for a name that it does
    // not hold.
    EXPECT_EQ(found.size(), 43u);
    for (int ordinal = 1; ordinal <= 43; ++ordinal)
        EXPECT_EQ(found[names[ordinal - 1]], ordinal) << names[ordinal - 1];
    // The four sections, in order, and no other.
    kxtest::ChildRun headers = kxtest::runProgram("i686-w64-mingw32-objdump -h '" KX_DRIVER_DIR "/pixbank.bpd'");
    ASSERT_EQ(headers.status, 0) << headers.err;
    std::vector<std::string> sections;
    std::istringstream lines(headers.out);
    while (std::getline(lines, line)) {
        int number;
        // Keeps the lines that begin with a section number. The column heading and the lines of
        // section flags do not begin with one and are skipped.
        if (sscanf(line.c_str(), " %d %63s", &number, name) == 2)
            sections.push_back(name);
    }
    EXPECT_EQ(sections, (std::vector<std::string>{".text", ".data", ".edata", ".reloc"})) << headers.out;
}

class KitEntry : public pbtest::ScriptedKit {};

TEST_F(KitEntry, RefusesAMissingTableOrAnInexactSize)
{
    // PBHOST_load leaves the call of initLibrary to the test, which can then pass tables of its
    // own. They are copies, so the wrong sizes do not touch the host's tables.
    PBHOST_kit loaded = PBHOST_load();
    struct PM_serviceTable services = PM_serviceTable;
    PB_hostHooks hooks = PBHOST_hooks;
    PB_driverFileHooks files = PBHOST_fileHooks;
    EXPECT_EQ(loaded.initLibrary(nullptr, &hooks, &files), nullptr);
    EXPECT_EQ(loaded.initLibrary(&services, nullptr, &files), nullptr);
    EXPECT_EQ(loaded.initLibrary(&services, &hooks, nullptr), nullptr);
    // The wrong sizes lie 4 bytes either side of 0xB0, 0x44 and 0x20. A table that is too large is
    // refused just like one that is too small.
    const struct {
        uint32_t *size;
        uint32_t wrong;
    } cases[] = {{&services.structSize, 0xB4}, {&services.structSize, 0xAC}, {&hooks.structSize, 0x40},
                 {&hooks.structSize, 0x48}, {&files.structSize, 0x1C}, {&files.structSize, 0x24}};
    for (const auto &c : cases) {
        // Saved and put back around the call, so each case has a single wrong size and the final
        // call has none.
        uint32_t right = *c.size;
        *c.size = c.wrong;
        EXPECT_EQ(loaded.initLibrary(&services, &hooks, &files), nullptr) << "size 0x" << std::hex << c.wrong;
        *c.size = right;
    }
    // The same loaded module accepts the right tables after all those refusals, so a refusal does
    // not stop a later entry.
    PB_libraryExports *table = loaded.initLibrary(&services, &hooks, &files);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->structSize, PB_LIBRARY_EXPORTS_SIZE);
    PBHOST_unload(loaded);
}

TEST_F(KitEntry, KeepsCopiesOfTheHostsTables)
{
    PBHOST_kit loaded = PBHOST_load();
    struct PM_serviceTable services = PM_serviceTable;
    PB_hostHooks hooks = PBHOST_hooks;
    PB_driverFileHooks files = PBHOST_fileHooks;
    PB_libraryExports *pb = loaded.initLibrary(&services, &hooks, &files);
    ASSERT_NE(pb, nullptr);
    // Wiped between the entry and the first use. A kit that had kept pointers to these tables
    // would now find null functions when it opens the device.
    memset(&services, 0, sizeof services);
    memset(&hooks, 0, sizeof hooks);
    memset(&files, 0, sizeof files);
    PB_deviceState *state = pb->PB_openDevice(0, 0, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->vbeVersion, 0x300);
    EXPECT_EQ(state->memoryKB, 16384);
    PBHOST_unload(loaded);
}

// A device above 3 has no store of its own.
TEST_F(KitEntry, DevicesAboveThreeHaveNoBlock)
{
    controller(Controller{});
    EXPECT_EQ(kit().PB_openDevice(0, 4, nullptr), nullptr);
    EXPECT_EQ(kit().PB_openDevice(0, -1, nullptr), nullptr);
    EXPECT_NE(kit().PB_openDevice(0, 3, nullptr), nullptr);
}

// What the select hook was called with.
std::vector<int32_t> selected;
KX_MODULE_CALLBACK void selectDevice(int32_t device) { selected.push_back(device); }
// At namespace scope because PB_selectDevice still calls through it after the opens have returned.
PB_selectHook selectHook = {selectDevice, nullptr};

TEST_F(KitEntry, EachDeviceKeepsItsModesAndOemText)
{
    selected.clear();
    mode(0x101, Mode{});
    mode(0x103, Mode{});
    mode(0x111, Mode{0x9B, 16, 6});
    Controller first;
    first.oem = "First card";
    first.modes = {0x101, 0x103};
    controller(first);
    PB_deviceState *live = kit().PB_openDevice(0, 0, &selectHook);
    ASSERT_NE(live, nullptr);
    // The kit has one live block, and the second open returns the same pointer, so device 0 has to
    // be copied out before that open fills the block again.
    PB_deviceState device0 = *live;
    device0.deviceNumber = 0;

    Controller second;
    second.oem = "Second card";
    second.modes = {0x111};
    controller(second);
    ASSERT_EQ(kit().PB_openDevice(0, 1, &selectHook), live);
    PB_deviceState device1 = *live;
    // Each copy is given its own number, by which the hook's record tells the two apart.
    device1.deviceNumber = 1;
    // Checked after the second open: if both devices kept their lists and texts in one store, this
    // copy would now lead to mode 0x111 and "Second card".
    EXPECT_EQ(pbtest::listed(device0.modeNumbers), (std::vector<uint16_t>{0x101, 0x103}));
    EXPECT_STREQ(device0.oemText, "First card");

    // Selecting brings the saved block back into the live one, so live shows device 0 again
    // although the pointer has not changed.
    kit().PB_selectDevice(&device0);
    EXPECT_EQ(pbtest::listed(live->modeNumbers), (std::vector<uint16_t>{0x101, 0x103}));
    EXPECT_STREQ(live->oemText, "First card");
    EXPECT_EQ(pbtest::listed(device1.modeNumbers), (std::vector<uint16_t>{0x111}));
    EXPECT_STREQ(device1.oemText, "Second card");
    // Two opens and one selection: the hook is called by an open as well.
    EXPECT_EQ(selected, (std::vector<int32_t>{0, 1, 0}));

    kit().PB_selectDevice(&device0);
    EXPECT_EQ(selected, (std::vector<int32_t>{0, 1, 0})) << "selecting the selected block calls nothing";
    kit().PB_selectDevice(&device1);
    EXPECT_STREQ(live->oemText, "Second card");
    EXPECT_EQ(selected, (std::vector<int32_t>{0, 1, 0, 1}));
}

TEST_F(KitEntry, SelectingBeforeAnyHookChangesNothing)
{
    controller(Controller{});
    PB_deviceState *live = kit().PB_openDevice(0, 0, nullptr);
    ASSERT_NE(live, nullptr);
    PB_deviceState other = *live;
    // A version that the open did not give, so that copying this block into the live one would
    // show.
    other.vbeVersion = 0x102;
    kit().PB_selectDevice(&other);
    EXPECT_EQ(live->vbeVersion, 0x300);
}

// The VBE layer's fatal ends, each in a child of its own.
int failureStatus() { return testing::Test::HasFailure() ? 3 : 0; }

KX_MODULE_CALLBACK void *noTransferBuffer(uint32_t *, uint32_t *, uint32_t *) { return nullptr; }

TEST_F(KitEntry, AVbeCallBeforeInitEndsTheProgram)
{
    // In a child because the call ends the whole process. Nothing has been opened or prepared on
    // this kit yet, which is the state that the message is about.
    kxtest::ChildRun run = kxtest::runInChild([this] {
        VBE_infoBlock info;
        kit().VBE_probe(&info);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "You *MUST* call VBE_init() before you can call the DODOVER module!\n");
}

TEST_F(KitEntry, NoTransferBufferEndsTheProgram)
{
    struct PM_serviceTable services = PM_serviceTable;
    services.getTransferBuffer = noTransferBuffer;
    // Had PB_prepareVbe returned, failureStatus would have given 0 or 3, so a status of 1 shows
    // that the kit ended the program. The changed table is passed to kit() because the hook has to
    // be in place before the kit copies its services.
    kxtest::ChildRun run = kxtest::runInChild([&] { kit(&services).PB_prepareVbe(); }, failureStatus);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "DODOVER: Real mode memory allocation failed!\n");
}

TEST_F(KitEntry, EverySlotIsAnEntryInTheModulesCode)
{
    // The table is read as 32-bit words, and the + 1 steps over structSize, so slot 0 is the first
    // function.
    const uint32_t *slots = reinterpret_cast<const uint32_t *>(&kit()) + 1;
    // The code runs from codeBase up to dataBase, which is itself outside. An empty slot fails as
    // well, since 0 lies below the code.
    for (int slot = 0; slot < 76; ++slot)
        EXPECT_TRUE(slots[slot] >= kit_.module->codeBase && slots[slot] < kit_.module->dataBase)
            << "slot " << slot << ": 0x" << std::hex << slots[slot];
}

} // namespace

namespace {

// A VBE/AF driver the host loaded itself: modes 0x100 to 0x103 and 0x110,
// of which 0x102 is refused.
int16_t driverModes[] = {0x100, 0x101, 0x102, 0x103, 0x110, -1};
KX_MODULE_CALLBACK int32_t driverModeInfo(AF_driverHeader *, int32_t mode, AF_modeInfo *info)
{
    // An accepted mode is reported with all its fields zero, so the return value alone decides
    // whether it is listed.
    memset(info, 0, sizeof *info);
    return mode == 0x102 ? -1 : 0;
}

unsigned filesOpened;
// Counts the attempt and reports failure, so a search for a driver file shows in filesOpened but
// finds nothing.
KX_MODULE_CALLBACK void *countOpen(const char *) { return ++filesOpened, nullptr; }

class KitAccelDriver : public pbtest::ScriptedKit {
protected:
    void SetUp() override
    {
        ScriptedKit::SetUp();
        memset(&driver_, 0, sizeof driver_);
        // Ten bytes: the nine characters and their NUL.
        memcpy(driver_.signature, "VBEAF.DRV", 10);
        driver_.afVersion = 0x200;
        strcpy(driver_.oemVendorName, "Accel Vendor");
        driver_.availableModes = driverModes;
        driver_.totalMemory = 8192;
        driver_.linearBasePtr = 0xC8000000;
        driver_.GetVideoModeInfo = driverModeInfo;
        filesOpened = 0;
        files_ = PBHOST_fileHooks;
        // Replaced before PBHOST_init, because the kit copies the hook table on entry and a later
        // change would not reach it.
        files_.OpenFile = countOpen;
        // Takes the place of the kit that the base SetUp made. It still uses the scripted BIOS, so
        // the tests can count BIOS calls as well as file opens.
        kit_ = PBHOST_init(bios().table(), &PBHOST_hooks, &files_);
        controller(Controller{});
    }
    // The opened block points to this header itself, so it has to live as long as the kit uses it.
    AF_driverHeader driver_;
    PB_driverFileHooks files_;
};

TEST_F(KitAccelDriver, OpensThroughAHostLoadedDriverWithoutReadingAFile)
{
    // A field holds the attribute's own bit and not 1: in 0x19D3 the bit 0x800 gives
    // haveTripleBuffer 0x800. Refresh control and blue line sync follow the driver's version
    // instead, being 1 at 0x200 and 0 at 0x100 whatever the attributes are.
    const struct {
        uint32_t attributes, afVersion;
        int32_t multiBuffer, dac8, accel, cursor, triple, stereo, hwSync, nonVga, refresh, blueLine;
    } cases[] = {
        {0x0000, 0x200, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
        {0x19D3, 0x200, 0x1, 0x80, 0x10, 0x40, 0x800, 0x1000, 0, 0x100, 1, 1},
        {0x4000, 0x100, 0, 0, 0, 0, 0, 0, 0x4000, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.attributes);
        driver_.attributes = c.attributes;
        driver_.afVersion = c.afVersion;
        // Handed over anew in each case, after the header has been changed.
        kit().PB_useLoadedDriver(&driver_);
        bios().clearCalls();
        PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->activeDriver, &driver_);
        EXPECT_EQ(s->loadedDriver, &driver_);
        // Holds for the 0x100 driver too: the version in the block is not the driver's own.
        EXPECT_EQ(s->vbeVersion, 0x200);
        // 0x102 is missing because driverModeInfo refuses it, and the -1 that ends the driver's
        // list is not taken as a mode.
        EXPECT_EQ(pbtest::listed(s->modeNumbers), (std::vector<uint16_t>{0x100, 0x101, 0x103, 0x110}));
        EXPECT_STREQ(s->oemText, "Accel Vendor");
        EXPECT_EQ(s->memoryKB, 8192);
        EXPECT_EQ(s->linearFrameBase, 0xC8000000u);
        EXPECT_EQ(s->haveMultiBuffer, c.multiBuffer);
        EXPECT_EQ(s->have8BitDac, c.dac8);
        EXPECT_EQ(s->haveAccel2D, c.accel);
        EXPECT_EQ(s->haveHwCursor, c.cursor);
        EXPECT_EQ(s->haveTripleBuffer, c.triple);
        EXPECT_EQ(s->haveStereo, c.stereo);
        EXPECT_EQ(s->haveHwStereoSync, c.hwSync);
        EXPECT_EQ(s->nonVgaController, c.nonVga);
        EXPECT_EQ(s->haveRefreshControl, c.refresh);
        EXPECT_EQ(s->blueLineSync, c.blueLine);
        EXPECT_EQ(s->haveBankCode, 0);
        EXPECT_EQ(bios().calls().size(), 0u) << "no BIOS call";
    }
    EXPECT_EQ(filesOpened, 0u);
}

TEST_F(KitAccelDriver, NotAllowedOrWithoutADriverTheBiosIsOpened)
{
    kit().PB_useLoadedDriver(&driver_);
    // The first argument of 0 rules the driver out for this open, yet the kit goes on remembering
    // it in loadedDriver.
    PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->activeDriver, nullptr);
    EXPECT_EQ(s->loadedDriver, &driver_);
    EXPECT_EQ(s->vbeVersion, 0x300);
    EXPECT_STREQ(s->oemText, "Test VBE BIOS");
    EXPECT_EQ(filesOpened, 0u);
    // Null makes the kit forget the driver. The next open allows one, so it looks for a file, gets
    // null from countOpen and falls back to the BIOS.
    kit().PB_useLoadedDriver(nullptr);
    s = kit().PB_openDevice(1, 0, nullptr);
    EXPECT_EQ(s->loadedDriver, nullptr);
    EXPECT_EQ(s->vbeVersion, 0x300) << "no driver: the BIOS open";
    EXPECT_EQ(filesOpened, 1u) << "nothing remembered: the device's driver file is looked for";
}

} // namespace

namespace {

// A routine standing in for a mode's drawing routine: what it was called with.
std::vector<int32_t> routineArgs;
int routineCalls;
// Has five arguments, as many as the line routine, the longest of those drawn through these
// entries.
KX_MODULE_CALLBACK void routine(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    ++routineCalls;
    routineArgs = {a, b, c, d, e};
}

class KitDispatch : public pbtest::ScriptedKit {};

TEST_F(KitDispatch, EachEntryGoesToItsWordWithTheCallersArguments)
{
    controller(Controller{});
    PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    // Pairs each dispatch slot with the word in the state block that it goes through. Slots are
    // counted from 0 after structSize, and 32 and 33 are not among them.
    const struct {
        int slot;
        void *PB_deviceState::*word;
    } cases[] = {{23, &PB_deviceState::beginPixelRoutine}, {24, &PB_deviceState::putPixelRoutine},
                 {25, &PB_deviceState::putPixelFastRoutine}, {26, &PB_deviceState::endPixelRoutine},
                 {27, &PB_deviceState::clearRoutine},        {28, &PB_deviceState::beginLineRoutine},
                 {29, &PB_deviceState::lineRoutine},         {30, &PB_deviceState::lineFastRoutine},
                 {31, &PB_deviceState::endLineRoutine},      {34, &PB_deviceState::beginDirectAccessRoutine},
                 {35, &PB_deviceState::endDirectAccessRoutine}};
    using Entry = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
    const Entry *slots = reinterpret_cast<const Entry *>(reinterpret_cast<const uint32_t *>(&kit()) + 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        routineCalls = 0;
        // The word is still null here, so the entry has to return by itself instead of jumping to
        // address 0.
        slots[c.slot](1, 2, 3, 4, 5);
        EXPECT_EQ(routineCalls, 0) << "an empty word: nothing is called";
        s->*c.word = reinterpret_cast<void *>(routine);
        // The negative value and the one above 16 bits would come out changed if the entry cut or
        // shifted its arguments.
        slots[c.slot](10, -20, 0x123456, 40, 50);
        EXPECT_EQ(routineCalls, 1);
        EXPECT_EQ(routineArgs, (std::vector<int32_t>{10, -20, 0x123456, 40, 50}));
        // Emptied again so that one word at a time is filled. An entry that went to the wrong word
        // would then find it empty, and the count would stay 0.
        s->*c.word = nullptr;
    }
}

} // namespace
