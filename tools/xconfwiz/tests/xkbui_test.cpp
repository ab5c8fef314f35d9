// The keyboard drawing layer on its own, drawing into a pixmap of the
// Xvfb test server.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "child.h"
#include "xcwtest.h"
#include "xkbui.h"

namespace {

struct Drawing {
    Display *display;
    Pixmap pixmap;
    GC gc;
    static const int width = 500, height = 200;

    Drawing()
    {
        display = XOpenDisplay(xcwtest::fixtureDisplay().c_str());
        pixmap = XCreatePixmap(display, DefaultRootWindow(display), width, height,
                               DefaultDepth(display, DefaultScreen(display)));
        gc = XCreateGC(display, pixmap, 0, nullptr);
        clear();
    }
    ~Drawing()
    {
        XFreeGC(display, gc);
        XFreePixmap(display, pixmap);
        XCloseDisplay(display);
    }
    void clear()
    {
        XSetForeground(display, gc, BlackPixel(display, DefaultScreen(display)));
        XFillRectangle(display, pixmap, gc, 0, 0, width, height);
    }
    std::vector<unsigned long> pixels()
    {
        XImage *image = XGetImage(display, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
        std::vector<unsigned long> p;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                p.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return p;
    }
};

// The server's keyboard, with its geometry.
XkbDescPtr serverKeyboard(Display *d) { return XkbGetKeyboard(d, XkbAllComponentsMask, XkbUseCoreKbd); }

// The view keeps what it draws: the description can go first.
TEST(KeyboardDrawing, ViewOutlivesTheDescription)
{
    kxtest::ChildRun r = kxtest::runInChild([] {
        Drawing dr;
        XkbDescPtr xkb = serverKeyboard(dr.display);
        KXUI_view *kept = kxuiViewInit(dr.display, dr.pixmap, Drawing::width, Drawing::height, xkb, nullptr);
        KXUI_view *other = kxuiViewInit(dr.display, dr.pixmap, Drawing::width, Drawing::height, xkb, nullptr);
        kxuiDrawView(other);
        std::vector<unsigned long> before = dr.pixels();
        kxuiFreeView(other);
        // Overwritten and freed: a view that still read it would draw
        // something else, or fault.
        for (int i = 0; i < xkb->geom->num_shapes; i++)
            for (int j = 0; j < xkb->geom->shapes[i].num_outlines; j++)
                for (int k = 0; k < xkb->geom->shapes[i].outlines[j].num_points; k++)
                    xkb->geom->shapes[i].outlines[j].points[k] = {-77, -77};
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
        dr.clear();
        kxuiDrawView(kept);
        printf("%d %d\n", before == dr.pixels(), before != std::vector<unsigned long>(before.size(), before[0]));
        kxuiFreeView(kept);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 1\n");
}

// No view without a geometry or without room; the options' size, offset
// and margins place the picture.
TEST(KeyboardDrawing, SizeOffsetAndMargins)
{
    kxtest::ChildRun r = kxtest::runInChild([] {
        Drawing dr;
        XkbDescPtr xkb = serverKeyboard(dr.display);
        XkbDescRec bare = *xkb;
        bare.geom = nullptr;
        printf("no geometry %d, width 0 %d, height 0 %d\n",
               kxuiViewInit(dr.display, dr.pixmap, 100, 100, &bare, nullptr) == nullptr,
               kxuiViewInit(dr.display, dr.pixmap, 0, 100, xkb, nullptr) == nullptr,
               kxuiViewInit(dr.display, dr.pixmap, 100, 0, xkb, nullptr) == nullptr);

        // 4700x1800 units in 470x180 pixels at 10 from the left and 5 from
        // the top: the base colour from (10,5) to (479,184), none outside.
        KXUI_viewOptions o = {};
        o.present = KXUI_WidthMask | KXUI_HeightMask | KXUI_XOffsetMask | KXUI_YOffsetMask | KXUI_MarginWidthMask |
                    KXUI_MarginHeightMask;
        o.width = 490;
        o.height = 190;
        o.xOffset = 0;
        o.yOffset = 0;
        o.marginWidth = 10;
        o.marginHeight = 5;
        KXUI_view *v = kxuiViewInit(dr.display, dr.pixmap, 1, 1, xkb, &o);
        kxuiDrawView(v);
        std::vector<unsigned long> p = dr.pixels();
        auto at = [&](int x, int y) { return p[static_cast<size_t>(y) * Drawing::width + x]; };
        unsigned long black = BlackPixel(dr.display, DefaultScreen(dr.display));
        printf("inside %d %d, outside %d %d %d %d\n", at(10, 5) != black, at(479, 184) != black, at(9, 5) == black,
               at(10, 4) == black, at(480, 184) == black, at(479, 185) == black);
        kxuiFreeView(v);
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "no geometry 1, width 0 1, height 0 1\ninside 1 1, outside 1 1 1 1\n");
}

// A geometry made here, drawn one pixel a unit: keys along a row after
// their gaps, a section turned by a right angle, doodads and sections one
// over the other by priority, outline doodads not filled, indicators in
// their off colour.
TEST(KeyboardDrawing, HandMadeGeometry)
{
    kxtest::ChildRun r = kxtest::runInChild([] {
        Drawing dr;
        Display *d = dr.display;
        XkbDescPtr xkb = XkbAllocKeyboard();
        XkbGeometrySizesRec sizes = {};
        sizes.which = XkbGeomAllMask;
        XkbAllocGeometry(xkb, &sizes);
        XkbGeometryPtr g = xkb->geom;
        g->width_mm = 200;
        g->height_mm = 100;
        const char *const colours[] = {"white", "black", "red", "blue", "green", "yellow"};
        for (const char *c : colours)
            XkbAddGeomColor(g, c, 0);
        g->base_color = &g->colors[0];
        g->label_color = &g->colors[1];
        auto atom = [&](const char *name) { return XInternAtom(d, name, False); };
        XkbShapePtr box = XkbAddGeomShape(g, atom("KX_BOX"), 1);
        XkbOutlinePtr o = XkbAddGeomOutline(box, 1);
        o->points[0] = {20, 10};
        o->num_points = 1;
        XkbComputeShapeBounds(box);

        auto addSection = [&](const char *name, int left, int top, int angle, int priority,
                              std::vector<std::pair<int, int>> keys) { // gap, colour
            XkbSectionPtr s = XkbAddGeomSection(g, atom(name), 1, 0, 0);
            s->left = static_cast<short>(left);
            s->top = static_cast<short>(top);
            s->angle = static_cast<short>(angle);
            s->priority = static_cast<unsigned char>(priority);
            XkbRowPtr row = XkbAddGeomRow(s, static_cast<int>(keys.size()));
            for (auto [gap, colour] : keys) {
                XkbKeyPtr k = XkbAddGeomKey(row);
                k->gap = static_cast<short>(gap);
                k->shape_ndx = 0;
                k->color_ndx = static_cast<unsigned char>(colour);
            }
        };
        addSection("KX_A", 10, 10, 0, 1, {{0, 2}, {5, 3}}); // red at 10..30, blue at 35..55
        addSection("KX_B", 150, 20, 900, 1, {{0, 4}});      // turned: x 140..150, y 20..40, green
        addSection("KX_C", 60, 90, 2700, 1, {{0, 4}});      // turned back: x 60..70, y 70..90, green
        auto addDoodad = [&](const char *name, int type, int left, int top, int priority, int colour) {
            XkbDoodadPtr dd = XkbAddGeomDoodad(g, nullptr, atom(name));
            dd->any.type = static_cast<unsigned char>(type);
            dd->any.left = static_cast<short>(left);
            dd->any.top = static_cast<short>(top);
            dd->any.priority = static_cast<unsigned char>(priority);
            if (type == XkbIndicatorDoodad) {
                dd->indicator.shape_ndx = 0;
                dd->indicator.on_color_ndx = 4;
                dd->indicator.off_color_ndx = static_cast<unsigned short>(colour);
            } else {
                dd->shape.shape_ndx = 0;
                dd->shape.color_ndx = static_cast<unsigned short>(colour);
            }
        };
        addDoodad("KX_OVER", XkbSolidDoodad, 12, 12, 5, 5);   // over the red key, up to 32
        addDoodad("KX_UNDER", XkbSolidDoodad, 40, 12, 0, 1);  // under the blue key
        addDoodad("KX_SOLID", XkbSolidDoodad, 100, 50, 0, 5);
        addDoodad("KX_LINE", XkbOutlineDoodad, 100, 50, 2, 2); // outlines the solid one in red
        addDoodad("KX_LED", XkbIndicatorDoodad, 10, 70, 0, 3);

        KXUI_viewOptions opts = {};
        KXUI_view *v = kxuiViewInit(d, dr.pixmap, 200, 100, xkb, &opts);
        kxuiDrawView(v);
        std::vector<unsigned long> p = dr.pixels();
        auto at = [&](int x, int y) { return p[static_cast<size_t>(y) * Drawing::width + x]; };
        auto name = [&](unsigned long pixel) {
            for (const char *c : colours) {
                XColor screen, exact;
                XAllocNamedColor(d, DefaultColormap(d, DefaultScreen(d)), c, &screen, &exact);
                if (screen.pixel == pixel)
                    return std::string(c);
            }
            return std::string("other");
        };
        const struct {
            int x, y;
        } probes[] = {
            {5, 5},     // base
            {11, 15},   // red key, left of the doodad over it
            {20, 17},   // the doodad over the red key
            {10, 15},   // the red key's left edge
            {33, 15},   // the gap between the keys
            {45, 15},   // blue key over the doodad under it
            {145, 30},  // the turned key
            {145, 45},  // below the turned key
            {155, 30},  // where the key would be unturned
            {65, 80},   // the key turned the other way
            {60, 80},   // its left edge
            {70, 80},   // its right edge
            {71, 80},   // beside it
            {110, 55},  // solid doodad inside the outline doodad
            {100, 55},  // the outline doodad's left edge
            {15, 75},   // indicator, off
            {199, 99},  // base to the far corner
            {200, 50},  // outside the geometry
        };
        for (const auto &pr : probes)
            printf("%s ", name(at(pr.x, pr.y)).c_str());
        printf("\n");
        kxuiFreeView(v);
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "white red yellow black white blue green white white green black black white yellow red blue white black \n");
}

} // namespace
