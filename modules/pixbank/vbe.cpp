// DODOVER, the kit's layer over the VESA BIOS Extensions: one function per
// VBE call through the host's real-mode services, records copied through
// the real-mode transfer buffer, the corrections the kit makes to what
// BIOSes report, the video window pointers and the VBE 2.0 protected-mode
// interface.
#include "pbkit.h"

namespace {

enum {
    TEXT_AREA_SIZE = 512,
    BANK_CODE_SIZE = 100,
    BANK_PROLOGUE_SIZE = 10,
    BANK_EPILOGUE_SIZE = 2,
    LINEAR_CACHE_SIZE = 10,
    VBE_OK = 0x004F,
    // The protected-mode interface copies are run as code: they live in the
    // module's data, which the host loader made executable (the host's heap
    // is not). One slot for each of the kit's devices and one for a record
    // the host attaches itself.
    PM_COPY_SLOTS = PB_MAX_DEVICES + 1,
    PM_COPY_SIZE = 8192,
    FBADFBAD = 0xFBADFBADu
};

uint8_t *transferBuffer;
uint32_t transferLength, transferSegment, transferOffset;

VBE_stateRecord builtInState;

uint8_t textArea[TEXT_AREA_SIZE];
uint32_t textUsed;

uint8_t bankCode[BANK_CODE_SIZE];

struct LinearMapping {
    uint32_t base;
    void *pointer;
};
LinearMapping linearCache[LINEAR_CACHE_SIZE];
uint32_t linearCount;

__attribute__((aligned(16))) uint8_t pmCopies[PM_COPY_SLOTS][PM_COPY_SIZE];
bool pmCopyUsed[PM_COPY_SLOTS];
uint32_t pmCopyLength[PM_COPY_SLOTS];

// The real-mode bank switches a host with bit 0 of its OS type runs: the
// bank arrives in EAX and is shifted left (byte 12 is the count) into DX.
uint8_t bankTemplateA[19] = {0x53, 0x51, 0x8B, 0xD0, 0xB8, 0x05, 0x4F, 0x00, 0x00, 0x33,
                             0xDB, 0xB1, 0x00, 0xD3, 0xE2, 0xCD, 0x10, 0x59, 0x5B};
uint8_t bankTemplateAB[33] = {0x53, 0x51, 0x8B, 0xD0, 0xB8, 0x05, 0x4F, 0x00, 0x00, 0x33, 0xDB,
                              0xB1, 0x00, 0xD3, 0xE2, 0x52, 0xCD, 0x10, 0x5A, 0xB8, 0x05, 0x4F,
                              0x00, 0x00, 0xBB, 0x01, 0x00, 0x00, 0x00, 0xCD, 0x10, 0x59, 0x5B};
// push ebx; push ecx; mov edx, eax; xor ebx, ebx; mov cl, shift; shl edx, cl
const uint8_t bankPrologue[BANK_PROLOGUE_SIZE] = {0x53, 0x51, 0x8B, 0xD0, 0x33, 0xDB, 0xB1, 0x00, 0xD3, 0xE2};
const uint8_t bankEpilogue[BANK_EPILOGUE_SIZE] = {0x59, 0x5B}; // pop ecx; pop ebx
const uint32_t TEMPLATE_SHIFT_AT = 12, PROLOGUE_SHIFT_AT = 7;

bool succeeded(const PM_regBlock &regs) { return (regs.eax & 0xFFFF) == VBE_OK; }

PM_regBlock vbeRegs(uint32_t function, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0)
{
    PM_regBlock regs = {};
    regs.eax = 0x4F00 | function;
    regs.ebx = ebx;
    regs.ecx = ecx;
    regs.edx = edx;
    return regs;
}

// Interrupt 10h without a buffer; true on success.
bool callBios(PM_regBlock &regs)
{
    PBH_realInt(0x10, &regs, &regs);
    return succeeded(regs);
}

// Interrupt 10h with ES:DI at a copy of `data`. A length the buffer cannot
// hold makes no call (the registers keep the function number, so the call
// reads as failed). The copy goes back into `data` only when asked.
bool callWithCopy(PM_regBlock &regs, void *data, int32_t length, bool copyBack)
{
    if (!transferBuffer)
        PBH_fatalExit("You *MUST* call VBE_init() before you can call the DODOVER module!");
    if (length < 0 || static_cast<uint32_t>(length) > transferLength)
        return false;
    PM_segBlock segs = {};
    segs.es = static_cast<uint16_t>(transferSegment);
    regs.edi = transferOffset;
    memcpy(transferBuffer, data, length);
    PBH_realIntSeg(0x10, &regs, &regs, &segs);
    if (copyBack)
        memcpy(data, transferBuffer, length);
    return succeeded(regs);
}

// --- VBE_probe's copies into the text area ---

// The linear address of a real-mode far pointer (segment high, offset low).
const uint8_t *farToLinear(uint32_t far)
{
    return static_cast<const uint8_t *>(PBH_realToLinear(far >> 16, far & 0xFFFF));
}

// Room the strings may take: two bytes always stay for the mode list's end.
uint32_t stringRoom() { return textUsed + 2 < TEXT_AREA_SIZE ? TEXT_AREA_SIZE - 2 - textUsed : 0; }

// Copies the string at a far pointer, cut (with its zero) where the area
// ends, and points the field at the copy.
void copyString(uint32_t &field)
{
    uint32_t room = stringRoom();
    if (room == 0)
        return;
    const uint8_t *from = farToLinear(field);
    char *to = reinterpret_cast<char *>(textArea + textUsed);
    uint32_t n = 0;
    while (n + 1 < room && from[n] != 0) {
        to[n] = static_cast<char>(from[n]);
        ++n;
    }
    to[n] = 0;
    textUsed += n + 1;
    field = reinterpret_cast<uint32_t>(to);
}

// Copies the mode list up to and including its 0xFFFF; a list that does
// not fit is cut and still ends in 0xFFFF.
void copyModeList(uint32_t &field)
{
    const uint8_t *from = farToLinear(field);
    uint8_t *to = textArea + textUsed;
    uint32_t slots = (TEXT_AREA_SIZE - textUsed) / 2;
    uint32_t n = 0;
    for (; n + 1 < slots; ++n) {
        uint16_t mode = static_cast<uint16_t>(from[2 * n] | from[2 * n + 1] << 8);
        if (mode == 0xFFFF)
            break;
        memcpy(to + 2 * n, &mode, 2);
    }
    uint16_t end = 0xFFFF;
    memcpy(to + 2 * n, &end, 2);
    textUsed += 2 * (n + 1);
    field = reinterpret_cast<uint32_t>(to);
}

bool containsBoth(const char *text, const char *a, const char *b) { return strstr(text, a) && strstr(text, b); }

// --- the protected-mode interface ---

int pmSlotOf(const void *copy)
{
    for (int i = 0; i < int(PM_COPY_SLOTS); ++i)
        if (copy == pmCopies[i])
            return i;
    return -1;
}

uint8_t *pmAllocate(uint32_t size)
{
    if (size == 0 || size > PM_COPY_SIZE)
        return nullptr;
    for (int i = 0; i < int(PM_COPY_SLOTS); ++i) {
        if (pmCopyUsed[i])
            continue;
        pmCopyUsed[i] = true;
        pmCopyLength[i] = size;
        return pmCopies[i];
    }
    return nullptr;
}

uint32_t pmLength()
{
    int slot = pmSlotOf(VBE_state->pmInterface);
    return slot < 0 ? 0 : pmCopyLength[slot];
}

uint16_t word(const uint8_t *table, uint32_t at)
{
    return static_cast<uint16_t>(table[at] | table[at + 1] << 8);
}

uint32_t dword(const uint8_t *table, uint32_t at)
{
    return static_cast<uint32_t>(word(table, at)) | static_cast<uint32_t>(word(table, at + 2)) << 16;
}

// An interface whose port list is followed by a memory list needs a
// selector for its memory-mapped registers: without one it is not kept.
// A list that runs past the copy is not kept either.
bool pmUsableWithoutSelector(const uint8_t *table, uint32_t length)
{
    uint32_t list = word(table, 6);
    if (list == 0 || VBE_state->mmioSelector != 0)
        return true;
    for (uint32_t at = list; at + 2 <= length; at += 2) {
        if (word(table, at) != 0xFFFF)
            continue;
        return at + 4 <= length && word(table, at + 2) == 0xFFFF;
    }
    return false;
}

void pmLoad()
{
    if (VBE_state->pmInterface || VBE_state->version < 0x200)
        return;
    PM_regBlock regs = vbeRegs(0x0A);
    PM_segBlock segs = {};
    PBH_realIntSeg(0x10, &regs, &regs, &segs);
    if (!succeeded(regs))
        return;
    uint32_t length = regs.ecx & 0xFFFF;
    if (length < 8)
        return;
    uint8_t *copy = pmAllocate(length);
    if (!copy)
        return;
    memcpy(copy, PBH_realToLinear(segs.es, regs.edi & 0xFFFF), length);
    VBE_state->pmInterface = VBE_state->pmInterfaceCopy = copy;
    if (!pmUsableWithoutSelector(copy, length))
        VBE_releasePmCode();
}

// The code at the table's n-th offset, NULL when there is none or the
// offset lies outside the copy.
void *pmEntry(uint32_t n)
{
    pmLoad();
    if (!VBE_state->pmInterface || VBE_state->version < 0x200)
        return nullptr;
    const uint8_t *table = static_cast<const uint8_t *>(VBE_state->pmInterface);
    int16_t offset = static_cast<int16_t>(word(table, 2 * n));
    if (offset < 8 || static_cast<uint32_t>(offset) >= pmLength())
        return nullptr;
    return const_cast<uint8_t *>(table) + offset;
}

// The length of the SetWindow code at S: the word at byte 12 minus 1 where
// byte 8 holds the 0xFBADFBAD mark, else up to the first RET. -1 when the
// code runs past the copy.
int32_t setWindowLength(const uint8_t *table, uint32_t length, uint32_t s)
{
    if (length >= 16 && dword(table, 8) == FBADFBAD) {
        uint32_t l = dword(table, 12) - 1;
        return l <= length - s ? static_cast<int32_t>(l) : -1;
    }
    for (uint32_t at = s; at < length; ++at)
        if (table[at] == 0xC3)
            return static_cast<int32_t>(at - s);
    return -1;
}

} // namespace

