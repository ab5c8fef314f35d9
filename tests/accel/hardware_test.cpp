// InitHardware on the simulated ViRGE family: chip detection, the
// chip-state file written from a card the BIOS started and read to start
// one it did not, memory sizing through the linear window, and the locks
// the driver leaves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "alloccount.h"
#include "harness.h"

using namespace kxaccel;
using kxsim::VirgeChip;

namespace {

// Each call makes a new directory, so a state file from one case cannot be picked up by another.
// The returned name ends in a slash because the driver puts the file name straight behind the
// directory without adding a separator.
std::string makeTempDir()
{
    char pattern[] = "/tmp/kxaccel.XXXXXX";
    if (!mkdtemp(pattern))
        return "/tmp/";
    return std::string(pattern) + "/";
}

// Creates or truncates the file. An empty vector still leaves a file of zero bytes, which the
// empty-file case needs. The function returns void because ASSERT_ macros return from the function
// they stand in; a failure here is recorded but does not stop the calling test.
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

std::vector<uint8_t> hexBytes(const char *text)
{
    std::vector<uint8_t> out;
    unsigned v;
    int n;
    // %2x takes at most two digits, so bytes need no blank between them: the table's "67" and "5F
    // 4F" join to "675F 4F" and still give 67, 5F, 4F. %n stores how far the scan got and is not
    // counted in the result, hence the comparison with 1. The loop ends at the end of the text or
    // at the first thing that is not hex.
    while (sscanf(text, " %2x%n", &v, &n) == 1) {
        out.push_back(static_cast<uint8_t>(v));
        text += n;
    }
    return out;
}

// Ties together the names one chip goes by: the value of the chip= option, the simulator's type
// and the stem of its state file. stateSize is the file length in bytes, one byte for each
// register that stateRegisters() lists.
struct ChipInfo {
    const char *option;
    VirgeChip chip;
    const char *stem;
    size_t stateSize;
};
const ChipInfo kChipInfo[] = {
    {"virge", VirgeChip::Virge, "virge", 124},
    {"dx", VirgeChip::VirgeDxGx, "virgedx", 124},
    {"vx", VirgeChip::VirgeVx, "virgevx", 133},
    {"gx2", VirgeChip::VirgeGx2, "virgegx2", 185},
};

// What InitHardware leaves changed after the chip state was taken or
// given back: the screen is on again (SR01 bit 5 clear), and the linear
// window was placed at the card's base and switched off after sizing.
uint8_t afterStart(const StateRegister &r, uint8_t stateValue, uint32_t linearBase)
{
    if (r.file == 'S' && r.index == 0x01)
        return stateValue & ~0x20;
    // Bits 0, 1 and 4 are cleared and the other bits must still be the file's: a state value of
    // 0xFF is expected back as 0xEC.
    if (r.file == 'C' && r.index == 0x58)
        return stateValue & ~0x13;
    // The address replaces the file's value completely. A base of 0xF8000000 gives 0xF8 in CR59
    // and 0x00 in CR5A, whatever the file held there.
    if (r.file == 'C' && r.index == 0x59)
        return static_cast<uint8_t>(linearBase >> 24);
    if (r.file == 'C' && r.index == 0x5A)
        return static_cast<uint8_t>(linearBase >> 16);
    return stateValue;
}

// A value for every register that differs from its neighbours and from the
// power-on state; the miscellaneous output keeps the colour addresses.
uint8_t pattern(size_t position)
{
    // Position 0 is the miscellaneous output. 0x67 has bits 0 and 1 set, without which a sleeping
    // card's state file is refused.
    if (position == 0)
        return 0x67;
    // Steps of 37, cut to a byte, keep neighbours apart even after bit 0 is forced on: position 1
    // gives 0x7F, position 2 gives 0xA5. A register saved or restored one place off therefore
    // shows up as a mismatch.
    return static_cast<uint8_t>(0x5A + 37 * position) | 0x01;
}

} // namespace

// --- results of InitHardware ---

