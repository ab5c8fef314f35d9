// The monitor-database commands over databases made with the engine: the
// walk, the record written to mon00.dat, the Plug and Play record's update
// and what the texts of a record become.
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbxengine.h"
#include "scratch.h"
#include "vbetest.h"

namespace {

using vbetest::DriverPc;
using vbetest::monitor;

// The status checked here is the child's. A command that fails inside show is printed as a line
// starting with 1: and still leaves the status 0.
std::string run(const DriverPc &pc, const std::string &script)
{
    kxtest::ChildRun r = pc.inProcess(std::string(vbetest::showProc) + script);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Listed out of key order: the walk and the file give Alpha A1, Alpha A2, Zeta Z1, so a test that
// relied on this order would fail.
const std::vector<DBX_monitorRecord> threeMonitors = {
    monitor("Zeta", "Z1", 30, 70, 50, 120),
    monitor("Alpha", "A2", 31, 48, 55, 90),
    monitor("Alpha", "A1", 30, 64, 50, 100),
};

TEST(VbeMonitorDb, WalkToTheEndAndAfterClose)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    vbetest::writeMonitorDatabase(pc.path("three.dbx"), threeMonitors);
    // The end of the walk is the ordinary result DBX_EOF with code 0, and vbe_getfirstmonitor
    // starts over after it. Once the database is closed both walk commands fail with an empty
    // message. Horizontal ranges come back widened by 1, so 31-48 reads as 30-49; the special 29
    // that vbe_getedid gives for 31 does not apply here.
    EXPECT_EQ(run(pc, "show vbe_openmonitordb " + pc.path("three.dbx") + "\n"
                      "show vbe_getfirstmonitor\n"
                      "show vbe_getnextmonitor\n"
                      "show vbe_getnextmonitor\n"
                      "show vbe_getnextmonitor\n"
                      "show vbe_getfirstmonitor\n"
                      "show vbe_closemonitordb\n"
                      "show vbe_getnextmonitor\n"
                      "show vbe_getfirstmonitor\n"
                      "show vbe_openmonitordb " + pc.path("missing.dbx") + "\n"),
              "0:\n"
              "0:{Alpha} {A1} 29 65 50 100\n"
              "0:{Alpha} {A2} 30 49 55 90\n"
              "0:{Zeta} {Z1} 29 71 50 120\n"
              "0:DBX_EOF\n"
              "0:{Alpha} {A1} 29 65 50 100\n"
              "0:\n"
              "1:\n"
              "1:\n"
              "1:Open of monitor database failed.\n");
}

TEST(VbeMonitorDb, GenerateMonWritesTheRecordOfTheIndex)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    const std::string db = pc.path("three.dbx");
    vbetest::writeMonitorDatabase(db, threeMonitors);
    const std::string mon = pc.config() + "/mon00.dat";
    // The database in key order, as the engine reads it back.
    std::vector<uint8_t> file = vbetest::fileBytes(db);
    // A 19-byte header and three records of 93 bytes, 298 bytes in all. The offsets below depend
    // on this layout.
    ASSERT_EQ(file.size(), 19u + 3 * 93);

    // The index counts from 0 in key order, so 0 is Alpha A1, although Zeta was given first.
    EXPECT_EQ(run(pc, "show vbe_generatemon " + db + " 0\n"), "0:\n");
    EXPECT_EQ(vbetest::fileBytes(mon), std::vector<uint8_t>(file.begin() + 19, file.begin() + 19 + 93))
        << "the first record in key order";
    EXPECT_EQ(run(pc, "show vbe_generatemon " + db + " 2\n"), "0:\n");
    // Record 2 starts at 19 + 186 = 205 and runs to the end of the file. The second run replaces
    // the contents of mon00.dat instead of adding to them.
    EXPECT_EQ(vbetest::fileBytes(mon), std::vector<uint8_t>(file.begin() + 19 + 2 * 93, file.end()));

    // Past the end, negative, and the database left closed.
    EXPECT_EQ(run(pc, "show vbe_openmonitordb " + db + "\n"
                      "show vbe_generatemon " + db + " 5\n"
                      "show vbe_getnextmonitor\n"
                      "show vbe_generatemon " + db + " 3\n"
                      "show vbe_generatemon " + db + " -1\n"
                      "show vbe_generatemon " + pc.path("missing.dbx") + " 0\n"
                      "show vbe_generatemon " + db + "\n"),
              "0:\n1:Index out of range.\n1:\n1:Index out of range.\n1:Index out of range.\n"
              "1:Open of monitor database failed.\n1:Usage: vbe_generatemon monitor.dbx index\n");
    EXPECT_EQ(vbetest::fileBytes(mon), std::vector<uint8_t>(file.begin() + 19 + 2 * 93, file.end()))
        << "failures leave mon00.dat as it was";

