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

// The series exp2Fraction sums, for kernels that sum it side by side and
// must give its bits: 2^f = 2^k × Σ exp2Series[n] tⁿ, with k the integer
// nearest f (−1, 0 or 1) and t = (f − k) × exp2Ln2, by Horner's scheme from
// the highest term down (exp2Series[n] + t × sum), then × 2 or × ½ for k.
inline constexpr double exp2Ln2 = 0x1.62e42fefa39efp-1;
inline constexpr double exp2Series[] = {
    1.0,
    1.0,
    1.0 / 2.0,
    1.0 / 6.0,
    1.0 / 24.0,
    1.0 / 120.0,
    1.0 / 720.0,
    1.0 / 5040.0,
    1.0 / 40320.0,
    1.0 / 362880.0,
    1.0 / 3628800.0,
    1.0 / 39916800.0,
    1.0 / 479001600.0,
    1.0 / 6227020800.0,
};
inline constexpr int exp2SeriesTerms = sizeof exp2Series / sizeof exp2Series[0];

// log2 a: −inf for ±0, NaN for a negative number or NaN, +inf for +inf.
double log2Of(float a);

// sin x and cos x for every finite float x, the argument reduced by π/2
// exactly enough even for the largest floats; NaN for an infinity or NaN.
double sineOf(float x);
double cosineOf(float x);

}  // namespace kettle
