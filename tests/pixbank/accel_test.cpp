// The kit's VBE/AF driver loader on the simulated standard VGA, with the
// stand-in driver files (tests/pixbank/vbeaf): the load status and its
// texts, refused files, the paths looked at, what a load maps and writes
// into the header, the open through a driver, drivers the host loaded,
// one driver per device across switches, the bank-code block and the
// supplemental calls with their registers whole.
#include <string.h>

#include <fstream>
#include <iterator>

#include "child.h"
#include "kxsim/machine.h"
#include "kxsim/stdvga.h"
#include "pbtest.h"
#include "pmhost.h"
#include "scratch.h"
#include "vbeaf/standin.h"

using pbtest::Controller;

namespace {

std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> standIn(bool version10 = false)
{
    return fileBytes(std::string(KX_VBEAF_DIR) + (version10 ? "/vbeaf10.drv" : "/vbeaf.drv"));
}

// Patches a 32-bit field in the machine's own byte order. Nothing checks the range, so at + 4 must
// not pass the end of the image; the edits that shrink an image below do not patch it as well.
void put32(std::vector<uint8_t> &image, uint32_t at, uint32_t value) { memcpy(&image[at], &value, 4); }

// What the host's services and hooks saw.
struct HostLog {
    std::string driverFileDir;
    std::vector<std::string> opened;
    unsigned maps = 0;
    // With the default of 0 a request to map base 0 is refused too. The refusal test sets this to
    // the base it writes into its patched image.
    uint32_t refusedBase = 0;
    void *hostDrivers[4] = {};
    struct ModeSet {
        // The pointers are kept exactly as they arrived, so that a test can compare addresses and
        // prove the kit hands the caller's own variables through. They must not be followed once
        // the caller's variables are gone.
        void *driver;
        int32_t mode, virtualX, virtualY;
        int32_t *bytesPerLine;
        int32_t numBuffers;
        PB_crtcInfo *crtc;
    };
    std::vector<ModeSet> hostModeSets;
    std::vector<void *> hostRestores;
    std::vector<int32_t> selected;
    unsigned afterModeSets = 0;
    bool forward = false; // SetModeForHost and RestoreTextForHost call the host's driver
} host;

// The unmodified service table behind the fixture's patched copy. countedMap forwards through it;
// going through the copy instead would call countedMap again without end.
const struct PM_serviceTable *inner;

KX_MODULE_CALLBACK const char *driverFileDir() { return host.driverFileDir.c_str(); }
// Counts the request before deciding on it, so a refused mapping is counted as well as a granted
// one.
KX_MODULE_CALLBACK void *countedMap(uint32_t base, uint32_t limit)
{
    ++host.maps;
    return base == host.refusedBase ? nullptr : inner->mapPhysical(base, limit);
}
// Logs the path before trying to open it, so paths that do not exist are recorded too. The
// search-order test depends on this, because none of the files it looks for can be opened.
KX_MODULE_CALLBACK void *loggedOpen(const char *path)
{
    host.opened.push_back(path);
    return PBHOST_fileHooks.OpenFile(path);
}
// The mask keeps the index inside the four slots: device 5 would read slot 1. A null slot means
// the host has no driver for that device, and the kit then turns to a file.
KX_MODULE_CALLBACK void *findHosts(int32_t device) { return host.hostDrivers[device & 3]; }
// Without forward this reports success (0) but sets no mode and leaves *bytesPerLine alone, which
// is enough for tests that check just the arguments. Tests that look at the card afterwards need
// forward, which passes the call to the driver's own SetVideoMode.
KX_MODULE_CALLBACK int32_t setModeForHost(void *driver, int32_t mode, int32_t virtualX, int32_t virtualY,
                                          int32_t *bytesPerLine, int32_t numBuffers, PB_crtcInfo *crtc)
{
    host.hostModeSets.push_back({driver, mode, virtualX, virtualY, bytesPerLine, numBuffers, crtc});
    // A host that drives its own driver.
    if (host.forward) {
        AF_driverHeader *d = static_cast<AF_driverHeader *>(driver);
        return d->SetVideoMode(d, mode, virtualX, virtualY, bytesPerLine, numBuffers, crtc);
    }
    return 0;
}
KX_MODULE_CALLBACK void restoreTextForHost(void *driver)
{
    host.hostRestores.push_back(driver);
    if (host.forward)
        static_cast<AF_driverHeader *>(driver)->RestoreTextMode(static_cast<AF_driverHeader *>(driver));
}
KX_MODULE_CALLBACK void selectDevice(int32_t device) { host.selected.push_back(device); }
KX_MODULE_CALLBACK void afterModeSet() { ++host.afterModeSets; }
// The fixture's default answer. Allowing the save adds a further mode set, 0xC101, ahead of the
// requested one, which would upset the tests that expect exactly one SetVideoMode call in the log.
KX_MODULE_CALLBACK int32_t noVideoSave() { return 0; }
KX_MODULE_CALLBACK int32_t videoSave() { return 1; }
PB_selectHook selectHook = {selectDevice, afterModeSet};

// A driver the host loaded itself: its modes, of which 0x102 is refused.
int16_t hostModes[] = {0x101, 0x102, 0x103, -1};
// Refuses 0x102 with -1 and accepts any other number with a zeroed record. This is why the tests
// expect the list 0x101, 0x102, 0x103 to come out of the kit as 0x101 and 0x103.
KX_MODULE_CALLBACK int32_t hostModeInfo(AF_driverHeader *, int32_t mode, AF_modeInfo *info)
{
    memset(info, 0, sizeof *info);
    return mode == 0x102 ? -1 : 0;
}
// Builds a header with just enough filled in to be opened. The ten signature bytes are the nine
// characters and their NUL. The remaining entries stay null, so a kit that called this driver's
// SetVideoMode itself, rather than going through the host's hook, would crash. The caller must
// keep the returned object alive for as long as the kit holds its address.
AF_driverHeader hostDriver()
{
    AF_driverHeader d = {};
    memcpy(d.signature, "VBEAF.DRV", 10);
    d.afVersion = 0x200;
    strcpy(d.oemVendorName, "Host's own driver");
    d.availableModes = hostModes;
    d.GetVideoModeInfo = hostModeInfo;
    return d;
}

using LoadDriver = void *(*)(const char *directory, int32_t device);
using DriverStatus = int32_t (*)();
using StatusText = const char *(*)(int32_t status);
using ReleaseDriver = void (*)(void *driver);
using SetModeThrough = int32_t (*)(void *, int32_t, int32_t, int32_t, int32_t *, int32_t, PB_crtcInfo *);
using RestoreThrough = void (*)(void *);
using BankCode = int32_t (*)(void *, int32_t *, void **);
using Supplemental = void (*)(void *driver, PM_dpmiRegs *record);

class StandInKit : public pbtest::ScriptedKit {
protected:
    void SetUp() override
    {
        ScriptedKit::SetUp();
        // The log is a global that outlives the fixture object, so it is replaced before anything
        // else; leftovers from an earlier test would falsify counts and could leave pointers to a
        // dead driver.
        host = HostLog{};
        config_ = dir_.dir("config");
        host.driverFileDir = config_;
        inner = bios().table();
        // A copy is patched rather than the table itself, which leaves the original entries
        // reachable through inner. All replacements are made before initLibrary receives the
        // tables further down.
        services_ = *bios().table();
        services_.getDriverFileDir = driverFileDir;
        services_.mapPhysical = countedMap;
        files_ = PBHOST_fileHooks;
        files_.OpenFile = loggedOpen;
        files_.FindLoadedDriver = findHosts;
        files_.SetModeForHost = setModeForHost;
        files_.RestoreTextForHost = restoreTextForHost;
        kit_ = PBHOST_load(KX_TEST_MODULE_DIR "/pbafprobe.bpd");
        hooks_ = PBHOST_hooks;
        hooks_.AllowVideoSave = noVideoSave;
        kit_.exports = kit_.initLibrary(&services_, &hooks_, &files_);
        ASSERT_NE(kit_.exports, nullptr);
        controller(Controller{});
        load_ = probe<LoadDriver>("PB_loadAccelDriver");
        status_ = probe<DriverStatus>("PB_driverStatus");
        release_ = probe<ReleaseDriver>("PB_releaseDriver");
    }

