// The portability services on a real kernel, run inside a guest: PM_init's
// low-memory layout from the real /dev/mem (the fixed mapping at linear 0
// included), PM_mapPhysical of the video BIOS and of device memory, and the
// I/O permission PM_init grants, so that port accesses reach QEMU's devices
// without any emulation in between.
#include <fcntl.h>
#include <stdint.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include KX_PM_HEADER

namespace {

const uint32_t VIDEO_BIOS = 0xC0000;
const uint32_t TEXT_BUFFER = 0xB8000;
const uint32_t BDA_CRTC_PORT = 0x463, BDA_VIDEO_MODE = 0x449, BDA_COLUMNS = 0x44A;
const uint32_t INT10_SEGMENT = 0x10 * 4 + 2;
const uint32_t STUB = 0x11000;  // the return stub in a fresh arena: 1100:0000
const uint32_t LOW_COPY_SIZE = 0x502;

// Linear addresses below 1 MB are ordinary memory after PM_init. The empty
// asm hides the constant address from the compiler, which would otherwise
// take linear 0 for a null pointer and fixed addresses for empty objects.
volatile uint8_t *linear(uint32_t address) {
    uintptr_t a = address;
    asm("" : "+r"(a));
    return reinterpret_cast<volatile uint8_t *>(a);
}

uint16_t word(volatile uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

volatile uint8_t *pmMap(uint32_t base, uint32_t limit) {
    return reinterpret_cast<volatile uint8_t *>((uintptr_t)PM_mapPhysical(base, limit));
}

// Physical memory read straight from /dev/mem, beside the services.
std::vector<uint8_t> readPhysical(uint32_t base, size_t size) {
    std::vector<uint8_t> bytes(size);
    int fd = open("/dev/mem", O_RDONLY);
    EXPECT_GE(fd, 0) << "open /dev/mem";
    if (fd >= 0) {
        EXPECT_EQ(pread(fd, bytes.data(), size, base), static_cast<ssize_t>(size)) << "read of /dev/mem";
        close(fd);
    }
    return bytes;
}

volatile uint8_t *sharedPhysical(uint32_t base, size_t size) {
    int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0)
        return nullptr;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, base);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<volatile uint8_t *>(p);
}

uint32_t pciRead(unsigned device, unsigned reg) {
    outl(0x80000000u | device << 11 | reg, 0xCF8);
    return inl(0xCFC);
}

TEST(PmInitGuest, LinearZeroIsACopyOfTheVectorTableAndBiosDataArea) {
    PM_init();
    std::vector<uint8_t> physical = readPhysical(0, LOW_COPY_SIZE);
    for (uint32_t a = 0; a < LOW_COPY_SIZE; a++)
        ASSERT_EQ(linear(a)[0], physical[a]) << "linear " << std::hex << a << " differs from physical memory";
    EXPECT_EQ(word(linear(INT10_SEGMENT)), VIDEO_BIOS >> 4) << "vector 10h points into the video BIOS";
    EXPECT_EQ(word(linear(BDA_CRTC_PORT)), 0x3D4) << "BIOS data area: CRTC port of the colour text mode";
    EXPECT_EQ(linear(BDA_VIDEO_MODE)[0], 3) << "BIOS data area: video mode";
    EXPECT_EQ(word(linear(BDA_COLUMNS)), 80) << "BIOS data area: text columns";
}

TEST(PmInitGuest, WritesToTheLowCopyStayInTheProcess) {
    PM_init();
    uint8_t before = readPhysical(0x4F0, 1)[0];
    linear(0x4F0)[0] = static_cast<uint8_t>(~before);
    EXPECT_EQ(readPhysical(0x4F0, 1)[0], before) << "a write at linear 0x4F0 reached physical memory";
    linear(0x4F0)[0] = before;
}

