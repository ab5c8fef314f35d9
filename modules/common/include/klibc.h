// The small C library every portable module carries. The calls that reach the
// operating system forward to the host's CLIB_hostTable (kept by _InitLibC);
// strings, memory, formatting and the stream layer run inside the module.
#ifndef KESTRIX_KLIBC_H
#define KESTRIX_KLIBC_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "kestrix/clib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t time_t;

// Host OS code handed to _InitLibC, kept for the modules that need it.
extern int32_t CLIB_osType;

int _InitLibC(const CLIB_hostTable *table, int32_t osType);

// Forwarded to the host table, in slot order.
void abort(void) __attribute__((noreturn));
void *calloc(size_t count, size_t size);
void exit(int status) __attribute__((noreturn));
void free(void *pointer);
char *getenv(const char *name);
void *malloc(size_t size);
void *realloc(void *pointer, size_t size);
int system(const char *command);
int putenv(char *nameValue);
int open(const char *path, int flags, int mode);
int access(const char *path, int mode);
int close(int fd);
long lseek(int fd, long offset, int whence);
int read(int fd, void *buffer, unsigned count);
int unlink(const char *path);
int write(int fd, const void *buffer, unsigned count);
int isatty(int fd);
int remove(const char *path);
int rename(const char *oldPath, const char *newPath);
int CLIB_nopThunk(int a, int b);
int CLIB_daysSince1980Thunk(void);
time_t time(time_t *pointer);

// Memory and strings.
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int value, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *s, int c, size_t n);
size_t strlen(const char *s);
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, size_t n);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, size_t n);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
int stricmp(const char *a, const char *b);
int strnicmp(const char *a, const char *b, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *haystack, const char *needle);
char *strdup(const char *s);
int toupper(int c);
int tolower(int c);
int isdigit(int c);
int isxdigit(int c);
int isalpha(int c);
int isalnum(int c);
int isspace(int c);
int isupper(int c);
int islower(int c);
int atoi(const char *s);
long atol(const char *s);
long strtol(const char *s, char **end, int base);
unsigned long strtoul(const char *s, char **end, int base);

// Formatted output into buffers: %d %i %u %x %X %o %c %s %p %%, with the
// flags "-+ #0", width and precision (also as *), and the h, hh, l, ll sizes.
int vsnprintf(char *buffer, size_t size, const char *format, va_list args);
int snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int vsprintf(char *buffer, const char *format, va_list args);
int sprintf(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Streams over the host's file descriptors.
typedef struct KLIBC_FILE FILE;
#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

FILE *fopen(const char *path, const char *mode);
int fclose(FILE *stream);
size_t fread(void *buffer, size_t size, size_t count, FILE *stream);
size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream);
int fseek(FILE *stream, long offset, int whence);
long ftell(FILE *stream);
void rewind(FILE *stream);
int feof(FILE *stream);
int ferror(FILE *stream);
int fflush(FILE *stream);
int fgetc(FILE *stream);
int fputc(int c, FILE *stream);
char *fgets(char *buffer, int size, FILE *stream);
int fputs(const char *s, FILE *stream);
int vfprintf(FILE *stream, const char *format, va_list args);
int fprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The module open flags a stdio mode string stands for (-1 for a bad mode).
int KLIBC_modeFlags(const char *mode);

#ifdef __cplusplus
}
#endif

#endif
