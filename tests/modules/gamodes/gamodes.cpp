// The test display device's driver. It knows no chip: its framebuffer is
// the plain memory at BAR0, a mode set only records the mode, and the mode
// list, the cursor group and the 2D tables are built from the device's
// revision when the driver is started. Its 2D entries draw nothing: they
// only record their calls, so that a test sees what reached the device.
#include "gamodes.h"
#include "kestrix/pcirec.h"
#include "klibc.h"

namespace {

struct Mode {
    uint16_t number;
    uint16_t width, height; // pixels (text: of the character grid)
    uint8_t charWidth, charHeight; // 0 for graphics
    uint8_t bitsPerPixel;          // 0 for text
    uint32_t clock;                // Hz
};

// Two text modes and the size and depth pairs stay far below 130, and the loop for many modes
// stops at 130, so the array has room to spare. modeList has one more entry for the 0xFFFF that
// ends it.
enum { MAX_MODES = GAMODES_MANY_MODES + 4 };

GA_deviceHeader header;
GAMODES_record record;
Mode modes[MAX_MODES];
uint16_t modeList[MAX_MODES + 1];
int modeCount;
uint32_t currentMode = GAMODES_TEXT_80X25;
uint8_t deviceRevision;
// Mode records hand out the address of this array, and the -1 marks its end.
int32_t refreshRates[] = {60, 75, -1};

// Rounds up to whole bytes, so 15 bits take (15 + 7) / 8 = 2 bytes. Text modes have 0 bits and
// give 0, so callers that divide by the result must handle text first.
int bytesPerPixel(int bits) { return (bits + 7) / 8; }

// Either 2D bit alone is enough to offer both tables; the bits differ only in what build2DTables
// leaves out or remaps.
bool has2D() { return deviceRevision & (GAMODES_REV_2D_NO_XOR | GAMODES_REV_2D_MIXED_MAP); }

void add(uint16_t number, int width, int height, int charWidth, int charHeight, int bits, uint32_t clock)
{
    modes[modeCount++] = Mode{number, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                              static_cast<uint8_t>(charWidth), static_cast<uint8_t>(charHeight),
                              static_cast<uint8_t>(bits), clock};
}

// Text modes first, then each size at each depth that fits the memory,
// then (with many modes) small 8-bit modes of rising clocks.
void buildModes(uint8_t revision)
{
    static const struct {
        int width, height;
        uint32_t clock;
    } sizes[] = {{640, 480, 31500000}, {800, 600, 50000000}, {1024, 768, 80000000},
                 {1152, 864, 108000000}, {1280, 1024, 135000000}};
    static const int depths[] = {8, 15, 16, 24, 32};
    // Starting again from zero lets a later driver start replace the list instead of adding to it.
    modeCount = 0;
    if (!(revision & GAMODES_REV_NO_80X25))
        add(GAMODES_TEXT_80X25, 720, 400, 9, 16, 0, 28322000);
    if (revision & GAMODES_REV_TALL_TEXT)
        add(GAMODES_TEXT_80X50, 640, 400, 8, 8, 0, 25175000);
    // Numbers are given out only to modes that fit, so they have no gaps, and a mode's number
    // depends on the order of sizes and depths above.
    uint16_t number = GAMODES_FIRST_GRAPHICS;
    for (const auto &size : sizes)
        for (int bits : depths)
            if (uint32_t(size.width) * bytesPerPixel(bits) * size.height <= GAMODES_MEMORY_KB * 1024u)
                add(number++, size.width, size.height, 0, 0, bits, size.clock);
    // With only the 80x25 text mode, 25 modes exist here, so k runs from 0 to 104 and the last
    // clock is 150.4 MHz. These clocks start above the 135 MHz of the largest size, which keeps
    // the highest clock at the end of the list.
    for (int k = 0; (revision & GAMODES_REV_MANY_MODES) && modeCount < GAMODES_MANY_MODES; ++k)
        add(number++, 320 + 16 * k, 240, 0, 0, 8, 140000000u + 100000u * k);
    // This pass runs after all modes are added, so equal clocks also replace the rising ones.
    for (int i = 0; i < modeCount; ++i) {
        if (revision & GAMODES_REV_EQUAL_CLOCKS)
            modes[i].clock = GAMODES_EQUAL_CLOCK;
        modeList[i] = modes[i].number;
    }
    modeList[modeCount] = 0xFFFF;
}

// Flag bits outside the mask are dropped, so callers may pass a mode argument as they got it. An
// unknown number gives null, and a found entry stays valid until buildModes runs again.
const Mode *findMode(uint32_t number)
{
    number &= GA_MODE_NUMBER_MASK;
    for (int i = 0; i < modeCount; ++i)
        if (modes[i].number == number)
            return &modes[i];
    return nullptr;
}

// Text lines take 160 bytes: 80 columns of a character byte and an attribute byte. The width of a
// text mode is in pixels and can't be used here.
uint16_t lineBytes(const Mode &m) { return m.bitsPerPixel ? m.width * bytesPerPixel(m.bitsPerPixel) : 160; }

// Sizes and positions are in bits, counted from the lowest bit of a pixel: at 16 bits red is 5
// bits at position 11, the mask 0xF800. Depths without a case, 8-bit and text, get all zeros
// because they have no direct colour fields.
void setLayout(GA_modeRecord &r, int bits)
{
    struct Layout {
        uint8_t rs, rp, gs, gp, bs, bp, xs, xp;
    };
    Layout l = {};
    switch (bits) {
    case 15: l = {5, 10, 5, 5, 5, 0, 1, 15}; break;
    case 16: l = {5, 11, 6, 5, 5, 0, 0, 0}; break;
    case 24: l = {8, 16, 8, 8, 8, 0, 0, 0}; break;
    case 32: l = {8, 16, 8, 8, 8, 0, 8, 24}; break;
    default: break;
    }
    r.redSize = l.rs;
    r.redPosition = l.rp;
    r.greenSize = l.gs;
    r.greenPosition = l.gp;
    r.blueSize = l.bs;
    r.bluePosition = l.bp;
    r.reservedSize = l.xs;
    r.reservedPosition = l.xp;
}

// --- group 1 ---

void getConfigInfo(GA_configRecord *config)
{
    GA_configRecord c;
    memset(&c, 0, sizeof c);
    c.structSize = sizeof c;
    strcpy(c.vendorName, "Kestrix");
    strcpy(c.chipName, "Test framebuffer");
    strcpy(c.dacName, "None");
    strcpy(c.clockName, "None");
    strcpy(c.versionText, "1.0");
    strcpy(c.buildDate, "test build");
    // The caller sets structSize beforehand; it limits the copy, so a caller built with a shorter
    // record gets only the part it has room for.
    uint32_t size = config->structSize < sizeof c ? config->structSize : sizeof c;
    memcpy(config, &c, size);
}

// The record is built in full in a local copy and then cut to the caller's structSize, which must
// be set before the call. An unknown mode or a null record gives -1 and writes nothing.
int32_t getVideoModeInfo(uint32_t number, GA_modeRecord *info)
{
    const Mode *m = findMode(number);
    if (!m || !info)
        return -1;
    GA_modeRecord r;
    memset(&r, 0, sizeof r);
    r.structSize = sizeof r;
    r.attributes = m->bitsPerPixel ? GA_ATTR_LINEAR : GA_ATTR_TEXTMODE;
    if (m->bitsPerPixel && (deviceRevision & GAMODES_REV_CURSOR_NO_MOVE))
        r.attributes |= GA_ATTR_HWCURSOR;
    if (m->bitsPerPixel && has2D())
        r.attributes |= GA_ATTR_2DACCEL;
    r.xResolution = m->width;
    r.yResolution = m->height;
    r.charWidth = m->charWidth;
    r.charHeight = m->charHeight;
    r.bytesPerLine = lineBytes(*m);
    r.maxBytesPerLine = 8192;
    // A line of at most 8192 bytes holds 2048 pixels at 32 bits and 2730 at 24. Text takes the
    // other branch, as its zero depth would divide by zero.
    r.maxPixelsPerLine = m->bitsPerPixel ? 8192 / bytesPerPixel(m->bitsPerPixel) : m->width;
    // The whole memory divided by the line length: 4194304 / 640 = 6553 lines for 640x480 at 8
    // bits. Even the shortest line, 160 bytes, gives 26214, which fits 16 bits.
    r.maxScanLines = static_cast<uint16_t>(GAMODES_MEMORY_KB * 1024u / r.bytesPerLine);
    r.usableMemoryKB = GAMODES_MEMORY_KB - 1;
    r.bitsPerPixel = m->bitsPerPixel;
    r.maxPixelClock = m->clock;
    setLayout(r, m->bitsPerPixel);
    r.defaultRefresh = 60;
    r.refreshList = refreshRates;
    uint32_t size = info->structSize < sizeof r ? info->structSize : sizeof r;
    memcpy(info, &r, size);
    return 0;
}

// The pointers are both input and output: -1 asks for a default, and the values in use are written
// back. All checks come before the first write, so a refused call changes neither the caller's
// words nor the record.
int32_t setVideoMode(uint32_t number, int32_t *virtualX, int32_t *virtualY, int32_t *bytesPerLine,
                     int32_t *memorySize, int32_t refresh, GA_crtcTimings *)
{
    const Mode *m = findMode(number);
    if (!m || !virtualX || !virtualY || !bytesPerLine || !memorySize)
        return -1;
    // The two sizes may be one word (a caller that wants the defaults).
    int32_t width = *virtualX, height = *virtualY;
    if (width == -1) {
        width = m->width;
        height = m->height;
    }
    // A pitch given by the caller is kept as it is. The default follows the virtual width: 1024
    // pixels at 16 bits give 2048 bytes.
    if (*bytesPerLine == -1)
        *bytesPerLine = m->bitsPerPixel ? width * bytesPerPixel(m->bitsPerPixel) : lineBytes(*m);
    *virtualX = width;
    *virtualY = height;
    *memorySize = GAMODES_MEMORY_KB * 1024;
    // currentMode is stored without flags, so getVideoMode returns a plain mode number, while
    // record.lastMode keeps the argument whole.
    currentMode = number & GA_MODE_NUMBER_MASK;
    ++record.setModeCalls;
    record.lastMode = number;
    record.lastRefresh = refresh;
    return 0;
}

int32_t getVideoMode(void) { return static_cast<int32_t>(currentMode); }

// The clock asked for is ignored: each mode has a single clock, and that is the answer. An unknown
// mode gives -1.
int32_t getNearestPixelClock(uint32_t number, uint32_t)
{
    const Mode *m = findMode(number);
    return m ? static_cast<int32_t>(m->clock) : -1;
}

// The entries go in by position, so a function must stay in the slot whose signature and meaning
// it has; the nulls are calls this driver does not offer.
GA_initTable initTable = {getConfigInfo, getVideoModeInfo, setVideoMode, getVideoMode, getNearestPixelClock,
                          nullptr, nullptr, nullptr};

// --- group 2: no bank, no retrace; the display start and palette are kept ---

void moveDisplayStart(uint32_t offset, int32_t) { record.displayStart = offset; }

void loadPalette(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t)
{
    // Entries outside the 256 are dropped, not wrapped. With first = 250 and count = 10 six are
    // stored; with first = -2 and count = 4 the last two land at indexes 0 and 1.
    for (int32_t i = 0; i < count && first + i < 256; ++i)
        if (first + i >= 0)
            record.palette[first + i] = entries[i];
}

GA_driverTable driverTable = {nullptr, moveDisplayStart, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr,          nullptr, loadPalette, nullptr};

// --- group 3: a cursor that can take an image, colours and visibility but
// cannot be moved; the calls are only counted ---

void setCursorImage(const GA_cursorImage *) { ++record.cursorCalls; }
void setCursorPalette(const GA_paletteEntry *, const GA_paletteEntry *) { ++record.cursorCalls; }
void setCursorVisible(int32_t) { ++record.cursorCalls; }

GA_cursorTable cursorTable = {setCursorImage, setCursorPalette, nullptr, nullptr, setCursorVisible};

// --- groups 5 and 6 (a 2D revision bit): entries that only record ---

GA_stateTable stateTable;
GA_renderTable renderTable;
GA_mixMap mixMap;

int32_t word(int32_t v) { return v; }
int32_t word(uint32_t v) { return static_cast<int32_t>(v); }
// Only the address is logged, so a test can compare pointers but can't rely on the data behind
// them being unchanged.
template <typename T> int32_t word(const T *p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

// The per-slot counter rises on every call, even when the log is full and the call's details are
// dropped. The slot must be within the counter array of its group: 18 for state, 37 for render.
void note(int group, int slot, const int32_t *args, int count)
{
    ++(group == GA_GROUP_2DSTATE ? record.stateCalls : record.renderCalls)[slot];
    if (record.logCount >= GAMODES_LOG_SIZE)
        return;
    GAMODES_call &call = record.log[record.logCount++];
    call.group = static_cast<uint8_t>(group);
    call.slot = static_cast<uint8_t>(slot);
    // The true count is kept although at most eight arguments are stored, so nine arguments would
    // give argCount 9 and eight words. Words beyond those written keep whatever the log entry held
    // before.
    call.argCount = static_cast<uint16_t>(count);
    for (int i = 0; i < count && i < GAMODES_CALL_ARGS; ++i)
        call.args[i] = args[i];
}

// One entry of either table, whatever its arguments, as one template: the
// slot's function pointer type chooses the arguments.
template <int Group, int Slot, typename... Args> void recorded(Args... args)
{
    // The leading 0 keeps the array from being empty for entries without arguments; words + 1
    // skips it.
    const int32_t words[] = {0, word(args)...};
    note(Group, Slot, words + 1, static_cast<int>(sizeof...(Args)));
}

// The trapezoid entries record the operand's six fields.
template <int Slot> void recordedTrap(GA_trapezoid *t)
{
    const int32_t words[] = {t->y, t->count, t->x1, t->x2, t->slope1, t->slope2};
    note(GA_GROUP_2DRENDER, Slot, words, 6);
}

// Logs the target's contents instead of its address, unlike the recorded template, and returns a
// status, which that template can't do. The slot number passed to note must match the entry's
// place in the table.
int32_t setDrawTarget(const GA_drawTarget *target)
{
    const int32_t words[] = {static_cast<int32_t>(target->offset), static_cast<int32_t>(target->stride),
                             static_cast<int32_t>(target->width), static_cast<int32_t>(target->height)};
    note(GA_GROUP_2DSTATE, 0, words, 4);
    return 0;
}

int32_t isEngineIdle(void)
{
    note(GA_GROUP_2DSTATE, 1, nullptr, 0);
    // Reporting idle at once lets a host that polls for the engine go on after a single call.
    return 1;
}

const GA_mixMap *getMixMap(void)
{
    note(GA_GROUP_2DSTATE, 5, nullptr, 0);
    return &mixMap;
}

// Reads deviceRevision, which must be set first. The tables are static and handed out by address,
// so a rebuild also changes what earlier holders see.
void build2DTables()
{
    for (int mix = 0; mix < GA_MIX_COUNT; ++mix)
        mixMap.values[mix] = (deviceRevision & GAMODES_REV_2D_MIXED_MAP) ? GAMODES_MIXED_VALUE(mix) : mix;
    // This comes after the loop so that it also overrides the remapped value when both 2D bits are
    // set.
    if (deviceRevision & GAMODES_REV_2D_NO_XOR)
        mixMap.values[GA_XOR_MIX] = -1;

    // These are compile-time constants because they serve as template arguments. The number beside
    // each assignment below is the slot that the log and counters use, so the two must change
    // together.
    const int S = GA_GROUP_2DSTATE, R = GA_GROUP_2DRENDER;
    GA_stateTable &s = stateTable;
    // Clearing first makes entries left out below null, including one that an earlier start with
    // another revision had filled in.
    memset(&s, 0, sizeof s);
    s.SetDrawTarget = setDrawTarget;                          // 0
    s.IsEngineIdle = isEngineIdle;                            // 1
    s.WaitTillIdle = recorded<S, 2>;                          // 2
    s.BeginDirectAccess = recorded<S, 3>;                     // 3
    s.EndDirectAccess = recorded<S, 4>;                       // 4
    s.GetMixMap = getMixMap;                                  // 5
    s.SetMix = recorded<S, 6>;                                // 6
    s.SetForegroundColor = recorded<S, 7>;                    // 7
    s.SetBackgroundColor = recorded<S, 8>;                    // 8
    s.SetClipRectangle = recorded<S, 9>;                      // 9
    s.LoadMonoPattern = recorded<S, 10>;                      // 10
    s.SelectMonoPattern = recorded<S, 11>;                    // 11
    if (!(deviceRevision & GAMODES_REV_2D_NO_XOR))
        s.SelectTransparentMonoPattern = recorded<S, 12>;     // 12
    s.LoadColorPattern = recorded<S, 13>;                     // 13
    s.SelectColorPattern = recorded<S, 14>;                   // 14
    s.SelectTransparentColorPattern = recorded<S, 15>;        // 15
    s.SetLineStipple = recorded<S, 16>;                       // 16

    GA_renderTable &r = renderTable;
    // Slots without an assignment below, such as 16, 19 and 22, stay null, and so does 23 under
    // the mixed map. A host has to test an entry before it calls it.
    memset(&r, 0, sizeof r);
    r.DrawScan = recorded<R, 0>;                              // 0
    r.DrawPattScan = recorded<R, 1>;                          // 1
    r.DrawColorPattScan = recorded<R, 2>;                     // 2
    r.DrawScanList = recorded<R, 3>;                          // 3
    r.DrawPattScanList = recorded<R, 4>;                      // 4
    r.DrawColorPattScanList = recorded<R, 5>;                 // 5
    r.DrawRect = recorded<R, 6>;                              // 6
    r.DrawRectInBuffer = recorded<R, 7>;                      // 7
    r.DrawPattRect = recorded<R, 8>;                          // 8
    r.DrawColorPattRect = recorded<R, 9>;                     // 9
    r.DrawTrap = recordedTrap<10>;                            // 10
    r.DrawPattTrap = recordedTrap<11>;                        // 11
    r.DrawColorPattTrap = recordedTrap<12>;                   // 12
    r.DrawLine = recorded<R, 13>;                             // 13
    r.DrawIntegerLine = recorded<R, 14>;                      // 14
    r.DrawStippleLine = recorded<R, 15>;                      // 15
    r.PutMonoImageMSBSys = recorded<R, 17>;                   // 17
    r.PutMonoImageMSBLin = recorded<R, 18>;                   // 18
    r.PutMonoImageLSBSys = recorded<R, 20>;                   // 20
    r.PutMonoImageLSBLin = recorded<R, 21>;                   // 21
    if (!(deviceRevision & GAMODES_REV_2D_MIXED_MAP))
        r.BitBlt = recorded<R, 23>;                           // 23
    r.BitBltLin = recorded<R, 24>;                            // 24
    r.SrcTransBlt = recorded<R, 27>;                          // 27
    r.SrcTransBltLin = recorded<R, 28>;                       // 28
}

int32_t initHardware(void) { return GA_INIT_OK; }

// A null answer means the group does not exist on this revision. The cursor and 2D answers follow
// the same bits as the attributes in the header and mode records, so these must be kept in step.
void *getFunctionGroup(uint32_t group, int32_t)
{
    switch (group) {
    case GA_GROUP_INIT: return &initTable;
    case GA_GROUP_DRIVER: return &driverTable;
    case GA_GROUP_CURSOR: return (deviceRevision & GAMODES_REV_CURSOR_NO_MOVE) ? &cursorTable : nullptr;
    case GA_GROUP_2DSTATE: return has2D() ? &stateTable : nullptr;
    case GA_GROUP_2DRENDER: return has2D() ? &renderTable : nullptr;
    case GAMODES_RECORD_GROUP: return &record;
    default: return nullptr;
    }
}

uint32_t bar0(const PCI_deviceRecord *pci)
{
    uint32_t value;
    // The field lies at an odd offset, so it is copied bytewise instead of read through a cast
    // pointer. The low four bits of a memory BAR are flags: 0xE0000008 gives the base 0xE0000000.
    memcpy(&value, reinterpret_cast<const uint8_t *>(pci) + 0x15, 4);
    return value & 0xFFFFFFF0u;
}

} // namespace

extern "C" GA_deviceHeader *_GA_initDriver(const char *, uint32_t, const PCI_deviceRecord *pci,
                                           const DBX_monitorRecord *, const GA_hostImports *,
                                           const GA_timingServices *, uint32_t)
{
    // Set before anything else, because build2DTables and has2D take the revision from here.
    deviceRevision = pci->revision;
    buildModes(pci->revision);
    build2DTables();
    // Each start begins with empty counters, log and palette, so calls from an earlier start do
    // not show in a test.
    memset(&record, 0, sizeof record);
    currentMode = GAMODES_TEXT_80X25;
    memset(&header, 0, sizeof header);
    // Exactly eight characters are copied, without a terminating zero.
    memcpy(header.signature, "GRAPHICS", 8);
    header.interfaceVersion = 0x100;
    header.driverRevision = 0x700;
    strcpy(header.vendorName, "Kestrix test framebuffer");
    header.modeList = modeList;
    // Header sizes are in KB, unlike the byte count that setVideoMode returns: 4096 here is 4 MB
    // there.
    header.memorySize = GAMODES_MEMORY_KB;
    header.attributes = GA_ATTR_LINEAR | ((deviceRevision & GAMODES_REV_CURSOR_NO_MOVE) ? GA_ATTR_HWCURSOR : 0) |
                        (has2D() ? GA_ATTR_2DACCEL : 0);
    header.textWindowSize = 32;
    header.textWindowBase = 0xB8000;
    header.bankWindowSize = 64;
    header.bankWindowBase = 0xA0000;
    header.linearSize = GAMODES_MEMORY_KB;
    header.linearBase = bar0(pci);
    header.InitHardware = initHardware;
    header.GetFunctionGroup = getFunctionGroup;
    return &header;
}
