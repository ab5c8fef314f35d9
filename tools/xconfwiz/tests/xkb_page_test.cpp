// The keyboard page of the script library, on an Xvfb of its own: Apply
// loads a keymap, which changes the server's component names for every
// later client. Screenshots of the page go to build/tests/xconfwiz/out/.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <string>

#include "xcwtest.h"
#include "xkbtest.h"

namespace {

// The page lists the models and layouts of the rules the server names and
// shows its keyboard; Apply records the choice in the rules property,
// shows the keyboard built for it and frees the one shown before.
TEST(XkbPage, ListsAndApply)
{
    std::string page = std::string(xcwtest::builtX11R6) + "/lib/X11/xconfwiz/keyboard.tcl";
    std::string out = xkbtest::inChild([&](Tcl_Interp *interp) {
        printf("%s\n", xkbtest::eval(interp, "set before [xkb_getrulesprop]\n"
                                             "source " + page + "\n"
                                             "xconfwiz_keyboard_page; update\n"
                                             "list [.keyboard.view cget -keyboard] "
                                             "[.keyboard.lists.model.list get [.keyboard.lists.model.list curselection]] "
                                             "$xconfwiz_keyboard(rules) "
                                             "[expr {[.keyboard.lists.layout.list size] == "
                                             "[llength [lindex [xkb_listrules $xconfwiz_keyboard(rules)] 2]]}]")
                               .c_str());
        xcwtest::screenshot(Tk_Display(Tk_MainWindow(interp)),
                            Tk_WindowId(Tk_NameToWindow(interp, ".keyboard", Tk_MainWindow(interp))),
                            xcwtest::outputDir() + "/keyboard-page.png");
        printf("%s\n", xkbtest::eval(interp, "set m [lsearch -exact $xconfwiz_keyboard(models) pc104]\n"
                                             "set l [lsearch -exact $xconfwiz_keyboard(layouts) de]\n"
                                             ".keyboard.lists.model.list selection clear 0 end\n"
                                             ".keyboard.lists.model.list selection set $m\n"
                                             ".keyboard.lists.layout.list selection clear 0 end\n"
                                             ".keyboard.lists.layout.list selection set $l\n"
                                             ".keyboard.buttons.apply invoke; update\n"
                                             "list [xkb_getrulesprop] [.keyboard.view cget -keyboard] "
                                             "[catch {xkb_components xkb1}] [lindex [xkb_components xkb2] 3]")
                               .c_str());
        printf("%s\n", xkbtest::eval(interp, "eval xkb_setrulesprop $before; destroy .keyboard; update\n"
                                             "catch {xkb_components xkb2}")
                               .c_str());
    });
    EXPECT_EQ(out, "xkb1 {pc105        Generic 105-key PC} /usr/share/X11/xkb/rules/evdev 1\n"
                   "{evdev pc104 de {} {}} xkb2 1 pc+de+inet(evdev)\n"
                   "1\n");
}

// In the program: the card page's Keyboard button (Tab to Quit, Right to
// Next and on to Keyboard) opens the page, which has the focus; Escape
// leaves the page, and Escape on the card page then leaves the program.
TEST(XkbPage, FromTheCardPage)
{
    std::string display = xcwtest::fixtureDisplay();
    xcwtest::BackgroundRun run("env DISPLAY=" + display + " " + xcwtest::x11r6Run + " " + xcwtest::builtX11R6 +
                               " env XWINHOME=/usr/X11R6 " + xcwtest::program);
    Display *d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr) << display;
    Window cards = xcwtest::waitForWindow(d, "xconfwiz: video card");
    ASSERT_NE(cards, None);
    ASSERT_TRUE(xcwtest::waitForFocus(d, cards));
    for (const char *key : {"Tab", "Right", "Right", "space"})
        xcwtest::typeKey(d, cards, key);
    Window page = xcwtest::waitForWindow(d, "xconfwiz: keyboard");
    ASSERT_NE(page, None) << run.errors();
    XSync(d, False);
    usleep(300000);
    EXPECT_TRUE(xcwtest::screenshot(d, page, xcwtest::outputDir() + "/keyboard-page-in-program.png"));
    ASSERT_TRUE(xcwtest::waitForFocus(d, page));
    xcwtest::typeClosingKey(d, page, "Escape");
    ASSERT_TRUE(xcwtest::waitForWindowGone(d, page, 600));
    ASSERT_TRUE(xcwtest::waitForFocus(d, cards));
    xcwtest::typeClosingKey(d, cards, "Escape");
    // A program that stays is killed with the run.
    ASSERT_TRUE(xcwtest::waitForWindowGone(d, cards, 600)) << run.errors();
    XCloseDisplay(d);
    EXPECT_EQ(run.wait(), 0) << run.errors();
}

} // namespace
