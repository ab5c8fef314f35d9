// A plain program that knows nothing of the simulation: it maps /dev/mem,
// writes the text buffer, programs the CRTC, reads the PCI vendor of
// 00:00.0 and forks a child that writes a port. Run with the simulation
// preloaded by preload_test.
#include <fcntl.h>
#include <stdio.h>
#include <sys/io.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

int main()
{
    int fd = open("/dev/mem", O_RDWR);
    if (fd < 0) {
        perror("/dev/mem");
        return 2;
    }
    auto *text = static_cast<volatile unsigned char *>(
        mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0xB8000));
    if (text == MAP_FAILED)
        return 3;
    text[0] = 'H';
    text[2] = 'i';
    if (ioperm(0, 0x400, 1) != 0 || ioperm(0xCF8, 8, 1) != 0)
        return 4;
    outw(0x0F0E, 0x3D4);
    outl(0x80000000, 0xCF8);
    auto *rom = static_cast<volatile unsigned char *>(mmap(nullptr, 0x1000, PROT_READ, MAP_SHARED, fd, 0xC0000));
    if (rom == MAP_FAILED)
        return 5;
    printf("vendor %04x rom %02x%02x\n", inl(0xCFC) & 0xFFFF, rom[0], rom[1]);
    fflush(stdout);
    // A forked child on the same machine.
    pid_t child = fork();
    if (child == 0) {
        outb(0x01, 0x3C8);
        exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 6;
}
