// Helpers of the DDC library tests: running a piece of a test in a child
// process (the import layer loads its library once per process, and its
// failures end the process), and directories laid out with modules.
#ifndef KESTRIX_TEST_DDCTEST_H
#define KESTRIX_TEST_DDCTEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "bpd.h"
#include "child.h"
#include "image.h"
#include "scratch.h"
#include "kestrix/ddclib.h"

namespace ddctest {

using kxtest::ChildRun;
using kxtest::copyFile;

// Runs fn in a child and collects what it wrote and how it ended; a child
// that returns from fn exits with status 0.
template <typename F> ChildRun inChild(F fn) { return kxtest::runInChild(fn); }

// A new empty directory under /tmp.
inline std::string newDir() { return kxtest::tempDir(); }
std::string testModule(const std::string &name); // build/tests/modules/<name>.bpd
std::string driverModule(const std::string &name); // build/lib/kestrix/<name>.bpd

// In a child: a line on standard output when a check fails, so that the
// parent's expectation shows what was expected and what came.
void expectText(const char *what, const std::string &expected, const std::string &got);
void expectNumber(const char *what, long long expected, long long got);

// ddc.bpd loaded into this process from a driver directory (KESTRIX_PATH is
// set to it, as the library finds its DDC modules there) and initialised
// with the host's tables; a fresh copy each time, so a fresh bus scan.
class Library {
public:
    explicit Library(const std::string &driverDir = KX_DRIVER_DIR);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    const DDC_libraryExports *operator->() const { return table_; }
    bool loaded() const { return table_ != nullptr; }

private:
    BPD_module *module_ = nullptr;
    const DDC_libraryExports *table_ = nullptr;
};

// A driver directory of links: ddc.bpd and the DDC modules of the build,
// with `replacements` (file name in the directory, module path) in place of
// the build's files of those names.
std::string driverDirWith(const std::vector<std::pair<std::string, std::string>> &replacements);

} // namespace ddctest

#endif
