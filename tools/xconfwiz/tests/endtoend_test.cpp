// The README's command with the shipped script library: a user picks the
// first card with Return, accepts the summary with Return, and the program
// prints the card. Screenshots of both windows go to
// build/tests/xconfwiz/out/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "xcwtest.h"

namespace {

using xcwtest::BackgroundRun;

const std::string firstCard = "Cirrus Logic GD5434 (generic)";

std::string readmeCommand(const std::string &display)
{
    return std::string(display.empty() ? "env -u DISPLAY " : "env DISPLAY=" + display + " ") + xcwtest::x11r6Run +
           " " + xcwtest::builtX11R6 + " env XWINHOME=/usr/X11R6 " + xcwtest::program;
}

// Waits for the window titled title on display, checks its class, saves a
// screenshot as png and types Return into it. The typing runs in a child
// process: the program may stop the server the moment it has the key, and
// the child's connection goes with it.
void answerWindow(const std::string &display, const std::string &title, const std::string &png)
{
    kxtest::ChildRun run = kxtest::runInChild([&] {
        Display *d = XOpenDisplay(display.c_str());
        if (!d)
            return;
        Window w = xcwtest::waitForWindow(d, title);
        if (w == None)
            return;
        printf("class %s\n", xcwtest::windowClass(d, w).c_str());
        // The window is drawn once Tk is idle; a user would see it so.
        XSync(d, False);
        usleep(300000);
        printf("screenshot %d\n", xcwtest::screenshot(d, w, xcwtest::outputDir() + "/" + png));
        printf("focus %d\n", xcwtest::waitForFocus(d, w));
        fflush(stdout);
        xcwtest::typeClosingKey(d, w, "Return");
        XCloseDisplay(d);
    });
    EXPECT_EQ(run.out, "class xconfwiz Xconfwiz\nscreenshot 1\nfocus 1\n") << "window \"" << title << "\" on "
                                                                           << display << "\n" << run.err;
}

// Waits for the window titled title and types the keys into it.
void typeInto(const std::string &display, const std::string &title, std::initializer_list<const char *> keys)
{
    Display *d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr) << display;
    Window w = xcwtest::waitForWindow(d, title);
    ASSERT_NE(w, None) << "no window \"" << title << "\" on " << display;
    ASSERT_TRUE(xcwtest::waitForFocus(d, w)) << title;
    for (const char *key : keys)
        xcwtest::typeKey(d, w, key);
    XCloseDisplay(d);
}

// The display and process number of the server a phase started, from its
// message.
struct StartedServer {
    std::string display, pid;
};

StartedServer startedServer(BackgroundRun &run)
{
    std::string line;
    const std::string started = "xconfwiz: X server Xvfb (process ";
    while (run.readLine(line))
        if (line.compare(0, started.size(), started) == 0)
            return {line.substr(line.rfind(' ') + 1), line.substr(started.size(), line.find(')') - started.size())};
    return {};
}

TEST(EndToEnd, OnTheTestServer)
{
    std::string display = xcwtest::fixtureDisplay();
    BackgroundRun run(readmeCommand(display));
    answerWindow(display, "xconfwiz: video card", "video-card.png");
    answerWindow(display, "xconfwiz: summary", "summary.png");
    EXPECT_EQ(run.rest(), "xconfwiz: card " + firstCard + "\n");
    EXPECT_EQ(run.wait(), 0) << run.errors();
    EXPECT_EQ(run.errors(), "");
}

// Without DISPLAY each pass starts an Xvfb of its own and stops it.
TEST(EndToEnd, WithoutADisplay)
{
    BackgroundRun run(readmeCommand(""));
    StartedServer first = startedServer(run);
    ASSERT_NE(first.display, "");
    answerWindow(first.display, "xconfwiz: video card", "video-card-own-server.png");
    StartedServer second = startedServer(run);
    ASSERT_NE(second.display, "");
    answerWindow(second.display, "xconfwiz: summary", "summary-own-server.png");
    EXPECT_EQ(run.rest(), "xconfwiz: card " + firstCard + "\n");
    EXPECT_EQ(run.wait(), 0) << run.errors();
    for (const StartedServer &s : {first, second})
        EXPECT_TRUE(xcwtest::waitForServerGone(s.pid, s.display)) << s.pid << " on " << s.display;
}

} // namespace

namespace {

// The keys a user moves with: Tab takes the focus from the list to the
// Quit button, Right to the Next button beside it (space presses the
// button that has the focus). In the summary Left reaches Back, which goes
// back to the card list in a further process, where Down selects the
// second card.
TEST(EndToEnd, FocusKeysAndBack)
{
    std::string display = xcwtest::fixtureDisplay();
    BackgroundRun run(readmeCommand(display));
    typeInto(display, "xconfwiz: video card", {"Tab", "Right", "space"});
    typeInto(display, "xconfwiz: summary", {"Left", "space"});
    typeInto(display, "xconfwiz: video card", {"Down", "Return"});
    answerWindow(display, "xconfwiz: summary", "summary-second-card.png");
    EXPECT_EQ(run.rest(), "xconfwiz: card Cirrus Logic GD5446 (generic)\n");
    EXPECT_EQ(run.wait(), 0) << run.errors();
}

} // namespace
