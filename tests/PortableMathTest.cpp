#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/Kernels.h"
#include "dsp/PortableMath.h"

namespace kettle {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float smallestSubnormal = std::numeric_limits<float>::denorm_min();
constexpr float largestFloat = std::numeric_limits<float>::max();

float floatFromBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// How many doubles lie between ours and the long-double reference, measured
// in units of the reference's last place (at least that of 2^-1022, so that
// results near zero are judged by absolute error).
double ulpsOff(double ours, long double reference) {
    const double rounded = static_cast<double>(reference);
    const double unit = std::fmax(std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded), 0x1p-1074);
    return static_cast<double>(std::fabs(static_cast<long double>(ours) - reference) / unit);
}

// Well inside single precision: a float has 29 fewer bits than a double, so
// a few double units decide the float's rounding only when the exact value
// lies within a few 2^-29 of a float's rounding point.
constexpr double allowedUlps = 4.0;

TEST(PortableMathTest, SineAndCosineOfChosenArguments) {
    const float arguments[] = {
        0.0f, -0.0f, smallestSubnormal, 1e-30f, 1e-4f, 0.5f, 0.7853981f, 0.7853982f, 1.0f,
        halfPi, 2.0f, 3.0f, 3.1415927f, 4.712389f, twoPi, 10.0f, 100.0f, 1000.5f, 12345.678f,
        -0.3f, -2.5f, -7.0f, 823549.6f, 1e6f, 16777215.0f, 16777216.0f, 1e10f, 1.2e20f, 3e30f,
        1e38f, largestFloat, -largestFloat,
        // Floats close to multiples of π/2, where the reduction cancels.
        floatFromBits(0x4A490FDBu), floatFromBits(0x5A7A1F13u), floatFromBits(0x6C4A3F53u),
    };
    for (float x : arguments) {
        EXPECT_LE(ulpsOff(sineOf(x), std::sin(static_cast<long double>(x))), allowedUlps) << "sin " << x;
        EXPECT_LE(ulpsOff(cosineOf(x), std::cos(static_cast<long double>(x))), allowedUlps) << "cos " << x;
    }
    EXPECT_TRUE(std::signbit(sineOf(-0.0f)));
    EXPECT_EQ(cosineOf(0.0f), 1.0);
}

TEST(PortableMathTest, SineAndCosineAcrossTheFloats) {
    // Every 4099th bit pattern of the positive finite floats, and the
    // negative ones mirrored: all exponents, all quadrants.
    double worstSine = 0.0;
    double worstCosine = 0.0;
    for (uint32_t bits = 1; bits < 0x7F800000u; bits += 4099u) {
        for (float x : {floatFromBits(bits), -floatFromBits(bits)}) {
            worstSine = std::fmax(worstSine, ulpsOff(sineOf(x), std::sin(static_cast<long double>(x))));
            worstCosine = std::fmax(worstCosine, ulpsOff(cosineOf(x), std::cos(static_cast<long double>(x))));
        }
    }
    EXPECT_LE(worstSine, allowedUlps);
    EXPECT_LE(worstCosine, allowedUlps);
}

TEST(PortableMathTest, NotFiniteArgumentsGiveNotANumber) {
    for (float x : {infinity, -infinity, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(sineOf(x))) << x;
        EXPECT_TRUE(std::isnan(cosineOf(x))) << x;
        EXPECT_TRUE(std::isnan(sine(x))) << x;
    }
}

TEST(PortableMathTest, Exp2OfFractions) {
    const double fractions[] = {0.0,  -0.0,        1e-8,         -1e-8,       0x1p-149,    0.25,
                                0.5,  -0.5,        0.49999997,   0.50000006,  -0.75,       0.9999999403953552,
                                -0.9999999403953552, 0.123456789, -0.3333333432674408};
    for (double f : fractions) {
        EXPECT_LE(ulpsOff(exp2Fraction(f), std::exp2(static_cast<long double>(f))), allowedUlps) << f;
    }
    double worst = 0.0;
    for (uint32_t bits = 0; bits < 0x3F800000u; bits += 997u) {
        for (float f : {floatFromBits(bits), -floatFromBits(bits)}) {
            worst = std::fmax(worst, ulpsOff(exp2Fraction(f), std::exp2(static_cast<long double>(f))));
        }
    }
    EXPECT_LE(worst, allowedUlps);
}

TEST(PortableMathTest, Log2OfChosenValues) {
    // Powers of two come out exact.
    struct Exact {
        float a;
        double log2;
    };
    const Exact exact[] = {{1.0f, 0.0}, {2.0f, 1.0}, {0.5f, -1.0}, {1024.0f, 10.0},
                           {std::numeric_limits<float>::min(), -126.0}, {smallestSubnormal, -149.0},
                           {0x1p127f, 127.0}};
    for (const Exact& c : exact) EXPECT_EQ(log2Of(c.a), c.log2) << c.a;

    const float values[] = {0.97f, 0.999f, 3.0f, 6.0f, 20.0f, 1.4142135f, 1.4142137f, 0.70710677f, 1.0000001f,
                            0.99999994f, 1e-40f, 1e-20f, 12345.678f, largestFloat};
    for (float a : values) {
        EXPECT_LE(ulpsOff(log2Of(a), std::log2(static_cast<long double>(a))), allowedUlps) << a;
    }
    double worst = 0.0;
    for (uint32_t bits = 1; bits < 0x7F800000u; bits += 4099u) {
        const float a = floatFromBits(bits);
        worst = std::fmax(worst, ulpsOff(log2Of(a), std::log2(static_cast<long double>(a))));
    }
    EXPECT_LE(worst, allowedUlps);
}

TEST(PortableMathTest, Log2OfTheEdges) {
    EXPECT_EQ(log2Of(0.0f), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(log2Of(-0.0f), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(log2Of(infinity), std::numeric_limits<double>::infinity());
    for (float a : {-1.0f, -smallestSubnormal, -infinity, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(log2Of(a))) << a;
    }
}

}  // namespace
}  // namespace kettle
