// The console and keyboard services, until they are built: each ends the
// program plainly rather than claim work it did not do.
#include "pmhost.h"

extern "C" {

#define PM_NOT_AVAILABLE(name) PM_fatalExit(#name " is not available in this build")

KX_MODULE_CALLBACK int32_t PM_keyWaiting(void) { PM_NOT_AVAILABLE(PM_keyWaiting); }
KX_MODULE_CALLBACK int32_t PM_readKey(void) { PM_NOT_AVAILABLE(PM_readKey); }
KX_MODULE_CALLBACK int32_t PM_consoleOpen(void) { PM_NOT_AVAILABLE(PM_consoleOpen); }
KX_MODULE_CALLBACK int32_t PM_consoleStateSize(void) { PM_NOT_AVAILABLE(PM_consoleStateSize); }
KX_MODULE_CALLBACK void PM_consoleSave(PM_consoleState *, int32_t) { PM_NOT_AVAILABLE(PM_consoleSave); }
KX_MODULE_CALLBACK void PM_consoleRestore(PM_consoleState *, int32_t) { PM_NOT_AVAILABLE(PM_consoleRestore); }
KX_MODULE_CALLBACK void PM_consoleClose(int32_t) { PM_NOT_AVAILABLE(PM_consoleClose); }
KX_MODULE_CALLBACK void PM_consoleSetCursor(int32_t, int32_t) { PM_NOT_AVAILABLE(PM_consoleSetCursor); }
KX_MODULE_CALLBACK void PM_setConsoleSize(int32_t, int32_t) { PM_NOT_AVAILABLE(PM_setConsoleSize); }

} // extern "C"
