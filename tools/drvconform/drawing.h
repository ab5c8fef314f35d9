// The conformance test's drawing state for the mode under test, and the
// drawing routines the visual tests and the 2D catalogue use. In a linear
// mode drawing goes through a draw table merged from the driver's render
// functions and the reference rasteriser's; in a banked mode the program
// draws by itself through the driver's bank switch.
#ifndef KESTRIX_DRVCONFORM_DRAWING_H
#define KESTRIX_DRVCONFORM_DRAWING_H

#include <stdint.h>

#include "kestrix/ga2d.h"
#include "kestrix/gadevice.h"
#include "kestrix/ref2d.h"

extern "C" {

enum { STEREO_NONE = 0, STEREO_HARDWARE = 1 };
enum { FLIP_TRIPLE = 0, FLIP_DOUBLE = 1, FLIP_NO_WAIT = 2 };
enum { DRAW_TABLE_SIZE = 37, RIGHT_EYE_PAGE = 0x8000 };

typedef void (*PutPixelFunc)(int x, int y, uint32_t colour);
typedef void (*ClearPageFunc)(void);
typedef void (*SetBankFunc)(int32_t bank);

typedef struct DrawState {
    GA_deviceHeader *device;
    GA_driverTable *driverTable;
    GA_modeRecord modeInfo;
    uint16_t currentMode;
    int32_t virtualX, virtualY, bytesPerLine, maxMem;
    int maxX, maxY;
    int pageSize;
    int maxPage;
    int drawPage, displayPage;
    int bytesPerPixel;
    uint32_t maxColor, defaultColor;
    uint32_t fgColor, bgColor;
    int redShift, greenShift, blueShift;
    uint8_t redMask, greenMask, blueMask;
    int redPosition, greenPosition, bluePosition;
    int stereoKind;
    int stereoEnabled;
    int blueLine;
    int blueIndex;
    int textX, textY;
    REF2D_libraryExports *ref2d;
    GA_stateTable *refState;
    GA_renderTable *refRender;
    GA_stateTable *drvState;
    GA_renderTable *drvRender;
    GA_renderTable drawTable;
    uint8_t *bankWindow;
    SetBankFunc bankSwitch;
    int curBank;
    int pageBank, pageOffset;
    PutPixelFunc putPixel;
    ClearPageFunc clearPage;
} DrawState;

extern DrawState draw;
extern GA_paletteEntry defaultPalette[256];

// True when the mode being drawn is a linear one.
int isLinearMode(void);

void initDrawing(void);
void exitDrawing(void);

void setForegroundColor(uint32_t colour);
void setBackgroundColor(uint32_t colour);
void setMix(int32_t mix);
void setClipRect(int32_t flag, int32_t x, int32_t y, int32_t width, int32_t height);
void loadMonoPattern(int32_t index, const GA_monoPattern *pattern);
void selectMonoPattern(int32_t index);
void selectTransparentMonoPattern(int32_t index);
void loadColorPattern(int32_t index, const GA_colorPattern *pattern);
void selectColorPattern(int32_t index);
void selectTransparentColorPattern(int32_t index, uint32_t transparent);
void setLineStipple(uint32_t stipple);
void setStateEntry17(uint32_t value);

// What the rasteriser calls around its access to video memory: the
// driver's BeginDirectAccess and EndDirectAccess, else its WaitTillIdle.
void accessPair(GA_accessFunc *begin, GA_accessFunc *end);
void setDrawPage(int page);
void setDisplayPage(int page, int waitMode);
void stereoOn(void);
void stereoOff(void);

void clearScreen(uint32_t colour);
uint32_t rgbColor(uint8_t r, uint8_t g, uint8_t b);
void drawText(int x, int y, const char *text, uint32_t colour);
void setTextPos(int x, int y);
int gprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void nextTextLine(void);
int getTextX(void);
int getTextY(void);
void showModeLine(void);
void delayMicroseconds(uint32_t us);
void fadePalette(GA_paletteEntry *dest, const GA_paletteEntry *source, int count, int first, int intensity);
// Loads a palette when the driver has the entry.
void loadPalette(const GA_paletteEntry *entries, int count, int first, int wait);
// A line through the draw table's integer line entry.
void drawLine(int x1, int y1, int x2, int y2);

void putPixel4(int x, int y, uint32_t colour);
void putPixel8(int x, int y, uint32_t colour);
void putPixel16(int x, int y, uint32_t colour);
void putPixel24(int x, int y, uint32_t colour);
void putPixel32(int x, int y, uint32_t colour);
void clearPage(void);
void clearPage4(void);
void softLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void softMonoImage(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stride, const uint8_t *image,
                   int32_t transparent);

// The visual tests: the last key read (0 when the test did not run;
// wideDACTest -1).
void drawPattern(uint32_t colour);
int drawingTest(uint32_t mode);
int pageFlipTest(void);
int stereoTest(void);
int paletteTest(void);
int wideDACTest(void);

// The 2D catalogue that follows the visual tests in accelerated linear
// modes: 27 when the tester pressed Escape, else 0.
int runAccelTests(void);

// The catalogue's state and constant data.
extern uint32_t blackColor, whiteColor;
extern const GA_mixMap *mixMap;
extern GA_colorPattern colorPatternBuf;
extern uint8_t reversedImage[60];
extern const GA_monoPattern testMonoPattern;
extern const GA_span testSpans[10];
extern const uint8_t testImage[60];
extern uint8_t bitReverse[256];
extern GA_cursorImage testCursor;

// The colour of palette index `index` in the mode's pixel format.
uint32_t colorOf(int index);
// Rounding to a unit; a unit of 0 counts as 1.
uint32_t alignUp(uint32_t value, uint32_t unit);
uint32_t alignDown(uint32_t value, uint32_t unit);
void clearTest(uint32_t colour, int mix);
void showTitle(const char *text);
void makeColorPattern(int vertical);
void getMousePosition(int *x, int *y);

// The catalogue's tests: the key that ended each, 0 when it was skipped.
int rectTest(int wait, int mix);
int pattRectTest(int mix);
int colorPattRectTest(int mix);
int scanTest(int mix);
int pattScanTest(int mix);
int colorPattScanTest(int mix);
int scanListTest(int mix);
int pattScanListTest(int mix);
int colorPattScanListTest(int mix);
int trapTest(int mix);
int pattTrapTest(int mix);
int colorPattTrapTest(int mix);
int accelLineTest(int mix);
int accelStippleLineTest(int mix);
int putMonoImageMSBSysTest(int mix);
int putMonoImageMSBLinTest(int mix);
int putMonoImageLSBSysTest(int mix);
int putMonoImageLSBLinTest(int mix);
int bitBltTest(int mix);
int bitBltLinTest(void);
int srcTransBltTest(void);
int srcTransBltLinTest(void);
int cursorTest(void);
}

#endif
