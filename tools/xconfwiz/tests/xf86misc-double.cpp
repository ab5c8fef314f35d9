// A recording double of the XFree86-Misc client layer (same soname), for
// the tests: it answers from the file KX_MISC_DOUBLE names, one setting a
// line:
//   version MAJOR MINOR          bases EVENT ERROR
//   keyboard TYPE DELAY RATE NUMLOCK
//   mouse DEVICE|- PROTOCOL BAUD SAMPLE RESOLUTION BUTTONS EMULATE TIMEOUT CHORD FLAGS
//   fail CALL                    (that call fails: version, bases, getkeyboard, ...)
//   xerror CALL                  (that set call raises a real X error: BadWindow)
// A call whose setting the file lacks fails. Each set call appends a line
// to the file KX_MISC_RECORD names.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kxxf86misc.h"

namespace {

// The file's line for the key, without the key; false when it has none.
bool setting(const char *key, std::string &rest)
{
    const char *path = getenv("KX_MISC_DOUBLE");
    std::ifstream in(path ? path : "");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == key) {
            std::getline(words, rest);
            return true;
        }
    }
    return false;
}

bool listed(const char *key, const char *call)
{
    const char *path = getenv("KX_MISC_DOUBLE");
    std::ifstream in(path ? path : "");
    for (std::string line; std::getline(in, line);)
        if (line == std::string(key) + " " + call)
            return true;
    return false;
}

void record(const std::string &line)
{
    const char *path = getenv("KX_MISC_RECORD");
    if (!path)
        return;
    FILE *f = fopen(path, "a");
    if (f) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

// A core request the server refuses: its error reaches the error handler
// installed at the time.
void raiseXError(Display *display, const char *call)
{
    if (listed("xerror", call))
        XMapWindow(display, 0);
}

} // namespace

extern "C" {

Bool KXMiscQueryVersion(Display *, int *major, int *minor)
{
    std::string rest;
    return !listed("fail", "version") && setting("version", rest) && sscanf(rest.c_str(), "%d %d", major, minor) == 2;
}

Bool KXMiscQueryExtension(Display *, int *eventBase, int *errorBase)
{
    std::string rest;
    return !listed("fail", "bases") && setting("bases", rest) &&
           sscanf(rest.c_str(), "%d %d", eventBase, errorBase) == 2;
}

Bool KXMiscGetKeyboard(Display *, KXMiscKeyboard *k)
{
    std::string rest;
    return !listed("fail", "getkeyboard") && setting("keyboard", rest) &&
           sscanf(rest.c_str(), "%d %d %d %d", &k->type, &k->delay, &k->rate, &k->numLock) == 4;
}

Bool KXMiscSetKeyboard(Display *display, const KXMiscKeyboard *k)
{
    char line[128];
    snprintf(line, sizeof line, "SetKbdSettings type=%d rate=%d delay=%d numlock=%d", k->type, k->rate, k->delay,
             k->numLock);
    record(line);
    raiseXError(display, "setkeyboard");
    return !listed("fail", "setkeyboard");
}

Bool KXMiscGetMouse(Display *, KXMiscMouse *m)
{
    std::string rest;
    if (listed("fail", "getmouse") || !setting("mouse", rest))
        return False;
    char device[256];
    if (sscanf(rest.c_str(), "%255s %d %d %d %d %d %d %d %d %d", device, &m->protocol, &m->baudRate, &m->sampleRate,
               &m->resolution, &m->buttons, &m->emulate3Buttons, &m->emulate3Timeout, &m->chordMiddle,
               &m->flags) != 10)
        return False;
    m->device = strcmp(device, "-") == 0 ? nullptr : strdup(device);
    return True;
}

Bool KXMiscSetMouse(Display *display, const KXMiscMouse *m)
{
    char line[512];
    snprintf(line, sizeof line,
             "SetMouseSettings device=%s protocol=%d baud=%d sample=%d resolution=%d buttons=%d emulate=%d "
             "timeout=%d chord=%d flags=0x%x",
             m->device ? m->device : "", m->protocol, m->baudRate, m->sampleRate, m->resolution, m->buttons,
             m->emulate3Buttons, m->emulate3Timeout, m->chordMiddle, m->flags);
    record(line);
    raiseXError(display, "setmouse");
    return !listed("fail", "setmouse");
}

void KXMiscFree(void *data) { free(data); }
}
