// The display driver's settings that the server's command line, its
// configuration reading and its console write: the device number, the
// wanted refresh rate and the console font kept while the server runs.
// They are defined apart from the driver (xf86corvane.cpp), so that a
// server or test linked with another driver still has them.
#ifndef KESTRIX_XF86CORVANE_H
#define KESTRIX_XF86CORVANE_H

#ifdef __cplusplus
extern "C" {
#endif

// The graphics device the driver opens (-device n).
extern int corvaneDeviceIndex;
// The wanted vertical refresh in Hz (-vfreq f, else the Screen keyword
// RefreshRate, else 65).
extern int corvaneRefreshRate;
// The value of -vfreq; non-zero makes RefreshRate lines keep the rate.
extern int corvaneRefreshFromCommandLine;

// The console font read when the server takes the console and written back
// when it gives it up: 256 glyphs of 32 bytes.
#define CORVANE_CONSOLE_FONT_BYTES 8192
extern unsigned char corvaneConsoleFont[CORVANE_CONSOLE_FONT_BYTES];

#ifdef __cplusplus
}
#endif

#endif
