// The program's shell: start-up and exit, the fatal routine, the adapter,
// identity, capability and mode menus, the refresh-rate choice, the
// text-mode test and the hand-over of graphics modes.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conio.h"
#include "drawing.h"
#include "drvconform.h"
#include "gaimport.h"
#include "modecrtc.h"
#include "pmhost.h"

extern "C" {

// Runs the program from taking the console to giving it back, as nested menus: adapter, identity,
// capabilities, modes, refresh rate. The menus above the refresh choice repeat until Q or Escape.
// A chosen mode goes to textModeTest or graphicsModeTest, which set it, test it and put the
// previous mode back before the menu is drawn again. The device and its init table are passed down
// as arguments, while openDevice, inGraphicsMode and consoleTaken record what fatalError and the
// exit handler have to undo, so they must change together with the state they describe.
int consoleHandle = -1;
PM_consoleState *consoleState = nullptr;

} // extern "C"

namespace {

// The console stays taken from PM_consoleSave until it is given back; a
// program that ends in between (a library that cannot load ends it inside
// the import layer) gives it back from its exit handler.
bool consoleTaken = false;

// The device under test while it is open, and whether it shows a graphics
// mode: the fatal routine puts such a device back into text first.
GA_deviceHeader *openDevice = nullptr;
bool inGraphicsMode = false;
bool inFatalError = false;

// The device whose clocks the CRTC search asks for.
GA_initTable *clockDevice = nullptr;

int readKey(void) { return PM_readKey(); }

bool isQuitKey(int key) { return key == 'q' || key == 'Q' || key == KEY_ESCAPE; }

void pressAnyKey(const char *error)
{
    TXT_puts("\n");
    TXT_puts(error);
    TXT_puts("\nPress any key to continue...\n");
    readKey();
}

// Ends the program when the driver has no init group, so callers use the result untested. Single
// entries of the table can still be null and are checked where they are called.
GA_initTable *initTableOf(GA_deviceHeader *device)
{
    auto *table = static_cast<GA_initTable *>(device->GetFunctionGroup(GA_GROUP_INIT, 0));
    if (!table)
        fatalError("Unable to get device driver functions!");
    return table;
}

// The size goes in before the call, on a record cleared of earlier contents. A missing entry and a
// non-zero return both count as no such mode.
bool modeInfo(GA_initTable *initTable, uint32_t mode, GA_modeRecord &record)
{
    memset(&record, 0, sizeof record);
    record.structSize = sizeof record;
    return initTable->GetVideoModeInfo && initTable->GetVideoModeInfo(mode, &record) == 0;
}

bool isTextMode(const GA_modeRecord &record) { return (record.attributes & GA_ATTR_TEXTMODE) != 0; }

// Modes whose description would divide by zero are left out of every menu.
bool describable(const GA_modeRecord &record)
{
    if (isTextMode(record))
        return record.charWidth != 0 && record.charHeight != 0;
    return record.yResolution != 0;
}

// Sets a mode where the resulting sizes are of no interest: what the driver writes to the four
// locals is dropped. graphicsModeTest calls the driver directly because the drawing state keeps
// them. 0 means success.
int setMode(GA_initTable *initTable, uint32_t mode, int refresh, GA_crtcTimings *timings)
{
    int32_t virtualX = -1, virtualY = -1, bytesPerLine = -1, maxMem = 0;
    if (!initTable->SetVideoMode)
        return -1;
    return initTable->SetVideoMode(mode, &virtualX, &virtualY, &bytesPerLine, &maxMem, refresh, timings);
}

void printIdentity(GA_deviceHeader *device)
{
    TXT_printf("Vendor Name:  %.80s\n", device->vendorName);
    TXT_printf("Copyright:    %.80s\n", device->legalNotice);
    // The version holds the major number above the low byte and the minor in it: 0x0114 prints as
    // 1.20.
    TXT_printf("Version:      %d.%d with %d Kb memory\n", static_cast<int>(device->interfaceVersion >> 8),
               static_cast<int>(device->interfaceVersion & 0xFF), static_cast<int>(device->memorySize));
}

// Callback for ComputeModeCRTC, which passes no device; clockDevice must be set before the search
// starts.
int32_t nearestClock(int32_t mode, int32_t pixelClock)
{
    if (!clockDevice || !clockDevice->GetNearestPixelClock)
        return -1;
    return clockDevice->GetNearestPixelClock(static_cast<uint32_t>(mode), static_cast<uint32_t>(pixelClock));
}

} // namespace

