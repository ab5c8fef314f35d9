// A graphics device driver module for the hosts' tests (device 4B58:0003
// of the test machines). What the device is comes from fakegfx.cfg in the
// configuration directory, one item a line:
//
//   attributes BITS        the header's attribute bits
//   memory KB              video memory
//   noinit                 the device has no GA_initTable
//   clock STEP             GetNearestPixelClock answers the clock rounded to
//                          a multiple of STEP Hz (0: no clock at all, -1)
//   mode NUMBER X Y BITS ATTRIBUTES [cell=WxH] [scan=LINES] [clock=HZ]
//        [rates=R,R,...] [default=HZ] [line=BYTES] [fail]
//                          one mode, in mode-list order; negative rates are
//                          interlaced; `fail` makes GetVideoModeInfo fail;
//                          `line` the bytes a line (else the pixels' bytes)
//   entries GROUP I,J,...  the entries group 2, 3, 5 or 6 has (all others
//                          NULL; a group with none is NULL)
//   mixmap V0,V1,...,V15   what GetMixMap answers (the identity by default)
//
// Group 2's SetBank and MoveDisplayStart program the device's bank and
// display start, MoveStereoDisplayStart shows the left eye's page,
// GetFlipStatus answers 1 (the flip is done) and LoadPalette programs the
// VGA DAC (all eight bits with the header's 8-bit DAC attribute); every
// other entry only logs its call ("entry 6.23" with its first nine
// argument words) and returns 0.
//
// Each call is logged with its arguments to fakegfx.log beside it (appended
// to: each opening of the device adds its calls). Text
// modes program the standard VGA text registers (80 columns, 25 rows of
// 16-line cells or 50 rows of 8-line cells); graphics modes the device's
// registers at BAR1: what is scanned out, and the banked window at
// 0xA0000 unless the mode is set linear.
#include "kestrix/gadevice.h"
#include "klibc.h"
#include "vgaregs.h"

