// The six DDC driver modules on the simulated PC: the entry's checks and the
// header it returns, chip detection by the identifying registers, the
// information and capability queries, an EDID read over each module's line
// functions and the monitor's power states.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/io.h>

#include "ddcbench.h"
#include "image.h"

using namespace ddctest;
using kxsim::MonitorPower;

namespace {

// The tests that loop per module use this list. CopyDriverInfoCopiesWhatTheCallerHasRoomFor also
// needs a kChips row with lines set for every name here, so a new module needs a row there too, or
// that test stops at its ASSERT_NE.
const char *const kModules[] = {"ddcmod1.bpd", "ddcmod2.bpd", "ddcmod3.bpd",
                                "ddcmod4.bpd", "ddcmod5.bpd", "ddcmod6.bpd"};

// A monitor's EDID block (1.3; "CVN" 0x0717, 1280x1024, named "CORVANE 17"),
// different from the simulation's own.
const std::array<uint8_t, 128> kEdid = {
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0E, 0xCE, 0x17, 0x07, 0x78, 0x56, 0x34, 0x12,
    0x25, 0x08, 0x01, 0x03, 0x0E, 0x22, 0x1A, 0x78, 0xE8, 0x2A, 0xF5, 0xA5, 0x55, 0x49, 0x9B, 0x25,
    0x11, 0x4A, 0x50, 0xBF, 0xEF, 0x80, 0x31, 0x59, 0x45, 0x59, 0x61, 0x59, 0x81, 0x80, 0x81, 0x40,
    0xA9, 0x40, 0x01, 0x01, 0x01, 0x01, 0x30, 0x2A, 0x00, 0x98, 0x51, 0x00, 0x2A, 0x40, 0x30, 0x70,
    0x13, 0x00, 0x54, 0x0E, 0x11, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0xFD, 0x00, 0x32, 0x55, 0x1E,
    0x51, 0x0E, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x43,
    0x4F, 0x52, 0x56, 0x41, 0x4E, 0x45, 0x20, 0x31, 0x37, 0x0A, 0x20, 0x20, 0x00, 0x00, 0x00, 0xFF,
    0x00, 0x43, 0x56, 0x39, 0x38, 0x31, 0x32, 0x33, 0x34, 0x35, 0x0A, 0x20, 0x20, 0x20, 0x00, 0x87,
};

// One chip as a module meets it.
struct ChipCase {
    const char *module;
    const char *chipLine; // the words after "ddc 00:0c.0"
    const char *vendor;   // DDC_driverInfo
    const char *chipName;
    // Separate from lines: the pm6410 and pm6422 rows have 0 here but true there, because ddcmod2
    // fills the line slots for chips it reports no DDC for.
    uint8_t ddcCapability; // 0: QueryDDCSupport answers 0
    bool lines;            // the six line slots are filled
    // What the entry puts into the header: BAR0 plus an offset fixed per module. ddcmod2 with BAR0
    // at 0xD8000000 gives 0xD8000000 + 0x3FF800 = 0xD83FF800, while ddcmod5 adds nothing. Rows
    // without bar0= count from 0xE0000000.
    uint32_t registerBase;
};

// The expected name is what the module reports, which need not be the chip in the configuration
// line: mx86100 with crf1=0x7f is reported as 86101, and mx86250 with crf1=0x30 as 86100. Row
// order matters in one place: the CopyDriverInfo test takes a module's first row with lines set.
const ChipCase kChips[] = {
    {"ddcmod1.bpd", "chip=mx86100 bar0=0xd0000000", "Macronix", "ddcmod1 86100", 0, false, 0xD0100000},
    {"ddcmod1.bpd", "chip=mx86101 bar0=0xd0000000", "Macronix", "ddcmod1 86101", 0, false, 0xD0100000},
    {"ddcmod1.bpd", "chip=mx86200 bar0=0xd0400000", "Macronix", "ddcmod1 86200", 0, false, 0xD0500000},
    {"ddcmod1.bpd", "chip=mx86250 bar0=0xd0000000", "Macronix", "ddcmod1 86250", 0x0F, true, 0xD0100000},
    {"ddcmod1.bpd", "chip=mx86251 bar0=0xd0000000 prefetchable", "Macronix", "ddcmod1 86251", 0x0F, true,
     0xD0100000},
    {"ddcmod1.bpd", "chip=mx86100 device=0x0066 crf1=0x9a", "Macronix", "ddcmod1 86100", 0, false, 0xE0100000},
    {"ddcmod1.bpd", "chip=mx86100 device=0x0066 crf1=0x7f", "Macronix", "ddcmod1 86101", 0, false, 0xE0100000},
    {"ddcmod1.bpd", "chip=mx86250 crf1=0x30", "Macronix", "ddcmod1 86100", 0, false, 0xE0100000},
    {"ddcmod2.bpd", "chip=pm6410 bar0=0xd8000000", "Alliance", "ProMotion 6410", 0, true, 0xD83FF800},
    {"ddcmod2.bpd", "chip=pm6422 bar0=0xd8000000", "Alliance", "ProMotion 6422", 0, true, 0xD83FF800},
    {"ddcmod2.bpd", "chip=at24 bar0=0xd8400000", "Alliance", "ProMotion AT24", 0x0F, true, 0xD87FF800},
    {"ddcmod2.bpd", "chip=at25 bar0=0xd8000000 prefetchable", "Alliance", "ProMotion AT25", 0x0F, true, 0xD83FF800},
    {"ddcmod3.bpd", "chip=at3d bar0=0xd8000000 prefetchable", "Alliance", "ProMotion AT3D", 0x0F, true, 0xD83FF800},
    {"ddcmod4.bpd", "chip=tt128-3d bar0=0xd4000000", "iXMICRO", "TwinTurbo 128-3D", 0x0F, true, 0xD6000000},
    {"ddcmod4.bpd", "chip=tt128-3d bar0=0xd0000000 prefetchable sync=indirect", "iXMICRO", "TwinTurbo 128-3D", 0x0F,
     true, 0xD2000000},
    {"ddcmod5.bpd", "chip=cl5462 bar0=0xdc000000", "Cirrus Logic Laguna", "5462", 0x0F, true, 0xDC000000},
    {"ddcmod5.bpd", "chip=cl5464 bar0=0xdc008000", "Cirrus Logic Laguna", "5464", 0x0F, true, 0xDC008000},
    {"ddcmod5.bpd", "chip=cl5465 bar0=0xdc000000 prefetchable", "Cirrus Logic Laguna", "5465", 0x0F, true,
     0xDC000000},
    {"ddcmod6.bpd", "chip=tt128 bar0=0xd1000000", "iXMICRO", "TwinTurbo 128", 0x0F, true, 0xD1800000},
    {"ddcmod6.bpd", "chip=tt128plus bar0=0xd1000000 prefetchable", "iXMICRO", "TwinTurbo 128+", 0x0F, true,
     0xD1800000},
    {"ddcmod6.bpd", "chip=tt128 revision=3", "iXMICRO", "TwinTurbo 128+", 0x0F, true, 0xE0800000},
};

std::string label(const ChipCase &c) { return std::string(c.module) + " on " + c.chipLine; }
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would show the raw bytes of the struct.
void PrintTo(const ChipCase &c, std::ostream *out) { *out << label(c); }

// Shared set-up for the tests: port access before the body, the hardware's complaints after it.
// Each test configures its own machine and loads its own Driver, in that order, because the Driver
// reads the PCI record from the configured machine.
class DdcModules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ioperm opens ports 0 to 0x3FF, which takes in the VGA registers. The PCI configuration
        // ports 0xCF8 and 0xCFC that readPciRecord uses lie above that range and need the iopl
        // call that follows.
        ASSERT_EQ(ioperm(0, 0x400, 1), 0);
        ASSERT_EQ(iopl(3), 0);
    }
    void TearDown() override
    {
        // The image test configures no machine, hence the look for a ddc device first. TearDown
        // runs after the body's locals are gone, so errors recorded while a Driver was being
        // destroyed still count.
        if (kxsim::machine().find<kxsim::DdcChip>("ddc")) {
            EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{}) << "the hardware refused something";
        }
    }
};

