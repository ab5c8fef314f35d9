// Screen set-up and colormaps, driven in a child process per case (the
// server's state is one per process): the visuals and screen pixmap at each
// pixel size, StoreColors items that carry every component's current value,
// and DirectColor expansion.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <fstream>

#include "child.h"
#include "kxsim/machine.h"
#include "scenerun.h"
#include "scratch.h"
#include "testdriver.h"
#include "xf86.h"

namespace {

// On the simulated PC's console, with the test driver's XF86Config.
void startServer(int bpp)
{
    kxsim::configure(kxscenetest::sceneMachine);
    setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
    // The driver reads the seed through envInt while setting up its screen, so it must be in the
    // environment before the server starts. A value of 0 makes it clear the framebuffer instead of
    // filling it with noise.
    setenv("KXTESTDRV_SEED", "0", 1);
    // Static, so that the directory object outlives this call: the server keeps running after
    // startServer returns.
    static kxtest::ScratchDir dir;
    std::string config = dir / "XF86Config";
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before the server reads it.
    std::ofstream(config) << kxscenetest::configFor({"200x150"});
    // Needs a name because argv keeps a pointer into its text until the server has parsed it.
    std::string b = std::to_string(bpp);
    char *argv[] = {const_cast<char *>("x"), const_cast<char *>("-bpp"), const_cast<char *>(b.c_str()),
                    const_cast<char *>("-xf86config"), const_cast<char *>(config.c_str()), nullptr};
    // The count of 5 leaves out the closing null pointer. A failed start ends the child with a
    // non-zero status, which the parent's check on run.status reports.
    if (!xf86StartServer(5, argv) || !xf86InitScreens(5, argv))
        exit(3);
}

std::string hexOf(unsigned long v)
{
    char t[32];
    snprintf(t, sizeof t, "%lx", v);
    return t;
}

// "class:masks" of every visual, the root class, where the screen pixmap is
// kept and its row length in bytes.
std::string describeScreen(ScreenPtr s)
{
    std::string d = "visuals=";
    for (int i = 0; i < s->numVisuals; i++) {
        const VisualRec &v = s->visuals[i];
        d += (i ? "," : "") + std::to_string(v.class_);
        if (v.class_ == TrueColor || v.class_ == DirectColor)
            d += ":" + hexOf(v.redMask) + "/" + hexOf(v.greenMask) + "/" + hexOf(v.blueMask);
        // The star marks the root visual, so a 16 bpp screen reads "4:f800/7e0/1f*": class 4, its
        // three masks in hex, and the root.
        if (v.vid == s->rootVisual)
            d += "*";
    }
    PixmapPtr pix = xf86GetScreenPixmap(s);
    const char *where = pix == s->devPrivate                                    ? "devPrivate"
                        : pix == s->devPrivates[cfb16ScreenPrivateIndex].ptr ? "cfb16"
                        : pix == s->devPrivates[cfb24ScreenPrivateIndex].ptr ? "cfb24"
                        : pix == s->devPrivates[cfb32ScreenPrivateIndex].ptr ? "cfb32"
                                                                               : "?";
    d += std::string(" pixmap=") + where + " devKind=" + std::to_string(pix->devKind) +
         " depth=" + std::to_string(s->rootDepth) + " data=" +
         (pix->devPrivate.ptr == kxtestdrv::framebuffer() ? "framebuffer" : "elsewhere");
    return d;
}

TEST(XServerScreen, VisualsAndScreenPixmapAtEachPixelSize)
{
    // A cc of -1 states no preference, and 8 bpp then gets class 3 as root; 5 asks for
    // DirectColor. With a 200 pixel wide screen devKind is 200 times the bytes per pixel, so 600
    // at 24 bpp.
    struct Case {
        int bpp, cc;
        const char *expected;
    } cases[] = {
        {8, -1, "visuals=0,1,2,3*,4:e0/1c/3,5:e0/1c/3 pixmap=devPrivate devKind=200 depth=8 data=framebuffer"},
        {8, 5, "visuals=0,1,2,3,4:e0/1c/3,5:e0/1c/3* pixmap=devPrivate devKind=200 depth=8 data=framebuffer"},
        {16, -1, "visuals=4:f800/7e0/1f* pixmap=cfb16 devKind=400 depth=16 data=framebuffer"},
        {15, -1, "visuals=4:7c00/3e0/1f* pixmap=cfb16 devKind=400 depth=15 data=framebuffer"},
        {24, -1, "visuals=4:ff0000/ff00/ff* pixmap=cfb24 devKind=600 depth=24 data=framebuffer"},
        {32, -1, "visuals=4:ff0000/ff00/ff* pixmap=cfb32 devKind=800 depth=24 data=framebuffer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " cc " + std::to_string(c.cc));
        kxtest::ChildRun run = kxtest::runInChild([&] {
            // Set inside the child and before the server starts, so the choice takes effect and
            // does not carry over to the next case.
            defaultColorVisualClass = c.cc;
            startServer(c.bpp);
            printf("%s\n", describeScreen(xf86ScreenList[0]).c_str());
            xf86CloseServer();
        });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(c.expected) + "\n");
    }
}

TEST(XServerScreen, StoreColorsItemsCarryEveryComponentsCurrentValue)
{
    kxtest::ChildRun run = kxtest::runInChild([] {
        startServer(8);
        ScreenPtr s = xf86ScreenList[0];
        ColormapPtr pmap = static_cast<ColormapPtr>(LookupIDByType(s->defColormap, RT_COLORMAP));
        xColorItem all = {5, 0x1111, 0x2222, 0x3333, DoRed | DoGreen | DoBlue, 0};
        // Green and blue are zero here but not flagged, so the stored 2222 and 3333 must survive
        // and must also appear in the item the driver receives.
        xColorItem red = {5, 0x1234, 0, 0, DoRed, 0};
        int first = xf86StoreColors(pmap, 1, &all);
        int second = xf86StoreColors(pmap, 1, &red);
        printf("%d %d\n", first, second);
        printf("%s\n", kxtestdrv::calls().back().c_str());
        Pixel p = 5;
        xrgb c;
        QueryColors(pmap, 1, &p, &c);
        printf("%04x %04x %04x\n", c.red, c.green, c.blue);
        // A read-only map refuses; the screen hears nothing of it.
        ColormapPtr gray = xf86CreateColormap(s, &s->visuals[0]);
        printf("%d %s\n", xf86StoreColors(gray, 1, &all), kxtestdrv::calls().back().c_str());
        xf86CloseServer();
    });
    EXPECT_EQ(run.status, 0) << run.err;
    // The 10 is the X error BadAccess. The log still ends with the earlier StoreColors line, which
    // shows that the refused store never reached the driver.
    EXPECT_EQ(run.out, "0 0\nStoreColors 1 5:1234,2222,3333/1\n1234 2222 3333\n10 StoreColors 1 5:1234,2222,3333/1\n");
}

TEST(XServerScreen, DirectColorItemsExpandToOneItemPerComponentIndex)
{
    kxtest::ChildRun run = kxtest::runInChild([] {
        startServer(8);
        ScreenPtr s = xf86ScreenList[0];
        // Indexing by class works because the 8 bpp visuals are listed in class order, 0 to 5, as
        // the first test checks.
        ColormapPtr pmap = xf86CreateColormap(s, &s->visuals[DirectColor]);
        // With masks e0/1c/3 red sits in bits 5 to 7 and blue in bits 0 and 1, so these pixels
        // name red index 2 and blue index 3.
        xColorItem items[2] = {{2 << 5, 0xffff, 0, 0, DoRed, 0}, {3, 0, 0, 0xeeee, DoBlue, 0}};
        xf86StoreColors(pmap, 2, items);
        xColorItem out[256];
        int n = cfbExpandDirectColors(pmap, 2, items, out);
        for (int i = 0; i < n; i++)
            printf("%02x %04x %04x %04x %d\n", out[i].pixel, out[i].red, out[i].green, out[i].blue, out[i].flags);
        xf86CloseServer();
    });
    // An expanded pixel repeats the index in each field: index 2 gives 010 010 10, or 4a, and
    // index 3 gives 011 011 11, or 6f.
    EXPECT_EQ(run.status, 0) << run.err;
    // Red index 2 and blue index 3, each with every component's value at
    // that index.
    EXPECT_EQ(run.out, "4a ffff 0000 0000 1\n6f 0000 0000 eeee 4\n");
}

// The driver's close routine calls the one it replaced, and so on down to
// the framework's own, which frees the screen's colormaps.
TEST(XServerScreen, CloseRoutinesChainDownToTheFrameworksOwn)
{
    kxtest::ChildRun run = kxtest::runInChild([] {
        startServer(8);
        ScreenPtr s = xf86ScreenList[0];
        // Kept by value, so that it can still be looked up after the screen has closed.
        Colormap id = s->defColormap;
        printf("%d\n", LookupIDByType(id, RT_COLORMAP) != nullptr);
        s->CloseScreen(0, s);
        printf("%s %d\n", kxtestdrv::calls().back().c_str(), LookupIDByType(id, RT_COLORMAP) != nullptr);
        fflush(stdout);
        // _exit runs no exit handlers and flushes no stdio buffers, hence the fflush before it.
        // The screen is already closed, so xf86CloseServer is not called as in the other tests.
        _exit(0);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\nEnterLeaveVT leave exiting 0\n");
}

} // namespace
