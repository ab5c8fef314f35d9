// A host program that sets up the portability services and reports what
// it sees of the first megabyte. Run by pm_test with and without the
// simulated PC preloaded.
#include <stdio.h>

#include "pmhost.h"

int main()
{
    PM_init();
    const volatile uint8_t *rom = static_cast<const volatile uint8_t *>(PM_mapPhysical(0xC0000, 0xFFFF));
    const volatile uint8_t *bda = static_cast<const volatile uint8_t *>(PM_getBiosDataArea());
    printf("rom %02x%02x mode %02x\n", rom[0], rom[1], bda[0x49]);
    return 0;
}
