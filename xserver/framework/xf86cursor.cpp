// The pointer layer: the current cursor and position of each screen, drawn
// either by the mi software sprite (which keeps what lies under it and is
// lifted around each request) or by XAA's hardware cursor glue over the
// driver's cursor hooks.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "xf86priv.h"

namespace {

// Bounds both per-screen tables below. A screen numbered 4 or higher gets a null state, and the
// entry points then do nothing or return FALSE.
constexpr int kMaxScreens = 4;

// What the layer remembers for one screen, whichever sprite draws it. After a reset `sprite` is
// null, so callers test `initialised` or compare `sprite` before calling through it.
struct PointerState {
    bool initialised = false;
    miPointerSpriteFuncPtr sprite = nullptr;
    miPointerScreenFuncPtr screenFuncs = nullptr;
    // Held without raising refcnt, so the cursor must stay allocated until another one, or null,
    // is displayed.
    CursorPtr cursor = nullptr;
    int x = 0, y = 0;
    // The CloseScreen routine that was installed before this layer put its own in front.
    CloseScreenProcPtr closeNext = nullptr;
};

// The software cursor of one screen. `up` and `lifted` are not both set: a lift clears the first
// and sets the second, and a restore does the reverse.
struct SoftSprite {
    // Set by miDCInitialize; miPointerInitialize refuses the software sprite without it.
    bool available = false;
    bool up = false;     // drawn on the screen now
    bool lifted = false; // taken off for a request, to go back after it
    // Already clipped to the screen, so it can be smaller than the cursor.
    int x = 0, y = 0, w = 0, h = 0; // the rectangle kept in `under`
    std::vector<uint8_t> under;
};

PointerState pointers[kMaxScreens];
SoftSprite sprites[kMaxScreens];

// Null for a missing screen or a number outside the table; callers rely on this as their range
// check.
PointerState *pointerOf(ScreenPtr pScreen)
{
    return pScreen && pScreen->myNum >= 0 && pScreen->myNum < kMaxScreens ? &pointers[pScreen->myNum] : nullptr;
}

SoftSprite *spriteOf(ScreenPtr pScreen)
{
    return pScreen && pScreen->myNum >= 0 && pScreen->myNum < kMaxScreens ? &sprites[pScreen->myNum] : nullptr;
}

ColormapPtr installedMap(ScreenPtr pScreen)
{
    // Starts as the default map, so that a screen without the ListInstalledColormaps hook still
    // has an id to look up.
    Colormap id = pScreen->defColormap;
    if (pScreen->ListInstalledColormaps)
        pScreen->ListInstalledColormaps(pScreen, &id);
    return static_cast<ColormapPtr>(LookupIDByType(id, RT_COLORMAP));
}

// The pixel of a colour: composed from the masks on a TrueColor or
// DirectColor visual, else the nearest entry of the installed map.
Pixel pixelOf(ScreenPtr pScreen, unsigned short r, unsigned short g, unsigned short b)
{
    ColormapPtr pmap = installedMap(pScreen);
    if (!pmap)
        return 0;
    VisualPtr v = pmap->pVisual;
    if (pmap->class_ == TrueColor || pmap->class_ == DirectColor) {
        // Scales 16 bits to the width of the mask, rounding to nearest. With mask 0xF800 and
        // offset 11, max is 31, and 0x8000 gives (32768 * 31 + 32767) / 65535 = 16, stored as
        // 0x8000.
        auto part = [](unsigned short value, unsigned long mask, int offset) {
            unsigned long max = mask >> offset;
            return (((unsigned long)value * max + 32767) / 65535) << offset;
        };
        return Pixel(part(r, v->redMask, v->offsetRed) | part(g, v->greenMask, v->offsetGreen) |
                     part(b, v->blueMask, v->offsetBlue));
    }
    Pixel best = 0;
    // Negative means no entry has been compared yet. The strict comparison below lets the lowest
    // index win among equally near colours.
    long bestDistance = -1;
    for (int i = 0; i < v->ColormapEntries; i++) {
        Pixel p = Pixel(i);
        xrgb c;
        QueryColors(pmap, 1, &p, &c);
        long dr = long(c.red) - r, dg = long(c.green) - g, db = long(c.blue) - b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

// Rows are padded to whole bytes and bit 7 is the leftmost pixel. For width 10, a row takes 2
// bytes, and pixel (9, 1) is bit 6 of byte 3. The caller keeps x and y inside the cursor.
bool cursorBit(const unsigned char *plane, const CursorBits *bits, int x, int y)
{
    int rowBytes = (bits->width + 7) / 8;
    return (plane[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

// Takes this layer out of the CloseScreen chain. The next routine is read first because
// miPointerCloseScreen resets the state that holds it; it is then put back in the screen and
// called.
Bool closeScreenPointer(int index, ScreenPtr pScreen)
{
    PointerState *p = pointerOf(pScreen);
    CloseScreenProcPtr next = p ? p->closeNext : nullptr;
    miPointerCloseScreen(pScreen);
    if (next) {
        pScreen->CloseScreen = next;
        return next(index, pScreen);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// The mi software sprite

void spriteRemove(ScreenPtr pScreen, SoftSprite &s)
{
    if (!s.up)
        return;
    s.up = false;
    xf86Surface surf = xf86SurfaceOf(&pScreen->root->drawable);
    int bytes = xf86BytesPerPixel(surf.bitsPerPixel);
    // Queued accelerator drawing must finish before the CPU writes the saved pixels back, or it
    // could land on top of them.
    xf86SyncForCPU();
    for (int row = 0; row < s.h; row++)
        memcpy(surf.base + size_t(s.y + row) * size_t(surf.stride) + size_t(s.x) * size_t(bytes),
               &s.under[size_t(row) * size_t(s.w) * size_t(bytes)], size_t(s.w) * size_t(bytes));
}

// Saves what lies under the cursor, then draws it pixel by pixel. It refuses when the sprite is
// already up: saving again would put cursor pixels into `under`, and the next removal would leave
// them on the screen.
void spritePut(ScreenPtr pScreen, SoftSprite &s, CursorPtr c, int x, int y)
{
    if (!c || s.up)
        return;
    const CursorBits *bits = c->bits;
    xf86Surface surf = xf86SurfaceOf(&pScreen->root->drawable);
    int bytes = xf86BytesPerPixel(surf.bitsPerPixel);
    int left = x - bits->xhot, top = y - bits->yhot;
    // Clips to the screen. With x = 5, xhot = 8 and width 16, left is -3, so columns 0 to 12 are
    // kept and drawn: x1 = 0, x2 = 13.
    int x1 = left < 0 ? 0 : left, y1 = top < 0 ? 0 : top;
    int x2 = left + bits->width > surf.width ? surf.width : left + bits->width;
    int y2 = top + bits->height > surf.height ? surf.height : top + bits->height;
    // Wholly outside: `up` stays false, so a later removal has nothing to write back.
    if (x1 >= x2 || y1 >= y2)
        return;
    s.x = x1;
    s.y = y1;
    s.w = x2 - x1;
    s.h = y2 - y1;
    s.under.resize(size_t(s.w) * size_t(s.h) * size_t(bytes));
    xf86SyncForCPU();
    Pixel fg = pixelOf(pScreen, c->foreRed, c->foreGreen, c->foreBlue);
    Pixel bg = pixelOf(pScreen, c->backRed, c->backGreen, c->backBlue);
    for (int row = 0; row < s.h; row++) {
        uint8_t *line = surf.base + size_t(s.y + row) * size_t(surf.stride) + size_t(s.x) * size_t(bytes);
        // The row is saved before any of its pixels is changed.
        memcpy(&s.under[size_t(row) * size_t(s.w) * size_t(bytes)], line, size_t(s.w) * size_t(bytes));
        for (int col = 0; col < s.w; col++) {
            // Back from screen to cursor coordinates; where the cursor is cut at the left or top
            // edge, these start above 0.
            int cx = s.x + col - left, cy = s.y + row - top;
            if (!cursorBit(bits->mask, bits, cx, cy))
                continue;
            Pixel v = cursorBit(bits->source, bits, cx, cy) ? fg : bg;
            for (int i = 0; i < bytes; i++)
                line[col * bytes + i] = uint8_t(v >> (8 * i));
        }
    }
    s.up = true;
}

// Nothing is prepared per cursor, since drawing reads the cursor's bits each time. The hardware
// table below shares both functions.
Bool spriteRealize(ScreenPtr pScreen, CursorPtr pCursor) { return TRUE; }
Bool spriteUnrealize(ScreenPtr pScreen, CursorPtr pCursor) { return TRUE; }

// Removes the old image first, then draws at the new place; a null cursor ends with only the
// removal. Clearing `lifted` keeps a later miSpriteRestore from acting on a lift that this call
// has overtaken.
void spriteSetCursor(ScreenPtr pScreen, CursorPtr pCursor, int x, int y)
{
    SoftSprite *s = spriteOf(pScreen);
    if (!s)
        return;
    spriteRemove(pScreen, *s);
    s->lifted = false;
    spritePut(pScreen, *s, pCursor, x, y);
}

void spriteMoveCursor(ScreenPtr pScreen, int x, int y)
{
    PointerState *p = pointerOf(pScreen);
    if (p)
        spriteSetCursor(pScreen, p->cursor, x, y);
}

// ---------------------------------------------------------------------------
// XAA's hardware cursor

struct HardwareCursor {
    uint8_t image[XAA_CURSOR_IMAGE_BYTES];
};
// One image per screen in static storage, so the buffer given to LoadCursorImage remains after
// hardwareLoad returns.
HardwareCursor hardware[kMaxScreens];

// 64 x 64: for each 8 pixels the mask byte then the source byte, bit 7
// leftmost, the source cleared outside the mask.
void buildImage(const CursorBits *bits, uint8_t *image)
{
    memset(image, 0, XAA_CURSOR_IMAGE_BYTES);
    // A cursor larger than 64 pixels is cut at the right and bottom; a smaller one leaves the rest
    // transparent from the memset.
    for (int y = 0; y < 64 && y < bits->height; y++)
        for (int x = 0; x < 64 && x < bits->width; x++) {
            if (!cursorBit(bits->mask, bits, x, y))
                continue;
            uint8_t bit = uint8_t(0x80 >> (x % 8));
            // Each group of 8 pixels takes two bytes. Pixel (13, 2) has its mask at byte (16 + 1)
            // * 2 = 34 and its source at byte 35, both in bit 0x04.
            int at = (y * 8 + x / 8) * 2;
            image[at] |= bit;
            if (cursorBit(bits->source, bits, x, y))
                image[at + 1] |= bit;
        }
}

// Up to 8 bits per pixel the driver gets a colormap index, unless its flags ask for true colour.
// Otherwise the high byte of each part is packed: 0xFFFF, 0x8000, 0 becomes 0xFF8000.
int cursorColour(ScreenPtr pScreen, unsigned short r, unsigned short g, unsigned short b)
{
    if (pScreen->bitsPerPixel <= 8 && !(xf86CursorInfoRec.Flags & XAA_CURSOR_TRUECOLOR_AT_8BPP))
        return int(pixelOf(pScreen, r, g, b));
    return ((r >> 8) << 16) | ((g >> 8) << 8) | (b >> 8);
}

void hardwarePosition(ScreenPtr pScreen, CursorPtr c, int x, int y)
{
    ScrnInfoPtr scrn = xf86ScrnOf(pScreen);
    // The pointer is kept in screen coordinates, the hook gets them relative to the visible frame:
    // x = 130 with frameX0 = 100 is passed as 30.
    int fx = scrn ? scrn->frameX0 : 0, fy = scrn ? scrn->frameY0 : 0;
    xf86CursorInfoRec.SetCursorPosition(x - fx, y - fy, c->bits->xhot, c->bits->yhot);
}

// Image, colours and position are all set before ShowCursor, so the cursor is not turned on with
// the old shape or place. Colours go background first.
void hardwareLoad(ScreenPtr pScreen, CursorPtr c, int x, int y)
{
    HardwareCursor &h = hardware[pScreen->myNum];
    buildImage(c->bits, h.image);
    xf86CursorInfoRec.LoadCursorImage(h.image, c->bits->xhot, c->bits->yhot);
    xf86CursorInfoRec.SetCursorColors(cursorColour(pScreen, c->backRed, c->backGreen, c->backBlue),
                                      cursorColour(pScreen, c->foreRed, c->foreGreen, c->foreBlue));
    hardwarePosition(pScreen, c, x, y);
    xf86CursorInfoRec.ShowCursor();
}

void hardwareSetCursor(ScreenPtr pScreen, CursorPtr pCursor, int x, int y)
{
    if (!xf86VTSema)
        return; // loaded again by XAARestoreCursor when the VT comes back
    if (!pCursor)
        xf86CursorInfoRec.HideCursor();
    else
        hardwareLoad(pScreen, pCursor, x, y);
}

// While the VT is away only the stored position changes; XAARestoreCursor uses that position when
// it loads the cursor again.
void hardwareMoveCursor(ScreenPtr pScreen, int x, int y)
{
    PointerState *p = pointerOf(pScreen);
    if (xf86VTSema && p && p->cursor)
        hardwarePosition(pScreen, p->cursor, x, y);
}

// XAARestoreCursor compares against this table's address to tell whether a screen uses the
// hardware cursor.
miPointerSpriteFuncRec hardwareSpriteFuncs = {spriteRealize, spriteUnrealize, hardwareSetCursor,
                                              hardwareMoveCursor};

// Always declines, so the pointer stays on its screen at the edges.
Bool cursorOffScreen(ScreenPtr *ppScreen, int *x, int *y) { return FALSE; }
void crossScreen(ScreenPtr pScreen, Bool entering) {}

} // namespace

miPointerSpriteFuncRec miSpritePointerFuncs = {spriteRealize, spriteUnrealize, spriteSetCursor, spriteMoveCursor};
miPointerScreenFuncRec xf86PointerScreenFuncs = {cursorOffScreen, crossScreen, xf86MovePointer};

// Must come before miPointerInitialize with miSpritePointerFuncs. It resets the sprite state
// without writing saved pixels back.
Bool miDCInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs)
{
    SoftSprite *s = spriteOf(pScreen);
    if (!s)
        return FALSE;
    *s = SoftSprite();
    s->available = true;
    return TRUE;
}

// Selects the sprite functions for a screen and starts the pointer at its centre with no cursor.
// It also puts closeScreenPointer in front of the screen's CloseScreen, so the routine to be
// chained must already be installed.
Bool miPointerInitialize(ScreenPtr pScreen, miPointerSpriteFuncPtr spriteFuncs, miPointerScreenFuncPtr screenFuncs,
                         Bool waitForUpdate)
{
    PointerState *p = pointerOf(pScreen);
    if (!p || !spriteFuncs || !screenFuncs)
        return FALSE;
    if (spriteFuncs == &miSpritePointerFuncs && !spriteOf(pScreen)->available)
        return FALSE;
    *p = PointerState();
    p->initialised = true;
    p->sprite = spriteFuncs;
    p->screenFuncs = screenFuncs;
    p->x = pScreen->width / 2;
    p->y = pScreen->height / 2;
    p->closeNext = pScreen->CloseScreen;
    pScreen->CloseScreen = closeScreenPointer;
    return TRUE;
}

// Drops both states without touching the framebuffer: a sprite still up is forgotten, not erased.
void miPointerCloseScreen(ScreenPtr pScreen)
{
    PointerState *p = pointerOf(pScreen);
    SoftSprite *s = spriteOf(pScreen);
    if (p)
        *p = PointerState();
    if (s)
        *s = SoftSprite();
}

// Takes the sprite off so that drawing neither overwrites it nor is lost under stale saved pixels.
// Lifts do not nest: a second one does nothing, and the first miSpriteRestore already puts the
// cursor back.
void miSpriteLift(ScreenPtr pScreen)
{
    SoftSprite *s = spriteOf(pScreen);
    if (!s || !s->up)
        return;
    spriteRemove(pScreen, *s);
    s->lifted = true;
}

void miSpriteRestore(ScreenPtr pScreen)
{
    SoftSprite *s = spriteOf(pScreen);
    PointerState *p = pointerOf(pScreen);
    if (!s || !s->lifted || !p)
        return;
    s->lifted = false;
    // Saves the screen afresh, so `under` now holds what the request has just drawn.
    spritePut(pScreen, *s, p->cursor, p->x, p->y);
}

void xf86DisplayCursor(ScreenPtr pScreen, CursorPtr pCursor)
{
    PointerState *p = pointerOf(pScreen);
    if (!p || !p->initialised)
        return;
    // Recorded before the sprite is called: with the VT away the hardware function returns at
    // once, and XAARestoreCursor later finds the cursor here.
    p->cursor = pCursor;
    p->sprite->SetCursor(pScreen, pCursor, p->x, p->y);
}

void xf86MovePointer(ScreenPtr pScreen, int x, int y)
{
    PointerState *p = pointerOf(pScreen);
    if (!p || !p->initialised)
        return;
    // Clamped to the last pixel: on a screen 640 wide, 700 becomes 639 and -5 becomes 0. The hot
    // spot thus stays on the screen, though the image may reach past it.
    p->x = x < 0 ? 0 : (x >= pScreen->width ? pScreen->width - 1 : x);
    p->y = y < 0 ? 0 : (y >= pScreen->height ? pScreen->height - 1 : y);
    p->sprite->MoveCursor(pScreen, p->x, p->y);
}

void xf86GetPointer(ScreenPtr pScreen, int *x, int *y)
{
    PointerState *p = pointerOf(pScreen);
    *x = p ? p->x : 0;
    *y = p ? p->y : 0;
}

CursorPtr xf86CreateCursor(int width, int height, int xhot, int yhot, const unsigned char *source,
                           const unsigned char *mask, unsigned short foreRed, unsigned short foreGreen,
                           unsigned short foreBlue, unsigned short backRed, unsigned short backGreen,
                           unsigned short backBlue)
{
    // The hot spot must lie inside the image, and the size limit keeps the values below within
    // unsigned short.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || xhot < 0 || yhot < 0 || xhot >= width ||
        yhot >= height)
        return nullptr;
    size_t planeBytes = size_t((width + 7) / 8) * size_t(height);
    // One zeroed block holds the record, its bits, the source plane and the mask plane in that
    // order, so one free releases all. A 10 x 4 cursor has planes of 2 * 4 = 8 bytes.
    CursorPtr c = static_cast<CursorPtr>(calloc(1, sizeof(CursorRec) + sizeof(CursorBits) + 2 * planeBytes));
    if (!c)
        return nullptr;
    c->bits = reinterpret_cast<CursorBitsPtr>(c + 1);
    c->bits->source = reinterpret_cast<unsigned char *>(c->bits + 1);
    c->bits->mask = c->bits->source + planeBytes;
    memcpy(c->bits->source, source, planeBytes);
    memcpy(c->bits->mask, mask, planeBytes);
    c->bits->width = (unsigned short)width;
    c->bits->height = (unsigned short)height;
    c->bits->xhot = (unsigned short)xhot;
    c->bits->yhot = (unsigned short)yhot;
    c->foreRed = foreRed;
    c->foreGreen = foreGreen;
    c->foreBlue = foreBlue;
    c->backRed = backRed;
    c->backGreen = backGreen;
    c->backBlue = backBlue;
    // The caller owns this one reference and gives it up with xf86FreeCursor.
    c->refcnt = 1;
    return c;
}

void xf86FreeCursor(CursorPtr pCursor)
{
    if (pCursor && --pCursor->refcnt <= 0)
        free(pCursor);
}

Bool XAACursorInit(char *pm, ScreenPtr pScreen)
{
    const xf86CursorInfoRecType &info = xf86CursorInfoRec;
    // The hooks are later called without checks, so each must be present here. The size must be
    // exactly 64 x 64 because buildImage writes only that layout.
    if ((info.Flags & XAA_CURSOR_FORMAT) != XAA_CURSOR_FORMAT || info.MaxWidth != 64 || info.MaxHeight != 64 ||
        !info.ShowCursor || !info.HideCursor || !info.SetCursorPosition || !info.SetCursorColors ||
        !info.LoadCursorImage)
        return FALSE;
    return miPointerInitialize(pScreen, &hardwareSpriteFuncs, &xf86PointerScreenFuncs, FALSE);
}

// The driver asks for it after a mode set, also from its EnterLeaveVT while
// the server does not yet count the VT as its own.
void XAARestoreCursor(ScreenPtr pScreen)
{
    PointerState *p = pointerOf(pScreen);
    // A closed screen has a null `sprite` and a software one has another table, so both stop here.
    if (!p || p->sprite != &hardwareSpriteFuncs || !p->cursor)
        return;
    hardwareLoad(pScreen, p->cursor, p->x, p->y);
}

void XAAWarpCursor(ScreenPtr pScreen, int x, int y) { xf86MovePointer(pScreen, x, y); }

void XAAQueryBestSize(int class_, unsigned short *pwidth, unsigned short *pheight, ScreenPtr pScreen)
{
    // Class 0: cursor shapes, at most the hardware cursor's size.
    if (class_ != 0)
        return;
    // Sizes are only ever reduced; a smaller request is left as it is.
    if (*pwidth > xf86CursorInfoRec.MaxWidth)
        *pwidth = (unsigned short)xf86CursorInfoRec.MaxWidth;
    if (*pheight > xf86CursorInfoRec.MaxHeight)
        *pheight = (unsigned short)xf86CursorInfoRec.MaxHeight;
}
