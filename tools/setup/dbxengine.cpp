// The record database engine (see dbxengine.h). Freestanding: besides the
// DBX_io table it calls only the C library's memory, string, allocation and
// formatting functions, which hosts and modules both have.
#if __STDC_HOSTED__
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#else
#include "klibc.h"
#endif

#include "dbxengine.h"

// What tells one kind of database from the other.
struct DBX_kind {
    const char *signature;
    uint32_t signatureSize; // compared with the NUL
    uint32_t recordSize;
    int (*compare)(const uint8_t *a, const uint8_t *b);
    bool alwaysOverwrite; // an insert of an existing key overwrites without the replace flag
};

struct DBX_handle {
    const DBX_kind *kind;
    int file; // kept open from DBX_open to DBX_close
    int32_t count;
    uint8_t **records; // count blocks of recordSize, in key order; NULL when empty
    int32_t cursor;
    bool readOnly; // opened for reading: never saved
    char path[DBX_PATH_MAX];
};

const char *const DBX_errorMessages[DBX_ERROR_COUNT] = {
    "Everything is cool",                 // 0 DBX_OK
    "Database file not found",            // 1 DBX_ERR_NOFILE
    "Database is corrupted",              // 2 DBX_ERR_CORRUPT
    "Not enough memory to load database", // 3 DBX_ERR_NOMEM
    "Record was not found in database",   // 4 DBX_ERR_NOTFOUND
    "Fatal IO error",                     // 5 DBX_ERR_IO
    "Database handle is invalid",         // 6 DBX_ERR_BADHANDLE
    "Record already exists in database",  // 7 DBX_ERR_DUPLICATE
};