// A TEST_P runs for every parameter list instantiated for its fixture, so the three fixtures
// differ only in the rows they get: all of kChips, the rows with line functions, and the rows with
// a known power function.
class EachChip : public DdcModules, public ::testing::WithParamInterface<ChipCase> {};
class EachChipWithLines : public EachChip {};
class EachChipWithPower : public EachChip {};

// Keeps the rows whose modules fill the line slots. The early ProMotion chips stay in although
// they claim no DDC, so the EDID read is tried on them as well.
std::vector<ChipCase> chipsWithLines()
{
    std::vector<ChipCase> out;
    for (const ChipCase &c : kChips) {
        if (c.lines)
            out.push_back(c);
    }
    return out;
}

// All but the 86250 of unknown revision, which gets the early chips' power
// function on a locked register (MacronixUnknownRevision).
std::vector<ChipCase> chipsWithKnownPower()
{
    std::vector<ChipCase> out;
    for (const ChipCase &c : kChips) {
        // strcmp gives 0 only for an exact match, so this drops that one row. Rewording the row in
        // kChips without changing this string would let it back into the power tests.
        if (strcmp(c.chipLine, "chip=mx86250 crf1=0x30"))
            out.push_back(c);
    }
    return out;
}

// GoogleTest wants unique names made of letters, digits and underscores. The index makes them
// unique, and other characters turn into underscores: row 5 of kChips becomes
// ddcmod1_5_chip_mx86100_device_0x0066_crf1_0x9a. The index counts within the filtered list, so
// one chip can have different numbers in different suites.
std::string caseName(const ::testing::TestParamInfo<ChipCase> &info)
{
    std::string name = std::string(info.param.module, 7) + "_" + std::to_string(info.index) + "_";
    // The cast matters where char is signed, since isalnum is undefined for negative values other
    // than EOF.
    for (const char *p = info.param.chipLine; *p; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Every register-window access of a run lies inside the window the module
// asked for.
void expectInsideWindow(const DDC_driverHeader &h, const std::string &what)
{
    // Reads the log since the last clearLog, which configureMachine does too. Port accesses are
    // left out by mmioLog, so a run that used ports alone passes with nothing to check.
    for (const kxsim::LogEntry &e : mmioLog()) {
        // Both ends are checked: an access may end exactly at registerBase + registerLength, but a
        // 4-byte access starting 2 bytes before that end fails.
        EXPECT_TRUE(e.address >= h.registerBase && e.address + e.size <= h.registerBase + h.registerLength)
            << what << ": " << describe(e) << " outside the window 0x" << std::hex << h.registerBase << "+0x"
            << h.registerLength;
    }
}

bool allZero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Chips, EachChip, ::testing::ValuesIn(kChips), caseName);
INSTANTIATE_TEST_SUITE_P(Chips, EachChipWithLines, ::testing::ValuesIn(chipsWithLines()), caseName);
INSTANTIATE_TEST_SUITE_P(Chips, EachChipWithPower, ::testing::ValuesIn(chipsWithKnownPower()), caseName);

TEST_F(DdcModules, ImagesExportExactlyTheTwoEntries)
{
    for (const char *file : kModules) {
        std::vector<uint8_t> image = kxtest::readFile(std::string(KX_DRIVER_DIR) + "/" + file);
        kxtest::PeView pe;
        ASSERT_TRUE(kxtest::parsePe(image, pe)) << file;
        // The directory holds an address relative to the loaded image, while the test has the
        // file's bytes, so each such address goes through fileOffset before it is used as an
        // index.
        uint32_t dir = pe.fileOffset(pe.exportDirRva);
        ASSERT_NE(dir, 0u) << file << ": no export directory";
        // In a PE export directory the number of names is at offset 24 and the address of the name
        // table at offset 32. Each table entry is itself a 4-byte relative address of a string,
        // hence the 4 * i and the second fileOffset in the loop.
        uint32_t count = kxtest::get32(image, dir + 24), names = pe.fileOffset(kxtest::get32(image, dir + 32));
        std::vector<std::string> exported;
        for (uint32_t i = 0; i < count; ++i)
            exported.push_back(reinterpret_cast<const char *>(&image[pe.fileOffset(kxtest::get32(image, names + 4 * i))]));
        EXPECT_EQ(exported, (std::vector<std::string>{"_DDC_initDriver", "_InitLibC"})) << file;
        EXPECT_EQ(pe.importDirRva, 0u) << file;
    }
}

TEST_F(DdcModules, EntryRefusesMissingOrShortTables)
{
    configureMachine("chip=cl5462");
    // The record describes a Laguna chip, yet all six modules must accept it in the rows marked
    // accepted. The entry judges its arguments alone; whether the chip belongs to the module is
    // left to DetectChip.
    PCI_deviceRecord pci = readPciRecord(0, 0x0C, 0);
    int context;
    struct Case {
        const char *what;
        bool context, pci, imports, services; // which arguments are there
        // The limits are 4 bytes for the imports and 8 for the services, each tested at the limit
        // and one below. A services size of 0xFFFFFFFF compared as signed would be -1, below 8,
        // and be refused.
        uint32_t importsSize, servicesSize;
        bool accepted;
    } cases[] = {
        {"the least sizes", true, true, true, true, 4, 8, true},
        {"larger tables", true, true, true, true, 64, 176, true},
        {"services of size 7", true, true, true, true, 4, 7, false},
        {"imports of size 3", true, true, true, true, 3, 8, false},
        {"imports of size 0", true, true, true, true, 0, 8, false},
        {"services of size 0xFFFFFFFF", true, true, true, true, 4, 0xFFFFFFFF, true}, // sizes are unsigned
        {"no imports", true, true, false, true, 4, 8, false},
        {"no services", true, true, true, false, 4, 8, false},
        {"no first argument", false, true, true, true, 4, 8, false},
        {"no PCI record", true, false, true, true, 4, 8, false},
    };
    for (const char *file : kModules) {
        // One loaded module takes all the cases in turn, so a refused call must not keep a later
        // good one from being accepted: the 0xFFFFFFFF row comes after three refusals.
        Driver d(file);
        ASSERT_TRUE(d.loaded()) << file << ": " << BPD_lastError();
        DDC_initDriverFn entry = d.entry();
        ASSERT_NE(entry, nullptr) << file;
        for (const Case &c : cases) {
            DDC_hostImports imports = {c.importsSize};
            DDC_hostServices services = {c.servicesSize, nullptr};
            DDC_driverHeader *h = entry(c.context ? &context : nullptr, c.pci ? &pci : nullptr,
                                        c.imports ? &imports : nullptr, c.services ? &services : nullptr);
            EXPECT_EQ(h != nullptr, c.accepted) << file << ": " << c.what;
        }
    }
}

TEST_P(EachChip, HeaderAsTheEntryLeavesIt)
{
    const ChipCase &c = GetParam();
    configureMachine(c.chipLine);
    Driver d(c.module);
    // init stops after the entry. start would also map the window and run DetectChip, which fill
    // the fields this test wants to see empty.
    DDC_driverHeader *h = d.init();
    ASSERT_NE(h, nullptr) << label(c);
    EXPECT_STREQ(h->signature, "DDC") << label(c);
    // The three letters and their terminator take bytes 0 to 3, and the 16 bytes after them must
    // be 0 as well.
    EXPECT_TRUE(allZero(reinterpret_cast<uint8_t *>(h->signature) + 4, 16)) << label(c) << ": signature padding";
    EXPECT_EQ(h->interfaceVersion, 0x100u);
    EXPECT_EQ(h->driverRevision, 0x700u);
    EXPECT_STREQ(h->vendorName, "Corvane Software, Inc.");
    EXPECT_GT(strlen(h->legalNotice), 0u);
    EXPECT_EQ(h->registerBase, c.registerBase) << label(c) << std::hex << ": BAR0 0x" << chip().config().barBase(0);
    EXPECT_GT(h->registerLength, 0u) << label(c);
    // Mapping is the host's part: Driver::mapWindow reads registerBase and registerLength and then
    // stores the pointer here, before DetectChip is called.
    EXPECT_EQ(h->registerMap, nullptr);
    EXPECT_NE(h->DetectChip, nullptr);
    // Everything DetectChip and the chip part fill is still 0.
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(h);
    // 0x1B8 is 440, so this covers the 40 bytes from CopyDriverInfo on. Both numbers are tied to
    // the header's layout and have to follow any change to it.
    EXPECT_TRUE(allZero(raw + offsetof(DDC_driverHeader, CopyDriverInfo), 480 - 0x1B8)) << label(c);
    EXPECT_TRUE(allZero(h->reserved0, sizeof h->reserved0) && allZero(h->reserved1, sizeof h->reserved1) &&
                allZero(h->reserved2, sizeof h->reserved2) && allZero(h->reserved3, sizeof h->reserved3))
        << label(c);
}

// The window sizes each family needs: the Macronix chips reach everything
// through ports, the 128-3D's window reaches its chip registers 16 MB on.
TEST_F(DdcModules, WindowCoversWhatTheChipPartReaches)
{
    struct Case {
        const char *module, *chipLine;
        // For the 128-3D the last register is number 10 of 4-byte registers, 0x1000000 + 40 from
        // the window's start, and the final + 4 brings its whole width inside.
        // TwinTurbo3DIndirectSyncRegister writes that register.
        uint32_t least; // bytes from registerBase that must be inside
    } cases[] = {
        {"ddcmod1.bpd", "chip=mx86250", 0x10000},
        {"ddcmod2.bpd", "chip=at24", 0x800},
        {"ddcmod3.bpd", "chip=at3d", 0x800},
        {"ddcmod4.bpd", "chip=tt128-3d sync=indirect", 0x1000000 + 4 * 10 + 4},
        {"ddcmod5.bpd", "chip=cl5462", 0x8000},
        {"ddcmod6.bpd", "chip=tt128", 0x80000},
    };
    for (const Case &c : cases) {
        configureMachine(c.chipLine);
        Driver d(c.module);
        ASSERT_EQ(d.start(), 1) << c.module;
        EXPECT_GE(d.header()->registerLength, c.least) << c.module;
    }
}

TEST_P(EachChip, DetectionNamesTheChipAndItsCapabilities)
{
    const ChipCase &c = GetParam();
    configureMachine(c.chipLine);
    Driver d(c.module);
    ASSERT_EQ(d.start(), 1) << label(c);
    DDC_driverHeader *h = d.header();

    DDC_driverInfo info;
    // The fill makes a field the module did not write show up as a mismatch. structSize has to be
    // set after it and before the call, because it limits how much is copied.
    memset(&info, 0xAA, sizeof info);
    info.structSize = sizeof info;
    h->CopyDriverInfo(&info);
    EXPECT_EQ(info.structSize, 324u);
    EXPECT_STREQ(info.vendorName, c.vendor) << label(c);
    EXPECT_STREQ(info.chipName, c.chipName) << label(c);
    EXPECT_STREQ(info.versionText, "7.00");
    EXPECT_STREQ(info.buildDate, "Sep 14 1998 - Build 169");

    uint16_t states = 0;
    EXPECT_EQ(h->QueryPowerStates(&states), 1) << label(c);
    // 7 is 1 + 2 + 4, the codes for standby, suspend and off that SelectPowerState takes. On is
    // code 0 and has no bit.
    EXPECT_EQ(states, 7) << label(c);

    // Start values that no row expects as an answer, so an untouched output can be told from a
    // stored one.
    uint8_t capability = 0xEE;
    int32_t channels = -5;
    EXPECT_EQ(h->QueryDDCSupport(&capability, &channels), c.ddcCapability ? 1 : 0) << label(c);
    if (c.ddcCapability) {
        EXPECT_EQ(capability, c.ddcCapability) << label(c);
        EXPECT_EQ(channels, 1) << label(c);
    } else {
        EXPECT_EQ(capability, 0xEE) << label(c) << ": nothing stored when unsupported";
    }

    void *slots[] = {(void *)h->OpenI2CPort, (void *)h->DriveSCL, (void *)h->DriveSDA,
                     (void *)h->SenseSCL,    (void *)h->SenseSDA, (void *)h->CloseI2CPort};
    // The slots go together: a module fills all six or leaves all six null, so a caller that finds
    // one filled may use the others.
    for (void *slot : slots)
        EXPECT_EQ(slot != nullptr, c.lines) << label(c);
    // The log still reaches back to configureMachine, so this covers the accesses made during
    // detection as well as those of the queries.
    expectInsideWindow(*h, label(c));
}

TEST_F(DdcModules, OtherFamiliesAreNotDetected)
{
    struct Case {
        const char *module, *chipLine;
    } cases[] = {
        {"ddcmod1.bpd", "chip=cl5462"},      {"ddcmod2.bpd", "chip=at3d"},    {"ddcmod3.bpd", "chip=at24"},
        {"ddcmod4.bpd", "chip=tt128"},       {"ddcmod5.bpd", "chip=tt128-3d"}, {"ddcmod6.bpd", "chip=mx86251"},
        {"ddcmod5.bpd", "chip=cl5462 device=0x00d2"},
    };
    for (const Case &c : cases) {
        configureMachine(c.chipLine);
        Driver d(c.module);
        // start also answers 0 when loading or mapping fails. The check of the header below rules
        // out a failed entry call but not a failed mapping.
        EXPECT_EQ(d.start(), 0) << c.module << " on " << c.chipLine;
        DDC_driverHeader *h = d.header();
        ASSERT_NE(h, nullptr);
        uint16_t states = 0xBEEF;
        uint8_t capability = 0;
        int32_t channels = 0;
        // QueryPowerStates, QueryDDCSupport and SelectPowerState are called after a failed
        // detection, so these slots must be filled even then. The line slots must stay null.
        EXPECT_EQ(h->QueryPowerStates(&states), 0) << c.module;
        EXPECT_EQ(states, 0xBEEF);
        EXPECT_EQ(h->QueryDDCSupport(&capability, &channels), 0) << c.module;
        EXPECT_EQ(h->OpenI2CPort, nullptr) << c.module;
        // A power state the module does not have touches nothing.
        kxsim::machine().clearLog();
        h->SelectPowerState(DDC_POWER_OFF);
        // The message is built only when the check fails, and then the log has at least one entry,
        // so taking element 0 is in range.
        EXPECT_TRUE(kxsim::machine().log().empty()) << c.module << ": " << describe(kxsim::machine().log()[0]);
        EXPECT_EQ(chip().monitor().power(), MonitorPower::On);
    }
}

// The caller's structSize says how much it has room for: at most 324
// bytes are copied, and nothing at all for a size of 0 or below.
TEST_F(DdcModules, CopyDriverInfoCopiesWhatTheCallerHasRoomFor)
{
    struct Case {
        int32_t size;
        uint32_t copied;
    } cases[] = {{0, 0}, {-1, 0}, {INT_MIN, 0}, {1, 1}, {3, 3}, {4, 4}, {100, 100}, {324, 324}, {1000, 324}};
    for (const char *file : kModules) {
        const ChipCase *chipCase = nullptr;
        for (const ChipCase &c : kChips) {
            // Any row the module detects would serve. Taking the first one with lines gives
            // ddcmod1 the mx86250 and not one of its early chips.
            if (!strcmp(c.module, file) && c.lines) {
                chipCase = &c;
                break;
            }
        }
        ASSERT_NE(chipCase, nullptr);
        configureMachine(chipCase->chipLine);
        Driver d(file);
        ASSERT_EQ(d.start(), 1) << file;
        // A full copy is the reference for the partial ones. Its structSize must be set before the
        // call, like any caller's.
        DDC_driverInfo full;
        full.structSize = sizeof full;
        d.header()->CopyDriverInfo(&full);
        for (const Case &c : cases) {
            // Larger than the biggest structSize tried, so a module that copied 1000 bytes instead
            // of 324 would spoil bytes inside the buffer, where the comparison sees them.
            uint8_t buffer[1100];
            memset(buffer, 0x5C, sizeof buffer);
            memcpy(buffer, &c.size, 4);
            d.header()->CopyDriverInfo(reinterpret_cast<DDC_driverInfo *>(buffer));
            uint8_t expected[1100];
            memset(expected, 0x5C, sizeof expected);
            memcpy(expected, &c.size, 4);
            // The copy begins with structSize itself, so the caller's value is overwritten. With
            // size 1 only its lowest byte changes: 01 00 00 00 becomes 44 00 00 00, as 324 is
            // 0x144. With size 1000 all four bytes become 44 01 00 00. This memcpy therefore has
            // to come after the one that stores the size.
            memcpy(expected, &full, c.copied);
            EXPECT_EQ(memcmp(buffer, expected, sizeof buffer), 0) << file << ": structSize " << c.size;
        }
    }
}

TEST_P(EachChipWithLines, EdidOverTheModulesLineFunctions)
{
    const ChipCase &c = GetParam();
    configureMachine(c.chipLine);
    chip().monitor().setEdid(kEdid);
    Driver d(c.module);
    ASSERT_EQ(d.start(), 1) << label(c);
    std::array<uint8_t, 128> block{};
    I2cMaster i2c(*d.header());
    ASSERT_TRUE(i2c.readEdid(block)) << label(c) << ": the monitor did not acknowledge";
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(block[i], kEdid[i]) << label(c) << ": EDID byte " << i;
    // Exactly 128, because readEdid refuses the acknowledge after the last byte and the monitor
    // then sends no more. The check stands before the second read, which would send further bytes.
    EXPECT_EQ(chip().monitor().bytesSent(), 128u) << label(c);
    EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{}) << label(c);
    // A second read after the port was closed and opened again.
    block.fill(0);
    ASSERT_TRUE(i2c.readEdid(block)) << label(c);
    EXPECT_EQ(block, kEdid) << label(c);
    // Nobody answers at another address.
    EXPECT_FALSE(i2c.probe(0xA4)) << label(c);
    expectInsideWindow(*d.header(), label(c));
}

