// The real-mode execution services, until they are built: each ends the
// program plainly rather than claim a call it did not make.
#include "pmhost.h"

extern "C" {

#define PM_NOT_AVAILABLE(name) PM_fatalExit(#name " is not available in this build")

KX_MODULE_CALLBACK void PM_callRealProc(uint32_t, uint32_t, PM_regBlock *, PM_segBlock *) { PM_NOT_AVAILABLE(PM_callRealProc); }
KX_MODULE_CALLBACK uint32_t PM_realInt(uint32_t, PM_regBlock *, PM_regBlock *) { PM_NOT_AVAILABLE(PM_realInt); }
KX_MODULE_CALLBACK uint32_t PM_realIntSeg(uint32_t, PM_regBlock *, PM_regBlock *, PM_segBlock *) { PM_NOT_AVAILABLE(PM_realIntSeg); }
KX_MODULE_CALLBACK uint32_t PM_realIntDpmi(uint32_t, PM_dpmiRegs *) { PM_NOT_AVAILABLE(PM_realIntDpmi); }
KX_MODULE_CALLBACK void PM_readSegRegs(PM_segBlock *) { PM_NOT_AVAILABLE(PM_readSegRegs); }
KX_MODULE_CALLBACK void PM_protInt(uint32_t, PM_regBlock *, PM_regBlock *) { PM_NOT_AVAILABLE(PM_protInt); }
KX_MODULE_CALLBACK void PM_protIntSeg(uint32_t, PM_regBlock *, PM_regBlock *, PM_segBlock *) { PM_NOT_AVAILABLE(PM_protIntSeg); }
KX_MODULE_CALLBACK void PM_vbeSetBankA(uint32_t) { PM_NOT_AVAILABLE(PM_vbeSetBankA); }
KX_MODULE_CALLBACK void PM_vbeSetBankAB(uint32_t) { PM_NOT_AVAILABLE(PM_vbeSetBankAB); }

} // extern "C"
