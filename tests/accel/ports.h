// Port I/O for tests that drive the simulated hardware as a program does,
// and the VGA register files through their index/data pairs.
#ifndef KESTRIX_TEST_ACCEL_PORTS_H
#define KESTRIX_TEST_ACCEL_PORTS_H

#include <stdint.h>

namespace kxports {

inline uint8_t inb(uint16_t port)
{
    uint8_t v;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}
inline void outb(uint16_t port, uint8_t v) { __asm__ __volatile__("outb %b0, %w1" : : "a"(v), "Nd"(port) : "memory"); }

inline void indexedWrite(uint16_t port, uint8_t index, uint8_t value)
{
    outb(port, index);
    outb(static_cast<uint16_t>(port + 1), value);
}
inline uint8_t indexedRead(uint16_t port, uint8_t index)
{
    outb(port, index);
    return inb(static_cast<uint16_t>(port + 1));
}
inline void crtc(uint8_t index, uint8_t value) { indexedWrite(0x3D4, index, value); }
inline void seq(uint8_t index, uint8_t value) { indexedWrite(0x3C4, index, value); }
inline void gfx(uint8_t index, uint8_t value) { indexedWrite(0x3CE, index, value); }
inline void attr(uint8_t index, uint8_t value)
{
    inb(0x3DA);
    outb(0x3C0, index);
    outb(0x3C0, value);
    outb(0x3C0, 0x20);
}
inline void dac(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    outb(0x3C8, index);
    outb(0x3C9, red);
    outb(0x3C9, green);
    outb(0x3C9, blue);
}
// Opens the S3 extended CRTC and sequencer registers.
inline void unlockS3()
{
    crtc(0x38, 0x48);
    crtc(0x39, 0xA0);
    seq(0x08, 0x06);
}

} // namespace kxports

#endif
