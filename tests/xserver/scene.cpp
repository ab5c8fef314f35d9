// The scene runner (see scene.h).
#include "scene.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "xf86priv.h"

namespace kxscene {

namespace {

// The index of a name is the number of the raster op, so the order is fixed: "copy" sits at 3, and
// 3 is what rop() returns and gcFor() stores in the GC.
const char *const ropNames[16] = {"clear", "and", "andReverse", "copy", "andInverted", "noop", "xor", "or",
                                  "nor", "equiv", "invert", "orReverse", "copyInverted", "orInverted", "nand", "set"};

// Thrown by the word readers and by the request functions alike. runScene() catches it, puts the
// line number in front and ends the scene with 2, so the text here needs no position of its own.
struct Error {
    std::string text;
};

// The words of one scene line, read from left to right. Each read uses up a word, so the order in
// which a request calls the readers is its syntax; apart from word(), the readers throw when the
// word they need is missing.
class Line {
  public:
    explicit Line(const std::string &text) : in_(text) {}
    bool word(std::string &w) { return bool(in_ >> w); }
    long number()
    {
        std::string w;
        if (!(in_ >> w))
            throw Error{"a number is missing"};
        char *end;
        // Base 0 lets the prefix decide: 0x10 is 16, 10 is ten and 010 is octal, thus 8. A word
        // with something left over, such as 12a, leaves end on the leftover character and does not
        // pass as a number.
        long v = strtol(w.c_str(), &end, 0);
        if (*end) {
            unsigned long u = strtoul(w.c_str(), &end, 0);
            if (*end)
                throw Error{"\"" + w + "\" is not a number"};
            v = long(u);
        }
        return v;
    }
    // Takes a name with or without GX, or a number from 0 to 15: "GXxor", "xor" and "6" all give
    // 6. Names are compared with their case.
    int rop()
    {
        std::string w;
        if (!(in_ >> w))
            throw Error{"a raster op is missing"};
        std::string name = w.compare(0, 2, "GX") == 0 ? w.substr(2) : w;
        for (int i = 0; i < 16; i++)
            if (name == ropNames[i])
                return i;
        char *end;
        // The number is read from the whole word, not from the one with GX cut off, so "GX3" is
        // refused while "3" is taken.
        long v = strtol(w.c_str(), &end, 0);
        if (*end || v < 0 || v > 15)
            throw Error{"\"" + w + "\" is not a raster op"};
        return int(v);
    }
    std::string text()
    {
        std::string w;
        if (!(in_ >> w))
            throw Error{"a word is missing"};
        return w;
    }
    bool more()
    {
        // Blanks after the last word have to be skipped first. Without this, a line ending in a
        // space would not be at its end yet, and the loops that read until more() is false would
        // ask for one more number.
        in_ >> std::ws;
        return !in_.eof();
    }
    // The drawing requests with a fixed number of words call this before they draw, so a line with
    // a word too many changes nothing on the screen.
    void end()
    {
        if (more())
            throw Error{"too many words"};
    }

