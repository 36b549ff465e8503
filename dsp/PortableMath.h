#pragma once

namespace kettle {

// Elementary functions in double, built from IEEE basic operations only
// (+, −, ×, ÷ and the exact ones: scaling by a power of two, rounding to an
// integer), never from the platform's maths library, so that every platform
// and compiler computes the same bits (the build contracts no multiply-add).
// Each is accurate to a few units in the last place of a double, far inside
// the single precision the float kernels round their results to.

// 2^f for |f| < 1.
double exp2Fraction(double f);

// exp2Fraction of the first count of up to sixteen values at once, each
// giving exactly its bits (the other places may be computed too).
inline constexpr int exp2FractionWidth = 16;
void exp2Fractions(const double (&f)[exp2FractionWidth], double (&out)[exp2FractionWidth], int count);

// log2 a: −inf for ±0, NaN for a negative number or NaN, +inf for +inf.
double log2Of(float a);

// sin x and cos x for every finite float x, the argument reduced by π/2
// exactly enough even for the largest floats; NaN for an infinity or NaN.
double sineOf(float x);
double cosineOf(float x);

}  // namespace kettle
