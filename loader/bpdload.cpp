// Loading a module image: header checks, one block laid out relative to the
// code section, base relocation, _InitLibC, export lookup. Every read is
// bounded by the file and every write by the block, so a damaged or hostile
// image fails with BPD_ERR_FORMAT and never writes outside its block.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <initializer_list>

#include "bpd.h"

namespace {

const uint16_t MZ_SIGNATURE = 0x5A4D;
const uint32_t PE_SIGNATURE = 0x00004550;
const uint16_t MACHINE_I386 = 0x014C;
const uint16_t CHAR_32BIT_MACHINE = 0x0100;
const uint16_t CHAR_DLL = 0x2000;
const uint16_t OPTIONAL_MAGIC_PE32 = 0x010B;
const uint8_t SECTION_CODE = 0x20;
const uint8_t SECTION_INITIALISED_DATA = 0x40;
const uint32_t PAGE = 4096;
// Bytes the block holds beyond the image span: the handle and the room to
// put the code section on a page boundary behind it.
const uint32_t BLOCK_EXTRA = PAGE + sizeof(BPD_module);

int lastError = BPD_OK;

struct Region {
    bool present = false;
    uint32_t rva = 0;
    uint32_t rawSize = 0;
    uint32_t filePos = 0;
};

struct Image {
    BPD_coffHeader coff;
    BPD_optionalHeader optional;
    Region code, data, exports, reloc;
};

bool readAt(FILE *file, uint64_t pos, void *buffer, size_t count)
{
    if (pos > 0x7FFFFFFF || fseek(file, static_cast<long>(pos), SEEK_SET) != 0)
        return false;
    return count == 0 || fread(buffer, 1, count, file) == count;
}

// Bytes of the file from the image's start offset to its end.
uint64_t bytesFrom(FILE *file, uint32_t startOffset)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return 0;
    long end = ftell(file);
    if (end < 0 || static_cast<uint64_t>(end) < startOffset)
        return 0;
    return static_cast<uint64_t>(end) - startOffset;
}

bool nameIs(const BPD_sectionHeader &s, const char *name) { return memcmp(s.name, name, 7) == 0; }

// Reads the section table right after the 224-byte optional header and
// classifies each section by the first rule that fits.
bool classifySections(FILE *file, Image &image)
{
    for (uint32_t i = 0; i < image.coff.numberOfSections; ++i) {
        BPD_sectionHeader s;
        if (fread(&s, sizeof s, 1, file) != 1)
            return false;
        Region r;
        r.present = true;
        r.rva = s.virtualAddress;
        r.rawSize = s.sizeOfRawData;
        r.filePos = s.pointerToRawData;
        uint8_t kind = static_cast<uint8_t>(s.characteristics);
        if (nameIs(s, ".edata") || nameIs(s, ".rdata"))
            image.exports = r;
        else if (nameIs(s, ".idata"))
            continue;
        else if (nameIs(s, ".reloc"))
            image.reloc = r;
        else if (!image.code.present && (kind & SECTION_CODE))
            image.code = r;
        else if (!image.data.present && (kind & SECTION_INITIALISED_DATA))
            image.data = r;
    }
    return true;
}

// The file bytes of every region lie inside the image's part of the file.
bool regionsInFile(const Image &image, uint64_t fileBytes)
{
    for (const Region *r : {&image.code, &image.data, &image.exports, &image.reloc}) {
        if (r->filePos != 0 && static_cast<uint64_t>(r->filePos) + r->rawSize > fileBytes)
            return false;
    }
    return true;
}

// The span the block must hold, measured from the code section; 0 when the
// layout cannot be held (a region below the code section, or a span the
// address space cannot take).
uint32_t imageSpan(const Image &image)
{
    const uint64_t codeRva = image.code.rva;
    if (image.data.rva < codeRva || image.exports.rva < codeRva)
        return 0;
    uint64_t exportEnd = static_cast<uint64_t>(image.exports.rva) + image.exports.rawSize;
    uint64_t dataEnd = static_cast<uint64_t>(image.data.rva) + image.data.rawSize;
    uint64_t span = (exportEnd > dataEnd ? exportEnd : dataEnd) - codeRva;
    if (image.code.rawSize > span || span == 0 || span > 0x7FFFFFFFull - BLOCK_EXTRA)
        return 0;
    return static_cast<uint32_t>(span);
}

