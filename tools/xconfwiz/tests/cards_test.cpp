// The card database reader and its two commands, on Cards files written
// beside each case.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cards.h"
#include "xcwtest.h"

namespace {

// What one child process left behind, with its standard output already split into the reader's
// part and the query's part.
struct CardsRun {
    int status;
    std::string out, err; // the reader's messages
    std::string answer;   // what the query script returned, or its error
};

// Reads text as the card database (in a child, to collect the reader's
// messages) and then evaluates query with the two commands registered.
CardsRun readCards(const std::string &text, const std::string &query)
{
    kxtest::ScratchDir dir;
    std::string path = dir / "Cards";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child opens it. Binary mode keeps the bytes as the case wrote them.
    std::ofstream(path, std::ios::binary) << text;
    kxtest::ChildRun run = kxtest::runInChild([&] {
        Tcl_FindExecutable(nullptr);
        Tcl_Interp *interp = Tcl_CreateInterp();
        if (InitCardsCommandsFrom(interp, path.c_str()) != TCL_OK) {
            printf("\f%s", Tcl_GetStringResult(interp));
            _exit(3);
        }
        int code = Tcl_Eval(interp, query.c_str());
        // The form feed separates what the reader printed from the query's result. A failing
        // script is marked with "error: ", so cases can compare success and failure as plain text.
        printf("\f%s%s", code == TCL_OK ? "" : "error: ", Tcl_GetStringResult(interp));
    });
    // "msg\n\fA Later" splits into out "msg\n" and answer "A Later". Without a mark, substr(0,
    // npos) puts the whole output in out and the answer stays empty.
    size_t mark = run.out.find('\f');
    CardsRun r{run.status, run.out.substr(0, mark), run.err, mark == std::string::npos ? "" : run.out.substr(mark + 1)};
    return r;
}

// One entry as "name|chipset|server|ramdac|clockchip|dacspeed|lines|flags".
const char entryQuery[] = "join [xf86cards_getentry {%s}] |";

// Each call writes the database again and reads it in a new child, so nothing carries over between
// queries. The braces in entryQuery keep blanks in the name as they are, but a name with
// unbalanced braces would break the script.
std::string entry(const std::string &text, const std::string &name)
{
    // Room for the longest name used here, 300 characters, plus the query around it; snprintf
    // would cut a longer one.
    char query[512];
    snprintf(query, sizeof query, entryQuery, name.c_str());
    return readCards(text, query).answer;
}

// The text expected after an entry's own lines when its server is S3. It has to match byte for
// byte, including the final newline.
const std::string s3Note = "# Use Option \"nolinear\" if the server doesn't start up correctly\n"
                           "# (this avoids the linear framebuffer probe). If that fails try\n"
                           "# option \"nomemaccess\".\n"
                           "#\n"
                           "# Refer to /usr/X11R6/lib/doc/README.S3, and the XF86_S3 man page.\n";
const std::string cirrusNote = "# Use Option \"no_bitblt\" if you have graphics problems. If that fails\n"
                               "# try Option \"noaccel\".\n"
                               "# Refer to /usr/X11R6/lib/doc/README.cirrus.\n"
                               "# To allow linear addressing, uncomment the Option line and the\n"
                               "# address that the card maps the framebuffer to.\n";

TEST(Cards, EmptyDatabases)
{
    // Keywords before the first NAME are ignored without a warning, and END stops the reading, so
    // the entry after it is not listed. "ENDING" stops it too: the keyword is matched by its
    // beginning.
    for (const char *text : {"", "END\nNAME A\nCHIPSET x\nSERVER y\n", "# only a comment\n\n",
                             "CHIPSET before any name\nSERVER S3\n", "ENDING\nNAME A\n"}) {
        CardsRun r = readCards(text, "xf86cards_getlist");
        EXPECT_EQ(r.status, 0) << text;
        EXPECT_EQ(r.answer, "") << text;
        EXPECT_EQ(r.out + r.err, "") << text;
    }
}

TEST(Cards, SeeTakesWhatTheEntryLacks)
{
    const std::string db = "NAME A\nCHIPSET x\nSERVER y\nRAMDAC r\nLINE   first\nLINE second\nNOCLOCKPROBE\n"
                           "NAME B\nLINE own\nSEE A\nCHIPSET z\nRAMDAC mine\n";
    // B keeps its own line first and A's lines follow. SERVER y and the flag come from A, while
    // CHIPSET z and RAMDAC mine, given after the SEE, win over x and r. One blank after LINE is
    // the separator, so "LINE   first" keeps two of its three.
    EXPECT_EQ(entry(db, "B"), "B|z|y|mine|||own\n  first\nsecond\n|NOCLOCKPROBE");
    // A must come out unchanged: B's later values may not write through to the entry it referred
    // to.
    EXPECT_EQ(entry(db, "A"), "A|x|y|r|||  first\nsecond\n|NOCLOCKPROBE");
    // A chain: C sees B, which saw A.
    EXPECT_EQ(entry(db + "NAME C\nSEE B\nDACSPEED 135\n", "C"), "C|z|y|mine||135|own\n  first\nsecond\n|NOCLOCKPROBE");
}

TEST(Cards, InvalidReferenceDropsTheEntryUpToTheNextName)
{
    // A SEE finds only entries above it. "Later" is defined further down, so B is dropped, and
    // everything up to the next NAME goes with it.
    const std::string db = "NAME A\nCHIPSET a\nSERVER s\n"
                           "NAME B\nSEE Later\nCHIPSET lost\nLINE lost\nUNSUPPORTED\n"
                           "NAME Later\nCHIPSET l\nSERVER s\n";
    CardsRun r = readCards(db, "xf86cards_getlist");
    EXPECT_EQ(r.out, "Error in database, invalid reference: Later.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.answer, "A Later");
    // Eight fields make seven bars, so the five after "s" stand for five empty fields. The empty
    // last one shows that B's UNSUPPORTED did not land on A.
    EXPECT_EQ(entry(db, "A"), "A|a|s|||||");
    EXPECT_EQ(entry(db, "Later"), "Later|l|s|||||");
}

TEST(Cards, LinesAndNamesKeepTheirBlanks)
{
    // One blank after the keyword is the separator. Trailing blanks and tabs are cut from NAME,
    // CHIPSET and SERVER, but a LINE keeps its own: "LINE \t  Option \"x\"  " leaves the tab, the
    // inner blanks and the two at the end.
    const std::string db = "NAME   Spaced  \t \nCHIPSET c \nSERVER s\t\nLINE \t  Option \"x\"  \n";
    CardsRun r = readCards(db, "xf86cards_getlist");
    // The braces are Tcl's list quoting for a name with blanks, not part of the name.
    EXPECT_EQ(r.answer, "{  Spaced}");
    EXPECT_EQ(entry(db, "  Spaced"), "  Spaced|c|s||||\t  Option \"x\"  \n|");
}

TEST(Cards, NotesForS3ServersAndCirrusChipsets)
{
    // The S3 note needs the server to be exactly S3, so S3V gets none. The Cirrus note depends on
    // the chipset, whatever the server. An entry that meets both conditions gets the S3 note
    // first, and notes follow the entry's own lines.
    const std::string db = "NAME Plain S3\nCHIPSET s3\nSERVER S3\n"
                           "NAME S3V\nCHIPSET virge\nSERVER S3V\n"
                           "NAME Cirrus\nCHIPSET CL-GD5434\nSERVER SVGA\nLINE own\n"
                           "NAME Both\nCHIPSET CL-GD5446\nSERVER S3\n";
    EXPECT_EQ(entry(db, "Plain S3"), "Plain S3|s3|S3||||" + s3Note + "|");
    EXPECT_EQ(entry(db, "S3V"), "S3V|virge|S3V|||||");
    EXPECT_EQ(entry(db, "Cirrus"), "Cirrus|CL-GD5434|SVGA||||own\n" + cirrusNote + "|");
    EXPECT_EQ(entry(db, "Both"), "Both|CL-GD5446|S3||||" + s3Note + cirrusNote + "|");
}

TEST(Cards, Flags)
{
    // A CLOCKCHIP line sets NOCLOCKPROBE by itself. Blanks after a flag are accepted, and
    // "NOCLOCKPROBE2" still counts because only its beginning is compared.
    const struct {
        const char *lines, *flags;
    } cases[] = {
        {"CLOCKCHIP icd2061a\nUNSUPPORTED\n", "NOCLOCKPROBE UNSUPPORTED"},
        {"UNSUPPORTED \t\n", "UNSUPPORTED"},
        {"NOCLOCKPROBE2\n", "NOCLOCKPROBE"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string db = std::string("NAME A\nCHIPSET c\nSERVER s\n") + c.lines;
        // Index 7 is the last of the eight fields, the flags.
        CardsRun r = readCards(db, "lindex [xf86cards_getentry A] 7");
        EXPECT_EQ(r.answer, c.flags) << c.lines;
        EXPECT_EQ(r.err, "") << c.lines;
    }
    EXPECT_EQ(entry("NAME A\nCHIPSET c\nSERVER s\nCLOCKCHIP icd2061a\n", "A"), "A|c|s||icd2061a|||NOCLOCKPROBE");
}

TEST(Cards, WarningsCountEveryLine)
{
    // Line 4 is not a keyword line: the entry has no server and no chipset
    // yet; line 8 finds both (now "unknown" and given).
    const std::string db = "# a comment\nNAME Bare\n\nUNSUPPORTEDX\nCHIPSET later\n#\n\nstray words\n";
    CardsRun r = readCards(db, "join [xf86cards_getentry Bare] |");
    EXPECT_EQ(r.err, "Warning SERVER specification missing in Card database entry Bare (line 4).\n"
                     "Warning CHIPSET specification missing in Card database entry Bare (line 4).\n");
    // The empty flags field shows that UNSUPPORTEDX, unlike NOCLOCKPROBE2 in the Flags test, is
    // not taken for the flag.
    EXPECT_EQ(r.answer, "Bare|later|unknown|||||");
}

TEST(Cards, CommandsCheckTheirWords)
{
    const std::string db = "NAME S3 Trio64\nCHIPSET t\nSERVER SVGA\n";
    // Names must match whole and in case: "s3 trio64" and "S3 Trio" both miss "S3 Trio64". The
    // last row shows that the same database does answer for the exact name.
    const struct {
        const char *query, *answer;
    } cases[] = {
        {"xf86cards_getlist extra", "error: Usage: xf86cards_getlist"},
        {"xf86cards_getentry", "error: Usage: xf86cards_getentry cardname"},
        {"xf86cards_getentry a b", "error: Usage: xf86cards_getentry cardname"},
        {"xf86cards_getentry {s3 trio64}", "error: Cannot find card"},
        {"xf86cards_getentry {S3 Trio}", "error: Cannot find card"},
        {"lindex [xf86cards_getentry {S3 Trio64}] 1", "t"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readCards(db, c.query).answer, c.answer) << c.query;
}

TEST(Cards, SortedByBytesStably)
{
    const std::string db = "NAME b\nSERVER s\nCHIPSET 1\nNAME \xc3\xa9t\xc3\xa9\nSERVER s\nCHIPSET 2\n"
                           "NAME ab\nSERVER s\nCHIPSET 3\nNAME a\nSERVER s\nCHIPSET 4\n"
                           "NAME b\nSERVER s\nCHIPSET 5\nNAME B\nSERVER s\nCHIPSET 6\n";
    // Bytes decide the order, not the locale: B (0x42) comes before a (0x61), and the accented
    // name, starting with 0xc3, comes last. Both entries named b stay in the list.
    EXPECT_EQ(readCards(db, "join [xf86cards_getlist] ,").answer, "B,a,ab,b,b,\xc3\xa9t\xc3\xa9");
    // Of two entries with one name, the first in the file is found.
    EXPECT_EQ(readCards(db, "lindex [xf86cards_getentry b] 1").answer, "1");
}

TEST(Cards, WholeLinesOfAnyLengthAndALastLineWithoutNewline)
{
    std::string longName(300, 'n'), longLine(500, 'l');
    // The text stops after Last's SERVER line, so the checks below can append a CHIPSET or LINE
    // that ends without a newline.
    std::string db = "NAME " + longName + "\nSERVER s\nCHIPSET c\nLINE " + longLine + "\nNAME Last\nSERVER S3V\n";
    // The long name sorts last because "n" follows the "L" of "Last" in byte order.
    EXPECT_EQ(readCards(db, "string length [lindex [xf86cards_getlist] end]").answer, "300");
    EXPECT_EQ(entry(db, longName), longName + "|c|s||||" + longLine + "\n|");
    EXPECT_EQ(entry(db + "CHIPSET abc", "Last"), "Last|abc|S3V|||||");
    EXPECT_EQ(entry(db + "CHIPSET abc\nLINE no newline", "Last"), "Last|abc|S3V||||no newline\n|");
}

TEST(Cards, TableGrowsPastAThousand)
{
    std::string db;
    char name[32];
    // Counting down gives the reader the names in reverse order, so the sort has to move them. The
    // padding to four digits makes byte order equal number order.
    for (int i = 1499; i >= 0; i--) {
        snprintf(name, sizeof name, "Card %04d", i);
        db += std::string("NAME ") + name + "\nSERVER s\nCHIPSET c" + std::to_string(i) + "\n";
    }
    // Card 1234 must still have chipset c1234, which shows that whole entries move in the sort and
    // not just their names.
    CardsRun r = readCards(db, "list [llength [xf86cards_getlist]] [lindex [xf86cards_getlist] 0] "
                               "[lindex [xf86cards_getlist] end] [lindex [xf86cards_getentry {Card 1234}] 1]");
    EXPECT_EQ(r.answer, "1500 {Card 0000} {Card 1499} c1234");
}

TEST(Cards, UnreadableDatabase)
{
    // No child is needed, as the message is expected in the interpreter's result and not in the
    // output.
    Tcl_Interp *interp = Tcl_CreateInterp();
    EXPECT_EQ(InitCardsCommandsFrom(interp, "/nonexistent/Cards"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "Couldn't read card database file /nonexistent/Cards");
    Tcl_DeleteInterp(interp);
}

// The database the installation ships: the ViRGE family through a SEE
// chain, S3 and Cirrus entries with their notes.
TEST(Cards, ShippedDatabase)
{
    std::string db = kxtest::fileText(std::string(xcwtest::builtX11R6) + "/lib/X11/Cards");
    // Stops here when the shipped file is missing or empty, instead of failing each comparison
    // below.
    ASSERT_FALSE(db.empty());
    CardsRun r = readCards(db, "join [xf86cards_getlist] ,");
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.answer, "Cirrus Logic GD5434 (generic),Cirrus Logic GD5446 (generic),Kestrix ViRGE/DX 4MB,"
                        "S3 86C928 (generic),S3 Trio64 (generic),S3 ViRGE (generic),S3 ViRGE/DX (generic),"
                        "S3 ViRGE/GX (generic),S3 ViRGE/GX2 (generic),S3 ViRGE/VX (generic),Standard VGA,"
                        "Unsupported VGA compatible");
    EXPECT_EQ(entry(db, "S3 ViRGE/GX2 (generic)"), "S3 ViRGE/GX2 (generic)|ViRGE/GX2|S3V||||"
                                                   "   # Option \"xaa_benchmark\"\n|");
    EXPECT_EQ(entry(db, "S3 Trio64 (generic)"),
              "S3 Trio64 (generic)|S3 Trio64|S3|s3_trio64|s3_trio64||" + s3Note + "|NOCLOCKPROBE");
    EXPECT_EQ(entry(db, "Cirrus Logic GD5446 (generic)"),
              "Cirrus Logic GD5446 (generic)|CL-GD5446|SVGA||||   # Option \"linear\"\n   # MemBase 0x04000000\n" +
                  cirrusNote + "|");
    EXPECT_EQ(entry(db, "Unsupported VGA compatible"), "Unsupported VGA compatible|generic|VGA16|||||UNSUPPORTED");
}

} // namespace