namespace {

// MAX_ENTRIES has to cover the largest group, which is group 6 with 37 entries. The rate and mode
// lists are each declared one longer than their limit, for the terminator.
enum { MAX_MODES = 128, MAX_RATES = 20, MAX_ENTRIES = 37 };

struct FakeMode {
    uint16_t number, x, y, bits;
    uint32_t attributes;
    uint8_t charWidth, charHeight;
    uint16_t scanLines;
    uint32_t maxClock;
    // Ends with -1, hence the extra element; negative values before it are interlaced rates.
    int32_t rates[MAX_RATES + 1];
    uint32_t defaultRate;
    // 0 means that the line length is worked out from the width and the depth.
    uint32_t lineBytes;
    // Consulted by getVideoModeInfo alone: setVideoMode still sets such a mode.
    bool fails;
};

// Handed to the host and also read back here: writeRegister takes the register mapping from it and
// loadPalette the DAC width.
GA_deviceHeader header;
GA_initTable initTable;
FakeMode modes[MAX_MODES];
uint16_t modeList[MAX_MODES + 1];
int modeCount;
bool noInitTable;
uint32_t clockStep = 10000;
// The standard 80-column VGA text mode, answered until a mode has been set.
int32_t currentMode = 3;
// The refreshList of every mode record points here, so a list holds good until the next successful
// getVideoModeInfo overwrites it.
int32_t refreshBuffer[MAX_RATES + 1];
FILE *logFile;

// The device's registers (32 bits each, at 4 x index in the BAR1 window).
enum {
    REG_DISPLAY = 0, // bit 0: the framebuffer is shown
    REG_WIDTH = 1,
    REG_HEIGHT = 2,
    REG_BITS = 3,
    REG_LINE_BYTES = 4,
    REG_START = 5,
    REG_BANKED = 6, // bit 0: the window at 0xA0000 shows the bank
    REG_BANK = 7,
    REGISTER_LENGTH = 0x1000
};

void writeRegister(int index, uint32_t value)
{
    // Nothing in this module sets registerMap. Until the host has put its mapping there, register
    // writes are dropped. Indices count 32-bit words, so REG_START (5) is at byte 20.
    if (header.registerMap)
        reinterpret_cast<volatile uint32_t *>(header.registerMap)[index] = value;
}

void showFramebuffer(const FakeMode &m, uint32_t mode, uint32_t lineBytes)
{
    writeRegister(REG_WIDTH, m.x);
    writeRegister(REG_HEIGHT, m.y);
    writeRegister(REG_BITS, m.bits);
    writeRegister(REG_LINE_BYTES, lineBytes);
    writeRegister(REG_START, 0);
    writeRegister(REG_BANK, 0);
    // A linear mode switches the window at 0xA0000 off; any other graphics mode starts with the
    // window on bank 0.
    writeRegister(REG_BANKED, (mode & GA_MODE_LINEAR) ? 0 : 1);
    // Comes last, so that scan-out starts with size, depth, line length and start address already
    // in place.
    writeRegister(REG_DISPLAY, 1);
}

void showText()
{
    // With both bits clear the device neither scans out its framebuffer nor shows a bank at
    // 0xA0000, which leaves the screen to the VGA text registers.
    writeRegister(REG_DISPLAY, 0);
    writeRegister(REG_BANKED, 0);
}

void logCall(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logCall(const char *format, ...)
{
    if (!logFile)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(logFile, format, args);
    va_end(args);
    fputc('\n', logFile);
    // The file stays open for good, so each line is flushed to let a test read it right after the
    // call.
    fflush(logFile);
}

const FakeMode *findMode(uint32_t mode)
{
    // The mask drops flags such as GA_MODE_LINEAR before comparing. If a number is described
    // twice, the first description wins.
    for (int i = 0; i < modeCount; ++i)
        if (modes[i].number == (mode & GA_MODE_NUMBER_MASK))
            return &modes[i];
    return nullptr;
}

// --- groups 2, 3, 5 and 6 ---

GA_mixMap mixMap;

// One entry of a group that logs its call: the first nine argument words
// the caller pushed (cdecl: reading more than were pushed reads the
// caller's frame, which is there).
template <int Group, int Entry>
int32_t loggedEntry(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i)
{
    logCall("entry %d.%d %d %d %d %d %d %d %d %d %d", Group, Entry, a, b, c, d, e, f, g, h, i);
    return 0;
}

void setBank(int32_t bank);
void moveDisplayStart(uint32_t offset, int32_t wait);
void moveStereoDisplayStart(uint32_t left, uint32_t right, int32_t wait);
int32_t getFlipStatus(void);
void loadPalette(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait);
GA_mixMap *getMixMap(void);

template <int Group, int... Entries> struct GroupEntries {
    // The fold expression stores one loggedEntry instance per index, each with its own group and
    // entry number compiled in.
    static void fill(void **slots) { ((slots[Entries] = reinterpret_cast<void *>(&loggedEntry<Group, Entries>)), ...); }
};
// Counts N down and puts each index in front of the pack: N = 3 goes through {2} and {1, 2} to {0,
// 1, 2}, where the specialisation for 0 takes over and supplies fill.
template <int Group, int N, int... E> struct MakeEntries : MakeEntries<Group, N - 1, N - 1, E...> {};
template <int Group, int... E> struct MakeEntries<Group, 0, E...> : GroupEntries<Group, E...> {};

// The description file picks entries by copying pointers from all to table. The host is given
// table, where unpicked entries are NULL.
struct FakeGroup {
    int number, count;
    void *all[MAX_ENTRIES]; // every entry the device can have
    void *table[MAX_ENTRIES]; // the entries it has
    bool any;
};
// fillGroups addresses these by position, so groups[0] is group 2 and groups[2] is group 5. The
// counts must match those of its MakeEntries lines, or readEntries would accept the wrong indices.
FakeGroup groups[] = {{2, 11, {}, {}, false}, {3, 5, {}, {}, false}, {5, 18, {}, {}, false}, {6, 37, {}, {}, false}};

void fillGroups()
{
    MakeEntries<2, 11>::fill(groups[0].all);
    MakeEntries<3, 5>::fill(groups[1].all);
    MakeEntries<5, 18>::fill(groups[2].all);
    MakeEntries<6, 37>::fill(groups[3].all);
    // These replace the logging stubs just stored, so they have to follow the fill calls.
    groups[0].all[0] = reinterpret_cast<void *>(&setBank);
    groups[0].all[1] = reinterpret_cast<void *>(&moveDisplayStart);
    groups[0].all[2] = reinterpret_cast<void *>(&moveStereoDisplayStart);
    groups[0].all[3] = reinterpret_cast<void *>(&getFlipStatus);
    groups[0].all[9] = reinterpret_cast<void *>(&loadPalette);
    groups[2].all[5] = reinterpret_cast<void *>(&getMixMap);
    for (FakeGroup &g : groups) {
        // Drops what an earlier opening picked, since readEntries just adds to the table.
        memset(g.table, 0, sizeof g.table);
        g.any = false;
    }
    for (int i = 0; i < 16; ++i)
        mixMap.values[i] = i;
}

FakeGroup *groupOf(uint32_t number)
{
    for (FakeGroup &g : groups)
        if (static_cast<uint32_t>(g.number) == number)
            return &g;
    return nullptr;
}

// --- the description file ---

char *nextWord(char *&p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    // p stays where it is, so asking again at the end of a line gives NULL again. A # starts a
    // comment only at the beginning of a word; inside one it is an ordinary character.
    if (!*p || *p == '\n' || *p == '\r' || *p == '#')
        return nullptr;
    char *word = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
        ++p;
    // Ends the word in place by overwriting its separator, so words point into the caller's line
    // buffer and last as long as that does. At the end of the string p must not move on.
    if (*p)
        *p++ = '\0';
    return word;
}

// Base 0 accepts 0x for hexadecimal and reads a leading 0 as octal. A missing word counts as 0.
uint32_t number(const char *text) { return text ? static_cast<uint32_t>(strtoul(text, nullptr, 0)) : 0; }

void readRates(FakeMode &m, const char *list)
{
    int n = 0;
    // Stops at 20 rates, which leaves rates[20] for the terminator. The list "60,-43,75" becomes
    // 60, -43, 75, -1.
    while (*list && n < MAX_RATES) {
        char *end;
        m.rates[n++] = static_cast<int32_t>(strtol(list, &end, 10));
        if (end == list)
            break;
        list = *end == ',' ? end + 1 : end;
    }
    m.rates[n] = -1;
}

void readMode(char *p)
{
    // Mode lines past the 128th are ignored.
    if (modeCount >= MAX_MODES)
        return;
    FakeMode &m = modes[modeCount];
    memset(&m, 0, sizeof m);
    m.number = static_cast<uint16_t>(number(nextWord(p)));
    m.x = static_cast<uint16_t>(number(nextWord(p)));
    m.y = static_cast<uint16_t>(number(nextWord(p)));
    m.bits = static_cast<uint16_t>(number(nextWord(p)));
    m.attributes = number(nextWord(p));
    // Defaults for everything the options below may change. They are set first because options can
    // come in any order, or not at all.
    m.charWidth = 8;
    m.charHeight = 16;
    m.scanLines = m.y;
    m.maxClock = 100000000;
    m.defaultRate = 60;
    m.rates[0] = 60;
    m.rates[1] = -1;
    while (char *word = nextWord(p)) {
        if (strncmp(word, "cell=", 5) == 0) {
            char *end;
            // For "8x14" the first number stops at the x and the height is read behind it; without
            // an x the height becomes 0.
            m.charWidth = static_cast<uint8_t>(strtoul(word + 5, &end, 10));
            m.charHeight = static_cast<uint8_t>(*end == 'x' ? strtoul(end + 1, nullptr, 10) : 0);
        } else if (strncmp(word, "scan=", 5) == 0) {
            m.scanLines = static_cast<uint16_t>(number(word + 5));
        } else if (strncmp(word, "clock=", 6) == 0) {
            m.maxClock = number(word + 6);
        } else if (strncmp(word, "rates=", 6) == 0) {
            readRates(m, word + 6);
        } else if (strncmp(word, "default=", 8) == 0) {
            m.defaultRate = number(word + 8);
        } else if (strncmp(word, "line=", 5) == 0) {
            m.lineBytes = number(word + 5);
        } else if (strcmp(word, "fail") == 0) {
            m.fails = true;
        }
    }
    // Kept parallel to modes[]. The count goes up only now that the entry is complete, and
    // _GA_initDriver adds the terminator after the last line.
    modeList[modeCount++] = m.number;
}

void readEntries(char *p)
{
    FakeGroup *g = groupOf(number(nextWord(p)));
    const char *list = nextWord(p);
    // An unknown group number leaves g NULL, and the line then has no effect.
    while (g && list && *list) {
        char *end;
        long entry = strtol(list, &end, 10);
        if (end == list)
            break;
        // Indices the group doesn't have are skipped and the rest of the list still counts: group
        // 3 takes 0 to 4.
        if (entry >= 0 && entry < g->count) {
            g->table[entry] = g->all[entry];
            g->any = true;
        }
        list = *end == ',' ? end + 1 : end;
    }
}

void readMixMap(char *p)
{
    const char *list = nextWord(p);
    // Positions the list doesn't reach keep the identity from fillGroups, so "5,6" gives 5, 6, 2,
    // 3 and so on up to 15.
    for (int i = 0; list && *list && i < 16; ++i) {
        char *end;
        mixMap.values[i] = static_cast<int32_t>(strtol(list, &end, 10));
        if (end == list)
            break;
        list = *end == ',' ? end + 1 : end;
    }
}

void readDescription(const char *configDir)
{
    char path[300];
    // The name is appended as it is, so configDir has to end with its path separator.
    snprintf(path, sizeof path, "%sfakegfx.cfg", configDir);
    FILE *f = fopen(path, "rb");
    // Without a description the device still opens, with an empty mode list and the defaults from
    // _GA_initDriver.
    if (!f)
        return;
    // Takes 511 characters of a line; fgets returns anything beyond that as a further line, with
    // its own key.
    char line[512];
    while (fgets(line, sizeof line, f)) {
        char *p = line;
        const char *key = nextWord(p);
        if (!key)
            continue;
        // Writes straight into the header, so the header must have been cleared and given its
        // defaults before this runs.
        if (strcmp(key, "attributes") == 0)
            header.attributes = number(nextWord(p));
        else if (strcmp(key, "memory") == 0)
            header.memorySize = number(nextWord(p));
        else if (strcmp(key, "noinit") == 0)
            noInitTable = true;
        else if (strcmp(key, "clock") == 0)
            clockStep = number(nextWord(p));
        else if (strcmp(key, "mode") == 0)
            readMode(p);
        else if (strcmp(key, "entries") == 0)
            readEntries(p);
        else if (strcmp(key, "mixmap") == 0)
            readMixMap(p);
    }
    fclose(f);
}

// --- the standard VGA text registers ---

const uint8_t kTextCrtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                               0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
const uint8_t kTextSequencer[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
const uint8_t kTextGraphics[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
const uint8_t kTextAttributes[21] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

void setTextRegisters(int cellHeight)
{
    // Bit 0 puts the CRTC at 0x3D4 and the input status at 0x3DA, the addresses used from here on.
    PORT_out8(0x3C2, 0x67);
    for (uint8_t i = 0; i < 5; ++i)
        VGA_writeIndexed(0x3C4, i, kTextSequencer[i]);
    VGA_writeIndexed(0x3D4, 0x11, 0x0E); // unlock CR0-CR7
    // The upward order matters: CR0 to CR7 have to be written before index 0x11, which holds their
    // protection bit, gets its value from the table.
    for (uint8_t i = 0; i < 25; ++i) {
        uint8_t value = kTextCrtc[i];
        if (cellHeight == 8 && i == 0x09)
            value = 0x47;
        else if (cellHeight == 8 && i == 0x0A)
            value = 0x06;
        else if (cellHeight == 8 && i == 0x0B)
            value = 0x07;
        VGA_writeIndexed(0x3D4, i, value);
    }
    for (uint8_t i = 0; i < 9; ++i)
        VGA_writeIndexed(0x3CE, i, kTextGraphics[i]);
    for (uint8_t i = 0; i < 21; ++i) {
        // Index and data share port 0x3C0. Reading 0x3DA resets the toggle between them, so that
        // the next write is taken as an index.
        PORT_in8(0x3DA);
        PORT_out8(0x3C0, i);
        PORT_out8(0x3C0, kTextAttributes[i]);
    }
    PORT_in8(0x3DA);
    // Bit 5 of the index gives the palette back to the display. The loop wrote its indices with
    // that bit clear, and the screen would stay blank without this.
    PORT_out8(0x3C0, 0x20);
}

// --- group 1 ---

void getConfigInfo(GA_configRecord *config)
{
    logCall("GetConfigInfo");
    GA_configRecord record;
    memset(&record, 0, sizeof record);
    record.structSize = sizeof record;
    strcpy(record.vendorName, "Kestrix");
    strcpy(record.chipName, "Fake");
    strcpy(record.dacName, "Fake DAC");
    strcpy(record.clockName, "Fake Clock");
    strcpy(record.versionText, "1.00");
    strcpy(record.buildDate, "Test build");
    // Read before the copy, which overwrites the caller's structSize with the full size of this
    // record.
    int32_t size = static_cast<int32_t>(config->structSize);
    // Copies the smaller of the caller's size and ours, so a caller with a shorter record gets its
    // leading part. Taken as signed, a size of 0 or below copies nothing.
    memcpy(config, &record, size < static_cast<int32_t>(sizeof record) ? (size > 0 ? size : 0) : sizeof record);
}

int32_t getVideoModeInfo(uint32_t mode, GA_modeRecord *info)
{
    const FakeMode *m = findMode(mode);
    logCall("GetVideoModeInfo 0x%x -> %d", mode, m && !m->fails ? 0 : -1);
    if (!m || m->fails)
        return -1;
    GA_modeRecord r;
    memset(&r, 0, sizeof r);
    r.structSize = sizeof r;
    r.attributes = m->attributes;
    r.xResolution = m->x;
    r.yResolution = m->y;
    r.charWidth = m->charWidth;
    r.charHeight = m->charHeight;
    // Whole bytes per pixel: 800 pixels at 15 bits give 800 * ((15 + 7) / 8) = 1600. With a depth
    // of 0 it is two bytes per character cell, so 640 pixels in 8-pixel cells give 160; a cell
    // width of 0 gives 0 rather than a division by zero.
    r.bytesPerLine = static_cast<uint16_t>(m->lineBytes ? m->lineBytes
                                           : m->bits ? m->x * ((m->bits + 7) / 8)
                                                     : (m->charWidth ? m->x / m->charWidth : 0) * 2);
    r.maxScanLines = m->scanLines;
    r.bitsPerPixel = m->bits;
    r.maxPixelClock = m->maxClock;
    r.defaultRefresh = m->defaultRate;
    memcpy(refreshBuffer, m->rates, sizeof refreshBuffer);
    r.refreshList = refreshBuffer;
    int32_t size = static_cast<int32_t>(info->structSize);
    memcpy(info, &r, size < static_cast<int32_t>(sizeof r) ? (size > 0 ? size : 0) : sizeof r);
    return 0;
}

int32_t setVideoMode(uint32_t mode, int32_t *virtualX, int32_t *virtualY, int32_t *bytesPerLine, int32_t *memorySize,
                     int32_t refresh, GA_crtcTimings *timings)
{
    const FakeMode *m = findMode(mode);
    char crtc[160] = "";
    // The timing is logged if the caller asked for it with the flag, but it isn't programmed
    // anywhere.
    if ((mode & GA_MODE_USE_CRTC) && timings)
        snprintf(crtc, sizeof crtc, " crtc %u %u %u %u %u %u clock %u rate %u flags 0x%x", timings->hTotal,
                 timings->hSyncStart, timings->hSyncEnd, timings->vTotal, timings->vSyncStart, timings->vSyncEnd,
                 timings->pixelClock, timings->refreshRate, timings->flags);
    // Logged before anything is filled in, so the log shows the sizes as requested, -1 included,
    // and a mode that doesn't exist is logged too.
    logCall("SetVideoMode 0x%x %d %d %d refresh %d%s -> %d", mode, *virtualX, *virtualY, *bytesPerLine, refresh,
            crtc, m ? 0 : -1);
    if (!m)
        return -1;
    // -1 asks for the mode's own size, which is written back. Other values are left as they are,
    // and the registers get the mode's size either way.
    if (*virtualX == -1)
        *virtualX = m->x;
    if (*virtualY == -1)
        *virtualY = m->y;
    *bytesPerLine = m->lineBytes ? static_cast<int32_t>(m->lineBytes) : m->bits ? m->x * ((m->bits + 7) / 8) : 160;
    if (m->attributes & GA_ATTR_TEXTMODE) {
        showText();
        setTextRegisters(m->charHeight);
    } else {
        showFramebuffer(*m, mode, static_cast<uint32_t>(*bytesPerLine));
    }
    *memorySize = *bytesPerLine * m->scanLines;
    // Reached only on success, so a failed set leaves the previous mode as the answer of
    // getVideoMode. Flags within the low 16 bits are kept with the number.
    currentMode = static_cast<int32_t>(mode & 0xFFFF);
    return 0;
}

int32_t getVideoMode(void)
{
    logCall("GetVideoMode -> 0x%x", currentMode);
    return currentMode;
}

int32_t getNearestPixelClock(uint32_t mode, uint32_t pixelClock)
{
    // Rounds to the nearest step, halves upwards: with a step of 10000, 25175000 becomes 2518 *
    // 10000 = 25180000. The test for 0 also guards the division.
    int32_t clock = clockStep ? static_cast<int32_t>((pixelClock + clockStep / 2) / clockStep * clockStep) : -1;
    logCall("GetNearestPixelClock 0x%x %u -> %d", mode, pixelClock, clock);
    return clock;
}

int32_t initHardware(void)
{
    logCall("InitHardware");
    return GA_INIT_OK;
}

void setBank(int32_t bank)
{
    logCall("SetBank %d", bank);
    writeRegister(REG_BANK, static_cast<uint32_t>(bank));
}

void moveDisplayStart(uint32_t offset, int32_t wait)
{
    logCall("MoveDisplayStart %u %d", offset, wait);
    writeRegister(REG_START, offset);
}

void moveStereoDisplayStart(uint32_t left, uint32_t right, int32_t wait)
{
    logCall("MoveStereoDisplayStart %u %u %d", left, right, wait);
    writeRegister(REG_START, left);
}

int32_t getFlipStatus(void)
{
    logCall("GetFlipStatus");
    return 1;
}

void loadPalette(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait)
{
    logCall("LoadPalette %d %d %d", count, first, wait);
    // A 6-bit DAC takes the top six bits of each component, so 255 is written as 63.
    int shift = (header.attributes & GA_ATTR_8BITDAC) ? 0 : 2;
    // Set once for the whole run: the DAC moves to the next entry by itself after every third data
    // write.
    PORT_out8(0x3C8, static_cast<uint8_t>(first));
    for (int32_t i = 0; i < count; ++i) {
        PORT_out8(0x3C9, static_cast<uint8_t>(entries[i].red >> shift));
        PORT_out8(0x3C9, static_cast<uint8_t>(entries[i].green >> shift));
        PORT_out8(0x3C9, static_cast<uint8_t>(entries[i].blue >> shift));
    }
}

GA_mixMap *getMixMap(void)
{
    logCall("GetMixMap");
    return &mixMap;
}

void *getFunctionGroup(uint32_t group, int32_t keep)
{
    logCall("GetFunctionGroup %u %d", group, keep);
    // Group 1 is answered here and isn't in groups[], where a lookup would find nothing.
    if (group == GA_GROUP_INIT)
        return noInitTable ? nullptr : &initTable;
    FakeGroup *g = groupOf(group);
    // A group without a picked entry is NULL as a whole, not a table of NULLs. The table is the
    // module's own storage, which the next opening clears and refills.
    return g && g->any ? g->table : nullptr;
}

uint32_t bar(const PCI_deviceRecord *pci, int index)
{
    uint32_t value;
    // The base addresses start at byte 0x15 of the record, so BAR1 is at 0x19. Neither is aligned,
    // hence the copy.
    memcpy(&value, reinterpret_cast<const uint8_t *>(pci) + 0x15 + 4 * index, 4);
    // The low four bits of a memory BAR are type flags and not address: 0xE0000008 stands for
    // 0xE0000000.
    return value & 0xFFFFFFF0u;
}

} // namespace

extern "C" GA_deviceHeader *_GA_initDriver(const char *configDir, uint32_t, const PCI_deviceRecord *pci,
                                           const DBX_monitorRecord *, const GA_hostImports *,
                                           const GA_timingServices *, uint32_t)
{
    if (!configDir || !pci)
        return nullptr;
    char path[300];
    snprintf(path, sizeof path, "%sfakegfx.log", configDir);
    // Opened once and kept, so later openings of the device in the same load go on in the same
    // file. If it can't be opened, logCall does nothing.
    if (!logFile)
        logFile = fopen(path, "ab");
    // Also clears registerMap, so register writes are dropped again until the host supplies a new
    // mapping.
    memset(&header, 0, sizeof header);
    memcpy(header.signature, "GRAPHICS", 8);
    header.interfaceVersion = 0x100;
    header.driverRevision = 0x100;
    strcpy(header.vendorName, "Kestrix test device");
    strcpy(header.legalNotice, "Test only, never installed");
    header.memorySize = 4096;
    header.textWindowSize = 64;
    header.textWindowBase = 0xB0000;
    header.bankWindowSize = 64;
    header.bankWindowBase = 0xA0000;
    header.linearBase = bar(pci, 0);
    header.registerBase = bar(pci, 1);
    // A device without BAR1 reports a register length of 0, so the host is offered no window to
    // map.
    header.registerLength = header.registerBase ? REGISTER_LENGTH : 0;
    header.linearSize = 4096;
    modeCount = 0;
    noInitTable = false;
    // Has to come before readDescription, whose entries lines copy from the filled groups and
    // whose mixmap line changes the identity set there.
    fillGroups();
    readDescription(configDir);
    // The end mark can be placed only once the description has settled the count; with no modes it
    // is the whole list.
    modeList[modeCount] = 0xFFFF;
    header.modeList = modeList;
    initTable.GetConfigInfo = getConfigInfo;
    initTable.GetVideoModeInfo = getVideoModeInfo;
    initTable.SetVideoMode = setVideoMode;
    initTable.GetVideoMode = getVideoMode;
    initTable.GetNearestPixelClock = getNearestPixelClock;
    header.InitHardware = initHardware;
    header.GetFunctionGroup = getFunctionGroup;
    logCall("_GA_initDriver %s", configDir);
    return &header;
}
