// config.bpd, our stand-in for the display configuration module: the
// tables the host handed over, and the work the command line asks for.
#ifndef KESTRIX_CFG_H
#define KESTRIX_CFG_H

#include "kestrix/conio_table.h"
#include "kestrix/pixbank.h"
#include "kestrix/pm.h"

extern "C" {

// The three host tables, kept by _PXM_initConfig.
extern struct PM_serviceTable CFG_services;
extern struct PB_driverFileHooks CFG_files;
extern struct CONIO_table CFG_console;

int32_t _PXM_initConfig(const struct PM_serviceTable *services, const struct PB_driverFileHooks *files,
                        const struct CONIO_table *console);
int32_t _PXM_config(int argc, char **argv);

// Echoes the words, then acts on them from the first on:
//   screen       the text screen, given back when giveBack is set
//   exit N       N becomes the result (0 otherwise)
//   file PATH    reads PATH through the file table and prints its size and
//                whether reading goes on where it was after FileSize
// Anything else is only echoed.
int32_t CFG_run(int argc, char **argv, int giveBack);
}

#endif
