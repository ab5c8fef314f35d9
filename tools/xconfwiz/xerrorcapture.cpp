#include "xerrorcapture.h"

namespace {

// The capture of the request being sent (one at a time: one thread).
XErrorCapture *current;

int captureError(Display *display, XErrorEvent *event)
{
    XGetErrorText(display, event->error_code, current->text, sizeof current->text);
    current->flag = 1;
    return 0;
}

} // namespace

bool guardedRequest(Display *display, XErrorCapture &capture, const std::function<void()> &request)
{
    XSync(display, False);
    current = &capture;
    capture.saved = XSetErrorHandler(captureError);
    capture.flag = 0;
    request();
    XSync(display, False);
    XSetErrorHandler(capture.saved);
    return !capture.flag;
}
