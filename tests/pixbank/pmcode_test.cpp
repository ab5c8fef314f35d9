// The VBE 2.0 protected-mode interface as the kit takes it from 4F0Ah on
// the scripted BIOS: the entries it hands out, the interfaces it drops, and
// the bank-switch code block it assembles, run here as a host would.
#include <string.h>
#include <sys/mman.h>

#include "pbtest.h"

using pbtest::Controller;

namespace {

// A table: the four offsets, then (from byte 8) whatever the case puts.
std::vector<uint8_t> pmTable(uint16_t setWindow, uint16_t displayStart, uint16_t palette, uint16_t list,
                             const std::vector<uint8_t> &rest)
{
    // Offsets are stored low byte first and count from the table's start, so `rest` begins at
    // offset 8 and the first 8 bytes of kCode put its code at 16.
    std::vector<uint8_t> table = {uint8_t(setWindow), uint8_t(setWindow >> 8), uint8_t(displayStart),
                                  uint8_t(displayStart >> 8), uint8_t(palette), uint8_t(palette >> 8),
                                  uint8_t(list), uint8_t(list >> 8)};
    table.insert(table.end(), rest.begin(), rest.end());
    return table;
}

class KitPmCode : public pbtest::ScriptedKit {
protected:
    PB_libraryExports &open(const std::vector<uint8_t> &table)
    {
        // Both answers must be in place before the device is opened, because the kit asks the BIOS
        // for its controller data then. A case that opens again must unload the kit first, or
        // kit() returns the one already loaded.
        bios().answerProtectedModeTable(table);
        controller(Controller{});
        PB_libraryExports &pb = kit();
        EXPECT_NE(pb.PB_openDevice(0, 0, nullptr), nullptr);
        return pb;
    }
};

// Code at 16: mov eax, edx; ret. At 19 and 22: ret.
const std::vector<uint8_t> kCode = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                    0x89, 0xD0, 0xC3, 0xC3, 0x90, 0x90, 0xC3};

TEST_F(KitPmCode, EntriesPointIntoTheCopy)
{
    PB_libraryExports &pb = open(pmTable(16, 19, 22, 0, kCode));
    const uint8_t *bank = static_cast<const uint8_t *>(pb.VBE_pmBankCode());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank[0], 0x89);
    // The distances follow from the table's offsets: 19 - 16 = 3 and 22 - 16 = 6. Comparing
    // against `bank` shows that the three entries share one copy.
    EXPECT_EQ(static_cast<const uint8_t *>(pb.VBE_pmDisplayStartCode()), bank + 3);
    EXPECT_EQ(static_cast<const uint8_t *>(pb.VBE_pmPaletteCode()), bank + 6);
    EXPECT_EQ(callsOf(0x4F0A), 1u) << "the copy is taken once";
    pb.VBE_releasePmCode();
    EXPECT_NE(pb.VBE_pmBankCode(), nullptr);
    EXPECT_EQ(callsOf(0x4F0A), 2u) << "a released copy is taken again";
}

