// drvconform, the graphics driver conformance test: a text-menu program
// that lists the display adapters, shows a driver's identity and
// capabilities, lists its modes by colour depth, lets the tester choose a
// refresh rate (from the driver's list or by GTF) and sets the mode to test
// it. Menus are drawn with the console library's text window; keys come
// from the portability layer.
#ifndef KESTRIX_DRVCONFORM_H
#define KESTRIX_DRVCONFORM_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/gadevice.h"
#include "kestrix/pmconsole.h"

extern "C" {

// --- program settings (set once by the options) ---
extern int textCols;          // columns of the menu text mode (80)
extern int textRows;          // rows of the menu text mode (50)
extern int optSoftwareOnly;   // -s: 2D drawing only through the reference rasteriser
extern int optEmulate;        // -e: every 2D test in every linear mode
extern int optUseGTF;         // -g: refresh rates from GTF
extern int deviceIndex;       // the adapter under test

// --- console ownership ---
extern int consoleHandle;
extern PM_consoleState *consoleState;
// Restores and closes the console saved at start, when it is still taken
// (also run at exit, however the program ends).
void giveConsoleBack(void);

enum {
    MENU_MAX_MODES = 40,    // modes one mode menu keeps
    REFRESH_MAX_RATES = 20, // entries of a driver's refresh list that are read
    KEY_ESCAPE = 27
};

// --- options ---
enum { OPT_DONE = -1, OPT_NOT_OPTION = -2, OPT_ERROR = -3, OPT_HELP = -4 };
// The next option letter of the words; `letters` lists them, a letter
// followed by ':' takes an argument (returned through *argument, else NULL).
int getOption(int argc, char **argv, const char *letters, char **argument);
// Starts the scanner again at word 1.
void resetOptionScanner(void);
void parseOptions(int argc, char **argv);
__attribute__((noreturn)) void usage(void);

// The option module's table-driven parser (carried, not called).
typedef struct ArgEntry {
    char letter;
    char type;      // '!' a flag, else a conversion letter (d h o u D H O U f F L s)
    void *variable;
    const char *help;
} ArgEntry;
typedef int (*ArgWordHandler)(const char *word, int ordinal);
int parseArgValue(char type, const char *text, void *variable);
int getArgs(int argc, char **argv, int count, const ArgEntry *table, ArgWordHandler handler);
void printArgHelp(int count, const ArgEntry *table);
void splitCommandLine(const char *programName, const char *line, int *argc, char **argv, int maxArgs);

// --- the shell ---
void printBanner(void);
const char *getBuildDate(void);
const char *getReleaseDate(void);
__attribute__((noreturn)) void fatalError(const char *message);
void setTextMode(GA_deviceHeader *device, int columns, int rows);
void testAdapter(void);
void showCapabilities(GA_deviceHeader *device, GA_initTable *initTable);
void chooseTextMode(GA_deviceHeader *device, GA_initTable *initTable);
void choose4BitMode(GA_deviceHeader *device, GA_initTable *initTable);
void choose8BitMode(GA_deviceHeader *device, GA_initTable *initTable);
void chooseMode(GA_deviceHeader *device, GA_initTable *initTable, uint32_t colourMask);
// The value of a menu key: '0'-'9' 0-9, then 'A'/'a' 10 on; -1 for none.
int menuKeyValue(int key);
// The key shown for menu entry n (0-9, then A, B, ...).
int menuKeyOf(int n);
// 1 = leave the mode menu, 0 = show it again.
int chooseRefreshAndSetMode(GA_deviceHeader *device, GA_initTable *initTable, const uint16_t *modeList, int count);
int describeMode(char *buffer, const GA_modeRecord *record, uint32_t mode);
int addModeLine(int key, uint16_t *modeList, int count, const GA_modeRecord *record, uint32_t mode);
// A custom refresh rate as typed: the rate in Hz (interlaced when negative
// input) or 0 when it is not one from 40 to 200 Hz.
float parseCustomRefresh(const char *line, int *interlaced);
// The rate a driver-list refresh key gives: 0 for the user default.
int32_t listedRefresh(const int32_t *refreshList, int value);
int textModeTest(GA_deviceHeader *device, GA_initTable *initTable, uint32_t mode, int refreshHz,
                 GA_crtcTimings *timings);
int graphicsModeTest(GA_deviceHeader *device, GA_initTable *initTable, uint32_t mode, int refreshHz,
                     GA_crtcTimings *timings);

int drvconformMain(int argc, char **argv);
}

#endif
