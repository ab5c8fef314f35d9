/* Freestanding <stdarg.h> of the module build. */
#ifndef KESTRIX_FREESTANDING_STDARG_H
#define KESTRIX_FREESTANDING_STDARG_H
/* The compiler's builtins walk the arguments, so the access follows the target's own calling
   convention. */
typedef __builtin_va_list va_list;
#define va_start(v, l) __builtin_va_start(v, l)
#define va_end(v) __builtin_va_end(v)
#define va_arg(v, t) __builtin_va_arg(v, t)
#define va_copy(d, s) __builtin_va_copy(d, s)
#endif
