/*
 * Makes and clears away scratch directories for tests, and copies, reads and hex-encodes file
 * contents.
 */
#include "scratch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "image.h"

namespace kxtest {

ScratchDir::ScratchDir() : path_(tempDir()) {}

ScratchDir::~ScratchDir()
{
    // The overload with an error code does not throw on a file system error, so a failed removal
    // cannot end the test from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::dir(const std::string &name) const
{
    std::string p = path_ + "/" + name;
    std::filesystem::create_directories(p);
    return p;
}

void copyFile(const std::string &from, const std::string &to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hexText(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so bytes from 0x80 up cannot give a negative index.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace kxtest
