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
// screenshot as png and types Return into it.
void answerWindow(const std::string &display, const std::string &title, const std::string &png)
{
    Display *d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr) << display;
    Window w = xcwtest::waitForWindow(d, title);
    ASSERT_NE(w, None) << "no window \"" << title << "\" on " << display;
    EXPECT_EQ(xcwtest::windowClass(d, w), "xconfwiz Xconfwiz");
    // The window is drawn once Tk is idle; a user would see it so.
    XSync(d, False);
    usleep(300000);
    EXPECT_TRUE(xcwtest::screenshot(d, w, xcwtest::outputDir() + "/" + png)) << png;
    ASSERT_TRUE(xcwtest::waitForFocus(d, w)) << title;
    xcwtest::typeKey(d, w, "Return");
    XCloseDisplay(d);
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

// The display a phase started its server on, from its message.
std::string startedDisplay(BackgroundRun &run)
{
    std::string line;
    const std::string started = "xconfwiz: X server Xvfb (process ";
    while (run.readLine(line))
        if (line.compare(0, started.size(), started) == 0)
            return line.substr(line.rfind(' ') + 1);
    return "";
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
    std::string first = startedDisplay(run);
    ASSERT_NE(first, "");
    answerWindow(first, "xconfwiz: video card", "video-card-own-server.png");
    std::string second = startedDisplay(run);
    ASSERT_NE(second, "");
    answerWindow(second, "xconfwiz: summary", "summary-own-server.png");
    EXPECT_EQ(run.rest(), "xconfwiz: card " + firstCard + "\n");
    EXPECT_EQ(run.wait(), 0) << run.errors();
    for (const std::string &d : {first, second})
        EXPECT_NE(access(("/tmp/.X11-unix/X" + d.substr(1)).c_str(), F_OK), 0) << d << " still has its socket";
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