TEST(PmInitGuest, VideoWindowIsPhysicalMemoryShared) {
    PM_init();
    EXPECT_EQ(linear(VIDEO_BIOS)[0], 0x55);
    EXPECT_EQ(linear(VIDEO_BIOS)[1], 0xAA);
    // The last cell of the 80x25 text screen, seen through another mapping.
    const uint32_t cell = TEXT_BUFFER + 80 * 25 * 2 - 2;
    volatile uint8_t *other = sharedPhysical(TEXT_BUFFER, 0x8000);
    ASSERT_NE(reinterpret_cast<uintptr_t>(other), 0u) << "shared mapping of physical 0xB8000";
    uint8_t before = linear(cell)[0];
    linear(cell)[0] = 'K';
    EXPECT_EQ(other[cell - TEXT_BUFFER], 'K') << "a write at linear " << std::hex << cell << " is not in video memory";
    linear(cell)[0] = before;
}

TEST(PmInitGuest, ArenaHoldsTheReturnStub) {
    PM_init();
    PM_init();  // a second call sets nothing up again
    EXPECT_EQ(linear(STUB)[0], 0xCD) << "INT 0FFh at 1100:0000";
    EXPECT_EQ(linear(STUB)[1], 0xFF) << "INT 0FFh at 1100:0000";
}

TEST(PmMapPhysicalGuest, VideoBiosThroughTheReturnedPointer) {
    volatile uint8_t *rom = pmMap(VIDEO_BIOS, 0x7FFF);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(rom), VIDEO_BIOS) << "the low window is returned as it is";
    EXPECT_EQ(rom[0], 0x55);
    EXPECT_EQ(rom[1], 0xAA);
}

TEST(PmMapPhysicalGuest, TheWholeFirstMegabyteMapsLive) {
    volatile uint8_t *low = pmMap(0, 0xFFFFF);
    ASSERT_NE(reinterpret_cast<uintptr_t>(low), 0u) << "physical 0 is mapped anew, not the private copy";
    EXPECT_EQ(low[VIDEO_BIOS], 0x55);
    EXPECT_EQ(low[VIDEO_BIOS + 1], 0xAA);
    EXPECT_EQ(word(low + BDA_CRTC_PORT), 0x3D4);
}

TEST(PmMapPhysicalGuest, DeviceMemoryAboveTheFirstMegabyte) {
    PM_init();
    // QEMU's standard VGA (1234:1111) on PCI bus 0; its first BAR is the
    // linear framebuffer. Text mode uses none of it past the first 256 KB.
    uint32_t framebuffer = 0;
    for (unsigned device = 0; device < 32 && !framebuffer; device++)
        if (pciRead(device, 0) == 0x11111234)
            framebuffer = pciRead(device, 0x10) & ~0xFu;
    outl(0, 0xCF8);
    ASSERT_NE(framebuffer, 0u) << "no standard VGA on PCI bus 0";

    const uint32_t at = framebuffer + 0x100000;
    volatile uint8_t *whole = pmMap(at, 0xFFFF);
    volatile uint8_t *inner = pmMap(at + 0x10, 0xFFF);
    ASSERT_NE(reinterpret_cast<uintptr_t>(whole), 0u);
    ASSERT_NE(reinterpret_cast<uintptr_t>(inner), 0u);
    ASSERT_NE(reinterpret_cast<uintptr_t>(inner), reinterpret_cast<uintptr_t>(whole + 0x10))
        << "each call makes a new mapping";
    for (unsigned i = 0; i < 16; i++)
        inner[i] = static_cast<uint8_t>(0xA0 + i);
    for (unsigned i = 0; i < 16; i++)
        EXPECT_EQ(whole[0x10 + i], 0xA0 + i) << "byte " << i << " written at physical " << std::hex << at + 0x10 + i;
}

TEST(PmIoPermissionGuest, PortsAnswerWithoutEmulation) {
    PM_init();
    EXPECT_EQ(inb(0x3CC) & 1, 1) << "miscellaneous output: CRTC at 0x3D4 in text mode";
    uint8_t index = inb(0x3CE);
    outb(0x05, 0x3CE);
    EXPECT_EQ(inb(0x3CE) & 0x0F, 0x05) << "graphics controller index 0x3CE reads back as written";
    outb(index, 0x3CE);
    // Above 0x3FF: PCI configuration of the host bridge (Intel 440FX).
    EXPECT_EQ(pciRead(0, 0), 0x12378086u) << "PCI 00:00.0 vendor and device through 0xCF8/0xCFC";
    outl(0, 0xCF8);
}

}  // namespace
