// The scene runner: requests, one a line, run against the screen of a server
// that the framework's steps have started (see README, "X server framework").
//
//   fill ROP PM FG X Y W H          tile ROP PM X Y W H P0..P63
//   stipple ROP PM FG BG X Y W H R0..R7   (BG -1: transparent)
//   origin X Y                      copy ROP PM SX SY W H DX DY
//   line ROP PM FG X1 Y1 X2 Y2      poly ROP PM FG X1 Y1 X2 Y2 ...
//   colors PIXEL R G B ...          cursor W H XHOT YHOT FR FG FB BR BG BB SOURCE MASK | cursor none
//   pointer X Y
//   mode next|prev   frame X Y   blank   unblank   dpms N
//   vt leave|enter   dga on|off  reset
//   dump FILE        png FILE
//
// ROPs are 0-15 or GX names; numbers take 0x; SOURCE and MASK are hex
// bytes, rows of (W + 7) / 8 bytes, bit 7 leftmost. '#' starts a comment.
#ifndef KESTRIX_TEST_XSERVER_SCENE_H
#define KESTRIX_TEST_XSERVER_SCENE_H

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace kxscene {

struct Runner {
    int argc = 0;
    char **argv = nullptr; // handed to a new server generation at "reset"
    // Writes an image of the scan-out; false when it cannot.
    std::function<bool(const std::string &path)> png;
};

// Runs every request; on a bad line writes "scene: line N: ..." to stderr
// and returns 2. 0 when all ran.
int runScene(std::istream &in, const Runner &runner);

// A scene program's run: starts the server with args (args[0] the
// program, NULL-terminated), runs one generation and the scene of path
// ("-": standard input) with png, then closes the server. 1 when the server
// does not start, 0 after -probeonly, 2 when the scene cannot be read, else
// runScene's result.
int runServerScene(const std::string &path, std::vector<char *> args,
                   std::function<bool(const std::string &path)> png);

// Writes the virtual screen (after Sync): virtualX x bytes per pixel a line.
bool dumpScreen(const std::string &path);

} // namespace kxscene

#endif