namespace {

DBX_handle *openDatabase; // NULL when nothing is open
int lastError;
const DBX_io *io = &DBX_platformIO;
char configDir[DBX_PATH_MAX];

int compareCrtc(const uint8_t *a, const uint8_t *b)
{
    const DBX_crtcRecord *ra = reinterpret_cast<const DBX_crtcRecord *>(a);
    const DBX_crtcRecord *rb = reinterpret_cast<const DBX_crtcRecord *>(b);
    const uint16_t ka[3] = {ra->xResolution, ra->yResolution, ra->timings.refreshRate};
    const uint16_t kb[3] = {rb->xResolution, rb->yResolution, rb->timings.refreshRate};
    for (int i = 0; i < 3; ++i) {
        if (ka[i] != kb[i])
            return ka[i] < kb[i] ? -1 : 1;
    }
    return 0;
}

// The names are NUL-terminated in a sound file; the bound keeps a damaged
// record from being read past its field.
int compareMonitor(const uint8_t *a, const uint8_t *b)
{
    const DBX_monitorRecord *ra = reinterpret_cast<const DBX_monitorRecord *>(a);
    const DBX_monitorRecord *rb = reinterpret_cast<const DBX_monitorRecord *>(b);
    int c = strncmp(ra->manufacturer, rb->manufacturer, sizeof ra->manufacturer);
    return c ? c : strncmp(ra->model, rb->model, sizeof ra->model);
}

const DBX_kind crtcKind = {DBX_CRTC_SIGNATURE, sizeof DBX_CRTC_SIGNATURE, sizeof(DBX_crtcRecord), compareCrtc, false};
const DBX_kind monitorKind = {DBX_MONITOR_SIGNATURE, sizeof DBX_MONITOR_SIGNATURE, sizeof(DBX_monitorRecord),
                              compareMonitor, true};
static_assert(sizeof DBX_CRTC_SIGNATURE == 9 && sizeof DBX_MONITOR_SIGNATURE == 12, "signatures with their NUL");

int setError(int code)
{
    lastError = code;
    return code;
}

// DBX_open's failure: 0, with the code kept.
int openFailed(int code)
{
    lastError = code;
    return 0;
}

// Reads until count bytes are in or the file ends: the bytes read, or -1.
long readFully(int file, void *buffer, unsigned count)
{
    uint8_t *p = static_cast<uint8_t *>(buffer);
    unsigned done = 0;
    while (done < count) {
        int n = io->read(file, p + done, count - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<unsigned>(n);
    }
    return done;
}

bool writeFully(int file, const void *buffer, unsigned count)
{
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    unsigned done = 0;
    while (done < count) {
        int n = io->write(file, p + done, count - done);
        if (n <= 0)
            return false;
        done += static_cast<unsigned>(n);
    }
    return true;
}

void freeRecords(DBX_handle *h)
{
    if (h->records) {
        for (int32_t i = 0; i < h->count; ++i)
            free(h->records[i]);
        free(h->records);
    }
    h->records = nullptr;
}

// Reads the header and the records of an opened file into a new handle.
// On failure everything allocated is freed; the caller closes the file.
int loadDatabase(const DBX_kind *kind, int file, const char *path, DBX_handle **out)
{
    DBX_header header;
    long n = readFully(file, &header, sizeof header);
    if (n < 0)
        return DBX_ERR_IO;
    if (n < static_cast<long>(sizeof header) || memcmp(header.signature, kind->signature, kind->signatureSize) != 0)
        return DBX_ERR_CORRUPT;

    // The count must be the number of whole records the file holds (a tail
    // shorter than a record is kept as it is): a damaged count would drop
    // stored records, or read past them, and a save would then write over
    // records that were never read. Found from the file's length before
    // anything is allocated for the count.
    long end = io->seek(file, 0, DBX_SEEK_END);
    if (end < static_cast<long>(sizeof header) || io->seek(file, sizeof header, DBX_SEEK_SET) < 0)
        return DBX_ERR_IO;
    unsigned long stored = static_cast<unsigned long>(end - sizeof header) / kind->recordSize;
    int32_t count = static_cast<int32_t>(header.recordCount);
    if (static_cast<unsigned long>(count < 1 ? 0 : count) != stored) // a count below 1: no records
        return DBX_ERR_CORRUPT;
    if (stored > DBX_MEMORY_LIMIT / kind->recordSize)
        return DBX_ERR_NOMEM;

    DBX_handle *h = static_cast<DBX_handle *>(malloc(sizeof(DBX_handle)));
    if (!h)
        return DBX_ERR_NOMEM;
    h->kind = kind;
    h->file = file;
    h->records = nullptr;
    h->cursor = 0;
    h->readOnly = false;
    strcpy(h->path, path);
    h->count = static_cast<int32_t>(stored);

    if (h->count > 0) {
        h->records = static_cast<uint8_t **>(calloc(static_cast<size_t>(h->count), sizeof(uint8_t *)));
        if (!h->records) {
            free(h);
            return DBX_ERR_NOMEM;
        }
        for (int32_t i = 0; i < h->count; ++i) {
            h->records[i] = static_cast<uint8_t *>(malloc(kind->recordSize));
            int code = DBX_OK;
            if (!h->records[i])
                code = DBX_ERR_NOMEM;
            else if (readFully(file, h->records[i], kind->recordSize) != static_cast<long>(kind->recordSize))
                code = DBX_ERR_IO;
            if (code != DBX_OK) {
                freeRecords(h); // the zeroed array makes the unread tail NULL
                free(h);
                return code;
            }
        }
    }
    *out = h;
    return DBX_OK;
}

int openKind(const DBX_kind *kind, const char *path, int how)
{
    DBX_close();
    lastError = DBX_OK;
    if (!path || strlen(path) >= DBX_PATH_MAX)
        return openFailed(DBX_ERR_NOFILE);
    int file = io->open(path, how);
    if (file == DBX_IO_NOT_FILE)
        return openFailed(DBX_ERR_CORRUPT); // something that is no database
    if (file < 0)
        return openFailed(DBX_ERR_NOFILE);
    DBX_handle *h = nullptr;
    int code = loadDatabase(kind, file, path, &h);
    if (code != DBX_OK) {
        io->close(file);
        return openFailed(code);
    }
    h->readOnly = how == DBX_IO_READ;
    openDatabase = h;
    return 1;
}

// The open database when it is of the given kind, else NULL with error 6.
DBX_handle *handleOf(const DBX_kind *kind)
{
    if (!openDatabase || openDatabase->kind != kind) {
        setError(DBX_ERR_BADHANDLE);
        return nullptr;
    }
    return openDatabase;
}

enum Move { MOVE_FIRST, MOVE_LAST, MOVE_NEXT, MOVE_PREV };

int move(const DBX_kind *kind, Move how, void *record)
{
    DBX_handle *h = handleOf(kind);
    if (!h)
        return DBX_ERR_BADHANDLE;
    int32_t to;
    switch (how) {
    case MOVE_FIRST: to = 0; break;
    case MOVE_LAST: to = h->count - 1; break;
    case MOVE_NEXT: to = h->cursor + 1; break;
    default: to = h->cursor - 1; break;
    }
    if (to < 0 || to >= h->count)
        return setError(DBX_ERR_NOTFOUND);
    h->cursor = to;
    memcpy(record, h->records[to], kind->recordSize);
    return setError(DBX_OK);
}

int insert(const DBX_kind *kind, const void *record, bool replace)
{
    DBX_handle *h = handleOf(kind);
    if (!h)
        return DBX_ERR_BADHANDLE;
    const uint8_t *bytes = static_cast<const uint8_t *>(record);
    uint8_t **grown = static_cast<uint8_t **>(malloc((static_cast<size_t>(h->count) + 1) * sizeof(uint8_t *)));
    if (!grown)
        return setError(DBX_ERR_NOMEM);
    int32_t at = 0;
    for (; at < h->count; ++at) {
        int c = kind->compare(h->records[at], bytes);
        if (c == 0) {
            free(grown);
            if (!(replace || kind->alwaysOverwrite))
                return setError(DBX_ERR_DUPLICATE);
            memcpy(h->records[at], bytes, kind->recordSize);
            return setError(DBX_OK);
        }
        if (c > 0)
            break;
        grown[at] = h->records[at];
    }
    uint8_t *block = static_cast<uint8_t *>(malloc(kind->recordSize));
    if (!block) {
        free(grown);
        return setError(DBX_ERR_NOMEM);
    }
    memcpy(block, bytes, kind->recordSize);
    grown[at] = block;
    for (int32_t i = at; i < h->count; ++i)
        grown[i + 1] = h->records[i];
    free(h->records);
    h->records = grown;
    h->cursor = at;
    ++h->count;
    return setError(DBX_OK);
}

int update(const DBX_kind *kind, const void *record)
{
    DBX_handle *h = handleOf(kind);
    if (!h)
        return DBX_ERR_BADHANDLE;
    if (h->cursor < 0 || h->cursor >= h->count)
        return setError(DBX_ERR_NOTFOUND);
    memcpy(h->records[h->cursor], record, kind->recordSize);
    return setError(DBX_OK);
}

// Copies what the kept file holds past offset `from` to the end of `to`, so
// that a file longer than its records stays as long as it was.
bool copyTail(int from, long offset, int to)
{
    long end = io->seek(from, 0, DBX_SEEK_END);
    if (end < 0)
        return false;
    if (end <= offset)
        return true;
    if (io->seek(from, offset, DBX_SEEK_SET) < 0)
        return false;
    uint8_t buffer[256];
    long left = end - offset;
    while (left > 0) {
        unsigned chunk = left < static_cast<long>(sizeof buffer) ? static_cast<unsigned>(left) : sizeof buffer;
        if (readFully(from, buffer, chunk) != static_cast<long>(chunk) || !writeFully(to, buffer, chunk))
            return false;
        left -= chunk;
    }
    return true;
}

// Writes header, records and any tail of the old file into the new file.
bool writeContents(DBX_handle *h, int file)
{
    DBX_header header;
    if (io->seek(h->file, 0, DBX_SEEK_SET) < 0 || readFully(h->file, &header, sizeof header) != static_cast<long>(sizeof header))
        return false;
    header.recordCount = static_cast<uint32_t>(h->count);
    if (!writeFully(file, &header, sizeof header))
        return false;
    for (int32_t i = 0; i < h->count; ++i) {
        if (!writeFully(file, h->records[i], h->kind->recordSize))
            return false;
    }
    long written = static_cast<long>(sizeof header) + static_cast<long>(h->count) * h->kind->recordSize;
    return copyTail(h->file, written, file);
}

} // namespace

void DBX_setIO(const DBX_io *services) { io = services ? services : &DBX_platformIO; }

const DBX_io *DBX_currentIO(void) { return io; }

int DBX_setConfigDir(const char *dir)
{
    size_t n = strlen(dir);
    bool slash = n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\');
    if (n + (slash ? 0 : 1) >= sizeof configDir)
        return 0;
    memcpy(configDir, dir, n);
    if (!slash)
        configDir[n++] = '/';
    configDir[n] = 0;
    return 1;
}

int DBX_crtcPath(int deviceIndex, char *path, size_t size)
{
    int n = snprintf(path, size, "%scrtc%02d.dat", configDir, deviceIndex);
    return n >= 0 && static_cast<size_t>(n) < size;
}

namespace {

int openCrtc(int deviceIndex, int how)
{
    char path[DBX_PATH_MAX];
    if (!DBX_crtcPath(deviceIndex, path, sizeof path)) {
        DBX_close();
        return openFailed(DBX_ERR_NOFILE);
    }
    return openKind(&crtcKind, path, how);
}

} // namespace

int DBX_open(int deviceIndex) { return openCrtc(deviceIndex, DBX_IO_UPDATE); }
int DBX_openForReading(int deviceIndex) { return openCrtc(deviceIndex, DBX_IO_READ); }
int DBX_open(const char *path) { return openKind(&monitorKind, path, DBX_IO_UPDATE); }

void DBX_close(void)
{
    DBX_handle *h = openDatabase;
    if (!h)
        return;
    io->close(h->file);
    freeRecords(h);
    free(h);
    openDatabase = nullptr;
}

int DBX_first(DBX_crtcRecord *record) { return move(&crtcKind, MOVE_FIRST, record); }
int DBX_last(DBX_crtcRecord *record) { return move(&crtcKind, MOVE_LAST, record); }
int DBX_next(DBX_crtcRecord *record) { return move(&crtcKind, MOVE_NEXT, record); }
int DBX_prev(DBX_crtcRecord *record) { return move(&crtcKind, MOVE_PREV, record); }
int DBX_first(DBX_monitorRecord *record) { return move(&monitorKind, MOVE_FIRST, record); }
int DBX_last(DBX_monitorRecord *record) { return move(&monitorKind, MOVE_LAST, record); }
int DBX_next(DBX_monitorRecord *record) { return move(&monitorKind, MOVE_NEXT, record); }
int DBX_prev(DBX_monitorRecord *record) { return move(&monitorKind, MOVE_PREV, record); }

int DBX_insert(const DBX_crtcRecord *record, int replace) { return insert(&crtcKind, record, replace != 0); }
int DBX_insert(const DBX_monitorRecord *record) { return insert(&monitorKind, record, true); }
int DBX_update(const DBX_crtcRecord *record) { return update(&crtcKind, record); }
int DBX_update(const DBX_monitorRecord *record) { return update(&monitorKind, record); }

// The database is written to a new file beside the old one, which replaces
// the old one only once every write, the flush and the close have worked:
// a failed save leaves the old file as it was.
int DBX_save(void)
{
    DBX_handle *h = openDatabase;
    if (!h || h->count == 0)
        return setError(DBX_ERR_BADHANDLE);
    if (h->readOnly)
        return setError(DBX_ERR_IO);
    char temporary[DBX_PATH_MAX + 8];
    snprintf(temporary, sizeof temporary, "%s.tmp", h->path);
    // Created exclusively; a name left by an earlier save that did not end
    // (or anything else put there, a link among it) is removed, not used.
    int file = io->open(temporary, DBX_IO_CREATE);
    if (file == DBX_IO_EXISTS && io->remove(temporary) == 0)
        file = io->open(temporary, DBX_IO_CREATE);
    if (file < 0)
        return setError(DBX_ERR_IO);
    bool written = io->keepMode(h->file, file) == 0;
    written = writeContents(h, file) && written;
    written = io->flush(file) == 0 && written;
    written = io->close(file) == 0 && written;
    if (!written || io->rename(temporary, h->path) != 0) {
        io->remove(temporary);
        return setError(DBX_ERR_IO);
    }
    // Keep the file that now holds the database; should it not open, the
    // old descriptor still reads the same header.
    int kept = io->open(h->path, DBX_IO_UPDATE);
    if (kept >= 0) {
        io->close(h->file);
        h->file = kept;
    }
    return setError(DBX_OK);
}

int DBX_lastError(void) { return lastError; }

const char *DBX_errorText(void)
{
    return lastError >= 0 && lastError < DBX_ERROR_COUNT ? DBX_errorMessages[lastError] : "";
}
