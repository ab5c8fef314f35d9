// Every module the build makes holds exactly .text, .data, .edata and .reloc,
// in that order, and no import directory; read with the tests' own PE reader.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image.h"

using namespace kxtest;

namespace {

std::vector<std::string> modulesIn(const std::string &dir)
{
    std::vector<std::string> found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bpd") == 0)
                found.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return found;
}

} // namespace

TEST(ModuleImages, ExactlyFourSectionsAndNoImports)
{
    std::vector<std::string> modules = modulesIn(KX_DRIVER_DIR);
    for (const std::string &m : modulesIn(KX_TEST_MODULE_DIR))
        modules.push_back(m);
    ASSERT_GE(modules.size(), 2u);
    for (const std::string &path : modules) {
        std::vector<uint8_t> image = readFile(path);
        PeView pe;
        ASSERT_TRUE(parsePe(image, pe)) << path;
        std::vector<std::string> names;
        for (const PeSection &s : pe.sections)
            names.push_back(s.name);
        EXPECT_EQ(names, (std::vector<std::string>{".text", ".data", ".edata", ".reloc"})) << path;
        EXPECT_EQ(pe.importDirRva, 0u) << path << ": has an import directory";
        EXPECT_EQ(pe.importDirSize, 0u) << path;
        // Nothing the loader skips: all data is stored in the file.
        if (const PeSection *data = pe.section(".data")) {
            EXPECT_LE(data->virtualSize, data->rawSize) << path << ": data beyond what the file stores";
        }
    }
}
