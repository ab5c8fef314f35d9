// The xkb_ commands on the Xvfb test server: the registry and its names,
// the component names of a description, the rules files and the rules
// property of the root window.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "xcwtest.h"
#include "xkbtest.h"

namespace {

// The path is without a suffix: readLst gets it with ".lst" added, while the commands take it as
// it stands.
const char rules[] = "/usr/share/X11/xkb/rules/base";

TEST(XkbCommands, UsageTexts)
{
    // Most cases have too few or too many words. The one with LOAD has a permitted number but a
    // last word in the wrong case, which must be refused as well.
    const struct {
        const char *command, *usage;
    } cases[] = {
        {"xkb_read", "Usage: xkb_read from_server|<filename>"},
        {"xkb_read from_server x", "Usage: xkb_read from_server|<filename>"},
        {"xkb_load a b c d e", "Usage: xkb_load <keymap_pat> <keycodes_pat> <compat_pat> <types_pat> <symbols_pat> "
                               "<geometry_pat> [load|noload]"},
        {"xkb_load a b c d e f LOAD", "Usage: xkb_load <keymap_pat> <keycodes_pat> <compat_pat> <types_pat> "
                                      "<symbols_pat> <geometry_pat> [load|noload]"},
        {"xkb_load a b c d e f load x", "Usage: xkb_load <keymap_pat> <keycodes_pat> <compat_pat> <types_pat> "
                                        "<symbols_pat> <geometry_pat> [load|noload]"},
        {"xkb_free", "Usage: xkb_free <keyboard>"},
        {"xkb_components a b", "Usage: xkb_components <keyboard>"},
        {"xkb_listcomponents a b c d e", "Usage: xkb_listcomponents <keymap_pat> <keycodes_pat> <compat_pat> "
                                         "<types_pat> <symbols_pat> <geometry_pat>"},
        {"xkb_resolvecomponents a b c d", "Usage: xkb_resolvecomponents <rulesfile> <model> <layout> <variant> "
                                          "<options>"},
        {"xkb_listrules", "Usage: xkb_listrules <rulesfilename>"},
        {"xkb_getrulesprop x", "Usage: xkb_getrulesprop"},
        {"xkb_setrulesprop a b c d", "Usage: xkb_setrulesprop <rulesfile> <model> <layout> <variant> <options>"},
    };
    std::string script, expected;
    for (const auto &c : cases) {
        // catch gives 1 for an error and leaves the message in m. list puts braces around a
        // message with blanks, so each case prints one line such as 1 {Usage: xkb_free
        // <keyboard>}. One script runs all the cases, and a differing line shows which one failed.
        script += "puts [list [catch {" + std::string(c.command) + "} m] $m]\n";
        expected += "1 {" + std::string(c.usage) + "}\n";
    }
    EXPECT_EQ(xkbtest::evalInChild(script), expected);
}

// Names are never made twice; a freed name is unknown from then on, to
// every command that takes one.
TEST(XkbCommands, RegistryNames)
{
    // The script collects results in one list: two reads give xkb1 and xkb2, the free adds an
    // empty word, and the next read gives xkb3 although xkb1 is free again. Tcl substitutes words
    // from left to right, so catch has set m before $m is read. The final 5 shows that freeing
    // xkb1 left xkb2 intact.
    EXPECT_EQ(xkbtest::evalInChild("set r [xkb_read from_server]\n"
                                   "lappend r [xkb_read from_server]\n"
                                   "lappend r [xkb_free xkb1]\n"
                                   "lappend r [xkb_read from_server]\n"
                                   "lappend r [catch {xkb_components xkb1} m] $m\n"
                                   "lappend r [catch {xkb_free xkb1} m] $m\n"
                                   "lappend r [catch {xkb_components nokbd} m] $m\n"
                                   "lappend r [llength [xkb_components xkb2]]\n"),
              "xkb1 xkb2 {} xkb3 1 {No keyboard named \"xkb1\"} 1 {No keyboard named \"xkb1\"} "
              "1 {No keyboard named \"nokbd\"} 5");
}

TEST(XkbCommands, ReadAndComponents)
{
    // The server's atoms as they are; the geometry's own name, the names
    // field being empty.
    EXPECT_EQ(xkbtest::evalInChild("xkb_components [xkb_read from_server]"),
              "evdev_aliases(qwerty) complete complete pc_us_inet(evdev) pc(pc105)");
    // The file need not exist, as the command refuses every name but from_server. An uncaught Tcl
    // error comes back as text that begins with "error: ".
    EXPECT_EQ(xkbtest::evalInChild("xkb_read /tmp/keymap.xkb"), "error: Reading from a file is not currently supported");
}

// Today's servers list no components, even for "*": six empty lists.
TEST(XkbCommands, ListComponentsFromServer)
{
    // The patterns go in the order keymap, keycodes, compat, types, symbols, geometry, so the star
    // asks for all keycodes.
    EXPECT_EQ(xkbtest::evalInChild("xkb_listcomponents {} * {} {} {} {}"), "{} {} {} {} {} {}");
}

// The five include names of setxkbmap -print, in the order keycodes,
// types, compat, symbols, geometry.
std::vector<std::string> setxkbmapIncludes(const std::string &arguments)
{
    // With -print setxkbmap writes the keymap it would use and leaves the server's alone. The
    // check is an EXPECT because ASSERT needs a function returning void; after a failure the
    // caller's count of names stops the test.
    kxtest::ChildRun r = kxtest::runProgram("setxkbmap -display " + xcwtest::fixtureDisplay() + " -print " + arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        size_t open = line.find("include \"");
        if (open == std::string::npos)
            continue;
        // Skips the nine characters of include and its opening quote, so the name runs up to the
        // closing quote. Lines without an include, such as the outer braces, were passed over.
        open += 9;
        names.push_back(line.substr(open, line.find('"', open) - open));
    }
    return names;
}

TEST(XkbCommands, ResolveComponentsAsSetxkbmap)
{
    // The cases cover empty words, two layouts where only the second has a variant
    // (",nodeadkeys"), and two options at once. The expected names come from setxkbmap and not
    // from fixed text, so they follow the rules files installed on the machine.
    const struct {
        const char *model, *layout, *variant, *options;
    } cases[] = {
        {"pc105", "de", "nodeadkeys", ""},
        {"pc105", "us", "", ""},
        {"pc104", "us,de", ",nodeadkeys", "ctrl:nocaps"},
        {"pc105", "fr", "", "grp:alt_shift_toggle,compose:ralt"},
        {"pc86", "gb", "extd", "caps:escape"},
    };
    for (const auto &c : cases) {
        std::string arguments = std::string("-rules base -model ") + c.model + " -layout " + c.layout;
        // An empty variant or option is left out of the command line, where it would vanish and
        // make setxkbmap take the next word as its value.
        if (*c.variant)
            arguments += std::string(" -variant ") + c.variant;
        if (*c.options)
            arguments += std::string(" -option ") + c.options;
        std::vector<std::string> want = setxkbmapIncludes(arguments);
        // Guards the indexing below. The command lists compat before types while setxkbmap prints
        // types first, so want[2] goes ahead of want[1], after an empty keymap.
        ASSERT_EQ(want.size(), 5u) << arguments;
        // keymap, keycodes, compat, types, symbols, geometry
        std::string expected = "{} " + want[0] + " " + want[2] + " " + want[1] + " " + want[3] + " " + want[4];
        // The braces keep an empty value as a word of its own; without them the command would get
        // too few arguments and answer with its usage text.
        EXPECT_EQ(xkbtest::evalInChild(std::string("xkb_resolvecomponents ") + rules + " " + c.model + " {" +
                                       c.layout + "} {" + c.variant + "} {" + c.options + "}"),
                  expected)
            << arguments;
    }
    EXPECT_EQ(xkbtest::evalInChild("xkb_resolvecomponents /nonexistent/rules pc105 us {} {}"),
              "error: Can't open rules file");
    // This file can be opened but holds no rules that match, so the result is six empty names and
    // no error, unlike the missing file above.
    EXPECT_EQ(xkbtest::evalInChild("xkb_resolvecomponents /etc/passwd pc105 us {} {}"),
              "{} {} {} {} {} {}");
}

// The four sections of the descriptions file, each a list of names and
// one of descriptions, in the file's order. A description is read as the
// rules library reads it: a backslash quotes the next character, a run of
// blanks is one blank.
struct Descriptions {
    // The index is the section: 0 models, 1 layouts, 2 variants, 3 options. Entry i of names and
    // entry i of texts belong to the same line.
    std::vector<std::string> names[4], texts[4];
};

Descriptions readLst(const std::string &path)
{
    Descriptions d;
    std::ifstream file(path);
    int section = -1;
    const char *const headers[4] = {"! model", "! layout", "! variant", "! option"};
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("!", 0) == 0) {
            // Reset before the headers are compared, so the lines of an unknown section are
            // skipped and not added to the one before.
            section = -1;
            for (int i = 0; i < 4; i++)
                if (line.rfind(headers[i], 0) == 0)
                    section = i;
            continue;
        }
        size_t start = line.find_first_not_of(" \t");
        if (section < 0 || start == std::string::npos)
            continue;
        size_t end = line.find_first_of(" \t", start);
        // A line with a name alone has end at npos; the length is then larger than what is left
        // and substr stops at the end of the line.
        d.names[section].push_back(line.substr(start, end - start));
        // Without a description text is npos, the loop does not run and an empty string is stored,
        // which keeps names and texts equally long.
        size_t text = end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", end);
        std::string read;
        // The backslash branch comes first, so a quoted blank is kept even after another blank,
        // while unquoted blanks after a blank are dropped. A backslash at the very end of the line
        // stands for itself.
        for (size_t i = text; i != std::string::npos && i < line.size(); i++) {
            if (line[i] == '\\' && i + 1 < line.size())
                i++;
            else if ((line[i] == ' ' || line[i] == '\t') && !read.empty() && read.back() == ' ')
                continue;
            read += line[i] == '\t' ? ' ' : line[i];
        }
        d.texts[section].push_back(read);
    }
    return d;
}

