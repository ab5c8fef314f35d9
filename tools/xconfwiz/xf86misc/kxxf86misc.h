// Client side of the XFree86-Misc extension: the keyboard and mouse
// settings of an X server that offers it. Each call first looks the
// extension up (XQueryExtension); without it the call fails at once and
// sends no request. No server of this system offers the extension, and
// this library speaks no request of it: where the extension is present a
// call fails too. Tests replace the library by a recording double of the
// same soname.
#ifndef KESTRIX_KXXF86MISC_H
#define KESTRIX_KXXF86MISC_H

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KXMISC_EXTENSION_NAME "XFree86-Misc"

typedef struct KXMiscKeyboard {
    int type;       // 0 None, 1 84Key, 2 101Key, 3 Other, 4 Xqueue
    int rate;       // repeat rate
    int delay;      // repeat delay
    int numLock;    // the server handles NumLock
} KXMiscKeyboard;

// Mouse flags.
enum { KXMISC_CLEAR_DTR = 0x1, KXMISC_CLEAR_RTS = 0x2, KXMISC_REOPEN = 0x80 };

typedef struct KXMiscMouse {
    char *device;   // from a get: the library's copy (free with KXMiscFree), NULL when none is reported
    int protocol;   // 0-20, 126 OSMouse, 127 Xqueue
    int baudRate;
    int sampleRate;
    int resolution;
    int buttons;
    int emulate3Buttons;
    int emulate3Timeout;
    int chordMiddle;
    int flags;      // KXMISC_*
} KXMiscMouse;

Bool KXMiscQueryVersion(Display *display, int *major, int *minor);
Bool KXMiscQueryExtension(Display *display, int *eventBase, int *errorBase);
Bool KXMiscGetKeyboard(Display *display, KXMiscKeyboard *keyboard);
Bool KXMiscSetKeyboard(Display *display, const KXMiscKeyboard *keyboard);
Bool KXMiscGetMouse(Display *display, KXMiscMouse *mouse);
Bool KXMiscSetMouse(Display *display, const KXMiscMouse *mouse);
void KXMiscFree(void *data);

#ifdef __cplusplus
}
#endif

#endif