bool readRegion(FILE *file, uint32_t startOffset, const Region &r, void *to)
{
    if (r.filePos == 0)
        return true; // nothing stored in the file; the cleared block holds it
    return readAt(file, static_cast<uint64_t>(startOffset) + r.filePos, to, r.rawSize);
}

uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint16_t load16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// An RVA range that lies inside the span, as an offset from codeBase.
bool spanOffset(const BPD_module *m, uint32_t span, uint32_t rva, uint64_t length, uint32_t *offset)
{
    if (rva < m->codeRva || static_cast<uint64_t>(rva - m->codeRva) + length > span)
        return false;
    *offset = rva - m->codeRva;
    return true;
}

// Applies the base relocations: every entry of a non-zero type adds delta to
// the 32-bit word it names, which must lie inside the span.
bool relocate(BPD_module *m, uint32_t span, const uint8_t *relocs, uint32_t size, uint32_t delta)
{
    uint8_t *base = reinterpret_cast<uint8_t *>(m->codeBase);
    uint32_t at = 0;
    while (static_cast<uint64_t>(at) + 8 <= size) {
        uint32_t pageRva = load32(relocs + at);
        uint32_t blockSize = load32(relocs + at + 4);
        if (pageRva == 0 || blockSize < 8 || static_cast<uint64_t>(at) + blockSize > size)
            break;
        uint32_t entries = (blockSize - 8) / 2;
        for (uint32_t i = 0; i < entries; ++i) {
            uint16_t entry = load16(relocs + at + 8 + 2 * i);
            if ((entry >> 12) == 0)
                continue; // padding
            uint32_t offset;
            if (!spanOffset(m, span, pageRva + (entry & 0xFFFu), 4, &offset) || pageRva + (entry & 0xFFFu) < pageRva)
                return false;
            uint32_t word = load32(base + offset) + delta;
            memcpy(base + offset, &word, 4);
        }
        at += blockSize;
    }
    return true;
}

// Checks that the export directory, its three tables, every name and every
// named function lie inside the span, so that lookups need no checks.
bool exportsInSpan(const BPD_module *m, uint32_t span)
{
    const uint8_t *base = reinterpret_cast<const uint8_t *>(m->codeBase);
    uint32_t dirOffset;
    if (!spanOffset(m, span, m->exportRva + m->exportDirOffset, sizeof(BPD_exportDirectory), &dirOffset) ||
        m->exportRva + m->exportDirOffset < m->exportRva)
        return false;
    BPD_exportDirectory dir;
    memcpy(&dir, base + dirOffset, sizeof dir);
    uint32_t names, ordinals, functions;
    if (!spanOffset(m, span, dir.addressOfNames, 4ull * dir.numberOfNames, &names) ||
        !spanOffset(m, span, dir.addressOfNameOrdinals, 2ull * dir.numberOfNames, &ordinals) ||
        !spanOffset(m, span, dir.addressOfFunctions, 4ull * dir.numberOfFunctions, &functions))
        return false;
    for (uint32_t i = 0; i < dir.numberOfNames; ++i) {
        uint32_t name;
        if (!spanOffset(m, span, load32(base + names + 4 * i), 1, &name) ||
            memchr(base + name, 0, span - name) == nullptr)
            return false;
        uint16_t index = load16(base + ordinals + 2 * i);
        if (index >= dir.numberOfFunctions)
            return false;
        uint32_t rva = load32(base + functions + 4 * index);
        uint32_t code;
        if (rva != 0 && !spanOffset(m, span, rva, 1, &code))
            return false;
    }
    return true;
}