TEST_F(KitPmCode, AnInterfaceThatNeedsMemoryMappedRegistersIsDropped)
{
    // The lists follow kCode directly, at 8 + 15 = 23, the offset given to pmTable. Ports end at
    // 0xFFFF and the memory list follows; a second 0xFFFF straight after means it is empty. In the
    // last case the table stops before the ports end, and the interface is dropped as a whole.
    const struct {
        const char *what;
        std::vector<uint8_t> lists;
        bool kept;
    } cases[] = {
        {"ports, then a memory list", {0xCE, 0x03, 0xCF, 0x03, 0xFF, 0xFF, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x10, 0xFF, 0xFF}, false},
        {"ports and no memory", {0xCE, 0x03, 0xCF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"a port list without its end", {0xCE, 0x03, 0xCF, 0x03}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rest = kCode;
        rest.insert(rest.end(), c.lists.begin(), c.lists.end());
        PB_libraryExports &pb = open(pmTable(16, 19, 22, 23, rest));
        EXPECT_EQ(pb.VBE_pmBankCode() != nullptr, c.kept);
        EXPECT_EQ(pb.VBE_pmDisplayStartCode() != nullptr, c.kept);
        EXPECT_EQ(pb.VBE_pmPaletteCode() != nullptr, c.kept);
        // Each case needs a kit that has not yet taken a copy, so the module is unloaded before
        // the next table is answered.
        PBHOST_unload(kit_);
    }
}

// Runs a code block as a host would: the bank in EAX, EAX back.
uint32_t runBlock(const uint8_t *code, int32_t length, uint32_t eax)
{
    // The block is run from a page of its own with execute permission, which ordinary data memory
    // may lack. Its length must stay below 4096 to leave room for the RET.
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(page, MAP_FAILED);
    memcpy(page, code, length);
    // The block ends with its epilogue and has no RET, since a host places it inline; one is added
    // so that the call comes back.
    static_cast<uint8_t *>(page)[length] = 0xC3;
    uint32_t result = eax;
    // ECX and EDX are declared as clobbered, so the compiler keeps nothing in them across the call
    // and does not put the page's address there.
    asm volatile("call *%1" : "+a"(result) : "r"(page) : "ecx", "edx", "memory", "cc");
    munmap(page, 4096);
    return result;
}

TEST_F(KitPmCode, TheBankBlockIsPrologueSetWindowAndEpilogue)
{
    PB_libraryExports &pb = open(pmTable(16, 19, 22, 0, kCode));
    int32_t length = 0;
    void *code = nullptr;
    ASSERT_EQ(pb.VBE_bankSwitchCode(&length, &code, 0, 4), 1);
    // Ten bytes of prologue come first, then the two of the set-window code without its RET, then
    // two of epilogue. The 0x04 in the prologue is the shift passed as the last argument.
    const std::vector<uint8_t> want = {0x53, 0x51, 0x8B, 0xD0, 0x33, 0xDB, 0xB1, 0x04, 0xD3, 0xE2,
                                       0x89, 0xD0, 0x59, 0x5B};
    ASSERT_EQ(length, 2 + 12);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(code), static_cast<uint8_t *>(code) + length), want);
    // Bank 16 in units of 4 KB: the window position 256 does not fit in DL.
    EXPECT_EQ(runBlock(static_cast<uint8_t *>(code), length, 16), 256u);
    // The shift by 4 multiplies by 16, so 0x123 becomes 0x1230 and no high bits are lost.
    EXPECT_EQ(runBlock(static_cast<uint8_t *>(code), length, 0x123), 0x1230u);
}

TEST_F(KitPmCode, AMarkedSetWindowCodeHasTheLengthItGives)
{
    // 0xFBADFBAD at 8, length + 1 at 12; the code jumps over a RET.
    std::vector<uint8_t> rest = {0xAD, 0xFB, 0xAD, 0xFB, 7, 0, 0, 0, 0x89, 0xD0, 0xEB, 0x01, 0xC3, 0x90, 0xC3};
    // The code starts at 16, after the marker and the length. The given 7 counts the final RET, so
    // 6 bytes are copied. Stopping at the first RET instead would cut the code to 4 bytes and
    // leave the jump without its target.
    PB_libraryExports &pb = open(pmTable(16, 22, 22, 0, rest));
    int32_t length = 0;
    void *code = nullptr;
    ASSERT_EQ(pb.VBE_bankSwitchCode(&length, &code, 1, 0), 1);
    EXPECT_EQ(length, 6 + 12);
    const uint8_t *bytes = static_cast<const uint8_t *>(code);
    // The copied code starts at 10, after the prologue. With a shift of 0, the bank passed in
    // comes back unchanged.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 10, bytes + 16), (std::vector<uint8_t>{0x89, 0xD0, 0xEB, 0x01, 0xC3, 0x90}));
    EXPECT_EQ(runBlock(bytes, length, 5), 5u);
}

