#include "dsp/Kernels.h"

#include <cmath>
#include <cstring>

#include "dsp/GeneratorStates.h"
#include "dsp/LaneSetChoice.h"
#include "dsp/PortableMath.h"

// Where the compiler has vector types, mulExp2Several runs in lanes.
#if KETTLE_VECTOR_TYPES
#include "dsp/Lanes.h"
#define KETTLE_LANE_SET lanes4
#include "dsp/Exp2Lanes.h"
#undef KETTLE_LANE_SET
#endif

namespace kettle {

namespace {

// 2^shift for −800 ≤ shift ≤ 800, built from its bits.
double twoTo(int shift) {
    const uint64_t bits = static_cast<uint64_t>(shift + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

float mulExp2(float a, float b) {
    const double exponent = b;
    // 2^+inf and 2^-inf: splitting infinity would give a NaN fraction.
    if (std::isinf(exponent)) return static_cast<float>(exponent > 0 ? a * HUGE_VAL : a * 0.0);
    const double wholePart = std::trunc(exponent);
    const double fraction = exponent - wholePart;
    // ldexp scales by 2^wholePart exactly; clamp the shift so a huge exponent
    // saturates to 0 or infinity instead of overflowing the int.
    const double clampedWhole = std::fmax(-4096.0, std::fmin(4096.0, wholePart));
    const int shift = static_cast<int>(std::isnan(clampedWhole) ? 0.0 : clampedWhole);
    const double unscaled = static_cast<double>(a) * exp2Fraction(fraction);
    // |unscaled| lies between 2^-151 and 2^130 (or is 0, infinite or NaN), so
    // for a shift within ±800 the product with 2^shift is a normal double and
    // exact: the same value ldexp gives, without the library call.
    const double scaled =
        shift >= -800 && shift <= 800 ? unscaled * twoTo(shift) : std::ldexp(unscaled, shift);
    return static_cast<float>(std::isnan(exponent) ? exponent : scaled);
}

void mulExp2Several(float a, const float* b, float* out, int count) {
    for (int first = 0; first < count; first += mulExp2Batch) {
        const int used = count - first < mulExp2Batch ? count - first : mulExp2Batch;
#if KETTLE_VECTOR_TYPES
        KETTLE_IN_LANE_SET(mulExp2InLanes(a, b + first, out + first, used));
#else
        // Without vector types, one value at a time.
        for (int n = first; n < first + used; ++n) out[n] = mulExp2(a, b[n]);
#endif
    }
}

float power(float a, float b) {
    if (a == 1.0f || b == 0.0f) return 1.0f;
    return mulExp2(1.0f, static_cast<float>(static_cast<double>(b) * log2Of(a)));
}

PowerOf::PowerOf(float base) : baseIsOne_(base == 1.0f), log2Base_(log2Of(base)) {}

float PowerOf::operator()(float exponent) const {
    if (baseIsOne_ || exponent == 0.0f) return 1.0f;
    return mulExp2(1.0f, static_cast<float>(static_cast<double>(exponent) * log2Base_));
}

int32_t roundToInt(float x) {
    // nearbyint honours the default rounding mode: to nearest, ties to even.
    const double rounded = std::nearbyint(static_cast<double>(x));
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

float sine(float radians) { return static_cast<float>(sineOf(radians)); }

float cosine(float radians) { return static_cast<float>(cosineOf(radians)); }

void sineCosine(float radians, float pair[2]) {
    pair[0] = cosine(radians);
    pair[1] = sine(radians);
}

float noise() {
    noiseSeed = noiseSeed * generatorMultiplier + generatorIncrement;
    // Exponent of 2 with the top 23 state bits as mantissa: a float in [2, 4).
    // (memcpy rather than std::bit_cast, which the WebAssembly toolchain's
    // library lacks.)
    const uint32_t bits = 0x40000000u | (noiseSeed >> 9);
    float twoToFour;
    std::memcpy(&twoToFour, &bits, sizeof twoToFour);
    return twoToFour - 3.0f;
}

}  // namespace kettle
