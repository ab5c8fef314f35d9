// The portability service table handed to driver libraries: slots 0-41 in
// the order of PM_SERVICE_SLOTS_0_41, then slot 42.
#include "pmhost.h"

extern "C" {

const struct PM_serviceTable PM_serviceTable = {
    PM_SERVICE_TABLE_SIZE,
    PM_SERVICE_SLOTS_0_41,
    PM_stub42,            // 42
};

} // extern "C"
