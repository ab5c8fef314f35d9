// The server's road through the test driver: the order of the driver's
// hooks from start to a second generation, the console's VT round trip, no
// hook while the VT is away, Sync before every CPU access and before
// EnterLeaveVT, SwitchMode and CloseScreen, and the requests that reach the
// driver (modes, frame, blanking, DPMS, direct access).
#include <gtest/gtest.h>

#include "scenerun.h"

using kxscenetest::findCall;
using kxscenetest::runScene;
using kxscenetest::SceneResult;
using kxscenetest::SceneSettings;

namespace {

SceneSettings defaults()
{
    SceneSettings s;
    s.env = {{"KXTESTDRV_SEED", "3"}};
    return s;
}

std::string callList(const SceneResult &r)
{
    std::string all;
    for (const std::string &c : r.calls)
        all += "  " + c.substr(0, 80) + "\n";
    return all;
}

// The calls, in order, each found after the one before.
void expectInOrder(const SceneResult &r, const std::vector<std::string> &expected)
{
    int at = 0;
    for (const std::string &e : expected) {
        int found = findCall(r, e, at);
        ASSERT_GE(found, 0) << "\"" << e << "\" after call " << at << " in\n" << callList(r);
        at = found + 1;
    }
}

const char *roadScene = R"(fill copy 0xff 1 0 0 10 10
mode next
frame 100 100
mode prev
blank
unblank
dpms 1
dpms 3
dpms 0
vt leave
fill copy 0xff 2 0 0 20 20
copy copy 0xff 0 0 20 20 30 30
dump away
vt enter
dump back
dga on
fill copy 0xff 3 0 0 5 5
dga off
reset
fill copy 0xff 4 0 0 5 5
)";

TEST(XServerRoad, HooksRunInTheServersOrderAndNeverWhileAway)
{
    SceneResult r = runScene(roadScene, defaults());
    ASSERT_EQ(r.status, 0) << r.err;
    expectInOrder(r, {"PrintIdent", "Probe", "console VT_ACTIVATE 7", "console KDSETMODE tty7 graphics",
                      "Init generation=1", "SubsequentFillRectSolid 0 0 10 10",
                      "Sync", "SwitchMode 160x120", "AdjustFrame 0 0",
                      "AdjustFrame 40 30", // the frame stays inside the 200x150 virtual screen
                      "Sync", "SwitchMode 200x150", "AdjustFrame 0 0",
                      "SaveScreen 0", "SaveScreen 1", "DPMSSet 1", "DPMSSet 3", "DPMSSet 0",
                      // The VT round trip through the kernel's process-controlled switching.
                      "console VT_ACTIVATE 1", "console release signal 10 to tty7", "Sync", "EnterLeaveVT leave",
                      "console VT_RELDISP tty7 1", "console switch tty7 -> tty1", "console VT_ACTIVATE 7",
                      "console switch tty1 -> tty7", "console acquire signal 10 to tty7",
                      "console VT_RELDISP tty7 ackacq", "EnterLeaveVT enter",
                      "Sync", "EnterLeaveVT leave dga", "EnterLeaveVT enter dga", // no VT switch
                      // The reset, and generation 2 on the same VT.
                      "Sync", "CloseScreen", "EnterLeaveVT leave exiting", "console VT_ACTIVATE 7",
                      "EnterLeaveVT enter resetting", "Init generation=2", "SubsequentFillRectSolid 0 0 5 5",
                      "Sync", "CloseScreen", "console KDSETMODE tty7 text", "console VT_ACTIVATE 1"});
    // Direct access asks the console for nothing.
    int dgaLeave = findCall(r, "EnterLeaveVT leave dga");
    EXPECT_EQ(findCall(r, "console", dgaLeave), findCall(r, "console VT_ACTIVATE 7", dgaLeave));
    // Sync right before each VT leave, mode switch and close.
    for (size_t i = 0; i < r.calls.size(); i++) {
        const std::string &c = r.calls[i];
        bool switchOnItsOwn = c.rfind("SwitchMode", 0) == 0 && r.calls[i - 1].rfind("Init", 0) != 0;
        bool leave = c == "EnterLeaveVT leave" || c == "EnterLeaveVT leave dga";
        bool needsSync = leave || switchOnItsOwn || c == "CloseScreen";
        if (needsSync) {
            EXPECT_EQ(r.calls[i - 1], "Sync") << "before " << c << " (call " << i << ")";
        }
    }
    for (const std::string &c : r.calls) {
        EXPECT_EQ(c.find("HOOK WHILE AWAY"), std::string::npos) << c;
        EXPECT_EQ(c.find("UNSYNCED"), std::string::npos) << c;
    }
    EXPECT_EQ(r.err.find("without Sync"), std::string::npos) << r.err;
    // While away and during direct access nothing reached the hooks.
    int leave = findCall(r, "console VT_ACTIVATE 1"), enter = findCall(r, "console VT_RELDISP tty7 ackacq");
    int dgaOn = findCall(r, "EnterLeaveVT leave dga"), dgaOff = findCall(r, "EnterLeaveVT enter dga");
    ASSERT_GT(dgaOff, dgaOn);
    for (int i = leave; i < enter; i++)
        EXPECT_NE(r.calls[size_t(i)].rfind("Subsequent", 0), 0u) << r.calls[size_t(i)];
    for (int i = dgaOn; i < dgaOff; i++)
        EXPECT_NE(r.calls[size_t(i)].rfind("Subsequent", 0), 0u) << r.calls[size_t(i)];
    // Drawing while away went into the copy the driver keeps, and came back.
    const std::vector<uint8_t> &away = r.dumps["away"], &back = r.dumps["back"];
    ASSERT_EQ(away.size(), size_t(200 * 150));
    EXPECT_EQ(away[0], 2);
    EXPECT_EQ(away[size_t(35 * 200 + 35)], 2) << "the copy while away";
    EXPECT_EQ(back, away);
}