// A read of a line is the chip's level AND the monitor's: a clock the
// monitor holds low reads low although the chip releases it.
TEST_P(EachChipWithLines, SensedLinesIncludeTheMonitorsPull)
{
    const ChipCase &c = GetParam();
    configureMachine(c.chipLine);
    Driver d(c.module);
    ASSERT_EQ(d.start(), 1) << label(c);
    DDC_driverHeader *h = d.header();
    h->OpenI2CPort();
    // Both lines are released first. An open-drain bus reads high only while neither side pulls it
    // low, so the two checks below show an idle bus.
    h->DriveSDA(0, 1);
    h->DriveSCL(0, 1);
    EXPECT_EQ(h->SenseSCL(), 1) << label(c);
    EXPECT_EQ(h->SenseSDA(), 1) << label(c);
    chip().monitor().holdClock(true);
    // The line is driven again after each change at the monitor, because some chips latch what
    // they sensed, as readByte also allows for.
    h->DriveSCL(0, 1);
    EXPECT_EQ(h->SenseSCL(), 0) << label(c) << ": the monitor holds SCL low";
    chip().monitor().holdClock(false);
    h->DriveSCL(0, 1);
    EXPECT_EQ(h->SenseSCL(), 1) << label(c);
    // The driven level reaches the line: SCL low, SDA low, released.
    h->DriveSCL(0, 0);
    EXPECT_EQ(chip().monitor().scl(), false) << label(c);
    h->DriveSDA(0, 0);
    EXPECT_EQ(chip().monitor().sda(), false) << label(c);
    // The value is odd, so it releases the line; the 2 further down has bit 0 clear and pulls it
    // low. A module testing for nonzero would fail on the 2.
    h->DriveSDA(0, 0x7FFFFFFF); // only bit 0 counts
    EXPECT_EQ(chip().monitor().sda(), true) << label(c);
    h->DriveSDA(0, 2);
    EXPECT_EQ(chip().monitor().sda(), false) << label(c);
    // SDA is released while SCL is still low, so the monitor sees no stop condition, and the port
    // closes with an idle bus.
    h->DriveSDA(0, 1);
    h->DriveSCL(0, 1);
    h->CloseI2CPort();
}

