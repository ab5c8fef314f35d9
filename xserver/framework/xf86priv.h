// What the framework's own files share: the per-screen state of the layer,
// the software rasteriser over a pixmap and the sprite lifting around
// requests. Not for drivers.
#ifndef KESTRIX_XF86PRIV_H
#define KESTRIX_XF86PRIV_H

#include "kestrix/ref2d.h"
#include "xf86.h"
#include "xf86xaa.h"

// Per screen: the framework's records behind the ScreenRec.
struct xf86ScreenState {
    PixmapRec screenPixmap;
    WindowRec root;
    VisualRec visuals[6];
    VisualID visualIds[6];
    DepthRec depth;
    ColormapPtr installed; // the map the framework's own InstallColormap keeps
    Bool resourcesFreed;
};

xf86ScreenState *xf86StateOf(ScreenPtr pScreen);
ScrnInfoPtr xf86ScrnOf(ScreenPtr pScreen);
// The framework's share of closing a screen: colormaps, pixmap and state.
// Safe to call twice.
void xf86FreeScreenResources(ScreenPtr pScreen);

// Bytes a pixel, and the plane mask of every plane of a depth.
int xf86BytesPerPixel(int bitsPerPixel);
unsigned long xf86FullPlaneMask(int depth);

// Where a drawable's pixels are now: the screen pixmap's data (read anew at
// each use) for the root window, the pixmap's own for a pixmap.
struct xf86Surface {
    uint8_t *base;
    int stride; // bytes a row
    int width, height;
    int bitsPerPixel;
    int depth;
    Bool onScreen; // the root window: the framebuffer while the VT is owned
};
xf86Surface xf86SurfaceOf(DrawablePtr pDraw);

// The host copy of the reference rasteriser for a pixel size (15 and 16
// share one), pointed at a surface with the mix and colours of a request.
struct xf86SoftRasteriser {
    GA_stateTable *state;
    GA_renderTable *render;
};
xf86SoftRasteriser xf86SoftRasteriserFor(const xf86Surface &surface);

// Sync before the CPU touches the framebuffer: only while the VT is owned
// and the driver has a Sync hook.
void xf86SyncForCPU(void);

// The software sprite kept off the screen during a request on it.
void miSpriteLift(ScreenPtr pScreen);
void miSpriteRestore(ScreenPtr pScreen);
// The pointer layer's state is dropped when its screen closes.
void miPointerCloseScreen(ScreenPtr pScreen);

// Colormaps of a screen, freed when it closes.
void xf86FreeScreenColormaps(ScreenPtr pScreen);

#endif
