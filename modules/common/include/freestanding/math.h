// The few functions of <math.h> that module code uses, with the results the
// C library gives: floor and sqrt exact (sqrt rounded as the x87 precision
// control says), fabs and fabsf the magnitude.
#ifndef KESTRIX_FREESTANDING_MATH_H
#define KESTRIX_FREESTANDING_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

double floor(double x);
double sqrt(double x);
double fabs(double x);
float fabsf(float x);

#define isfinite(x) __builtin_isfinite(x)

#ifdef __cplusplus
}
#endif

#endif