// Through on, standby, suspend and off in an order that passes from every
// state to the others; each change writes the chip's power register once,
// a repeated state writes nothing, and the VGA index registers are left as
// they were.
TEST_P(EachChipWithPower, PowerStatesReachTheMonitor)
{
    // Four states have twelve ordered pairs, and the twelve rows walk each pair once, starting
    // from on and ending there. Removing or reordering a row loses a transition.
    struct Step {
        int32_t state;
        MonitorPower monitor;
    } steps[] = {
        {1, MonitorPower::Standby}, {2, MonitorPower::Suspend}, {4, MonitorPower::Off},     {0, MonitorPower::On},
        {4, MonitorPower::Off},     {2, MonitorPower::Suspend}, {1, MonitorPower::Standby}, {4, MonitorPower::Off},
        {1, MonitorPower::Standby}, {0, MonitorPower::On},      {2, MonitorPower::Suspend}, {0, MonitorPower::On},
    };
    const ChipCase &c = GetParam();
    configureMachine(c.chipLine);
    Driver d(c.module);
    ASSERT_EQ(d.start(), 1) << label(c);
    DDC_driverHeader *h = d.header();
    // The index values move on with every call, from 3 up to 26 over the 24 calls, and differ
    // between the three registers. A module that put back a constant or mixed up two registers
    // would be noticed.
    uint8_t index = 0x03;
    for (const Step &s : steps) {
        for (int repeat = 0; repeat < 2; ++repeat) {
            // Index registers as a console might have left them.
            asm volatile("outb %%al, %%dx" : : "d"(uint16_t(0x3C4)), "a"(uint8_t(index)) : "memory");
            asm volatile("outb %%al, %%dx" : : "d"(uint16_t(0x3CE)), "a"(uint8_t(index + 1)) : "memory");
            asm volatile("outb %%al, %%dx" : : "d"(uint16_t(0x3D4)), "a"(uint8_t(index + 9)) : "memory");
            // Taken before each call, so the check below counts the writes of that call alone: one
            // for a change, none for the repeat.
            unsigned writes = chip().powerWrites();
            h->SelectPowerState(s.state);
            std::string what = label(c) + ", state " + std::to_string(s.state) + (repeat ? " again" : "");
            EXPECT_EQ(chip().monitor().power(), s.monitor)
                << what << ": the monitor is " << kxsim::monitorPowerName(chip().monitor().power());
            EXPECT_EQ(chip().powerWrites() - writes, repeat ? 0u : 1u) << what << ": power register writes";
            EXPECT_EQ(vga().sequencer(0x01) & 0x20, s.state ? 0x20 : 0) << what << ": SR01 screen-off bit";
            EXPECT_EQ(vga().sequencerIndex(), index) << what;
            EXPECT_EQ(vga().graphicsIndex(), index + 1) << what;
            EXPECT_EQ(vga().crtcIndex(), index + 9) << what;
            ++index;
        }
    }
    expectInsideWindow(*h, label(c));
}