extern "C" {

VBE_stateRecord *VBE_state = &builtInState;
int32_t VBE_dropAttributes;

void VBE_init(void)
{
    if (transferBuffer)
        return;
    transferBuffer = static_cast<uint8_t *>(PBH_getTransferBuffer(&transferLength, &transferSegment, &transferOffset));
    if (!transferBuffer)
        PBH_fatalExit("DODOVER: Real mode memory allocation failed!");
}

void *VBE_transferBuffer(int32_t *length, int32_t *segment, int32_t *offset)
{
    *length = static_cast<int32_t>(transferLength);
    *segment = static_cast<int32_t>(transferSegment);
    *offset = static_cast<int32_t>(transferOffset);
    return transferBuffer;
}

void VBE_attachState(VBE_stateRecord *record) { VBE_state = record; }

void VBE_callWithBuffer(PM_regBlock *regs, void *data, int32_t length) { callWithCopy(*regs, data, length, true); }

int32_t VBE_probe(VBE_infoBlock *info)
{
    PM_regBlock regs = vbeRegs(0x00);
    memcpy(info->signature, "VBE2", 4);
    if (!callWithCopy(regs, info, sizeof(VBE_infoBlock), true) || memcmp(info->signature, "VESA", 4) != 0)
        return 0;
    // A 2.0 block without its 2.0 fields is taken as 1.2.
    if (info->version >= 0x200 && info->oemVendorName == 0)
        info->version = 0x102;
    textUsed = 0;
    copyString(info->oemString);
    if (info->version >= 0x200) {
        copyString(info->oemVendorName);
        copyString(info->oemProductName);
        copyString(info->oemProductRev);
    }
    copyModeList(info->modeList);
    VBE_state->memoryKB = info->totalMemory * 64;
    VBE_dropAttributes = 0;
    if (info->version >= 0x300 && !containsBoth(reinterpret_cast<const char *>(info->oemString), "NVidia", "Riva"))
        VBE_dropAttributes = 1;
    VBE_state->version = static_cast<int16_t>(info->version);
    return VBE_state->version;
}

int32_t VBE_readModeInfo(int32_t mode, VBE_modeInfo *info)
{
    PM_regBlock regs = vbeRegs(0x01, 0, static_cast<uint32_t>(mode));
    if (!callWithCopy(regs, info, sizeof(VBE_modeInfo), true) || !(info->modeAttributes & 0x1))
        return 0;
    if (VBE_dropAttributes)
        info->modeAttributes &= ~0xC00;
    // Packed-pixel modes deeper than 8 bits are direct colour.
    if (info->memoryModel == 4 && info->bitsPerPixel > 8) {
        static const struct {
            uint8_t bits, masks[8];
        } layouts[] = {
            {15, {5, 10, 5, 5, 5, 0, 1, 15}},
            {16, {5, 11, 6, 5, 5, 0, 0, 0}},
            {24, {8, 16, 8, 8, 8, 0, 0, 0}},
        };
        info->memoryModel = 6;
        for (const auto &layout : layouts)
            if (layout.bits == info->bitsPerPixel)
                memcpy(&info->redMaskSize, layout.masks, 8);
    }
    if (info->bitsPerPixel == 16 && info->rsvdMaskSize == 1)
        info->bitsPerPixel = 15;
    return 1;
}

int32_t VBE_pageBytes(const VBE_modeInfo *info)
{
    uint32_t size = static_cast<uint32_t>(info->bytesPerScanLine) * info->yResolution;
    if (info->bitsPerPixel == 4)
        for (uint32_t small = 8 * 1024; small <= 32 * 1024; small *= 2)
            if (size <= small)
                return static_cast<int32_t>(small);
    return static_cast<int32_t>((size + 0xFFFF) & ~0xFFFFu);
}

int32_t VBE_selectMode(int32_t mode) { return VBE_selectModeTimed(mode, nullptr); }

int32_t VBE_selectModeTimed(int32_t mode, PB_crtcInfo *crtc)
{
    // A VGA mode before VBE 2.0: the plain BIOS call, AL bit 7 keeping
    // video memory as the VBE flag 0x8000 does.
    if (VBE_state->version < 0x200 && (static_cast<uint32_t>(mode) & 0x7FFF) < 0x100) {
        PM_regBlock regs = {};
        regs.eax = (static_cast<uint32_t>(mode) & 0xFF) | ((mode & PB_MODE_NO_CLEAR) ? 0x80 : 0);
        PBH_realInt(0x10, &regs, &regs);
        return 1;
    }
    bool useCrtc = (mode & PB_MODE_CRTC) != 0;
    // Without a block the BIOS would read one from wherever ES:DI points.
    if (useCrtc && (VBE_state->version < 0x300 || !crtc))
        return 0;
    PM_regBlock regs = vbeRegs(0x02, static_cast<uint32_t>(mode));
    if (useCrtc)
        return callWithCopy(regs, crtc, 19, true);
    return callBios(regs);
}

int32_t VBE_currentMode(void)
{
    PM_regBlock regs = vbeRegs(0x03);
    return callBios(regs) ? static_cast<int32_t>(regs.ebx & 0xFFFF) : -1;
}

int32_t VBE_selectBank(int32_t window, int32_t bank)
{
    PM_regBlock regs = vbeRegs(0x05, static_cast<uint32_t>(window) & 0xFF, 0, static_cast<uint32_t>(bank));
    return callBios(regs);
}

int32_t VBE_currentBank(int32_t window)
{
    PM_regBlock regs = vbeRegs(0x05, 0x100 | (static_cast<uint32_t>(window) & 0xFF));
    return callBios(regs) ? static_cast<int32_t>(regs.edx & 0xFFFF) : -1;
}

} // extern "C"

