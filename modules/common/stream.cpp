// The stream layer: FILE over the host's descriptors, opened through the
// table's open slot with the module's flag encoding. Unbuffered: every call
// goes straight to the host, so the file position is always the host's.
#include "klibc.h"

// Streams here are small heap records around a host descriptor: fopen turns the mode string into
// open flags and allocates the record, and fclose closes the descriptor and frees it. Byte, line
// and formatted calls end in fread or fwrite, which repeat the host call until the request is met
// or the host stops it. These two and fseek set the eof and error flags that feof and ferror
// report. No data is held in the record, so there is nothing to flush.
struct KLIBC_FILE {
    int fd;
    bool eof;
    bool error;
};

// Returns -1 for an unknown first letter, which also covers an empty string, so the loop below
// never starts past the terminator.
extern "C" int KLIBC_modeFlags(const char *mode)
{
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = CLIB_O_RDONLY;
        break;
    case 'w':
        flags = CLIB_O_WRONLY | CLIB_O_CREAT | CLIB_O_TRUNC;
        break;
    case 'a':
        flags = CLIB_O_WRONLY | CLIB_O_CREAT;
        break;
    default:
        return -1;
    }
    for (const char *p = mode + 1; *p; ++p) {
        // Only the access bits are swapped for read-write; "w+" therefore still creates and
        // truncates.
        if (*p == '+')
            flags = (flags & ~(CLIB_O_WRONLY | CLIB_O_RDWR)) | CLIB_O_RDWR;
        else if (*p == 'b')
            flags |= CLIB_O_BINARY;
        else if (*p == 't')
            flags |= CLIB_O_TEXT;
    }
    return flags;
}

extern "C" {

FILE *fopen(const char *path, const char *mode)
{
    int flags = KLIBC_modeFlags(mode);
    if (flags < 0)
        return nullptr;
    FILE *stream = static_cast<FILE *>(malloc(sizeof(FILE)));
    if (!stream)
        return nullptr;
    stream->fd = open(path, flags, 0666);
    stream->eof = false;
    stream->error = false;
    if (stream->fd < 0) {
        free(stream);
        return nullptr;
    }
    // The move to the end happens once, at opening; later writes go wherever the position then
    // stands.
    if (mode[0] == 'a')
        lseek(stream->fd, 0, SEEK_END);
    return stream;
}

int fclose(FILE *stream)
{
    // The record is freed even when the close fails, so the stream must not be used again whatever
    // the result.
    int result = close(stream->fd);
    free(stream);
    return result < 0 ? EOF : 0;
}

size_t fread(void *buffer, size_t size, size_t count, FILE *stream)
{
    size_t total = size * count;
    // Dividing back detects a wrapped product: with a 32-bit size_t, 0x10000 items of 0x10000
    // bytes give total 0, and 0 / 0x10000 is not the count.
    if (size == 0 || total / size != count)
        return 0;
    uint8_t *p = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    // The host may deliver less than asked, so a short read only moves the loop on; zero bytes
    // means end of file.
    while (done < total) {
        int n = read(stream->fd, p + done, static_cast<unsigned>(total - done));
        if (n < 0) {
            stream->error = true;
            break;
        }
        if (n == 0) {
            stream->eof = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Only whole items count: 10 bytes read with size 4 return 2, though the file position has
    // moved by 10.
    return done / size;
}

size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream)
{
    size_t total = size * count;
    if (size == 0 || total / size != count)
        return 0;
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    size_t done = 0;
    while (done < total) {
        int n = write(stream->fd, p + done, static_cast<unsigned>(total - done));
        // Unlike in fread, zero counts as an error here, since a host that accepts nothing would
        // keep the loop running forever.
        if (n <= 0) {
            stream->error = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done / size;
}

int fseek(FILE *stream, long offset, int whence)
{
    if (lseek(stream->fd, offset, whence) < 0) {
        stream->error = true;
        return -1;
    }
    stream->eof = false;
    return 0;
}

long ftell(FILE *stream) { return lseek(stream->fd, 0, SEEK_CUR); }

void rewind(FILE *stream)
{
    fseek(stream, 0, SEEK_SET);
    // Cleared after the seek, because a failing fseek sets the flag.
    stream->error = false;
}

int feof(FILE *stream) { return stream->eof; }
int ferror(FILE *stream) { return stream->error; }
int fflush(FILE *) { return 0; }

int fgetc(FILE *stream)
{
    uint8_t c;
    // A byte comes back as 0 to 255, so 0xFF stays distinct from EOF.
    return fread(&c, 1, 1, stream) == 1 ? c : EOF;
}

int fputc(int c, FILE *stream)
{
    uint8_t byte = static_cast<uint8_t>(c);
    return fwrite(&byte, 1, 1, stream) == 1 ? byte : EOF;
}

char *fgets(char *buffer, int size, FILE *stream)
{
    if (size <= 0)
        return nullptr;
    int n = 0;
    // One place is kept for the terminator: size 4 takes at most three characters. A newline is
    // stored and ends the line.
    while (n < size - 1) {
        int c = fgetc(stream);
        if (c == EOF)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return n ? buffer : nullptr;
}

int fputs(const char *s, FILE *stream)
{
    size_t n = strlen(s);
    return fwrite(s, 1, n, stream) == n ? 0 : EOF;
}

int vfprintf(FILE *stream, const char *format, va_list args)
{
    char small[256];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    int result = n;
    // n excludes the terminator: 255 characters still fit the small buffer, 256 need the heap.
    if (n >= static_cast<int>(sizeof small)) {
        char *big = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (!big) {
            result = -1;
        } else {
            vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
            if (fwrite(big, 1, n, stream) != static_cast<size_t>(n))
                result = -1;
            free(big);
        }
    } else if (n > 0 && fwrite(small, 1, n, stream) != static_cast<size_t>(n)) {
        result = -1;
    }
    va_end(again);
    return result;
}

int fprintf(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(stream, format, args);
    va_end(args);
    return n;
}

} // extern "C"
