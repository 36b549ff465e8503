#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "dsp/Kernels.h"
#include "dsp/LaneSetChoice.h"
#include "dsp/PortableMath.h"

namespace kettle {
namespace {

TEST(NoiseTest, FirstValuesAndStateFromTheInitialSeed) {
    resetGeneratorStates();
    EXPECT_EQ(noise(), -0.5897996425628662f);
    EXPECT_EQ(noiseSeed, 0x348173DBu);
    EXPECT_EQ(noise(), -0.6289780139923096f);
    EXPECT_EQ(noise(), 0.7885825634002686f);
    resetGeneratorStates();
}

TEST(NoiseTest, StaysInsideMinusOneToOne) {
    // The mantissa's extremes: all zero gives -1 exactly, all ones just under 1.
    const uint32_t saved = noiseSeed;
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 200000; ++i) {
        const float value = noise();
        lowest = std::fmin(lowest, value);
        highest = std::fmax(highest, value);
    }
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LT(highest, 1.0f);
    // The two extreme bit patterns the mapping can meet.
    EXPECT_EQ(std::bit_cast<float>(0x40000000u) - 3.0f, -1.0f);
    EXPECT_LT(std::bit_cast<float>(0x40000000u | (0xFFFFFFFFu >> 9)) - 3.0f, 1.0f);
    noiseSeed = saved;
}

TEST(KernelTest, MulExp2AndPower) {
    struct Case {
        const char* name;
        float result;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {"mulExp2(8.1758, 0)", mulExp2(8.1758f, 0.0f), 8.1758f, 0.0f},
        {"mulExp2(3, -1.5)", mulExp2(3.0f, -1.5f), static_cast<float>(3.0 * std::pow(2.0, -1.5)), 1e-6f},
        {"mulExp2(1, 10)", mulExp2(1.0f, 10.0f), 1024.0f, 0.0f},
        {"mulExp2(8.1758, 69/12) is A4", mulExp2(8.1758f, 69.0f / 12.0f), 440.0f, 0.01f},
        {"power(6, 0)", power(6.0f, 0.0f), 1.0f, 0.0f},
        {"power(1, 7)", power(1.0f, 7.0f), 1.0f, 0.0f},
        {"power(6, -5)", power(6.0f, -5.0f), 1.0f / 7776.0f, 1e-9f},
        {"power(0.999, 100)", power(0.999f, 100.0f), 0.9047933f, 1e-6f},
        {"power(3, 2)", power(3.0f, 2.0f), 9.0f, 1e-5f},
        {"power(0, 0.7) is 0, not NaN", power(0.0f, 0.7f), 0.0f, 0.0f},
        {"mulExp2(5, -inf)", mulExp2(5.0f, -INFINITY), 0.0f, 0.0f},
        {"mulExp2(5, -200) underflows to 0", mulExp2(5.0f, -200.0f), 0.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.result, c.expected, c.tolerance) << c.name;
}

uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }

// mulExp2 scales by a power of two itself where the result stays a normal
// double and calls ldexp elsewhere; both must give ldexp's bits, down to
// float subnormals, overflow to infinity and underflow to zero.
TEST(KernelTest, MulExp2ScalesAsLdexpDoes) {
    const float bases[] = {1.0f, -3.0f, 0x1p-149f, 0x1.fffffep127f, 0.0f, -0.0f, INFINITY, 8.1758f};
    const float exponents[] = {0.25f,   -0.75f,  127.5f,  -149.25f, 128.0f,  -150.0f, 799.5f, 800.0f,
                               800.75f, 801.0f,  -799.5f, -800.0f,  -800.5f, -801.0f, 3000.0f, -3000.0f,
                               1e9f,    -1e9f,   0.0f,    -0.0f};
    for (float a : bases) {
        for (float b : exponents) {
            const double whole = std::trunc(static_cast<double>(b));
            const int shift = static_cast<int>(std::fmax(-4096.0, std::fmin(4096.0, whole)));
            const double viaLibrary =
                std::ldexp(static_cast<double>(a) * exp2Fraction(static_cast<double>(b) - whole), shift);
            EXPECT_EQ(bitsOf(mulExp2(a, b)), bitsOf(static_cast<float>(viaLibrary))) << a << " x 2^" << b;
        }
    }
}

// Side by side, each value gets exactly the bits of its own call, whatever
// its neighbours, in either lane set, for every run length (a partial run
// of lanes, more than one batch) and for the exponents mulExp2 sends
// elsewhere; the whole numbers and halves check that the lanes' whole part
// (rounded to nearest, where mulExp2 rounds toward zero) gives the same bits.
TEST(KernelTest, MulExp2SeveralGivesEachCallsBits) {
    std::vector<float> exponents = {0.25f,   -0.75f, 127.5f,  -149.25f, 128.0f,   -150.0f,   799.5f,      800.0f,
                                    800.75f, 801.0f, -800.0f, -800.5f,  3000.0f,  -1e9f,     0.0f,        -0.0f,
                                    0.5f,    -0.5f,  0.4999f, -0.5001f, INFINITY, -INFINITY, std::nanf(""), 1.5f,
                                    -1.5f,   2.5f,   -2.5f,   3.0f,     -3.0f,    0.999f,    -0.999f,     799.99f};
    uint32_t seed = 99u;
    while (exponents.size() < 200) {
        seed = seed * 1664525u + 1013904223u;
        exponents.push_back(static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-27f);  // about ±16
    }
    const bool wideBefore = wideLanesInUse();
    for (const bool wide : {false, true}) {
        if (wide && !wideLanesAvailable()) continue;
        useWideLanes(wide);
        for (const float a : {8.1758f, 0.00390625f, -3.0f, 0.0f}) {
            for (const int count : {1, 3, 4, 5, 8, 9, 16, 17, 53, 64, 65, 200}) {
                for (int first = 0; first + count <= static_cast<int>(exponents.size()); first += count) {
                    std::vector<float> out(count);
                    mulExp2Several(a, exponents.data() + first, out.data(), count);
                    for (int n = 0; n < count; ++n) {
                        const float b = exponents[first + n];
                        EXPECT_EQ(bitsOf(out[n]), bitsOf(mulExp2(a, b)))
                            << a << " x 2^" << b << ", " << count << " at once, " << (wide ? 8 : 4) << " lanes";
                    }
                }
            }
        }
    }
    useWideLanes(wideBefore);
}

TEST(KernelTest, PowerOfGivesThePowerBits) {
    const float bases[] = {6.0f, 3.0f, 20.0f, 0.97f, 0.999f, 1.0f, 1e-30f};
    const float exponents[] = {0.0f, -0.0f, 1.0f, -5.0f, 0.7f, 60.0f, -4.0f, 1e6f, -1e6f, INFINITY, -INFINITY,
                               std::nanf("")};
    for (float base : bases) {
        const PowerOf powerOfBase(base);
        for (float exponent : exponents) {
            EXPECT_EQ(bitsOf(powerOfBase(exponent)), bitsOf(power(base, exponent))) << base << "^" << exponent;
        }
    }
}

TEST(KernelTest, RoundToIntTiesToEven) {
    struct Case {
        float input;
        int32_t expected;
    };
    const Case cases[] = {{0.5f, 0},   {1.5f, 2},   {2.5f, 2},           {3.5f, 4},
                          {-0.5f, 0},  {-1.5f, -2}, {-2.5f, -2},         {2.4999998f, 2},
                          {1e20f, INT32_MIN}, {std::nanf(""), INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(roundToInt(c.input), c.expected) << c.input;
}

TEST(KernelTest, SineCosineWritesCosineFirst) {
    float pair[2] = {-5.0f, -5.0f};
    sineCosine(0.0f, pair);
    EXPECT_EQ(pair[0], 1.0f);
    EXPECT_EQ(pair[1], 0.0f);
    sineCosine(halfPi, pair);
    EXPECT_NEAR(pair[0], 0.0f, 1e-7f);
    EXPECT_NEAR(pair[1], 1.0f, 1e-7f);
}

}  // namespace
}  // namespace kettle