// A code with a capability bit but no setting of its own (3) blanks the
// screen and is recorded; the chip's power register is left alone, except
// by the 128-3D's indirect register. A code without one (8, 0x100) is
// ignored.
TEST_P(EachChipWithPower, PowerCodesWithoutASetting)
{
    const ChipCase &c = GetParam();
    configureMachine(c.chipLine);
    Driver d(c.module);
    ASSERT_EQ(d.start(), 1) << label(c);
    DDC_driverHeader *h = d.header();
    // The direct and the indirect sync register of the 128-3D behave differently for code 3, and
    // the configuration line is what tells them apart here.
    bool indirect = strstr(c.chipLine, "sync=indirect") != nullptr;
    // The state after loading is on: a first 0 does nothing.
    kxsim::machine().clearLog();
    h->SelectPowerState(0);
    EXPECT_TRUE(kxsim::machine().log().empty()) << label(c) << ": a first 0 reached the hardware";
    h->SelectPowerState(8);
    h->SelectPowerState(0x100);
    EXPECT_TRUE(kxsim::machine().log().empty()) << label(c) << ": codes 8 and 0x100 reached the hardware";
    // 3 overlaps the supported bits 7, so it passes where 8 and 0x100, which share no bit with 7,
    // were dropped. It equals none of 1, 2 and 4, so the monitor stays on and only the screen-off
    // bit in SR01 changes.
    h->SelectPowerState(3);
    EXPECT_EQ(vga().sequencer(0x01) & 0x20, 0x20) << label(c);
    EXPECT_EQ(chip().powerWrites(), indirect ? 1u : 0u) << label(c);
    EXPECT_EQ(chip().monitor().power(), MonitorPower::On) << label(c);
    // Recorded: a second 3 does nothing, 0 turns the screen back on.
    kxsim::machine().clearLog();
    h->SelectPowerState(3);
    EXPECT_TRUE(kxsim::machine().log().empty()) << label(c);
    // The recorded 3 makes this 0 a change. Had the code been dropped like 8, the state would
    // still be on, the call would do nothing and the screen would stay blank.
    h->SelectPowerState(0);
    EXPECT_EQ(vga().sequencer(0x01) & 0x20, 0) << label(c);
    EXPECT_EQ(chip().monitor().power(), MonitorPower::On) << label(c);
}