    // The cast checks nothing: F has to match the export's real signature and calling convention.
    // A missing export is recorded as a failure without ending the test, and the null pointer is
    // still returned to the caller.
    template <typename F> F probe(const char *name)
    {
        F f = reinterpret_cast<F>(BPD_findExport(kit_.module, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // The name decides which device finds the image: device 0 looks for vbeaf.drv, device 3 for
    // vbeaf3.drv. An existing file is replaced, and the temporary stream closes at the end of the
    // statement, so the image is complete on disk before a load follows.
    void install(const std::vector<uint8_t> &image, const char *name = "vbeaf.drv")
    {
        std::ofstream(config_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // Passes no directory of its own, so the lookup is left to the configured driver-file
    // directory.
    AF_driverHeader *load(int32_t device = 0) { return static_cast<AF_driverHeader *>(load_(nullptr, device)); }
    kxsim::StdVga &card() { return *kxsim::machine().find<kxsim::StdVga>("stdvga"); }

    kxtest::ScratchDir dir_;
    std::string config_;
    // The three tables are members rather than locals of SetUp because the library is given their
    // addresses, and one test changes a hook and initialises the library again.
    struct PM_serviceTable services_;
    PB_hostHooks hooks_;
    PB_driverFileHooks files_;
    LoadDriver load_ = nullptr;
    DriverStatus status_ = nullptr;
    ReleaseDriver release_ = nullptr;
};

TEST_F(StandInKit, StatusTextsAndUnknownOnes)
{
    StatusText text = probe<StatusText>("PB_driverStatusText");
    const char *const texts[] = {"No error",
                                 "Graphics hardware not detected",
                                 "Driver file not found",
                                 "File loaded was not a driver file",
                                 "Not enough memory to load driver",
                                 "Driver file is an older version",
                                 "Could not map physical memory areas",
                                 "Unknown error!"};
    // Statuses 0 to 6 have a text of their own. 7, the first beyond them, and -1 check both ends
    // of the range, where an unchecked table lookup would read outside the table.
    for (int32_t status = 0; status < 8; ++status)
        EXPECT_STREQ(text(status), texts[status]) << status;
    EXPECT_STREQ(text(-1), "Unknown error!");
}

TEST_F(StandInKit, RefusedFilesGiveTheirStatusAndAreFreed)
{
    // A good load takes the arena's first block; after every refusal the
    // next good load takes it again.
    install(standIn());
    void *first = load();
    ASSERT_NE(first, nullptr) << status_();
    release_(first);
    // A constant with a known value can be used inside a lambda without being captured. That
    // matters here, since a capturing lambda would not convert to the plain function pointer in
    // the edit field. The size is 71680 bytes.
    const uint32_t bigger = 70 * 1024;
    // Each case damages a fresh image in one way and names the status expected. For "InitDriver
    // outside" the entry is set to the image's size, the first offset past its end, so an
    // off-by-one in the range check would be caught. The maps field says whether mapping may be
    // reached before the refusal; where it is false, the kit must have refused without mapping
    // anything.
    const struct {
        const char *what;
        void (*edit)(std::vector<uint8_t> &image);
        int32_t status;
        bool maps;
    } cases[] = {
        {"no file", nullptr, 2, false},
        {"one signature character", [](std::vector<uint8_t> &i) { i[5] = 'X'; }, 3, false},
        {"0x27F bytes", [](std::vector<uint8_t> &i) { i.resize(0x27F); }, 3, false},
        {"InitDriver outside", [](std::vector<uint8_t> &i) { put32(i, 0x19C, static_cast<uint32_t>(i.size())); }, 3,
         false},
        {"PlugAndPlayInit outside", [](std::vector<uint8_t> &i) { put32(i, 0x240, 0x10000000); }, 3, false},
        {"empty", [](std::vector<uint8_t> &i) { i.clear(); }, 4, false},
        {"beyond the arena", [](std::vector<uint8_t> &i) { i.resize(bigger); }, 4, false},
        {"PlugAndPlayInit fails", [](std::vector<uint8_t> &i) { put32(i, standin::kAreaAt + 4, 1); }, 1, false},
        // The mappings last: once made, a device keeps them.
        {"I/O area refused", [](std::vector<uint8_t> &i) { put32(i, 0xD8, 0xFEB00000); }, 6, true},
        {"InitDriver fails", [](std::vector<uint8_t> &i) { put32(i, standin::kAreaAt, 5); }, 1, true},
    };
    // Matches the base that the "I/O area refused" case writes at 0xD8, so countedMap turns down
    // that case's area while the mappings of the other cases go through.
    host.refusedBase = 0xFEB00000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = standIn();
        // Removes the image of the previous case. Without this, a case that installs nothing would
        // load whatever the last one left behind.
        remove((config_ + "/vbeaf3.drv").c_str());
        if (c.edit) {
            c.edit(image);
            install(image, "vbeaf3.drv");
        }
        // Device 3 has mapped nothing yet: every case starts unmapped.
        host.maps = 0;
        EXPECT_EQ(load(3), nullptr);
        EXPECT_EQ(status_(), c.status);
        if (!c.maps) {
            EXPECT_EQ(host.maps, 0u) << "nothing mapped";
        }
        // Device 0 still has its good file, so this load must succeed. Landing on the same address
        // as the first load shows that the refused image gave its block back; a leak would push
        // this load further along the arena.
        void *again = load();
        EXPECT_EQ(again, first) << "the refused image was freed";
        release_(again);
    }
}

TEST_F(StandInKit, LooksForTheDevicesFileInTheDriverFileDirectory)
{
    // The driver-file directory is tried before the directory passed in, and a separator is added
    // unless the path already ends in a slash or backslash. In the last row the directory has 247
    // characters and the name 9, which makes 256, and with the NUL 257: one byte more than the
    // buffer holds, so no open is attempted.
    const struct {
        std::string directory;
        int32_t device;
        const char *passed;
        std::vector<std::string> paths;
    } cases[] = {
        {"/kx/cfg", 0, nullptr, {"/kx/cfg/vbeaf.drv"}},
        {"/kx/cfg/", 2, nullptr, {"/kx/cfg/vbeaf2.drv"}},
        {"C:\\kx\\", 1, nullptr, {"C:\\kx\\vbeaf1.drv"}},
        {"/kx/cfg", 3, "/other", {"/kx/cfg/vbeaf3.drv", "/other/vbeaf3.drv"}},
        // A path beyond the kit's 256 bytes is not opened shortened.
        {"/" + std::string(250, 'd'), 0, "/other", {"/other/vbeaf.drv"}},
        {"/" + std::string(245, 'd') + "/", 0, nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.directory);
        host.driverFileDir = c.directory;
        host.opened.clear();
        // None of these paths leads to a file, so the kit runs through its whole list and ends
        // with status 2. Comparing the complete log therefore checks the order as well as the
        // absence of extra attempts.
        EXPECT_EQ(load_(c.passed, c.device), nullptr);
        EXPECT_EQ(status_(), 2);
        EXPECT_EQ(host.opened, c.paths);
    }
}

TEST_F(StandInKit, ALoadHandsTheDriverItsServicesAndMapsOncePerDevice)
{
    install(standIn(), "vbeaf1.drv");
    AF_driverHeader *d = load(1);
    ASSERT_NE(d, nullptr) << status_();
    EXPECT_EQ(status_(), 0);
    EXPECT_EQ(probe<uint32_t (*)()>("PB_driverFileSize")(), standIn().size());
    // The two callbacks in the header must point into the kit's own code, which lies between the
    // module's code base and its data base. An address outside that range would mean the entries
    // were left as the file had them.
    const uint32_t codeBase = kit_.module->codeBase, dataBase = kit_.module->dataBase;
    for (void *entry : {d->int86, d->callRealMode})
        EXPECT_TRUE(reinterpret_cast<uint32_t>(entry) >= codeBase && reinterpret_cast<uint32_t>(entry) < dataBase);
    standin::Area &area = standin::area(d);
    EXPECT_EQ(area.romWord, 0xAA55u) << "the ROM's 55 AA, read through I/O map 0";
    EXPECT_EQ(area.modeAtInit, 0x0003u) << "InitDriver's 4F03h through Int86";
    EXPECT_EQ(callsOf(0x4F03), 1u);
    EXPECT_EQ(d->bankedMem, services_.getVideoWindow());
    EXPECT_EQ(d->linearBasePtr, card().lfbBase()) << "found by PlugAndPlayInit";
    EXPECT_EQ(d->totalMemory, card().memoryBytes() / 1024);
    ASSERT_NE(d->linearMem, nullptr);
    // Written through the driver's mapping and read back at the physical address, which proves
    // that linearMem shows the card's framebuffer and not some other memory.
    static_cast<volatile uint8_t *>(d->linearMem)[0x1234] = 0x5A;
    EXPECT_EQ(kxsim::machine().peek8(card().lfbBase() + 0x1234), 0x5A);
    EXPECT_EQ(host.maps, 2u) << "the I/O area and the framebuffer";
    std::vector<uint32_t> entries;
    for (const auto &call : standin::calls(d))
        entries.push_back(call.entry);
    EXPECT_EQ(entries, (std::vector<uint32_t>{standin::kPlugAndPlayInit, standin::kInitDriver}));

    // A second load for the same device makes no new mappings: the count stays at 2 and the new
    // header receives the addresses already in use.
    AF_driverHeader *again = load(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(host.maps, 2u) << "device 1 maps once";
    EXPECT_EQ(again->ioMemMaps[0], d->ioMemMaps[0]);
    EXPECT_EQ(again->linearMem, d->linearMem);
}

TEST_F(StandInKit, AVersion10DriverGetsNoPlugAndPlayInitNorSupplementalCalls)
{
    install(standIn(true));
    AF_driverHeader *d = load();
    ASSERT_NE(d, nullptr) << status_();
    EXPECT_EQ(d->afVersion, 0x100u);
    EXPECT_EQ(d->linearBasePtr, 0u);
    EXPECT_TRUE(standin::calls(d, standin::kPlugAndPlayInit).empty());
    // The values set here are markers. A call that does nothing has to leave states at 0xFFFF and
    // EAX at 0x4F15, whereas a success would replace them.
    uint16_t states = 0xFFFF;
    char bh = 0, bl = 0;
    EXPECT_EQ(probe<int32_t (*)(void *, uint16_t *)>("PB_afPmCapabilities")(d, &states), 0);
    EXPECT_EQ(probe<int32_t (*)(void *, char *, char *)>("PB_afDdcCapabilities")(d, &bh, &bl), 0);
    PM_dpmiRegs record = {};
    record.eax = 0x4F15;
    probe<Supplemental>("PB_callSupplementalA")(d, &record);
    EXPECT_EQ(record.eax, 0x4F15u);
    EXPECT_EQ(states, 0xFFFF);
    EXPECT_TRUE(standin::calls(d, standin::kSupplementalA).empty());
    EXPECT_TRUE(standin::calls(d, standin::kSupplementalB).empty());
    EXPECT_EQ(callsOf(0x4F10), 0u);
}

TEST_F(StandInKit, OpensTheDeviceThroughItsDriverFile)
{
    install(standIn());
    PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->activeDriver, nullptr) << status_();
    // Both fields hold the same address because the kit read this driver from a file itself.
    EXPECT_EQ(s->activeDriver, s->loadedDriver);
    EXPECT_EQ(pbtest::listed(s->modeNumbers), (std::vector<uint16_t>{0x101, 0x103, 0x111, 0x112}));
    EXPECT_EQ(s->vbeVersion, 0x200);
    EXPECT_STREQ(s->oemText, "Kestrix stand-in accelerator");
    EXPECT_EQ(s->memoryKB, static_cast<int32_t>(card().memoryBytes() / 1024));
    EXPECT_EQ(s->linearFrameBase, card().lfbBase());
    // Attributes 0x189F.
    EXPECT_EQ(s->haveMultiBuffer, 0x1);
    // The flags hold the masked attribute bit, not 0 or 1: 0x189F & 0x800 gives 0x800 for triple
    // buffering. They must therefore be tested against zero and not compared with 1.
    EXPECT_EQ(s->haveVirtualScroll, 0x2);
    EXPECT_EQ(s->have8BitDac, 0x80);
    EXPECT_EQ(s->haveAccel2D, 0x10);
    EXPECT_EQ(s->haveHwCursor, 0);
    EXPECT_EQ(s->haveTripleBuffer, 0x800);
    EXPECT_EQ(s->haveStereo, 0x1000);
    EXPECT_EQ(s->nonVgaController, 0);
    EXPECT_EQ(s->haveRefreshControl, 1);
    EXPECT_EQ(s->haveBankCode, 1);
}

TEST_F(StandInKit, AModeListRunningPastTheImageEndsThere)
{
    // The list moved to the image's last four bytes, without its -1.
    std::vector<uint8_t> image = standIn();
    // The four bytes are the little-endian words 0x0101 and 0x0103. The offset on the next line is
    // computed after the insertion, so size - 4 points at the first of them, and a reader that
    // relied on the terminator alone would run off the image.
    image.insert(image.end(), {0x01, 0x01, 0x03, 0x01});
    put32(image, 0xB4, static_cast<uint32_t>(image.size() - 4));
    install(image);
    PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
    ASSERT_NE(s->activeDriver, nullptr) << status_();
    EXPECT_EQ(pbtest::listed(s->modeNumbers), (std::vector<uint16_t>{0x101, 0x103}));
}

TEST_F(StandInKit, AHostsDriverIsUsedAsItIsAndNeverFreedNorDrivenByTheKit)
{
    // A usable driver file is present on purpose. That no file is opened below then shows that the
    // host's driver takes precedence, not that there was nothing else to find.
    install(standIn());
    AF_driverHeader mine = hostDriver();
    // A byte copy of the whole header. Comparing against it at the end of each round catches any
    // write by the kit, including service pointers or mappings filled in as they would be for a
    // driver it loaded itself.
    const AF_driverHeader before = mine;
    auto setMode = probe<SetModeThrough>("PB_setModeThroughDriver");
    auto restore = probe<RestoreThrough>("PB_restoreTextThroughDriver");
    const struct {
        const char *how;
        bool remembered;
    } ways[] = {{"FindLoadedDriver", false}, {"PB_useLoadedDriver", true}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        host.opened.clear();
        host.hostModeSets.clear();
        host.hostRestores.clear();
        // Each round offers the driver by one route and clears the other, so that a success can be
        // credited to the route under test.
        host.hostDrivers[0] = way.remembered ? nullptr : &mine;
        kit().PB_useLoadedDriver(way.remembered ? &mine : nullptr);
        PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
        ASSERT_EQ(s->activeDriver, &mine);
        EXPECT_EQ(status_(), 0);
        EXPECT_TRUE(host.opened.empty()) << "no file opened";
        EXPECT_EQ(pbtest::listed(s->modeNumbers), (std::vector<uint16_t>{0x101, 0x103}));
        int32_t bytesPerLine = 0;
        PB_crtcInfo crtc = {};
        // forward is off, so the mode set stops in the host's hook and the driver's null
        // SetVideoMode is not reached. The checks that follow compare the seven arguments one by
        // one, pointers included.
        EXPECT_EQ(setMode(&mine, 0x4101, -1, -1, &bytesPerLine, 2, &crtc), 0);
        ASSERT_EQ(host.hostModeSets.size(), 1u);
        const HostLog::ModeSet &m = host.hostModeSets[0];
        EXPECT_EQ(m.driver, &mine);
        EXPECT_EQ(m.mode, 0x4101);
        EXPECT_EQ(m.virtualX, -1);
        EXPECT_EQ(m.virtualY, -1);
        EXPECT_EQ(m.bytesPerLine, &bytesPerLine);
        EXPECT_EQ(m.numBuffers, 2);
        EXPECT_EQ(m.crtc, &crtc);
        restore(&mine);
        EXPECT_EQ(host.hostRestores, std::vector<void *>{&mine});
        // Reopening releases the device's driver: the host's stays as it was.
        kit().PB_openDevice(1, 0, nullptr);
        release_(&mine);
        EXPECT_EQ(memcmp(&mine, &before, sizeof mine), 0);
    }
}

TEST_F(StandInKit, EachDeviceKeepsItsOwnDriverAcrossSwitches)
{
    install(standIn());
    install(standIn(), "vbeaf1.drv");
    auto setMode = probe<SetModeThrough>("PB_setModeThroughDriver");
    PB_deviceState blocks[2];
    for (int device = 0; device < 2; ++device) {
        PB_deviceState *s = kit().PB_openDevice(1, device, &selectHook);
        ASSERT_NE(s->activeDriver, nullptr) << status_();
        // The state is copied out before the next device is opened, and the copy is given its
        // device number here. These copies are what PB_selectDevice later switches between.
        blocks[device] = *s;
        blocks[device].deviceNumber = device;
    }
    ASSERT_NE(blocks[0].activeDriver, blocks[1].activeDriver);
    kit().PB_selectDevice(&blocks[1]);
    kit().PB_selectDevice(&blocks[0]);
    // Device 1 opened again while device 0 is selected: only device 1's
    // driver is replaced, device 0's image lives on.
    void *zero = blocks[0].activeDriver;
    // A marker in the image's unused area. Reloading the file over this image, or giving its
    // memory to device 1, would wipe it out.
    standin::area(zero).unused[0] = 0xD0;
    kit().PB_openDevice(1, 1, &selectHook);
    EXPECT_EQ(standin::area(zero).unused[0], 0xD0) << "device 0's image untouched";
    // The count is taken just before the mode set, so exactly one more entry proves that the call
    // reached device 0's image, not the new image of device 1.
    size_t logged = standin::calls(zero).size();
    int32_t bytesPerLine = 0;
    EXPECT_EQ(setMode(zero, 0x4101, -1, -1, &bytesPerLine, 1, nullptr), 0);
    std::vector<standin::Area::Call> calls = standin::calls(zero);
    ASSERT_EQ(calls.size(), logged + 1) << "the mode set lands in device 0's log";
    EXPECT_EQ(calls.back().entry, offsetof(AF_driverHeader, SetVideoMode));
    EXPECT_TRUE(host.hostModeSets.empty());
    EXPECT_EQ(bytesPerLine, 640);
    probe<RestoreThrough>("PB_restoreTextThroughDriver")(zero);
}

TEST_F(StandInKit, TheKitsImageHandedBackByTheHostIsKeptWhileADeviceUsesIt)
{
    install(standIn());
    void *image = kit().PB_openDevice(1, 0, nullptr)->loadedDriver;
    ASSERT_NE(image, nullptr) << status_();
    standin::area(image).unused[0] = 0xD0;
    // Offers the kit an image it loaded itself as though it were the host's. Both devices then
    // share one image, so releasing it when one of them reopens would pull it from under the
    // other.
    kit().PB_useLoadedDriver(image);
    EXPECT_EQ(kit().PB_openDevice(1, 0, nullptr)->activeDriver, image);
    EXPECT_EQ(kit().PB_openDevice(1, 1, nullptr)->activeDriver, image);
    kit().PB_useLoadedDriver(nullptr);
    // Device 0 reads its file again; device 1 still has the image.
    PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
    ASSERT_NE(s->activeDriver, nullptr);
    // The new image has to sit at another address, because the old one is still in use by device 1
    // and its block is not free.
    EXPECT_NE(s->activeDriver, image);
    EXPECT_EQ(standin::area(image).unused[0], 0xD0) << "device 1's driver untouched";
}

TEST_F(StandInKit, AHostsDriverForOneDeviceBesideAFileForAnother)
{
    install(standIn(), "vbeaf1.drv");
    AF_driverHeader mine = hostDriver();
    const AF_driverHeader before = mine;
    // Slot 1 stays null, so device 1 falls back to vbeaf1.drv. The kit thus holds one driver it
    // owns and one it does not, and has to tell them apart by device when it switches, reopens and
    // sets modes.
    host.hostDrivers[0] = &mine;
    PB_deviceState blocks[2];
    for (int device = 0; device < 2; ++device) {
        blocks[device] = *kit().PB_openDevice(1, device, &selectHook);
        blocks[device].deviceNumber = device;
    }
    ASSERT_EQ(blocks[0].activeDriver, &mine);
    ASSERT_NE(blocks[1].activeDriver, nullptr) << status_();
    kit().PB_selectDevice(&blocks[1]);
    kit().PB_selectDevice(&blocks[0]);
    kit().PB_openDevice(1, 1, &selectHook);
    int32_t bytesPerLine = 0;
    // Device 1 was opened last, yet the driver passed is the host's. The call must be routed by
    // the driver given, through SetModeForHost, and not by the most recent load.
    probe<SetModeThrough>("PB_setModeThroughDriver")(blocks[0].activeDriver, 0x101, -1, -1, &bytesPerLine, 1, nullptr);
    ASSERT_EQ(host.hostModeSets.size(), 1u) << "SetModeForHost";
    EXPECT_EQ(host.hostModeSets[0].driver, &mine);
    EXPECT_EQ(memcmp(&mine, &before, sizeof mine), 0) << "the host's image is intact";
}

TEST_F(StandInKit, SetsAModeAndDrawsThroughTheDriver)
{
    install(standIn());
    AF_driverHeader *d = load();
    ASSERT_NE(d, nullptr) << status_();
    int32_t bytesPerLine = 0;
    uint8_t crtc[59] = {};
    EXPECT_EQ(probe<SetModeThrough>("PB_setModeThroughDriver")(d, 0x4111, -1, -1, &bytesPerLine, 2,
                                                               reinterpret_cast<PB_crtcInfo *>(crtc)),
              0);
    std::vector<standin::Area::Call> set = standin::calls(d, offsetof(AF_driverHeader, SetVideoMode));
    ASSERT_EQ(set.size(), 1u);
    // The log leaves out the driver pointer, so args[0] is the second argument. The -1 values
    // appear as 0xFFFFFFFF because the log stores unsigned words.
    const uint32_t want[6] = {0x4111, 0xFFFFFFFFu, 0xFFFFFFFFu, reinterpret_cast<uint32_t>(&bytesPerLine), 2,
                              reinterpret_cast<uint32_t>(crtc)};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(set[0].args[i], want[i]) << "argument " << i + 2;
    EXPECT_EQ(bytesPerLine, 1280);
    EXPECT_TRUE(card().dispiEnabled());
    EXPECT_EQ(card().dispi(kxsim::StdVga::kXres), 640);
    EXPECT_EQ(card().dispi(kxsim::StdVga::kYres), 480);
    EXPECT_EQ(card().dispi(kxsim::StdVga::kBpp), 16);

    // A rectangle and a line in 16.16, in the framebuffer.
    d->DrawRect(d, 0xF800, 10, 20, 3, 2);
    // The line goes from (100, 50) to (104, 52), two pixels across for one down, so its midpoint
    // is (102, 51). The checks below read both ends and that midpoint.
    d->DrawLine(d, 0x07E0, 100 << 16, 50 << 16, 104 << 16, 52 << 16);
    auto pixel = [&](int x, int y) { return kxsim::machine().peek16(card().lfbBase() + y * 1280 + x * 2); };
    for (int y = 20; y < 22; ++y)
        for (int x = 10; x < 13; ++x)
            EXPECT_EQ(pixel(x, y), 0xF800) << x << "," << y;
    // The rectangle starts at (10, 20) and is 3 by 2 pixels, so x = 13 and y = 22 are the first
    // column and row outside it. A size taken as an inclusive corner would colour them.
    EXPECT_NE(pixel(13, 20), 0xF800);
    EXPECT_NE(pixel(10, 22), 0xF800);
    EXPECT_EQ(pixel(100, 50), 0x07E0);
    EXPECT_EQ(pixel(102, 51), 0x07E0);
    EXPECT_EQ(pixel(104, 52), 0x07E0);
    // The driver makes clocks in steps of 250000 Hz. 25175000 is 100.7 steps, and the nearest
    // whole number, 101, gives 25250000.
    EXPECT_EQ(d->GetClosestPixelClock(d, 0x111, 25175000), 25250000);

    probe<RestoreThrough>("PB_restoreTextThroughDriver")(d);
    EXPECT_FALSE(card().dispiEnabled());
    EXPECT_EQ(standin::calls(d, offsetof(AF_driverHeader, RestoreTextMode)).size(), 1u);
}

TEST_F(StandInKit, RefreshTimingAtClocksTheDriverMakes)
{
    install(standIn());
    PB_deviceState *s = kit().PB_openDevice(1, 0, nullptr);
    ASSERT_NE(s->activeDriver, nullptr) << status_();
    PB_modeRecord record;
    ASSERT_EQ(kit().PB_queryMode(0x101, &record), 1);
    PB_crtcInfo crtc = {};
    ASSERT_EQ(kit().PB_timingForRefresh(&record, 60.0f, 0, &crtc), 1);
    // A whole multiple of 250000 shows that the timing uses a clock the driver offered and not the
    // ideal one. The refresh rate is then worked out again from the clock and the totals;
    // refreshRate itself is in hundredths of a hertz.
    EXPECT_EQ(crtc.pixelClock % 250000, 0u) << crtc.pixelClock;
    EXPECT_NEAR(double(crtc.pixelClock) / (crtc.horizontalTotal * crtc.verticalTotal), 60.0, 0.5);
    EXPECT_NEAR(crtc.refreshRate / 100.0, 60.0, 0.5);
    EXPECT_FALSE(standin::calls(s->activeDriver, offsetof(AF_driverHeader, GetClosestPixelClock)).empty());
    EXPECT_EQ(callsOf(0x4F0B), 0u) << "no BIOS clock";
}

// Mode sets through the stand-in, opened as device 0 with a select hook.
class DriverModeSet : public StandInKit {
protected:
    // Returns through s_ and d_ rather than a value. An ASSERT in a helper ends just the helper,
    // so after a failed open the test carries on with d_ as it was, normally null.
    void open(bool version10 = false)
    {
        install(standIn(version10));
        s_ = kit().PB_openDevice(1, 0, &selectHook);
        ASSERT_NE(s_->activeDriver, nullptr) << status_();
        d_ = static_cast<AF_driverHeader *>(s_->activeDriver);
    }
    // Resets the count alone, which is enough to make calls() start afresh. Tests use it to
    // separate what a mode set logged from what the next action logs.
    void clearLog() { standin::area(d_).logCount = 0; }
    // An entry of 0 selects the whole log in call order; otherwise only calls to the header entry
    // at that offset are returned. The result is a copy, so it has to be fetched again after
    // further calls.
    std::vector<standin::Area::Call> calls(uint32_t entry = 0) { return standin::calls(d_, entry); }
    static std::vector<uint32_t> args(const standin::Area::Call &c, int n) { return {c.args, c.args + n}; }

    PB_deviceState *s_ = nullptr;
    AF_driverHeader *d_ = nullptr;
};

TEST_F(DriverModeSet, AnAcceleratedModeDrawsThroughTheDriversFunctions)
{
    open();
    ASSERT_EQ(kit().PB_enterMode(0x4111, 0, 0, 1), 1);
    std::vector<standin::Area::Call> set = calls(offsetof(AF_driverHeader, SetVideoMode));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(args(set[0], 3), (std::vector<uint32_t>{0x4111, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(args(set[0], 6)[4], 1u) << "numBuffers";
    EXPECT_EQ(args(set[0], 6)[5], 0u) << "no CRTC block";
    EXPECT_EQ(host.afterModeSets, 1u);
    EXPECT_TRUE(card().dispiEnabled());
    EXPECT_EQ(card().dispi(kxsim::StdVga::kXres), 640);
    EXPECT_EQ(card().dispi(kxsim::StdVga::kBpp), 16);
    EXPECT_EQ(s_->maxX, 639);
    EXPECT_EQ(s_->maxY, 479);
    EXPECT_EQ(s_->bytesPerLine, 1280);
    EXPECT_EQ(s_->pixelDepth, 16);
    EXPECT_EQ(s_->videoMemory, d_->linearMem);
    EXPECT_EQ(s_->maxColor, 0xFFFFu) << "white packed 5:6:5";
    std::vector<standin::Area::Call> mix = calls(offsetof(AF_driverHeader, SetMix));
    ASSERT_EQ(mix.size(), 1u);
    EXPECT_EQ(args(mix[0], 2), (std::vector<uint32_t>{0, 0}));
    std::vector<standin::Area::Call> rects = calls(offsetof(AF_driverHeader, DrawRect));
    ASSERT_EQ(rects.size(), 1u) << "the mode set's clear";
    EXPECT_EQ(args(rects[0], 5), (std::vector<uint32_t>{0, 0, 0, 640, 480}));

    clearLog();
    reinterpret_cast<void (*)(uint32_t)>(kit().clear)(0x1234);
    // The kit takes whole pixels and the driver takes 16.16 fixed point, so 30 must arrive as 30
    // << 16. The exports have a generic type and need the cast to their real signature before the
    // call.
    reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t)>(kit().line)(1, 2, 30, 40, 0xF800);
    std::vector<standin::Area::Call> drawn = calls();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].entry, offsetof(AF_driverHeader, DrawRect));
    EXPECT_EQ(args(drawn[0], 5), (std::vector<uint32_t>{0x1234, 0, 0, 640, 480}));
    EXPECT_EQ(drawn[1].entry, offsetof(AF_driverHeader, DrawLine));
    EXPECT_EQ(args(drawn[1], 5), (std::vector<uint32_t>{0xF800, 1 << 16, 2 << 16, 30 << 16, 40 << 16}));
    // The last pixel of the screen: 479 * 1280 + 639 * 2 = 614398, the final two bytes of 614400.
    // Finding the clear colour there shows that the rectangle covers the screen to its corner.
    EXPECT_EQ(kxsim::machine().peek16(card().lfbBase() + 479 * 1280 + 639 * 2), 0x1234);
    EXPECT_EQ(kxsim::machine().peek16(card().lfbBase() + 40 * 1280 + 30 * 2), 0xF800);
    // What the card shows: the cleared screen and the red line's end, as
    // RGB; kept as a picture to look at.
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb = card().image(w, h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    auto at = [&](unsigned x, unsigned y) { return std::vector<uint8_t>(&rgb[(y * w + x) * 3], &rgb[(y * w + x) * 3] + 3); };
    EXPECT_EQ(at(30, 40)[0] & 0xF8, 0xF8) << "red";
    EXPECT_EQ(at(30, 40)[1], 0) << "red";
    EXPECT_EQ(at(600, 400), at(5, 5)) << "one colour all over";
    EXPECT_TRUE(card().writePng(KX_VBEAF_DIR "/accelerated-mode.png"));

    // A page: the driver's buffer, then the page's clip rectangle.
    clearLog();
    kit().PB_selectActivePage(1);
    std::vector<standin::Area::Call> page = calls();
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].entry, offsetof(AF_driverHeader, SetActiveBuffer));
    EXPECT_EQ(page[0].args[0], 1u);
    EXPECT_EQ(page[1].entry, offsetof(AF_driverHeader, SetClipRect));
    EXPECT_EQ(args(page[1], 4), (std::vector<uint32_t>{0, 0, 639, 479}));
    // Page 1 begins one full screen further on, 1280 * 480 = 614400 bytes. The clip rectangle
    // above keeps page-relative corners, both inclusive, since the driver already knows the active
    // buffer.
    EXPECT_EQ(s_->pageOffset, reinterpret_cast<uint32_t>(d_->linearMem) + 1280 * 480);

    kit().PB_restoreTextMode();
    EXPECT_EQ(calls(offsetof(AF_driverHeader, RestoreTextMode)).size(), 1u);
    EXPECT_FALSE(card().dispiEnabled());
}

TEST_F(DriverModeSet, AVirtualScreenThroughTheDriver)
{
    open();
    ASSERT_EQ(kit().PB_enterModeVirtual(0x4101, 1024, 768, 0, 0, 2), 1);
    std::vector<standin::Area::Call> set = calls(offsetof(AF_driverHeader, SetVideoMode));
    ASSERT_EQ(set.size(), 1u);
    // The kit adds the virtual bit to the mode number itself; the caller passed plain 0x4101. In
    // an ordinary mode set the two sizes are -1 instead.
    EXPECT_EQ(args(set[0], 3), (std::vector<uint32_t>{0x4101 | PB_MODE_VIRTUAL, 1024, 768}));
    EXPECT_EQ(set[0].args[4], 2u) << "numBuffers";
    EXPECT_EQ(s_->maxX, 1023) << "BufferEndX - 1";
    EXPECT_EQ(s_->maxY, 767) << "BufferEndY - 1";
    EXPECT_EQ(s_->bytesPerLine, 1024);
    EXPECT_EQ(card().dispi(kxsim::StdVga::kVirtWidth), 1024);
    kit().PB_restoreTextMode();
}

TEST_F(DriverModeSet, TheBankRoutineGetsKitBanksUnshifted)
{
    const struct {
        bool version10;
        uint32_t entry;
    } cases[] = {{false, offsetof(AF_driverHeader, SetBank)}, {true, standin::kSetBank10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version10 ? "1.0" : "2.0");
        // Opened anew in each round, with the image written over the same file name, so the second
        // round runs the 1.0 driver. Its bank routine sits at a different place in the header,
        // hence the entry column.
        open(c.version10);
        ASSERT_EQ(kit().PB_enterMode(0x101, 0, 0, 1), 1);
        EXPECT_EQ(s_->videoMemory, d_->bankedMem);
        clearLog();
        // Without 0x4000 in the mode number the mode is banked and drawing goes through bankedMem.
        // Bank 3 has to reach the driver as 3; a shift for the window's granularity would show in
        // both the logged argument and the card's bank register.
        reinterpret_cast<void (*)(int32_t)>(kit().setBank)(3);
        std::vector<standin::Area::Call> banks = calls(c.entry);
        ASSERT_EQ(banks.size(), 1u);
        EXPECT_EQ(banks[0].args[0], 3u);
        EXPECT_EQ(card().dispi(kxsim::StdVga::kBank), 3);
        EXPECT_EQ(s_->currentBank & 0xFFFF, 3) << "the bank entry keeps the low 16 bits";
        kit().PB_restoreTextMode();
    }
}

TEST_F(DriverModeSet, TripleBufferingPollsTheFlipThenShowsThePage)
{
    open();
    ASSERT_EQ(kit().PB_enterMode(0x4101, 0, 0, 3), 1);
    EXPECT_EQ(s_->extraPages, 2);
    // The driver answers "still pending" twice, so the kit asks three times before it moves on.
    // The expected log is three status calls and then the flip, which also proves that the flip
    // does not come before the wait.
    standin::area(d_).pendingPolls = 2;
    clearLog();
    kit().PB_showPage(1, 0);
    std::vector<uint32_t> entries;
    for (const auto &c : calls())
        entries.push_back(c.entry);
    const uint32_t status = offsetof(AF_driverHeader, GetDisplayStartStatus);
    EXPECT_EQ(entries, (std::vector<uint32_t>{status, status, status, offsetof(AF_driverHeader, SetVisibleBuffer)}));
    EXPECT_EQ(args(calls().back(), 2), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(card().dispi(kxsim::StdVga::kYOffset), 480);

    // The palette in chunks of 64, each at a retrace.
    GA_paletteEntry palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i), 0};
    clearLog();
    kit().PB_loadPalette(0, 256, palette, 64);
    std::vector<standin::Area::Call> loads = calls(offsetof(AF_driverHeader, SetPaletteData));
    ASSERT_EQ(loads.size(), 4u);
    // The 256 entries go out as four calls. The third, i = 2, passes the address of entry 128, a
    // count of 64 and a start index of 128, with the last argument set to 1 to wait for the
    // retrace.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(args(loads[i], 4), (std::vector<uint32_t>{reinterpret_cast<uint32_t>(palette + 64 * i), 64,
                                                            64 * i, 1}));
    kit().PB_restoreTextMode();
}