    // With no records even index 0 is out of range.
    vbetest::writeMonitorDatabase(pc.path("empty.dbx"), {});
    EXPECT_EQ(run(pc, "show vbe_generatemon " + pc.path("empty.dbx") + " 0\n"), "1:Index out of range.\n");
}

TEST(VbeMonitorDb, GenerateMonReportsAConfigurationDirectoryItCannotWriteTo)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    const std::string db = pc.path("three.dbx");
    vbetest::writeMonitorDatabase(db, threeMonitors);
    // mon00.dat as a directory: the open fails with the system's text.
    ASSERT_EQ(mkdir((pc.config() + "/mon00.dat").c_str(), 0755), 0);
    // The expected text comes from strerror, so the test follows the wording of the C library it
    // runs with.
    EXPECT_EQ(run(pc, "show vbe_generatemon " + db + " 0\n"), std::string("1:") + strerror(EISDIR) + "\n");

    // A file that takes the open but not the bytes: the failure shows when
    // they are written out.
    ASSERT_EQ(rmdir((pc.config() + "/mon00.dat").c_str()), 0);
    // The directory has to go first, because symlink fails on a name that exists. Writes to
    // /dev/full fail with ENOSPC although opening it works.
    ASSERT_EQ(symlink("/dev/full", (pc.config() + "/mon00.dat").c_str()), 0);
    EXPECT_EQ(run(pc, "show vbe_generatemon " + db + " 0\n"), std::string("1:") + strerror(ENOSPC) + "\n");
}

TEST(VbeMonitorDb, UpdatePnpWritesTheRangesIntoTheFile)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    std::vector<DBX_monitorRecord> records = threeMonitors;
    // The vertical range 60-60 and the horizontal 31-48 both differ from the new values in all but
    // no byte left equal, so the update is visible in the four range bytes.
    records.push_back(monitor("Generic", "Plug and Play Monitor", 31, 48, 60, 60));
    const std::string db = pc.path("pnp.dbx");
    vbetest::writeMonitorDatabase(db, records);
    std::vector<uint8_t> before = vbetest::fileBytes(db);
    // Key order: Alpha A1, Alpha A2, Generic, Zeta.
    const size_t pnp = 19 + 2 * 93;
    // The model text starts 41 bytes into a record and ends with a zero byte. Checking it first
    // makes sure that the offsets below point into the right record.
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(&before[pnp + 41])), "Plug and Play Monitor");

    // Covers trailing characters, missing parts, a sign, a leading space and values that do not
    // fit the one byte a limit has in the file, such as 256.
    for (const char *bad : {"30-64x 50-100", "300-400 50-100", "30-64 50", "30 50-100", "-1-64 50-100",
                            "30-64 50-100-", " 30-64 50-100", "30-256 50-100"}) {
        // The last space separates the two ranges, because one case begins with a space that must
        // stay in the horizontal part. v is taken before h is cut on the next line.
        std::string h = bad, v = h.substr(h.rfind(' ') + 1);
        h = h.substr(0, h.rfind(' '));
        // The braces make each range a single Tcl word, so the leading space reaches the command
        // instead of being dropped by the parser.
        EXPECT_EQ(run(pc, "show vbe_updatepnp " + db + " {" + h + "} {" + v + "}\n"),
                  "1:Usage: vbe_updatepnp monitor.dbx hrange vrange\n")
            << bad;
    }
    EXPECT_EQ(vbetest::fileBytes(db), before) << "refused ranges change nothing";

    // The update leaves the database closed, hence the failing vbe_getnextmonitor. Opening it
    // again reads the new ranges from the file.
    EXPECT_EQ(run(pc, "show vbe_updatepnp " + db + " 30-64 50-100\n"
                      "show vbe_getnextmonitor\n"
                      "show vbe_openmonitordb " + db + "\n"
                      "show vbe_getfirstmonitor\n"
                      "show vbe_getnextmonitor\n"
                      "show vbe_getnextmonitor\n"),
              "0:\n1:\n0:\n0:{Alpha} {A1} 29 65 50 100\n0:{Alpha} {A2} 30 49 55 90\n"
              "0:{Generic} {Plug and Play Monitor} 29 65 50 100\n");
    std::vector<uint8_t> after = vbetest::fileBytes(db);
    ASSERT_EQ(after.size(), before.size());
    // Bytes 88 to 91 of the record are the lowest and highest horizontal, then the lowest and
    // highest vertical rate: 30, 64, 50, 100. They are stored as given; the 29-65 above is widened
    // when the record is read.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + pnp + 88, after.begin() + pnp + 92),
              (std::vector<uint8_t>{0x1e, 0x40, 0x32, 0x64}));
    // The bytes outside those four, including the record's last one at offset 92, must be as
    // before.
    for (size_t i = 0; i < after.size(); i++) {
        if (i < pnp + 88 || i >= pnp + 92)
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }

    vbetest::writeMonitorDatabase(pc.path("three.dbx"), threeMonitors);
    // A database without the Plug and Play record is also closed after the failure.
    EXPECT_EQ(run(pc, "show vbe_updatepnp " + pc.path("three.dbx") + " 30-64 50-100\n"
                      "show vbe_getfirstmonitor\n"
                      "show vbe_updatepnp " + pc.path("missing.dbx") + " 30-64 50-100\n"),
              "1:Update of monitor database failed: unable to find PnP entry.\n1:\n"
              "1:Open of monitor database failed.\n");
}