// Gives the module's pages the execute right, or takes it back. The pages
// run from codeBase to the end of the block (rounded up to a page).
bool setExecutable(BPD_module *m, bool on)
{
    uint32_t blockEnd = reinterpret_cast<uint32_t>(m) + malloc_usable_size(m);
    uint32_t end = (blockEnd + PAGE - 1) & ~(PAGE - 1);
    int prot = PROT_READ | PROT_WRITE | (on ? PROT_EXEC : 0);
    return mprotect(reinterpret_cast<void *>(m->codeBase), end - m->codeBase, prot) == 0;
}

typedef int (*InitLibCEntry)(const struct CLIB_hostTable *table, int32_t osType);

} // namespace

extern "C" {

int BPD_lastError(void) { return lastError; }

int BPD_checkHeaders(FILE *file, uint32_t startOffset, BPD_coffHeader *coff, BPD_optionalHeader *optional)
{
    lastError = BPD_ERR_FORMAT;
    uint8_t mz[10];
    uint32_t peOffset;
    uint32_t signature;
    if (!readAt(file, startOffset, mz, sizeof mz) || load16(mz) != MZ_SIGNATURE)
        return 0;
    if (!readAt(file, static_cast<uint64_t>(startOffset) + 60, &peOffset, 4))
        return 0;
    if (!readAt(file, static_cast<uint64_t>(startOffset) + peOffset, &signature, 4) || signature != PE_SIGNATURE)
        return 0;
    if (fread(coff, sizeof *coff, 1, file) != 1 || coff->machine != MACHINE_I386 ||
        (coff->characteristics & (CHAR_32BIT_MACHINE | CHAR_DLL)) != (CHAR_32BIT_MACHINE | CHAR_DLL))
        return 0;
    if (fread(optional, sizeof *optional, 1, file) != 1 || optional->magic != OPTIONAL_MAGIC_PE32)
        return 0;
    return 1;
}

int32_t BPD_imageSize(FILE *file, uint32_t startOffset)
{
    BPD_coffHeader coff;
    BPD_optionalHeader optional;
    if (!BPD_checkHeaders(file, startOffset, &coff, &optional))
        return -1;
    uint64_t size = optional.sizeOfHeaders;
    for (uint32_t i = 0; i < coff.numberOfSections; ++i) {
        BPD_sectionHeader s;
        if (fread(&s, sizeof s, 1, file) != 1)
            return -1;
        size += s.sizeOfRawData;
    }
    return size > 0x7FFFFFFF ? -1 : static_cast<int32_t>(size);
}

BPD_module *BPD_loadFromFile(FILE *file, uint32_t startOffset)
{
    Image image;
    if (!BPD_checkHeaders(file, startOffset, &image.coff, &image.optional))
        return nullptr;
    lastError = BPD_ERR_FORMAT;
    if (!classifySections(file, image))
        return nullptr;
    if (!image.code.present || !image.data.present || !image.exports.present || !image.reloc.present)
        return nullptr;
    if (!regionsInFile(image, bytesFrom(file, startOffset)))
        return nullptr;
    uint32_t span = imageSpan(image);
    if (span == 0)
        return nullptr;

    lastError = BPD_ERR_NOMEM;
    // Cleared, so zero-initialised data and the gaps start at zero.
    uint8_t *block = static_cast<uint8_t *>(calloc(1, span + BLOCK_EXTRA));
    uint8_t *relocs = static_cast<uint8_t *>(malloc(image.reloc.rawSize ? image.reloc.rawSize : 1));
    if (!block || !relocs) {
        free(block);
        free(relocs);
        return nullptr;
    }
    BPD_module *m = reinterpret_cast<BPD_module *>(block);
    m->codeBase = (reinterpret_cast<uint32_t>(block) + sizeof(BPD_module) + PAGE - 1) & ~(PAGE - 1);
    m->codeRva = image.code.rva;
    m->dataRva = image.data.rva;
    m->exportRva = image.exports.rva;
    m->dataBase = m->codeBase + (m->dataRva - m->codeRva);
    m->exportBase = m->codeBase + (m->exportRva - m->codeRva);
    m->exportDirOffset = image.optional.dataDirectory[0].virtualAddress - m->exportRva;

    lastError = BPD_ERR_FORMAT;
    bool ok = readRegion(file, startOffset, image.code, reinterpret_cast<void *>(m->codeBase)) &&
              readRegion(file, startOffset, image.data, reinterpret_cast<void *>(m->dataBase)) &&
              readRegion(file, startOffset, image.exports, reinterpret_cast<void *>(m->exportBase)) &&
              (image.reloc.filePos == 0 ? (memset(relocs, 0, image.reloc.rawSize), true)
                                        : readRegion(file, startOffset, image.reloc, relocs));
    uint32_t delta = m->codeBase - image.optional.imageBase - m->codeRva;
    ok = ok && relocate(m, span, relocs, image.reloc.rawSize, delta) && exportsInSpan(m, span);
    free(relocs);
    if (!ok) {
        free(block);
        return nullptr;
    }

    // The heap is not executable; the module's pages must be.
    lastError = BPD_ERR_NOMEM;
    if (!setExecutable(m, true)) {
        free(block);
        return nullptr;
    }
    lastError = BPD_ERR_INITLIBC;
    InitLibCEntry initLibC = reinterpret_cast<InitLibCEntry>(BPD_findExport(m, "_InitLibC"));
    if (!initLibC || initLibC(&CLIB_hostTable, PM_getHostOS()) == 0) {
        setExecutable(m, false);
        free(block);
        return nullptr;
    }
    lastError = BPD_OK;
    return m;
}

BPD_module *BPD_load(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file) {
        lastError = BPD_ERR_OPEN;
        return nullptr;
    }
    BPD_module *m = BPD_loadFromFile(file, 0);
    fclose(file);
    return m;
}

