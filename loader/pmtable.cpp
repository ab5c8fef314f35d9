// The portability service table handed to driver libraries, in slot order.
#include "pmhost.h"

extern "C" {

const struct PM_serviceTable PM_serviceTable = {
    PM_SERVICE_TABLE_SIZE,
    PM_getEnvCode,        // 0
    PM_getBiosDataArea,   // 1
    PM_getVideoWindow,    // 2
    PM_mapPhysical,       // 3
    PM_reloadDataSeg,     // 4
    PM_storeDataSeg,      // 5
    PM_realToLinear,      // 6
    PM_allocRealBlock,    // 7
    PM_freeRealBlock,     // 8
    PM_allocLockedMem,    // 9
    PM_freeLockedMem,     // 10
    PM_callRealProc,      // 11
    PM_realInt,           // 12
    PM_realIntSeg,        // 13
    PM_realIntDpmi,       // 14
    PM_readSegRegs,       // 15
    PM_protInt,           // 16
    PM_protIntSeg,        // 17
    PM_getMemoryInfo,     // 18
    PM_getTransferBuffer, // 19
    PM_getHostOS,         // 20
    PM_fatalExit,         // 21
    PM_vbeSetBankA,       // 22
    PM_vbeSetBankAB,      // 23
    PM_getWorkDir,        // 24
    PM_getDriverFileDir,  // 25
    PM_getDriverDir,      // 26
    PM_getConfigDir,      // 27
    PM_getHostName,       // 28
    PM_getNodeName,       // 29
    PM_stub30,            // 30
    PM_stub31,            // 31
    PM_stub32,            // 32
    PM_keyWaiting,        // 33
    PM_readKey,           // 34
    PM_consoleOpen,       // 35
    PM_consoleStateSize,  // 36
    PM_consoleSave,       // 37
    PM_consoleRestore,    // 38
    PM_consoleClose,      // 39
    PM_consoleSetCursor,  // 40
    PM_setConsoleSize,    // 41
    PM_stub42,            // 42
};

} // extern "C"