TEST_F(DriverModeSet, VideoMemoryIsSavedAndPutBackThroughTheDriver)
{
    kxtest::ScratchDir temp;
    const char *oldTemp = getenv("TEMP");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string keep = oldTemp ? oldTemp : "";
    setenv("TEMP", temp.path().c_str(), 1);
    hooks_.AllowVideoSave = videoSave;
    // The hook table was handed over in SetUp with saving refused, so the library is initialised
    // again with the changed table before the device is opened.
    kit_.exports = kit_.initLibrary(&services_, &hooks_, &files_);
    open();
    // Video memory the mode's clear covers (and the text mode's does not),
    // found again after the mode.
    const uint32_t at = card().lfbBase() + 0x80000;
    kxsim::machine().poke32(at, 0xC0FFEE11);
    ASSERT_EQ(kit().PB_enterMode(0x4111, 0, 0, 1), 1);
    EXPECT_EQ(kxsim::machine().peek32(at), 0u) << "cleared by the mode";
    std::vector<uint32_t> modes;
    for (const auto &c : calls(offsetof(AF_driverHeader, SetVideoMode)))
        modes.push_back(c.args[0]);
    EXPECT_EQ(modes, (std::vector<uint32_t>{0xC101, 0x4111})) << "the save mode first, memory kept";
    kit().PB_restoreTextMode();
    modes.clear();
    for (const auto &c : calls(offsetof(AF_driverHeader, SetVideoMode)))
        modes.push_back(c.args[0]);
    // The log was not cleared, so the first two sets appear again. The third is the save mode
    // being entered once more to write the memory back, and the text mode follows only after that,
    // as the last logged call shows.
    EXPECT_EQ(modes, (std::vector<uint32_t>{0xC101, 0x4111, 0xC101}));
    std::vector<standin::Area::Call> last = calls();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().entry, offsetof(AF_driverHeader, RestoreTextMode));
    EXPECT_EQ(kxsim::machine().peek32(at), 0xC0FFEE11u) << "put back";
    if (oldTemp)
        setenv("TEMP", keep.c_str(), 1);
    else
        unsetenv("TEMP");
}