BPD_module *BPD_loadFromLibraryDirs(const char *fileName)
{
    char path[256] = "";
    const char *root = getenv("ZRK_ROOT");
    // ZRK_ROOT chooses code to run: a set-user-id host takes it only from a
    // caller who could run that code anyway.
    if (root && getuid() == geteuid()) {
        if (strlen(root) < sizeof path) {
            strcpy(path, root);
            PATH_addSlash(path, sizeof path);
        }
    }
    if (strlen(path) + strlen("drivers/") + strlen(fileName) >= sizeof path) {
        path[0] = 0; // too long for the buffer: only the relative path is tried
    } else {
        strcat(path, "drivers/");
        strcat(path, fileName);
        BPD_module *m = BPD_load(path);
        if (m)
            return m;
    }
    if (strlen("drivers/") + strlen(fileName) >= sizeof path) {
        lastError = BPD_ERR_OPEN;
        return nullptr;
    }
    strcpy(path, "drivers/");
    strcat(path, fileName);
    return BPD_load(path);
}

void *BPD_findExport(const BPD_module *m, const char *name)
{
    if (!m)
        return nullptr;
    const uint8_t *exportBase = reinterpret_cast<const uint8_t *>(m->exportBase);
    BPD_exportDirectory dir;
    memcpy(&dir, exportBase + m->exportDirOffset, sizeof dir);
    auto at = [&](uint32_t rva) { return exportBase + (rva - m->exportRva); };
    for (uint32_t i = 0; i < dir.numberOfNames; ++i) {
        const char *entry = reinterpret_cast<const char *>(at(load32(at(dir.addressOfNames) + 4 * i)));
        if (strcmp(entry, name) != 0)
            continue;
        uint16_t index = load16(at(dir.addressOfNameOrdinals) + 2 * i);
        uint32_t rva = load32(at(dir.addressOfFunctions) + 4 * index);
        if (rva == 0)
            return nullptr;
        return reinterpret_cast<void *>(m->codeBase + (rva - m->codeRva));
    }
    return nullptr;
}

void BPD_unload(BPD_module *m)
{
    if (!m)
        return;
    setExecutable(m, false);
    free(m);
}

} // extern "C"
