// Test module: calls the portability services through PM_serviceTable from
// module code (4-byte aligned stack, cdecl) and reports what came back.
#include "kestrix/pm.h"
#include "klibc.h"

extern "C" {

// out[0..15]; see pm_test for what each holds.
void PC_callServices(const PM_serviceTable *t, uint32_t *out)
{
    out[0] = t->structSize;
    out[1] = static_cast<uint32_t>(t->getEnvCode());
    out[2] = static_cast<uint32_t>(t->getHostOS());
    out[3] = reinterpret_cast<uint32_t>(t->getVideoWindow());
    out[4] = reinterpret_cast<uint32_t>(t->realToLinear(0xB800, 0x10));
    uint32_t segment = 0, offset = 0;
    void *block = t->allocRealBlock(100, &segment, &offset);
    out[5] = reinterpret_cast<uint32_t>(block);
    out[6] = segment;
    out[7] = offset;
    t->freeRealBlock(block);
    out[8] = static_cast<uint32_t>(strlen(t->getConfigDir()));
    t->getMemoryInfo(&out[9], &out[10]);
    t->storeDataSeg();
    t->reloadDataSeg();
    out[11] = static_cast<uint32_t>(t->stub30());
    out[12] = static_cast<uint32_t>(t->stub31(1, 2, 3, 4));
    t->stub32();
    out[13] = static_cast<uint32_t>(t->stub42());
    volatile uint8_t *text = static_cast<volatile uint8_t *>(t->mapPhysical(0xB8000, 0xFFF));
    text[0] = 'M';
    out[14] = static_cast<const volatile uint8_t *>(t->getBiosDataArea())[0x49];
    uint32_t length = 0;
    out[15] = reinterpret_cast<uint32_t>(t->getTransferBuffer(&length, &segment, &offset)) == segment * 16 + offset
                  ? length
                  : 0;
}

void PC_fatal(const PM_serviceTable *t, const char *message) { t->fatalExit(message); }

} // extern "C"