TEST_F(DriverModeSet, DisplayStartAndStereoThroughTheDriver)
{
    open();
    ASSERT_EQ(kit().PB_enterMode(0x4101 | PB_MODE_STEREO, 0, 0, 1), 1);
    EXPECT_EQ(s_->stereoMode, 2) << "the mode's own stereo";
    std::vector<standin::Area::Call> stereo = calls(offsetof(AF_driverHeader, EnableStereoMode));
    ASSERT_EQ(stereo.size(), 1u);
    EXPECT_EQ(stereo[0].args[0], 1u);
    // Clears the log so that the later search for EnableStereoMode finds the disabling call alone.
    // Without this it would find two.
    clearLog();
    kit().PB_moveDisplayStart(8, 16, 0);
    std::vector<standin::Area::Call> start = calls(offsetof(AF_driverHeader, SetDisplayStart));
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(args(start[0], 3), (std::vector<uint32_t>{8, 16, 0}));
    EXPECT_EQ(card().dispi(kxsim::StdVga::kXOffset), 8);
    EXPECT_EQ(card().dispi(kxsim::StdVga::kYOffset), 16);
    kit().PB_disableStereo();
    stereo = calls(offsetof(AF_driverHeader, EnableStereoMode));
    ASSERT_EQ(stereo.size(), 1u);
    EXPECT_EQ(stereo[0].args[0], 0u);
    kit().PB_restoreTextMode();
}

