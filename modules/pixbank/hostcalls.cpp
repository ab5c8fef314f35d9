// The kit's copies of the host's three tables and the forwarding entries:
// every host service is called through the copy _PB_initLibrary made, so a
// host may drop its own tables after the call.
#include "pbkit.h"

extern "C" {

struct PM_serviceTable pbServices;
PB_hostHooks pbHooks;
PB_driverFileHooks pbFileHooks;

void *PBH_getVideoWindow(void) { return pbServices.getVideoWindow(); }
void *PBH_mapPhysical(uint32_t base, uint32_t limit) { return pbServices.mapPhysical(base, limit); }
void PBH_storeDataSeg(void) { pbServices.storeDataSeg(); }
void *PBH_realToLinear(uint32_t segment, uint32_t offset) { return pbServices.realToLinear(segment, offset); }

void PBH_callRealProc(uint32_t segment, uint32_t offset, PM_regBlock *regs, PM_segBlock *segs)
{
    pbServices.callRealProc(segment, offset, regs, segs);
}

uint32_t PBH_realInt(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out)
{
    return pbServices.realInt(interrupt, in, out);
}

uint32_t PBH_realIntSeg(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs)
{
    return pbServices.realIntSeg(interrupt, in, out, segs);
}

void *PBH_getTransferBuffer(uint32_t *length, uint32_t *segment, uint32_t *offset)
{
    return pbServices.getTransferBuffer(length, segment, offset);
}

void PBH_fatalExit(const char *message)
{
    pbServices.fatalExit(message);
    // A host's fatal exit does not return; should one come back, the
    // program still ends here.
    exit(1);
}

void PBH_vbeSetBankA(uint32_t bank) { pbServices.vbeSetBankA(bank); }
void PBH_vbeSetBankAB(uint32_t bank) { pbServices.vbeSetBankAB(bank); }
const char *PBH_getDriverFileDir(void) { return pbServices.getDriverFileDir(); }
int32_t PBH_stub30(void) { return pbServices.stub30(); }

int32_t PBH_stub31(uint32_t windowBase, uint32_t windowKb, uint32_t codeLength, uint32_t code)
{
    return pbServices.stub31(windowBase, windowKb, codeLength, code);
}

void PBH_stub32(void) { pbServices.stub32(); }

} // extern "C"