// --- what each family does to its registers ---

namespace {

// The values written to a window register at an offset from BAR0.
std::vector<uint32_t> windowWrites(uint32_t offset)
{
    std::vector<uint32_t> out;
    for (const kxsim::LogEntry &e : mmioLog()) {
        // Offsets count from BAR0, not from registerBase: 0x3FF8D0 on a ProMotion is 0xD0 into the
        // window, which starts at 0x3FF800.
        if (e.dir == kxsim::LogEntry::Write && e.address == chip().bar0Address() + offset)
            out.push_back(e.value);
    }
    return out;
}

} // namespace

TEST_F(DdcModules, MacronixUnknownRevision)
{
    // A 86250-generation device with an identification byte of neither chip
    // is taken for an 86100: no DDC, and locked again afterwards.
    configureMachine("chip=mx86250 crf1=0x30");
    Driver d("ddcmod1.bpd");
    ASSERT_EQ(d.start(), 1);
    uint8_t capability;
    int32_t channels;
    EXPECT_EQ(d.header()->QueryDDCSupport(&capability, &channels), 0);
    EXPECT_EQ(d.header()->DriveSCL, nullptr);
    // 0 in CR19 is the locked state. Detection has to leave it so even when it falls back to the
    // early chips.
    EXPECT_EQ(vga().crtc(0x19), 0x00);
}

