// Our config.bpd takes the host's tables only in the sizes it knows and
// only from a host whose service table leaves slot 42 empty.
#include <gtest/gtest.h>

#include <string>

#include "bpd.h"
#include "image.h"
#include "pxmtables.h"

namespace {

// Zero means the tables were refused, any other value that they were taken.
typedef int32_t (*InitConfig)(const struct PM_serviceTable *, const struct PB_driverFileHooks *,
                              const struct CONIO_table *);

} // namespace

TEST(ConfigModule, InitialisationRefusesTablesOfOtherSizesAndAServiceTableWithSlot42)
{
    BPD_module *module = BPD_load(KX_DRIVER_DIR "/config.bpd");
    ASSERT_NE(module, nullptr) << BPD_lastError();
    InitConfig init = kxtest::exportOf<InitConfig>(module, "_PXM_initConfig");
    ASSERT_NE(init, nullptr);

    // Each row departs in one respect from the accepted set of 176, 0x20 and 0xE0 bytes. The size
    // rows are off by 4 bytes, one 32-bit slot, in either direction: 0x24 and 0x1C lie around
    // 0x20.
    struct Case {
        const char *what;
        uint32_t servicesSize, filesSize, consoleSize;
        bool loadersServiceTable; // slot 42 set
        bool nullTable;
    } cases[] = {
        {"a service table of 180 bytes", 180, 0x20, 0xE0, false, false},
        {"a service table of 172 bytes", 172, 0x20, 0xE0, false, false},
        {"a file table of 0x24 bytes", 176, 0x24, 0xE0, false, false},
        {"a file table of 0x1C bytes", 176, 0x1C, 0xE0, false, false},
        {"a console table of 0xE4 bytes", 176, 0x20, 0xE4, false, false},
        {"a console table of 0xDC bytes", 176, 0x20, 0xDC, false, false},
        {"the loader's own service table, slot 42 set", 176, 0x20, 0xE0, true, false},
        {"no console table", 176, 0x20, 0xE0, false, true},
    };
    for (const Case &c : cases) {
        // Copies, because the shared tables are const and the last check needs them unchanged.
        struct PM_serviceTable services = c.loadersServiceTable ? PM_serviceTable : PXM_serviceTable;
        struct PB_driverFileHooks files = PXM_fileTable;
        struct CONIO_table console = CONIO_table;
        // The loader's table is also given 176 here, so its size is not what gets that row
        // refused.
        services.structSize = c.servicesSize;
        files.structSize = c.filesSize;
        console.structSize = c.consoleSize;
        EXPECT_EQ(init(&services, &files, c.nullTable ? nullptr : &console), 0) << c.what;
    }
    // Runs on the same loaded module after the refusals, so a refused call must not spoil a later
    // good one.
    EXPECT_NE(init(&PXM_serviceTable, &PXM_fileTable, &CONIO_table), 0) << "the front end's own tables";
    BPD_unload(module);
}
