// xkb_load and the components of a description on Xorg with the dummy
// video driver.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "xcwtest.h"
#include "xkbtest.h"

namespace {

// The keysyms of one keycode as a client connecting afresh sees them
// (group 1, levels 1 and 2).
std::string keysymsOf(int keycode)
{
    Display *d = XOpenDisplay(xcwtest::fixtureDisplay().c_str());
    if (!d)
        return "no display";
    int perKeycode = 0;
    KeySym *syms = XGetKeyboardMapping(d, static_cast<KeyCode>(keycode), 1, &perKeycode);
    std::string text;
    for (int i = 0; i < 2 && i < perKeycode; i++)
        text += std::string(i ? " " : "") + (syms[i] != NoSymbol ? XKeysymToString(syms[i]) : "NoSymbol");
    XFree(syms);
    XCloseDisplay(d);
    return text;
}

// The server's own keymap first: its atoms, and the geometry's own name.
// Then the de(nodeadkeys) keymap, which puts z where the us one has y
// (keycode 29): with "noload" the server only builds it, with "load" it
// takes it. The first keymap goes back in at the end (under names of the
// form the rules give, so the first check holds only before it).
TEST(XkbOnXorg, ComponentsAndLoad)
{
    const std::string rules = "/usr/share/X11/xkb/rules/base";
    EXPECT_EQ(xkbtest::evalInChild("xkb_components [xkb_read from_server]"),
              "xfree86_aliases(qwerty) complete complete pc_us_inet(pc105) pc(pc105)");
    ASSERT_EQ(keysymsOf(29), "y Y");
    std::string load = "eval xkb_load [xkb_resolvecomponents " + rules + " pc105 de nodeadkeys {}]";
    EXPECT_EQ(xkbtest::evalInChild(load + " noload"), "xkb1");
    EXPECT_EQ(keysymsOf(29), "y Y");
    EXPECT_EQ(xkbtest::evalInChild("set k [" + load + " load]\nlist $k [lindex [xkb_components $k] 3]"),
              "xkb1 pc+de(nodeadkeys)+inet(pc105)");
    EXPECT_EQ(keysymsOf(29), "z Z");
    EXPECT_EQ(xkbtest::evalInChild(load + " LOAD"),
              "error: Usage: xkb_load <keymap_pat> <keycodes_pat> <compat_pat> <types_pat> <symbols_pat> "
              "<geometry_pat> [load|noload]");
    EXPECT_EQ(xkbtest::evalInChild("xkb_load {} xfree86 complete complete pc+nosuchlayout pc(pc105) load"),
              "error: Load failed");
    EXPECT_EQ(keysymsOf(29), "z Z");
    EXPECT_EQ(xkbtest::evalInChild("eval xkb_load [xkb_resolvecomponents " + rules + " pc105 us {} {}] load"), "xkb1");
    EXPECT_EQ(keysymsOf(29), "y Y");
}

} // namespace
