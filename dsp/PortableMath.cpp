#include "dsp/PortableMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kettle {

namespace {

constexpr double inverseLn2 = 0x1.71547652b82fep+0;
constexpr double squareRootOfTwo = 0x1.6a09e667f3bcdp+0;
constexpr double halfPiDouble = 0x1.921fb54442d18p+0;
constexpr double quarterPiDouble = 0x1.921fb54442d18p-1;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The bits of 2/π after the binary point, 24 at a time: piece j is
// chunk × 2^-24(j+1), with chunk bits 24j + 1 to 24j + 24. Twelve pieces
// reach far enough for the largest float.
constexpr double twoOverPiPieces[] = {
    0xA2F983 * 0x1p-24,  0x6E4E44 * 0x1p-48,  0x1529FC * 0x1p-72,  0x2757D1 * 0x1p-96,
    0xF534DD * 0x1p-120, 0xC0DB62 * 0x1p-144, 0x95993C * 0x1p-168, 0x439041 * 0x1p-192,
    0xFE5163 * 0x1p-216, 0xABDEBB * 0x1p-240, 0xC561B7 * 0x1p-264, 0x246E3A * 0x1p-288,
};

uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// a + b as the rounded sum, and in error the part rounding lost (exactly).
double twoSum(double a, double b, double& error) {
    const double sum = a + b;
    const double bPart = sum - a;
    error = (a - (sum - bPart)) + (b - bPart);
    return sum;
}

// x − 4⌊x/4⌋ for 0 ≤ x < 2^62, exact.
double modFour(double x) { return x - 4.0 * static_cast<double>(static_cast<int64_t>(x * 0.25)); }

struct Reduced {
    int quadrant;  // quarter turns, 0..3
    double r;      // what is left, |r| ≤ π/4 (and a rounding)
};

// Reduces a finite x ≥ 0 by quarter turns. x × 2/π is summed from exact
// products of x's 24-bit mantissa with 24-bit pieces of 2/π: the pieces whose
// products are multiples of 4 are skipped, the next seven are summed without
// losing a bit (the two largest taken modulo 4 first), so the fraction left
// is exact to about 2^-100 however large x is.
Reduced reduce(float x) {
    const double ax = x;
    if (ax <= quarterPiDouble) return {0, ax};
    // x = a 24-bit integer × 2^exponent (x is normal here), so x × piece j is
    // exact, and its lowest bit is at 2^(exponent − 24(j + 1)).
    const int exponent = static_cast<int>(bitsOf(x) >> 23) - 127 - 23;
    int first = 0;
    while (exponent - 24 * (first + 1) >= 2) ++first;
    double high = 0.0;
    double low = 0.0;
    for (int j = first; j < first + 7; ++j) {
        double product = ax * twoOverPiPieces[j];
        if (j < first + 2) product = modFour(product);
        double error;
        high = twoSum(high, product, error);
        low += error;
    }
    const double turns = static_cast<double>(static_cast<int64_t>(high + 0.5));  // high ≥ 0
    const double fraction = (high - turns) + low;  // high − turns is exact
    return {static_cast<int>(modFour(turns)), fraction * halfPiDouble};
}

// Taylor series, to the first term below 1e-19 of the result for |r| ≤ π/4.
double sinePolynomial(double r) {
    const double z = r * r;
    const double tail =
        -1.0 / 6.0 +
        z * (1.0 / 120.0 +
             z * (-1.0 / 5040.0 +
                  z * (1.0 / 362880.0 +
                       z * (-1.0 / 39916800.0 +
                            z * (1.0 / 6227020800.0 +
                                 z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0)))))));
    return r + r * z * tail;
}

double cosinePolynomial(double r) {
    const double z = r * r;
    const double tail =
        -0.5 +
        z * (1.0 / 24.0 +
             z * (-1.0 / 720.0 +
                  z * (1.0 / 40320.0 +
                       z * (-1.0 / 3628800.0 +
                            z * (1.0 / 479001600.0 +
                                 z * (-1.0 / 87178291200.0 +
                                      z * (1.0 / 20922789888000.0 + z * (-1.0 / 6402373705728000.0))))))));
    return 1.0 + z * tail;
}

}  // namespace

double exp2Fraction(double f) {
    // 2^f = 2^k × e^(r ln 2) with k the integer nearest f and |r| ≤ 1/2;
    // r = f − k is exact for an f of float precision.
    const double k = f >= 0.5 ? 1.0 : f < -0.5 ? -1.0 : 0.0;
    const double t = (f - k) * exp2Ln2;
    // Horner's scheme from the highest term down.
    double series = exp2Series[exp2SeriesTerms - 1];
    for (int n = exp2SeriesTerms - 2; n >= 0; --n) series = exp2Series[n] + t * series;
    return k > 0.0 ? series * 2.0 : k < 0.0 ? series * 0.5 : series;
}

double log2Of(float a) {
    if (std::isnan(a) || a < 0.0f) return notANumber;
    if (a == 0.0f) return -std::numeric_limits<double>::infinity();
    if (std::isinf(a)) return std::numeric_limits<double>::infinity();
    // a = m × 2^e with m in [√½, √2): log2 a = e + 2 atanh(s) / ln 2 with
    // s = (m − 1)/(m + 1), |s| ≤ 0.172, whose odd series converges fast.
    int e = 0;
    if (bitsOf(a) < 0x00800000u) {  // subnormal: scale into the normal range, exactly
        a *= 16777216.0f;
        e = -24;
    }
    const uint32_t bits = bitsOf(a);
    e += static_cast<int>(bits >> 23) - 127;
    const uint32_t mantissaBits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float mantissa;
    std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
    double m = mantissa;
    if (m > squareRootOfTwo) {
        m *= 0.5;
        e += 1;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    const double tail =
        1.0 / 3.0 +
        z * (1.0 / 5.0 +
             z * (1.0 / 7.0 +
                  z * (1.0 / 9.0 +
                       z * (1.0 / 11.0 +
                            z * (1.0 / 13.0 +
                                 z * (1.0 / 15.0 + z * (1.0 / 17.0 + z * (1.0 / 19.0 + z * (1.0 / 21.0)))))))));
    const double naturalLog = 2.0 * (s + s * z * tail);
    return static_cast<double>(e) + naturalLog * inverseLn2;
}

double sineOf(float x) {
    if (!std::isfinite(x)) return notANumber;
    const Reduced reduced = reduce(std::fabs(x));
    double value = (reduced.quadrant & 1) ? cosinePolynomial(reduced.r) : sinePolynomial(reduced.r);
    if (reduced.quadrant & 2) value = -value;
    return std::signbit(x) ? -value : value;
}

double cosineOf(float x) {
    if (!std::isfinite(x)) return notANumber;
    const Reduced reduced = reduce(std::fabs(x));
    double value = (reduced.quadrant & 1) ? sinePolynomial(reduced.r) : cosinePolynomial(reduced.r);
    if (reduced.quadrant == 1 || reduced.quadrant == 2) value = -value;
    return value;
}

}  // namespace kettle
