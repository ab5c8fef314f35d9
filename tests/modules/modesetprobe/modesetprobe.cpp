// A 2D engine set-up that only marks its run where the hardware shows it:
// it writes the engine's command register (0x8504 of the register window)
// as the engine's own set-up begins.
#include "accel.h"

namespace {

void markSetUp(void) { writeWindowRegister(0x8504, 0x8000); }

} // namespace

// After InitHardware: every later mode set of a 2D mode runs the set-up.
extern "C" void _PROBE_install2DSetUp(void) { accelDevice.init2DEngine = markSetUp; }
