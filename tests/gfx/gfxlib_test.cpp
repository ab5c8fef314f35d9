// graphics.bpd on the simulated PC, through the real import layer: the bus
// scan, what a device driver module is handed (a test driver that records
// it), the windows mapped onto the device's memory, fonts and palettes, and
// every failure of OpenDevice. Each case runs in a child process of its own
// with its own machine, because the library scans the bus once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "../modules/gamodes/gamodes.h"
#include "../modules/gaprobe/gaprobe.h"
#include "gaimport.h"
#include "gfxtest.h"
#include "image.h"
#include "kxsim/machine.h"
#include "kxsim/pci.h"

using namespace kxtest;

namespace {

// A driver directory with graphics.bpd and the test driver, both as its own
// file and in place of accelmod.bpd, so that it also answers for the S3
// ViRGE IDs.
struct DriverDir {
    // root comes first because dir and configDir are initialised from it, and members are
    // initialised in the order they are declared. Moving it below them would call root.dir on an
    // object not yet constructed.
    ScratchDir root;
    std::string dir = root.dir("driver");
    std::string configDir = root.dir("driver/config");

    // Tests build this before inChild, so the modules are in place when the child first calls into
    // the library. A case that needs a missing or different module changes the directory between
    // the two.
    DriverDir()
    {
        copyFile(builtModule("graphics.bpd"), dir + "/graphics.bpd");
        copyFile(testModulePath("gaprobe.bpd"), dir + "/gaprobe.bpd");
        copyFile(testModulePath("gaprobe.bpd"), dir + "/accelmod.bpd");
        copyFile(testModulePath("gamodes.bpd"), dir + "/gamodes.bpd");
    }
    // In the child: the machine and the environment of a host.
    void enter(const std::string &machine) const
    {
        // The machine and KESTRIX_PATH must be set before the first GA_ call, because that call
        // loads the library and the bus is scanned once. The current directory becomes the scratch
        // root, where the constructor puts no graphics.bpd, so the copy in driver/ has to be found
        // through KESTRIX_PATH.
        kxsim::configure(machine);
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        ASSERT_EQ(chdir(root.path().c_str()), 0);
    }
};

// The start of nearly every machine here. The bridge has class 0600, not a display class, so it
// must not show up in GA_deviceCount. The text ends with a newline so that further device lines
// can be appended directly.
const char kBridge[] = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\n";

// A display function at bb:dd.f with the test driver's IDs, its 4 MB
// linear window at `linear` and its register window at `linear` + 16 MB.
std::string probeAt(const char *where, uint32_t linear, unsigned revision = 0, const char *id = "4b58:0001")
{
    // For linear 0xE0000000 the register window starts at 0xE1000000, well clear of the 4 MB that
    // end at 0xE03FFFFF. Tests with several devices space their linear windows 64 MB apart, so no
    // window of one device falls on one of another.
    char line[200];
    snprintf(line, sizeof line, "pci %s id=%s class=030000 rev=%02x bar0=mem,0x%08x,4M bar1=mem,0x%08x,64K\n", where,
             id, revision, linear, linear + 0x1000000);
    return line;
}

// Asks the open driver for its own record through the header's function group call. The result
// refers to what the driver returned, not to a copy, so h must be non-null and its device still
// open.
const GAPROBE_record &recordOf(GA_deviceHeader *h)
{
    return *static_cast<const GAPROBE_record *>(h->GetFunctionGroup(GAPROBE_RECORD_GROUP, 0));
}

// The 69-byte PCI device record the library should build for a function:
// its place on the bus, two zero bytes, its 64-byte configuration header.
std::vector<uint8_t> expectedDeviceRecord(uint8_t bus, uint8_t device, uint8_t function)
{
    // The five leading bytes and sixteen 4-byte reads make 5 + 64 = 69 bytes. The header is read
    // straight from the simulated function, not through the library, so the comparison has an
    // independent source. It needs the configured machine, so it is called in the child.
    std::vector<uint8_t> record = {bus, device, function, 0, 0};
    kxsim::PciFunction *f = kxsim::machine().pci().at({bus, device, function});
    for (uint8_t offset = 0; offset < 64; offset += 4) {
        // Each value is split with its low byte first, as configuration space is laid out. For
        // id=5333:8a01 the read at offset 0 gives 0x8A015333, which becomes the bytes 33 53 01 8A.
        uint32_t v = f->configRead(offset, 4);
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return record;
}

// Turning a record into a vector lets one EXPECT_EQ compare its size and every byte, including
// fields the tests do not name.
std::vector<uint8_t> bytesOf(const void *p, size_t n)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

// Formats the first three bytes of the record, bus, device and function, the way the machine
// description writes them, so a result can be compared with the text given to probeAt, such as
// "00:0b.0".
std::string placeOf(const GAPROBE_record &r)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&r.pci);
    char text[16];
    snprintf(text, sizeof text, "%02x:%02x.%x", p[0], p[1], p[2]);
    return text;
}

} // namespace

