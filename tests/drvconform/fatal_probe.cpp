// drvconform with one addition for its tests: SIGUSR1 ends it through its
// fatal routine wherever it is, as a failure found by a mode's tests would.
#include <signal.h>

#include "drvconform.h"

static void failNow(int) { fatalError("A test failed in this mode!"); }

int main(int argc, char **argv)
{
    signal(SIGUSR1, failNow);
    return drvconformMain(argc, argv);
}