extern "C" {

// Does its work once per taking: the flag is cleared first, so the call from the exit handler
// after a normal end returns at once. The state is restored while the handle is still open.
void giveConsoleBack(void)
{
    if (!consoleTaken)
        return;
    consoleTaken = false;
    PM_consoleRestore(consoleState, consoleHandle);
    PM_consoleClose(consoleHandle);
}

// Unwinds from the inside out: the chip's mode, the selected adapter, the text window, the
// console, and last the message, so that it is printed after the console has been restored.
void fatalError(const char *message)
{
    // A device left in a graphics mode keeps its chip in that mode whatever
    // the standard registers say: its own text mode comes first (once: the
    // mode set itself may end here).
    if (!inFatalError) {
        inFatalError = true;
        if (openDevice && inGraphicsMode)
            setTextMode(openDevice, 80, 25);
    }
    GA_selectDevice(0);
    TXT_restore();
    giveConsoleBack();
    fputs("\n\n", stdout);
    fflush(stdout);
    PM_fatalExit(message);
}

// Looks for a mode with exactly this many character cells; a 720x400 mode with a 9x8 cell is
// 80x50. The second pass tries 80x25, and when that is missing too the mode stays as it was. The
// first match ends the search whatever the driver returns.
void setTextMode(GA_deviceHeader *device, int columns, int rows)
{
    GA_initTable *initTable = initTableOf(device);
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const uint16_t *m = device->modeList; m && *m != 0xFFFF; ++m) {
            GA_modeRecord record;
            if (!modeInfo(initTable, *m, record) || !isTextMode(record) || !describable(record))
                continue;
            if (record.xResolution / record.charWidth == columns && record.yResolution / record.charHeight == rows) {
                GA_crtcTimings timings;
                setMode(initTable, *m, 0, &timings);
                return;
            }
        }
        columns = 80;
        rows = 25;
    }
}

int menuKeyOf(int n) { return n <= 9 ? '0' + n : 'A' + (n - 10); }

// The inverse of menuKeyOf, with both letter cases accepted: c and C give 12. A key below '0'
// gives a negative number, such as -16 for a space, so callers must check the range.
int menuKeyValue(int key)
{
    key = tolower(key);
    if (key > '`')
        return key - 'a' + 10;
    // The keys after 'Z' ('[', '\\', ']', '^') name the entries after 'z'.
    if (key >= 'A')
        return key - 'A' + 10;
    return key - '0';
}

// The record must have passed describable, since both branches divide by its fields. The buffer
// has to hold the longest line; addModeLine gives 160 bytes. The result is 1 in both cases.
int describeMode(char *buffer, const GA_modeRecord *r, uint32_t)
{
    if (isTextMode(*r)) {
        sprintf(buffer, "%dx%d Text Mode (%dx%d character cell)", r->xResolution / r->charWidth,
                r->yResolution / r->charHeight, r->charWidth, r->charHeight);
        return 1;
    }
    // Whole screens that fit in the scan lines: 1200 lines at 480 give 2 pages.
    int pages = r->maxScanLines / r->yResolution;
    const char *access = ", Banked Only";
    if ((r->attributes & GA_ATTR_BANKED) && (r->attributes & GA_ATTR_LINEAR))
        access = ", Banked+Linear";
    else if (r->attributes & GA_ATTR_LINEAR)
        access = ", Linear Only";
    int n = sprintf(buffer, "%dx%dx%d, %d page%s%s", r->xResolution, r->yResolution, r->bitsPerPixel, pages,
                    pages == 1 ? "" : "s", access);
    static const struct {
        uint32_t bit;
        const char *text;
    } kExtras[] = {{GA_ATTR_2DACCEL, ", Accel"},
                   {GA_ATTR_TRIPLEBUFFER, ", TripleBuf"},
                   {GA_ATTR_STEREO, ", Stereo"},
                   {GA_ATTR_NONVGA, ", NonVGA"}};
    for (const auto &e : kExtras)
        if (r->attributes & e.bit)
            n += sprintf(buffer + n, "%s", e.text);
    return 1;
}

