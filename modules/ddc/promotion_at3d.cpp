// ddcmod3's chip: the ProMotion AT3D.
#include "ddcchip.h"
#include "promotion.h"

const char *const DDC_chipNameTable[] = {
    "Alliance",       // vendor
    "ProMotion AT3D", // 0
    nullptr,
};

const PM_chip PM_chips[] = {
    {0x643D, 0x0F}, // 0 ProMotion AT3D
    {0, 0},
};
