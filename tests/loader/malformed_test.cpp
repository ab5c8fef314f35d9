// Damaged images: each fails with its error code, leaves no allocation
// behind and never crashes.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "alloccount.h"
#include "image.h"

using namespace kxtest;

namespace {

// One way to spoil a good image and the error the loader must report for it. The view passed to
// apply describes the image before the damage.
struct Damage {
    const char *what;
    std::function<void(std::vector<uint8_t> &, const PeView &)> apply;
    int error;
};

// Copies exactly 8 bytes, the full width of the name field, so the new name must supply that many.
// A literal such as ".xdata\0" does: six letters, the written zero and the implied one.
void renameSection(std::vector<uint8_t> &b, const PeView &pe, const char *from, const char *to)
{
    memcpy(&b[pe.section(from)->headerOffset], to, 8);
}

// Replaces the whole flags word. The values used below keep the access bits but drop the content
// bits marking code or initialized data, so the section keeps its name yet no longer declares its
// kind.
void setKind(std::vector<uint8_t> &b, const PeView &pe, const char *name, uint32_t characteristics)
{
    put32(b, pe.section(name)->headerOffset + 36, characteristics);
}

// In the directory found here, offset 24 holds the number of names, and 28, 32 and 36 hold the
// RVAs of the functions, names and ordinals tables. Entries that damage a table's contents look up
// that RVA and convert it again. The tables must lie in stored section bytes, since fileOffset
// would otherwise give 0 and the patch would hit the start of the file.
uint32_t exportDir(const PeView &pe) { return pe.fileOffset(pe.exportDirRva); }

const Damage damages[] = {
    {"bad MZ signature", [](auto &b, auto &) { b[1] = 'X'; }, BPD_ERR_FORMAT},
    {"bad PE signature", [](auto &b, auto &pe) { b[pe.peOffset + 1] = 'X'; }, BPD_ERR_FORMAT},
    {"PE offset past the end", [](auto &b, auto &) { put32(b, 60, 0x00F00000); }, BPD_ERR_FORMAT},
    {"machine not i386", [](auto &b, auto &pe) { put16(b, pe.coffOffset, 0x8664); }, BPD_ERR_FORMAT},
    {"no DLL bit", [](auto &b, auto &pe) { put16(b, pe.coffOffset + 18, get16(b, pe.coffOffset + 18) & ~0x2000); },
     BPD_ERR_FORMAT},
    {"no 32-bit bit", [](auto &b, auto &pe) { put16(b, pe.coffOffset + 18, get16(b, pe.coffOffset + 18) & ~0x0100); },
     BPD_ERR_FORMAT},
    {"PE32+ magic", [](auto &b, auto &pe) { put16(b, pe.optionalOffset, 0x020B); }, BPD_ERR_FORMAT},
    {"no code section", [](auto &b, auto &pe) { setKind(b, pe, ".text", 0x60000000); }, BPD_ERR_FORMAT},
    {"no data section", [](auto &b, auto &pe) { setKind(b, pe, ".data", 0xC0000000); }, BPD_ERR_FORMAT},
    {"no export section", [](auto &b, auto &pe) { renameSection(b, pe, ".edata", ".xdata\0"); }, BPD_ERR_FORMAT},
    {"no relocation section", [](auto &b, auto &pe) { renameSection(b, pe, ".reloc", ".xeloc\0"); }, BPD_ERR_FORMAT},
    {"more sections than the file holds", [](auto &b, auto &pe) { put16(b, pe.coffOffset + 2, 60000); }, BPD_ERR_FORMAT},
    {"code raw data past the end",
     [](auto &b, auto &pe) { put32(b, pe.section(".text")->headerOffset + 20, static_cast<uint32_t>(b.size()) - 16); },
     BPD_ERR_FORMAT},
    {"huge code raw size", [](auto &b, auto &pe) { put32(b, pe.section(".text")->headerOffset + 16, 0xFFFFF000); },
     BPD_ERR_FORMAT},
    {"data section below the code section",
     [](auto &b, auto &pe) { put32(b, pe.section(".data")->headerOffset + 12, pe.section(".text")->rva - 0x1000); },
     BPD_ERR_FORMAT},
    {"export section below the code section",
     [](auto &b, auto &pe) { put32(b, pe.section(".edata")->headerOffset + 12, 0); }, BPD_ERR_FORMAT},
    {"span beyond the address space",
     [](auto &b, auto &pe) { put32(b, pe.section(".edata")->headerOffset + 12, 0xFFFFF000); }, BPD_ERR_FORMAT},
    {"relocation page past the span",
     [](auto &b, auto &pe) { put32(b, pe.section(".reloc")->filePos, 0x7FFF0000); }, BPD_ERR_FORMAT},
    {"relocation page below the code",
     [](auto &b, auto &pe) { put32(b, pe.section(".reloc")->filePos, 0x10); }, BPD_ERR_FORMAT},
    {"relocation entry at the span's last bytes",
     [](auto &b, auto &pe) {
         // Aims a 32-bit fixup (type 3) at the last two bytes of the span, so the address is
         // inside but the word is not. With .edata at 0x5000 and raw size 0x200, the target is
         // 0x51FE: page 0x5000, entry 0x31FE, and the word would reach two bytes past 0x5200. A
         // check of the start address alone would miss it.
         const PeSection *ed = pe.section(".edata");
         uint32_t r = pe.section(".reloc")->filePos;
         put32(b, r, (ed->rva + ed->rawSize - 2) & ~0xFFFu);
         put16(b, r + 8, static_cast<uint16_t>(0x3000 | ((ed->rva + ed->rawSize - 2) & 0xFFF)));
     },
     BPD_ERR_FORMAT},
    {"export directory past the span", [](auto &b, auto &pe) { put32(b, pe.optionalOffset + 96, 0x7FFF0000); },
     BPD_ERR_FORMAT},
    {"export names table past the span", [](auto &b, auto &pe) { put32(b, exportDir(pe) + 32, 0x7FFF0000); },
     BPD_ERR_FORMAT},
    {"export functions table past the span", [](auto &b, auto &pe) { put32(b, exportDir(pe) + 28, 0x7FFF0000); },
     BPD_ERR_FORMAT},
    {"too many export names", [](auto &b, auto &pe) { put32(b, exportDir(pe) + 24, 0x10000000); }, BPD_ERR_FORMAT},
    {"export name past the span",
     [](auto &b, auto &pe) { put32(b, pe.fileOffset(get32(b, exportDir(pe) + 32)), 0x7FFF0000); }, BPD_ERR_FORMAT},
    {"ordinal past the functions table",
     [](auto &b, auto &pe) { put16(b, pe.fileOffset(get32(b, exportDir(pe) + 36)), 0xFFFF); }, BPD_ERR_FORMAT},
    {"function past the span",
     [](auto &b, auto &pe) { put32(b, pe.fileOffset(get32(b, exportDir(pe) + 28)), 0x7FFF0000); }, BPD_ERR_FORMAT},
    {"no _InitLibC export",
     [](auto &b, auto &) {
         // std::end on the literal includes its terminator, so a longer name beginning the same
         // way does not match.
         auto at = std::search(b.begin(), b.end(), std::begin("_InitLibC"), std::end("_InitLibC"));
         // A failed ASSERT leaves only this lambda; the test then goes on with an undamaged image.
         ASSERT_NE(at, b.end());
         // Index 8 is the final 'C'. Changing it in place keeps the name's length, so the export
         // tables stay sound and only the lookup fails.
         at[8] = 'X';
     },
     BPD_ERR_INITLIBC},
};

// Lengths at which an image is cut: inside each header, the section table
// and the stored sections.
std::vector<uint32_t> truncationPoints(const PeView &pe)
{
    // 62 falls inside the four-byte PE offset stored at 60. Offset 223 leaves a 224-byte optional
    // header one byte short, and the last point does the same to the fourth section header.
    std::vector<uint32_t> at = {1, 5, 9, 62, pe.peOffset + 2, pe.coffOffset + 10, pe.optionalOffset + 100,
                                pe.optionalOffset + 223, pe.sectionTable + 20, pe.sectionTable + 40 * 3 + 39};
    for (const PeSection &s : pe.sections)
        at.push_back(s.filePos + s.rawSize / 2);
    return at;
}

} // namespace

