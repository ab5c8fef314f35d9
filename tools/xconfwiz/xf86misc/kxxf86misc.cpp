// The client layer of the XFree86-Misc extension: every call fails, at
// once where the server does not offer the extension (no request is sent).
#include "kxxf86misc.h"

#include <stdlib.h>

namespace {

// Looks the extension up, as every call does first; the answer is always a
// failure, since no request of the extension is made.
Bool refused(Display *display)
{
    int opcode, event, error;
    if (display)
        XQueryExtension(display, KXMISC_EXTENSION_NAME, &opcode, &event, &error);
    return False;
}

} // namespace

extern "C" {

Bool KXMiscQueryVersion(Display *display, int *, int *) { return refused(display); }
Bool KXMiscQueryExtension(Display *display, int *, int *) { return refused(display); }
Bool KXMiscGetKeyboard(Display *display, KXMiscKeyboard *) { return refused(display); }
Bool KXMiscSetKeyboard(Display *display, const KXMiscKeyboard *) { return refused(display); }
Bool KXMiscGetMouse(Display *display, KXMiscMouse *) { return refused(display); }
Bool KXMiscSetMouse(Display *display, const KXMiscMouse *) { return refused(display); }
void KXMiscFree(void *data) { free(data); }
}