// A host that loaded the driver itself: a copy of the stand-in's header in
// the host's memory (its entries are the stand-in's code), handed out by
// FindLoadedDriver; the host sets its modes and restores text through it.
TEST_F(DriverModeSet, AHostsDriverSetsTheKitsModesThroughTheHost)
{
    install(standIn(), "vbeaf3.drv");
    AF_driverHeader *loaded = load(3);
    ASSERT_NE(loaded, nullptr) << status_();
    // The whole image is copied, not just the header, so that the copy has a log area of its own.
    // Its entry pointers still lead into the loaded image's code, which therefore must not be
    // released during the test, and the vector must not be resized while the kit holds the
    // pointer.
    std::vector<uint8_t> copy(reinterpret_cast<uint8_t *>(loaded),
                              reinterpret_cast<uint8_t *>(loaded) + standIn().size());
    AF_driverHeader *mine = reinterpret_cast<AF_driverHeader *>(copy.data());
    // The copied log already holds the calls made while device 3 was loading; they are dropped so
    // that the counts below cover this test's own work.
    standin::area(mine).logCount = 0;
    host.hostDrivers[0] = mine;
    host.forward = true;
    s_ = kit().PB_openDevice(1, 0, &selectHook);
    ASSERT_EQ(s_->activeDriver, mine);
    d_ = mine;
    ASSERT_EQ(kit().PB_enterMode(0x4111, 0, 0, 1), 1);
    ASSERT_EQ(host.hostModeSets.size(), 1u);
    EXPECT_EQ(host.hostModeSets[0].driver, mine);
    EXPECT_EQ(host.hostModeSets[0].mode, 0x4111);
    EXPECT_EQ(card().dispi(kxsim::StdVga::kXres), 640);
    EXPECT_EQ(s_->bytesPerLine, 1280);
    EXPECT_EQ(calls(offsetof(AF_driverHeader, DrawRect)).size(), 1u) << "the clear, on the host's driver";
    kit().PB_restoreTextMode();
    EXPECT_EQ(host.hostRestores, std::vector<void *>{mine});
    EXPECT_FALSE(card().dispiEnabled());
    kit().PB_openDevice(1, 0, &selectHook);
    EXPECT_EQ(memcmp(mine->signature, "VBEAF.DRV", 10), 0) << "never freed";
    host.forward = false;
}

