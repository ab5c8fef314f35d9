// pbdemo: the framebuffer kit's test card. For each mode it asks for, it sets
// the mode through pixbank.bpd (at a refresh rate of its choice where the
// BIOS has refresh control, on a virtual screen where asked), draws the card
// with the kit's primitives (clears, pixels, lines every way and across
// banks, the 16 colours or colour ramps, the mode's text), holds it (with
// --pause until a line on standard input), then, where asked, fades the
// palette in retrace chunks and flips to a second page, and goes back to
// text. It owns the console while it runs: the VT is in graphics mode from
// the first mode set to the end. With -a the kit may open the device
// through its VBE/AF driver.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "pbhost.h"
#include "pmhost.h"

namespace {

// The modes drawn when none is asked for.
const int defaultModes[] = {0x101, 0x4111, 0x4112, 0x4142, 0x13, 0x102, 0x104};

void usage()
{
    fprintf(stderr, "usage: pbdemo [-a] [-m MODE]... [--all] [--pause] [--flip] [--fade] [--virtual WxH] "
                    "[--refresh HZ]\n");
    exit(2);
}

// What is asked of every mode besides its card.
struct Options {
    bool pause = false, flip = false, fade = false;
    int32_t virtualWidth = 0, virtualHeight = 0; // 0: no virtual screen
    float refresh = 0;                           // 0: the BIOS's own timing
};

struct Console {
    int32_t handle = -1;
    PM_consoleState *state = nullptr;
};
Console console;

// The standard input and output pbdemo was started with: taking the console
// makes the VT its standard streams, and the report and the --pause lines
// stay with whoever started it.
FILE *report = stdout, *keys = stdin;

void keepStartingStreams()
{
    int out = dup(STDOUT_FILENO), in = dup(STDIN_FILENO);
    if (out >= 0 && (report = fdopen(out, "w")) != nullptr)
        setvbuf(report, nullptr, _IOLBF, 0);
    else
        report = stderr;
    if (in < 0 || (keys = fdopen(in, "r")) == nullptr)
        keys = stdin;
}

void giveConsoleBack()
{
    if (!console.state)
        return;
    PM_consoleRestore(console.state, console.handle);
    PM_consoleClose(console.handle);
    free(console.state);
    console.state = nullptr;
}

void takeConsole()
{
    console.handle = PM_consoleOpen();
    console.state = static_cast<PM_consoleState *>(malloc(PM_consoleStateSize()));
    if (!console.state)
        PM_fatalExit("pbdemo: out of memory");
    PM_consoleSave(console.state, console.handle);
    atexit(giveConsoleBack);
}

// The kit's drawing entries in their C forms.
struct Primitives {
    void (*clear)(uint32_t colour);
    void (*pixel)(int32_t x, int32_t y, uint32_t colour);
    void (*line)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
};

Primitives primitivesOf(const PB_libraryExports &pb)
{
    return Primitives{reinterpret_cast<void (*)(uint32_t)>(pb.clear),
                      reinterpret_cast<void (*)(int32_t, int32_t, uint32_t)>(pb.putPixel),
                      reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t)>(pb.line)};
}

// A line of text from x 8, cut where it would run past the screen's right
// edge (the kit's text is not clipped).
void drawLabel(PB_libraryExports &pb, int32_t w, int32_t y, const char *text, uint32_t colour)
{
    char line[128];
    size_t room = w > 16 ? static_cast<size_t>(w - 16) / 8 : 0;
    snprintf(line, sizeof line, "%.*s", static_cast<int>(room < sizeof line - 1 ? room : sizeof line - 1), text);
    pb.PB_drawText(8, y, line, colour);
}

// The card's colours: palette indexes at 4 and 8 bits, packed values deeper.
struct Colours {
    uint32_t background, white, bars[16];
};

Colours coloursOf(PB_libraryExports &pb, const PB_deviceState &s)
{
    // The 16 colours of the standard VGA palette, as 8-bit components.
    static const uint8_t vga16[16][3] = {
        {0, 0, 0},       {0, 0, 168},     {0, 168, 0},     {0, 168, 168},  {168, 0, 0},     {168, 0, 168},
        {168, 84, 0},    {168, 168, 168}, {84, 84, 84},    {84, 84, 252},  {84, 252, 84},   {84, 252, 252},
        {252, 84, 84},   {252, 84, 252},  {252, 252, 84},  {252, 252, 252}};
    Colours c;
    bool indexed = s.pixelDepth <= 8;
    // A dark grey behind everything: the default palette's second grey at 8
    // bits, black at 4.
    c.background = s.pixelDepth == 4 ? 0 : indexed ? 17 : pb.PB_packColor(20, 20, 20);
    c.white = s.whiteColor;
    for (int i = 0; i < 16; ++i)
        c.bars[i] = indexed ? static_cast<uint32_t>(i) : pb.PB_packColor(vga16[i][0], vga16[i][1], vga16[i][2]);
    return c;
}