// Stores the mode at the index its key stands for and returns the new count. The caller keeps
// count below MENU_MAX_MODES, the size of the array.
int addModeLine(int key, uint16_t *modeList, int count, const GA_modeRecord *record, uint32_t mode)
{
    char text[160];
    describeMode(text, record, mode);
    TXT_printf("  [%c] - %s\n", key, text);
    modeList[count] = static_cast<uint16_t>(mode);
    return count + 1;
}

// Typing -87 gives 87 with *interlaced set; 30 or text without a number gives 0, which the menu
// treats as the user default. 40 and 200 themselves are accepted.
float parseCustomRefresh(const char *line, int *interlaced)
{
    float rate = static_cast<float>(atof(line));
    *interlaced = 0;
    if (rate < 0) {
        rate = -rate;
        *interlaced = 1;
    }
    // Written so that a value that is not a number fails it too.
    if (!(rate >= 40 && rate <= 200))
        return 0;
    return rate;
}

// The list ends at -1 and holds interlaced rates as negative numbers. With 60, 72, -87, -1 the key
// value 3 gives 87 and the value 4 gives 0.
int32_t listedRefresh(const int32_t *refreshList, int value)
{
    if (!refreshList || value < 1 || value > REFRESH_MAX_RATES)
        return 0;
    for (int i = 0; i < value; ++i)
        if (refreshList[i] == -1)
            return 0; // the key names no listed rate: the user default
    int32_t rate = refreshList[value - 1];
    return rate < 0 ? -rate : rate;
}

} // extern "C"

