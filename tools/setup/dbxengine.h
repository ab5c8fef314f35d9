// The record database engine: a small database of fixed-size records in one
// file, read whole into memory when it is opened, kept in key order, walked
// with a cursor and written back whole on request. Two kinds of database use
// it, differing only in their parameters: the CRTC timing database of a
// display device (crtc%02d.dat in the configuration directory, 23-byte
// DBX_crtcRecord) and the monitor database (any path, 93-byte
// DBX_monitorRecord). One database is open at a time.
//
// The engine never prints and never exits: every operation returns a code
// and keeps it as the last error. It reaches files only through a DBX_io
// table and uses nothing but the C library's string, memory and allocation
// calls, so the same source builds into host programs and into freestanding
// modules (with dbxhostio.cpp or dbxmodio.cpp for the file services).
#ifndef KESTRIX_DBXENGINE_H
#define KESTRIX_DBXENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/dbx.h"

enum {
    DBX_OK = 0,
    DBX_ERR_NOFILE = 1,
    DBX_ERR_CORRUPT = 2,
    DBX_ERR_NOMEM = 3,
    DBX_ERR_NOTFOUND = 4,
    DBX_ERR_IO = 5,
    DBX_ERR_BADHANDLE = 6,
    DBX_ERR_DUPLICATE = 7
};
#define DBX_ERROR_COUNT 8
extern const char *const DBX_errorMessages[DBX_ERROR_COUNT];

// How DBX_io.open opens a file.
enum {
    DBX_IO_UPDATE = 0, // an existing regular file, for reading and writing ("r+b")
    DBX_IO_READ = 1,   // an existing regular file, for reading ("rb")
    DBX_IO_CREATE = 2  // a new file, for writing: created exclusively (never
                       // through an existing name or symbolic link), mode 0644
};
// Why DBX_io.open failed.
enum {
    DBX_IO_FAILED = -1,   // any other reason
    DBX_IO_MISSING = -2,  // nothing of that name (open: ENOENT)
    DBX_IO_EXISTS = -3,   // create: the name is taken
    DBX_IO_NOT_FILE = -4  // a directory, FIFO or device in place of a file
};
enum { DBX_SEEK_SET = 0, DBX_SEEK_END = 2 };

// The most record bytes the engine holds in memory; a database whose
// records would take more is refused as too large to load.
#define DBX_MEMORY_LIMIT (16u << 20)

// The file services the engine works over. Each returns -1 on failure.
typedef struct DBX_io {
    int (*open)(const char *path, int how);                 // a descriptor >= 0, or DBX_IO_FAILED..
    int (*read)(int file, void *buffer, unsigned count);        // bytes read, 0 at the end
    int (*write)(int file, const void *buffer, unsigned count); // bytes written
    long (*seek)(int file, long offset, int whence);        // the new position
    int (*flush)(int file);                                 // 0 once written data is kept
    int (*close)(int file);                                 // 0
    int (*rename)(const char *from, const char *to);        // 0; replaces an existing target
    int (*remove)(const char *path);                        // 0
    int (*keepMode)(int from, int to);                      // 0: to gets the permission bits of from
} DBX_io;

// The file services of the program or module the engine is built into
// (dbxhostio.cpp: the host's system calls; dbxmodio.cpp: the module C
// library). Used until DBX_setIO names others.
extern const DBX_io DBX_platformIO;
void DBX_setIO(const DBX_io *io);
const DBX_io *DBX_currentIO(void);

// The configuration directory that holds the CRTC databases; a "/" is
// added when it ends in neither "/" nor "\\". 0 when it is too long.
#define DBX_PATH_MAX 512
int DBX_setConfigDir(const char *dir);
// The path of the CRTC database of a device; 0 when it does not fit.
int DBX_crtcPath(int deviceIndex, char *path, size_t size);

// Opening: 1 on success, 0 with the last error set (1, 2, 3 or 5). An open
// database is closed first. A file whose record count disagrees with its
// length, or that is no regular file, is corrupt (2); one whose records
// would take more than DBX_MEMORY_LIMIT is not loaded (3).
int DBX_open(int deviceIndex);   // the CRTC database of a device
int DBX_open(const char *path);  // a monitor database
// The CRTC database of a device for reading only: it may be read-only to
// the caller, and DBX_save refuses it (5).
int DBX_openForReading(int deviceIndex);
void DBX_close(void);            // closes without saving

// Cursor moves copy the record they land on: 0, or 4 when the cursor cannot
// move (it stays), 6 when no database of that record's kind is open.
int DBX_first(DBX_crtcRecord *record);
int DBX_last(DBX_crtcRecord *record);
int DBX_next(DBX_crtcRecord *record);
int DBX_prev(DBX_crtcRecord *record);
int DBX_first(DBX_monitorRecord *record);
int DBX_last(DBX_monitorRecord *record);
int DBX_next(DBX_monitorRecord *record);
int DBX_prev(DBX_monitorRecord *record);

// Inserting in key order: 0, 3, 6, or 7 for a CRTC key already present
// without the replace flag. A monitor record with an existing key always
// overwrites it.
int DBX_insert(const DBX_crtcRecord *record, int replace);
int DBX_insert(const DBX_monitorRecord *record);
// Overwrites the record under the cursor: 0, 4 or 6.
int DBX_update(const DBX_crtcRecord *record);
int DBX_update(const DBX_monitorRecord *record);

// Writes the whole database back: 0, 5 (nothing was replaced: the file is as
// it was) or 6 (no database open, or one without records). The new file,
// created exclusively beside the old one, takes the old one's mode before
// it replaces it. The database stays open.
int DBX_save(void);

int DBX_lastError(void);
const char *DBX_errorText(void);

// Queries over the open CRTC database. A monitor of NULL has no sync limits.
// Stores up to maxCount refresh rates in Hz (negative when interlaced) of
// the records of x by y that fit the monitor and the pixel clock, then -1
// (out holds maxCount + 1 values); 1 when at least one rate was stored.
int CRTC_listRefreshRates(uint32_t x, uint32_t y, const DBX_monitorRecord *monitor, uint32_t maxPixelClock,
                          int maxCount, int32_t *out);
// Finds the timing of x by y at refresh Hz (0: the default rate, else the
// fastest non-interlaced fitting one) into record; 1 when found.
int CRTC_findTiming(uint32_t x, uint32_t y, uint32_t refresh, const DBX_monitorRecord *monitor,
                    uint32_t maxPixelClock, DBX_crtcRecord *record);

#endif
