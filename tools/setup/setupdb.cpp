// The installation program's databases (see setupdb.h).
#include "setupdb.h"

namespace {

const char *const messages[] = {
    "",                           // SETUP_OK
    "Unable to create database!", // SETUP_ERR_CREATE
    "Unable to open database!",   // SETUP_ERR_OPEN
    "Failure to insert record!",  // SETUP_ERR_INSERT
    "Unable to save database!",   // SETUP_ERR_SAVE
};

// A new database is a header alone: the signature and its NUL, zeros, and
// a count of 0. It is created only where no file of its name exists (one
// that exists is kept as it is, whatever it holds and whether or not it can
// be read: opening it is the next step). A file that was not fully written
// is removed again, so that a later run creates it afresh instead of
// finding it corrupt.
int createEmptyDatabase(const char *path)
{
    const DBX_io *io = DBX_currentIO();
    DBX_header header = {DBX_CRTC_SIGNATURE, 0};
    int file = io->open(path, DBX_IO_CREATE);
    if (file == DBX_IO_EXISTS)
        return SETUP_OK;
    if (file < 0)
        return SETUP_ERR_CREATE;
    bool written = io->write(file, &header, sizeof header) == static_cast<int>(sizeof header);
    written = io->flush(file) == 0 && written;
    written = io->close(file) == 0 && written;
    if (!written) {
        io->remove(path);
        return SETUP_ERR_CREATE;
    }
    return SETUP_OK;
}

} // namespace

const char *SETUP_message(int status)
{
    return status >= 0 && status < static_cast<int>(sizeof messages / sizeof messages[0]) ? messages[status] : "";
}

int CRTC_addBuiltinRecord(const DBX_crtcRecord *record)
{
    int result = DBX_insert(record, 0);
    return result == DBX_OK || result == DBX_ERR_DUPLICATE ? SETUP_OK : SETUP_ERR_INSERT;
}

int CRTC_createDatabase(int deviceIndex)
{
    char path[DBX_PATH_MAX];
    if (!DBX_crtcPath(deviceIndex, path, sizeof path))
        return SETUP_ERR_CREATE;
    int status = createEmptyDatabase(path);
    if (status != SETUP_OK)
        return status;
    if (!DBX_open(deviceIndex))
        return SETUP_ERR_OPEN;
    for (const DBX_crtcRecord &row : CRTC_builtinTable) {
        if (CRTC_addBuiltinRecord(&row) != SETUP_OK) {
            DBX_close();
            return SETUP_ERR_INSERT;
        }
    }
    int saved = DBX_save();
    DBX_close();
    return saved == DBX_OK ? SETUP_OK : SETUP_ERR_SAVE;
}

int SETUP_createDatabases(const char *configDir, int deviceCount, const DBX_io *io)
{
    DBX_setIO(io);
    if (!DBX_setConfigDir(configDir))
        return SETUP_ERR_CREATE;
    for (int i = 0; i < deviceCount; ++i) {
        int status = CRTC_createDatabase(i);
        if (status != SETUP_OK)
            return status;
    }
    return SETUP_OK;
}