TEST_F(DdcModules, MacronixLateChipsUnlockAroundTheirRegisters)
{
    configureMachine("chip=mx86251");
    Driver d("ddcmod1.bpd");
    ASSERT_EQ(d.start(), 1);
    // Set after start, so detection works on the chip's own values and the change seen below comes
    // from SelectPowerState alone.
    vga().setCrtc(0x26, 0xC3); // bits outside the sync field stay
    DDC_driverHeader *h = d.header();
    h->SelectPowerState(DDC_POWER_SUSPEND);
    // 0xC3 with bit 4 added is 0xD3; the two high bits and the two low ones come through
    // unchanged.
    EXPECT_EQ(vga().crtc(0x26), 0xD3);
    EXPECT_EQ(vga().crtc(0x19), 0x00) << "locked again";
    h->OpenI2CPort();
    EXPECT_EQ(vga().crtc(0x19), 0x88) << "open keeps the registers unlocked";
    EXPECT_EQ(vga().crtc(0x27), 0x62);
    // Close undoes what open did, first seen in CR27 and then in the lock. Until then CR19 stays
    // at 0x88, unlike after a power change, which locks again before it returns.
    h->CloseI2CPort();
    EXPECT_EQ(vga().crtc(0x27), 0x00);
    EXPECT_EQ(vga().crtc(0x19), 0x00);
}

TEST_F(DdcModules, ProMotionRestoresItsSequencerSetUp)
{
    // Both values differ from the 0x24 and 0xB5 the module sets while it works, so a missing
    // restore cannot pass unnoticed.
    configureMachine("chip=at25 sr1b=0x41 sr1c=0xa7");
    Driver d("ddcmod2.bpd");
    ASSERT_EQ(d.start(), 1);
    chip().setMemoryRegister(0x3FF8D0, 0x63);
    kxsim::machine().clearLog();
    d.header()->SelectPowerState(DDC_POWER_SUSPEND);
    // Suspend clears bit 0 and keeps the rest: 0x63 becomes 0x62. The log was cleared just before,
    // so the one-element list also demands a single write.
    EXPECT_EQ(windowWrites(0x3FF8D0), std::vector<uint32_t>{0x62});
    EXPECT_EQ(vga().sequencer(0x1B), 0x41);
    EXPECT_EQ(vga().sequencer(0x1C), 0xA7);
    // Open leaves the block decoded until close.
    d.header()->OpenI2CPort();
    EXPECT_EQ(vga().sequencer(0x1B), 0x24);
    EXPECT_EQ(vga().sequencer(0x1C), 0xB5);
    d.header()->CloseI2CPort();
    EXPECT_EQ(vga().sequencer(0x1B), 0x41);
    EXPECT_EQ(vga().sequencer(0x1C), 0xA7);
}

TEST_F(DdcModules, ProMotion6422HasWorkingLinesWithoutClaimingDdc)
{
    configureMachine("chip=pm6422");
    Driver d("ddcmod2.bpd");
    ASSERT_EQ(d.start(), 1);
    uint8_t capability;
    int32_t channels;
    EXPECT_EQ(d.header()->QueryDDCSupport(&capability, &channels), 0);
    // The start value has bits on both sides of the mask: 0x9F AND 0x87 is 0x87, which drops bits
    // 3 and 4, and OR 0x60 then sets bits 5 and 6 to give 0xE7.
    chip().setMemoryRegister(0x3FF8D0, 0x9F);
    kxsim::machine().clearLog();
    d.header()->OpenI2CPort();
    EXPECT_EQ(windowWrites(0x3FF8D0), std::vector<uint32_t>{0xE7}) << "(0x9F AND 0x87) OR 0x60";
    d.header()->CloseI2CPort();
}

