// The text console library on a real kernel and QEMU's VGA, run inside a
// guest: the console taken as the conformance test takes it (opened and
// saved, so that the kernel stops drawing), a screen drawn in each built-in
// text mode with a DAC of its own, then the console given back. The runner
// takes a screenshot of each screen and of the console before and after,
// which the host compares afterwards.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "conio.h"
#include "pmconsole.h"
#include "screenshot_request.h"
#include "textconsole_picture.h"

namespace {

// Standard input and output on the guest's first VT for as long as it
// lives: the console the library takes, and the terminal its cursor moves
// go to (not the results on the serial line).
class OnFirstVt {
public:
    OnFirstVt()
    {
        fflush(stdout);
        vt_ = open("/dev/tty1", O_RDWR);
        savedIn_ = dup(0);
        savedOut_ = dup(1);
        if (vt_ >= 0) {
            dup2(vt_, 0);
            dup2(vt_, 1);
        }
    }
    ~OnFirstVt()
    {
        fflush(stdout);
        dup2(savedIn_, 0);
        dup2(savedOut_, 1);
        close(savedIn_);
        close(savedOut_);
        if (vt_ >= 0)
            close(vt_);
    }
    bool open_() const { return vt_ >= 0; }
    // Writes straight to the VT.
    void write(const std::string &s) const { (void)!::write(vt_, s.data(), s.size()); }

private:
    int vt_ = -1, savedIn_ = -1, savedOut_ = -1;
};

} // namespace

TEST(TextConsoleGuest, EachModeDrawnAndTheConsoleGivenBack)
{
    PM_init();
    std::string failures;
    {
        OnFirstVt vt;
        ASSERT_TRUE(vt.open_()) << "open /dev/tty1: " << strerror(errno);
        // The console as found: some text, the kernel's cursor hidden so
        // that no blink is in the pictures.
        vt.write("\033[H\033[2J\033[?25l\033[1;33mThe console before the text console library\033[0m\r\n"
                 "\033[44;37m white on blue \033[0m and back\r\n");
        if (!kxguest::screenshot("console_before"))
            failures += "screenshot console_before\n";
        int console = PM_consoleOpen();
        PM_consoleState *state = static_cast<PM_consoleState *>(calloc(1, PM_consoleStateSize()));
        PM_consoleSave(state, console);
        kxguest::loadTextDac();
        for (const kxguest::TextMode &m : kxguest::textModes()) {
            m.set();
            kxguest::drawTextPicture(m);
            if (TXT_screenHeight() != m.rows)
                failures += std::string(m.name) + ": TXT_screenHeight " + std::to_string(TXT_screenHeight()) + "\n";
            if (!kxguest::screenshot(m.name))
                failures += std::string("screenshot ") + m.name + "\n";
        }
        TXT_restore();
        PM_consoleRestore(state, console);
        PM_consoleClose(console);
        free(state);
        if (!kxguest::screenshot("console_after"))
            failures += "screenshot console_after\n";
    }
    EXPECT_EQ(failures, "");
}