// What the hooks cannot take goes to software: a plane mask the GC flags
// say they ignore, a line that leaves the screen.
TEST(XServerRoad, RequestsTheHooksCannotTakeAreDrawnInSoftware)
{
    SceneResult r = runScene("fill copy 0xff 5 0 0 4 4\nfill copy 0x0f 6 10 10 4 4\n"
                             "copy copy 0xff 0 0 4 4 20 20\ncopy copy 0x0f 0 0 4 4 30 30\n"
                             "line copy 0xff 7 1 1 50 40\nline copy 0xff 7 -5 1 50 40\n"
                             "line copy 0x0f 7 1 2 50 41\n",
                             defaults());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GE(findCall(r, "SubsequentFillRectSolid 0 0 4 4"), 0) << callList(r);
    EXPECT_LT(findCall(r, "SubsequentFillRectSolid 10 10"), 0) << callList(r);
    EXPECT_GE(findCall(r, "SubsequentScreenToScreenCopy 0 0 20 20 4 4"), 0) << callList(r);
    EXPECT_LT(findCall(r, "SubsequentScreenToScreenCopy 0 0 30 30"), 0) << callList(r);
    EXPECT_EQ(kxscenetest::callsStarting(r, "SubsequentTwoPointLine"),
              std::vector<std::string>{"SubsequentTwoPointLine 1 1 50 40 0"});
}

TEST(XServerRoad, ProbeOnlyStopsAfterTheProbe)
{
    SceneSettings s = defaults();
    s.args = "-probeonly";
    SceneResult r = runScene("fill copy 0xff 1 0 0 10 10\n", s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(findCall(r, "Probe"), 0) << callList(r);
    EXPECT_LT(findCall(r, "Init"), 0) << callList(r);
    EXPECT_LT(findCall(r, "console"), 0) << "no console taken:\n" << callList(r);
}

TEST(XServerRoad, ABadSceneLineIsReportedWithItsNumber)
{
    SceneResult r = runScene("fill copy 0xff 1 0 0 10 10\nfrobnicate 3\n", defaults());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("scene: line 2: unknown request \"frobnicate\""), std::string::npos) << r.err;
    EXPECT_GE(findCall(r, "console KDSETMODE tty7 text"), 0) << "the server still closes";
}

} // namespace