TEST_F(StandInKit, BankCodeBlockFromTheDriversSetBank32)
{
    install(standIn());
    AF_driverHeader *d = load();
    ASSERT_NE(d, nullptr) << status_();
    ASSERT_EQ(d->setBank32Len, 40u);
    const uint8_t *driverCode = static_cast<const uint8_t *>(d->setBank32);
    ASSERT_EQ(driverCode[39], 0xC3);
    auto bankCode = probe<BankCode>("PB_driverBankCode");
    int32_t length = 0;
    void *code = nullptr;
    ASSERT_EQ(bankCode(d, &length, &code), 1);
    // The kit puts four bytes in front, drops the routine's final return byte and adds two bytes
    // at the end: 4 + 39 + 2 = 45. The return has to go because the closing bytes would not be
    // reached behind it.
    ASSERT_EQ(length, 45);
    std::vector<uint8_t> want = {0x53, 0x51, 0x8B, 0xD0};
    want.insert(want.end(), driverCode, driverCode + 39);
    want.insert(want.end(), {0x59, 0x5B});
    const uint8_t *block = static_cast<const uint8_t *>(code);
    EXPECT_EQ(std::vector<uint8_t>(block, block + length), want);
    AF_driverHeader none = hostDriver();
    // A marker again: when there is no bank code, the function returns 0 and leaves the caller's
    // length untouched.
    length = -1;
    EXPECT_EQ(bankCode(&none, &length, &code), 0);
    EXPECT_EQ(length, -1);
    // Code that would not fit the kit's 100-byte block gives none either.
    d->setBank32Len = 96;
    EXPECT_EQ(bankCode(d, &length, &code), 0);
    EXPECT_EQ(length, -1);
    // The largest length that fits: 4 + 94 + 2 = 100. One byte more, as in the case above, would
    // need 101.
    d->setBank32Len = 95;
    EXPECT_EQ(bankCode(d, &length, &code), 1);
    EXPECT_EQ(length, 100);
}

