// floor, sqrt and the magnitudes for module code, in 32-bit and x87 steps
// only: no helper of the compiler's run-time library is needed.
#include <math.h>
#include <stdint.h>

extern "C" {

double floor(double x)
{
    // From 2^52 on every double is whole; that test also lets infinities
    // and NaNs through unchanged, and a zero keeps its sign.
    if (!(fabs(x) < 4503599627370496.0) || x == 0)
        return x;
    double whole = static_cast<double>(static_cast<int64_t>(x)); // toward zero
    return whole > x ? whole - 1 : whole;
}

double sqrt(double x)
{
    // The x87 square root rounds once, to the precision the control word
    // sets; a negative argument gives a NaN.
    double root;
    __asm__("fsqrt" : "=t"(root) : "0"(x));
    return root;
}

double fabs(double x) { return __builtin_fabs(x); }

float fabsf(float x) { return __builtin_fabsf(x); }

} // extern "C"
