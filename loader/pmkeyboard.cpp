// Single keys from the terminal on standard input, read in raw mode (no
// line editing, no echo) that lasts only as long as the read.
#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include "pmhost.h"

namespace {

// A key PM_keyWaiting has read and PM_readKey has not yet returned; 0 is none.
int pmKeptKey = 0;

// What raw mode changes, as it was before.
cc_t pmSavedMin, pmSavedTime;
tcflag_t pmSavedLocalModes;
bool pmRawActive = false;

void pmRawOn(void)
{
    struct termios t;
    pmRawActive = tcgetattr(0, &t) == 0;
    if (!pmRawActive)
        return; // not a terminal: there is nothing to change or give back
    pmSavedMin = t.c_cc[VMIN];
    pmSavedTime = t.c_cc[VTIME];
    pmSavedLocalModes = t.c_lflag & (ICANON | ECHO);
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &t);
}

// Line editing and echo come back as they were, so that a terminal the
// caller had set up itself is left as the caller had it.
void pmRawOff(void)
{
    struct termios t;
    if (!pmRawActive || tcgetattr(0, &t) != 0)
        return;
    t.c_lflag = (t.c_lflag & ~(ICANON | ECHO)) | pmSavedLocalModes;
    t.c_cc[VMIN] = pmSavedMin;
    t.c_cc[VTIME] = pmSavedTime;
    tcsetattr(0, TCSANOW, &t);
    pmRawActive = false;
}

// Keys are character codes, sign-extended: 0x80-0xFF come back negative.
int pmKeyCode(int c) { return static_cast<signed char>(c); }

} // namespace

extern "C" {

KX_MODULE_CALLBACK int32_t PM_keyWaiting(void)
{
    // A key already read stays the next key: reading another would lose it.
    if (pmKeptKey)
        return pmKeptKey;
    int flags = fcntl(0, F_GETFL);
    fcntl(0, F_SETFL, flags | O_NONBLOCK);
    pmRawOn();
    int c = getc(stdin);
    fcntl(0, F_SETFL, flags & ~O_NONBLOCK);
    pmRawOff();
    if (c == EOF) {
        // No key (the non-blocking read failed) or the end of the input;
        // the stream must not keep that as its state for the next read.
        clearerr(stdin);
        return 0;
    }
    pmKeptKey = pmKeyCode(c);
    return pmKeptKey;
}

KX_MODULE_CALLBACK int32_t PM_readKey(void)
{
    if (pmKeptKey) {
        int key = pmKeptKey;
        pmKeptKey = 0;
        return key;
    }
    pmRawOn();
    int c = getc(stdin);
    pmRawOff();
    return pmKeyCode(c);
}

} // extern "C"