TEST(XkbCommands, ListRulesAsTheDescriptionsFile)
{
    Descriptions want = readLst(std::string(rules) + ".lst");
    // There must be more than 400 variants, or the limit of 400 entries checked below would not be
    // put to the test.
    ASSERT_GT(want.names[2].size(), 400u) << "variants: the file's own count";
    std::string out = xkbtest::inChild([](Tcl_Interp *interp) {
        std::string r = xkbtest::eval(interp, std::string("xkb_listrules ") + rules);
        // One element per line: list, then its entries, separated by newlines.
        Tcl_Obj *lists = Tcl_GetObjResult(interp);
        // A reference of its own keeps the result alive while it is taken apart, whatever becomes
        // of the interpreter's result. The elements are only borrowed from it and need none.
        Tcl_IncrRefCount(lists);
        int count = 0;
        Tcl_ListObjLength(interp, lists, &count);
        // The counts printed ahead of the entries let the parent split the output again. This
        // relies on no entry holding a newline, which holds for texts taken from single lines.
        printf("%d\n", count);
        for (int i = 0; i < count; i++) {
            Tcl_Obj *list;
            Tcl_ListObjIndex(interp, lists, i, &list);
            int n = 0;
            Tcl_ListObjLength(interp, list, &n);
            printf("%d\n", n);
            for (int j = 0; j < n; j++) {
                Tcl_Obj *e;
                Tcl_ListObjIndex(interp, list, j, &e);
                printf("%s\n", Tcl_GetString(e));
            }
        }
        Tcl_DecrRefCount(lists);
        // An unknown rules file gives an empty result and not an error; the brackets make the
        // emptiness visible in the output.
        printf("unknown:[%s]\n", xkbtest::eval(interp, "xkb_listrules /nonexistent/rules").c_str());
    });
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(line, "8") << out.substr(0, 200);
    for (int i = 0; i < 8; i++) {
        // Names and descriptions alternate: list 4 holds the variant names and list 5 their
        // descriptions, both from index 2.
        const std::vector<std::string> &expected = i % 2 ? want.texts[i / 2] : want.names[i / 2];
        std::getline(lines, line);
        size_t n = std::stoul(line);
        EXPECT_EQ(n, std::min<size_t>(expected.size(), 400)) << "list " << i;
        // Reads as many lines as the child announced, even beyond the expected ones, so that the
        // next list's count is found in its place.
        for (size_t j = 0; j < n; j++) {
            std::getline(lines, line);
            if (j < expected.size()) {
                EXPECT_EQ(line, expected[j]) << "list " << i << " entry " << j;
            }
        }
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "unknown:[]");
}