namespace {

// 4F06h: the outputs take BX, CX and DX after every call.
int32_t lineCall(uint32_t bl, uint32_t cx, int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines)
{
    PM_regBlock regs = vbeRegs(0x06, bl, cx);
    bool ok = callBios(regs);
    *bytesPerLine = static_cast<int32_t>(regs.ebx & 0xFFFF);
    *pixelsPerLine = static_cast<int32_t>(regs.ecx & 0xFFFF);
    if (maxLines)
        *maxLines = static_cast<int32_t>(regs.edx & 0xFFFF);
    return ok;
}

// 4F07h calls that exist from VBE 3.0 on.
bool haveVbe3() { return VBE_state->version >= 0x300; }

} // namespace

extern "C" {

int32_t VBE_setLinePixels(int32_t pixels, int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines)
{
    return lineCall(0, static_cast<uint32_t>(pixels), bytesPerLine, pixelsPerLine, maxLines);
}

int32_t VBE_setLineBytes(int32_t bytes, int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines)
{
    return lineCall(2, static_cast<uint32_t>(bytes), bytesPerLine, pixelsPerLine, maxLines);
}

int32_t VBE_lineLength(int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines)
{
    return lineCall(1, 0, bytesPerLine, pixelsPerLine, maxLines);
}

int32_t VBE_maxLineLength(int32_t *maxBytes, int32_t *maxPixels) { return lineCall(3, 0, maxBytes, maxPixels, nullptr); }

int32_t VBE_moveDisplayStart(int32_t x, int32_t y, int32_t wait)
{
    PM_regBlock regs = vbeRegs(0x07, wait ? 0x80 : 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return callBios(regs);
}

int32_t VBE_displayStart(int32_t *x, int32_t *y)
{
    PM_regBlock regs = vbeRegs(0x07, 1);
    bool ok = callBios(regs);
    *x = static_cast<int32_t>(regs.ecx & 0xFFFF);
    *y = static_cast<int32_t>(regs.edx & 0xFFFF);
    return ok;
}

int32_t VBE_selectDacWidth(int32_t bits)
{
    PM_regBlock regs = vbeRegs(0x08, (static_cast<uint32_t>(bits) & 0xFF) << 8);
    return callBios(regs);
}

int32_t VBE_dacWidth(void)
{
    PM_regBlock regs = vbeRegs(0x08, 1);
    return callBios(regs) ? static_cast<int32_t>((regs.ebx >> 8) & 0xFF) : -1;
}

int32_t VBE_loadPalette(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait)
{
    if (count < 0)
        return 0;
    PM_regBlock regs =
        vbeRegs(0x09, wait ? 0x80 : 0, static_cast<uint32_t>(count), static_cast<uint32_t>(start));
    // The caller's entries are only read: the BIOS's copy does not come back.
    return callWithCopy(regs, const_cast<GA_paletteEntry *>(entries), count * 4, false);
}

void *VBE_bankedWindowPtr(const VBE_modeInfo *info)
{
    if (info->winASegment == 0)
        return nullptr;
    if (info->winASegment == 0xA000)
        return PBH_getVideoWindow();
    return PBH_mapPhysical(static_cast<uint32_t>(info->winASegment) * 16, 0xFFFF);
}

void *VBE_linearWindowPtr(const VBE_modeInfo *info)
{
    for (uint32_t i = 0; i < linearCount; ++i)
        if (linearCache[i].base == info->physBasePtr)
            return linearCache[i].pointer;
    if (linearCount == LINEAR_CACHE_SIZE)
        return nullptr;
    void *pointer = PBH_mapPhysical(info->physBasePtr, static_cast<uint32_t>(VBE_state->memoryKB) * 1024 - 1);
    linearCache[linearCount++] = LinearMapping{info->physBasePtr, pointer};
    return pointer;
}

void *VBE_pmBankCode(void) { return pmEntry(0); }
void *VBE_pmDisplayStartCode(void) { return pmEntry(1); }
void *VBE_pmPaletteCode(void) { return pmEntry(2); }

void VBE_releasePmCode(void)
{
    int slot = pmSlotOf(VBE_state->pmInterface);
    if (slot >= 0)
        pmCopyUsed[slot] = false;
    VBE_state->pmInterface = VBE_state->pmInterfaceCopy = nullptr;
}

int32_t VBE_bankSwitchCode(int32_t *length, void **code, int32_t bothWindows, int32_t shift)
{
    pmLoad();
    if (VBE_state->version >= 0x200 && VBE_state->pmInterface && VBE_state->mmioSelector == 0) {
        const uint8_t *table = static_cast<const uint8_t *>(VBE_state->pmInterface);
        uint32_t tableLength = pmLength();
        uint32_t s = word(table, 0);
        if (s < 8 || s >= tableLength)
            return 0;
        int32_t l = setWindowLength(table, tableLength, s);
        // The buffer holds the prologue, the code and the epilogue.
        if (l < 0 || l > int32_t(BANK_CODE_SIZE - BANK_PROLOGUE_SIZE - BANK_EPILOGUE_SIZE))
            return 0;
        memcpy(bankCode, bankPrologue, BANK_PROLOGUE_SIZE);
        bankCode[PROLOGUE_SHIFT_AT] = static_cast<uint8_t>(shift);
        memcpy(bankCode + BANK_PROLOGUE_SIZE, table + s, l);
        memcpy(bankCode + BANK_PROLOGUE_SIZE + l, bankEpilogue, BANK_EPILOGUE_SIZE);
        *length = l + BANK_PROLOGUE_SIZE + BANK_EPILOGUE_SIZE;
        *code = bankCode;
        return 1;
    }
    if (CLIB_osType & 1) {
        uint8_t *tpl = bothWindows ? bankTemplateAB : bankTemplateA;
        tpl[TEMPLATE_SHIFT_AT] = static_cast<uint8_t>(shift);
        *length = bothWindows ? sizeof bankTemplateAB : sizeof bankTemplateA;
        *code = tpl;
        return 1;
    }
    return 0;
}

int32_t VBE_scheduleDisplayStart(uint32_t address, int32_t wait)
{
    if (!haveVbe3())
        return 0;
    PM_regBlock regs = vbeRegs(0x07, wait ? 0x82 : 0x02, address);
    return callBios(regs);
}

int32_t VBE_flipStatus(void)
{
    if (!haveVbe3())
        return -1;
    PM_regBlock regs = vbeRegs(0x07, 4);
    if (!callBios(regs))
        return -1;
    return (regs.ecx & 0xFFFF) != 0 ? 1 : 0;
}

int32_t VBE_stereoOn(void)
{
    if (!haveVbe3())
        return 0;
    PM_regBlock regs = vbeRegs(0x07, 5);
    return callBios(regs);
}

int32_t VBE_stereoOff(void)
{
    if (!haveVbe3())
        return 0;
    PM_regBlock regs = vbeRegs(0x07, 6);
    return callBios(regs);
}

int32_t VBE_scheduleStereoStart(uint32_t left, uint32_t right, int32_t wait)
{
    if (!haveVbe3())
        return 0;
    PM_regBlock regs = vbeRegs(0x07, wait ? 0x83 : 0x03, left, right);
    return callBios(regs);
}

int32_t VBE_nearestPixelClock(int32_t mode, uint32_t pixelClock)
{
    if (!haveVbe3())
        return -1;
    PM_regBlock regs = vbeRegs(0x0B, 0, pixelClock, static_cast<uint32_t>(mode));
    return callBios(regs) ? static_cast<int32_t>(regs.ecx) : -1;
}

} // extern "C"