TEST_F(KitPmCode, ASetWindowCodeTooLongForTheBufferGivesNoBlock)
{
    // The 12 bytes of prologue and epilogue count towards the limit: 88 + 12 = 100 still fits,
    // while 89 + 12 = 101 gives no block.
    const struct {
        size_t nops;
        int32_t result;
    } cases[] = {{88, 1}, {89, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nops);
        std::vector<uint8_t> rest(8, 0x55);
        rest.insert(rest.end(), c.nops, 0x90);
        rest.push_back(0xC3);
        PB_libraryExports &pb = open(pmTable(16, 16, 16, 0, rest));
        int32_t length = -1;
        void *code = nullptr;
        EXPECT_EQ(pb.VBE_bankSwitchCode(&length, &code, 0, 0), c.result);
        if (c.result) {
            // The length is checked only on success; a refusal is judged by the result alone.
            EXPECT_EQ(length, int32_t(c.nops) + 12);
        }
        PBHOST_unload(kit_);
    }
}

// The callback is a plain function that can't capture the case, so the case's answer reaches it
// through this variable.
int32_t virtualLinearOffered;
KX_MODULE_CALLBACK int32_t offersVirtualLinear(void) { return virtualLinearOffered; }

TEST_F(KitPmCode, ABankCodeBlockIsOfferedWhereTheHostCanUseOne)
{
    // The BIOS is asked for its interface only when the host offers virtual linear memory. With
    // the offer, one 4F0Ah call is made even if it fails; without it, a working interface is not
    // asked for at all.
    const struct {
        bool hostOffers, biosHasInterface;
        int32_t want;
        unsigned interfaceCalls;
    } cases[] = {{true, true, 1, 1}, {true, false, 0, 1}, {false, true, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "host " << c.hostOffers << ", interface " << c.biosHasInterface);
        // The BIOS object lasts for the whole test, so its record is cleared to count each case's
        // calls alone.
        bios().clearCalls();
        virtualLinearOffered = c.hostOffers;
        if (c.biosHasInterface)
            bios().answerProtectedModeTable(pmTable(16, 19, 22, 0, kCode));
        else
            bios().answer(0x10, 0x4F0A, kxtest::ScriptedBios::kAnyBl, [](kxtest::BiosRequest &r) {
                r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x014F;
            });
        controller(Controller{});
        // The callback goes into a copy, which leaves the scripted table unchanged; the copy lives
        // until after the unload at the end of the pass.
        struct PM_serviceTable services = *bios().table();
        services.stub30 = offersVirtualLinear;
        PB_deviceState *s = kit(&services).PB_openDevice(0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->haveBankCode, c.want);
        EXPECT_EQ(callsOf(0x4F0A), c.interfaceCalls);
        PBHOST_unload(kit_);
    }
}

TEST_F(KitPmCode, NoInterfaceBeforeVbe2)
{
    // The table is answered although the version is 1.2, so the null entries and the zero call
    // count come from the version check, not from a failing BIOS.
    bios().answerProtectedModeTable(pmTable(16, 19, 22, 0, kCode));
    Controller c;
    c.version = 0x102;
    controller(c);
    PB_libraryExports &pb = kit();
    ASSERT_NE(pb.PB_openDevice(0, 0, nullptr), nullptr);
    EXPECT_EQ(pb.VBE_pmBankCode(), nullptr);
    // Neither variable is set beforehand or read afterwards, because a result of 0 gives no block
    // to look at.
    int32_t length;
    void *code;
    EXPECT_EQ(pb.VBE_bankSwitchCode(&length, &code, 0, 0), 0) << "this host's OS type has no real-mode template";
    EXPECT_EQ(callsOf(0x4F0A), 0u);
}

} // namespace
