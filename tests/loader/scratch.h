// Test helpers for files: scratch directories removed with all they hold,
// and the copies and reads the tests that lay out driver directories make.
#ifndef KESTRIX_TEST_SCRATCH_H
#define KESTRIX_TEST_SCRATCH_H

#include <string>

namespace kxtest {

// A fresh directory under /tmp, removed with everything in it by the
// destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Creates the subdirectory (and its parents); returns its path.
    std::string dir(const std::string &name) const;

private:
    std::string path_;
};

// Copies a file, replacing what is at `to`.
void copyFile(const std::string &from, const std::string &to);
// The whole text of a file; empty when it cannot be read.
std::string fileText(const std::string &path);
// Two lower-case hex digits a byte, as the simulated PC's state file shows
// what a terminal was sent.
std::string hexText(const std::string &bytes);

} // namespace kxtest

#endif