namespace {

// The GTF refresh menu: the rate chosen (0 for the user default), or -1
// when the menu was left.
float chooseGtfRefresh(const GA_modeRecord &record, int *interlaced)
{
    // If GetModeMaxRefresh leaves this at 0, the menu offers the default and custom entries alone.
    float max = 0;
    GetModeMaxRefresh(&record, 0, &max);
    TXT_printf("Choose refresh rate for %d x %d %d bits per pixel (max %3.2fHz):\n\n", record.xResolution,
               record.yResolution, record.bitsPerPixel, max);
    TXT_puts("  [0] - User Default\n");
    // Entry n stands for 55 + 5n Hz, from 60 at key 1 to 120 at key D; rates above the maximum are
    // not shown. Key E is value 14, the custom entry.
    for (int n = 1; n <= 13; ++n)
        if (55 + 5 * n <= max)
            TXT_printf("  [%c] - %d Hz\n", menuKeyOf(n), 55 + 5 * n);
    TXT_puts("  [E] - Custom\n");
    TXT_puts("\nChoice: ");
    int key = readKey();
    *interlaced = 0;
    if (isQuitKey(key))
        return -1;
    int value = menuKeyValue(key);
    if (value >= 1 && value <= 13)
        return static_cast<float>(55 + 5 * value);
    if (value != 14)
        return 0;
    TXT_puts("\n\nEnter Refresh Rate (- for interlaced): ");
    char line[40];
    if (!fgets(line, sizeof line, stdin))
        return 0;
    return parseCustomRefresh(line, interlaced);
}

// The driver's refresh list: the rate chosen, or -1 when the menu was left.
int chooseListedRefresh(const GA_modeRecord &record)
{
    TXT_printf("Choose refresh rate for %d x %d %d bits per pixel:\n\n", record.xResolution, record.yResolution,
               record.bitsPerPixel);
    TXT_puts("  [0] - User Default\n");
    // The bounds match listedRefresh, so a key shown here finds its rate there; entry i has key
    // value i + 1 because 0 is the default.
    for (int i = 0; record.refreshList && i < REFRESH_MAX_RATES && record.refreshList[i] != -1; ++i) {
        int32_t rate = record.refreshList[i];
        if (rate < 0)
            TXT_printf("  [%c] - %ld Hz Interlaced\n", menuKeyOf(i + 1), static_cast<long>(-rate));
        else
            TXT_printf("  [%c] - %ld Hz\n", menuKeyOf(i + 1), static_cast<long>(rate));
    }
    TXT_puts("\nChoice: ");
    int key = readKey();
    if (isQuitKey(key))
        return -1;
    return listedRefresh(record.refreshList, menuKeyValue(key));
}

// One mode menu: the modes that `wanted` keeps, until the menu is left.
void modeMenu(GA_deviceHeader *device, GA_initTable *initTable, const char *heading,
              bool (*wanted)(const GA_modeRecord &, int), int depth)
{
    // Indexed by menu position and not by place in the driver's list: rejected modes take no key,
    // so the key value leads straight to the mode.
    uint16_t list[MENU_MAX_MODES];
    int count;
    do {
        TXT_clear();
        printBanner();
        TXT_printf(heading, depth);
        count = 0;
        for (const uint16_t *m = device->modeList; m && *m != 0xFFFF && count < MENU_MAX_MODES; ++m) {
            GA_modeRecord record;
            if (!modeInfo(initTable, *m, record) || !wanted(record, depth) || !describable(record))
                continue;
            count = addModeLine(menuKeyOf(count), list, count, &record, *m);
        }
    } while (!chooseRefreshAndSetMode(device, initTable, list, count));
}

bool textWanted(const GA_modeRecord &r, int) { return isTextMode(r); }
bool depthWanted(const GA_modeRecord &r, int depth) { return r.bitsPerPixel == depth; }

void showTextModeLine(const GA_modeRecord &r)
{
    char text[80];
    int length = snprintf(text, sizeof text, "Text Mode: %d x %d (%dx%d character cell)", r.xResolution / r.charWidth,
                          r.yResolution / r.charHeight, r.charWidth, r.charHeight);
    TXT_gotoXY((TXT_maxX() - length) / 2, TXT_maxY() / 2);
    TXT_puts(text);
}

// Back to the mode the menus ran in, with the window set up again.
void restoreMenuMode(GA_initTable *initTable, int previous, GA_crtcTimings *timings)
{
    // The mode is set before TXT_init, so the window is set up on the menus' screen and not on the
    // test's.
    setMode(initTable, static_cast<uint32_t>(previous), 0, timings);
    inGraphicsMode = false;
    TXT_init();
    TXT_setAttr(7);
    TXT_setBackground(7, ' ');
}

} // namespace