  private:
    std::istringstream in_;
};

// What one request leaves for later ones during a single runScene(). The origin applies to tile
// and stipple; the cursor is the one last created, held here until another cursor request replaces
// it or "cursor none" frees it.
struct State {
    const Runner *runner;
    int originX = 0, originY = 0;
    CursorPtr cursor = nullptr;
};

// Looked up anew by each request instead of being kept in State, because "reset" sets the screens
// up again and a pointer from before it could be stale.
ScreenPtr theScreen()
{
    if (!xf86NumScreens || !xf86ScreenList[0])
        throw Error{"no screen"};
    return xf86ScreenList[0];
}

DrawablePtr root() { return &theScreen()->root->drawable; }

// The caller owns the GC and gives it back with xf86FreeGC() after drawing.
GCPtr gcFor(int rop, unsigned long pm)
{
    GCPtr gc = xf86CreateGC(root());
    gc->alu = rop;
    gc->planemask = pm;
    return gc;
}

// Turns two digits at a time into a byte, first digit high: "80ff" gives 0x80, 0xFF. An odd count
// is refused up front, which also keeps hex[i + 1] inside the string.
std::vector<uint8_t> hexBytes(const std::string &hex)
{
    if (hex.size() % 2)
        throw Error{"odd number of hex digits"};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char b[3] = {hex[i], hex[i + 1], 0};
        char *end;
        out.push_back(uint8_t(strtoul(b, &end, 16)));
        if (*end)
            throw Error{"bad hex digit"};
    }
    return out;
}

// Each branch reads its operands in the order of the line, sets up a GC of its own, makes one
// drawing call on the root window and frees the GC. No GC state passes from one request to the
// next; only the pattern origin in State does.
void drawRequest(const std::string &what, Line &l, State &st)
{
    if (what == "fill") {
        int rop = l.rop();
        // A PM of -1 turns into all ones here, which selects all planes without the scene knowing
        // the depth.
        unsigned long pm = (unsigned long)l.number();
        GCPtr gc = gcFor(rop, pm);
        gc->fgPixel = (unsigned long)l.number();
        xRectangle r;
        // The protocol's rectangle fields have 16 bits, so larger values wrap: a width of 65536
        // becomes 0.
        r.x = INT16(l.number());
        r.y = INT16(l.number());
        r.width = CARD16(l.number());
        r.height = CARD16(l.number());
        l.end();
        xf86PolyFillRect(root(), gc, 1, &r);
        xf86FreeGC(gc);
    } else if (what == "tile" || what == "stipple") {
        bool tile = what == "tile";
        int rop = l.rop();
        unsigned long pm = (unsigned long)l.number();
        GCPtr gc = gcFor(rop, pm);
        // Kept signed until the fill style is chosen, since -1 is no pixel here but asks for a
        // transparent stipple.
        long bg = 0;
        if (!tile) {
            gc->fgPixel = (unsigned long)l.number();
            bg = l.number();
        }
        xRectangle r;
        r.x = INT16(l.number());
        r.y = INT16(l.number());
        r.width = CARD16(l.number());
        r.height = CARD16(l.number());
        ScreenPtr s = theScreen();
        // Patterns are 8 x 8. A tile has the depth of the root window it is copied to, a stipple
        // has depth 1 because its bits only choose between foreground and background.
        PixmapPtr pat = xf86CreatePixmap(s, 8, 8, tile ? s->rootDepth : 1);
        uint8_t *bits = static_cast<uint8_t *>(pat->devPrivate.ptr);
        int bytes = xf86BytesPerPixel(pat->drawable.bitsPerPixel);
        // A tile takes 64 pixels, lowest byte first: 0x1234 at two bytes a pixel is stored as 34
        // 12. Its rows are taken to follow each other without a gap, 8 pixels being 8, 16, 24 or
        // 32 bytes. A stipple takes 8 values, one byte for each row, and steps by devKind because
        // a row of one byte may be padded.
        for (int i = 0; i < (tile ? 64 : 8); i++) {
            uint32_t v = uint32_t(l.number());
            if (tile)
                for (int b = 0; b < bytes; b++)
                    bits[i * bytes + b] = uint8_t(v >> (8 * b));
            else
                bits[i * pat->devKind] = uint8_t(v);
        }
        l.end();
        gc->patOrgX = st.originX;
        gc->patOrgY = st.originY;
        if (tile) {
            gc->fillStyle = FillTiled;
            gc->tile = pat;
        } else {
            // With BG -1 the clear bits of the stipple leave the screen as it is; with another BG
            // they are painted in that pixel.
            gc->fillStyle = bg == -1 ? FillStippled : FillOpaqueStippled;
            gc->bgPixel = (unsigned long)(bg == -1 ? 0 : bg);
            gc->stipple = pat;
        }
        xf86PolyFillRect(root(), gc, 1, &r);
        xf86DestroyPixmap(pat);
        xf86FreeGC(gc);
    } else if (what == "copy") {
        // The raster op is read in a statement of its own. As two arguments of one call, ROP and
        // PM could be read in either order, since C++ does not fix the order in which arguments
        // are evaluated.
        int rop = l.rop();
        GCPtr gc = gcFor(rop, (unsigned long)l.number());
        // The declarators of one declaration are evaluated from left to right, so these reads
        // follow the order of the words; as arguments of the call below they would not have to.
        int sx = int(l.number()), sy = int(l.number()), w = int(l.number()), h = int(l.number()),
            dx = int(l.number()), dy = int(l.number());
        l.end();
        xf86CopyArea(root(), root(), gc, sx, sy, w, h, dx, dy);
        xf86FreeGC(gc);
    } else if (what == "line" || what == "poly") {
        int rop = l.rop();
        GCPtr gc = gcFor(rop, (unsigned long)l.number());
        gc->fgPixel = (unsigned long)l.number();
        std::vector<DDXPointRec> pts;
        // Takes points until the line is used up. An odd count of coordinates fails in the second
        // number() with "a number is missing", so a half point never reaches pts.
        while (l.more()) {
            DDXPointRec p;
            p.x = short(l.number());
            p.y = short(l.number());
            pts.push_back(p);
        }
        if (what == "line") {
            if (pts.size() != 2)
                throw Error{"line takes two points"};
            xSegment seg = {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
            xf86PolySegment(root(), gc, 1, &seg);
        } else {
            // A poly of a single point is passed on; just the empty list is refused.
            if (pts.empty())
                throw Error{"poly takes points"};
            xf86PolyLine(root(), gc, int(pts.size()), pts.data());
        }
        xf86FreeGC(gc);
    }
}

// All entries are read before any is stored, so a bad word late in the line leaves the colormap
// untouched. The three intensities have 16 bits, 65535 being full.
void colorsRequest(Line &l)
{
    ScreenPtr s = theScreen();
    ColormapPtr pmap = static_cast<ColormapPtr>(LookupIDByType(s->defColormap, RT_COLORMAP));
    std::vector<xColorItem> items;
    while (l.more()) {
        xColorItem it;
        memset(&it, 0, sizeof it);
        it.pixel = CARD32(l.number());
        it.red = CARD16(l.number());
        it.green = CARD16(l.number());
        it.blue = CARD16(l.number());
        // StoreColors changes just the channels flagged here; without the flags the entry would
        // keep its old colour.
        it.flags = DoRed | DoGreen | DoBlue;
        items.push_back(it);
    }
    if (items.empty())
        throw Error{"colors takes PIXEL R G B"};
    if (!pmap || xf86StoreColors(pmap, int(items.size()), items.data()))
        throw Error{"the default colormap refused the colours"};
}

void cursorRequest(Line &l, State &st)
{
    ScreenPtr s = theScreen();
    std::string first = l.text();
    if (first == "none") {
        l.end();
        // The screen lets go of the cursor before it is freed, so what is displayed is never a
        // freed cursor.
        xf86DisplayCursor(s, nullptr);
        xf86FreeCursor(st.cursor);
        st.cursor = nullptr;
        return;
    }
    // The first word was already read to compare it with "none", so it is converted here rather
    // than by number(). A word that is no number gives 0, which the size check below refuses.
    int w = atoi(first.c_str()), h = int(l.number()), hx = int(l.number()), hy = int(l.number());
    unsigned short c[6];
    for (unsigned short &v : c)
        v = (unsigned short)l.number();
    std::vector<uint8_t> source = hexBytes(l.text()), mask = hexBytes(l.text());
    l.end();
    // Rows are padded to whole bytes: 9 x 4 needs 2 x 4 = 8 bytes, thus 16 hex digits in each
    // plane. A negative H counts as 0 here, as it would turn into a huge size_t otherwise.
    size_t need = size_t((w + 7) / 8) * size_t(h > 0 ? h : 0);
    if (w <= 0 || h <= 0 || source.size() != need || mask.size() != need)
        throw Error{"cursor planes must hold (W + 7) / 8 x H bytes"};
    CursorPtr cur = xf86CreateCursor(w, h, hx, hy, source.data(), mask.data(), c[0], c[1], c[2], c[3], c[4], c[5]);
    if (!cur)
        throw Error{"bad cursor"};
    // The new cursor is shown before the old one is freed, for the same reason as in "cursor
    // none". A cursor that could not be created has thrown by now, and the previous one stays up.
    xf86DisplayCursor(s, cur);
    xf86FreeCursor(st.cursor);
    st.cursor = cur;
}

// The requests that act on the server's state instead of drawing. Each one reads its whole line,
// and checks its words, before it calls the server.
void roadRequest(const std::string &what, Line &l, State &st)
{
    ScreenPtr s = theScreen();
    if (what == "mode") {
        std::string dir = l.text();
        l.end();
        if (dir != "next" && dir != "prev")
            throw Error{"mode next or mode prev"};
        xf86ZoomViewport(s, dir == "next" ? 1 : -1);
    } else if (what == "frame") {
        int x = int(l.number()), y = int(l.number());
        l.end();
        xf86SetViewport(s, x, y);
    } else if (what == "pointer") {
        int x = int(l.number()), y = int(l.number());
        l.end();
        xf86MovePointer(s, x, y);
    } else if (what == "blank" || what == "unblank") {
        l.end();
        xf86SaveScreen(s, what == "unblank");
    } else if (what == "dpms") {
        int level = int(l.number());
        l.end();
        xf86SetDPMS(s, level);
    } else if (what == "vt" || what == "dga") {
        std::string w = l.text();
        l.end();
        // on stands for the first word of each pair, so for "vt" it means leaving the console and
        // for "dga" starting direct access. A word that belongs to the other request sets neither
        // and is refused.
        bool on = w == (what == "vt" ? "leave" : "on"), off = w == (what == "vt" ? "enter" : "off");
        if (!on && !off)
            throw Error{what == "vt" ? "vt leave or vt enter" : "dga on or dga off"};
        if (what == "dga")
            xf86DirectVideo(s, on);
        else if (on)
            xf86VTLeaveRequest();
        else
            xf86VTEnterRequest();
    } else if (what == "reset") {
        l.end();
        // A new generation starts with the same arguments as the first. The screen looked up above
        // is not used past this point; the cursor below goes to theScreen() as it is then.
        xf86ResetServer();
        xf86InitScreens(st.runner->argc, st.runner->argv);
        // The pointer layer starts again with no cursor; the scene's stays.
        if (st.cursor)
            xf86DisplayCursor(theScreen(), st.cursor);
    }
}

} // namespace

bool dumpScreen(const std::string &path)
{
    ScreenPtr s = xf86NumScreens ? xf86ScreenList[0] : nullptr;
    ScrnInfoPtr scrn = xf86ScrnOf(s);
    if (!s || !scrn)
        return false;
    // Drawing still under way in the accelerator has to end before the CPU reads the pixels, or
    // the dump could miss it.
    xf86SyncForCPU();
    PixmapPtr pix = xf86GetScreenPixmap(s);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // The bytes of a row that belong to the virtual screen. The rows are devKind apart in memory,
    // which may be more; that surplus is left out, so dumps do not depend on the padding.
    size_t line = size_t(scrn->virtualX) * size_t(xf86BytesPerPixel(pix->drawable.bitsPerPixel));
    bool ok = true;
    for (int y = 0; y < scrn->virtualY && ok; y++)
        ok = fwrite(static_cast<uint8_t *>(pix->devPrivate.ptr) + size_t(y) * size_t(pix->devKind), 1, line, f) ==
             line;
    // fclose() comes first so that it runs even after a failed write. Its result counts too, since
    // buffered data may fail to reach the disk only now.
    return fclose(f) == 0 && ok;
}

int runScene(std::istream &in, const Runner &runner)
{
    State st;
    st.runner = &runner;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        // Blank lines and comments count as well, so the number in a message is that of the line
        // in the file.
        number++;
        size_t hash = text.find('#');
        // The cut is made before the line is split into words, so a '#' inside a word, even a file
        // name, starts a comment too.
        if (hash != std::string::npos)
            text.erase(hash);
        Line l(text);
        std::string what;
        if (!l.word(what))
            continue;
        // The first bad line ends the scene. What the lines before it have drawn or switched stays
        // as it is.
        try {
            if (what == "fill" || what == "tile" || what == "stipple" || what == "copy" || what == "line" ||
                what == "poly") {
                drawRequest(what, l, st);
            } else if (what == "origin") {
                st.originX = int(l.number());
                st.originY = int(l.number());
                l.end();
            } else if (what == "colors") {
                colorsRequest(l);
            } else if (what == "cursor") {
                cursorRequest(l, st);
            } else if (what == "mode" || what == "frame" || what == "pointer" || what == "blank" ||
                       what == "unblank" || what == "dpms" || what == "vt" || what == "dga" || what == "reset") {
                roadRequest(what, l, st);
            } else if (what == "dump" || what == "png") {
                std::string path = l.text();
                l.end();
                // A runner without a png function counts as one that could not write, so "png"
                // then fails the scene instead of calling an empty function.
                bool ok = what == "dump" ? dumpScreen(path) : (runner.png && runner.png(path));
                if (!ok)
                    throw Error{"cannot write " + path};
            } else {
                throw Error{"unknown request \"" + what + "\""};
            }
        } catch (const Error &e) {
            fprintf(stderr, "scene: line %d: %s\n", number, e.text.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace kxscene

namespace kxscene {

int runServerScene(const std::string &path, std::vector<char *> args,
                   std::function<bool(const std::string &path)> png)
{
    // The closing null pointer is not counted: {program, "-bpp", "8", null} gives 3. args is this
    // function's own copy and outlives the scene, which matters because "reset" reads it again
    // through runner.argv.
    int n = int(args.size()) - 1;
    if (!xf86StartServer(n, args.data()))
        return 1;
    if (xf86ProbeOnly)
        return 0;
    xf86InitScreens(n, args.data());

    Runner runner;
    runner.argc = n;
    runner.argv = args.data();
    runner.png = std::move(png);
    int status;
    if (path == "-") {
        status = runScene(std::cin, runner);
    } else {
        std::ifstream in(path);
        if (!in) {
            fprintf(stderr, "scene: cannot read %s\n", path.c_str());
            return 2;
        }
        status = runScene(in, runner);
    }
    // The server is closed after a failed scene as well; the status is kept aside so that the
    // caller still learns of the failure.
    xf86CloseServer();
    return status;
}

} // namespace kxscene
