// Loading real modules: exports, relocated data, independent copies, the
// library-directory search and images stored inside larger files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "image.h"

using namespace kxtest;

namespace {

// The export names as the module's .def file lists them.
std::set<std::string> definedExports(const char *defPath)
{
    // A file that cannot be opened yields an empty set rather than an error; the caller's check on
    // the number of names catches that.
    std::ifstream def(defPath);
    std::set<std::string> names;
    std::string word;
    bool inExports = false;
    // Every word after EXPORTS is taken as a name, so the .def file must list bare names there,
    // without ordinals or comments.
    while (def >> word) {
        if (word == "EXPORTS")
            inExports = true;
        else if (inExports)
            names.insert(word);
    }
    return names;
}

// Ties a module to a scope, so that an ASSERT leaving the test early still unloads it. The
// destructor also runs after a failed load, with a null handle. Do not copy one: both copies would
// unload the same module.
struct Loaded {
    BPD_module *m;
    explicit Loaded(const std::string &path) : m(BPD_load(path.c_str())) {}
    ~Loaded() { BPD_unload(m); }
};

} // namespace

TEST(Loader, FindsEveryExportByName)
{
    Loaded mod(testModulePath("testmod.bpd"));
    ASSERT_NE(mod.m, nullptr) << "loader error " << BPD_lastError();
    EXPECT_EQ(BPD_lastError(), BPD_OK);
    auto names = definedExports(KX_SOURCE_DIR "/tests/modules/testmod/testmod.def");
    ASSERT_GT(names.size(), 20u);
    // A set drops duplicates, so its size equals the number of names only if no two names resolve
    // to the same address.
    std::set<void *> addresses;
    for (const std::string &name : names) {
        void *at = BPD_findExport(mod.m, name.c_str());
        EXPECT_NE(at, nullptr) << name;
        addresses.insert(at);
        // Every function lies inside the module's code.
        EXPECT_GE(reinterpret_cast<uint32_t>(at), mod.m->codeBase) << name;
        EXPECT_LT(reinterpret_cast<uint32_t>(at), mod.m->dataBase) << name;
    }
    EXPECT_EQ(addresses.size(), names.size()) << "two names share one address";
}

TEST(Loader, UnknownNamesAndNullModuleGiveZero)
{
    Loaded mod(testModulePath("testmod.bpd"));
    ASSERT_NE(mod.m, nullptr);
    // Near misses that a loose comparison would accept: an empty name, a bare prefix, a real name
    // cut short, one with a letter added, one in the wrong case and one without its underscore.
    for (const char *name : {"", "TM_", "TM_count", "TM_counterX", "_initlibc", "InitLibC"})
        EXPECT_EQ(BPD_findExport(mod.m, name), nullptr) << '"' << name << '"';
    EXPECT_EQ(BPD_findExport(nullptr, "_InitLibC"), nullptr);
}

// Compares the handle with section addresses found by the tests' own PE reader, so a mistake in
// the loader's parsing cannot confirm itself.
TEST(Loader, HandleDescribesTheBlockLayout)
{
    std::vector<uint8_t> bytes = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(bytes, pe));
    Loaded mod(testModulePath("testmod.bpd"));
    ASSERT_NE(mod.m, nullptr);
    const BPD_module &m = *mod.m;
    EXPECT_EQ(m.codeBase % 4096, 0u);
    // Together with the alignment check, these bounds allow one value: the first page boundary at
    // or after the end of the handle. If the handle ends at 0x51234, the code must start at
    // 0x52000.
    EXPECT_GE(m.codeBase, reinterpret_cast<uint32_t>(mod.m) + sizeof(BPD_module));
    EXPECT_LT(m.codeBase, reinterpret_cast<uint32_t>(mod.m) + sizeof(BPD_module) + 4096);
    EXPECT_EQ(m.codeRva, pe.section(".text")->rva);
    EXPECT_EQ(m.dataRva, pe.section(".data")->rva);
    EXPECT_EQ(m.exportRva, pe.section(".edata")->rva);
    // One shift applies to all sections, so distances between them stay as linked. With code at
    // RVA 0x1000 and data at 0x3000, the data lies 0x2000 above codeBase.
    EXPECT_EQ(m.dataBase, m.codeBase + (m.dataRva - m.codeRva));
    EXPECT_EQ(m.exportBase, m.codeBase + (m.exportRva - m.codeRva));
    // The directory is kept relative to the export section, not as an RVA.
    EXPECT_EQ(m.exportDirOffset, pe.exportDirRva - m.exportRva);
    // The export region as loaded is the region as stored (it holds no
    // relocated words).
    const PeSection *ed = pe.section(".edata");
    EXPECT_EQ(memcmp(reinterpret_cast<void *>(m.exportBase), &bytes[ed->filePos], ed->virtualSize), 0);
}

