/*
 * Converts between hex text and bytes, looks after test directories, and wraps the platform's file
 * services so that a chosen step of creating or saving a file fails. A test hands faultIO to the
 * code under test and sets fields of the shared faults; the wrappers read them on each call and
 * otherwise pass the call on to DBX_platformIO. Open descriptors and writes are counted in
 * file-level state, and resetFaults must run before a test relies on the number of a write.
 */
#include "dbxtest.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace dbxtest {

std::vector<uint8_t> hex(const char *text)
{
    std::vector<uint8_t> bytes;
    const char *p = text;
    while (*p) {
        if (isspace(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        char *end;
        // A single digit at the end of the text makes p[1] the terminator, so strtoul stops early
        // and the throw comes before p could step past the end.
        char digits[3] = {p[0], p[1], 0};
        bytes.push_back(static_cast<uint8_t>(strtoul(digits, &end, 16)));
        if (end != digits + 2)
            throw std::runtime_error(std::string("bad hex at ") + p);
        p += 2;
    }
    return bytes;
}

std::string hexOf(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(b, sizeof b, "%02x", bytes[i]);
        // a line for the header, then one per 23-byte record
        s += i == 0 ? "" : (i >= 19 && (i - 19) % 23 == 0) ? "\n" : " ";
        s += b;
    }
    return s;
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    return exists(path) ? kxtest::readFile(path) : std::vector<uint8_t>();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string newDir()
{
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose into it.
    char pattern[] = "/tmp/kxdbx.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp");
    return pattern;
}

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    }
    closedir(d);
    // readdir gives names in no set order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

Faults faults;

namespace {

// Descriptor bookkeeping without allocations, so that injected allocation
// failures meet only the code under test.
enum { MAX_FD = 4096 };
bool openFile[MAX_FD], writingFile[MAX_FD];
int openCount;
int writes;
bool shortWritten;

// The faults of creating a file meet only a creation that would happen: a
// name that is taken is reported as taken, as the system does.
int faultOpen(const char *path, int how)
{
    struct stat st;
    // lstat does not follow links, so a link to nothing counts as a name that is taken.
    bool creating = how == DBX_IO_CREATE && lstat(path, &st) != 0;
    if (creating && faults.failCreateOpen)
        return -1;
    int fd = creating && faults.createOnDevFull ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                                                : DBX_platformIO.open(path, how);
    if (fd >= 0 && fd < MAX_FD) {
        openFile[fd] = true;
        writingFile[fd] = how == DBX_IO_CREATE;
        ++openCount;
    }
    return fd;
}

int faultWrite(int file, const void *buffer, unsigned count)
{
    // Counted before the comparison, so the first write is number 1 and a failWriteAt of 0 never
    // matches.
    ++writes;
    if (faults.failWriteAt == writes || shortWritten)
        return -1;
    // Of 19 bytes 9 are written, and every later write fails until resetFaults. A count of 1 is
    // left out because its half would be no bytes.
    if (faults.shortWriteAt == writes && count > 1) {
        shortWritten = true;
        return DBX_platformIO.write(file, buffer, count / 2);
    }
    return DBX_platformIO.write(file, buffer, count);
}

int faultFlush(int file)
{
    if (faults.failFlush && file >= 0 && file < MAX_FD && writingFile[file])
        return -1;
    return DBX_platformIO.flush(file);
}

int faultClose(int file)
{
    bool writing = false;
    if (file >= 0 && file < MAX_FD && openFile[file]) {
        writing = writingFile[file];
        openFile[file] = writingFile[file] = false;
        --openCount;
    }
    // The file is really closed even when a failure is reported, so an injected fault leaks no
    // descriptor.
    int result = DBX_platformIO.close(file);
    return faults.failClose && writing ? -1 : result;
}

int faultRename(const char *from, const char *to)
{
    return faults.failRename ? -1 : DBX_platformIO.rename(from, to);
}

} // namespace

const DBX_io faultIO = {
    faultOpen,               // open
    DBX_platformIO.read,     // read
    faultWrite,              // write
    DBX_platformIO.seek,     // seek
    faultFlush,              // flush
    faultClose,              // close
    faultRename,             // rename
    DBX_platformIO.remove,   // remove
    DBX_platformIO.keepMode, // keepMode
};

// The count of open descriptors is kept, so a reset in the middle of a test cannot hide a leak.
void resetFaults()
{
    faults = Faults();
    writes = 0;
    shortWritten = false;
}

int openDescriptors() { return openCount; }
int writeCalls() { return writes; }

} // namespace dbxtest
