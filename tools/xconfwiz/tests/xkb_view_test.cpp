// The keyboard view widget on the Xvfb test server: its command and
// options, and the picture it draws, read back from the server.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <math.h>

#include <sstream>
#include <string>

#include "xcwtest.h"
#include "xkb.h"
#include "xkbtest.h"

namespace {

// Each test runs its scripts in a child through xkbtest and compares the text that comes back, so
// checks made inside a child print numbers for the parent to match. The first test goes through a
// table of command results. The others place the widget at a fixed size, let Tk draw it, copy the
// window with readBack and compare pixels with colours looked up by named, or with an earlier
// picture. Expected places and colours come from a keyboard fetched straight from the server, so
// the widget is not measured against itself.
TEST(XkbView, Messages)
{
    // Only the last command's result is compared, and an error ends a script early. "c" fits both
    // cget and configure and is refused, while "co" and "re" fit one name each.
    const struct {
        const char *script, *result;
    } cases[] = {
        {"xkbview", "error: wrong # args:  should be \"xkbview pathName ?options?\""},
        {"xkbview .k; .k", "error: wrong # args: should be \".k option ?arg arg ...?\""},
        {"xkbview .k; .k c", "error: bad option \"c\":  must be cget, configure, or refresh"},
        {"xkbview .k; .k frob", "error: bad option \"frob\":  must be cget, configure, or refresh"},
        {"xkbview .k; .k cget", "error: wrong # args: should be \".k cget option\""},
        {"xkbview .k; .k cget -width -height", "error: wrong # args: should be \".k cget option\""},
        {"xkbview .k; .k co -width", "-width width Width 300 300"},
        {"xkbview .k; .k co -kbd", "-keyboard keyboard {} xkb1 xkb1"},
        {"xkbview .k; .k configure -relief sunken -kbd xkb7; .k cget -keyboard", "xkb7"},
        {"xkbview .k; llength [.k configure]", "10"}, // one -background for the display's kind
        {"xkbview .k; .k re", ""},
        {"xkbview .k; .k refresh", ""},
        {"xkbview .k -bd 5; .k cget -borderwidth", "5"},
        {"xkbview .k -width 640 -height 480; list [.k cget -width] [.k cget -height] [winfo reqwidth .k] "
         "[winfo reqheight .k]",
         "640 480 200 150"},
        {"xkbview .k; list [.k cget -width] [.k cget -height] [winfo reqwidth .k] [winfo reqheight .k] "
         "[.k cget -keyboard] [.k cget -dbl] [.k cget -relief] [.k cget -bg]",
         "300 100 200 150 xkb1 1 raised #cdb79e"},
        {"xkbview .k; winfo class .k", "Xkbui"},
        {"xkbview .k -relief bumpy", "error: bad relief \"bumpy\": must be flat, groove, raised, ridge, solid, or sunken"},
        {"catch {xkbview .k -bogus 1}; list [winfo exists .k] [info commands .k]", "0 {}"},
        {"xkbview .k; destroy .k; list [winfo exists .k] [info commands .k]", "0 {}"},
        {"xkbview .k; rename .k {}; list [winfo exists .k] [info commands .k]", "0 {}"},
        {"frame .f; xkbview .f.k; destroy .f; info commands .f.k", ""},
        {"xkbview .no.such", "error: bad window path name \".no\""},
    };
    // Every script gets a fresh interpreter, so each can create .k again and nothing is left over
    // from the one before.
    for (const auto &c : cases)
        EXPECT_EQ(xkbtest::evalInChild(c.script), c.result) << c.script;
}

// The window's pixels, read back from the server.
struct Picture {
    int width = 0, height = 0;
    // Row by row from the top, width values to a row: in a 940 pixel wide window (2, 1) is element
    // 942.
    std::vector<unsigned long> pixels;
    // There is no range check: x must be below width and y below height.
    unsigned long at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The window must be on the screen in full, because XGetImage fails for a window that is unmapped
// or reaches past the screen. Callers run update first, which also brings the size Tk has on
// record up to date.
Picture readBack(Tcl_Interp *interp, const char *path)
{
    Tk_Window w = Tk_NameToWindow(interp, path, Tk_MainWindow(interp));
    Picture p;
    XSync(Tk_Display(w), False);
    p.width = Tk_Width(w);
    p.height = Tk_Height(w);
    XImage *image = XGetImage(Tk_Display(w), Tk_WindowId(w), 0, 0, p.width, p.height, AllPlanes, ZPixmap);
    // Rows are the outer loop because Picture::at counts on that order.
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return p;
}

// Returns the pixel value the default colormap gives for the colour, to be compared directly with
// values from readBack. The name must be one the server knows or a # form.
unsigned long named(Tcl_Interp *interp, const char *name)
{
    Display *d = Tk_Display(Tk_MainWindow(interp));
    XColor screen, exact;
    XAllocNamedColor(d, DefaultColormap(d, DefaultScreen(d)), name, &screen, &exact);
    return screen.pixel;
}

// place sets this size whatever the widget requests, and update runs the pending drawing before
// the pixels are read.
const char placeView[] = "place .k -x 0 -y 0 -width 940 -height 360; update";

// Every key of the server's geometry, placed as the geometry says at the
// scale of the 940x360 window (0.2 pixel a unit, the pc105 size exactly):
// its centre in its colour, its left edge in the label colour; the LED
// panel's centre in its colour.
TEST(XkbView, KeysWhereTheGeometryPutsThem)
{
    std::string out = xkbtest::inChild([](Tcl_Interp *interp) {
        std::string r = xkbtest::eval(interp, "xkb_read from_server");
        // Flat, so that the sums below need no offset for a border.
        xkbtest::eval(interp, std::string("xkbview .k -relief flat; ") + placeView);
        Picture p = readBack(interp, ".k");
        Display *d = Tk_Display(Tk_MainWindow(interp));
        XkbDescPtr xkb = XkbGetKeyboard(d, XkbAllComponentsMask, XkbUseCoreKbd);
        XkbGeometryPtr g = xkb->geom;
        printf("%s size %dx%d units %dx%d sections %d\n", r.c_str(), p.width, p.height, g->width_mm, g->height_mm,
               g->num_sections);
        unsigned long label = named(interp, g->label_color->spec);
        int keys = 0, wrongCentre = 0, wrongEdge = 0;
        for (int s = 0; s < g->num_sections; s++) {
            XkbSectionPtr section = &g->sections[s];
            // The sums below take sections as upright. A turned one would print this line and so
            // fail the comparison at the end.
            if (section->angle != 0)
                printf("section %d turned\n", s);
            for (int r = 0; r < section->num_rows; r++) {
                XkbRowPtr row = &section->rows[r];
                // Distance along the row, in geometry units. A gap comes before its key, so left
                // is taken between the two additions: with gaps of 10 and keys 180 wide, the first
                // key starts at 10 and the second at 200.
                int pos = 0;
                for (int k = 0; k < row->num_keys; k++) {
                    XkbKeyPtr key = &row->keys[k];
                    XkbBoundsPtr b = &g->shapes[key->shape_ndx].bounds;
                    pos += key->gap;
                    int left = section->left + row->left + pos, top = section->top + row->top;
                    pos += b->x2;
                    // A key from 200 to 380 has its centre at 290, which is pixel 58. floor rounds
                    // down below zero too, where the cast alone would round towards zero.
                    int cx = static_cast<int>(floor((left + (b->x1 + b->x2) / 2.0) * 0.2));
                    int cy = static_cast<int>(floor((top + (b->y1 + b->y2) / 2.0) * 0.2));
                    unsigned long colour = named(interp, g->colors[key->color_ndx].spec);
                    keys++;
                    if (p.at(cx, cy) != colour) {
                        wrongCentre++;
                        // Key names are four characters with no terminator when all four are used,
                        // hence %.4s.
                        printf("key %.4s centre (%d,%d) %06lx, not %s\n", key->name.name, cx, cy, p.at(cx, cy),
                               g->colors[key->color_ndx].spec);
                    }
                    // One pixel below the corner, to test the left line and not the place where it
                    // meets the top one: left 200 and top 100 give (40, 21).
                    int ex = static_cast<int>(floor(left * 0.2)), ey = static_cast<int>(floor(top * 0.2)) + 1;
                    if (p.at(ex, ey) != label) {
                        wrongEdge++;
                        printf("key %.4s edge (%d,%d) %06lx\n", key->name.name, ex, ey, p.at(ex, ey));
                    }
                }
            }
        }
        // The key count matters as well: with no keys visited, both error counts would be zero.
        printf("keys %d wrong centres %d wrong edges %d\n", keys, wrongCentre, wrongEdge);
        for (int i = 0; i < g->num_doodads; i++) {
            XkbDoodadPtr doodad = &g->doodads[i];
            // A doodad is a union whose shape fields hold only for some types, so the type is
            // looked at before they are read.
            if (doodad->any.type != XkbSolidDoodad)
                continue;
            XkbBoundsPtr b = &g->shapes[doodad->shape.shape_ndx].bounds;
            int cx = static_cast<int>(floor((doodad->any.left + (b->x1 + b->x2) / 2.0) * 0.2));
            int cy = static_cast<int>(floor((doodad->any.top + (b->y1 + b->y2) / 2.0) * 0.2));
            printf("solid %s %s\n", g->colors[doodad->shape.color_ndx].spec,
                   p.at(cx, cy) == named(interp, g->colors[doodad->shape.color_ndx].spec) ? "ok" : "wrong");
        }
        xcwtest::screenshot(d, Tk_WindowId(Tk_NameToWindow(interp, ".k", Tk_MainWindow(interp))),
                            xcwtest::outputDir() + "/xkbview-pc105.png");
        // g and the colour names point into this description, so it is freed after their last use.
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    });
    EXPECT_EQ(out, "xkb1 size 940x360 units 4700x1800 sections 4\nkeys 105 wrong centres 0 wrong edges 0\n"
                   "solid grey10 ok\n");
}

// Where the keyboard starts: at the window's corner with the relief flat,
// inside the border with raised and a border of 2.
TEST(XkbView, BorderAndOrigin)
{
    std::string out = xkbtest::inChild([](Tcl_Interp *interp) {
        xkbtest::eval(interp, std::string("xkb_read from_server; xkbview .k -relief flat -bd 2; ") + placeView);
        Display *d = Tk_Display(Tk_MainWindow(interp));
        XkbDescPtr xkb = XkbGetKeyboard(d, XkbAllComponentsMask, XkbUseCoreKbd);
        // Both colours are looked up before the description, which owns the base colour's name, is
        // freed.
        unsigned long base = named(interp, xkb->geom->base_color->spec), bg = named(interp, "#cdb79e");
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
        Picture flat = readBack(interp, ".k");
        printf("flat: %d %d\n", flat.at(0, 0) == base, flat.at(939, 359) == base);
        xkbtest::eval(interp, ".k configure -relief raised; update");
        Picture raised = readBack(interp, ".k");
        bool shades = true;
        // i goes through the two pixels of the border's depth and j along it, (i, j) on the left
        // side and (j, i) on the top. Stopping at 358 keeps the left column out of the bottom
        // border.
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 358; j++)
                shades = shades && raised.at(i, j) != base && raised.at(i, j) != bg && raised.at(j, i) != base &&
                         raised.at(j, i) != bg;
        // 936x356 inside the border: the height sets the scale, 4700 units
        // across take floor(4700 * 356 / 1800) = 929 pixels.
        printf("raised: border %d start %d bottom right %d %d\n", shades, raised.at(2, 2) == base,
               raised.at(2 + 928, 357) == base, raised.at(2 + 929, 357) == bg);
        // A border of more than half the window leaves no room: nothing is
        // drawn inside it, where a size wrapped round would draw keys.
        xkbtest::eval(interp, ".k configure -bd 200; update");
        Picture wide = readBack(interp, ".k");
        int keyPixels = 0;
        // The whole window is counted, border included. Two borders of 200 in 360 rows would leave
        // -40 for the keyboard.
        for (unsigned long px : wide.pixels)
            keyPixels += px == base;
        printf("wide border: %d\n", keyPixels);
    });
    EXPECT_EQ(out, "flat: 1 1\nraised: border 1 start 1 bottom right 1 1\nwide border: 0\n");
}

// Double buffering changes nothing of the picture; only -dbl on makes the
// copy GC. A keyboard not registered, or freed, leaves the border alone.
TEST(XkbView, DoubleBufferAndKeyboardChanges)
{
    std::string out = xkbtest::inChild([](Tcl_Interp *interp) {
        // Gets the widget's record from the client data of its command, so .k must exist whenever
        // this is called.
        auto view = [&] {
            Tcl_CmdInfo info;
            Tcl_GetCommandInfo(interp, ".k", &info);
            return static_cast<XkbView *>(info.clientData);
        };
        // Double buffering is on by default, so it is turned off here. No keyboard has been read
        // yet, so xkb9 names none, and the widget must still be created.
        xkbtest::eval(interp, std::string("xkbview .k -dbl 0 -keyboard xkb9; ") + placeView);
        printf("copy GC %d\n", view()->copyGC != nullptr);
        Picture none = readBack(interp, ".k");
        unsigned long bg = named(interp, "#cdb79e");
        int other = 0;
        // Leaves out the two border pixels on each side; all the rest must be background.
        for (int y = 2; y < 358; y++)
            for (int x = 2; x < 938; x++)
                other += none.at(x, y) != bg;
        printf("unknown keyboard: %d\n", other);
        // A keyboard read and chosen is drawn at the next idle time.
        printf("%s\n", xkbtest::eval(interp, "xkb_read from_server; xkb_read from_server").c_str());
        // xkb2 differs from the default xkb1, so the option has to take effect. update idletasks
        // runs idle work without handling window events, so the redraw cannot depend on an expose.
        xkbtest::eval(interp, ".k configure -keyboard xkb2; update idletasks");
        Picture single = readBack(interp, ".k");
        printf("changed %d\n", single.pixels != none.pixels);
        xkbtest::eval(interp, ".k configure -dbl 1; update");
        printf("copy GC %d\n", view()->copyGC != nullptr);
        Picture dbl = readBack(interp, ".k");
        // Every pixel must match, border included.
        printf("same %d\n", dbl.pixels == single.pixels);
        xkbtest::eval(interp, "xkb_free xkb2; .k refresh; update");
        Picture freed = readBack(interp, ".k");
        // Equal to the first picture, so the old keys are cleared and the border is as it was.
        printf("freed %d\n", freed.pixels == none.pixels);
    });
    EXPECT_EQ(out, "copy GC 0\nunknown keyboard: 0\nxkb2\nchanged 1\ncopy GC 1\nsame 1\nfreed 1\n");
}

} // namespace
