// The installation program's work: one CRTC timing database per display
// device, crtc%02d.dat in the configuration directory, created when it is
// missing and completed from the built-in table. Everything but the device
// count and the fatal exit is here, so that it runs without the hardware.
#ifndef KESTRIX_SETUPDB_H
#define KESTRIX_SETUPDB_H

#include "dbxengine.h"

#define CRTC_BUILTIN_COUNT 265
extern const DBX_crtcRecord CRTC_builtinTable[CRTC_BUILTIN_COUNT];

// Results; each failure has the message the program ends with.
enum {
    SETUP_OK = 0,
    SETUP_ERR_CREATE = 1, // "Unable to create database!"
    SETUP_ERR_OPEN = 2,   // "Unable to open database!"
    SETUP_ERR_INSERT = 3, // "Failure to insert record!"
    SETUP_ERR_SAVE = 4    // "Unable to save database!"
};
const char *SETUP_message(int status);

// Builds or completes the database of one device in the engine's
// configuration directory (DBX_setConfigDir) through its file services.
int CRTC_createDatabase(int deviceIndex);
// Inserts one table row into the open database; a key already there is kept.
int CRTC_addBuiltinRecord(const DBX_crtcRecord *record);

// The whole run: the databases of devices 0 to deviceCount - 1 in configDir
// through the file services io (NULL: the platform's). Stops at the first
// failure; the databases written before it stay written.
int SETUP_createDatabases(const char *configDir, int deviceCount, const DBX_io *io);

#endif
