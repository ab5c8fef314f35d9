/* Freestanding <stdbool.h> of the module build. */
#ifndef KESTRIX_FREESTANDING_STDBOOL_H
#define KESTRIX_FREESTANDING_STDBOOL_H
#ifndef __cplusplus
#define bool _Bool
#define true 1
#define false 0
#endif
#endif