TEST(InitHardware, ResultsByChipCodeCardStateAndStateFile)
{
    // Length of the state file laid down before the start, relative to what the chip needs: SHORT
    // is one byte less, LONG is 76 bytes more, so 200 for a ViRGE/DX. With NONE no file is
    // written.
    enum File { NONE, EXACT, SHORT, LONG };
    struct Case {
        const char *what;
        const char *options;
        File file;
        bool dirMissing;
        int32_t result;
        const char *stem; // the chip the driver took the card for
        bool vgaAfter;
    } cases[] = {
        {"ViRGE/DX awake", "chip=dx", NONE, false, GA_INIT_OK, "virgedx", true},
        {"ViRGE awake", "chip=virge", NONE, false, GA_INIT_OK, "virge", true},
        {"ViRGE/VX awake", "chip=vx memory=8M", NONE, false, GA_INIT_OK, "virgevx", true},
        {"ViRGE/GX2 awake", "chip=gx2", NONE, false, GA_INIT_OK, "virgegx2", true},
        {"CR30 0xE0: the family is the high nibble", "chip=dx cr30=e0", NONE, false, GA_INIT_OK, "virgedx", true},
        {"CR30 0xC1: not the family", "chip=dx cr30=c1", NONE, false, GA_INIT_NO_CHIP, nullptr, true},
        {"CR30 0xF1: not the family", "chip=dx cr30=f1", NONE, false, GA_INIT_NO_CHIP, nullptr, true},
        {"CR2E 0x55: no chip of the family", "chip=dx cr2e=55", NONE, false, GA_INIT_NO_CHIP, nullptr, true},
        {"CR2E decides the chip", "chip=dx cr2e=3d", NONE, false, GA_INIT_OK, "virgevx", true},
        {"asleep with its state file", "chip=dx power=asleep", EXACT, false, GA_INIT_OK, "virgedx", true},
        {"asleep with a longer file", "chip=dx power=asleep", LONG, false, GA_INIT_OK, "virgedx", true},
        {"asleep without a state file", "chip=dx power=asleep", NONE, false, GA_INIT_NO_STATE_FILE, "virgedx",
         false},
        {"asleep, GX2 file one byte short", "chip=gx2 power=asleep", SHORT, false, GA_INIT_STATE_FILE_IO,
         "virgegx2", false},
        {"asleep, no directory", "chip=dx power=asleep", NONE, true, GA_INIT_NO_STATE_FILE, "virgedx", false},
        {"awake, no directory to write to", "chip=dx", NONE, true, GA_INIT_STATE_FILE_IO, "virgedx", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed revision makes the driver look for the same file name that stateFileName()
        // builds below with 0x01.
        configureMachine(std::string(c.options) + " rev=01");
        std::string dir = c.dirMissing ? "/nonexistent-kxaccel/" : makeTempDir();
        size_t size = 0;
        for (const ChipInfo &ci : kChipInfo) {
            // The size comes from the chip the driver is expected to see, not from the chip=
            // option: the case with cr2e=3d configures a DX but must save the 133 bytes of a VX.
            // Without a stem the size stays 0.
            if (c.stem && !strcmp(ci.stem, c.stem))
                size = ci.stateSize;
        }
        std::string file = c.stem ? stateFileName(dir, c.stem, 0x01) : std::string();
        if (c.file != NONE) {
            size_t bytes = c.file == SHORT ? size - 1 : c.file == LONG ? size + 76 : size;
            std::vector<uint8_t> state(bytes);
            for (size_t i = 0; i < bytes; ++i)
                state[i] = pattern(i);
            writeBytes(file, state);
        }
        EXPECT_EQ(startDevice(dir), c.result);
        EXPECT_EQ(card().vgaResponding(), c.vgaAfter) << "0x3CC reads " << (c.vgaAfter ? "the register" : "0xFF");
        // Read from the option text, so a case that is to start asleep must spell out
        // power=asleep.
        bool awake = !strstr(c.options, "asleep");
        // A card found awake must have written its state in exactly the chip's size. Sleeping
        // cards are left out because their file is the one laid down above, and the longer one
        // would not have that size.
        if (awake && c.result == GA_INIT_OK) {
            EXPECT_EQ(readFileBytes(file).size(), size) << file;
        }
        if (c.result == GA_INIT_NO_CHIP) {
            // All four stems are tried, because a card that was not recognised has no stem of its
            // own to look for.
            for (const ChipInfo &ci : kChipInfo)
                EXPECT_FALSE(fileExists(stateFileName(dir, ci.stem, 0x01))) << "no chip, no chip state";
        }
        expectNoCardErrors(c.what);
    }
}

// --- the chip-state file ---

// On each chip: an awake card's registers go to the file exactly as the
// chip holds them, and a sleeping card of the same chip comes back from it.
TEST(ChipState, AwakeCardIsKeptAndASleepingOneStartedFromIt)
{
    for (const ChipInfo &ci : kChipInfo) {
        SCOPED_TRACE(ci.stem);
        std::string dir = makeTempDir();
        std::string options = std::string("chip=") + ci.option + " rev=01";
        configureMachine(options);
        std::vector<StateRegister> regs = stateRegisters(ci.chip);
        ASSERT_EQ(regs.size(), ci.stateSize);
        // Known values go in after the machine is configured and before the driver starts,
        // standing for what a BIOS would have set up.
        for (size_t i = 0; i < regs.size(); ++i)
            setHardwareValue(regs[i], pattern(i));
        // What the chip holds while the driver reads it: the screen is off.
        std::vector<uint8_t> held(regs.size());
        // The expected bytes are read back from the chip rather than taken from pattern(), so the
        // file is compared with what the registers really hold.
        for (size_t i = 0; i < regs.size(); ++i)
            held[i] = hardwareValue(regs[i]);
        // The sum walks the file layout: 1 miscellaneous byte, 25 CRTC, 21 attribute and 9
        // graphics registers, then SR00, which puts SR01 at offset 57. It must follow the order of
        // stateRegisters().
        held[1 + 25 + 21 + 9 + 1] |= 0x20; // SR01 bit 5

        ASSERT_EQ(startDevice(dir), GA_INIT_OK);
        std::vector<uint8_t> file = readFileBytes(stateFileName(dir, ci.stem, 0x01));
        ASSERT_EQ(file.size(), regs.size());
        for (size_t i = 0; i < regs.size(); ++i) {
            EXPECT_EQ(file[i], held[i]) << regs[i].name() << " at file offset " << i << ": the chip held 0x"
                                        << std::hex << int(held[i]) << ", the file has 0x" << int(file[i]);
        }
        expectNoCardErrors("saving");

        // Configuring again replaces the card's state, while the file just written stays in dir.
        // The second start can get the pattern from that file alone.
        configureMachine(options + " power=asleep");
        int alreadyThere = 0;
        // Guards the test itself: if the sleeping card already held the expected values, the
        // comparison after the start would pass without anything being restored. Up to two chance
        // matches are accepted.
        for (size_t i = 0; i < regs.size(); ++i)
            alreadyThere += hardwareValue(regs[i]) == afterStart(regs[i], file[i], card().linearBase());
        ASSERT_LE(alreadyThere, 2) << "a sleeping card starts with other values than the file's";
        ASSERT_EQ(startDevice(dir), GA_INIT_OK);
        uint32_t base = card().linearBase();
        for (size_t i = 0; i < regs.size(); ++i) {
            uint8_t expected = afterStart(regs[i], file[i], base);
            EXPECT_EQ(hardwareValue(regs[i]), expected) << regs[i].name() << ": expected 0x" << std::hex
                                                        << int(expected) << ", the chip holds 0x"
                                                        << int(hardwareValue(regs[i]));
        }
        EXPECT_TRUE(card().vgaResponding());
        expectNoCardErrors("restoring");
    }
}

// A ViRGE/DX state file as a BIOS leaves it in text mode 3.
const char kDxTextModeState[] =
    "67"                                                                     // misc
    "5F 4F 50 82 55 81 BF 1F 00 4F 0D 0E 00 00 07 80 9C 8E 8F 28 1F 96 B9 A3 FF" // CR00-18
    "00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F 0C 00 0F 08 00"        // AR00-14
    "00 00 00 00 00 10 0E 00 FF"                                            // GR00-08
    "03 20 03 00 02"                                                        // SR00-04 (screen off)
    "8C 40 20 10 00 8E FF"                                                  // CR31-37
    "95 5A 40"                                                              // CR3A-3C
    "30 00 00 00"                                                           // CR40-43
    "00 00 00 00 00 00 FF FF 00 00 00"                                      // CR45-4F
    "00 00 00 38 00 00"                                                     // CR51-56
    "00 00 00"                                                              // CR58-5A
    "00 00 00"                                                              // CR5C-5E
    "80"                                                                    // CR61
    "24 00 00 00 00 00 00 00 00 00 00"                                      // CR65-6F
    "80 40 00"                                                              // SR09-0B
    "00"                                                                    // SR0D
    "42 2B 46 26 00 02 00 00 00"                                            // SR10-18
    "00";                                                                   // SR1C

TEST(ChipState, SleepingCardTakesTheTextModeFromItsFile)
{
    std::vector<uint8_t> state = hexBytes(kDxTextModeState);
    // The table must cover the whole ViRGE/DX state; a missing or extra byte would shift every
    // register behind it.
    ASSERT_EQ(state.size(), 124u);
    std::string dir = makeTempDir();
    writeBytes(stateFileName(dir, "virgedx", 0x01), state);
    configureMachine("chip=dx rev=01 power=asleep");
    // Drops what was logged up to here, so the search below sees just the accesses made by the
    // start.
    kxsim::machine().clearLog();
    ASSERT_EQ(startDevice(dir), GA_INIT_OK);
    std::vector<StateRegister> regs = stateRegisters(VirgeChip::VirgeDxGx);
    for (size_t i = 0; i < regs.size(); ++i) {
        uint8_t expected = afterStart(regs[i], state[i], card().linearBase());
        EXPECT_EQ(hardwareValue(regs[i]), expected) << regs[i].name();
    }
    // 0x20 is index 0 with bit 5 set. That bit gives the palette back to the display; while it is
    // clear, as during the writes checked below, the screen stays blank.
    EXPECT_EQ(card().vga()->attributeIndex(), 0x20) << "the screen is on";
    // The attribute registers are written through 0x3C0 after a read of
    // 0x3DA, index without bit 5.
    std::vector<kxsim::LogEntry> log = kxsim::machine().portLog(0x3C0, 0x3DA);
    // Serves as the count and as the next index to expect, so the registers have to be written in
    // ascending order.
    int attributeWrites = 0;
    for (size_t i = 2; i < log.size(); ++i) {
        // Looks for three entries in a row: 0x3DA, the index at 0x3C0, the data at 0x3C0. The read
        // of 0x3DA matters because 0x3C0 takes index and data in turn, and the read makes the next
        // write an index. The closing index write of 0x20 does not fit the pattern and is not
        // counted.
        if (log[i].address == 0x3C0 && log[i - 1].address == 0x3C0 && log[i - 2].address == 0x3DA &&
            log[i].dir == kxsim::LogEntry::Write && log[i - 1].value == uint32_t(attributeWrites)) {
            // The attribute values follow the miscellaneous byte and 25 CRTC values, so AR0 is at
            // offset 26 and AR6, 0x14 in the table, at offset 32.
            EXPECT_EQ(log[i].value, state[1 + 25 + attributeWrites]) << "AR" << attributeWrites;
            ++attributeWrites;
        }
    }
    // AR00 to AR14 in hex are 21 registers. Without this check a log with no match at all would
    // pass.
    EXPECT_EQ(attributeWrites, 21);
    expectNoCardErrors("restoring the text mode");
}

// A state file whose miscellaneous output would move the CRTC to the
// monochrome addresses or cut the CPU off from video memory is not taken:
// the card is left as it was, with its VGA off, and nothing of the file is
// written to it.
TEST(ChipState, AFileThatWouldDisableTheCardIsRefused)
{
    // Bits 0 and 1 decide: 0x03 and 0xE3 have both and are taken, 0x66 lacks bit 0, 0x65 and 0x01
    // lack bit 1, and 0x00 lacks both. The rest of the state is the good text mode, so a refusal
    // can come from this byte alone.
    struct Case {
        uint8_t misc;
        int32_t result;
    } cases[] = {{0x00, GA_INIT_STATE_FILE_IO}, {0x66, GA_INIT_STATE_FILE_IO}, {0x65, GA_INIT_STATE_FILE_IO},
                 {0x01, GA_INIT_STATE_FILE_IO}, {0x03, GA_INIT_OK},            {0xE3, GA_INIT_OK}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "misc 0x" << std::hex << int(c.misc));
        std::vector<uint8_t> state = hexBytes(kDxTextModeState);
        state[0] = c.misc;
        std::string dir = makeTempDir();
        writeBytes(stateFileName(dir, "virgedx", 0x01), state);
        configureMachine("chip=dx rev=01 power=asleep");
        kxsim::machine().clearLog();
        EXPECT_EQ(startDevice(dir), c.result);
        // The awake test selects the colour addresses with a write of 1; the
        // file's value would be a second write.
        int miscWrites = 0;
        // Reads are left out of the count, since port 0x3C2 returns a status register when read
        // and not the miscellaneous output.
        for (const kxsim::LogEntry &e : kxsim::machine().portLog(0x3C2, 0x3C2))
            miscWrites += e.dir == kxsim::LogEntry::Write;
        EXPECT_EQ(miscWrites > 1, c.result == GA_INIT_OK) << miscWrites << " writes of the miscellaneous output";
        EXPECT_EQ(card().vgaResponding(), c.result == GA_INIT_OK);
        expectNoCardErrors("a state file that would disable the card");
    }
}

