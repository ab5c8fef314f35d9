// Messages, memory and the fatal exit of the server.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "xf86.h"

void ErrorF(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

// The console is given back once, also when closing it fails fatally.
void FatalError(const char *format, ...)
{
    static Bool inFatal = FALSE;
    va_list args;
    va_start(args, format);
    fprintf(stderr, "\nFatal server error:\n");
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
    if (!inFatal) {
        inFatal = TRUE;
        if (xf86Info.consoleFd >= 0)
            xf86CloseConsole();
    }
    exit(1);
}

void NoopDDA(void) {}

pointer Xalloc(unsigned long amount) { return malloc(amount ? amount : 1); }
pointer Xcalloc(unsigned long amount) { return calloc(1, amount ? amount : 1); }
pointer Xrealloc(pointer ptr, unsigned long amount) { return realloc(ptr, amount ? amount : 1); }
void Xfree(pointer ptr) { free(ptr); }

// No input devices: nothing counts idle time.
void SetTimeSinceLastInputEvent(void) {}