// The test card: the clear, a white frame, the 16 colours as bars (and at
// deeper modes red, green, blue and grey ramps), a fan of lines from the
// centre in every direction, lines across the first bank boundaries, a grid
// of single pixels, and the mode's text below the bars.
void drawCard(PB_libraryExports &pb, const PB_deviceState &s, int32_t w, int32_t h, const char *label)
{
    Primitives draw = primitivesOf(pb);
    Colours c = coloursOf(pb, s);

    draw.clear(c.background);
    draw.line(0, 0, w - 1, 0, c.white);
    draw.line(w - 1, 0, w - 1, h - 1, c.white);
    draw.line(w - 1, h - 1, 0, h - 1, c.white);
    draw.line(0, h - 1, 0, 0, c.white);

    // The colour bars across the top eighth, pixel by pixel.
    int32_t barTop = 4, barBottom = h / 8;
    for (int i = 0; i < 16; ++i)
        for (int32_t y = barTop; y <= barBottom; ++y)
            for (int32_t x = 4 + i * (w - 8) / 16; x < 4 + (i + 1) * (w - 8) / 16; ++x)
                draw.pixel(x, y, c.bars[i]);
    if (s.pixelDepth > 8) {
        for (int32_t x = 4; x < w - 4; ++x) {
            int32_t v = (x - 4) * 255 / (w - 9);
            const uint32_t ramps[4] = {pb.PB_packColor(v, 0, 0), pb.PB_packColor(0, v, 0), pb.PB_packColor(0, 0, v),
                                       pb.PB_packColor(v, v, v)};
            for (int r = 0; r < 4; ++r)
                for (int32_t y = barBottom + 4 + r * 4; y < barBottom + 7 + r * 4; ++y)
                    draw.pixel(x, y, ramps[r]);
        }
    }

    // Lines every way: a fan from the centre to points around a box.
    int32_t cx = w / 2, cy = h / 2 + h / 16, rx = w / 4, ry = h / 4;
    // Four points on each side of the box, clockwise from its top left.
    for (int i = 0; i < 16; ++i) {
        int32_t step = i % 4, x, y;
        switch (i / 4) {
        case 0: x = cx - rx + step * rx / 2, y = cy - ry; break;
        case 1: x = cx + rx, y = cy - ry + step * ry / 2; break;
        case 2: x = cx + rx - step * rx / 2, y = cy + ry; break;
        default: x = cx - rx, y = cy + ry - step * ry / 2; break;
        }
        draw.line(cx, cy, x, y, c.bars[i % 15 + 1]);
    }

    // Lines across the bank boundaries: the diagonal of the screen and a
    // short steep line over each of the first boundaries.
    draw.line(2, 2, w - 3, h - 3, c.bars[14]);
    for (uint32_t boundary = 0x10000; boundary < static_cast<uint32_t>(s.bytesPerLine) * h && boundary <= 0x40000;
         boundary += 0x10000) {
        int32_t y = static_cast<int32_t>(boundary / static_cast<uint32_t>(s.bytesPerLine));
        if (y < 2 || y >= h - 3)
            continue;
        draw.line(w / 8, y - 2, w / 8 + 40 < w ? w / 8 + 40 : w - 2, y + 2, c.bars[12]);
    }

    // A grid of single pixels in the lower left.
    for (int32_t y = h - h / 6; y < h - 8; y += 4)
        for (int32_t x = 8; x < w / 6; x += 4)
            draw.pixel(x, y, c.bars[15]);

    drawLabel(pb, w, barBottom + 24, label, c.white);
}

// The second page: a blue field with a white block and the page's name.
void drawSecondPage(PB_libraryExports &pb, const PB_deviceState &s, int32_t w, int32_t h)
{
    Colours c = coloursOf(pb, s);
    primitivesOf(pb).clear(c.bars[1]);
    drawLabel(pb, w, h / 2, "\xDB\xDB page 1 of 2, shown by a flip", c.white);
}

