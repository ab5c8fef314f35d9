// DDC lines behind an output-enable register and a data register of the
// window (the TwinTurbo chips): the line functions, over the description
// the chip part installs.
#include "ddcchip.h"

namespace {

const DDC_enabledLines *lines;

void driveLine(uint32_t bit, int32_t level)
{
    *DDC_mmio32(lines->enableReg) = *DDC_mmio32(lines->enableReg) | bit;
    DDC_setMmioBit32(lines->dataReg, bit, level);
}

int senseLine(uint32_t bit)
{
    *DDC_mmio32(lines->enableReg) = *DDC_mmio32(lines->enableReg) & ~bit;
    return (*DDC_mmio32(lines->dataReg) & bit) ? 1 : 0;
}

void driveSCL(int32_t, int32_t level) { driveLine(lines->sclBit, level); }
void driveSDA(int32_t, int32_t level) { driveLine(lines->sdaBit, level); }
int senseSCL(void) { return senseLine(lines->sclBit); }
int senseSDA(void) { return senseLine(lines->sdaBit); }
void noI2CPortSetUp(void) {}

const DDC_lineFunctions enabledLineFunctions = {
    noI2CPortSetUp, driveSCL, driveSDA, senseSCL, senseSDA, noI2CPortSetUp,
};

} // namespace

void DDC_installEnabledLines(const DDC_enabledLines *description)
{
    lines = description;
    DDC_installLines(enabledLineFunctions);
}
