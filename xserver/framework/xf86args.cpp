// The server's command line: the device-dependent options, their usage text
// and the walk over every argument.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "xf86.h"
#include "xf86corvane.h"

namespace {

constexpr float kGammaMin = 0.1f;
constexpr float kGammaMax = 10.0f;

// A number after the option; FALSE when there is none or it is not one.
Bool intArgument(int argc, char **argv, int i, int *value)
{
    if (i + 1 >= argc)
        return FALSE;
    char *end;
    long n = strtol(argv[i + 1], &end, 10);
    // strtol must consume at least one digit and the whole argument: "16" passes, while an empty
    // argument or "16x" fails. On failure *value stays unset, so callers must test the result
    // before using it.
    if (end == argv[i + 1] || *end)
        return FALSE;
    *value = static_cast<int>(n);
    return TRUE;
}

// A gamma value, kept as its reciprocal as the configuration keeps it.
Bool gammaArgument(int argc, char **argv, int i, float *reciprocal)
{
    // *reciprocal is written only after the text has passed the tests below, so a refused value
    // leaves the caller's setting alone. An argument of 2.0 stores 0.5.
    if (i + 1 >= argc)
        return FALSE;
    char *end;
    double gamma = strtod(argv[i + 1], &end);
    if (end == argv[i + 1] || *end)
        return FALSE;
    if (gamma < kGammaMin || gamma > kGammaMax) {
        ErrorF("Gamma value %s is out of range: only %.1f <= gamma <= %.1f is valid\n", argv[i + 1], kGammaMin,
               kGammaMax);
        return FALSE;
    }
    *reciprocal = static_cast<float>(1.0 / gamma);
    return TRUE;
}

// A set-user-id server run by another user than root must not read a file
// of that user's choosing with root's rights.
Bool mayChooseConfigFile(void) { return getuid() == 0 || getuid() == geteuid(); }

} // namespace

// Returns how many arguments the option at argv[i] used: 1 for a bare switch, 2 with a value, 0
// when the option is unknown or its value is missing or refused. xf86ProcessArguments advances by
// this count, so a new option must return exactly what it read.
int ddxProcessArgument(int argc, char **argv, int i)
{
    const char *arg = argv[i];
    if (strcmp(arg, "-bpp") == 0) {
        int bpp;
        if (!intArgument(argc, argv, i, &bpp))
            return 0;
        // A value of 0 or more wins over the configuration file: fillScreen takes the Screen's
        // depth only while xf86bpp is negative.
        xf86bpp = bpp;
        return 2;
    }
    if (strcmp(arg, "-cc") == 0) {
        int visual;
        // The classes run from StaticGray, 0, to DirectColor, 5. Both tests come before the
        // assignment, so a bad number never reaches defaultColorVisualClass.
        if (!intArgument(argc, argv, i, &visual) || visual < StaticGray || visual > DirectColor)
            return 0;
        defaultColorVisualClass = visual;
        return 2;
    }
    if (strcmp(arg, "-xf86config") == 0) {
        if (i + 1 >= argc)
            return 0;
        // This exits instead of returning 0, so the user reads the real reason and not
        // "Unrecognized option" with the usage text.
        if (!mayChooseConfigFile()) {
            ErrorF("The -xf86config option is only available to root\n");
            exit(1);
        }
        xf86ConfigFile = argv[i + 1];
        return 2;
    }
    if (strcmp(arg, "-probeonly") == 0) {
        xf86ProbeOnly = TRUE;
        return 1;
    }
    if (strcmp(arg, "-verbose") == 0) {
        xf86Verbose = TRUE;
        return 1;
    }
    if (strcmp(arg, "-quiet") == 0) {
        xf86Verbose = FALSE;
        return 1;
    }
    if (strcmp(arg, "-allowMouseOpenFail") == 0) {
        xf86Info.allowMouseOpenFail = TRUE;
        return 1;
    }
    if (strcmp(arg, "-bestRefresh") == 0) {
        xf86BestRefresh = TRUE;
        return 1;
    }
    if (strcmp(arg, "-gamma") == 0) {
        float reciprocal;
        if (!gammaArgument(argc, argv, i, &reciprocal))
            return 0;
        // Options apply in the order given. "-gamma 2.0 -rgamma 1.0" ends with red at 1.0 and the
        // others at 0.5; the other way round, red is 0.5 too.
        xf86Gamma = xf86rGamma = xf86gGamma = xf86bGamma = reciprocal;
        return 2;
    }
    struct {
        const char *name;
        float *value;
    } const components[] = {{"-rgamma", &xf86rGamma}, {"-ggamma", &xf86gGamma}, {"-bgamma", &xf86bGamma}};
    for (const auto &c : components) {
        if (strcmp(arg, c.name) == 0)
            return gammaArgument(argc, argv, i, c.value) ? 2 : 0;
    }
    // The display driver's: the device and the refresh rate. A number that
    // does not convert is 0; the probe judges what it is given.
    if (strcmp(arg, "-device") == 0 || strcmp(arg, "-vfreq") == 0) {
        if (i + 1 >= argc)
            return 0;
        // Unlike intArgument, this accepts trailing text: "75Hz" gives 75.
        int n = static_cast<int>(strtol(argv[i + 1], nullptr, 10));
        // Only two names reach this point, so the letter after the dash is enough to tell -device
        // from -vfreq.
        if (arg[1] == 'd') {
            corvaneDeviceIndex = n;
        } else {
            corvaneRefreshRate = n;
            // xf86Config sets keepRefreshRate when this is nonzero, so "-vfreq 0" counts as no
            // rate from the command line.
            corvaneRefreshFromCommandLine = n;
        }
        return 2;
    }
    return 0;
}

void ddxUseMsg(void)
{
    ErrorF("\n");
    ErrorF("Device dependent usage\n");
    ErrorF("\n");
    ErrorF("-bpp n                 set number of bits per pixel. Default: 8\n");
    ErrorF("-cc n                  set the default visual class (0 to 5)\n");
    ErrorF("-xf86config file       specify a configuration file\n");
    ErrorF("-probeonly             probe for devices, then exit\n");
    ErrorF("-verbose               verbose startup messages\n");
    ErrorF("-quiet                 minimal startup messages\n");
    ErrorF("-allowMouseOpenFail    start the server even if the mouse cannot be opened\n");
    ErrorF("-device n              choose the graphics device to use for multiple controllers (PXM)\n");
    ErrorF("-vfreq  f              choose the vertical refresh rate to be used (PXM)\n");
    ErrorF("-bestRefresh           choose the modes with the best refresh rate\n");
    ErrorF("-gamma f               set the gamma value (%.1f <= f <= %.1f). Default: 1.0\n", kGammaMin, kGammaMax);
    ErrorF("-rgamma f              set the gamma value of red\n");
    ErrorF("-ggamma f              set the gamma value of green\n");
    ErrorF("-bgamma f              set the gamma value of blue\n");
    ErrorF("\n");
}

// Must run before xf86Config, which reads the file name, verbosity, depth and refresh rate set
// here. The walk starts after the program name; for "-bpp 16 -quiet" i goes 1, 3, 4 and stops.
void xf86ProcessArguments(int argc, char **argv)
{
    for (int i = 1; i < argc;) {
        int used = ddxProcessArgument(argc, argv, i);
        if (used == 0) {
            ErrorF("Unrecognized option: %s\n", argv[i]);
            ddxUseMsg();
            exit(1);
        }
        i += used;
    }
}