// Both functions sit in slot 0b, so the count of 2 depends on the scan looking past function 0,
// which the multifunction flag announces. No device is opened, so the modules in the driver
// directory play no part.
TEST(GraphicsLibrary, AViRGEWithItsDdcPartnerIsTwoDisplayDevices)
{
    DriverDir drivers;
    ChildRun run = inChild([&] {
        drivers.enter(std::string(kBridge) + "virge 00:0b.0 multifunction\nddc 00:0b.1 chip=cl5462 bar0=0xf0000000\n");
        EXPECT_EQ(GA_deviceCount(), 2) << "the Laguna is a display function";
    });
    EXPECT_CHILD_PASSED(run);
}

// The IDs 5333:8a01 lead to accelmod.bpd, and in this directory that file is the recording test
// driver. The case can therefore check the choice of module and also read back what the module was
// given.
TEST(GraphicsLibrary, OneViRGEIsOneDeviceServedByAccelmodWithItsWindowsMapped)
{
    DriverDir drivers;
    ChildRun run = inChild([&] {
        drivers.enter(std::string(kBridge) + probeAt("00:0b.0", 0xE0000000, 0, "5333:8a01"));
        ASSERT_EQ(GA_deviceCount(), 1);
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        EXPECT_EQ(GA_errorCode(), 0);
        // Nine bytes are compared, the eight letters and the terminating zero, so the signature
        // must also end where it should.
        EXPECT_EQ(memcmp(h->signature, "GRAPHICS", 9), 0);
        const GAPROBE_record &r = recordOf(h);
        EXPECT_EQ(r.initDriverCalls, 1u);
        EXPECT_EQ(r.initHardwareCalls, 1u);

        // What _GA_initDriver was handed.
        EXPECT_EQ(bytesOf(&r.pci, sizeof r.pci), expectedDeviceRecord(0, 0x0B, 0));
        EXPECT_EQ(r.pci.deviceID, 0x8A01);
        EXPECT_STREQ(r.configDir, (drivers.configDir + "/").c_str());
        EXPECT_EQ(r.value, 0u) << "the device index";
        EXPECT_GE(r.importsSize, 4u);
        EXPECT_GE(r.timingSize, 24u);
        EXPECT_EQ(r.monitor.noSyncLimits, DBX_NO_SYNC_LIMITS) << "no mon00.dat: a monitor without limits";
        EXPECT_EQ(r.listRefreshResult, 0) << "no CRTC database: no refresh rates";
        EXPECT_EQ(r.rateWritten, 0);
        EXPECT_EQ(r.findTimingResult, 0) << "no CRTC database: no timing";
        // The driver's C library reaches the host through graphics.bpd.
        EXPECT_EQ(fileText(drivers.configDir + "/" GAPROBE_FILE), GAPROBE_FILE_TEXT);
        EXPECT_EQ(r.fileByte, '1') << "byte 6 read back after a seek";
        EXPECT_EQ(r.heapWorked, 1);

        // The loader fields were filled before InitHardware ran.
        const GA_deviceHeader &at = r.atInitHardware;
        // at is the header as the driver saw it when InitHardware ran. Checking it against h shows
        // that the windows were mapped before that call and were not moved afterwards.
        ASSERT_NE(at.linearMap, nullptr);
        ASSERT_NE(at.registerMap, nullptr);
        EXPECT_EQ(at.linearMap, h->linearMap);
        EXPECT_EQ(at.registerMap, h->registerMap);
        // The two VGA windows are expected at pointers equal to their physical addresses, unlike
        // the linear and register maps, which may lie anywhere and are only checked to be
        // non-null.
        EXPECT_EQ(at.textWindowMap, reinterpret_cast<uint8_t *>(0xB0000));
        EXPECT_EQ(at.bankWindowMap, reinterpret_cast<uint8_t *>(0xA0000));
        EXPECT_NE(at.font8x8, nullptr);
        EXPECT_NE(at.font8x14, nullptr);
        EXPECT_NE(at.font8x16, nullptr);
        EXPECT_NE(at.palette64, nullptr);
        EXPECT_NE(at.palette256, nullptr);

        // The maps reach the device's memory at its BARs.
        kxsim::Machine &m = kxsim::machine();
        // peek32 reads the simulated memory by physical address and so bypasses the maps. The
        // marks were written by the driver through its pointers, and they must appear at the
        // addresses probeAt gave to bar0 and bar1.
        EXPECT_EQ(m.peek32(0xE0000000), GAPROBE_LINEAR_MARK) << "InitHardware's write through linearMap";
        EXPECT_EQ(m.peek32(0xE1000000), GAPROBE_REGISTER_MARK) << "InitHardware's write through registerMap";
        // The opposite direction: the machine writes and the map must show it. The offset 0x3FFFFC
        // is 4 MB less 4 bytes, so a mapping shorter than the whole window would fail here.
        m.poke32(0xE03FFFFC, 0x600DF00D);
        EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(h->linearMap + 0x3FFFFC), 0x600DF00Du)
            << "the last word of the 4 MB linear window";
    });
    EXPECT_CHILD_PASSED(run);
}

