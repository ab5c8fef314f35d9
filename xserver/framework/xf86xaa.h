// The acceleration layer (XAA) of the framework: the record of drawing hooks
// a driver fills (xf86AccelInfoRec), the GC-level flags that tell XAA what
// the hooks cannot do (xf86GCInfoRec), the hardware-cursor record and the
// screen initialisation at each pixel size.
//
// How XAA uses the hooks: a request calls the Setup hook once, then the
// Subsequent hook for each of its boxes after clipping; no hook runs while
// xf86VTSema is FALSE (everything is then drawn in software into the screen
// pixmap); Sync runs before any CPU access to the framebuffer and before
// EnterLeaveVT, SwitchMode and CloseScreen. Requests the hooks cannot serve
// (plane masks against the GC flags, a missing hook, lines that leave the
// clip) are drawn in software with exactly the reference rasteriser's pixels.
#ifndef KESTRIX_XF86XAA_H
#define KESTRIX_XF86XAA_H

#include "xf86.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of xf86AccelInfoRec.
#define XAA_BACKGROUND_OPERATIONS 0x01 // the engine draws behind the CPU: Sync before CPU access
#define XAA_PIXMAP_CACHE 0x02          // the off-screen cache holds patterns for the 8x8 pattern hooks
#define XAA_TWO_POINT_LINE 0x40        // SubsequentTwoPointLine draws thin lines, both ends included

// Flags of xf86GCInfoRec's entries.
#define XAA_NO_PLANEMASK 0x02    // the hooks ignore the plane mask: only an all-ones mask goes to them
#define XAA_NO_TRANSPARENCY 0x10 // the copy hooks take no transparency colour

typedef struct {
    int Flags;
    void (*Sync)(void);

    void (*SetupForFillRectSolid)(int color, int rop, unsigned int planemask);
    void (*SubsequentFillRectSolid)(int x, int y, int w, int h);

    // xdir, ydir: 1 when the copy runs left to right (top to bottom), -1
    // otherwise; transparency_color -1: opaque.
    void (*SetupForScreenToScreenCopy)(int xdir, int ydir, int rop, unsigned int planemask,
                                       int transparency_color);
    void (*SubsequentScreenToScreenCopy)(int x1, int y1, int x2, int y2, int w, int h);

    // The pattern lies in the pixmap cache at (patternx, patterny) of the
    // framebuffer: a colour pattern as 64 contiguous pixels, a mono pattern
    // as 8 bytes (bit 7 leftmost), both rotated so that pattern pixel (i, j)
    // is what screen pixels with x % 8 == i and y % 8 == j take.
    void (*SetupForFill8x8Pattern)(int patternx, int patterny, int rop, unsigned int planemask,
                                   int transparency_color);
    void (*SubsequentFill8x8Pattern)(int patternx, int patterny, int x, int y, int w, int h);
    // bg -1: transparent background.
    void (*SetupFor8x8PatternColorExpand)(int patternx, int patterny, int bg, int fg, int rop,
                                          unsigned int planemask);
    void (*Subsequent8x8PatternColorExpand)(int patternx, int patterny, int x, int y, int w, int h);

    // A thin line with both ends drawn, in the colour and mix of the last
    // solid-fill set-up; bias carries XAA's line flags (0 here).
    void (*SubsequentTwoPointLine)(int x1, int y1, int x2, int y2, int bias);
    void (*SubsequentFillTrapezoidSolid)(int y, int h, int left, int dxL, int dyL, int eL, int right, int dxR,
                                         int dyR, int eR);

    ScrnInfoPtr ServerInfoRec;

    // Set by the XAA screen initialisation: the framebuffer, its line width
    // in pixels and its pixel size.
    pointer FramebufferBase;
    int FramebufferWidth;
    int BitsPerPixel;

    // Set by xf86InitPixmapCache: the off-screen cache, byte offsets in the
    // framebuffer, end exclusive.
    int PixmapCacheMemoryStart;
    int PixmapCacheMemoryEnd;
} xf86AccelInfoRecType;

