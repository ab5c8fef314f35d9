// The front end's three tables as a module finds them: every slot holds the
// function it names, the fixed answers, and the file services on a file.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "conio.h"
#include "image.h"
#include "pmhost.h"
#include "pxmtables.h"
#include "scratch.h"

namespace {

// The table's words after structSize.
template <typename T> std::vector<const void *> slots(const T &table, unsigned count)
{
    // The copy moves 4-byte words straight into pointer elements, so it is right only where a
    // pointer is 4 bytes, as in a 32-bit build. Nothing checks count: more than the pointers after
    // structSize would read past the table.
    std::vector<const void *> out(count);
    memcpy(out.data(), reinterpret_cast<const uint8_t *>(&table) + 4, 4 * count);
    return out;
}

} // namespace

TEST(PxmServiceTable, IsTheLoadersTableWithSlot42Empty)
{
    // 176 is the 4-byte size word plus 43 pointers of 4 bytes, slots 0 to 42.
    EXPECT_EQ(PXM_serviceTable.structSize, 176u);
    std::vector<const void *> ours = slots(PXM_serviceTable, PM_SERVICE_TABLE_SLOTS);
    std::vector<const void *> loaders = slots(PM_serviceTable, PM_SERVICE_TABLE_SLOTS);
    // Addresses are compared, not behaviour: both tables must hold the same functions. The loop
    // stops short of 42, the one slot where they differ.
    for (unsigned k = 0; k < 42; ++k)
        EXPECT_EQ(ours[k], loaders[k]) << "slot " << k;
    EXPECT_EQ(ours[42], nullptr);
    EXPECT_NE(loaders[42], nullptr) << "the loader's own table keeps its slot 42";
}

TEST(PxmConsoleTable, EachSlotHoldsTheFunctionItNames)
{
    // 0xE0 is 224: 4 bytes of size and 55 slots of 4, numbered 0 to 54.
    EXPECT_EQ(CONIO_table.structSize, 0xE0u);
    // Entry j stands for slot j + 8, so the order here is what is tested: TXT_init is entry 5 and
    // must sit in slot 13.
    const void *expected[] = {
        // 8-12
        reinterpret_cast<const void *>(TIMER_init), reinterpret_cast<const void *>(TIMER_start),
        reinterpret_cast<const void *>(TIMER_lap), reinterpret_cast<const void *>(TIMER_stop),
        reinterpret_cast<const void *>(TIMER_count),
        // 13-17
        reinterpret_cast<const void *>(TXT_init), reinterpret_cast<const void *>(TXT_setMode80x25),
        reinterpret_cast<const void *>(TXT_setMode80x43), reinterpret_cast<const void *>(TXT_setMode80x50),
        reinterpret_cast<const void *>(TXT_restore),
        // 18-21
        reinterpret_cast<const void *>(TXT_setWrapMode), reinterpret_cast<const void *>(TXT_printf),
        reinterpret_cast<const void *>(TXT_puts), reinterpret_cast<const void *>(TXT_putc),
        // 22-25
        reinterpret_cast<const void *>(TXT_writeCharAttr), reinterpret_cast<const void *>(TXT_writeStringAttr),
        reinterpret_cast<const void *>(TXT_clearEol), reinterpret_cast<const void *>(TXT_clear),
        // 26-30
        reinterpret_cast<const void *>(TXT_gotoXY), reinterpret_cast<const void *>(TXT_whereX),
        reinterpret_cast<const void *>(TXT_whereY), reinterpret_cast<const void *>(TXT_deleteLine),
        reinterpret_cast<const void *>(TXT_insertLine),
        // 31-36
        reinterpret_cast<const void *>(TXT_moveText), reinterpret_cast<const void *>(TXT_saveText),
        reinterpret_cast<const void *>(TXT_restoreText), reinterpret_cast<const void *>(TXT_scroll),
        reinterpret_cast<const void *>(TXT_fillText), reinterpret_cast<const void *>(TXT_fillAttr),
        // 37-40
        reinterpret_cast<const void *>(TXT_setWindow), reinterpret_cast<const void *>(TXT_getWindow),
        reinterpret_cast<const void *>(TXT_maxX), reinterpret_cast<const void *>(TXT_maxY),
        // 41-46
        reinterpret_cast<const void *>(TXT_getAttr), reinterpret_cast<const void *>(TXT_setAttr),
        reinterpret_cast<const void *>(TXT_setBackground), reinterpret_cast<const void *>(TXT_getBackground),
        reinterpret_cast<const void *>(TXT_setBackColor), reinterpret_cast<const void *>(TXT_setForeColor),
        // 47-52
        reinterpret_cast<const void *>(TXT_setCursorType), reinterpret_cast<const void *>(TXT_hideCursor),
        reinterpret_cast<const void *>(TXT_setCursorShape), reinterpret_cast<const void *>(TXT_getCursorShape),
        reinterpret_cast<const void *>(TXT_screenWidth), reinterpret_cast<const void *>(TXT_screenHeight),
        // 53-54
        reinterpret_cast<const void *>(TXT_keyWaiting), reinterpret_cast<const void *>(TXT_readKey),
    };
    std::vector<const void *> table = slots(CONIO_table, CONIO_TABLE_SLOTS);
    // ASSERT and not EXPECT, because the loop below indexes expected by slot and would read past
    // the end of a shorter list. With 55 slots it needs 47 entries.
    ASSERT_EQ(sizeof expected / sizeof expected[0], CONIO_TABLE_SLOTS - 8);
    for (unsigned k = 8; k < CONIO_TABLE_SLOTS; ++k)
        EXPECT_EQ(table[k], expected[k - 8]) << "slot " << k;
}