TEST(ChipState, FileNameIsTheDirectoryAsGivenStemAndLowerCaseRevision)
{
    // The cases can share one directory because their expected names all differ; a file from an
    // earlier case cannot satisfy a later one.
    std::string base = makeTempDir();
    struct Case {
        std::string dir;
        const char *rev;
        std::string file;
    } cases[] = {
        {base, "01", base + "virgedx.01"},
        {base, "1a", base + "virgedx.1a"},
        {base, "ff", base + "virgedx.ff"},
        {base, "00", base + "virgedx.00"},
        {base + "cfg", "01", base + "cfgvirgedx.01"}, // no separator is added
    };
    for (const Case &c : cases) {
        configureMachine(std::string("chip=dx rev=") + c.rev);
        EXPECT_EQ(startDevice(c.dir), GA_INIT_OK) << c.file;
        EXPECT_TRUE(fileExists(c.file)) << c.file;
        EXPECT_EQ(readFileBytes(c.file).size(), 124u) << c.file;
    }
}

TEST(ChipState, LongestDirectoryIsUsedWhole)
{
    // Builds a nested path of exactly 255 characters. With the 10 characters of the file name the
    // driver has to open a path of 265, so a buffer that holds the directory alone would cut it.
    std::string dir = makeTempDir();
    while (dir.size() < 255) {
        // One character is kept for the slash. From the 20 characters of a temporary directory the
        // length goes to 81, 142 and 203, and the last part is cut to 51 to land on 255.
        size_t part = std::min<size_t>(60, 255 - dir.size() - 1);
        if (part == 0)
            break;
        dir += std::string(part, 'x') + "/";
        // Each level is created as soon as it is named, since mkdir does not make missing parents.
        mkdir(dir.c_str(), 0755);
    }
    ASSERT_EQ(dir.size(), 255u);
    configureMachine("chip=dx rev=02");
    EXPECT_EQ(startDevice(dir), GA_INIT_OK);
    EXPECT_EQ(readFileBytes(dir + "virgedx.02").size(), 124u);
}

