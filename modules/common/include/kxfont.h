// The package's own text fonts for module code (fonts.cpp).
#ifndef KESTRIX_KXFONT_H
#define KESTRIX_KXFONT_H

#include <stdint.h>

// 256 glyphs of `height` rows (8, 14 or 16), one byte a row from the top,
// bit 7 the leftmost pixel, in code page 437 order; NULL for other heights.
// Built on first use.
const uint8_t *KX_font(int height);

#endif
