// The video-memory save: before the first mode change the whole of video
// memory goes to a file of its own in the temporary directory (through
// 640x480x8 with memory kept, linear or banked as the coming mode is), and
// the return to text mode puts it back and removes the file.
#include "kestrix/clib.h"
#include "pbkit.h"

namespace {

enum {
    NAME_SIZE = 256,
    CHUNK = 32 * 1024,
    NAME_TRIES = 100,
    SAVE_MODE = 0x101 | PB_MODE_NO_CLEAR
};

char saveName[NAME_SIZE]; // empty when no save is held
int32_t saveMode;

// 640x480x8 with video memory kept: the mode the memory is read and
// written in.
bool useSaveMode()
{
    if (pbState.activeDriver)
        return PB_afModeSet(saveMode, -1, -1, 0, 1, 0, nullptr) != 0;
    return PB_vbeModeSet(saveMode, 0, 0, 0, nullptr) != 0;
}

// Moves the whole of video memory between it and the file: one transfer
// through a linear window, else 32 KB halves of each 64 KB bank.
template <typename Transfer> bool transferAll(Transfer transfer)
{
    uint32_t total = static_cast<uint32_t>(pbState.memoryKB) * 1024;
    uint8_t *memory = static_cast<uint8_t *>(pbState.videoMemory);
    if (saveMode & PB_MODE_LINEAR)
        return transfer(memory, total);
    for (uint32_t i = 0; i < total / CHUNK; ++i) {
        reinterpret_cast<void (*)(int32_t)>(_PB_setBank)(static_cast<int32_t>(i / 2));
        if (!transfer(memory + (i & 1) * CHUNK, CHUNK))
            return false;
    }
    return true;
}

// The directory of temporary files, with its separator.
bool directoryOf(char *out, size_t size)
{
    bool unixLike = (CLIB_osType & 0xFC0) != 0;
    const char *dir = getenv("TEMP");
    if (!dir || !*dir)
        dir = getenv("TMP");
    if (!dir || !*dir)
        dir = unixLike ? "/" : "c:\\";
    char separator = unixLike ? '/' : '\\';
    size_t length = strlen(dir);
    bool ends = length > 0 && dir[length - 1] == separator;
    int n = snprintf(out, size, "%s%s", dir, ends ? "" : (unixLike ? "/" : "\\"));
    return n > 0 && static_cast<size_t>(n) < size;
}

// A file of its own, created for writing only by the owner: a name that is
// taken (or a link planted under it) is passed over for the next, a bounded
// number of times.
int32_t createSaveFile()
{
    char dir[NAME_SIZE];
    if (!directoryOf(dir, sizeof dir))
        return -1;
    for (int i = 0; i < NAME_TRIES; ++i) {
        int n = snprintf(saveName, sizeof saveName, "%spbvideo%02d.tmp", dir, i);
        if (n <= 0 || n >= NAME_SIZE)
            break;
        int fd = open(saveName, CLIB_O_CREAT | CLIB_O_EXCL | CLIB_O_WRONLY | CLIB_O_BINARY, 0600);
        if (fd >= 0)
            return fd;
    }
    saveName[0] = 0;
    return -1;
}

} // namespace

extern "C" {

void PB_saveVideoMemory(int32_t mode)
{
    if (saveName[0] || !pbHooks.AllowVideoSave())
        return;
    saveMode = SAVE_MODE | (mode & PB_MODE_LINEAR);
    if (!useSaveMode())
        return;
    int32_t fd = createSaveFile();
    if (fd < 0)
        return;
    bool whole = transferAll([fd](uint8_t *from, uint32_t bytes) {
        return write(fd, from, bytes) == static_cast<int>(bytes);
    });
    close(fd);
    if (!whole) {
        remove(saveName);
        saveName[0] = 0;
    }
}

int32_t PB_restoreVideoMemory(void)
{
    if (!saveName[0] || !useSaveMode())
        return 0;
    int32_t fd = open(saveName, CLIB_O_RDONLY | CLIB_O_BINARY, 0);
    if (fd < 0)
        return 0;
    bool whole = transferAll([fd](uint8_t *to, uint32_t bytes) {
        return read(fd, to, bytes) == static_cast<int>(bytes);
    });
    close(fd);
    remove(saveName);
    saveName[0] = 0;
    return whole;
}

} // extern "C"