// Seven functions are listed after the bridge and four must be counted. The ones left out are the
// 0601 bridge at 00:0c.0, the function at 00:0d.1 and the 0401 function at 00:0f.0, which carries
// the test driver's IDs and so shows that the class decides, not the ID.
TEST(GraphicsLibrary, FindsDisplayFunctionsInBusDeviceFunctionOrder)
{
    DriverDir drivers;
    ChildRun run = inChild([&] {
        std::string machine = std::string(kBridge) +
                              probeAt("01:00.0", 0xD0000000) +   // a later bus comes last
                              probeAt("00:0e.0", 0xD4000000) +   // listed before 00:0c.1, found after it
                              "pci 00:0c.0 id=8086:7000 class=060100 multifunction=1\n" +
                              probeAt("00:0c.1", 0xD8000000) +   // function 1 of a multi-function device
                              probeAt("00:0d.1", 0xDC000000) +   // function 1 of no device: not on the bus
                              "pci 00:0f.0 id=4b58:0001 class=040100 bar0=mem,0xC8000000,4M\n" + // not display
                              probeAt("00:0b.0", 0xE0000000);
        drivers.enter(machine);
        ASSERT_EQ(GA_deviceCount(), 4);
        const char *expected[] = {"00:0b.0", "00:0c.1", "00:0e.0", "01:00.0"};
        // The four devices stay open together, so four different header pointers mean four
        // separate headers and not one address used again after a close.
        std::set<GA_deviceHeader *> headers;
        for (int i = 0; i < 4; ++i) {
            GA_deviceHeader *h = GA_openDevice(i);
            ASSERT_NE(h, nullptr) << "device " << i << ": " << GA_errorText(GA_errorCode());
            EXPECT_EQ(placeOf(recordOf(h)), expected[i]) << "device " << i;
            EXPECT_EQ(recordOf(h).value, static_cast<uint32_t>(i));
            headers.insert(h);
        }
        EXPECT_EQ(headers.size(), 4u) << "each open device has its own copy of the driver";
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(GraphicsLibrary, TwoDevicesAndIndexesOutOfRange)
{
    DriverDir drivers;
    ChildRun run = inChild([&] {
        drivers.enter(std::string(kBridge) + probeAt("00:0b.0", 0xE0000000) + probeAt("00:0c.0", 0xE4000000));
        ASSERT_EQ(GA_deviceCount(), 2);
        // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit in an int.
        // The literal would take a wider type, and the braced list needs elements of one type.
        for (int index : {2, -1, 1000, -2147483647 - 1}) {
            EXPECT_EQ(GA_openDevice(index), nullptr) << index;
            EXPECT_EQ(GA_errorCode(), 1) << index;
            EXPECT_STREQ(GA_errorText(GA_errorCode()), "Invalid graphics device index") << index;
            // The refused selects must leave the active device alone. The first valid select
            // further down shows this by still answering 0, and it shows as well that opening
            // device 1 did not select it.
            EXPECT_EQ(GA_selectDevice(index), -1) << index;
        }
        GA_deviceHeader *a = GA_openDevice(0);
        GA_deviceHeader *b = GA_openDevice(1);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        EXPECT_EQ(GA_openDevice(0), a) << "an open device is not opened again";
        EXPECT_EQ(recordOf(a).initDriverCalls, 1u);
        EXPECT_EQ(placeOf(recordOf(b)), "00:0c.0");

        // SelectDevice answers the device that was active before.
        EXPECT_EQ(GA_selectDevice(1), 0);
        EXPECT_EQ(GA_selectDevice(1), 1);
        EXPECT_EQ(GA_selectDevice(0), 1);

        // The pointer is saved while the device is open, since the header a must not be read once
        // GA_closeDevice has taken it. After that, a is only passed as a value to the second
        // close.
        uint8_t *firstMap = a->linearMap;
        GA_closeDevice(a);
        EXPECT_EQ(GA_errorCode(), 0);
        EXPECT_EQ(placeOf(recordOf(b)), "00:0c.0") << "closing one device leaves the other's driver alone";
        GA_closeDevice(a);
        EXPECT_EQ(GA_errorCode(), 12) << "a header that is no longer open";
        EXPECT_STREQ(GA_errorText(12), "Graphics device is not open");
        GA_closeDevice(nullptr);
        EXPECT_EQ(GA_errorCode(), 12);

        GA_deviceHeader *again = GA_openDevice(0);
        ASSERT_NE(again, nullptr) << GA_errorText(GA_errorCode());
        // The count is 1 and not 2, so the driver's data started afresh. A copy kept from the
        // first open would have counted _GA_initDriver a second time.
        EXPECT_EQ(recordOf(again).initDriverCalls, 1u) << "a fresh copy of the driver";
        EXPECT_EQ(again->linearMap, firstMap) << "a window mapped once is handed out again";
        EXPECT_EQ(kxsim::machine().peek32(0xE0000000), GAPROBE_LINEAR_MARK);
    });
    EXPECT_CHILD_PASSED(run);
}

// The expected statuses follow how far an open gets: 2 no driver for the IDs, 3 module not loaded,
// 4 no entry point, 5 refused by the driver, 6 memory not mapped, and 7 to 11 for what
// InitHardware returned.
TEST(GraphicsLibrary, OpenFailuresLeaveTheDeviceClosedAndSayWhy)
{
    struct Case {
        const char *what;
        std::string machine;
        const char *removeFile; // taken out of the driver directory
        const char *accelmod;   // test module put in place of accelmod.bpd
        int status;
        const char *text;
    };
    const std::string bridge = kBridge;
    // The low digit of revisions 0x11 to 0x18 is the result the test driver gives from
    // InitHardware, so 0x15 makes it return 5, which the library reports as status 9. Results 1,
    // 2, 5 and 8 have statuses of their own, while 3 gets the general status 11. The IDs 5333:5631
    // and 5333:883d select accelmod.bpd, the file that those two cases replace.
    const Case cases[] = {
        {"unknown IDs", bridge + probeAt("00:0b.0", 0xE0000000, 0, "1234:5678"), nullptr, nullptr, 2,
         "No graphics driver serves this device"},
        {"driver file missing", bridge + probeAt("00:0b.0", 0xE0000000), "gaprobe.bpd", nullptr, 3,
         "Unable to load the graphics device driver"},
        {"driver not a module", bridge + probeAt("00:0b.0", 0xE0000000, 0, "5333:5631"), nullptr, "notamodule", 3,
         "Unable to load the graphics device driver"},
        {"driver without _GA_initDriver", bridge + probeAt("00:0b.0", 0xE0000000, 0, "5333:883d"), nullptr,
         "testmod.bpd", 4, "Graphics device driver has no entry point"},
        {"_GA_initDriver refuses", bridge + probeAt("00:0b.0", 0xE0000000, GAPROBE_REV_REFUSE), nullptr, nullptr, 5,
         "Graphics device driver could not initialize"},
        {"linear window never assigned", bridge + "pci 00:0b.0 id=4b58:0001 class=030000\n", nullptr, nullptr, 6,
         "Unable to map graphics device memory"},
        {"InitHardware 1", bridge + probeAt("00:0b.0", 0xE0000000, 0x11), nullptr, nullptr, 7,
         "Graphics chip is not supported by its driver"},
        {"InitHardware 2", bridge + probeAt("00:0b.0", 0xE0000000, 0x12), nullptr, nullptr, 8,
         "Graphics chip state file not found"},
        {"InitHardware 5", bridge + probeAt("00:0b.0", 0xE0000000, 0x15), nullptr, nullptr, 9,
         "Not enough memory to initialize graphics hardware"},
        {"InitHardware 8", bridge + probeAt("00:0b.0", 0xE0000000, 0x18), nullptr, nullptr, 10,
         "Graphics chip state file could not be read or written"},
        {"InitHardware 3", bridge + probeAt("00:0b.0", 0xE0000000, 0x13), nullptr, nullptr, 11,
         "Unable to initialize graphics hardware"},
    };
    for (const Case &c : cases) {
        // A new directory for each case, because a case may delete or overwrite a module and the
        // next one needs the full set again.
        DriverDir drivers;
        if (c.removeFile)
            unlink((drivers.dir + "/" + c.removeFile).c_str());
        if (c.accelmod && std::string(c.accelmod) == "notamodule")
            writeFile(drivers.dir + "/accelmod.bpd", std::vector<uint8_t>(4096, 'x'));
        else if (c.accelmod)
            copyFile(testModulePath(c.accelmod), drivers.dir + "/accelmod.bpd");
        ChildRun run = inChild([&] {
            drivers.enter(c.machine);
            // Holds for all the cases, even for unknown IDs or a missing module: a device is
            // counted because it is on the bus, and whether a driver can serve it is only found
            // out when it is opened.
            ASSERT_EQ(GA_deviceCount(), 1);
            // Far more failed opens than the library has room for drivers:
            // each one must give back what it took.
            for (int attempt = 0; attempt < 64; ++attempt) {
                ASSERT_EQ(GA_openDevice(0), nullptr) << "attempt " << attempt;
                ASSERT_EQ(GA_errorCode(), c.status) << "attempt " << attempt << ": " << GA_errorText(GA_errorCode());
            }
            EXPECT_STREQ(GA_errorText(GA_errorCode()), c.text);
            // A successful call resets the status to 0, so the text of the failure has to be read
            // before this line.
            EXPECT_EQ(GA_deviceCount(), 1);
            EXPECT_EQ(GA_errorCode(), 0) << "the next operation sets its own status";
        });
        EXPECT_CHILD_CASE_PASSED(run, c.what);
    }
}

TEST(GraphicsLibrary, HandsTheDriverTheMonitorOfTheConfigurationDirectory)
{
    // A monitor record as the configuration program writes mon00.dat: 41
    // bytes of manufacturer, 41 of model, 5 not interpreted, the no-limits
    // byte, 30-70 kHz, 50-120 Hz, one byte not interpreted.
    std::vector<uint8_t> monitor(93, 0);
    memcpy(&monitor[0], "Kestrix", 7);
    memcpy(&monitor[41], "KX-17", 5);
    const uint8_t tail[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x1E, 0x46, 0x32, 0x78, 0xA5};
    // The eleven bytes fill offsets 82 to 92. The no-limits byte at 87 is 0, so the limits apply,
    // and 0x1E, 0x46, 0x32 and 0x78 are 30, 70, 50 and 120. The uninterpreted bytes are not zero,
    // so losing them on the way to the driver would show.
    memcpy(&monitor[82], tail, sizeof tail);

    struct Case {
        const char *what;
        size_t bytes; // of the record written to mon00.dat; 0: no file
        bool expectRecord;
    };
    // A file of 50 bytes ends inside the model field, after a complete manufacturer. The driver
    // must still get the same record as with no file at all, so a partly read record may not leak
    // through.
    const Case cases[] = {{"whole record", 93, true}, {"short file", 50, false}, {"no file", 0, false}};
    for (const Case &c : cases) {
        DriverDir drivers;
        if (c.bytes)
            writeFile(drivers.configDir + "/mon00.dat",
                      std::vector<uint8_t>(monitor.begin(), monitor.begin() + static_cast<long>(c.bytes)));
        ChildRun run = inChild([&] {
            drivers.enter(std::string(kBridge) + probeAt("00:0b.0", 0xE0000000));
            GA_deviceHeader *h = GA_openDevice(0);
            ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
            const DBX_monitorRecord &got = recordOf(h).monitor;
            if (c.expectRecord) {
                EXPECT_EQ(bytesOf(&got, sizeof got), monitor);
            } else {
                std::vector<uint8_t> noLimits(93, 0);
                // The default record is all zeros except for byte 87, the no-limits flag. Without
                // the flag, the zero frequencies would read as limits that no mode can meet.
                noLimits[87] = DBX_NO_SYNC_LIMITS;
                EXPECT_EQ(bytesOf(&got, sizeof got), noLimits);
            }
        });
        EXPECT_CHILD_CASE_PASSED(run, c.what);
    }
}

namespace {

// A glyph is one byte for each row of eight pixels, so height is also its size in bytes.
bool blank(const uint8_t *glyph, int height)
{
    for (int r = 0; r < height; ++r) {
        if (glyph[r])
            return false;
    }
    return true;
}

int rowsEqualTo(const uint8_t *glyph, int height, uint8_t value)
{
    int n = 0;
    for (int r = 0; r < height; ++r)
        n += glyph[r] == value;
    return n;
}

} // namespace

TEST(GraphicsLibrary, FontsForTextModes)
{
    DriverDir drivers;
    ChildRun run = inChild([&] {
        drivers.enter(std::string(kBridge) + probeAt("00:0b.0", 0xE0000000));
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        struct Font {
            const uint8_t *glyphs;
            int height;
        };
        const Font fonts[] = {{h->font8x8, 8}, {h->font8x14, 14}, {h->font8x16, 16}};
        for (const Font &f : fonts) {
            // Glyphs are packed without gaps in character order, so in the 8x14 font character
            // 0xDB starts at byte 219 * 14 = 3066.
            auto glyph = [&](int c) { return f.glyphs + c * f.height; };
            std::set<std::vector<uint8_t>> shapes;
            // The codes 0x21 to 0x7E are 94 characters. Space is left out because its glyph is
            // blank, and it is checked separately below.
            for (int c = 0x21; c <= 0x7E; ++c) {
                EXPECT_FALSE(blank(glyph(c), f.height)) << "8x" << f.height << " '" << char(c) << "'";
                shapes.insert(bytesOf(glyph(c), f.height));
            }
            EXPECT_EQ(shapes.size(), 94u) << "8x" << f.height << ": every printable character has its own glyph";
            EXPECT_TRUE(blank(glyph(' '), f.height));
            EXPECT_TRUE(blank(glyph(0), f.height));
            EXPECT_EQ(rowsEqualTo(glyph(0xDB), f.height, 0xFF), f.height) << "full block";
            EXPECT_EQ(rowsEqualTo(glyph(0xDC), f.height, 0xFF), f.height / 2) << "lower half block";
            // A row of 0xFF spans the whole cell, so the lines of neighbouring cells join up.
            // Exactly one such row is wanted here and two for the double line.
            EXPECT_EQ(rowsEqualTo(glyph(0xC4), f.height, 0xFF), 1) << "one horizontal line";
            EXPECT_EQ(rowsEqualTo(glyph(0xCD), f.height, 0xFF), 2) << "two horizontal lines";
            // Vertical lines run through every row, so they meet the cells
            // above and below.
            EXPECT_EQ(rowsEqualTo(glyph(0xB3), f.height, 0x10), f.height) << "single vertical line";
            // 0x28 sets bits 5 and 3, one pixel to each side of bit 4, the column that 0x10 uses
            // for the single line.
            EXPECT_EQ(rowsEqualTo(glyph(0xBA), f.height, 0x28), f.height) << "double vertical line";
            // The cross is checked only in its top and bottom rows, where it has to meet the
            // single vertical line of the cells above and below. Its horizontal stroke makes some
            // row in between differ.
            EXPECT_EQ(glyph(0xC5)[0], 0x10);
            EXPECT_EQ(glyph(0xC5)[f.height - 1], 0x10);
            // Bit 7 is the left pixel: '[' has its stroke on the left, ']'
            // on the right, of the same rows.
            int leftOf = 0, rightOf = 0;
            // With bit 7 on the left, a stroke further left makes a larger byte: 0x80 against 0x01
            // for the outermost pixels. So '[' must be larger in some rows and smaller in none,
            // which fails if the bit order is reversed.
            for (int r = 0; r < f.height; ++r) {
                leftOf += glyph('[')[r] > glyph(']')[r];
                rightOf += glyph('[')[r] < glyph(']')[r];
            }
            EXPECT_GT(leftOf, 0);
            EXPECT_EQ(rightOf, 0);
        }
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(GraphicsLibrary, DefaultPalettes)
{
    DriverDir drivers;
    ChildRun run = inChild([&] {
        drivers.enter(std::string(kBridge) + probeAt("00:0b.0", 0xE0000000));
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        // Packs an entry as 0xRRGGBB so that the tables below read as ordinary colour values. The
        // reserved byte is left out and gets its own check at the end.
        auto rgb = [](const GA_paletteEntry &e) { return e.red << 16 | e.green << 8 | e.blue; };
        struct Entry {
            int index;
            uint32_t rgb;
        };
        // The 64: bits 0-2 blue, green, red at two thirds, bits 3-5 at one third.
        const Entry entries64[] = {{0x00, 0x000000}, {0x01, 0x0000AA}, {0x02, 0x00AA00}, {0x04, 0xAA0000},
                                   {0x07, 0xAAAAAA}, {0x08, 0x000055}, {0x14, 0xAA5500}, {0x38, 0x555555},
                                   {0x3F, 0xFFFFFF}, {0x3C, 0xFF5555}};
        // Entry 0x14 has bits 2 and 4 set, red at two thirds and green at one third, which gives
        // 0xAA5500. Entry 0x3C has bits 2 to 5 set, so red adds up to 0xAA + 0x55 = 0xFF while
        // green and blue stay at 0x55.
        for (const Entry &e : entries64)
            EXPECT_EQ(rgb(h->palette64[e.index]), e.rgb) << "64-entry palette, entry " << e.index;
        // From entry 32 the cube is indexed as 32 + 36 * red + 6 * green + blue, in steps of 0x33.
        // Entry 33 is therefore the first blue, 38 the first green, 68 the first red, and 247 = 32
        // + 215 is white. The entries checked past the cube, 248 and 255, are black.
        const Entry entries256[] = {{0, 0x000000},   {6, 0xAA5500},   {7, 0xAAAAAA},   {8, 0x555555},
                                    {15, 0xFFFFFF},  {16, 0x000000},  {31, 0xFFFFFF},  {32, 0x000000},
                                    {33, 0x000033},  {38, 0x003300},  {68, 0x330000},  {247, 0xFFFFFF},
                                    {248, 0x000000}, {255, 0x000000}};
        for (const Entry &e : entries256)
            EXPECT_EQ(rgb(h->palette256[e.index]), e.rgb) << "256-entry palette, entry " << e.index;
        std::set<uint32_t> cube;
        for (int i = 32; i < 248; ++i)
            cube.insert(rgb(h->palette256[i]));
        EXPECT_EQ(cube.size(), 216u) << "a 6 x 6 x 6 colour cube";
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(h->palette256[i].reserved, 0) << i;
    });
    EXPECT_CHILD_PASSED(run);
}

// The whole road with the real driver: graphics.bpd finds the simulated
// ViRGE/DX, loads accelmod.bpd from the driver directory with its own
// loader, maps the windows and starts the card.
TEST(GraphicsLibrary, StartsASimulatedViRGEWithAccelmod)
{
    struct Case {
        const char *power;
        int status;
    };
    const Case cases[] = {
        {"awake", 0},  // started by its BIOS: the chip-state file is written
        {"asleep", 8}, // not started, and no chip-state file to start it from
    };
    for (const Case &c : cases) {
        // DriverDir is not used here, because it puts the test driver in place of accelmod.bpd and
        // this case needs the real one.
        ScratchDir root;
        std::string driverDir = root.dir("driver");
        // Called only to create the configuration directory, where the chip-state file belongs.
        // The returned path is not needed.
        root.dir("driver/config");
        copyFile(builtModule("graphics.bpd"), driverDir + "/graphics.bpd");
        copyFile(builtModule("accelmod.bpd"), driverDir + "/accelmod.bpd");
        ChildRun run = inChild([&] {
            kxsim::configure(std::string("vga\nvirge 00:0b.0 chip=dx memory=4M power=") + c.power + "\n");
            setenv("KESTRIX_PATH", driverDir.c_str(), 1);
            ASSERT_EQ(GA_deviceCount(), 1);
            GA_deviceHeader *h = GA_openDevice(0);
            EXPECT_EQ(GA_errorCode(), c.status) << GA_errorText(GA_errorCode());
            if (c.status != 0) {
                EXPECT_EQ(h, nullptr);
                return;
            }
            ASSERT_NE(h, nullptr);
            EXPECT_STREQ(h->signature, "GRAPHICS");
            EXPECT_STREQ(h->vendorName, "Corvane Software, Inc.");
            // The description gives no bar0 or bar1, so these are the simulated card's own window
            // addresses.
            EXPECT_EQ(h->linearBase, 0xE0000000u);
            EXPECT_EQ(h->registerBase, 0xE1000000u);
            EXPECT_NE(h->registerMap, nullptr);
            EXPECT_NE(h->linearMap, nullptr);
            EXPECT_EQ(h->bankWindowMap, reinterpret_cast<uint8_t *>(0xA0000));
            // The size is in kilobytes: memory=4M in the description must come back as 4096.
            EXPECT_EQ(h->memorySize, 4096u) << "InitHardware sized the memory through linearMap";
            EXPECT_NE(h->GetFunctionGroup(1, 0), nullptr) << "the initialisation group";
            GA_closeDevice(h);
            EXPECT_EQ(GA_errorCode(), 0);
        });
        EXPECT_CHILD_CASE_PASSED(run, c.power);
    }
}

// --- the test display device ---

namespace {

struct ModeSummary {
    // The starting values also stand for an empty mode list: maxClockIndex stays -1 and
    // equalClocks stays true. text80x25 counts modes of exactly that size, while tallTextModes
    // counts those with more than 25 rows.
    int modes = 0, textModes = 0, tallTextModes = 0, text80x25 = 0;
    uint32_t maxClock = 0;
    int maxClockIndex = -1;
    bool equalClocks = true;
};

// Walks the device's modes as a host does and checks every graphics mode's
// line: width x bytes per pixel, linear.
ModeSummary walk(GA_deviceHeader *h)
{
    ModeSummary s;
    auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
    // An ASSERT macro can only be used in a function returning void, so a missing table is
    // reported here and the function then returns an empty summary.
    EXPECT_NE(init, nullptr);
    if (!init)
        return s;
    uint32_t firstClock = 0;
    for (const uint16_t *m = h->modeList; *m != 0xFFFF; ++m) {
        GA_modeRecord r;
        // The record is cleared so that fields the driver leaves alone read as zero, and
        // structSize is filled in before the call because it tells the driver how large the
        // caller's record is.
        memset(&r, 0, sizeof r);
        r.structSize = sizeof r;
        EXPECT_EQ(init->GetVideoModeInfo(*m, &r), 0) << "mode 0x" << std::hex << *m;
        if (s.modes == 0)
            firstClock = r.maxPixelClock;
        s.equalClocks = s.equalClocks && r.maxPixelClock == firstClock;
        // The comparison is strict, so maxClockIndex keeps the first mode that reaches the largest
        // clock. The mode list test relies on this.
        if (r.maxPixelClock > s.maxClock) {
            s.maxClock = r.maxPixelClock;
            s.maxClockIndex = s.modes;
        }
        ++s.modes;
        if (r.attributes & GA_ATTR_TEXTMODE) {
            ++s.textModes;
            // The resolution of a text mode is in pixels, so dividing by the cell size gives
            // columns and rows: 640 by 400 with 8 by 16 cells is 80 by 25. The line checks below
            // are skipped for text modes.
            int columns = r.xResolution / r.charWidth, rows = r.yResolution / r.charHeight;
            s.tallTextModes += rows > 25;
            s.text80x25 += columns == 80 && rows == 25;
            continue;
        }
        EXPECT_TRUE(r.attributes & GA_ATTR_LINEAR);
        // Adding 7 rounds the depth up to whole bytes: 15 bits give 22 / 8 = 2 bytes per pixel and
        // 24 bits give 31 / 8 = 3.
        EXPECT_EQ(r.bytesPerLine, r.xResolution * ((r.bitsPerPixel + 7) / 8))
            << r.xResolution << "x" << r.yResolution << "x" << r.bitsPerPixel;
        EXPECT_LE(uint32_t(r.bytesPerLine) * r.yResolution, GAMODES_MEMORY_KB * 1024u);
    }
    return s;
}

// The ID 4b58:0002 brings in gamodes.bpd instead of the recording driver. The device has a single
// window, bar0, and its revision byte carries the flags that shape the mode list.
std::string testDeviceAt(unsigned revision)
{
    char line[160];
    snprintf(line, sizeof line, "pci 00:0b.0 id=4b58:0002 class=030000 rev=%02x bar0=mem,0xd0000000,4M\n", revision);
    return std::string(kBridge) + line;
}

} // namespace

TEST(TestDisplayDevice, ItsRevisionShapesTheModeList)
{
    struct Case {
        unsigned revision;
        int tall, text80x25;
        bool many, equal;
    } cases[] = {
        {0, 0, 1, false, false},
        {GAMODES_REV_TALL_TEXT, 1, 1, false, false},
        {GAMODES_REV_NO_80X25, 0, 0, false, false},
        {GAMODES_REV_TALL_TEXT | GAMODES_REV_NO_80X25, 1, 0, false, false},
        {GAMODES_REV_MANY_MODES, 0, 1, true, false},
        {GAMODES_REV_EQUAL_CLOCKS, 0, 1, false, true},
        {GAMODES_REV_MANY_MODES | GAMODES_REV_EQUAL_CLOCKS, 0, 1, true, true},
    };
    // One directory serves all the cases, since none of them changes its files. What differs is
    // the machine, and each child configures its own.
    DriverDir drivers;
    for (const Case &c : cases) {
        ChildRun run = inChild([&] {
            drivers.enter(testDeviceAt(c.revision));
            ASSERT_EQ(GA_deviceCount(), 1);
            GA_deviceHeader *h = GA_openDevice(0);
            ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
            ModeSummary s = walk(h);
            EXPECT_EQ(s.tallTextModes, c.tall);
            EXPECT_EQ(s.text80x25, c.text80x25);
            if (c.many) {
                EXPECT_EQ(s.modes, GAMODES_MANY_MODES);
            } else {
                EXPECT_LE(s.modes, 128);
            }
            EXPECT_EQ(s.equalClocks, c.equal);
            if (c.many && !c.equal) {
                // The walk keeps the first mode with the largest clock, so the last index means
                // that every earlier clock is smaller. A host that looks at only 128 modes would
                // miss it. With equal clocks there is no such mode, hence the condition.
                EXPECT_EQ(s.maxClockIndex, s.modes - 1) << "the largest clock comes beyond the 128th";
            }
        });
        EXPECT_CHILD_CASE_PASSED(run, "revision " + std::to_string(c.revision));
    }
}

TEST(TestDisplayDevice, ItsFramebufferIsBarZeroAndAModeSetIsRecorded)
{
    DriverDir drivers;
    ChildRun run = inChild([&] {
        drivers.enter(testDeviceAt(0));
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        EXPECT_EQ(h->linearBase, 0xD0000000u);
        EXPECT_EQ(h->memorySize, unsigned(GAMODES_MEMORY_KB));
        ASSERT_NE(h->linearMap, nullptr);
        h->linearMap[0x12345] = 0xA5;
        EXPECT_EQ(kxsim::machine().peek8(0xD0012345), 0xA5) << "the map is the device's memory";

        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        ASSERT_NE(init, nullptr);
        EXPECT_NE(h->GetFunctionGroup(GA_GROUP_DRIVER, 0), nullptr);
        EXPECT_EQ(init->GetVideoMode(), GAMODES_TEXT_80X25) << "started in text mode";
        // 800x600 at 16 bits is the seventh graphics mode (640x480 at five depths first).
        uint32_t mode = GAMODES_FIRST_GRAPHICS + 7;
        // Counting from zero, offsets 0 to 4 are the 640x480 modes, so offset 7 is the third depth
        // of 800x600. The two asserts on r confirm this, and a reordered list stops the case
        // before a mode is set.
        GA_modeRecord r = {};
        r.structSize = sizeof r;
        ASSERT_EQ(init->GetVideoModeInfo(mode, &r), 0);
        ASSERT_EQ(r.xResolution, 800);
        ASSERT_EQ(r.bitsPerPixel, 16);
        // The starting values differ from the results expected for x, y and pitch, so a match
        // proves that SetVideoMode wrote them. The pitch is 800 pixels of 2 bytes, 1600.
        int32_t x = -1, y = -1, pitch = -1, memory = 0;
        ASSERT_EQ(init->SetVideoMode(mode | GA_MODE_LINEAR, &x, &y, &pitch, &memory, 60, nullptr), 0);
        EXPECT_EQ(x, 800);
        EXPECT_EQ(y, 600);
        EXPECT_EQ(pitch, 1600);
        // GetVideoMode answers the plain mode number without GA_MODE_LINEAR, while the driver's
        // record keeps the number as it was passed in, flag included.
        EXPECT_EQ(init->GetVideoMode(), int32_t(mode));
        const auto *rec = static_cast<const GAMODES_record *>(h->GetFunctionGroup(GAMODES_RECORD_GROUP, 0));
        EXPECT_EQ(rec->setModeCalls, 1u);
        EXPECT_EQ(rec->lastMode, mode | GA_MODE_LINEAR);
        EXPECT_EQ(rec->lastRefresh, 60);
        EXPECT_EQ(init->SetVideoMode(0x1FF, &x, &y, &pitch, &memory, 0, nullptr), -1) << "no such mode";
    });
    EXPECT_CHILD_PASSED(run);
}
