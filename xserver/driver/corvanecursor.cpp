// The cursor: the device's hardware cursor through XAA's hardware-cursor
// support when it is allowed and the mode and device have one, else the
// framework's software cursor; and the hooks that turn XAA's cursor image
// and colours into the device's records.
#include "corvane.h"
#include "xf86xaa.h"

GA_cursorImage corvaneCursorImage;

namespace {

// The device's colour of an XAA cursor colour: a colormap index in the red
// byte in 8-bit modes that take indices, else 0xRRGGBB.
GA_paletteEntry cursorColour(int colour)
{
    GA_paletteEntry e = {};
    if (corvaneModeInfo.bitsPerPixel <= 8 && !(corvaneModeInfo.attributes & GA_ATTR_RGBCURSOR)) {
        e.red = uint8_t(colour);
    } else {
        e.blue = uint8_t(colour);
        e.green = uint8_t(colour >> 8);
        e.red = uint8_t(colour >> 16);
    }
    return e;
}

} // namespace

void corvaneShowCursor(void) { corvaneCursorFuncs->SetCursorVisible(1); }

void corvaneHideCursor(void) { corvaneCursorFuncs->SetCursorVisible(0); }

// The hot spot travels in the image record, not in the origins.
void corvaneSetCursorPosition(int x, int y, int, int) { corvaneCursorFuncs->MoveCursor(x, y); }

void corvaneLoadCursorImage(void *bits, int xorigin, int yorigin)
{
    const uint8_t *b = static_cast<const uint8_t *>(bits);
    for (int i = 0; i < XAA_CURSOR_IMAGE_BYTES / 2; ++i) {
        corvaneCursorImage.maskPlane[i] = b[2 * i];
        corvaneCursorImage.colorPlane[i] = b[2 * i + 1];
    }
    corvaneCursorImage.hotX = xorigin;
    corvaneCursorImage.hotY = yorigin;
    corvaneCursorFuncs->SetCursorImage(&corvaneCursorImage);
}

void corvaneSetCursorColors(int bg, int fg)
{
    GA_paletteEntry foreground = cursorColour(fg), background = cursorColour(bg);
    corvaneCursorFuncs->SetCursorImage(&corvaneCursorImage);
    corvaneCursorFuncs->SetCursorPalette(&foreground, &background);
}

int corvaneGetInstalledColormaps(ScreenPtr pScreen, ColormapPtr *pmaps)
{
    *pmaps = pScreen && pScreen->myNum >= 0 && pScreen->myNum < XF86_MAX_SCREENS ? corvaneInstalledMaps[pScreen->myNum]
                                                                                  : nullptr;
    return 1;
}

void corvaneCursorInit(ScreenPtr pScreen)
{
    corvaneCursorFuncs = static_cast<GA_cursorTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_CURSOR, 0));
    const GA_cursorTable *c = corvaneCursorFuncs;
    bool hardware = corvaneHWCursorAllowed && (corvaneModeInfo.attributes & GA_ATTR_HWCURSOR) && c &&
                    c->SetCursorImage && c->MoveCursor && c->SetCursorVisible;
    if (hardware) {
        xf86CursorInfoRec.Flags =
            XAA_CURSOR_FORMAT | ((corvaneModeInfo.attributes & GA_ATTR_RGBCURSOR) ? XAA_CURSOR_TRUECOLOR_AT_8BPP : 0);
        xf86CursorInfoRec.MaxWidth = xf86CursorInfoRec.MaxHeight = 64;
        xf86CursorInfoRec.ShowCursor = corvaneShowCursor;
        xf86CursorInfoRec.HideCursor = corvaneHideCursor;
        xf86CursorInfoRec.SetCursorPosition = corvaneSetCursorPosition;
        xf86CursorInfoRec.SetCursorColors = corvaneSetCursorColors;
        xf86CursorInfoRec.LoadCursorImage = corvaneLoadCursorImage;
        xf86CursorInfoRec.GetInstalledColormaps = corvaneGetInstalledColormaps;
        xf86PointerScreenFuncs.WarpCursor = XAAWarpCursor;
        pScreen->QueryBestSize = XAAQueryBestSize;
        XAACursorInit(nullptr, pScreen);
        corvaneHWCursor = 1;
        ErrorF("%s %s: Using hardware cursor.\n", "(--)", corvaneInfoRec.name);
    } else {
        miDCInitialize(pScreen, &xf86PointerScreenFuncs);
        miPointerInitialize(pScreen, &miSpritePointerFuncs, &xf86PointerScreenFuncs, FALSE);
        corvaneHWCursor = 0;
        ErrorF("%s %s: Using software cursor.\n", "(--)", corvaneInfoRec.name);
    }
}
