#include "ddctest.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace ddctest {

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

ChildRun inChild(void (*fn)(void *), void *context)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        fn(context);
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    // Standard error is short in every test; read it after standard output.
    ChildRun run;
    run.out = readAll(out[0]);
    run.err = readAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string newDir()
{
    char pattern[] = "/tmp/kxddc.XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        throw std::runtime_error("mkdtemp");
    return dir;
}

void copyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + from);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    if (!out)
        throw std::runtime_error("cannot write " + to);
}

std::string testModule(const std::string &name) { return std::string(KX_TEST_MODULE_DIR) + "/" + name + ".bpd"; }
std::string driverModule(const std::string &name) { return std::string(KX_DRIVER_DIR) + "/" + name + ".bpd"; }

void expectText(const char *what, const std::string &expected, const std::string &got)
{
    if (expected != got)
        printf("%s: expected \"%s\", got \"%s\"\n", what, expected.c_str(), got.c_str());
}

void expectNumber(const char *what, long long expected, long long got)
{
    if (expected != got)
        printf("%s: expected %lld, got %lld\n", what, expected, got);
}

} // namespace ddctest
