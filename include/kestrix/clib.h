// The C-library table a host hands to every module's _InitLibC, and the
// module's open-flag encoding that CLIB_open translates. Shared by the host
// loader and the module glue: the layout is fixed to the byte.
#ifndef KESTRIX_CLIB_H
#define KESTRIX_CLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Module open flags (translated to the host's by CLIB_open). Read-only is 0.
enum {
    CLIB_O_RDONLY = 0,
    CLIB_O_WRONLY = 0x0001,
    CLIB_O_RDWR = 0x0002,
    CLIB_O_BINARY = 0x0004,
    CLIB_O_TEXT = 0x0008,
    CLIB_O_CREAT = 0x0100,
    CLIB_O_EXCL = 0x0200,
    CLIB_O_TRUNC = 0x0800,
    CLIB_O_APPEND = 0x1000
};

// Every slot is a plain cdecl function over 32-bit words; sizes, offsets and
// times are 32-bit on both sides of the boundary.
// The type and the host's one static instance share the name; host code
// names the type as `struct CLIB_hostTable`.
struct CLIB_hostTable {
    uint32_t structSize;                                            // 0: 92
    void (*abort_)(void);                                           // 4
    void *(*calloc_)(uint32_t count, uint32_t size);                // 8
    void (*exit_)(int32_t status);                                  // 12
    void (*free_)(void *pointer);                                   // 16
    char *(*getenv_)(const char *name);                             // 20
    void *(*malloc_)(uint32_t size);                                // 24
    void *(*realloc_)(void *pointer, uint32_t size);                // 28
    int32_t (*system_)(const char *command);                        // 32
    int32_t (*putenv_)(char *nameValue);                            // 36
    int32_t (*open_)(const char *path, int32_t flags, int32_t mode); // 40
    int32_t (*access_)(const char *path, int32_t mode);             // 44
    int32_t (*close_)(int32_t fd);                                  // 48
    int32_t (*lseek_)(int32_t fd, int32_t offset, int32_t whence);  // 52
    int32_t (*read_)(int32_t fd, void *buffer, uint32_t count);     // 56
    int32_t (*unlink_)(const char *path);                           // 60
    int32_t (*write_)(int32_t fd, const void *buffer, uint32_t count); // 64
    int32_t (*isatty_)(int32_t fd);                                 // 68
    int32_t (*remove_)(const char *path);                           // 72
    int32_t (*rename_)(const char *oldPath, const char *newPath);   // 76
    int32_t (*nop_)(int32_t a, int32_t b);                          // 80
    int32_t (*daysSince1980_)(void);                                // 84
    int32_t (*time_)(int32_t *pointer);                             // 88
};

#define CLIB_HOST_TABLE_SIZE 92u
#define CLIB_HOST_TABLE_SLOTS 22u

#ifdef __cplusplus
}
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "32-bit words");
static_assert(sizeof(void *) == 4, "the module boundary is 32-bit");
static_assert(sizeof(CLIB_hostTable) == CLIB_HOST_TABLE_SIZE, "CLIB_hostTable is 92 bytes");
static_assert(offsetof(CLIB_hostTable, abort_) == 4, "slot 0");
static_assert(offsetof(CLIB_hostTable, open_) == 40, "slot 9");
static_assert(offsetof(CLIB_hostTable, lseek_) == 52, "slot 12");
static_assert(offsetof(CLIB_hostTable, write_) == 64, "slot 15");
static_assert(offsetof(CLIB_hostTable, nop_) == 80, "slot 19");
static_assert(offsetof(CLIB_hostTable, daysSince1980_) == 84, "slot 20");
static_assert(offsetof(CLIB_hostTable, time_) == 88, "slot 21");
#endif

#endif
