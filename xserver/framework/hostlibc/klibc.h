// The module C library's names as the host's C library has them, for the
// module sources the framework builds into the host.
#ifndef KESTRIX_HOST_KLIBC_H
#define KESTRIX_HOST_KLIBC_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#endif
