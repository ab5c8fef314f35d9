// Throughput of the reference rasterisers against the C library and pixman
// on the same surfaces: large solid fills, large copies, overlapping blits
// and small rectangles, at each pixel size. Prints one table per depth with
// the rasteriser's rate and its ratio to memset/memmove and to pixman's
// fill and blt (n/a where pixman does not do the operation).
//   ref2d_bench [-b bits] [-o text] [-r rounds] [-v] [driver directory]
// -b measures one pixel size only, -o only the operations whose name holds
// the text, -r takes the best of that many rounds (9 by default), -v prints
// where each module's entry lies (to place a profiler's samples).
#include <pixman.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>

#include "bpd.h"
#include "kestrix/ref2d.h"

namespace {

const int W = 1024, H = 768; // a large surface: 0.75 to 3 MB
const int SMALL_COUNT = 4096;

const char *only = nullptr; // -o: operations whose name holds this text
int rounds = 9;             // -r
bool verbose = false;       // -v

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Seconds a run of op takes: the best of rounds of at least 20 ms.
double bestTime(const std::function<bool()> &op, double best)
{
    int runs = 0;
    double start = now(), t;
    do {
        op();
        ++runs;
        t = now() - start;
    } while (t < 0.02);
    return t / runs < best ? t / runs : best;
}

struct Row {
    const char *what;
    double ours, libc, pixman; // bytes a second; pixman 0 when it cannot do the operation
    bool pixmanWrong;          // pixman's result is not what the C library's gives
};

bool pixmanWrongSeen = false;

// Whether pixman's way leaves the surface as the C library's does, from the
// same patterned start (a blt of overlapping rectangles need not: pixman leaves their
// order undefined). The surface is put back as it was.
bool pixmanDiffers(uint8_t *surface, size_t size, const std::function<bool()> &libc,
                   const std::function<bool()> &pixman)
{
    std::string start(reinterpret_cast<char *>(surface), size);
    for (size_t i = 0; i < size; ++i)
        surface[i] = static_cast<uint8_t>(i * 7 + i / 1000); // no two rows alike
    std::string patterned(reinterpret_cast<char *>(surface), size);
    libc();
    std::string correct(reinterpret_cast<char *>(surface), size);
    memcpy(surface, patterned.data(), size);
    pixman();
    bool differs = memcmp(surface, correct.data(), size) != 0;
    memcpy(surface, start.data(), size);
    return differs;
}

// The three ways of doing the same thing, each moving `bytes` bytes a run,
// timed in turns so that a busy machine slows all three alike.
// For copies, the surface copied in: pixman's result is checked against the
// C library's, and a ratio to a result that is not a correct copy is marked.
Row measure(const char *what, double bytes, const std::function<bool()> &ours, const std::function<bool()> &libc,
            const std::function<bool()> &pixman, uint8_t *copied = nullptr, size_t copiedSize = 0)
{
    if (only && !strstr(what, only))
        return {nullptr, 0, 0, 0, false};
    bool pixmanDoes = pixman && pixman();
    bool wrong = pixmanDoes && copied && pixmanDiffers(copied, copiedSize, libc, pixman);
    ours();
    libc();
    double t[3] = {1e30, 1e30, 1e30};
    for (int round = 0; round < rounds; ++round) {
        t[0] = bestTime(ours, t[0]);
        t[1] = bestTime(libc, t[1]);
        if (pixmanDoes)
            t[2] = bestTime(pixman, t[2]);
    }
    return {what, bytes / t[0], bytes / t[1], pixmanDoes ? bytes / t[2] : 0, wrong};
}

void print(const Row &r)
{
    if (!r.what)
        return; // not asked for
    char pix[40] = "n/a", pixRatio[16] = "n/a";
    if (r.pixman > 0) {
        snprintf(pix, sizeof pix, "%9.0f", r.pixman / 1e6);
        snprintf(pixRatio, sizeof pixRatio, "%6.2fx%s", r.ours / r.pixman, r.pixmanWrong ? "*" : "");
        pixmanWrongSeen = pixmanWrongSeen || r.pixmanWrong;
    }
    printf("  %-38s %9.0f %9.0f %6.2fx %9s %7s\n", r.what, r.ours / 1e6, r.libc / 1e6, r.ours / r.libc, pix, pixRatio);
}

void benchDepth(const char *dir, int bits)
{
    const int B = bits / 8, stride = W * B;
    std::string path = std::string(dir) + "/ref2d_" + std::to_string(bits) + ".bpd";
    BPD_module *m = BPD_load(path.c_str());
    if (!m) {
        printf("%s: cannot load (loader error %d)\n", path.c_str(), BPD_lastError());
        exit(1);
    }
    auto entry = reinterpret_cast<REF2D_initLibraryFunc>(BPD_findExport(m, "_REF2D_initLibrary"));
    if (verbose)
        printf("%s: _REF2D_initLibrary at %p\n", path.c_str(), reinterpret_cast<void *>(entry));
    REF2D_libraryExports *lib = entry ? entry() : nullptr;
    if (!lib) {
        printf("%s: no rasteriser entry\n", path.c_str());
        exit(1);
    }
    auto *state = static_cast<GA_stateTable *>(lib->GetFunctionGroup(GA_GROUP_2DSTATE));
    auto *render = static_cast<GA_renderTable *>(lib->GetFunctionGroup(GA_GROUP_2DRENDER));
    uint8_t *fb = static_cast<uint8_t *>(aligned_alloc(64, size_t(stride) * H));
    memset(fb, 0x5A, size_t(stride) * H);
    uint32_t *bits32 = reinterpret_cast<uint32_t *>(fb);
    const int stride32 = stride / 4;
    GA_drawTarget target = {20, 0, uint32_t(stride), W, H};
    lib->InitRasteriser(&target, fb, bits, nullptr, nullptr);
    state->SetMix(GA_REPLACE_MIX);
    state->SetForegroundColor(0x00C0FFEE);
    const bool pixmanFills = bits != 24; // pixman fills 8, 16 and 32 bits only

    printf("\n%d bits per pixel, %d x %d (%d bytes a line)\n", bits, W, H, stride);
    printf("  %-38s %9s %9s %7s %9s %7s\n", "MB/s", "ref2d", "libc", "ratio", "pixman", "ratio");
    const double all = double(stride) * H, half = double(stride) * (H / 2);
    typedef std::function<bool()> Op;
    const Op none;

    print(measure("solid fill, whole surface", all, [&] { render->DrawRect(0, 0, W, H); return true; },
                  [&] { memset(fb, 0xEE, size_t(stride) * H); return true; },
                  pixmanFills ? Op([&] { return bool(pixman_fill(bits32, stride32, bits, 0, 0, W, H, 0xC0FFEE)); }) : none));

    // Rectangles inside the lines: every row a run of its own.
    const double inner = double(W - 16) * B * (H - 16);
    print(measure("solid fill, 1008 x 752 inside", inner, [&] { render->DrawRect(8, 8, W - 16, H - 16); return true; },
                  [&] {
                      for (int y = 8; y < H - 8; ++y)
                          memset(fb + y * stride + 8 * B, 0xEE, size_t(W - 16) * B);
                      return true;
                  },
                  pixmanFills ? Op([&] { return bool(pixman_fill(bits32, stride32, bits, 8, 8, W - 16, H - 16, 0xC0FFEE)); }) : none));

    print(measure("copy, top half to bottom half", half,
                  [&] { render->BitBlt(0, 0, W, H / 2, 0, H / 2, GA_REPLACE_MIX); return true; },
                  [&] { memmove(fb + (H / 2) * stride, fb, size_t(half)); return true; },
                  [&] { return bool(pixman_blt(bits32, bits32, stride32, stride32, bits, bits, 0, 0, 0, H / 2, W, H / 2)); }, fb, size_t(stride) * H));

    const double shifted = double(W - 8) * B * (H - 8);
    print(measure("overlapping blit, 8 down and right", shifted,
                  [&] { render->BitBlt(0, 0, W - 8, H - 8, 8, 8, GA_REPLACE_MIX); return true; },
                  [&] {
                      for (int y = H - 9; y >= 0; --y)
                          memmove(fb + (y + 8) * stride + 8 * B, fb + y * stride, size_t(W - 8) * B);
                      return true;
                  },
                  [&] { return bool(pixman_blt(bits32, bits32, stride32, stride32, bits, bits, 0, 0, 8, 8, W - 8, H - 8)); }, fb, size_t(stride) * H));
    print(measure("overlapping blit, 8 up and left", shifted,
                  [&] { render->BitBlt(8, 8, W - 8, H - 8, 0, 0, GA_REPLACE_MIX); return true; },
                  [&] {
                      for (int y = 0; y < H - 8; ++y)
                          memmove(fb + y * stride, fb + (y + 8) * stride + 8 * B, size_t(W - 8) * B);
                      return true;
                  },
                  [&] { return bool(pixman_blt(bits32, bits32, stride32, stride32, bits, bits, 8, 8, 0, 0, W - 8, H - 8)); }, fb, size_t(stride) * H));
    const double sideways = double(W - 8) * B * H;
    print(measure("overlapping blit, 8 right, same lines", sideways,
                  [&] { render->BitBlt(0, 0, W - 8, H, 8, 0, GA_REPLACE_MIX); return true; },
                  [&] {
                      for (int y = 0; y < H; ++y)
                          memmove(fb + y * stride + 8 * B, fb + y * stride, size_t(W - 8) * B);
                      return true;
                  },
                  [&] { return bool(pixman_blt(bits32, bits32, stride32, stride32, bits, bits, 0, 0, 8, 0, W - 8, H)); }, fb, size_t(stride) * H));

    // Small rectangles at scattered places.
    static int xs[SMALL_COUNT], ys[SMALL_COUNT];
    srand(bits);
    for (int i = 0; i < SMALL_COUNT; ++i) {
        xs[i] = rand() % (W - 64);
        ys[i] = rand() % (H - 64);
    }
    for (int size : {8, 64}) {
        const double bytes = double(size) * size * B * SMALL_COUNT;
        char what[2][64];
        snprintf(what[0], sizeof what[0], "solid fill, %d x %d rectangles", size, size);
        snprintf(what[1], sizeof what[1], "copy, %d x %d rectangles", size, size);
        print(measure(what[0], bytes,
                      [&] {
                          for (int i = 0; i < SMALL_COUNT; ++i)
                              render->DrawRect(xs[i], ys[i], size, size);
                          return true;
                      },
                      [&] {
                          for (int i = 0; i < SMALL_COUNT; ++i)
                              for (int y = 0; y < size; ++y)
                                  memset(fb + (ys[i] + y) * stride + xs[i] * B, 0xEE, size_t(size) * B);
                          return true;
                      },
                      pixmanFills ? Op([&] {
                          for (int i = 0; i < SMALL_COUNT; ++i)
                              pixman_fill(bits32, stride32, bits, xs[i], ys[i], size, size, 0xC0FFEE);
                          return true;
                      }) : none));
        const int j = SMALL_COUNT - 1;
        print(measure(what[1], bytes,
                      [&] {
                          for (int i = 0; i < SMALL_COUNT; ++i)
                              render->BitBlt(xs[i], ys[i], size, size, xs[j - i], ys[j - i], GA_REPLACE_MIX);
                          return true;
                      },
                      [&] {
                          for (int i = 0; i < SMALL_COUNT; ++i)
                              for (int y = 0; y < size; ++y)
                                  memmove(fb + (ys[j - i] + y) * stride + xs[j - i] * B, fb + (ys[i] + y) * stride + xs[i] * B,
                                          size_t(size) * B);
                          return true;
                      },
                      [&] {
                          bool done = true;
                          for (int i = 0; i < SMALL_COUNT; ++i)
                              done &= bool(pixman_blt(bits32, bits32, stride32, stride32, bits, bits, xs[i], ys[i],
                                                      xs[j - i], ys[j - i], size, size));
                          return done;
                      },
                      fb, size_t(stride) * H));
    }
    free(fb);
    BPD_unload(m);
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir = KX_DRIVER_DIR;
    int onlyBits = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-b") && i + 1 < argc)
            onlyBits = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-o") && i + 1 < argc)
            only = argv[++i];
        else if (!strcmp(argv[i], "-r") && i + 1 < argc)
            rounds = atoi(argv[++i]) > 0 ? atoi(argv[i]) : 1;
        else if (!strcmp(argv[i], "-v"))
            verbose = true;
        else if (argv[i][0] == '-') {
            fprintf(stderr, "usage: %s [-b bits] [-o text] [-r rounds] [-v] [driver directory]\n", argv[0]);
            return 2;
        } else
            dir = argv[i];
    }
    printf("Reference rasteriser throughput against memset/memmove and pixman on the same surfaces\n");
    printf("(ratio = ref2d's rate / the other's; 1.00x = as fast)\n");
    for (int bits : {8, 16, 24, 32})
        if (!onlyBits || bits == onlyBits)
            benchDepth(dir, bits);
    if (pixmanWrongSeen)
        printf("\n* pixman's result is not a correct copy (its blt leaves overlapping rectangles in no defined\n"
               "  order and streams forwards over rows and pixels it has yet to read); a correct copy orders them.\n");
    return 0;
}