// Runs the whole table with EXPECT, so one entry that fails does not hide the results of the
// others.
TEST(MalformedImage, EachDamageFailsWithItsErrorAndLeaksNothing)
{
    const std::vector<uint8_t> good = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(good, pe));
    // Many patches dereference this section without a check, so its absence must stop the test
    // here.
    ASSERT_NE(pe.section(".reloc"), nullptr);
    for (const Damage &d : damages) {
        std::vector<uint8_t> bad = good;
        d.apply(bad, pe);
        // Taken after the copy is made and patched, so the test's own vectors do not enter the
        // comparison.
        long before = kxOutstandingAllocations();
        BPD_module *m = loadBytes(bad);
        EXPECT_EQ(m, nullptr) << d.what;
        EXPECT_EQ(BPD_lastError(), d.error) << d.what;
        EXPECT_EQ(kxOutstandingAllocations(), before) << d.what << ": allocation left behind";
        // Comes after the count is compared. It matters when an image was wrongly accepted, as the
        // module would otherwise stay loaded for the remaining entries.
        BPD_unload(m);
    }
}

// Images that look loadable but could not be relocated or laid out: each
// is refused before the module is run, with nothing left allocated. The
// refusal of the last three comes before the block is allocated.
TEST(MalformedImage, ImagesThatCannotBeRelocatedOrLaidOutAreRefused)
{
    const std::vector<uint8_t> good = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(good, pe));
    const PeSection *reloc = pe.section(".reloc");
    ASSERT_NE(reloc, nullptr);
    // One damage writes a nonzero value into this last byte to imitate leftover data, which works
    // only if the byte is padding and not part of a block.
    ASSERT_EQ(good[reloc->filePos + reloc->rawSize - 1], 0) << "the section ends in padding";
    for (const ImageDamage &d : unrelocatableImageDamages()) {
        std::vector<uint8_t> bad = good;
        d.apply(bad, pe);
        long before = kxOutstandingAllocations();
        kxFailAllocationAt(0);
        BPD_module *m = loadBytes(bad);
        EXPECT_EQ(m, nullptr) << d.what;
        EXPECT_EQ(BPD_lastError(), BPD_ERR_FORMAT) << d.what;
        EXPECT_EQ(kxOutstandingAllocations(), before) << d.what << ": allocation left behind";
        // Damages without this flag may be found after the block is allocated; for them it is
        // enough that the count returns to its earlier value.
        if (d.beforeAllocation)
            EXPECT_EQ(kxAllocationsSince(), 0) << d.what << ": refused only after allocating";
        BPD_unload(m);
    }
}