std::string rulesProperty()
{
    // xprop reads the property independently of the commands under test, so a mistake shared by
    // setting and getting would still show.
    kxtest::ChildRun r = kxtest::runProgram("xprop -display " + xcwtest::fixtureDisplay() + " -root _XKB_RULES_NAMES");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(XkbCommands, RulesProperty)
{
    // Kept in two forms: the xprop text to compare with at the end, and the words to set the
    // property again. The property lives in the server and so outlasts the child that sets it.
    std::string before = rulesProperty(), beforeWords = xkbtest::evalInChild("xkb_getrulesprop");
    // Ends the test before anything is changed, as an error text could not be put back as the old
    // value.
    ASSERT_EQ(beforeWords.rfind("error", 0), std::string::npos) << beforeWords;
    // Only the last part of the rules path is stored, so the full path is read back as base.
    EXPECT_EQ(xkbtest::evalInChild("xkb_setrulesprop /usr/share/X11/xkb/rules/base pc105 de nodeadkeys ctrl:nocaps\n"
                                   "xkb_getrulesprop"),
              "base pc105 de nodeadkeys ctrl:nocaps");
    EXPECT_EQ(rulesProperty(), "_XKB_RULES_NAMES(STRING) = \"base\", \"pc105\", \"de\", \"nodeadkeys\", \"ctrl:nocaps\"\n");
    // A word without "/" is stored whole; empty words stand for none.
    EXPECT_EQ(xkbtest::evalInChild("xkb_setrulesprop evdev pc104 us {} {}\nxkb_getrulesprop"), "evdev pc104 us {} {}");
    EXPECT_EQ(rulesProperty(), "_XKB_RULES_NAMES(STRING) = \"evdev\", \"pc104\", \"us\", \"\", \"\"\n");
    // The server's own value back for the tests that follow.
    xkbtest::evalInChild("xkb_setrulesprop " + beforeWords + "; update");
    EXPECT_EQ(rulesProperty(), before);
}

} // namespace
