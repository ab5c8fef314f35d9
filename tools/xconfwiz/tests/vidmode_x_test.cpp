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
                     "show xf86vid_switchtomode\nshow xf86vid_addmodeline 1 2 3\n");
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
                     "1:Usage: xf86vid_addmodeline <new_mode> [<after_mode>]\n");
}

} // namespace
