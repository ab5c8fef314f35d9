// The capture of X errors around a request that changes the server: the
// request is sent between two synchronisations under a handler of the
// command group's own, which keeps the error's text; the handler that was
// installed before is put back afterwards.
#ifndef KESTRIX_XERRORCAPTURE_H
#define KESTRIX_XERRORCAPTURE_H

#include <X11/Xlib.h>

#include <functional>

struct XErrorCapture {
    int flag = 0;         // set by the handler, cleared before each request
    char text[512] = "";  // the text of the last error caught
    XErrorHandler saved = nullptr;
};

// True when the server raised no error during the request.
bool guardedRequest(Display *display, XErrorCapture &capture, const std::function<void()> &request);

#endif
