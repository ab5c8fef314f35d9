// The three tables the configuration front end hands config.bpd: the
// portability services without slot 42, the file services in the layout of
// PB_driverFileHooks, and the console and timer library. All three are
// static and built when the program is linked.
#ifndef KESTRIX_PXMTABLES_H
#define KESTRIX_PXMTABLES_H

#include <stdint.h>

#include "hostcall.h"
#include "kestrix/conio_table.h"
#include "kestrix/pixbank.h"
#include "kestrix/pm.h"

extern "C" {

extern const struct PM_serviceTable PXM_serviceTable;
extern const struct PB_driverFileHooks PXM_fileTable;
extern const struct CONIO_table CONIO_table;

// The file services (the handle is a stdio stream).
KX_MODULE_CALLBACK void *PXM_openFile(const char *path);
KX_MODULE_CALLBACK uint32_t PXM_fileSize(void *handle);
KX_MODULE_CALLBACK uint32_t PXM_readFile(void *handle, void *buffer, uint32_t size);
KX_MODULE_CALLBACK void PXM_closeFile(void *handle);
// This host loads no VBE/AF driver of its own.
KX_MODULE_CALLBACK void *PXM_findLoadedDriver(int32_t device);
KX_MODULE_CALLBACK int32_t PXM_setModeForHost(void *driver, int32_t mode, int32_t virtualX, int32_t virtualY,
                                              int32_t *bytesPerLine, int32_t numBuffers, PB_crtcInfo *crtc);
KX_MODULE_CALLBACK void PXM_restoreTextForHost(void *driver);

// The fixed answers of the console table's first eight slots.
KX_MODULE_CALLBACK int32_t CONIO_reserved0(void);
KX_MODULE_CALLBACK const char *CONIO_reserved1(void);
KX_MODULE_CALLBACK int32_t CONIO_reserved2(void);
KX_MODULE_CALLBACK int32_t CONIO_reserved3(void);
KX_MODULE_CALLBACK int32_t CONIO_reserved4(void);
KX_MODULE_CALLBACK int32_t CONIO_reserved5(void);
KX_MODULE_CALLBACK void CONIO_reserved6(void);
KX_MODULE_CALLBACK void CONIO_reserved7(void);
}

#endif
