// A screenshot asked of the runner by a program in the guest: the request
// on the serial console, and the runner's reply read back from it.
#ifndef KESTRIX_GUEST_SCREENSHOT_REQUEST_H
#define KESTRIX_GUEST_SCREENSHOT_REQUEST_H

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace kxguest {

// Saves the VGA screen as NAME.png in the case's output directory; true
// when the runner says it did.
inline bool screenshot(const char *name)
{
    int fd = open("/dev/console", O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    dprintf(fd, "KXGUEST SCREENSHOT %s\n", name);
    std::string reply;
    char c;
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 30000) == 1 && read(fd, &c, 1) == 1 && c != '\n')
        if (c != '\r')
            reply += c;
    close(fd);
    return reply == std::string("KXGUEST SHOT ") + name + " ok";
}

} // namespace kxguest

#endif