TEST(ChipState, AwakeCardOverwritesAnOlderFile)
{
    std::string dir = makeTempDir();
    std::string file = stateFileName(dir, "virgedx", 0x01);
    // Longer than the 124 bytes of a ViRGE/DX state, so writing over the old file without
    // truncating it would leave 300 bytes and fail the size check.
    writeBytes(file, std::vector<uint8_t>(300, 0xEE));
    configureMachine("chip=dx rev=01");
    ASSERT_EQ(startDevice(dir), GA_INIT_OK);
    std::vector<uint8_t> bytes = readFileBytes(file);
    ASSERT_EQ(bytes.size(), 124u);
    EXPECT_EQ(bytes[0], card().vga()->misc());
}

// Every failure frees the buffer and closes the file it opened; a sleeping
// card is left with its VGA off.
TEST(ChipState, FailuresLeaveNothingBehind)
{
    struct Case {
        const char *what;
        const char *options;
        int fileBytes; // -1: no file
        bool dirMissing;
        bool refuseBuffer;
        int32_t result;
    } cases[] = {
        {"no file", "chip=dx power=asleep", -1, false, false, GA_INIT_NO_STATE_FILE},
        {"short file", "chip=dx power=asleep", 100, false, false, GA_INIT_STATE_FILE_IO},
        {"empty file", "chip=dx power=asleep", 0, false, false, GA_INIT_STATE_FILE_IO},
        {"no directory to write to", "chip=dx", -1, true, false, GA_INIT_STATE_FILE_IO},
        {"no memory, awake", "chip=dx", -1, false, true, GA_INIT_NO_MEMORY},
        {"no memory, asleep", "chip=dx power=asleep", 124, false, true, GA_INIT_NO_MEMORY},
        {"started", "chip=dx", -1, false, false, GA_INIT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configureMachine(std::string(c.options) + " rev=01");
        std::string dir = c.dirMissing ? "/nonexistent-kxaccel/" : makeTempDir();
        // Zero is a real length here and creates an empty file, which must give a different result
        // from having no file.
        if (c.fileBytes >= 0)
            writeBytes(stateFileName(dir, "virgedx", 0x01), std::vector<uint8_t>(c.fileBytes, 0x42));
        // The start is split into its steps, unlike in the other tests, so that the counts are
        // taken after the driver is set up and the windows are mapped. What is compared is then
        // the work of InitHardware alone.
        GA_deviceHeader *h = initDriver(dir);
        ASSERT_NE(h, nullptr);
        mapWindows(h);
        long allocations = kxOutstandingAllocations();
        size_t descriptors = openDescriptors();
        // 124 is the size of the ViRGE/DX state, so the allocation refused is the buffer for it
        // and others of a different size still succeed.
        if (c.refuseBuffer)
            kxFailAllocationOfSize(124);
        EXPECT_EQ(h->InitHardware(), c.result);
        // Lifts the refusal before anything else runs, so that it cannot reach into the checks or
        // the next case.
        kxFailAllocationOfSize(0);
        // The successful case is held to the same counts: the buffer and the file are not kept
        // after a good start either.
        EXPECT_EQ(kxOutstandingAllocations(), allocations) << "allocations left behind";
        EXPECT_EQ(openDescriptors(), descriptors) << "descriptors left open";
        if (strstr(c.options, "asleep")) {
            EXPECT_EQ(card().vgaResponding(), c.result == GA_INIT_OK) << "the VGA of a card not started is off";
        }
        expectNoCardErrors(c.what);
    }
}

// --- memory and locks ---

TEST(InitHardware, SizesMemoryThroughTheLinearWindow)
{
    struct Case {
        const char *options;
        uint32_t kilobytes;
    } cases[] = {
        {"chip=dx memory=1M", 1024}, {"chip=dx memory=2M", 2048}, {"chip=dx memory=4M", 4096},
        {"chip=vx memory=2M", 2048}, {"chip=vx memory=8M", 8192}, {"chip=gx2 memory=4M bar0=0xf8000000", 4096},
    };
    std::string dir = makeTempDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        configureMachine(c.options);
        GA_deviceHeader *h = nullptr;
        ASSERT_EQ(startDevice(dir, &h), GA_INIT_OK);
        EXPECT_EQ(h->memorySize, c.kilobytes);
        // The markers at the end of each megabyte of the card's memory.
        uint32_t base = card().linearBase();
        // The last four bytes of each megabyte hold its number, so with 2 MB the word at base +
        // 0x1FFFFC must read 2. Checking each one shows that sizing left the markers as they
        // should be up to the reported size.
        for (uint32_t mb = 1; mb <= c.kilobytes / 1024; ++mb)
            EXPECT_EQ(kxsim::machine().peek32(base + mb * (1u << 20) - 4), mb) << "marker at " << mb << " MB";
        EXPECT_FALSE(card().linearWindowEnabled()) << "the linear window is off again";
        EXPECT_EQ(card().crtc(0x59), base >> 24);
        // The shifted base still contains the byte that belongs to CR59, so it is masked:
        // 0xF8000000 gives 0xF800 and then 0x00.
        EXPECT_EQ(card().crtc(0x5A), (base >> 16) & 0xFF);
        expectNoCardErrors(c.options);
    }
}

