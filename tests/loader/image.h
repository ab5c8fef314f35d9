// Test helpers over module image files: reading them whole, and a PE reader
// of the tests' own (written apart from the loader's) to find and patch the
// fields a test wants to damage.
#ifndef KESTRIX_TEST_IMAGE_H
#define KESTRIX_TEST_IMAGE_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bpd.h"

namespace kxtest {

std::vector<uint8_t> readFile(const std::string &path);
void writeFile(const std::string &path, const std::vector<uint8_t> &bytes);
std::string testModulePath(const char *name);
std::string tempDir();

struct PeSection {
    std::string name;
    uint32_t headerOffset; // file offset of the 40-byte section header
    uint32_t virtualSize, rva, rawSize, filePos, characteristics;
};

struct PeView {
    uint32_t peOffset = 0;        // "PE\0\0"
    uint32_t coffOffset = 0;      // COFF header
    uint32_t optionalOffset = 0;  // optional header
    uint32_t sectionTable = 0;
    std::vector<PeSection> sections;
    uint32_t imageBase = 0;
    uint32_t exportDirRva = 0, importDirRva = 0, importDirSize = 0;

    const PeSection *section(const std::string &name) const;
    // File offset of an RVA inside a section, or 0.
    uint32_t fileOffset(uint32_t rva) const;
};

bool parsePe(const std::vector<uint8_t> &image, PeView &view);

uint32_t get32(const std::vector<uint8_t> &b, uint32_t at);
uint16_t get16(const std::vector<uint8_t> &b, uint32_t at);
void put32(std::vector<uint8_t> &b, uint32_t at, uint32_t v);
void put16(std::vector<uint8_t> &b, uint32_t at, uint16_t v);

// Damage that leaves an image looking loadable but not relocatable or laid
// out soundly: every loader (the host's and the libraries' own) must refuse
// the image with BPD_ERR_FORMAT instead of running it.
struct ImageDamage {
    const char *what;
    void (*apply)(std::vector<uint8_t> &image, const PeView &pe);
    bool beforeAllocation; // refused before the block is allocated
};
const std::vector<ImageDamage> &unrelocatableImageDamages();

// Loads an image held in memory through the loader.
BPD_module *loadBytes(const std::vector<uint8_t> &image, uint32_t startOffset = 0);

template <typename F> F exportOf(const BPD_module *m, const char *name)
{
    return reinterpret_cast<F>(BPD_findExport(m, name));
}

} // namespace kxtest

#endif
