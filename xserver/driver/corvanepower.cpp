// The record's power and bank hooks: DPMS levels onto the DDC driver's
// power states, and the bank hook of direct access, which has nothing to do
// on a linear framebuffer.
#include "corvane.h"

void corvaneDPMSSet(int level)
{
    if (!xf86VTSema || !corvaneDDC)
        return;
    static const int32_t states[] = {DDC_POWER_ON, DDC_POWER_STANDBY, DDC_POWER_SUSPEND, DDC_POWER_OFF};
    if (level < 0 || level > DPMSModeOff)
        return;
    corvaneDDC->SelectPowerState(states[level]);
}

void corvaneSetBank(int) {}