typedef struct {
    int PolyFillRectSolidFlags;
    int CopyAreaFlags;
} xf86GCInfoRecType;

// Flags of the hardware-cursor record. The image handed to LoadCursorImage is
// MaxWidth x MaxHeight (64 x 64, 1024 bytes): for each 8 pixels a mask byte
// then a source byte, bit 7 leftmost, source 0 outside the mask; the hot spot
// goes in as the origins, and SetCursorPosition gets the pointer relative to
// the frame's top left corner, with the hot spot as the origins.
#define XAA_CURSOR_TRUECOLOR_AT_8BPP 0x001     // colours as 0xRRGGBB even at 8 bits, else colormap indices
#define XAA_CURSOR_BIT_ORDER_MSBFIRST 0x002    // bit 7 is the leftmost pixel
#define XAA_CURSOR_SOURCE_MASKED 0x004         // source bits are 0 outside the mask
#define XAA_CURSOR_INTERLEAVE_8 0x020          // the planes interleaved byte by byte
#define XAA_CURSOR_MASK_FIRST 0x080            // the mask byte before the source byte
#define XAA_CURSOR_PROGRAMMED_ORIGIN 0x800     // the hot spot goes to the hooks as the origins
#define XAA_CURSOR_FORMAT                                                                                       \
    (XAA_CURSOR_BIT_ORDER_MSBFIRST | XAA_CURSOR_SOURCE_MASKED | XAA_CURSOR_INTERLEAVE_8 | XAA_CURSOR_MASK_FIRST | \
     XAA_CURSOR_PROGRAMMED_ORIGIN)
#define XAA_CURSOR_IMAGE_BYTES 1024

typedef struct {
    int Flags;
    int MaxWidth, MaxHeight;
    void (*ShowCursor)(void);
    void (*HideCursor)(void);
    void (*SetCursorPosition)(int x, int y, int xorigin, int yorigin);
    void (*SetCursorColors)(int bg, int fg);
    void (*LoadCursorImage)(void *bits, int xorigin, int yorigin);
    int (*GetInstalledColormaps)(ScreenPtr pScreen, ColormapPtr *pmaps);
} xf86CursorInfoRecType;

extern xf86AccelInfoRecType xf86AccelInfoRec;
extern xf86GCInfoRecType xf86GCInfoRec;
extern xf86CursorInfoRecType xf86CursorInfoRec;

// The screen at one pixel size: visuals (at 8 bits all six classes, 3-3-2
// for TrueColor and DirectColor, PseudoColor the default; above 8 bits those
// miSetVisualTypes set), the screen pixmap over pbits (xsize x ysize, rows of
// width pixels), the colormap routines, the root window, the close routine
// (chained: a CloseScreen installed later calls the one before it when it
// wants to). dpix, dpiy: dots per inch.
Bool xf86XAAScreenInit8bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy, int width);
Bool xf86XAAScreenInit16bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                            int width);
Bool xf86XAAScreenInit24bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                            int width);
Bool xf86XAAScreenInit32bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy,
                            int width);

// The off-screen pixmap cache: bytes memoryStart to memoryEnd (exclusive) of
// the framebuffer.
void xf86InitPixmapCache(ScrnInfoPtr infoRec, int memoryStart, int memoryEnd);

// The hardware cursor of xf86CursorInfoRec for pScreen; pm is not used (NULL).
Bool XAACursorInit(char *pm, ScreenPtr pScreen);
// Loads the image, colours and position again and shows the cursor; the
// driver calls it after each mode set.
void XAARestoreCursor(ScreenPtr pScreen);
void XAAWarpCursor(ScreenPtr pScreen, int x, int y);
void XAAQueryBestSize(int class_, unsigned short *pwidth, unsigned short *pheight, ScreenPtr pScreen);

#ifdef __cplusplus
}
#endif

#endif