TEST(PxmConsoleTable, TheFirstEightSlotsGiveTheHostsFixedAnswers)
{
    // The variable CONIO_table hides the type of the same name, so the type needs the word struct
    // here.
    const struct CONIO_table &t = CONIO_table;
    EXPECT_EQ(t.reserved0(), 2);
    EXPECT_STREQ(t.reserved1(), "Unknown Error");
    EXPECT_EQ(t.reserved2(), 1);
    EXPECT_EQ(t.reserved3(), 1);
    EXPECT_EQ(t.reserved4(), 0);
    EXPECT_EQ(t.reserved5(), 0);
    // The calls below give no result to check; the pointers are asserted first since a call
    // through null would end the whole test program.
    ASSERT_NE(t.reserved6, nullptr);
    ASSERT_NE(t.reserved7, nullptr);
    t.reserved6();
    t.reserved7();
}

TEST(PxmFileTable, OpensSizesReadsAndClosesWithTheLoadedDriverSlotsEmptyHanded)
{
    const struct PB_driverFileHooks &f = PXM_fileTable;
    EXPECT_EQ(f.structSize, 0x20u);
    EXPECT_EQ(f.FindLoadedDriver(0), nullptr);
    // An unlikely value for the call to write, so a zeroed or filled-in result shows.
    int32_t bytesPerLine = 1234;
    EXPECT_EQ(f.SetModeForHost(nullptr, 0x101, 640, 480, &bytesPerLine, 1, nullptr), 0);
    EXPECT_EQ(bytesPerLine, 1234) << "nothing is set for the caller";
    f.RestoreTextForHost(nullptr);

    kxtest::ScratchDir dir;
    std::vector<uint8_t> bytes(1000);
    // i * 13 alone would repeat every 256 bytes. Adding i >> 8 sets the blocks apart: byte 0 is 0
    // and byte 256 is 1, so a read from an offset wrong by 256 is noticed.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    kxtest::writeFile(dir / "data.bin", bytes);

    EXPECT_EQ(f.OpenFile((dir / "missing.bin").c_str()), nullptr);
    void *file = f.OpenFile((dir / "data.bin").c_str());
    ASSERT_NE(file, nullptr);
    uint8_t buffer[1024];
    // Moves the position off the start, so that a FileSize that seeks and leaves it at 0 or at the
    // end fails the comparison below.
    ASSERT_EQ(f.ReadFile(file, buffer, 17), 17u);
    EXPECT_EQ(f.FileSize(file), 1000u);
    ASSERT_EQ(f.ReadFile(file, buffer, 8), 8u);
    EXPECT_EQ(memcmp(buffer, bytes.data() + 17, 8), 0) << "the read after FileSize starts at byte 17";
    // 17 + 8 = 25 bytes are consumed, so 975 remain for a buffer of 1024.
    EXPECT_EQ(f.ReadFile(file, buffer, sizeof buffer), 1000u - 25u) << "a short read counts the bytes read";
    EXPECT_EQ(f.FileSize(file), 1000u);
    EXPECT_EQ(f.ReadFile(file, buffer, 1), 0u) << "at the end after FileSize";
    f.CloseFile(file);
}
