// The module image loader: puts a portable driver module (a 32-bit PE
// library that imports nothing) into one heap block, relocates it, hands it
// the C-library table and finds its exports by name. It never prints and
// never exits; failures return NULL and leave BPD_lastError().
#ifndef KESTRIX_BPD_H
#define KESTRIX_BPD_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kestrix/clib.h"
#include "pmhost.h" // PM_getHostOS: the host OS code handed to every module's _InitLibC

extern "C" {

enum {
    BPD_OK = 0,
    BPD_ERR_OPEN = 1,
    BPD_ERR_NOMEM = 2,
    BPD_ERR_FORMAT = 3,
    BPD_ERR_INITLIBC = 4
};

// The handle of a loaded module; it lives at the start of the module's block.
typedef struct BPD_module {
    uint32_t codeBase;
    uint32_t dataBase;
    uint32_t exportBase;
    uint32_t codeRva;
    uint32_t dataRva;
    uint32_t exportRva;
    uint32_t exportDirOffset;
} BPD_module;

#pragma pack(push, 1)
typedef struct BPD_coffHeader {
    uint16_t machine;
    uint16_t numberOfSections;
    uint32_t timeDateStamp;
    uint32_t pointerToSymbolTable;
    uint32_t numberOfSymbols;
    uint16_t sizeOfOptionalHeader;
    uint16_t characteristics;
} BPD_coffHeader;

typedef struct BPD_optionalHeader {
    uint16_t magic;
    uint8_t linkerVersion[2];
    uint32_t sizeOfCode;
    uint32_t sizeOfInitializedData;
    uint32_t sizeOfUninitializedData;
    uint32_t addressOfEntryPoint;
    uint32_t baseOfCode;
    uint32_t baseOfData;
    uint32_t imageBase;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint16_t versions[6];
    uint32_t win32VersionValue;
    uint32_t sizeOfImage;
    uint32_t sizeOfHeaders;
    uint32_t checkSum;
    uint16_t subsystem;
    uint16_t dllCharacteristics;
    uint32_t stackAndHeap[4];
    uint32_t loaderFlags;
    uint32_t numberOfRvaAndSizes;
    struct {
        uint32_t virtualAddress;
        uint32_t size;
    } dataDirectory[16];
} BPD_optionalHeader;

typedef struct BPD_sectionHeader {
    char name[8];
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t sizeOfRawData;
    uint32_t pointerToRawData;
    uint32_t pointerToRelocations;
    uint32_t pointerToLinenumbers;
    uint16_t numberOfRelocations;
    uint16_t numberOfLinenumbers;
    uint32_t characteristics;
} BPD_sectionHeader;

typedef struct BPD_exportDirectory {
    uint32_t characteristics;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t name;
    uint32_t base;
    uint32_t numberOfFunctions;
    uint32_t numberOfNames;
    uint32_t addressOfFunctions;
    uint32_t addressOfNames;
    uint32_t addressOfNameOrdinals;
} BPD_exportDirectory;
#pragma pack(pop)

static_assert(sizeof(BPD_module) == 28, "seven words in front of the image");
static_assert(sizeof(BPD_coffHeader) == 20, "COFF header");
static_assert(offsetof(BPD_coffHeader, characteristics) == 18, "COFF characteristics");
static_assert(sizeof(BPD_optionalHeader) == 224, "optional header as read");
static_assert(offsetof(BPD_optionalHeader, imageBase) == 28, "ImageBase");
static_assert(offsetof(BPD_optionalHeader, sizeOfHeaders) == 60, "SizeOfHeaders");
static_assert(offsetof(BPD_optionalHeader, dataDirectory) == 96, "DataDirectory");
static_assert(sizeof(BPD_sectionHeader) == 40, "section header");
static_assert(offsetof(BPD_sectionHeader, virtualAddress) == 12, "section RVA");
static_assert(offsetof(BPD_sectionHeader, sizeOfRawData) == 16, "section raw size");
static_assert(offsetof(BPD_sectionHeader, pointerToRawData) == 20, "section file position");
static_assert(offsetof(BPD_sectionHeader, characteristics) == 36, "section characteristics");
static_assert(sizeof(BPD_exportDirectory) == 40, "export directory");
static_assert(offsetof(BPD_exportDirectory, numberOfNames) == 24, "NumberOfNames");
static_assert(offsetof(BPD_exportDirectory, addressOfNameOrdinals) == 36, "AddressOfNameOrdinals");

BPD_module *BPD_load(const char *path);
BPD_module *BPD_loadFromFile(FILE *file, uint32_t startOffset);
BPD_module *BPD_loadFromLibraryDirs(const char *fileName);
void *BPD_findExport(const BPD_module *module, const char *name);
void BPD_unload(BPD_module *module);
int BPD_lastError(void);
int32_t BPD_imageSize(FILE *file, uint32_t startOffset);
int BPD_checkHeaders(FILE *file, uint32_t startOffset, BPD_coffHeader *coff, BPD_optionalHeader *optional);

// The C-library table handed to every module, and its open-flag map.
extern const struct CLIB_hostTable CLIB_hostTable;
typedef struct CLIB_flagPair {
    uint32_t moduleBit;
    uint32_t linuxBit;
} CLIB_flagPair;
extern const CLIB_flagPair CLIB_openFlagMap[9];

// The Linux open() flags that module flags stand for.
int CLIB_translateOpenFlags(uint32_t moduleFlags);
// The day number since 1 January 1980 of a broken-down local time (no leap
// days, formed in 16 bits and sign-extended, as modules expect it).
int32_t CLIB_dayNumber(const struct tm *when);

// Appends "/" unless the path ends in "/" or "\\"; 0 when the buffer of size
// bytes has no room for it (the path is then left as it is).
int PATH_addSlash(char *path, size_t size);
}

#endif
