// The chip list of a ProMotion module, by chip index: the PCI device ID and
// the DDC capability the chip claims. Ended by a device ID of 0.
#ifndef KESTRIX_PROMOTION_H
#define KESTRIX_PROMOTION_H

#include <stdint.h>

struct PM_chip {
    uint16_t deviceID;
    uint8_t ddcCapabilities;
};

extern const PM_chip PM_chips[];

#endif
