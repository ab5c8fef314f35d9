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

} // namespace