// The strings are reached through pointers stored in the module's data. Without relocation those
// would still hold addresses based on the linked image base. Index 3 must give null, so an empty
// slot must not be shifted.
TEST(Loader, RelocatesDataPointers)
{
    Loaded mod(testModulePath("testmod.bpd"));
    ASSERT_NE(mod.m, nullptr);
    auto table = exportOf<const char *(*)(int)>(mod.m, "TM_dataTable");
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table(0), "alpha");
    EXPECT_STREQ(table(1), "beta");
    EXPECT_STREQ(table(2), "gamma");
    EXPECT_EQ(table(3), nullptr);
}

TEST(Loader, TwoLoadsAreIndependentCopies)
{
    // Plain handles instead of Loaded, because the first copy has to be unloaded halfway while the
    // second keeps running.
    BPD_module *a = BPD_load(testModulePath("testmod.bpd").c_str());
    BPD_module *b = BPD_load(testModulePath("testmod.bpd").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->codeBase, b->codeBase);
    auto countA = exportOf<int (*)()>(a, "TM_counter");
    auto countB = exportOf<int (*)()>(b, "TM_counter");
    auto zeroA = exportOf<int (*)()>(a, "TM_zeroDataIsZero");
    auto zeroB = exportOf<int (*)()>(b, "TM_zeroDataIsZero");
    EXPECT_EQ(countA(), 1);
    EXPECT_EQ(countA(), 2);
    EXPECT_EQ(countB(), 1);
    EXPECT_EQ(zeroA(), 1);
    EXPECT_EQ(zeroA(), 0) << "a copy sees its own change";
    EXPECT_EQ(zeroB(), 1) << "the other copy does not";
    BPD_unload(a);
    // The second copy's counter goes on from 1 to 2, so unloading the first neither freed nor
    // reset its data.
    EXPECT_EQ(countB(), 2);
    auto format = exportOf<int (*)(char *, int, const char *, int, int, const char *)>(b, "TM_format");
    char text[32];
    EXPECT_EQ(format(text, sizeof text, "%d-%d-%s", 4, 5, "six"), 7);
    EXPECT_STREQ(text, "4-5-six");
    BPD_unload(b);
}

TEST(Loader, ZeroDataIsClearedEvenWhenTheHeapIsDirty)
{
    // Without stored bytes for its data section the module's data comes only
    // from the cleared block; a dirty heap block of the same size must not
    // show through.
    std::vector<uint8_t> bytes = readFile(testModulePath("testmod.bpd"));
    PeView pe;
    ASSERT_TRUE(parsePe(bytes, pe));
    put32(bytes, pe.section(".data")->headerOffset + 20, 0);
    const PeSection *ed = pe.section(".edata");
    // The span from the start of the code to the end of the stored export section, plus 4124. This
    // sum must follow the loader's own block size: if they drift apart, malloc may hand out other
    // memory and the test passes without proving anything.
    size_t blockSize = ed->rva + ed->rawSize - pe.section(".text")->rva + 4124;
    // Reuse of a freed block is likely but not guaranteed, so the heap is dirtied again before
    // each of several loads.
    for (int i = 0; i < 4; ++i) {
        void *dirty = malloc(blockSize);
        memset(dirty, 0xA5, blockSize);
        free(dirty);
        BPD_module *m = loadBytes(bytes);
        ASSERT_NE(m, nullptr) << BPD_lastError();
        EXPECT_EQ(exportOf<int (*)()>(m, "TM_zeroDataIsZero")(), 1);
        BPD_unload(m);
    }
}

// Two failures that must stay distinct: a file that cannot be opened, and one that opens but is
// refused at its InitLibC step.
TEST(Loader, OpenFailureAndRefusedTable)
{
    EXPECT_EQ(BPD_load("/nonexistent/module.bpd"), nullptr);
    EXPECT_EQ(BPD_lastError(), BPD_ERR_OPEN);
    EXPECT_EQ(BPD_load(testModulePath("badinit.bpd").c_str()), nullptr);
    EXPECT_EQ(BPD_lastError(), BPD_ERR_INITLIBC);
}