TEST_F(StandInKit, RegistersPassWholeBetweenDriverAndBios)
{
    install(standIn());
    AF_driverHeader *d = load();
    ASSERT_NE(d, nullptr) << status_();
    // The BIOS's answer to 4F10h: every register it got, and 32-bit values back.
    PM_regBlock seen = {};
    bios().answer(0x10, 0x4F10, kxtest::ScriptedBios::kAnyBl, [&](kxtest::BiosRequest &r) {
        seen = r.in;
        r.out.eax = 0x004F;
        r.out.ebx = 0x00000201;
        r.out.edx = 0x89ABCDEF;
        r.out.esi = 0xFEDCBA98;
    });
    PM_dpmiRegs record = {};
    record.eax = 0x4F10;
    // The upper halves are non-zero on purpose. A path that carried 16-bit registers would deliver
    // 0x5678 here in place of 0x12345678.
    record.ecx = 0x12345678;
    record.edi = 0x0BADF00D;
    probe<Supplemental>("PB_callSupplementalB")(d, &record);
    EXPECT_EQ(seen.ecx, 0x12345678u) << "the BIOS gets ECX whole";
    EXPECT_EQ(seen.edi, 0x0BADF00Du);
    EXPECT_EQ(record.eax, 0x004Fu);
    EXPECT_EQ(record.edx, 0x89ABCDEFu) << "the driver gets EDX whole";
    std::vector<standin::Area::Call> calls = standin::calls(d, standin::kSupplementalB);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[2], 0x12345678u) << "ECX";
    EXPECT_EQ(calls[0].args[6], reinterpret_cast<uint32_t>(d)) << "EBP = the header";

    // The supplemental family over the same answer and the driver's 4F15h.
    uint16_t states = 0;
    // The scripted answer has EBX = 0x0201. The low byte, 0x01, comes back as the function's
    // result and the high byte, 0x02, through the pointer.
    EXPECT_EQ(probe<int32_t (*)(void *, uint16_t *)>("PB_afPmCapabilities")(d, &states), 0x01);
    EXPECT_EQ(states, 0x02);
    EXPECT_EQ(probe<int32_t (*)(void *)>("PB_afPmGetState")(d), 0x02);
    char bh = 0, bl = 0;
    EXPECT_EQ(probe<int32_t (*)(void *, char *, char *)>("PB_afDdcCapabilities")(d, &bh, &bl), 1);
    EXPECT_EQ(bh, 1);
    EXPECT_EQ(bl, 2);
    uint8_t edid[128] = {};
    EXPECT_EQ(probe<int32_t (*)(void *, int32_t, void *, int32_t)>("PB_afDdcReadEdid")(d, 0, edid, 0), 1);
    // The fixed eight-byte header with which an EDID block begins, so the bytes were really copied
    // into the caller's buffer.
    EXPECT_EQ(std::vector<uint8_t>(edid, edid + 8), (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(probe<int32_t (*)(void *, int32_t)>("PB_afDdcQuery3")(d, 0), 0) << "refused";
}

TEST_F(StandInKit, CallRealModeRunsRealModeCodeWithWholeRegisters)
{
    install(standIn());
    AF_driverHeader *d = load();
    ASSERT_NE(d, nullptr) << status_();
    // add ecx, 1 (32 bits); retf
    const uint8_t code[] = {0x66, 0x81, 0xC1, 0x01, 0x00, 0x00, 0x00, 0xCB};
    // The result packs the segment in the upper 16 bits and the offset in the lower, and is split
    // that way for CS and IP below.
    uint32_t far = pbtest::realCopy(code, sizeof code);
    PM_dpmiRegs record = {};
    record.ecx = 0x1234FFFF;
    record.cs = static_cast<uint16_t>(far >> 16);
    record.ip = static_cast<uint16_t>(far);
    // The call passes the record in EDI and declares changed memory but no changed registers. If
    // the glue altered one, values the compiler keeps in registers across the call would be
    // corrupted.
    void *glue = d->callRealMode;
    // The glue keeps every register.
    asm volatile("call *%1" : : "D"(&record), "a"(glue) : "memory");
    // The carry out of the low half shows a true 32-bit addition: 0x1234FFFF + 1 is 0x12350000,
    // while registers cut to 16 bits would lose the upper half.
    EXPECT_EQ(record.ecx, 0x12350000u);
}

} // namespace

