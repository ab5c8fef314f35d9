// Test module: each export runs one piece of the module C library or of the
// register routines from inside a real loaded module, so that host tests see
// what the module side does with the host's table.
#include "klibc.h"
#include "vgaregs.h"

namespace {
int counter;
uint8_t zeroData[4096];
volatile uint8_t *registerMap;
// Initialised data with pointers: the loader must relocate these.
const char *const dataTable[3] = {"alpha", "beta", "gamma"};
uint8_t shadow[256];
}

extern "C" {

int TM_counter(void) { return ++counter; }

// Zero-initialised data must start at zero in every copy of the module.
int TM_zeroDataIsZero(void)
{
    for (uint8_t b : zeroData) {
        if (b)
            return 0;
    }
    zeroData[17] = 1; // a second call in the same copy sees the change
    return 1;
}

const char *TM_dataTable(int i) { return (i >= 0 && i < 3) ? dataTable[i] : nullptr; }

int TM_format(char *buffer, int size, const char *format, int a, int b, const char *s)
{
    return snprintf(buffer, static_cast<size_t>(size), format, a, b, s);
}

int TM_openMode(const char *mode) { return KLIBC_modeFlags(mode); }

// Writes a file through the stream layer, reads it back, appends, checks the
// whole text, then removes it. 0 on success, else the step that failed.
int TM_fileRoundTrip(const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return 1;
    if (fprintf(f, "line %d\n", 1) != 7 || fputs("second\n", f) != 0)
        return 2;
    fclose(f);
    f = fopen(path, "a");
    if (!f)
        return 3;
    fputc('Z', f);
    fclose(f);
    f = fopen(path, "rb");
    if (!f)
        return 4;
    char text[64];
    if (!fgets(text, sizeof text, f) || strcmp(text, "line 1\n") != 0)
        return 5;
    if (ftell(f) != 7)
        return 6;
    size_t n = fread(text, 1, sizeof text, f);
    if (n != 8 || memcmp(text, "second\nZ", 8) != 0 || !feof(f))
        return 7;
    if (fseek(f, 5, SEEK_SET) != 0 || fgetc(f) != '1')
        return 8;
    fclose(f);
    if (fopen(path, "r+") == nullptr)
        return 9;
    if (remove(path) != 0)
        return 10;
    if (access(path, 0) == 0 || fopen(path, "rb") != nullptr)
        return 11;
    return 0;
}

// Allocates, grows, clears and frees through the table; 0 on success.
int TM_allocFree(void)
{
    char *p = static_cast<char *>(malloc(100));
    if (!p)
        return 1;
    strcpy(p, "kestrix");
    p = static_cast<char *>(realloc(p, 100000));
    if (!p || strcmp(p, "kestrix") != 0)
        return 2;
    free(p);
    int *z = static_cast<int *>(calloc(64, sizeof(int)));
    if (!z)
        return 3;
    for (int i = 0; i < 64; ++i) {
        if (z[i])
            return 4;
    }
    free(z);
    char *d = strdup("copy");
    if (!d || strcmp(d, "copy") != 0)
        return 5;
    free(d);
    return 0;
}

// Calls every forwarded function once, in slot order, with arguments that
// name the slot, so a recording host table can check order and words.
// abort and exit, which do not return, have exports of their own.
void TM_callEverySlot(void)
{
    calloc(101, 102);
    free(reinterpret_cast<void *>(301));
    getenv("slot4");
    malloc(501);
    realloc(reinterpret_cast<void *>(601), 602);
    system("slot7");
    putenv(const_cast<char *>("slot8=1"));
    open("slot9", 0x0901, 0666);
    access("slot10", 4);
    close(111);
    lseek(121, -122, 2);
    read(131, reinterpret_cast<void *>(132), 133);
    unlink("slot14");
    write(151, reinterpret_cast<const void *>(152), 153);
    isatty(161);
    remove("slot17");
    rename("slot18a", "slot18b");
    CLIB_nopThunk(191, 192);
    CLIB_daysSince1980Thunk();
    time(reinterpret_cast<time_t *>(211));
}

void TM_exit(int status) { exit(status); }
void TM_abort(void) { abort(); }

int TM_osType(void) { return CLIB_osType; }

void TM_setRegisterMap(volatile uint8_t *map)
{
    registerMap = map;
    VGA_registerMapField = &registerMap;
}

int TM_mmioRead(uint32_t port, uint8_t index) { return VGA_readIndexedMMIO(port, index); }
void TM_mmioWrite(uint32_t port, uint8_t index, uint8_t value) { VGA_writeIndexedMMIO(port, index, value); }
void TM_mmioModify(uint32_t port, uint8_t index, uint8_t mask, uint8_t value)
{
    VGA_modifyIndexedMMIO(port, index, mask, value);
}
void TM_mmioSetBits(uint32_t port, uint8_t index, uint8_t bits) { VGA_setIndexedBitsMMIO(port, index, bits); }
void TM_mmioClearBits(uint32_t port, uint8_t index, uint8_t bits) { VGA_clearIndexedBitsMMIO(port, index, bits); }

int TM_portRead(uint16_t port, uint8_t index) { return VGA_readIndexed(port, index); }
void TM_portWrite(uint16_t port, uint8_t index, uint8_t value) { VGA_writeIndexed(port, index, value); }
void TM_portModify(uint16_t port, uint8_t index, uint8_t mask, uint8_t value)
{
    VGA_modifyIndexed(port, index, mask, value);
}
// op 1 sets, 2 clears the bits of an indexed register.
void TM_indexedBits(int op, uint16_t port, uint8_t index, uint8_t bits)
{
    if (op == 1)
        VGA_setIndexedBits(port, index, bits);
    else if (op == 2)
        VGA_clearIndexedBits(port, index, bits);
}

int TM_testIndexedBits(uint16_t port, uint8_t index, uint8_t mask) { return VGA_testIndexedBits(port, index, mask); }
int TM_testPortBits16(uint16_t port, uint16_t mask) { return VGA_testPortBits16(port, mask); }

// width 8, 16 or 32; op 0 modify, 1 set, 2 clear.
void TM_portSetClear(int width, int op, uint16_t port, uint32_t mask, uint32_t value)
{
    switch (width * 4 + op) {
    case 32: VGA_modifyPort8(port, mask, value); break;
    case 33: VGA_setPortBits8(port, mask); break;
    case 34: VGA_clearPortBits8(port, mask); break;
    case 64: VGA_modifyPort16(port, mask, value); break;
    case 65: VGA_setPortBits16(port, mask); break;
    case 66: VGA_clearPortBits16(port, mask); break;
    case 128: VGA_modifyPort32(port, mask, value); break;
    case 129: VGA_setPortBits32(port, mask); break;
    case 130: VGA_clearPortBits32(port, mask); break;
    default: break;
    }
}

static uint8_t shadowRead(uint8_t reg) { return shadow[reg]; }
static void shadowWrite(uint8_t reg, uint8_t value) { shadow[reg] = value; }

// The indirect pair over a shadow register file: index register 0x10 and
// data register 0x11. Writes value to reg, returns what reads back, and
// stores the index register's last value in *lastIndex.
int TM_indirect(uint8_t reg, uint8_t value, int *lastIndex)
{
    indirectIndexReg = 0x10;
    indirectDataReg = 0x11;
    readChipRegister = shadowRead;
    writeChipRegister = shadowWrite;
    VGA_writeIndirect(reg, value);
    *lastIndex = shadow[0x10];
    return VGA_readIndirect(reg);
}

// 64-bit division helpers the compiler calls on its own.
void TM_divide64(uint64_t a, uint64_t b, uint64_t *q, uint64_t *r, int64_t sa, int64_t sb, int64_t *sq, int64_t *sr)
{
    *q = a / b;
    *r = a % b;
    *sq = sa / sb;
    *sr = sa % sb;
}

} // extern "C"