// The kit has no routines for a layout when its words all hold the empty
// routine; its line words are empty where it has pixels but no lines yet.
bool kitDraws(const PB_deviceState &s) { return s.clearRoutine != s.beginPixelRoutine; }
bool kitDrawsLines(const PB_deviceState &s) { return s.lineRoutine != s.beginLineRoutine; }

void waitForLine()
{
    char line[256];
    if (!fgets(line, sizeof line, keys))
        clearerr(keys);
}

// Sets the mode as asked: on a virtual screen, or at the refresh rate asked
// where the BIOS can time it (a plain word where it cannot), with a second
// page for the flip.
bool enterMode(PB_libraryExports &pb, int mode, const PB_modeRecord &record, const Options &o, int32_t buffers)
{
    if (o.virtualWidth)
        return pb.PB_enterModeVirtual(mode, o.virtualWidth, o.virtualHeight, 1, 0, buffers);
    if (o.refresh > 0) {
        PB_crtcInfo crtc;
        memset(&crtc, 0, sizeof crtc);
        if (pb.PB_timingForRefresh(&record, o.refresh, 0, &crtc)) {
            fprintf(report, "pbdemo: mode 0x%x at %.2f Hz: %u Hz pixel clock, %ux%u in all\n", mode,
                    crtc.refreshRate / 100.0, crtc.pixelClock, crtc.horizontalTotal, crtc.verticalTotal);
            return pb.PB_enterModeExt(mode | PB_MODE_CRTC, 1, 0, buffers, &crtc);
        }
        fprintf(report, "pbdemo: mode 0x%x: the BIOS has no refresh control, so it keeps its own timing\n", mode);
    }
    return pb.PB_enterMode(mode, 1, 0, buffers);
}

// The palette faded to half its brightness in eight steps, each loaded in
// chunks of 64 entries at a vertical retrace.
void fadePalette(PB_libraryExports &pb, const PB_deviceState &s, int mode)
{
    if (s.pixelDepth > 8) {
        fprintf(report, "pbdemo: mode 0x%x: no palette to fade at %d bits\n", mode, s.pixelDepth);
        return;
    }
    const GA_paletteEntry *full = pb.PB_defaultPalette();
    GA_paletteEntry faded[256];
    for (int step = 1; step <= 8; ++step) {
        int level = 256 - 16 * step;
        for (int i = 0; i < 256; ++i)
            faded[i] = GA_paletteEntry{static_cast<uint8_t>(full[i].blue * level / 256),
                                       static_cast<uint8_t>(full[i].green * level / 256),
                                       static_cast<uint8_t>(full[i].red * level / 256), 0};
        pb.PB_loadPalette(0, 256, faded, 64);
    }
    fprintf(report, "pbdemo: mode 0x%x: palette faded to half\n", mode);
}

// Draws the second page while the first is shown, then shows it.
void flipToSecondPage(PB_libraryExports &pb, const PB_deviceState &s, int mode, int32_t w, int32_t h)
{
    pb.PB_selectActivePage(1);
    drawSecondPage(pb, s, w, h);
    pb.PB_showPage(1, 1);
    fprintf(report, "pbdemo: mode 0x%x: page 1 shown\n", mode);
}

bool showMode(PB_libraryExports &pb, PB_deviceState &s, int mode, const Options &o)
{
    PB_modeRecord record;
    if (!pb.PB_queryMode(mode, &record)) {
        fprintf(report, "pbdemo: mode 0x%x: not a graphics mode of this device\n", mode);
        return false;
    }
    // A VBE mode with room for a second page flips to it.
    bool flip = o.flip && !o.virtualWidth && (mode & 0x3FF) >= 0x100 && record.pages >= 2;
    if (!enterMode(pb, mode, record, o, flip ? 2 : 1)) {
        fprintf(report, "pbdemo: mode 0x%x (%dx%dx%d): the kit could not set it\n", mode, record.xResolution,
               record.yResolution, record.bitsPerPixel);
        return false;
    }
    if (!kitDraws(s)) {
        pb.PB_restoreTextMode();
        fprintf(report, "pbdemo: mode 0x%x (%dx%dx%d): the kit cannot draw in this mode yet, skipped\n", mode,
               record.xResolution, record.yResolution, record.bitsPerPixel);
        return false;
    }
    // The card fills the screen shown; on a virtual screen it is as wide as
    // the screen and the display is panned to its right edge.
    int32_t w = s.maxX + 1, h = s.maxY + 1 < record.yResolution ? s.maxY + 1 : record.yResolution;
    char label[128];
    if (!pb.PB_modeText(label, &record, mode, (mode & PB_MODE_LINEAR) != 0))
        label[0] = 0;
    drawCard(pb, s, w, h, label);
    if (o.virtualWidth)
        pb.PB_moveDisplayStart(w - record.xResolution, 0, 0);
    fprintf(report, "pbdemo: mode 0x%x (%dx%dx%d) drawn%s\n", mode, record.xResolution, record.yResolution,
           record.bitsPerPixel, kitDrawsLines(s) ? "" : "; the kit draws no lines in this mode yet");
    fflush(report);
    if (o.pause)
        waitForLine();
    if (o.fade)
        fadePalette(pb, s, mode);
    if (o.flip && !flip)
        fprintf(report, "pbdemo: mode 0x%x: no second page to flip to\n", mode);
    if (flip)
        flipToSecondPage(pb, s, mode, w, h);
    if (o.pause && (o.fade || flip)) {
        fflush(report);
        waitForLine();
    }
    pb.PB_restoreTextMode();
    return true;
}