TEST(VbeMonitorDb, UpdatePnpReportsASaveThatFails)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    const std::string db = pc.path("pnp.dbx");
    vbetest::writeMonitorDatabase(db, {monitor("Generic", "Plug and Play Monitor", 31, 48, 60, 60)});
    std::vector<uint8_t> before = vbetest::fileBytes(db);
    // The engine writes the database beside the file first; a directory
    // in that place makes the save fail.
    ASSERT_EQ(mkdir((db + ".tmp").c_str(), 0755), 0);
    // The failed save closes the database as well, so the walk cannot go on with ranges that did
    // not reach the file.
    EXPECT_EQ(run(pc, "show vbe_updatepnp " + db + " 30-64 50-100\nshow vbe_getfirstmonitor\n"),
              "1:Update of monitor database failed.\n1:\n");
    EXPECT_EQ(vbetest::fileBytes(db), before);
}

TEST(VbeMonitorDb, TextsWithBracesAndBackslashesStayOneElement)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    const std::string db = pc.path("odd.dbx");
    // Key order is also the order given here. The ranges 1-2 and 0-255 show that widening has no
    // limits: they read as 0-3 and -1-256, outside what a byte holds.
    vbetest::writeMonitorDatabase(db, {monitor("A}B", "x{y", 30, 64, 50, 100), monitor("B\\", "plain model", 1, 2, 3, 4),
                                       monitor("C", "", 0, 255, 0, 0)});
    // Tcl evaluates the three commands in list from left to right, so they walk the records in
    // order. A length of 6 shows that braces, a final backslash and an empty model are quoted as
    // single elements.
    EXPECT_EQ(run(pc, "vbe_openmonitordb " + db + "\n"
                      "foreach m [list [vbe_getfirstmonitor] [vbe_getnextmonitor] [vbe_getnextmonitor]] {\n"
                      "    puts [llength $m]|[lindex $m 0]|[lindex $m 1]|[lrange $m 2 end]\n"
                      "}\n"),
              "6|A}B|x{y|29 65 50 100\n6|B\\|plain model|0 3 3 4\n6|C||-1 256 0 0\n");
}

TEST(VbeMonitorDb, EveryCommandTellsItsUsage)
{
    // There is no display device here, yet no driver message is expected, so the commands must
    // check their arguments before they start the driver.
    DriverPc pc(vbetest::bareMachine());
    EXPECT_EQ(run(pc, "show vbe_getversion 1\nshow vbe_getconfiginfo 1\nshow vbe_getmodelist 1 2\n"
                      "show vbe_getmodeinfo\nshow vbe_getmoderes 1 2\nshow vbe_getmoderefresh\n"
                      "show vbe_getmodecrtcinfo 1 2 3\nshow vbe_getedid 1\nshow vbe_openmonitordb\n"
                      "show vbe_closemonitordb 1\nshow vbe_getfirstmonitor 1\nshow vbe_getnextmonitor 1\n"
                      "show vbe_updatepnp a b\nshow vbe_generatemon a\n"),
              "1:Usage: vbe_getversion\n1:Usage: vbe_getconfiginfo\n1:Usage: vbe_getmodelist <depth>\n"
              "1:Usage: vbe_getmodeinfo <modenum>\n1:Usage: vbe_getmoderes [bpp]\n"
              "1:Usage: vbe_getmoderefresh num_mode\n1:Usage: vbe_getmodecrtcinfo <modenum> [refreshrate]\n"
              "1:Usage: vbe_getedid\n1:Usage: vbe_openmonitordb <path>\n1:Usage: vbe_closemonitordb\n"
              "1:Usage: vbe_getfirstmonitor\n1:Usage: vbe_getnextmonitor\n"
              "1:Usage: vbe_updatepnp monitor.dbx hrange vrange\n1:Usage: vbe_generatemon monitor.dbx index\n");
}

} // namespace
