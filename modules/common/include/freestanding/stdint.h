/* Freestanding <stdint.h> of the module build. */
#ifndef KESTRIX_FREESTANDING_STDINT_H
#define KESTRIX_FREESTANDING_STDINT_H
/* The compiler's predefined macros supply each type, so the widths fit the target without any
   system header. */
typedef __INT8_TYPE__ int8_t;
typedef __INT16_TYPE__ int16_t;
typedef __INT32_TYPE__ int32_t;
typedef __INT64_TYPE__ int64_t;
typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;
typedef __INTPTR_TYPE__ intptr_t;
typedef __UINTPTR_TYPE__ uintptr_t;
#define INT32_MAX __INT32_MAX__
/* Written as a subtraction because 2147483648 doesn't fit a 32-bit int, and negating it would give
   a wider type. */
#define INT32_MIN (-INT32_MAX - 1)
#define UINT32_MAX __UINT32_MAX__
#define INT16_MAX __INT16_MAX__
#define INT16_MIN (-INT16_MAX - 1)
#define UINT16_MAX __UINT16_MAX__
#define UINT8_MAX __UINT8_MAX__
#endif
