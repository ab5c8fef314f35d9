// The VidMode commands on a server without the extension (the test Xvfb):
// each gives its failure text and nothing reaches standard error.
#include <gtest/gtest.h>

#include <string>

#include "scripttest.h"
#include "xcwtest.h"

namespace {

TEST(VidModeCommands, AServerWithoutTheExtension) {
    std::string display = xcwtest::fixtureDisplay();
    ASSERT_NE(display, "");
    const char mode[] = "{25.175 640 664 760 800 480 491 493 525 -hsync -vsync}";
    kxtest::ChildRun r = xcwtest::runScriptOn(
        display, std::string("show xf86vid_getversion\nshow xf86vid_getbasevals\n"
                             "show xf86vid_addmodeline ") +
                     mode + "\nshow xf86vid_checkmodeline " + mode + "\nshow xf86vid_deletemodeline " + mode +
                     "\nshow xf86vid_getmodeline\nshow xf86vid_getallmodelines\n"
                     "show xf86vid_lockmodeswitch lock\nshow xf86vid_lockmodeswitch unlock\n"
                     "show xf86vid_switchmode next\nshow xf86vid_switchtomode " +
                     mode +
                     "\nshow xf86vid_getmonitor\n"
                     "show xf86vid_getversion x\nshow xf86vid_getallmodelines -displayof\n"
                     "show xf86vid_lockmodeswitch Lock\nshow xf86vid_switchmode Next\n"
                     "show xf86vid_switchtomode\nshow xf86vid_addmodeline 1 2 3\n"
                     "show xf86vid_getbasevals 1\nshow xf86vid_checkmodeline\nshow xf86vid_deletemodeline a b\n"
                     "show xf86vid_getmodeline 1\nshow xf86vid_getmonitor 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "1:Could not query vidmode extension version\n"
                     "1:Unable to query video extension information\n"
                     "1:Unable to add mode line: XFree86-VidModeExtension not available\n"
                     "1:XFree86-VidModeExtension not available\n"
                     "1:XFree86-VidModeExtension not available\n"
                     "1:Unable to get mode line information\n"
                     "1:Unable to get mode line information\n"
                     "1:Unable to lock mode switching: XFree86-VidModeExtension not available\n"
                     "1:Unable to unlock mode switching: XFree86-VidModeExtension not available\n"
                     "1:Unable to switch modes: XFree86-VidModeExtension not available\n"
                     "1:XFree86-VidModeExtension not available\n"
                     "1:Could not get monitor information\n"
                     "1:Usage: xf86vid_getversion\n"
                     "1:Usage: xf86vid_getallmodelines [-displayof <window>]\n"
                     "1:Usage: xf86vid_lockmodeswitch lock|unlock\n"
                     "1:Usage: xf86vid_switchmode previous|next\n"
                     "1:Usage: xf86vid_switchtomode <modeline>\n"
                     "1:Usage: xf86vid_addmodeline <new_mode> [<after_mode>]\n"
                     "1:Usage: xf86vid_getbasevals\n1:Usage: xf86vid_checkmodeline <modeline>\n"
                     "1:Usage: xf86vid_deletemodeline <modeline>\n1:Usage: xf86vid_getmodeline\n"
                     "1:Usage: xf86vid_getmonitor\n");
}

// The video modes page of the script library on the same server: no modes,
// its buttons off, and the texts of what the server lacks.
TEST(VidModeCommands, TheVideoModesPageWithoutTheExtension)
{
    std::string display = xcwtest::fixtureDisplay();
    ASSERT_NE(display, "");
    kxtest::ChildRun r = xcwtest::runScriptOn(display, "source " KX_BUILD_DIR "/X11R6/lib/X11/xconfwiz/modes.tcl\n"
                                                       "xconfwiz_modes_page\n"
                                                       "puts [.modes.list size]\n"
                                                       "puts [.modes.info cget -text]\n"
                                                       "foreach b {prev next try} {\n"
                                                       "    puts [.modes.buttons.$b cget -state]\n"
                                                       "}\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "0\nVideo modes: Unable to get mode line information\n"
                     "Keyboard: not available on this server\nMouse: not available on this server\n"
                     "disabled\ndisabled\ndisabled\n");
}

} // namespace
