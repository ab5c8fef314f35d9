// ddcmod2's chips: the ProMotion 6410, 6422, AT24 and AT25.
#include "ddcchip.h"
#include "promotion.h"

const char *const DDC_chipNameTable[] = {
    "Alliance",       // vendor
    "ProMotion 6410", // 0
    "ProMotion 6422", // 1
    "ProMotion AT24", // 2
    "ProMotion AT25", // 3
    nullptr,
};

const PM_chip PM_chips[] = {
    {0x3210, 0x00}, // 0 ProMotion 6410
    {0x6422, 0x00}, // 1 ProMotion 6422
    {0x6424, 0x0F}, // 2 ProMotion AT24
    {0x6425, 0x0F}, // 3 ProMotion AT25
    {0, 0},
};