extern "C" {

// Leads from a menu key to a finished test. A key outside the list, a refresh menu that was left
// and a finished test all return 0, so the menu is drawn again; quitting the mode menu returns 1.
int chooseRefreshAndSetMode(GA_deviceHeader *device, GA_initTable *initTable, const uint16_t *modeList, int count)
{
    TXT_puts("  [Q] - Quit\n\n");
    TXT_puts("Choice: ");
    int key = readKey();
    if (isQuitKey(key))
        return 1;
    int value = menuKeyValue(key);
    if (value < 0 || value >= count)
        return 0;
    uint32_t mode = modeList[value];
    GA_modeRecord record;
    GA_crtcTimings timings;
    memset(&timings, 0, sizeof timings); // refresh 0 until a rate is chosen
    bool described = modeInfo(initTable, mode, record) && describable(record);
    TXT_clear();
    printBanner();
    int refresh = 0;
    if (described && optUseGTF) {
        int interlaced;
        float rate = chooseGtfRefresh(record, &interlaced);
        if (rate < 0)
            return 0;
        // Rate 0 leaves both the timings and the flag alone, so the driver gets refresh 0 and no
        // CRTC request. A computed rate travels in timings, and GA_MODE_USE_CRTC marks it; refresh
        // stays 0.
        if (rate > 0) {
            clockDevice = initTable;
            if (!ComputeModeCRTC(nearestClock, static_cast<uint16_t>(mode), &record, rate, interlaced, &timings)) {
                pressAnyKey("ERROR: Could not compute CRTC timings!\n");
                return 0;
            }
            mode |= GA_MODE_USE_CRTC;
        }
    } else if (described) {
        refresh = chooseListedRefresh(record);
        if (refresh < 0)
            return 0;
    }
    // A graphics mode that has linear access is tested in it even when it also has banked access,
    // so the banked path is used for modes without the linear attribute.
    int ok;
    if (!described)
        ok = 0;
    else if (isTextMode(record))
        ok = textModeTest(device, initTable, mode, refresh, &timings);
    else
        ok = graphicsModeTest(device, initTable, mode | ((record.attributes & GA_ATTR_LINEAR) ? GA_MODE_LINEAR : 0),
                              refresh, &timings);
    if (!ok)
        pressAnyKey("ERROR: Video mode did not set correctly!\n");
    return 0;
}

void chooseTextMode(GA_deviceHeader *device, GA_initTable *initTable)
{
    modeMenu(device, initTable, "Which text mode to test:\n\n", textWanted, 0);
}

void choose4BitMode(GA_deviceHeader *device, GA_initTable *initTable)
{
    modeMenu(device, initTable, "Which 4 bit video mode to test:\n\n", depthWanted, 4);
}

void choose8BitMode(GA_deviceHeader *device, GA_initTable *initTable)
{
    modeMenu(device, initTable, "Which 8 bit video mode to test:\n\n", depthWanted, 8);
}

void chooseMode(GA_deviceHeader *device, GA_initTable *initTable, uint32_t colourMask)
{
    int depth = colourMask == 0x7FFF ? 15 : colourMask == 0xFFFF ? 16 : colourMask == 0xFFFFFF ? 24 : 32;
    modeMenu(device, initTable, "Which %d bit video mode to test:\n\n", depthWanted, depth);
}

int textModeTest(GA_deviceHeader *, GA_initTable *initTable, uint32_t mode, int refreshHz, GA_crtcTimings *timings)
{
    // Read before the switch, since afterwards the driver would report the mode under test.
    int previous = initTable->GetVideoMode ? initTable->GetVideoMode() : 3;
    GA_modeRecord record;
    if (!modeInfo(initTable, mode, record) || !describable(record))
        return 0;
    if (setMode(initTable, mode, refreshHz, timings) != 0)
        return 0;
    TXT_init();
    TXT_setAttr(0x1E);
    TXT_fillText(0, 0, TXT_maxX(), TXT_maxY(), 0x14, 0xB1);
    showTextModeLine(record);
    static const struct {
        int attribute, character, direction;
    } kScrolls[] = {{0x13, 0xB0, TXT_SCROLL_UP}, {0x14, 0xB2, TXT_SCROLL_DOWN}};
    if (readKey() != KEY_ESCAPE) {
        for (const auto &s : kScrolls) {
            TXT_setBackground(s.attribute, s.character);
            // One scroll for each row, maxY + 1 in all, moves out all that the window showed
            // before.
            for (int i = 0; i <= TXT_maxY(); ++i)
                TXT_scroll(s.direction, 1);
            showTextModeLine(record);
            if (readKey() == KEY_ESCAPE)
                break;
        }
    }
    restoreMenuMode(initTable, previous, timings);
    return 1;
}

// Sets the mode, runs the visual tests in it (and the 2D catalogue in
// accelerated linear modes) and sets the menus' mode back. A banked mode
// cannot be drawn without the driver's bank switch: it counts as not set.
int graphicsModeTest(GA_deviceHeader *device, GA_initTable *initTable, uint32_t mode, int refreshHz,
                     GA_crtcTimings *timings)
{
    int previous = initTable->GetVideoMode ? initTable->GetVideoMode() : 3;
    draw.device = device;
    if (!modeInfo(initTable, mode, draw.modeInfo) || !initTable->SetVideoMode)
        return 0;
    draw.virtualX = draw.virtualY = draw.bytesPerLine = -1;
    if (initTable->SetVideoMode(mode, &draw.virtualX, &draw.virtualY, &draw.bytesPerLine, &draw.maxMem, refreshHz,
                                timings) != 0)
        return 0;
    // Set as soon as the mode is up, so that a fatal error during initDrawing or the tests puts
    // the device back into text first.
    inGraphicsMode = true;
    draw.currentMode = static_cast<uint16_t>(mode);
    if (!(mode & GA_MODE_LINEAR)) {
        auto *driver = static_cast<GA_driverTable *>(device->GetFunctionGroup(GA_GROUP_DRIVER, 0));
        // The mode is already set here, so the refusal has to restore the menus' mode before it
        // returns.
        if (driver && !driver->SetBank) {
            restoreMenuMode(initTable, previous, timings);
            return 0;
        }
    }
    initDrawing();
    int (*const tests[])(void) = {pageFlipTest, stereoTest, paletteTest, wideDACTest};
    // The palette and wide DAC tests stand last in the array so that a count of 2 leaves them out;
    // they run when maxColor is 255. maxColor belongs to the drawing state, so it is read after
    // initDrawing.
    int count = draw.maxColor == 255 ? 4 : 2;
    bool escaped = drawingTest(mode) == KEY_ESCAPE;
    for (int i = 0; i < count && !escaped; ++i)
        escaped = tests[i]() == KEY_ESCAPE;
    if (!escaped && isLinearMode() && (optEmulate || (draw.modeInfo.attributes & GA_ATTR_2DACCEL)))
        runAccelTests();
    exitDrawing();
    draw.virtualX = draw.virtualY = draw.bytesPerLine = -1;
    restoreMenuMode(initTable, previous, timings);
    return 1;
}

void showCapabilities(GA_deviceHeader *device, GA_initTable *initTable)
{
    // Two entries form one screen row: the first ends in blanks, the second in a newline, so
    // entries must be added or moved in pairs.
    static const struct {
        const char *text;
        uint32_t bit;
    } kCapabilities[] = {
        {". 2D Acceleration:        %-3s     ", GA_ATTR_2DACCEL},
        {". Hardware Cursor:        %-3s\n", GA_ATTR_HWCURSOR},
        {". Multi Buffering:        %-3s     ", GA_ATTR_MULTIBUFFER},
        {". Virtual Scrolling:      %-3s\n", GA_ATTR_MULTIBUFFER},
        {". HW Triple Buffering:    %-3s     ", GA_ATTR_TRIPLEBUFFER},
        {". HW Stereo Flipping:     %-3s\n", GA_ATTR_STEREO},
        {". HW Stereo Sync:         %-3s     ", GA_ATTR_STEREOSYNC},
        {". HW Stereo Sync (EVC):   %-3s\n", GA_ATTR_STEREOSYNC_EVC},
        {". 8 bit wide DAC support: %-3s     ", GA_ATTR_8BITDAC},
        {". NonVGA Controller:      %-3s\n", GA_ATTR_NONVGA},
    };
    for (;;) {
        TXT_clear();
        printBanner();
        printIdentity(device);
        TXT_puts("\n");
        for (const auto &c : kCapabilities)
            TXT_printf(c.text, (device->attributes & c.bit) ? "Yes" : "No");
        TXT_puts(". Linear framebuffer:     ");
        // The address prints in whole megabytes: 0x0A000000 shifted right by 20 is 160.
        if (device->linearBase == 0)
            TXT_puts("No\n");
        else
            TXT_printf("%ldMb\n", static_cast<long>(device->linearBase >> 20));
        TXT_puts("\n");
        TXT_puts("Select color mode to test:\n\n");
        TXT_puts("  [0] - 4 bits per pixel modes      [3] - 16 bits per pixel modes\n");
        TXT_puts("  [1] - 8 bits per pixel modes      [4] - 24 bits per pixel modes\n");
        TXT_puts("  [2] - 15 bits per pixel modes     [5] - 32 bits per pixel modes\n");
        TXT_puts("  [6] - Text modes\n");
        TXT_puts("  [Q] - Quit\n\n");
        TXT_puts("Choice: ");
        static const uint32_t kMasks[] = {0x7FFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
        int key = readKey();
        if (isQuitKey(key))
            return;
        if (key == '0')
            choose4BitMode(device, initTable);
        else if (key == '1')
            choose8BitMode(device, initTable);
        else if (key >= '2' && key <= '5')
            chooseMode(device, initTable, kMasks[key - '2']);
        else if (key == '6')
            chooseTextMode(device, initTable);
    }
}

void testAdapter(void)
{
    GA_deviceHeader *device = GA_openDevice(deviceIndex);
    if (!device)
        fatalError(GA_errorText(GA_errorCode()));
    // Recorded before the first call that can end in fatalError with the device open.
    openDevice = device;
    GA_initTable *initTable = initTableOf(device);
    setTextMode(device, textCols, textRows);
    TXT_init();
    for (;;) {
        TXT_clear();
        printBanner();
        printIdentity(device);
        GA_configRecord config;
        memset(&config, 0, sizeof config);
        config.structSize = sizeof config;
        if (initTable->GetConfigInfo)
            initTable->GetConfigInfo(&config);
        TXT_puts("\n");
        TXT_printf("Manufacturer: %.80s\n", config.vendorName);
        TXT_printf("Chipset:      %.80s\n", config.chipName);
        TXT_printf("RAMDAC:       %.80s\n", config.dacName);
        TXT_printf("Clock:        %.80s\n", config.clockName);
        TXT_printf("Version:      %.80s\n", config.versionText);
        TXT_printf("Build:        %.80s\n", config.buildDate);
        TXT_puts("\n");
        TXT_puts("Select test to perform:\n\n");
        TXT_puts("  [0] - Interactive Tests\n");
        TXT_puts("  [Q] - Quit\n\n");
        TXT_puts("Choice: ");
        int key = tolower(readKey());
        if (key == 'q' || key == KEY_ESCAPE) {
            // The text mode needs the open device, so closing comes after it; openDevice is
            // cleared last so that a later fatal error does not use a closed device.
            setTextMode(device, 80, 25);
            TXT_clear();
            GA_closeDevice(device);
            openDevice = nullptr;
            return;
        }
        if (key == '0')
            showCapabilities(device, initTable);
        TXT_puts("\n");
    }
}

int drvconformMain(int argc, char **argv)
{
    consoleHandle = PM_consoleOpen();
    // Registered before the save, but the handler does nothing until consoleTaken is set, which
    // happens once there is a state to restore.
    atexit(giveConsoleBack);
    consoleState = static_cast<PM_consoleState *>(malloc(PM_consoleStateSize()));
    if (!consoleState)
        PM_fatalExit("Out of memory!");
    PM_consoleSave(consoleState, consoleHandle);
    consoleTaken = true;
    parseOptions(argc, argv);
    TIMER_init();
    int count = GA_deviceCount();
    // With one adapter there is nothing to choose. A count of 0 also goes to testAdapter, where a
    // failed open ends the program with the library's text.
    if (count <= 1) {
        TXT_init();
        testAdapter();
        TXT_restore();
    } else {
        for (;;) {
            TXT_init();
            TXT_clear();
            printBanner();
            TXT_puts("Select display adapter:\n\n");
            for (int i = 0; i < count; ++i)
                TXT_printf("  [%d] - Display Adapter %d\n", i, i);
            TXT_puts("  [Q] - Quit\n\n");
            TXT_puts("Choice: ");
            int key = readKey();
            if (isQuitKey(key)) {
                TXT_restore();
                break;
            }
            if (key - '0' >= 0 && key - '0' < count) {
                deviceIndex = key - '0';
                GA_selectDevice(deviceIndex);
                testAdapter();
                GA_selectDevice(0);
            }
            TXT_restore();
        }
    }
    giveConsoleBack();
    // The escape sequences move to the top left and erase to the end of the screen; they come last
    // so that they act on the restored console.
    fputs("\033[H\033[J", stdout);
    fflush(stdout);
    return 0;
}

} // extern "C"
