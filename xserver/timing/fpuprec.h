// The timing arithmetic is defined in IEEE double precision (and single
// precision where a step says so). SSE2 arithmetic is exactly that. The x87
// unit, which every i386 PC has and older ones only have, keeps 64-bit
// mantissas in its registers, so a double expression would come out rounded
// differently at the formula's rounding boundaries. While a computation
// runs, this scope sets the x87 precision control to 53 bits, where each
// operation rounds as double arithmetic does, and puts the caller's setting
// back at its end. (Single-precision variables are rounded on each
// assignment: the library is built with -ffloat-store.)
#ifndef KESTRIX_FPUPREC_H
#define KESTRIX_FPUPREC_H

#include <stdint.h>

class GTF_doublePrecision {
public:
#if defined(__i386__) && !defined(__SSE2_MATH__)
    GTF_doublePrecision()
    {
        __asm__ __volatile__("fnstcw %0" : "=m"(saved_) : : "memory");
        uint16_t control = (uint16_t)((saved_ & ~0x0300) | 0x0200); // PC = 10b: 53 bits
        __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
    }
    ~GTF_doublePrecision() { __asm__ __volatile__("fldcw %0" : : "m"(saved_) : "memory"); }

private:
    uint16_t saved_;
#else
    // SSE2 arithmetic already rounds as the formula does.
    GTF_doublePrecision() {}
    ~GTF_doublePrecision() {}
#endif
    GTF_doublePrecision(const GTF_doublePrecision &) = delete;
    GTF_doublePrecision &operator=(const GTF_doublePrecision &) = delete;
};

#endif