TEST(MalformedImage, TruncatedImagesFail)
{
    const std::vector<uint8_t> good = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(good, pe));
    for (uint32_t length : truncationPoints(pe)) {
        // The good image is cut anew for each length, so the cuts are independent and need no
        // order.
        std::vector<uint8_t> cut(good.begin(), good.begin() + length);
        long before = kxOutstandingAllocations();
        EXPECT_EQ(loadBytes(cut), nullptr) << "cut at " << length;
        EXPECT_EQ(BPD_lastError(), BPD_ERR_FORMAT) << "cut at " << length;
        EXPECT_EQ(kxOutstandingAllocations(), before) << "cut at " << length;
    }
}

TEST(MalformedImage, CheckHeadersFillsTheHeadersOfAGoodImage)
{
    const std::vector<uint8_t> good = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(good, pe));
    FILE *f = fmemopen(const_cast<uint8_t *>(good.data()), good.size(), "rb");
    BPD_coffHeader coff;
    BPD_optionalHeader optional;
    EXPECT_EQ(BPD_checkHeaders(f, 0, &coff, &optional), 1);
    // The expected values come from the tests' own reader, not from the loader.
    EXPECT_EQ(coff.numberOfSections, pe.sections.size());
    EXPECT_EQ(optional.imageBase, pe.imageBase);
    // Success does not clear the error, so a caller must go by the return value and not by
    // BPD_lastError.
    EXPECT_EQ(BPD_lastError(), BPD_ERR_FORMAT) << "set before the checks, left by a success";
    fclose(f);
}

TEST(MalformedImage, LaterExportSectionReplacesAnEarlierOne)
{
    // A fifth section header, ".rdata", repeats the export section; the
    // earlier ".edata" header is spoiled to point at the code bytes. The
    // later one must win.
    const std::vector<uint8_t> good = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(good, pe));
    std::vector<uint8_t> b = good;
    // The slot right after the last header; with four sections, 160 bytes into the table.
    uint32_t fifth = pe.sectionTable + 40 * static_cast<uint32_t>(pe.sections.size());
    // The new header must end before the stored code, or writing it would overwrite the module's
    // first instructions.
    ASSERT_LT(fifth + 40, pe.section(".text")->filePos) << "no room for another section header";
    uint32_t edata = pe.section(".edata")->headerOffset;
    // The copy must be taken before the original is spoiled below, so that the new header keeps
    // the correct file position.
    std::copy(b.begin() + edata, b.begin() + edata + 40, b.begin() + fifth);
    memcpy(&b[fifth], ".rdata\0", 8);
    // Without the raised count the new header would lie outside the table and be ignored.
    put16(b, pe.coffOffset + 2, static_cast<uint16_t>(pe.sections.size() + 1));
    put32(b, edata + 20, pe.section(".text")->filePos);
    BPD_module *m = loadBytes(b);
    ASSERT_NE(m, nullptr) << BPD_lastError();
    EXPECT_NE(BPD_findExport(m, "TM_counter"), nullptr);
    BPD_unload(m);

    // The other way round the spoiled header is the one taken.
    put32(b, fifth + 20, pe.section(".text")->filePos);
    // The view still holds the positions from the good image, so this restores the first header
    // while the later one now points at code. A loader that kept the first export section it met
    // would accept this image.
    put32(b, edata + 20, pe.section(".edata")->filePos);
    EXPECT_EQ(loadBytes(b), nullptr);
}