KX_MODULE_CALLBACK int32_t noVideoSave(void) { return 0; }

// "WxH", both from 1 to 16384.
void parseSize(const char *text, int32_t &width, int32_t &height)
{
    char *end = nullptr;
    long w = strtol(text, &end, 10);
    if (end == text || *end != 'x')
        usage();
    const char *second = end + 1;
    long h = strtol(second, &end, 10);
    if (end == second || *end || w < 1 || w > 16384 || h < 1 || h > 16384)
        usage();
    width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
}

float parseRate(const char *text)
{
    char *end = nullptr;
    float hz = strtof(text, &end);
    if (end == text || *end || !(hz > 1 && hz < 1000))
        usage();
    return hz;
}

int parseMode(const char *text)
{
    char *end = nullptr;
    long mode = strtol(text, &end, 0);
    if (!*text || *end || mode <= 0 || mode > 0xFFFF)
        usage();
    return static_cast<int>(mode);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> modes;
    bool all = false, allowAccel = false;
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-a") == 0)
            allowAccel = true;
        else if (strcmp(argv[i], "-m") == 0 && i + 1 < argc)
            modes.push_back(parseMode(argv[++i]));
        else if (strcmp(argv[i], "--all") == 0)
            all = true;
        else if (strcmp(argv[i], "--pause") == 0)
            options.pause = true;
        else if (strcmp(argv[i], "--flip") == 0)
            options.flip = true;
        else if (strcmp(argv[i], "--fade") == 0)
            options.fade = true;
        else if (strcmp(argv[i], "--virtual") == 0 && i + 1 < argc)
            parseSize(argv[++i], options.virtualWidth, options.virtualHeight);
        else if (strcmp(argv[i], "--refresh") == 0 && i + 1 < argc)
            options.refresh = parseRate(argv[++i]);
        else
            usage();
    }

    // The console is pbdemo's: the kernel draws its text again when the VT
    // goes back to text, so video memory is not saved to a file.
    PB_hostHooks hooks = PBHOST_hooks;
    hooks.AllowVideoSave = noVideoSave;
    PBHOST_kit kit = PBHOST_init(&PM_serviceTable, &hooks);
    PB_libraryExports &pb = *kit.exports;
    // -a: through the device's VBE/AF driver where it has one.
    PB_deviceState *state = pb.PB_openDevice(allowAccel, 0, nullptr);
    if (!state) {
        fprintf(stderr, "pbdemo: device 0 has no VESA BIOS the kit can open\n");
        return 1;
    }
    if (all) {
        // Every mode of the device, linear where it has a linear framebuffer.
        for (const uint16_t *m = state->modeNumbers; *m != 0xFFFF; ++m) {
            PB_modeRecord record;
            if (pb.PB_queryMode(*m, &record))
                modes.push_back(*m | ((record.attributes & 0x8) ? PB_MODE_LINEAR : 0));
        }
    } else if (modes.empty()) {
        modes.assign(defaultModes, defaultModes + sizeof defaultModes / sizeof *defaultModes);
    }

    keepStartingStreams();
    takeConsole();
    int drawn = 0;
    for (int mode : modes)
        drawn += showMode(pb, *state, mode, options);
    giveConsoleBack();
    fprintf(report, "pbdemo: %d of %zu modes drawn\n", drawn, modes.size());
    return 0;
}
