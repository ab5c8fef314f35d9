// The keyboard drawing layer: a picture of an XKB keyboard description's
// geometry, drawn with core X requests into a window or pixmap.
//
// A view is made once from a description and drawn as often as wanted. It
// copies what it draws (outlines in pixels, colours allocated at its making)
// and keeps no pointer into the description, which may be freed at once.
//
// Placement: one scale serves both axes, the smaller of (width less twice
// the margin width) / the geometry's width and (height less twice the margin
// height) / the geometry's height; a point (x, y) of the geometry, in its
// units of 0.1 mm, lands on (x offset + margin width + floor(x * scale),
// y offset + margin height + floor(y * scale)). What is drawn, in order: the
// geometry's bounds in its base colour; then its doodads and sections by
// their priority, each section turned by its angle about its top left corner
// and holding its own doodads (by priority) and its rows of keys, every key
// filled in its colour and outlined one pixel wide in the label colour;
// solid doodads filled, outline doodads outlined, indicators filled in their
// off colour. Text and logo doodads and key labels are not drawn.
#ifndef KESTRIX_XKBUI_H
#define KESTRIX_XKBUI_H

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBgeom.h>

// Presence bits of KXUI_viewOptions: a field counts only when its bit is set.
enum {
    KXUI_WidthMask = 0x10,
    KXUI_HeightMask = 0x20,
    KXUI_XOffsetMask = 0x40,
    KXUI_YOffsetMask = 0x80,
    KXUI_ColormapMask = 0x100,
    KXUI_MarginWidthMask = 0x200,
    KXUI_MarginHeightMask = 0x400,
};

struct KXUI_viewOptions {
    unsigned long present;   // KXUI_*Mask bits
    unsigned short width;    // area drawn; the width and height given to kxuiViewInit without these
    unsigned short height;
    int xOffset;             // the area's top left corner in the drawable (0, 0 without these)
    int yOffset;
    Colormap colormap;       // where colours are allocated (the screen's default without it)
    int marginWidth;         // space left inside the area on each side (0 without these)
    int marginHeight;
};

struct KXUI_view;

// A view of the description's geometry in the drawable, or nullptr when the
// description has no geometry, the geometry has no size, or width or height
// is 0. Colours are allocated by name; a name the server does not know is
// drawn in the screen's black pixel.
KXUI_view *kxuiViewInit(Display *display, Drawable drawable, int width, int height, const XkbDescRec *xkb,
                        const KXUI_viewOptions *options);
// Draws the whole view.
void kxuiDrawView(const KXUI_view *view);
// Frees the view, its graphics context and its colours.
void kxuiFreeView(KXUI_view *view);

#endif