TEST(Loader, LoadsAnImageStoredInsideALargerFile)
{
    std::vector<uint8_t> image = readFile(testModulePath("testmod.bpd"));
    // Filler surrounds the image on both sides. The size must therefore come from the headers:
    // measuring to the end of the file would count the 300 trailing bytes too.
    std::vector<uint8_t> container(1000 + image.size() + 300, 0xEE);
    std::copy(image.begin(), image.end(), container.begin() + 1000);

    FILE *f = fmemopen(container.data(), container.size(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(BPD_imageSize(f, 1000), static_cast<int32_t>(image.size()));
    // One byte early, the signature check sees 0xEE followed by 'M' instead of "MZ".
    EXPECT_EQ(BPD_imageSize(f, 999), -1);
    fclose(f);

    BPD_module *m = loadBytes(container, 1000);
    ASSERT_NE(m, nullptr) << BPD_lastError();
    EXPECT_EQ(exportOf<int (*)()>(m, "TM_counter")(), 1);
    BPD_unload(m);
}

TEST(Loader, SearchesTheRasteriserRootThenTheCurrentDirectory)
{
    std::vector<uint8_t> image = readFile(testModulePath("testmod.bpd"));
    std::string root = tempDir();
    std::string cwd = tempDir();
    mkdir((root + "/drivers").c_str(), 0755);
    mkdir((cwd + "/drivers").c_str(), 0755);
    // Each file exists in one of the two directories only, so a successful load shows which one
    // was searched.
    writeFile(root + "/drivers/inroot.bpd", image);
    writeFile(cwd + "/drivers/incwd.bpd", image);
    char oldCwd[512];
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    // The working directory belongs to the whole process and must be restored for later tests.
    // From here to the final chdir use EXPECT, not ASSERT, since an early return would skip the
    // restore.
    ASSERT_EQ(chdir(cwd.c_str()), 0);

    setenv("ZRK_ROOT", root.c_str(), 1); // no trailing slash: one is added
    BPD_module *fromRoot = BPD_loadFromLibraryDirs("inroot.bpd");
    BPD_module *fromCwd = BPD_loadFromLibraryDirs("incwd.bpd");
    EXPECT_NE(fromRoot, nullptr);
    EXPECT_NE(fromCwd, nullptr);
    EXPECT_EQ(BPD_loadFromLibraryDirs("nowhere.bpd"), nullptr);
    EXPECT_EQ(BPD_lastError(), BPD_ERR_OPEN);
    // A root or name too long for the path buffer is not used, and nothing
    // overflows.
    setenv("ZRK_ROOT", std::string(400, 'r').c_str(), 1);
    // The oversized root must be passed over without ending the search, so the copy under the
    // current directory is still found.
    BPD_module *longRoot = BPD_loadFromLibraryDirs("incwd.bpd");
    EXPECT_NE(longRoot, nullptr);
    EXPECT_EQ(BPD_loadFromLibraryDirs(std::string(300, 'n').c_str()), nullptr);
    unsetenv("ZRK_ROOT");
    BPD_module *unset = BPD_loadFromLibraryDirs("incwd.bpd");
    EXPECT_NE(unset, nullptr);

    BPD_unload(fromRoot);
    BPD_unload(fromCwd);
    BPD_unload(longRoot);
    BPD_unload(unset);
    ASSERT_EQ(chdir(oldCwd), 0);
}

TEST(Path, AddSlash)
{
    // An empty path also gains a slash, and a trailing backslash counts as a separator. The result
    // is 1 even when nothing had to be added.
    struct Case {
        const char *in, *out;
    } cases[] = {{"", "/"}, {"/usr/lib", "/usr/lib/"}, {"/usr/lib/", "/usr/lib/"}, {"c:\\drv\\", "c:\\drv\\"}};
    for (const Case &c : cases) {
        char path[32];
        strcpy(path, c.in);
        EXPECT_EQ(PATH_addSlash(path, sizeof path), 1);
        EXPECT_STREQ(path, c.out) << '"' << c.in << '"';
    }
    // Three characters and the terminator fill the buffer, so a slash would need a fifth byte. The
    // call must fail and leave the text as it was.
    char full[4] = "abc";
    EXPECT_EQ(PATH_addSlash(full, sizeof full), 0);
    EXPECT_STREQ(full, "abc");
}

TEST(Path, Join)
{
    // The size counts the terminator: "/abc", a slash and "de" make 7 characters plus 1, exactly
    // 8, while "def" would need 9.
    struct Case {
        const char *dir, *name;
        size_t size;
        int ok;
        const char *out;
    } cases[] = {
        {"/usr/lib/kestrix", "graphics.bpd", 64, 1, "/usr/lib/kestrix/graphics.bpd"},
        {"/usr/lib/kestrix/", "graphics.bpd", 64, 1, "/usr/lib/kestrix/graphics.bpd"},
        {"", "ddc.bpd", 64, 1, "/ddc.bpd"},
        {"/abc", "de", 8, 1, "/abc/de"},  // exactly fills the buffer
        {"/abc", "def", 8, 0, nullptr},   // one byte too long
        {"/abcdefg", "x", 8, 0, nullptr}, // no room for the slash
        {nullptr, "x", 8, 0, nullptr},
    };
    for (const Case &c : cases) {
        char path[64];
        EXPECT_EQ(PATH_join(path, c.size, c.dir, c.name), c.ok) << (c.dir ? c.dir : "(null)") << " + " << c.name;
        // After a failure the buffer's contents are unspecified here, so they are not compared.
        if (c.ok) {
            EXPECT_STREQ(path, c.out);
        }
    }
}
