/*
 * Gives the loader tests image bytes and the means to spoil them. A module file is read whole into
 * a vector, parsePe turns its PE headers into file offsets in a PeView, and the put helpers
 * overwrite fields at those offsets. The damages listed here patch a copy of the bytes using a
 * view parsed from the undamaged image; that view stays valid because patches change bytes in
 * place and move none. loadBytes then feeds the result to the loader through a memory stream, with
 * no file on disk.
 */
#include "image.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <stdexcept>

namespace kxtest {

std::vector<uint8_t> readFile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string testModulePath(const char *name) { return std::string(KX_TEST_MODULE_DIR) + "/" + name; }

std::string tempDir()
{
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/kxtest.XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        throw std::runtime_error("mkdtemp");
    return dir;
}

// Little-endian read. at() throws std::out_of_range past the end, which parsePe relies on. The top
// byte is widened to unsigned first, since a byte of 0x80 or more shifted by 24 does not fit a
// signed int.
uint32_t get32(const std::vector<uint8_t> &b, uint32_t at)
{
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

uint16_t get16(const std::vector<uint8_t> &b, uint32_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }

void put32(std::vector<uint8_t> &b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

void put16(std::vector<uint8_t> &b, uint32_t at, uint16_t v)
{
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// Checks the two signatures and the bounds of what it reads, nothing more. On false the view may
// be partly filled and must not be used.
bool parsePe(const std::vector<uint8_t> &image, PeView &view)
{
    try {
        if (get16(image, 0) != 0x5A4D)
            return false;
        view.peOffset = get32(image, 60);
        if (get32(image, view.peOffset) != 0x4550)
            return false;
        view.coffOffset = view.peOffset + 4;
        uint16_t count = get16(image, view.coffOffset + 2);
        uint16_t optionalSize = get16(image, view.coffOffset + 16);
        view.optionalOffset = view.coffOffset + 20;
        view.imageBase = get32(image, view.optionalOffset + 28);
        view.exportDirRva = get32(image, view.optionalOffset + 96);
        view.importDirRva = get32(image, view.optionalOffset + 104);
        view.importDirSize = get32(image, view.optionalOffset + 108);
        // The table follows the optional header by its stated size, not by a fixed 224 bytes.
        view.sectionTable = view.optionalOffset + optionalSize;
        view.sections.clear();
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t h = view.sectionTable + 40 * i;
            PeSection s;
            // An eight-character section name has no terminator, so the length is capped at 8.
            s.name.assign(reinterpret_cast<const char *>(&image.at(h)), strnlen(reinterpret_cast<const char *>(&image.at(h)), 8));
            s.headerOffset = h;
            s.virtualSize = get32(image, h + 8);
            s.rva = get32(image, h + 12);
            s.rawSize = get32(image, h + 16);
            s.filePos = get32(image, h + 20);
            s.characteristics = get32(image, h + 36);
            view.sections.push_back(s);
        }
        return true;
    } catch (const std::out_of_range &) {
        return false;
    }
}

// The pointer goes into the view's own vector and is good only while that vector is unchanged. The
// first match wins.
const PeSection *PeView::section(const std::string &name) const
{
    for (const PeSection &s : sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

// With rva 0x2000, rawSize 0x200 and filePos 0x600, RVA 0x2010 gives 0x610, while 0x2200 is one
// past the stored bytes and gives 0.
uint32_t PeView::fileOffset(uint32_t rva) const
{
    for (const PeSection &s : sections) {
        if (rva >= s.rva && rva < s.rva + s.rawSize)
            return s.filePos + (rva - s.rva);
    }
    return 0;
}

namespace {

// Neither helper checks for a missing section, so the damages need an image that has the sections
// they name.
uint32_t headerOf(const PeView &pe, const char *name) { return pe.section(name)->headerOffset; }
uint32_t relocAt(const PeView &pe) { return pe.section(".reloc")->filePos; }

} // namespace

const std::vector<ImageDamage> &unrelocatableImageDamages()
{
    static const std::vector<ImageDamage> damages = {
        {"relocation data not stored (PointerToRawData 0)",
         [](std::vector<uint8_t> &b, const PeView &pe) { put32(b, headerOf(pe, ".reloc") + 20, 0); }, false},
        {"relocation block of size 0",
         [](std::vector<uint8_t> &b, const PeView &pe) { put32(b, relocAt(pe) + 4, 0); }, false},
        {"relocation block of odd size",
         [](std::vector<uint8_t> &b, const PeView &pe) {
             put32(b, relocAt(pe) + 4, get32(b, relocAt(pe) + 4) + 1);
         }, false},
        {"relocation block below its own header",
         [](std::vector<uint8_t> &b, const PeView &pe) { put32(b, relocAt(pe) + 4, 6); }, false},
        {"relocation block past the section",
         [](std::vector<uint8_t> &b, const PeView &pe) {
             // Eight bytes more than the whole section holds, so even a first block starting at
             // offset 0 runs past the end.
             put32(b, relocAt(pe) + 4, pe.section(".reloc")->rawSize + 8);
         }, false},
        {"bytes left over after the last relocation block",
         [](std::vector<uint8_t> &b, const PeView &pe) {
             const PeSection *r = pe.section(".reloc");
             // Expects the section to end in zero padding; on a byte of a real block this would be
             // a different damage.
             b[r->filePos + r->rawSize - 1] = 0x5A;
         }, false},
        {"data section over the code section",
         [](std::vector<uint8_t> &b, const PeView &pe) {
             put32(b, headerOf(pe, ".data") + 12, pe.section(".text")->rva + 0x10);
         }, false},
        {"export section over the data section",
         [](std::vector<uint8_t> &b, const PeView &pe) {
             put32(b, headerOf(pe, ".edata") + 12, pe.section(".data")->rva);
         }, false},
        {"data raw size far beyond the file",
         [](std::vector<uint8_t> &b, const PeView &pe) { put32(b, headerOf(pe, ".data") + 16, 0x7FFF0000); }, true},
        {"unstored data raw size far beyond the file",
         [](std::vector<uint8_t> &b, const PeView &pe) {
             // With the file position also 0, the huge size must be refused with no stored bytes
             // to compare it against.
             put32(b, headerOf(pe, ".data") + 16, 0x7FFF0000);
             put32(b, headerOf(pe, ".data") + 20, 0);
         }, true},
        {"unstored relocation raw size far beyond the file",
         [](std::vector<uint8_t> &b, const PeView &pe) {
             put32(b, headerOf(pe, ".reloc") + 16, 0x7FFF0000);
             put32(b, headerOf(pe, ".reloc") + 20, 0);
         }, true},
    };
    return damages;
}

BPD_module *loadBytes(const std::vector<uint8_t> &image, uint32_t startOffset)
{
    // fmemopen takes a non-const pointer; the cast is harmless because the stream is opened for
    // reading only.
    FILE *f = fmemopen(const_cast<uint8_t *>(image.data()), image.size(), "rb");
    if (!f)
        throw std::runtime_error("fmemopen");
    BPD_module *m = BPD_loadFromFile(f, startOffset);
    fclose(f);
    return m;
}

} // namespace kxtest
