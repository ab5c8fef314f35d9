// The module image core: the PE records the loader reads, the handle of a
// loaded module, and the steps of a load that need no operating system
// (header checks, section classification, bounds, layout, base relocation,
// export lookup). The same source builds into the host loader and, freestanding,
// into modules that load device driver modules with a loader of their own;
// each side brings its own memory for the block and its own _InitLibC call.
#ifndef KESTRIX_BPDCORE_H
#define KESTRIX_BPDCORE_H

#include <stddef.h>
#include <stdint.h>

#if __STDC_HOSTED__
#include <stdio.h>
#else
#include "klibc.h"
#endif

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
static_assert(offsetof(BPD_coffHeader, numberOfSections) == 2, "COFF NumberOfSections");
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
static_assert(offsetof(BPD_exportDirectory, addressOfFunctions) == 28, "AddressOfFunctions");
static_assert(offsetof(BPD_exportDirectory, addressOfNames) == 32, "AddressOfNames");
static_assert(offsetof(BPD_exportDirectory, addressOfNameOrdinals) == 36, "AddressOfNameOrdinals");

// Where the block of a module comes from: cleared memory of at least the
// size asked for, and its release. The host takes heap blocks; a module
// that loads modules takes them from memory it can run code in.
typedef struct BPD_blockMemory {
    void *(*allocate)(uint32_t size, void *context);
    void (*release)(void *block, void *context);
    void *context;
} BPD_blockMemory;

// The MZ, PE, COFF and optional-header checks; fills both headers. 1 or 0.
int BPD_imageCheckHeaders(FILE *file, uint32_t startOffset, BPD_coffHeader *coff, BPD_optionalHeader *optional);

// Loads the image that begins at startOffset in an open file into one block
// from `memory`, relocated for where it landed, with every export checked
// to lie inside it. The module's _InitLibC is not called and the block gets
// no further rights: both are the caller's. Returns BPD_OK with *module set,
// else BPD_ERR_FORMAT or BPD_ERR_NOMEM with nothing left allocated.
int BPD_imageLoad(FILE *file, uint32_t startOffset, const BPD_blockMemory *memory, BPD_module **module);

// The address of a named export; 0 for a NULL module, an unknown name, or an
// export whose function RVA is 0.
void *BPD_findExport(const BPD_module *module, const char *name);
}

#endif