TEST(InitHardware, LeavesTheSequencerExtensionsLockedAndTheCrtcOnesOpen)
{
    std::string dir = makeTempDir();
    configureMachine("chip=dx");
    kxsim::machine().clearLog();
    ASSERT_EQ(startDevice(dir), GA_INIT_OK);
    // SR08 is checked after the whole start. Its unlock word is expected in the log below, so the
    // driver must have opened these registers and closed them again.
    EXPECT_FALSE(card().sequencerUnlocked()) << "SR08 0x" << std::hex << int(card().sequencer(8));
    EXPECT_TRUE(card().crtcExtensionsUnlocked());
    EXPECT_TRUE(card().systemRegistersUnlocked());
    // The unlock keys go out as one 16-bit index/value word each.
    std::vector<kxsim::LogEntry> log = kxsim::machine().portLog();
    // The low byte is the index and the high byte the value: 0x4838 puts 0x48 into CR38, 0xA039
    // puts 0xA0 into CR39, and 0x0608 puts 0x06 into SR08.
    const struct {
        uint16_t port;
        uint32_t value;
    } keys[] = {{0x3D4, 0x4838}, {0x3D4, 0xA039}, {0x3C4, 0x0608}};
    size_t at = 0;
    for (const kxsim::LogEntry &e : log) {
        // Steps to the next key when the current one is found, so other accesses may lie between
        // them but the order must hold. The test of at comes first because keys[3] does not exist
        // once all three are found.
        if (at < 3 && e.size == 2 && e.dir == kxsim::LogEntry::Write && e.address == keys[at].port &&
            e.value == keys[at].value)
            ++at;
    }
    EXPECT_EQ(at, 3u) << "the three unlock words, in order";
    expectNoCardErrors("start");
}

TEST(InitHardware, WrongChipIsRefusedBeforeAnyStateIsTouched)
{
    std::string dir = makeTempDir();
    // 0xA1 fails on its high nibble, which has to be 0xE for this family.
    configureMachine("chip=dx cr30=a1");
    GA_deviceHeader *h = nullptr;
    EXPECT_EQ(startDevice(dir, &h), GA_INIT_NO_CHIP);
    // The header is handed back although the start failed, so its memorySize can show that the
    // refusal came before sizing.
    EXPECT_EQ(h->memorySize, 0u) << "memory is not sized";
    EXPECT_FALSE(card().linearWindowEnabled());
    expectNoCardErrors("refusing");
}
