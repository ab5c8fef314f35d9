// Loading a module image: header checks, one block laid out relative to the
// code section, base relocation, export checks and lookup. Every read is
// bounded by the file and every write by the block, so a damaged or hostile
// image fails with BPD_ERR_FORMAT and never writes outside its block.
// Built into the host loader and, freestanding, into modules.
#if __STDC_HOSTED__
#include <stdlib.h>
#include <string.h>
#endif

#include "bpdcore.h"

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
// A raw size counts bytes of the file even where the region is not stored,
// so none can be larger than the file: checked before a block is sized by it.
bool regionsInFile(const Image &image, uint64_t fileBytes)
{
    const Region *regions[] = {&image.code, &image.data, &image.exports, &image.reloc};
    for (const Region *r : regions) {
        if (r->rawSize > fileBytes)
            return false;
        if (r->filePos != 0 && static_cast<uint64_t>(r->filePos) + r->rawSize > fileBytes)
            return false;
    }
    return true;
}

bool overlap(const Region &a, const Region &b)
{
    uint64_t aEnd = static_cast<uint64_t>(a.rva) + a.rawSize;
    uint64_t bEnd = static_cast<uint64_t>(b.rva) + b.rawSize;
    return a.rawSize != 0 && b.rawSize != 0 && a.rva < bEnd && b.rva < aEnd;
}

// The regions read into the block lie apart: one read over another would
// leave code that is partly data.
bool regionsApart(const Image &image)
{
    return !overlap(image.code, image.data) && !overlap(image.code, image.exports) &&
           !overlap(image.data, image.exports);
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

bool allZero(const uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

// Applies the base relocations: every entry of a non-zero type adds delta to
// the 32-bit word it names, which must lie inside the span. The blocks run
// back to back to the end of the data or to an end mark (page and size 0);
// whatever follows the last block is zero padding. A block that is too small,
// of an odd size or that runs past the data, or bytes left over that are not
// padding, mean fix-ups the image needs would be skipped: the image is
// refused rather than run unrelocated.
bool relocate(BPD_module *m, uint32_t span, const uint8_t *relocs, uint32_t size, uint32_t delta)
{
    uint8_t *base = reinterpret_cast<uint8_t *>(m->codeBase);
    uint32_t at = 0;
    while (static_cast<uint64_t>(at) + 8 <= size) {
        uint32_t pageRva = load32(relocs + at);
        uint32_t blockSize = load32(relocs + at + 4);
        if (pageRva == 0 && blockSize == 0)
            break;
        if (blockSize < 8 || (blockSize & 1) || static_cast<uint64_t>(at) + blockSize > size)
            return false;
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
    return allZero(relocs + at, size - at);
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

// Steps 2 and 3 of a load and the bounds: the sections the image needs, all
// inside the file, in a layout a block can hold. The span, or 0.
uint32_t planImage(FILE *file, uint32_t startOffset, Image &image)
{
    if (!BPD_imageCheckHeaders(file, startOffset, &image.coff, &image.optional) || !classifySections(file, image))
        return 0;
    if (!image.code.present || !image.data.present || !image.exports.present || !image.reloc.present)
        return 0;
    if (!regionsInFile(image, bytesFrom(file, startOffset)) || !regionsApart(image))
        return 0;
    return imageSpan(image);
}

// The seven header words: the code section on the first page boundary
// behind the handle, every other RVA relative to it.
BPD_module *placeImage(const Image &image, uint8_t *block)
{
    BPD_module *m = reinterpret_cast<BPD_module *>(block);
    m->codeBase = (reinterpret_cast<uint32_t>(block) + sizeof(BPD_module) + PAGE - 1) & ~(PAGE - 1);
    m->codeRva = image.code.rva;
    m->dataRva = image.data.rva;
    m->exportRva = image.exports.rva;
    m->dataBase = m->codeBase + (m->dataRva - m->codeRva);
    m->exportBase = m->codeBase + (m->exportRva - m->codeRva);
    m->exportDirOffset = image.optional.dataDirectory[0].virtualAddress - m->exportRva;
    return m;
}

// The regions' bytes into the block and the relocation data into its buffer,
// then the fix-ups and the export checks.
bool fillImage(FILE *file, uint32_t startOffset, const Image &image, uint32_t span, BPD_module *m, uint8_t *relocs)
{
    uint32_t delta = m->codeBase - image.optional.imageBase - m->codeRva;
    // An image that did not land where it was linked cannot run without its
    // fix-ups: relocation data that the file does not hold refuses it.
    bool relocsStored = image.reloc.filePos != 0 && image.reloc.rawSize != 0;
    if (!relocsStored && delta != 0)
        return false;
    bool ok = readRegion(file, startOffset, image.code, reinterpret_cast<void *>(m->codeBase)) &&
              readRegion(file, startOffset, image.data, reinterpret_cast<void *>(m->dataBase)) &&
              readRegion(file, startOffset, image.exports, reinterpret_cast<void *>(m->exportBase)) &&
              (!relocsStored || readRegion(file, startOffset, image.reloc, relocs));
    uint32_t relocSize = relocsStored ? image.reloc.rawSize : 0;
    return ok && relocate(m, span, relocs, relocSize, delta) && exportsInSpan(m, span);
}

} // namespace

extern "C" {

int BPD_imageCheckHeaders(FILE *file, uint32_t startOffset, BPD_coffHeader *coff, BPD_optionalHeader *optional)
{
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

int BPD_imageLoad(FILE *file, uint32_t startOffset, const BPD_blockMemory *memory, BPD_module **module)
{
    *module = nullptr;
    Image image;
    uint32_t span = planImage(file, startOffset, image);
    if (span == 0)
        return BPD_ERR_FORMAT;

    // Cleared, so zero-initialised data and the gaps start at zero.
    uint8_t *block = static_cast<uint8_t *>(memory->allocate(span + BLOCK_EXTRA, memory->context));
    uint8_t *relocs = static_cast<uint8_t *>(malloc(image.reloc.rawSize ? image.reloc.rawSize : 1));
    if (!block || !relocs) {
        if (block)
            memory->release(block, memory->context);
        free(relocs);
        return BPD_ERR_NOMEM;
    }
    BPD_module *m = placeImage(image, block);
    bool ok = fillImage(file, startOffset, image, span, m, relocs);
    free(relocs);
    if (!ok) {
        memory->release(block, memory->context);
        return BPD_ERR_FORMAT;
    }
    *module = m;
    return BPD_OK;
}

void *BPD_findExport(const BPD_module *m, const char *name)
{
    if (!m)
        return nullptr;
    const uint8_t *exportBase = reinterpret_cast<const uint8_t *>(m->exportBase);
    BPD_exportDirectory dir;
    memcpy(&dir, exportBase + m->exportDirOffset, sizeof dir);
    for (uint32_t i = 0; i < dir.numberOfNames; ++i) {
        const uint8_t *names = exportBase + (dir.addressOfNames - m->exportRva);
        const char *entry = reinterpret_cast<const char *>(exportBase + (load32(names + 4 * i) - m->exportRva));
        if (strcmp(entry, name) != 0)
            continue;
        uint16_t index = load16(exportBase + (dir.addressOfNameOrdinals - m->exportRva) + 2 * i);
        uint32_t rva = load32(exportBase + (dir.addressOfFunctions - m->exportRva) + 4 * index);
        if (rva == 0)
            return nullptr;
        return reinterpret_cast<void *>(m->codeBase + (rva - m->codeRva));
    }
    return nullptr;
}

} // extern "C"
