// <string.h> for module code: the module C library's memory and string
// functions.
#ifndef KESTRIX_FREESTANDING_STRING_H
#define KESTRIX_FREESTANDING_STRING_H

#include "klibc.h"

#endif
