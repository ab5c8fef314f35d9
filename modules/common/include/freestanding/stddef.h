/* Freestanding <stddef.h> of the module build: modules see no headers of the
   mingw run time, whose types and calling conventions are not the host's. */
#ifndef KESTRIX_FREESTANDING_STDDEF_H
#define KESTRIX_FREESTANDING_STDDEF_H
typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;
#ifndef __cplusplus
typedef __WCHAR_TYPE__ wchar_t;
#define NULL ((void *)0)
#else
#define NULL nullptr
#endif
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif
