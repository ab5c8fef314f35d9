// The 2D acceleration catalogue that follows the visual tests in
// accelerated linear modes (and in every linear mode with -e). Its tests
// draw through the drawing state's draw table; none is built yet, so the
// series goes straight on to setting the previous mode.
#include "drawing.h"

extern "C" void runAccelTests(void) {}
