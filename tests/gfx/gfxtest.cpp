#include "gfxtest.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "image.h"

namespace kxtest {

namespace {
std::string readAll(int fd)
{
    std::string s;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        s.append(buffer, static_cast<size_t>(n));
    return s;
}
} // namespace

ChildRun collectChild(pid_t pid, int outFd, int errFd)
{
    ChildRun run;
    // The child's output is small; reading one pipe after the other is safe.
    run.out = readAll(outFd);
    run.err = readAll(errFd);
    close(outFd);
    close(errFd);
    int status;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ScratchDir::ScratchDir() : path_(tempDir()) {}

ScratchDir::~ScratchDir()
{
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

std::string builtModule(const char *name) { return std::string(KX_DRIVER_DIR) + "/" + name; }

std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace kxtest