namespace {

TEST(PbinfoThroughTheStandIn, ListsTheDriversModesWithDashA)
{
    const std::string run = "KESTRIX_PATH='" KX_VBEAF_DIR "/kestrix' KXSIM_MACHINE='" KX_SOURCE_DIR
                            "/tests/sim/machines/stdvga.txt' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PBINFO "'";
    kxtest::ChildRun accel = kxtest::runProgram(run + " -a");
    ASSERT_EQ(accel.status, 0) << accel.err;
    // Compares the report's opening lines as one text, up to the first flag. Should that word be
    // missing, find gives npos, substr returns the whole output and the comparison fails with
    // everything shown.
    EXPECT_EQ(accel.out.substr(0, accel.out.find("nonVgaController")),
              "VBE version 2.0\nOEM text: Kestrix stand-in accelerator\nMemory: 16384 KB\n"
              "Linear framebuffer: 0xe0000000\n");
    EXPECT_NE(accel.out.find("\nhaveAccel2D 16\n"), std::string::npos) << accel.out;
    EXPECT_NE(accel.out.find("\nModes: 4\n0x0101 "), std::string::npos) << accel.out;
    for (const char *line : {"0x0101 640x480 8 bpp, 640 bytes per line, 3 pages, attributes 0x189f\n",
                             "0x0103 800x600 8 bpp, 800 bytes per line, 3 pages, attributes 0x189f\n",
                             "0x0111 640x480 16 bpp, 1280 bytes per line, 3 pages, attributes 0x189f\n",
                             "0x0112 640x480 24 bpp, 1920 bytes per line, 3 pages, attributes 0x189f\n"})
        EXPECT_NE(accel.out.find(line), std::string::npos) << line << accel.out;
    // Without -a the same directory gives the BIOS's device.
    kxtest::ChildRun bios = kxtest::runProgram(run);
    ASSERT_EQ(bios.status, 0) << bios.err;
    EXPECT_EQ(bios.out.find("VBE version 3.0\n"), 0u) << bios.out;
}

} // namespace