TEST_F(DdcModules, TwinTurbo3DIndirectSyncRegister)
{
    configureMachine("chip=tt128-3d sync=indirect power-register=0xf1");
    Driver d("ddcmod4.bpd");
    ASSERT_EQ(d.start(), 1);
    DDC_driverHeader *h = d.header();
    // Register 10 of 4-byte registers is 40 bytes in, so the offset from BAR0 is 0x3000028. The
    // module's window begins at BAR0 + 0x2000000, which puts it 0x1000028 into the window.
    const uint32_t data = 0x3000000 + 4 * 10;
    // Each row starts from the state the row before it left, so the order counts. From the low
    // nibble 1 of 0xF1, standby sets bit 3 (0x09), suspend bit 1 (0x03) and off both (0x0B). These
    // writes leave the high nibble 0; only the return to on writes the whole 0xF1 again.
    struct Step {
        int32_t state;
        uint32_t written;
    } steps[] = {
        {1, 0x09}, // standby from on
        {4, 0x0B}, // off
        {0, 0xF1}, // on: what was there at the first change
        {2, 0x03}, // suspend from on
        {1, 0x09}, // standby from suspend: the vertical sync comes back
        {3, 0x09}, // a code without a setting: the low nibble as it stands
        {0, 0xF1},
    };
    for (const Step &s : steps) {
        kxsim::machine().clearLog();
        h->SelectPowerState(s.state);
        EXPECT_EQ(windowWrites(data), std::vector<uint32_t>{s.written}) << "state " << s.state;
    }
}

TEST_F(DdcModules, TwinTurboSyncFields)
{
    // The sync field is three bits wide: 0x380 on ddcmod6 and 0x1C0 on ddcmod4, both cleared by
    // off. For the fifth row, 0x12345678 without 0x1C0 is 0x12345638, and suspend's bit 0x80 makes
    // it 0x123456B8.
    struct Case {
        const char *module, *chipLine;
        uint32_t offset, before;
        int32_t state;
        uint32_t written;
    } cases[] = {
        {"ddcmod6.bpd", "chip=tt128", 0x800060, 0x00000000, 1, 0x00000200},
        {"ddcmod6.bpd", "chip=tt128", 0x800060, 0x00000000, 2, 0x00000100},
        {"ddcmod6.bpd", "chip=tt128plus", 0x800060, 0xFFFFFFFF, 4, 0xFFFFFC7F},
        {"ddcmod4.bpd", "chip=tt128-3d", 0x2000154, 0x00000000, 1, 0x00000100},
        {"ddcmod4.bpd", "chip=tt128-3d", 0x2000154, 0x12345678, 2, 0x123456B8},
        {"ddcmod4.bpd", "chip=tt128-3d", 0x2000154, 0xFFFFFFFF, 4, 0xFFFFFE3F},
    };
    for (const Case &c : cases) {
        configureMachine(c.chipLine);
        Driver d(c.module);
        ASSERT_EQ(d.start(), 1);
        // Stored after start and before the log is cleared, so the expected list holds just the
        // module's own write.
        chip().setMemoryRegister(c.offset, c.before);
        kxsim::machine().clearLog();
        d.header()->SelectPowerState(c.state);
        EXPECT_EQ(windowWrites(c.offset), std::vector<uint32_t>{c.written}) << c.chipLine << " state " << c.state;
    }
    // Back on from standby with the field cleared by someone else: all set.
    configureMachine("chip=tt128");
    Driver d("ddcmod6.bpd");
    ASSERT_EQ(d.start(), 1);
    d.header()->SelectPowerState(1);
    // With the field at 0, a module that only added the bits standby had removed would write less
    // than 0x380. On has to set all three whatever it finds.
    chip().setMemoryRegister(0x800060, 0);
    kxsim::machine().clearLog();
    d.header()->SelectPowerState(0);
    EXPECT_EQ(windowWrites(0x800060), std::vector<uint32_t>{0x380});
}

TEST_F(DdcModules, LagunaSyncBitsKeepTheRestOfCr1a)
{
    configureMachine("chip=cl5464");
    Driver d("ddcmod5.bpd");
    ASSERT_EQ(d.start(), 1);
    // 0x33 leaves bits 2 and 3 clear. Off sets both (0x33 + 0x0C = 0x3F), and standby then clears
    // bit 2 again (0x3B). The other bits must come through each change.
    vga().setCrtc(0x1A, 0x33);
    d.header()->SelectPowerState(3);
    EXPECT_EQ(vga().crtc(0x1A), 0x33);
    EXPECT_EQ(chip().powerWrites(), 0u);
    d.header()->SelectPowerState(4);
    EXPECT_EQ(vga().crtc(0x1A), 0x3F);
    d.header()->SelectPowerState(1);
    EXPECT_EQ(vga().crtc(0x1A), 0x3B);
    // The DDC port stays on after close.
    d.header()->OpenI2CPort();
    d.header()->CloseI2CPort();
    // Unlike the Macronix and ProMotion ports, which put their registers back on close, this one
    // leaves bit 6 of SR08 set.
    EXPECT_EQ(vga().sequencer(0x08) & 0x40, 0x40);
}
