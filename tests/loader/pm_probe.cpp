// A host program that sets up the portability services and reports what
// it sees of the first megabyte. Run by pm_test with and without the
// simulated PC preloaded. With an address as argument it first maps a
// page of its own there, which PM_init must leave alone.
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "pmhost.h"

int main(int argc, char **argv)
{
    char *mine = nullptr;
    if (argc > 1) {
        void *at = reinterpret_cast<void *>(strtoul(argv[1], nullptr, 16));
        mine = static_cast<char *>(
            mmap(at, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
        if (mine == MAP_FAILED)
            return 2;
        mine[0] = 'k';
    }
    PM_init();
    if (mine)
        printf("kept %c\n", mine[0]);
    const volatile uint8_t *rom = static_cast<const volatile uint8_t *>(PM_mapPhysical(0xC0000, 0xFFFF));
    const volatile uint8_t *bda = static_cast<const volatile uint8_t *>(PM_getBiosDataArea());
    printf("rom %02x%02x mode %02x\n", rom[0], rom[1], bda[0x49]);
    return 0;
}
